#pragma once
// In-memory model of one LIN description file, plus the static frame and
// signal operations the views, send windows and the device layer share.
// Every record is a plain value type: a copy owns everything it holds.

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

enum LdfProtocolVersion : uint32_t {
    LdfProtocolLin13 = 0,
    LdfProtocolLin20 = 1,
    LdfProtocolLin21 = 2,
    LdfProtocolLin22 = 3,
    LdfProtocolJ2602_1 = 4,
    LdfProtocolJ2602_2 = 5,
    LdfProtocolJ2602_3 = 6,
    LdfProtocolIso17987_2015 = 7,
    LdfProtocolIso17987_2016 = 8,
    LdfProtocolIso17987_2017 = 9,
    LdfProtocolUnknown = 10,
};

namespace Common {
class LdfText;
}

// Protocol of an LDF text: its first statement `LIN_protocol_version = "...";`
// at the top level (never one inside a comment or a quoted text).
LdfProtocolVersion detectLdfProtocolVersion(const QString& content);
LdfProtocolVersion detectLdfProtocolVersion(const Common::LdfText& text);
// The protocol a top-level statement's head names when it is that statement,
// else LdfProtocolUnknown.
LdfProtocolVersion ldfProtocolVersionItem(const QString& head);
// Whether a protocol or language version's name is one the readers know
// (an unknown one is read as LIN 2.0).
bool isKnownLdfVersionName(const QString& name);
// "LIN 2.1", "J2602 1.1.0", ... as the load summary prints it.
QString ldfProtocolSummaryName(uint32_t version);
inline bool isJ2602Protocol(uint32_t v) { return v >= LdfProtocolJ2602_1 && v <= LdfProtocolJ2602_3; }
inline bool isIso17987Protocol(uint32_t v) { return v >= LdfProtocolIso17987_2015 && v <= LdfProtocolIso17987_2017; }

// The number reader every integer and real of an LDF file goes through.
// Integers: "0x" hexadecimal, otherwise decimal; a leading zero is decimal,
// never octal ("010" is 10). nullopt when the text is neither or does not fit
// 64 bits.
std::optional<uint64_t> parseLdfUnsigned(const QString& text);
// Reals: an optional sign, then an integer as above or a decimal fraction
// with an optional exponent ("1e1", "1.04e1", "-.5E-1"); nullopt when the
// text is none of these or the value is not finite.
std::optional<double> parseLdfReal(const QString& text);

struct LdfPhysicalRange {
    uint32_t minRaw = 0;
    uint32_t maxRaw = 0;
    double factor = 1.0;
    double offset = 0.0;
    QString unit;
};

struct LdfEncodingType {
    QString name;
    QMap<uint32_t, LdfPhysicalRange> physicalRanges; // by maxRaw
    QMap<uint32_t, QString> logicalValues;
    // `bcd_value` / `ascii_value`: the raw bytes are digits or characters.
    bool bcd = false;
    bool ascii = false;

    // The one rule for "is this raw value a logical value" (no truncation of
    // raw values wider than 32 bits).
    const QString* logicalText(uint64_t raw) const;
};

struct LdfSignal {
    QString name;
    uint16_t bitOffset = 0;
    uint16_t size = 0;
    uint64_t value = 0;
    QString initValueText;
    QString publisher;
    QStringList subscribers;
    std::optional<LdfEncodingType> encoding; // the signal's own copy
    QString comment;

    uint64_t initialRawValue() const;

    static double rawToPhysical(const LdfSignal& signal);
    static uint64_t physicalToRaw(double value, const LdfSignal& signal);
    // As physicalToRaw, but refuses NaN, infinities, negative values and
    // values beyond the signal's raw range where no range clamps them.
    static std::optional<uint64_t> tryPhysicalToRaw(double value, const LdfSignal& signal);
    static QString valueText(const LdfSignal& signal);
    static QString unitText(const LdfSignal& signal);
    static std::pair<double, double> valueRange(const LdfSignal& signal);
    static bool isPhysicalValueValid(double value, const LdfSignal& signal);
};

struct LdfFrame {
    enum Type { Unconditional = 0, EventTriggered = 1, Sporadic = 2, Diagnostic = 3 };

    QString name;
    uint8_t id = 0;
    uint8_t length = 0;
    int32_t type = Unconditional;
    QString publisher;
    QMap<QString, LdfSignal> frameSignals;
    double periodMs = 0.0;
    double maxPeriodMs = 0.0;
    bool inEventTriggeredFrame = false;
    double responseTolerancePct = 40.0;
    QString comment;
    bool publishedByMaster = false;

    static QByteArray encode(const LdfFrame& frame);
    static int encodeInto(const LdfFrame& frame, uint8_t* buffer, uint8_t length);
    static int decode(const uint8_t* data, uint8_t length, LdfFrame& frame);
    static double sendPeriodMs(const LdfFrame& frame);

    // Member forms for callers holding a frame (device layer).
    int encodeInto(uint8_t* buffer, uint8_t bufferLength) const { return encodeInto(*this, buffer, bufferLength); }
};

struct LdfNodeAttributes {
    QString linProtocol;
    int32_t configuredNad = 0;
    int32_t initialNad = 0;
    int32_t supplierId = 0;
    int32_t functionId = 0;
    int32_t variant = 0;
    QString responseErrorSignal;
    QStringList faultStateSignals;
    double p2MinMs = 50.0;
    double stMinMs = 0.0;
    double nAsTimeoutMs = 1000.0;
    double nCrTimeoutMs = 1000.0;
    QStringList configurableFrames;
    double responseTolerancePct = 40.0;
};

struct LdfNode {
    enum Role { NoRole = 0, Master = 1, Slave = 2 };

    QString name;
    int32_t role = NoRole;
    double timeBaseMs = 5.0;
    double jitterMs = 0.0;
    LdfNodeAttributes attributes;
};

struct LdfScheduleEntry {
    QString frameName; // empty for a command entry
    double delayMs = 0.0;
    QString command;
    QStringList commandArguments;
};

struct LdfScheduleTable {
    enum Type { Normal = 1, CollisionResolving = 3, Init = 4, MasterRequest = 6, SlaveResponse = 7 };

    QString name;
    int32_t type = Normal;
    QVector<LdfScheduleEntry> entries;
};

struct LdfSporadicFrame {
    QString name;
    QStringList frames;
};

struct LdfEventTriggeredFrame {
    QString name;
    QString collisionTableName;
    uint8_t id = 0;
    QStringList frames;
};

struct LdfData {
    uint32_t protocolVersion = LdfProtocolLin13;
    double linSpeedKbps = 19.2;
    QString channelName;
    QString fileRevision;
    bool sigByteOrderBigEndian = false;
    LdfNode master;
    QMap<QString, LdfNode> slaves;
    QMap<QString, LdfFrame> frames;
    QMap<QString, LdfFrame> diagnosticFrames;
    QMap<QString, LdfSporadicFrame> sporadicFrames;
    QMap<QString, LdfEventTriggeredFrame> eventTriggeredFrames;
    QVector<LdfScheduleTable> scheduleTables;

    void applyInitialValues();
};

// Frame id -> full copy of the frame. Iteration order has no meaning.
using LdfFrameMap = QHash<uint8_t, LdfFrame>;

// Publisher filter: 0 all frames, 1 master-published, 2 the others.
LdfFrameMap buildLdfFrameMap(const LdfData& data, int filter);

// The frame's own signal records in ascending bit offset; empty for null.
std::vector<LdfSignal*> sortedLdfSignals(LdfFrame* frame);

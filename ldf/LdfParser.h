#pragma once
// Reads one LDF file into an LdfData. The section readers run in a fixed
// dependency order; dialect parsers (J2602, ISO 17987) add their rules only
// through the virtual hooks below.

#include <QFile>
#include <QObject>
#include <QMap>
#include <QString>

#include "ldf/LdfData.h"

namespace Common {

class LdfParser : public QObject {
    Q_OBJECT

public:
    explicit LdfParser(QObject* parent = nullptr);
    ~LdfParser() override = default;

    bool loadFile(const QString& path, const QString& encoding);
    // Same as loadFile on text already in memory (path used for messages).
    bool loadText(const QString& text, const QString& path = QString());
    void clear();

    static bool extractSection(const QString& content, const QString& name, QString& body);
    void logSummary() const;

    // --- hooks (dialects override) -------------------------------------
    virtual bool parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node);
    virtual bool checkFramePublisher(const QString& frameText, LdfFrame& frame);
    virtual bool validateNodeAttributes(LdfNode& node);
    virtual bool checkFrameLimits(LdfFrame& frame);
    virtual bool checkScheduleTable(LdfScheduleTable& table);
    virtual bool applyFrameTiming(LdfFrame& frame);
    virtual void applyEventTriggeredFrameTiming(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame);
    virtual void logProtocolSummary() const;
    virtual void logNodeSummary() const;

    // --- section readers -----------------------------------------------
    bool parseNodes(const QString& content);
    bool parseNodeAttributes(const QString& attributesText, LdfNode& node);
    bool parseNodeAttributeValues(const QString& block, LdfNode& node);
    bool parseNodeTiming(const QString& block, LdfNode& node);
    bool parseEncodingTypes(const QString& content);
    bool parseEncodingValues(const QString& text, LdfEncodingType& encoding);
    bool parseSignals(const QString& content);
    bool parseSignalLine(const QString& line, LdfSignal& signal);
    bool parseDiagnosticSignals(const QString& content);
    bool parseSignalRepresentation(const QString& content);

    bool parseFrames(const QString& content);
    bool parseFrameSignals(const QString& text, LdfFrame& frame);
    bool parseDiagnosticFrames(const QString& content);
    bool parseSporadicFrames(const QString& content);
    bool parseEventTriggeredFrames(const QString& content);
    bool parseScheduleTables(const QString& content);
    bool parseScheduleEntries(const QString& body, LdfScheduleTable& table);
    void applyScheduleTiming(LdfScheduleTable& table);
    bool isKnownFrameName(const QString& name) const;
    bool validateNodes();
    bool validateNode(LdfNode& node);
    bool checkProductIdRanges(LdfNode& node, uint16_t functionIdMax);

    // File bytes to text: the named codec (a byte-order mark still wins), or,
    // without a usable name, UTF-8 when the bytes are valid UTF-8 and
    // Windows-1252 otherwise.
    static QString decodeFileBytes(const QByteArray& bytes, const QString& encoding, bool warnUnknownCodec = true);
    static constexpr qint64 maxFileBytes = 32 * 1024 * 1024;
    // At most limit + 1 bytes of an open file (one more than the limit tells
    // the caller it is too large). Asks for no more than the file holds:
    // QIODevice::read(n) reserves n bytes before reading.
    static QByteArray readAtMost(QFile& file, qint64 limit);

    // Length LIN 1.3 gives a frame by its identifier (2, 4 or 8 bytes).
    static uint8_t lengthFromIdentifier(uint8_t id);
    // Removes "//" comments outside double-quoted text; keeps line breaks.
    static QString stripLineComments(const QString& text);
    // The text after "//" (outside quotes) of every line, trimmed; empty for
    // a line without a comment.
    static QStringList lineComments(const QString& text);

    LdfData ldfData;
    QString filePath;
    QMap<QString, LdfSignal> signalMap;
    QMap<QString, LdfEncodingType> encodingMap;

protected:
    bool isMasterName(const QString& name) const { return name == ldfData.master.name; }
    const LdfScheduleTable* findScheduleTable(const QString& name) const;
    // Shared by both dialects: the largest delay of the event-triggered
    // frame's collision-resolving table becomes the frame's maximum period.
    void applyCollisionTablePeriod(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) const;

private:
    bool parseHeader(const QString& content);
    bool runSectionReaders(const QString& content);
    // Block body and the index of the line it starts on.
    static bool extractSectionAt(const QString& content, const QString& name, QString& body, int& firstLine);
    // The "//" comment text of every line of the loaded text (empty where a
    // line has none); line breaks survive comment removal, so line i of the
    // comment-free content is line i here.
    QStringList m_lineComments;
    void logStatistics() const;
    bool isConfigurableFrame(const QString& frameName) const;
};

} // namespace Common

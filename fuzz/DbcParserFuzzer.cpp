// A DBC text through the parser, every message through the codec with frame
// bytes taken from the input, and the database through the writer and back
// through the parser.

#include <QString>
#include <cstring>

#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

namespace HxFuzz {

namespace {

void exerciseCodec(DbcDatabase& database, const uint8_t* data, size_t size) {
    uint8_t frame[DbcMessage::kMaxSize];
    for (size_t i = 0; i < sizeof frame; ++i)
        frame[i] = size ? data[(i * 7) % size] : uint8_t(i);
    for (DbcMessage& message : database.messages) {
        DbcMessage::decode(frame, message.size, message);
        DbcMessage::decode(frame, sizeof frame, message);
        for (DbcSignal& signal : message.signalList) {
            const double physical = DbcSignal::rawToPhysical(signal);
            DbcSignal::valueText(signal);
            DbcSignal::isPhysicalInRange(physical, signal);
            DbcSignal::isRawInRange(signal.rawValue, signal);
            DbcSignal::signExtended(signal.rawValue, signal);
            signal.rawValue = DbcSignal::physicalToRaw(physical, signal);
            DbcSignal::physicalToRaw(signal.minimum, signal);
            DbcSignal::physicalToRaw(signal.maximum, signal);
        }
        const QByteArray encoded = DbcMessage::encode(message);
        check(encoded.isEmpty() || encoded.size() == message.size, "encoded message has the message's size");
        DbcMessage::cycleTimeMs(message);
        DbcMessage::sendType(message);
        DbcMessage::startDelayMs(message);
    }
}

} // namespace

int dbcParser(const uint8_t* data, size_t size) {
    quietLog();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    Common::DbcParser parser;
    if (!parser.loadText(text, QStringLiteral("fuzz.dbc")))
        return 0;
    DbcDatabase& database = parser.database();
    for (const DbcMessage& message : database.messages)
        check(message.size <= DbcMessage::kMaxSize, "message size at most 64");
    exerciseCodec(database, data, size);

    const DbcWriter writer(database);
    const QString written = writer.generate();
    // Nothing is written only for a name no DBC file can hold, and then the
    // writer says which.
    check(!written.isEmpty() || !DbcWriter::invalidName(database).isEmpty(), "the writer writes every valid database");
    check(written.isEmpty() != writer.error().isEmpty(), "an empty text comes with its reason");
    Common::DbcParser reread;
    reread.loadText(written, QStringLiteral("fuzz-written.dbc"));
    return 0;
}

} // namespace HxFuzz

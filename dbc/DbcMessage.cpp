/*
 * Moves signal values between frame bytes and a message's signal list, and works out the message's
 * send timing from its attributes. Each timing helper looks its attribute up by name, the
 * message's own value before the file's default, and turns the text into a number. The cycle time
 * also depends on the send type, so it is read first. No state is kept between calls.
 */
#include "dbc/DbcMessage.h"

#include <QRegularExpression>

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"

namespace {

constexpr uint16_t kDefaultCycleTimeMs = 1000;
constexpr uint16_t kMinimumCycleTimeMs = 10;
constexpr uint16_t kDefaultStartDelayMs = 10;

// Decimal value of a timing attribute, 0 when it is no number; values that
// do not fit 16 bits saturate (a wrapped 70000 would read as 4464 ms).
uint16_t timingValue(const DbcMessage& message, const DbcAttributeValue& attribute) {
    // "12.5", "-5" and an empty text give 0, while "70000" gives 65535.
    const QString text = attribute.value.trimmed();
    bool ok = false;
    qulonglong value = text.toULongLong(&ok);
    if (!ok) {
        // Digits beyond what 64 bits hold are still a (very large) number.
        static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]+$"));
        if (!digits.match(text).hasMatch())
            return 0;
        // The largest 64-bit value sends such a number into the saturating branch below instead of
        // letting it pass as 0.
        value = ~0ull;
    }
    if (value > 0xFFFF) {
        logWarning("Message 0x{:X} attribute {} value {} exceeds 65535, using 65535", message.id,
                   attribute.name.toStdString(), text.toStdString());
        return 0xFFFF;
    }
    return uint16_t(value);
}

} // namespace

const DbcAttributeValue* DbcMessage::findAttribute(const QString& attributeName) const {
    for (const DbcAttributeValue& attribute : attributes)
        if (attribute.name == attributeName)
            return &attribute;
    return nullptr;
}

// An own value wins even when its text is empty or no number. The pointer refers into this
// message's vectors, so it is valid only until they change.
const DbcAttributeValue* DbcMessage::findAttributeOrDefault(const QString& attributeName) const {
    if (const DbcAttributeValue* own = findAttribute(attributeName))
        return own;
    for (const DbcAttributeValue& attribute : attributeDefaults)
        if (attribute.name == attributeName)
            return &attribute;
    return nullptr;
}

const QStringList& DbcMessage::timingAttributeNames() {
    static const QStringList names{QStringLiteral("GenMsgCycleTime"), QStringLiteral("GenMsgStartDelayTime"),
                                   QStringLiteral("GenMsgSendType")};
    return names;
}

int DbcMessage::decode(const uint8_t* data, uint8_t length, DbcMessage& message) {
    // A frame longer than the message is accepted; the signals then see the whole length.
    if (!data || length < message.size)
        return -1;
    for (DbcSignal& signal : message.signalList)
        DbcSignal::decode(data, length, signal);
    return 0;
}

QByteArray DbcMessage::encode(const DbcMessage& message) {
    // An 8-bit size can hold up to 255, so the limit has to be checked here.
    if (message.size > kMaxSize)
        return QByteArray();
    // Bits that no signal covers stay 0.
    QByteArray bytes(message.size, '\0');
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    for (const DbcSignal& signal : message.signalList) {
        const int rc = signal.bigEndian
            ? Common::Utils::setSignalValueByMSB(data, message.size, signal.startBit, signal.size, signal.rawValue)
            : Common::Utils::setSignalValueByLSB(data, message.size, signal.startBit, signal.size, signal.rawValue);
        // One signal that does not fit discards the whole frame, so no partly filled one is
        // returned.
        if (rc != 0)
            return QByteArray();
    }
    return bytes;
}

uint8_t DbcMessage::sendType(const DbcMessage& message) {
    const DbcAttributeValue* attribute = message.findAttributeOrDefault(QStringLiteral("GenMsgSendType"));
    // A missing attribute and a text that is no number both give 0, which cycleTimeMs treats as
    // cyclic.
    return attribute ? uint8_t(attribute->value.trimmed().toInt()) : 0;
}

uint16_t DbcMessage::cycleTimeMs(const DbcMessage& message) {
    const uint8_t type = sendType(message);
    // These types get 1000 ms whatever the cycle attribute says.
    if (type == 1 || type == 5)
        return kDefaultCycleTimeMs;
    const DbcAttributeValue* attribute = message.findAttributeOrDefault(QStringLiteral("GenMsgCycleTime"));
    if (!attribute)
        return kDefaultCycleTimeMs;
    const uint16_t cycle = timingValue(message, *attribute);
    // Zero, also from unreadable text, becomes 1000 ms for types 0 and 2; other types keep 0,
    // meaning no cycle time.
    if (cycle == 0) {
        if (type == 0 || type == 2) {
            logWarning("Message 0x{:X} has invalid cycle time (0) for cyclic transmission", message.id);
            return kDefaultCycleTimeMs;
        }
        return 0;
    }
    // A cycle of 5 is raised to 10, but 0 never gets here.
    if (cycle < kMinimumCycleTimeMs) {
        logWarning("Message 0x{:X} cycle time ({}) is less than minimum ({})", message.id, cycle, kMinimumCycleTimeMs);
        return kMinimumCycleTimeMs;
    }
    return cycle;
}

uint16_t DbcMessage::startDelayMs(const DbcMessage& message) {
    const DbcAttributeValue* attribute = message.findAttributeOrDefault(QStringLiteral("GenMsgStartDelayTime"));
    if (!attribute)
        return kDefaultStartDelayMs;
    // Only a missing attribute gives the 10 ms default; a written 0 stays 0.
    const uint16_t delay = timingValue(message, *attribute);
    if (delay > 1000)
        logWarning("Message 0x{:X} start delay time ({}) is greater than cycle time", message.id, delay);
    return delay;
}

/*
 * Converts CAN and LIN channel records to JSON objects and applies such objects back onto existing
 * records. Both directions use the same key constants, so what toJson writes, apply can find
 * again. Reading goes field by field: a value is checked first, then either stored in the record
 * or left out with a warning that quotes what was kept. No state is held between calls, so a
 * caller that shares a record between threads must do its own locking.
 */
#include "vci/HxVciChannelConfigJson.h"

#include <limits>

#include "common/log/HxLog.h"

namespace HxVciChannelConfigJson {
namespace {

const QString kBaudRate = QStringLiteral("baudRate");
const QString kFdBaudRate = QStringLiteral("fdBaudRate");
const QString kType = QStringLiteral("type");
const QString kTerminalResistor = QStringLiteral("terminalResistorEnabled");
const QString kLdfFile = QStringLiteral("ldfFile");

void warnKept(const QString& key, const std::string& where, const std::string& kept) {
    logWarning("Config field \"{}\" of {} is missing or invalid; keeping {}", key.toStdString(), where, kept);
}

void applyBaudRate(const QJsonObject& object, const QString& key, uint32_t& rate, const std::string& where) {
    // An absent key yields an undefined QJsonValue, which readBaudRate refuses just as it refuses
    // a wrong type, so both cases end in the same warning.
    uint32_t parsed = 0;
    if (readBaudRate(object.value(key), parsed))
        rate = parsed;
    else
        warnKept(key, where, std::to_string(rate));
}

// The valid callback makes this bus-specific: a CAN record refuses "Master" and a LIN record
// refuses "CANFD". The comparison is case-sensitive, so "can" is refused too.
void applyType(const QJsonObject& object, QString& type, bool (*valid)(const QString&), const std::string& where) {
    const QJsonValue value = object.value(kType);
    if (value.isString() && valid(value.toString()))
        type = value.toString();
    else
        warnKept(kType, where, "\"" + type.toStdString() + "\"");
}

} // namespace

QJsonObject toJson(const HxVciCanChannelConfig& config) {
    QJsonObject object;
    object.insert(kBaudRate, QString::number(config.baudRate));
    object.insert(kFdBaudRate, QString::number(config.fdBaudRate));
    object.insert(kType, config.type);
    object.insert(kTerminalResistor, config.terminalResistorEnabled);
    return object;
}

QJsonObject toJson(const HxVciLinChannelConfig& config) {
    QJsonObject object;
    object.insert(kBaudRate, QString::number(config.baudRate));
    object.insert(kType, config.type);
    object.insert(kLdfFile, config.ldfFile);
    return object;
}

void apply(const QJsonObject& object, HxVciCanChannelConfig& config, const std::string& where) {
    applyBaudRate(object, kBaudRate, config.baudRate, where);
    applyBaudRate(object, kFdBaudRate, config.fdBaudRate, where);
    applyType(object, config.type, &isValidCanType, where);
    // Only a real JSON boolean counts; the string "true" or the number 1 keeps the old setting.
    const QJsonValue resistor = object.value(kTerminalResistor);
    if (resistor.isBool())
        config.terminalResistorEnabled = resistor.toBool();
    else
        warnKept(kTerminalResistor, where, config.terminalResistorEnabled ? "true" : "false");
}

void apply(const QJsonObject& object, HxVciLinChannelConfig& config, const std::string& where) {
    applyBaudRate(object, kBaudRate, config.baudRate, where);
    applyType(object, config.type, &isValidLinType, where);
    // Any string is taken, including an empty one, which clears the stored path.
    const QJsonValue ldf = object.value(kLdfFile);
    if (ldf.isString())
        config.ldfFile = ldf.toString();
    else
        warnKept(kLdfFile, where, "\"" + config.ldfFile.toStdString() + "\"");
}

bool readBaudRate(const QJsonValue& value, uint32_t& rate) {
    constexpr uint64_t maxRate = std::numeric_limits<uint32_t>::max();
    if (value.isString()) {
        const QString text = value.toString();
        // Ten characters are enough for 4294967295, and even 9999999999 fits the 64-bit
        // accumulator, so the loop cannot overflow before the range check below.
        if (text.isEmpty() || text.size() > 10)
            return false;
        uint64_t parsed = 0;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            parsed = parsed * 10 + static_cast<uint64_t>(c.unicode() - '0');
        }
        if (parsed == 0 || parsed > maxRate)
            return false;
        rate = static_cast<uint32_t>(parsed);
        return true;
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is tested before the cast, because converting an out-of-range double to an
        // integer is undefined. The negated form also refuses NaN.
        if (!(number >= 1.0 && number <= static_cast<double>(maxRate)))
            return false;
        // The round trip detects fractions: 500000.5 becomes 500000, which differs, so it is
        // refused.
        const auto integral = static_cast<uint64_t>(number);
        if (static_cast<double>(integral) != number)
            return false;
        rate = static_cast<uint32_t>(integral);
        return true;
    }
    return false;
}

bool isValidCanType(const QString& type) {
    return type == QLatin1String("CAN") || type == QLatin1String("CANFD") || type == QLatin1String("CANFDBRS");
}

bool isValidLinType(const QString& type) {
    return type == QLatin1String("Master") || type == QLatin1String("Slave");
}

} // namespace HxVciChannelConfigJson

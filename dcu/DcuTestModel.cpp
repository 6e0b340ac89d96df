/*
 * Converts a test script to JSON and back, packs a device and channel into one key, and words keys
 * and states as text. Writers and readers mirror each other and nest: a TestInfo holds a config,
 * which holds steps, messages and monitored signals, so a key or its JSON type must be changed on
 * both sides. Identifiers, periods, cycle counts and raw values travel as text, timeouts and step
 * fields as JSON numbers. Nothing here keeps state between calls.
 */
#include "dcu/DcuTestModel.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace DCUTest {

// Compares the whole snapshot. A field added to ChannelStatus must be added here too, or two
// snapshots that differ only in it count as equal.
bool ChannelStatus::operator==(const ChannelStatus& o) const {
    return state == o.state && phase == o.phase && ecuOnline == o.ecuOnline && canErrors == o.canErrors &&
           crcErrors == o.crcErrors && currentCycle == o.currentCycle && totalCycles == o.totalCycles &&
           successCount == o.successCount && failCount == o.failCount;
}

// Device 1, channel 2 gives 0x0102, that is 258. Both numbers must lie in 0..255 for
// splitChannelKey to return them: device 256 is cut to 0 by the mask, and a channel of 256 would
// set a bit of the device byte.
ChannelKey makeChannelKey(int device, int channel) {
    return ChannelKey(((unsigned(device) << 8) | unsigned(channel)) & 0xFFFFu);
}

void splitChannelKey(ChannelKey key, int& device, int& channel) {
    device = (key >> 8) & 0xFF;
    channel = key & 0xFF;
}

QString channelKeyToText(int device, int channel) {
    // The channel index counts from 0 but is printed from 1, so key 0x0102 reads Dev1/CAN3.
    return QStringLiteral("Dev%1/CAN%2").arg(device).arg(channel + 1);
}

QString channelKeyToText(ChannelKey key) {
    int device = 0, channel = 0;
    splitChannelKey(key, device, channel);
    return channelKeyToText(device, channel);
}

QString testStateText(int state) {
    switch (state) {
    case Running:
        return QStringLiteral("Running");
    case Passed:
        return QStringLiteral("Passed");
    case Failed:
        return QStringLiteral("Failed");
    case ConfigError:
        return QStringLiteral("Configuration Error");
    case Aborted:
        return QStringLiteral("Aborted");
    default:
        return QStringLiteral("Not Run");
    }
}

namespace {

uint32_t unsignedDecimal(const QJsonValue& value) {
    // Text only: a JSON number gives 0 here, and so do "-1", "12ab" and "4294967296", which toUInt
    // refuses.
    if (!value.isString())
        return 0;
    bool ok = false;
    const uint32_t number = value.toString().toUInt(&ok, 10);
    return ok ? number : 0;
}

// Files written by hand often carry "repeat" as a number: a whole,
// non-negative one means that many cycles rather than an endless test.
uint32_t repeatFromJson(const QJsonValue& value) {
    if (value.isString())
        return unsignedDecimal(value);
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range is tested before the cast because converting a double that uint32_t cannot
        // hold is undefined. 3.0 gives 3; 2.5, -1 and 4294967296 fall through to 0, which the
        // model takes as endless.
        if (number >= 0 && number <= double(std::numeric_limits<uint32_t>::max()) && std::floor(number) == number)
            return uint32_t(number);
    }
    return 0;
}

QJsonArray messagesToJson(const std::vector<TestMessage>& messages) {
    QJsonArray array;
    for (const TestMessage& message : messages)
        array.append(testMessageToJson(message));
    return array;
}

std::vector<TestMessage> messagesFromJson(const QJsonValue& value) {
    std::vector<TestMessage> messages;
    // An element that is no object still yields a message, built from an empty object, so the list
    // keeps its length and order.
    for (const QJsonValue& element : value.toArray())
        messages.push_back(testMessageFromJson(element.toObject()));
    return messages;
}

} // namespace

QJsonObject testMessageToJson(const TestMessage& message) {
    QJsonObject object;
    // The identifier is written in hex without padding, 0x123 as "0x123"; period and delay are
    // decimal text because unsignedDecimal reads nothing else.
    object.insert(QStringLiteral("id"), QStringLiteral("0x%1").arg(message.id, 0, 16));
    object.insert(QStringLiteral("period"), QString::number(message.period));
    object.insert(QStringLiteral("delay"), QString::number(message.delay));
    object.insert(QStringLiteral("data"), QString::fromLatin1(message.data.toHex()));
    return object;
}

TestMessage testMessageFromJson(const QJsonObject& object) {
    TestMessage message;
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isString()) {
        QString text = id.toString().trimmed();
        // The text is hex with or without the prefix: "123" means 0x123, not 123.
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text = text.mid(2);
        bool ok = false;
        // Parsed with 64 bits and then cut to the low 32, so "0x100000123" gives 0x123 rather than
        // an error; text that is no hex number gives 0.
        const qulonglong number = text.toULongLong(&ok, 16);
        message.id = ok ? uint32_t(number & 0xFFFFFFFFu) : 0;
    }
    message.period = unsignedDecimal(object.value(QStringLiteral("period")));
    message.delay = unsignedDecimal(object.value(QStringLiteral("delay")));
    // fromHex skips characters that are not hex digits, so "01 0A" with a blank gives the same two
    // bytes as "010A".
    message.data = QByteArray::fromHex(object.value(QStringLiteral("data")).toString().toLatin1());
    return message;
}

DbcSignal monitorSignalFromJson(const QJsonObject& object) {
    DbcSignal signal;
    signal.name = object.value(QStringLiteral("name")).toString();
    const QJsonValue raw = object.value(QStringLiteral("rawValue"));
    // Read from text with 64 bits: a double, the usual form of a JSON number, is exact only up to
    // 2^53.
    if (raw.isString()) {
        bool ok = false;
        const qulonglong number = raw.toString().toULongLong(&ok, 10);
        signal.rawValue = ok ? number : 0;
    }
    signal.valueType = 0;
    signal.isMultiplexor = false;
    signal.isMultiplexed = false;
    signal.muxValue = -1;
    return signal;
}

QJsonObject testConfigToJson(const TestConfig& config) {
    QJsonObject object;
    object.insert(QStringLiteral("repeat"), QString::number(config.repeat));
    object.insert(QStringLiteral("continueOnFailure"), config.continueOnFailure);
    object.insert(QStringLiteral("wakeTimeout"), config.wakeTimeout);
    object.insert(QStringLiteral("sleepTimeout"), config.sleepTimeout);
    object.insert(QStringLiteral("cycleIntervalMs"), config.cycleIntervalMs);
    object.insert(QStringLiteral("checkWakeKeepAlive"), config.checkWakeKeepAlive);
    object.insert(QStringLiteral("wakeKeepAliveIntervalMs"), config.wakeKeepAliveIntervalMs);
    object.insert(QStringLiteral("dbcFilePath"), config.dbcFilePath);
    QJsonArray steps;
    for (const TestStep& step : config.steps) {
        QJsonObject s;
        s.insert(QStringLiteral("type"), step.type);
        s.insert(QStringLiteral("duration_s"), step.duration_s);
        steps.append(s);
    }
    object.insert(QStringLiteral("steps"), steps);
    object.insert(QStringLiteral("wakeMessages"), messagesToJson(config.wakeMessages));
    object.insert(QStringLiteral("sleepMessages"), messagesToJson(config.sleepMessages));
    QJsonObject monitor;
    for (auto it = config.monitorSignals.cbegin(); it != config.monitorSignals.cend(); ++it) {
        QJsonArray signalArray;
        for (const DbcSignal& signal : it.value()) {
            QJsonObject s;
            s.insert(QStringLiteral("name"), signal.name);
            s.insert(QStringLiteral("rawValue"), QString::number(signal.rawValue));
            signalArray.append(s);
        }
        // Keys are decimal here, unlike the hex of testMessageToJson: identifier 0x123 becomes
        // "291". QJsonObject sorts them, so the hash's order does not reach the file.
        monitor.insert(QString::number(it.key()), signalArray);
    }
    object.insert(QStringLiteral("monitorSignals"), monitor);
    return object;
}

TestConfig testConfigFromJson(const QJsonObject& object) {
    TestConfig config;
    config.repeat = repeatFromJson(object.value(QStringLiteral("repeat")));
    config.continueOnFailure = object.value(QStringLiteral("continueOnFailure")).toBool(false);
    // The argument of toInt stands in only when the key is missing or its value is no whole number
    // that fits; a stored 0 or negative number passes through unchanged.
    config.wakeTimeout = object.value(QStringLiteral("wakeTimeout")).toInt(2);
    config.sleepTimeout = object.value(QStringLiteral("sleepTimeout")).toInt(10);
    config.cycleIntervalMs = object.value(QStringLiteral("cycleIntervalMs")).toInt(2000);
    config.checkWakeKeepAlive = object.value(QStringLiteral("checkWakeKeepAlive")).toBool(false);
    config.wakeKeepAliveIntervalMs = object.value(QStringLiteral("wakeKeepAliveIntervalMs")).toInt(1000);
    config.dbcFilePath = object.value(QStringLiteral("dbcFilePath")).toString();
    if (object.contains(QStringLiteral("steps"))) {
        for (const QJsonValue& element : object.value(QStringLiteral("steps")).toArray()) {
            const QJsonObject s = element.toObject();
            TestStep step;
            step.type = s.value(QStringLiteral("type")).toInt(0);
            step.duration_s = s.value(QStringLiteral("duration_s")).toInt(0);
            config.steps.push_back(step);
        }
    }
    if (object.contains(QStringLiteral("wakeMessages")))
        config.wakeMessages = messagesFromJson(object.value(QStringLiteral("wakeMessages")));
    if (object.contains(QStringLiteral("sleepMessages")))
        config.sleepMessages = messagesFromJson(object.value(QStringLiteral("sleepMessages")));
    if (object.contains(QStringLiteral("monitorSignals"))) {
        const QJsonObject monitor = object.value(QStringLiteral("monitorSignals")).toObject();
        // QJsonObject iterates its keys sorted: of two keys with the same
        // number the later one wins.
        for (auto it = monitor.constBegin(); it != monitor.constEnd(); ++it) {
            bool ok = false;
            // A key such as "0x123" is not decimal and lands on identifier 0, together with other
            // unreadable keys. "07" and "7" are the same identifier, and "7", sorted later,
            // replaces the list of "07".
            uint32_t id = it.key().toUInt(&ok, 10);
            if (!ok)
                id = 0;
            std::vector<DbcSignal> signalList;
            for (const QJsonValue& element : it.value().toArray())
                signalList.push_back(monitorSignalFromJson(element.toObject()));
            config.monitorSignals.insert(id, std::move(signalList));
        }
    }
    return config;
}

QJsonObject testInfoToJson(const TestInfo& info) {
    QJsonObject object;
    object.insert(QStringLiteral("id"), info.id);
    object.insert(QStringLiteral("name"), info.name);
    object.insert(QStringLiteral("script"), testConfigToJson(info.script));
    return object;
}

TestInfo testInfoFromJson(const QJsonObject& object) {
    TestInfo info;
    info.id = object.value(QStringLiteral("id")).toString();
    info.name = object.value(QStringLiteral("name")).toString();
    info.script = testConfigFromJson(object.value(QStringLiteral("script")).toObject());
    return info;
}

} // namespace DCUTest

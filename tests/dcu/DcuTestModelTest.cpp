/*
 * Pins down how channel keys are packed and how script records turn into JSON and back. The
 * reading tests pass a literal text through parse() to one of the FromJson functions and compare
 * the resulting record, since bad fields show up as fallback values and not as an error. The last
 * test goes from a filled record to text and back. A record made in code differs from one read
 * from an empty object: repeat is 1 in the first and 0, meaning endless, in the second.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "dcu/DcuTestModel.h"

using namespace DCUTest;

namespace {

// Text that is not valid JSON, or whose root is no object, gives an empty object without any
// failure. A typing mistake in a test literal therefore looks like a script with all fields
// missing.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(DcuChannelKey, KeysSplitAndNameChannels) {
    // Devices are counted from 0 in the text but channels from 1, so channel index 0 prints as
    // CAN1.
    EXPECT_EQ(channelKeyToText(0, 0), QStringLiteral("Dev0/CAN1"));
    EXPECT_EQ(channelKeyToText(1, 1), QStringLiteral("Dev1/CAN2"));
    // The device fills the high byte and the channel the low byte: 1 * 256 + 2 = 258 = 0x0102, the
    // number split again below.
    EXPECT_EQ(makeChannelKey(1, 2), 0x0102);
    // Starting at -1 makes a split that leaves either output unset fail the checks.
    int device = -1, channel = -1;
    splitChannelKey(258, device, channel);
    EXPECT_EQ(device, 1);
    EXPECT_EQ(channel, 2);
    // 0x1FF shifted by eight bits plus 5 is 0x1FF05, and the cut drops the leading 1. Devices
    // 0x1FF and 0xFF thus share their keys.
    EXPECT_EQ(makeChannelKey(0x1FF, 0x05), 0xFF05) << "cut to 16 bits";
    EXPECT_EQ(channelKeyToText(ChannelKey(0x0100)), QStringLiteral("Dev1/CAN1"));
}

TEST(DcuTestModel, DefaultsOfNewRecords) {
    const TestInfo info;
    EXPECT_EQ(info.name, QStringLiteral("DCU Durability Test"));
    EXPECT_EQ(info.script.repeat, 1u);
    EXPECT_FALSE(info.script.continueOnFailure);
    EXPECT_EQ(info.script.wakeTimeout, 2);
    EXPECT_EQ(info.script.sleepTimeout, 10);
    EXPECT_EQ(info.script.cycleIntervalMs, 2000);
    EXPECT_EQ(info.script.wakeKeepAliveIntervalMs, 1000);
    EXPECT_EQ(ChannelStatus(), ChannelStatus{});
    EXPECT_EQ(ChannelStatus().state, int(NotRun));
}

TEST(DcuTestModel, RepeatReadsAsTheTableSays) {
    // Input that gives no whole number from 0 to 4294967295 ends at 0, the same value that a
    // script uses to ask for endless cycles. Nothing is rounded or converted on the way: 2.5 does
    // not become 2, and true does not become 1.
    struct Case {
        const char* json;
        uint32_t repeat;
    } cases[] = {
        {R"({})", 0u},                      // missing: endless
        {R"({"repeat": "5"})", 5u},         // as written
        {R"({"repeat": 5})", 5u},           // a whole JSON number means that many cycles
        {R"({"repeat": 0})", 0u},
        {R"({"repeat": -3})", 0u},          // negative: endless
        {R"({"repeat": 2.5})", 0u},         // not whole
        {R"({"repeat": "five"})", 0u},      // not a number
        {R"({"repeat": "-1"})", 0u},
        {R"({"repeat": "4294967295"})", 4294967295u},
        {R"({"repeat": "4294967296"})", 0u}, // beyond 32 bits
        {R"({"repeat": true})", 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testConfigFromJson(parse(c.json)).repeat, c.repeat) << c.json;
}

TEST(DcuTestModel, EmptyScriptReadsAsDefaultsWithEndlessRepeat) {
    // The id is a number where text is expected and the script is an array where an object is
    // expected. Both count as missing, so the nested fields take their fallbacks too.
    const TestInfo info = testInfoFromJson(parse(R"({"id": 7, "script": []})"));
    EXPECT_TRUE(info.id.isEmpty());
    EXPECT_TRUE(info.name.isEmpty()) << "no default name for a script without one";
    EXPECT_TRUE(info.scriptPath.isEmpty());
    const TestConfig& c = info.script;
    EXPECT_EQ(c.repeat, 0u);
    EXPECT_FALSE(c.continueOnFailure);
    EXPECT_EQ(c.wakeTimeout, 2);
    EXPECT_EQ(c.sleepTimeout, 10);
    EXPECT_EQ(c.cycleIntervalMs, 2000);
    EXPECT_FALSE(c.checkWakeKeepAlive);
    EXPECT_EQ(c.wakeKeepAliveIntervalMs, 1000);
    EXPECT_TRUE(c.steps.empty());
    EXPECT_TRUE(c.wakeMessages.empty());
    EXPECT_TRUE(c.monitorSignals.isEmpty());
}

TEST(DcuTestModel, FieldsOfAnotherTypeReadAsDefaults) {
    // Fields are judged one by one: a wrong type affects that field alone, and valid neighbours
    // such as sleepTimeout keep their values.
    const TestConfig c = testConfigFromJson(parse(
        R"({"wakeTimeout": "3", "sleepTimeout": 4, "cycleIntervalMs": null, "checkWakeKeepAlive": "true",
            "wakeKeepAliveIntervalMs": 250, "continueOnFailure": true, "dbcFilePath": 5,
            "steps": [{"type": 1, "duration_s": 3}, 17, {"type": "1"}]})"));
    EXPECT_EQ(c.wakeTimeout, 2) << "a number written as a string";
    EXPECT_EQ(c.sleepTimeout, 4);
    EXPECT_EQ(c.cycleIntervalMs, 2000);
    EXPECT_FALSE(c.checkWakeKeepAlive);
    EXPECT_EQ(c.wakeKeepAliveIntervalMs, 250);
    EXPECT_TRUE(c.continueOnFailure);
    EXPECT_TRUE(c.dbcFilePath.isEmpty());
    ASSERT_EQ(c.steps.size(), 3u) << "every element is a step";
    EXPECT_EQ(c.steps[0].type, 1);
    EXPECT_EQ(c.steps[0].duration_s, 3);
    // The element 17 is no object, yet it keeps its place as a step of zeros. Dropping it would
    // move the later steps forward.
    EXPECT_EQ(c.steps[1].type, 0);
    EXPECT_EQ(c.steps[1].duration_s, 0);
    EXPECT_EQ(c.steps[2].type, 0);
}

TEST(DcuTestModel, MessagesReadHexIdentifiersAndData) {
    struct Case {
        const char* json;
        // Identifiers are hexadecimal text, with or without 0x, while period and delay are decimal
        // text. The bare number 100 in the third case therefore reads as 0, as does the bare
        // identifier 416.
        uint32_t id, period, delay;
        QByteArray data;
        // The exact compact output, or null where writing is not compared. QJsonObject keeps its
        // keys sorted, hence the order data, delay, id, period.
        const char* written;
    } cases[] = {
        {R"({"id": "1A0", "period": "100", "delay": "5", "data": "01 02 FF"})", 0x1A0, 100, 5,
         QByteArray::fromHex("0102ff"), R"({"data":"0102ff","delay":"5","id":"0x1a0","period":"100"})"},
        {R"({"id": "0x1A0"})", 0x1A0, 0, 0, {}, R"({"data":"","delay":"0","id":"0x1a0","period":"0"})"},
        {R"({"id": "0X1fffffff", "period": 100})", 0x1FFFFFFF, 0, 0, {},
         R"({"data":"","delay":"0","id":"0x1fffffff","period":"0"})"},
        {R"({"id": "123456789"})", 0x23456789, 0, 0, {}, nullptr}, // kept to 32 bits
        {R"({"id": "zz", "period": "-1", "delay": "x"})", 0, 0, 0, {}, nullptr},
        {R"({"id": 416})", 0, 0, 0, {}, nullptr},
        {R"({"data": "0g1"})", 0, 0, 0, QByteArray::fromHex("01"), nullptr},
    };
    // Hexadecimal 123456789 needs 33 bits, and its low 32 bits are 0x23456789. In data, characters
    // that are no hex digits are skipped: "01 02 FF" loses its spaces, and "0g1" leaves the digits
    // 01, one byte.
    for (const Case& c : cases) {
        const TestMessage m = testMessageFromJson(parse(c.json));
        EXPECT_EQ(m.id, c.id) << c.json;
        EXPECT_EQ(m.period, c.period) << c.json;
        EXPECT_EQ(m.delay, c.delay) << c.json;
        EXPECT_EQ(m.data, c.data) << c.json;
        if (c.written)
            EXPECT_EQ(QJsonDocument(testMessageToJson(m)).toJson(QJsonDocument::Compact), QByteArray(c.written));
    }
}

TEST(DcuTestModel, MonitorSignalsByDecimalKey) {
    // The object keys are message identifiers in decimal, unlike the hexadecimal id of a message:
    // "928" is 0x3A0.
    const TestConfig c = testConfigFromJson(parse(
        R"({"monitorSignals": {"928": [{"name": "DoorState", "rawValue": "1"}, {"name": "LockState", "rawValue": 2},
                                         {"rawValue": "18446744073709551615"}],
                               "x1": [{"name": "Odd", "rawValue": "9"}],
                               "929": "not an array"}})"));
    ASSERT_EQ(c.monitorSignals.size(), 3);
    const auto& signals928 = c.monitorSignals.value(928);
    ASSERT_EQ(signals928.size(), 3u);
    EXPECT_EQ(signals928[0].name, QStringLiteral("DoorState"));
    EXPECT_EQ(signals928[0].rawValue, 1u);
    EXPECT_EQ(signals928[1].rawValue, 0u) << "a raw value must be decimal text";
    EXPECT_TRUE(signals928[2].name.isEmpty());
    // The largest 64-bit value. A double cannot hold it exactly, while decimal text can.
    EXPECT_EQ(signals928[2].rawValue, 18446744073709551615ull);
    EXPECT_EQ(signals928[0].muxValue, -1);
    EXPECT_EQ(signals928[0].size, 0) << "placement is not part of a script";
    ASSERT_EQ(c.monitorSignals.value(0).size(), 1u) << "a key that is not a number is identifier 0";
    EXPECT_EQ(c.monitorSignals.value(0)[0].name, QStringLiteral("Odd"));
    // The key survives although its value is unusable. contains() is needed here because value()
    // also returns an empty list for a key that is absent.
    EXPECT_TRUE(c.monitorSignals.contains(929));
    EXPECT_TRUE(c.monitorSignals.value(929).empty());

    // Two keys with the same number: the later in sorted order wins.
    const TestConfig twice =
        testConfigFromJson(parse(R"({"monitorSignals": {"05": [{"name": "A"}], "5": [{"name": "B"}]}})"));
    // "05" sorts before "5" and both convert to 5, so the list with B replaces the one with A. A
    // size of 1 shows that the lists are not merged.
    ASSERT_EQ(twice.monitorSignals.value(5).size(), 1u);
    EXPECT_EQ(twice.monitorSignals.value(5)[0].name, QStringLiteral("B"));
}

// The script values differ from both defaults and fallbacks, so a field lost in writing or reading
// cannot pass unnoticed.
TEST(DcuTestModel, WrittenScriptReadsBackTheSame) {
    TestInfo info;
    info.id = QStringLiteral("t-1");
    info.name = QStringLiteral("Front left door");
    info.scriptPath = QStringLiteral("/somewhere/script.json");
    TestConfig& c = info.script;
    // Above 2147483647, so a detour through a signed 32-bit integer would spoil it.
    c.repeat = 3000000000u;
    c.continueOnFailure = true;
    c.wakeTimeout = 3;
    c.sleepTimeout = 7;
    c.cycleIntervalMs = 500;
    c.checkWakeKeepAlive = true;
    c.wakeKeepAliveIntervalMs = 300;
    c.dbcFilePath = QStringLiteral("/db/dcu ecu.dbc");
    // Type 7 checks that step types pass through unchanged and are not limited to the 0 and 1 used
    // elsewhere.
    c.steps = {{1, 5}, {0, 12}, {7, 1}};
    // The second message has an identifier that needs 29 bits and a full 64 bytes of data.
    c.wakeMessages = {{0x500, 100, 0, QByteArray::fromHex("01")}, {0x18FF0001, 0, 20, QByteArray(64, '\xAB')}};
    c.sleepMessages = {{0x501, 0, 0, {}}};
    DbcSignal door;
    door.name = QStringLiteral("DoorState");
    door.rawValue = 1;
    door.startBit = 5; // not written
    c.monitorSignals.insert(928, {door});

    // Going through text and not just through QJsonObject includes formatting and parsing in the
    // round trip.
    const QByteArray text = QJsonDocument(testInfoToJson(info)).toJson();
    const TestInfo back = testInfoFromJson(QJsonDocument::fromJson(text).object());
    EXPECT_EQ(back.id, info.id);
    EXPECT_EQ(back.name, info.name);
    // The path is set above but is not part of the written text, so it comes back empty.
    EXPECT_TRUE(back.scriptPath.isEmpty());
    EXPECT_EQ(back.script.repeat, c.repeat);
    EXPECT_EQ(back.script.continueOnFailure, true);
    EXPECT_EQ(back.script.wakeTimeout, 3);
    EXPECT_EQ(back.script.sleepTimeout, 7);
    EXPECT_EQ(back.script.cycleIntervalMs, 500);
    EXPECT_TRUE(back.script.checkWakeKeepAlive);
    EXPECT_EQ(back.script.wakeKeepAliveIntervalMs, 300);
    EXPECT_EQ(back.script.dbcFilePath, c.dbcFilePath);
    ASSERT_EQ(back.script.steps.size(), 3u);
    EXPECT_EQ(back.script.steps[2].type, 7);
    EXPECT_EQ(back.script.wakeMessages, c.wakeMessages);
    EXPECT_EQ(back.script.sleepMessages, c.sleepMessages);
    ASSERT_EQ(back.script.monitorSignals.value(928).size(), 1u);
    EXPECT_EQ(back.script.monitorSignals.value(928)[0].name, door.name);
    EXPECT_EQ(back.script.monitorSignals.value(928)[0].rawValue, 1u);
    EXPECT_EQ(back.script.monitorSignals.value(928)[0].startBit, 0);
    // "repeat" stays a decimal string in written files.
    EXPECT_TRUE(text.contains("\"repeat\": \"3000000000\"")) << text.constData();
}

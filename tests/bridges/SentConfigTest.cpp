// The SENT gateway record: defaults, the sensor-count rule, the file and the
// channel exports, damaged files, and the configuration frames byte for byte.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <random>

#include "BridgeTestSupport.h"
#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentFrames.h"

using namespace vci::sent;
using namespace BridgeTest;

namespace {

QString scratch(const QString& name) { return BridgeTest::scratchFile("sent", name); }

// Checks the parts of the header that the caller expects and returns the decoded frame, so that
// the call can be followed by a comparison of the data. The checks do not stop the test, so the
// data is compared even when the header is wrong.
Sent frameOf(const Bytes& wire, uint32_t id, uint8_t length) {
    const Sent s = decode(wire);
    EXPECT_EQ(s.id, id);
    EXPECT_EQ(s.length, length);
    EXPECT_EQ(s.flags, 0x41) << "extended identifier and CAN FD on every frame";
    return s;
}

} // namespace

// Takes each frame builder in turn, first with default values where they tell something, then with
// values chosen so that each field shows up at its own place in the bytes.
TEST(SentFrames, ByteTables) {
    SystemConfig sys;
    EXPECT_EQ(frameOf(buildSystemFrame(0, sys), 0x40000, 2).data, (Bytes{0x00, 0x00}));
    // Two bits per channel, channel 0 lowest: 3 + (2 << 2) + (1 << 4) + (0 << 6) = 0x1B. The
    // second byte has one bit per channel: 1 + 4 + 8 = 0x0D.
    sys.chanl_mode = {3, 2, 1, 0};
    sys.chanl_can_trs_en = {1, 0, 1, 1};
    EXPECT_EQ(frameOf(buildSystemFrame(0, sys), 0x40000, 2).data, (Bytes{0x1B, 0x0D}));
    sys = SystemConfig();
    // Only the last channel is set, which pins the top of both fields: 3 << 6 = 0xC0 and 1 << 3 =
    // 0x08.
    sys.chanl_mode[3] = Brige;
    sys.chanl_can_trs_en[3] = 1;
    EXPECT_EQ(frameOf(buildSystemFrame(0, sys), 0x40000, 2).data, (Bytes{0xC0, 0x08}));
    // 7 is cut to 3 and 4 to 0, so nothing leaks into the next channel. Of the enable values 2 and
    // 3 only bit 0 counts, which leaves channel 1 alone and gives 0x02.
    sys.chanl_mode = {7, 4, 0, 0}; // only two bits each travel
    sys.chanl_can_trs_en = {2, 3, 0, 0};
    EXPECT_EQ(frameOf(buildSystemFrame(0, sys), 0x40000, 2).data, (Bytes{0x03, 0x02}));

    ChannelConfig channel = DataManager::createDefaultChannel(2);
    EXPECT_EQ(frameOf(buildChannelFrame(0, channel), 0x41000, 6).data, (Bytes{0x02, 0x10, 0x1E, 0x00, 0x38, 0x05}));
    channel = DataManager::createDefaultChannel(1);
    // Byte 1 becomes 0x4E: the sensor count 4 in the high nibble, the two flags in bits 2 and 3,
    // and the mode in the low two bits. The tick 300 is 0x012C and goes out as 2C 01.
    channel.spc_mode = TRIGER_SEQ;
    channel.polarity = 1;
    channel.chanl_enable = 1;
    channel.total_sensor_num = 4;
    channel.sent_tick = 300;
    EXPECT_EQ(frameOf(buildChannelFrame(0, channel), 0x41000, 6).data, (Bytes{0x01, 0x4E, 0x2C, 0x01, 0x38, 0x05}));
    // Both values are too large for their fields: mode 5 keeps its low two bits (1) and count 17
    // its low four bits (1), so byte 1 is 0x11.
    channel.spc_mode = 5;
    channel.total_sensor_num = 17;
    channel.polarity = 0;
    channel.chanl_enable = 0;
    EXPECT_EQ(frameOf(buildChannelFrame(0, channel), 0x41000, 6).data[1], 0x11);

    EXPECT_EQ(frameOf(buildSensorFrame(0, DataManager::createDefaultSensor(1, 0)), 0x42000, 6).data,
              (Bytes{0x01, 0x00, 0x60, 0x01, 0xE8, 0x03}));
    SensorConfig sensor = DataManager::createDefaultSensor(2, 3);
    // Against the default sensor's 0x60 the two flags add bits 0 and 2, giving 0x65, and the high
    // nibble stays as it was. The next byte holds sl_msg_num above fs_msg_num: 2 and 8 make 0x28.
    sensor.dcc_flag = 1;
    sensor.rolling_flag = 1;
    sensor.fs_msg_num = 8;
    sensor.sl_msg_num = 2;
    sensor.msg_time_par = 0x0C22;
    EXPECT_EQ(frameOf(buildSensorFrame(0, sensor), 0x42000, 6).data, (Bytes{0x02, 0x03, 0x65, 0x28, 0x22, 0x0C}));

    // The channel and sensor index lead the frame, and an entry with no values set leaves the
    // other ten bytes zero.
    Bytes fast(12, 0);
    fast[0] = 3;
    fast[1] = 1;
    EXPECT_EQ(frameOf(buildFastChannelFrame(0, 3, 1, FastChannelEntry{}), 0x43000, 12).data, fast);
    // Nine different places filled in order after the two index bytes, then one padding byte: 2 +
    // 9 + 1 = 12. The first argument, the device channel, does not appear in the data.
    FastChannelEntry entry{5, 0xA, 1, 2, 3, 4, 5, 6, 3};
    EXPECT_EQ(frameOf(buildFastChannelFrame(2, 2, 1, entry), 0x43000, 12).data,
              (Bytes{0x02, 0x01, 5, 0xA, 1, 2, 3, 4, 5, 6, 3, 0}));
    EXPECT_EQ(frameOf(buildSlowChannelFrame(0, 0, 0, SlowChannelEntry{2, 1, 0x15, 0x1234}), 0x43001, 7).data,
              (Bytes{0x00, 0x00, 0x02, 0x01, 0x15, 0x34, 0x12}));

    // An untouched bridge record is twelve zero bytes followed by two ten-byte groups that start
    // alike: factor 1000 (E8 03), offset 0, maximum 65535 and minimum 0.
    Bytes fresh(12, 0);
    for (uint8_t b : {0xE8, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0xFF, 0xFF,
                      0x00, 0x00, 0x00, 0x00})
        fresh.push_back(b);
    EXPECT_EQ(frameOf(buildBridgeFrame(0, DataManager::createDefaultSensor(0, 0).brige_config), 0x44000, 32).data,
              fresh);

    // Nearly every field gets a value of its own so that swapped fields show. Pairs share a byte:
    // formats 2 and 1 give 0x21, with b in the high nibble, and start byte 1 with start bit 3
    // gives 0x13.
    BridgeConfig b;
    b.channel = 1;
    b.sensor_index = 2;
    b.change_mask_code = 0xF0;
    b.change_accept_code = 0x50;
    b.data_a_format = 1;
    b.data_b_format = 2;
    b.data_a_start_byte = 1;
    b.data_a_start_bit = 3;
    b.data_a_stop_byte = 2;
    b.data_a_stop_bit = 2;
    b.data_b_start_byte = 3;
    b.data_b_start_bit = 0;
    b.data_b_stop_byte = 4;
    b.data_b_stop_bit = 3;
    b.data_a_delay = 10;
    b.data_a_lowpass = 100;
    // Negative values travel as 16-bit two's complement, low byte first: 65536 - 1500 = 0xFA24
    // goes out as 24 FA, and the offset -20 as EC FF.
    b.data_a_multi = -1500;
    b.data_a_offset = -20;
    b.data_a_max = 4000;
    b.data_a_min = 100;
    b.data_b_multi = 500;
    b.data_b_offset = 300;
    b.data_b_max = 2000;
    b.data_b_min = 0;
    b.data_b_lowpass = 0;
    b.brige_crc_type = 3;
    const Bytes full{0x01, 0x02, 0xF0, 0x50, 0x21, 0x13, 0x22, 0x30, 0x43, 0x0A, 0x64, 0x00, 0x24, 0xFA, 0xEC, 0xFF,
                     0xA0, 0x0F, 0x64, 0x00, 0x00, 0x00, 0xF4, 0x01, 0x2C, 0x01, 0xD0, 0x07, 0x00, 0x00, 0x03, 0x00};
    EXPECT_EQ(frameOf(buildBridgeFrame(0, b), 0x44000, 32).data, full);
    b.data_b_delay = 200;
    EXPECT_EQ(buildBridgeFrame(0, b), buildBridgeFrame(0, BridgeConfig(b))) << "same input";
    EXPECT_EQ(decode(buildBridgeFrame(0, b)).data, full) << "data_b_delay travels nowhere";
    // Only the low nibble of the type is sent, so 0x13 arrives as 0x03 in byte 30.
    b.brige_crc_type = 0x13;
    EXPECT_EQ(decode(buildBridgeFrame(0, b)).data[30], 0x03);
    EXPECT_EQ(buildBridgeFrame(3, b)[4], 3) << "the device channel of the frame";
}

// Checks a fresh record, then the queries with indexes outside the four channels, then how
// setSensorCount grows, limits and shrinks a sensor list.
TEST(SentDataManager, DefaultsAndSensorCount) {
    DataManager manager;
    // This refers to the manager's own record, so the changes made later through the manager are
    // seen here without fetching it again.
    const GatewayConfig& config = manager.config();
    ASSERT_EQ(config.channels.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        const ChannelConfig& ch = config.channels[size_t(c)];
        EXPECT_EQ(ch.chanl_index, c);
        EXPECT_EQ(manager.channelMode(c), Normal);
        ASSERT_EQ(ch.sensors.size(), 1u);
        EXPECT_EQ(ch.sensors[0].channel, c);
        EXPECT_EQ(ch.sensors[0].brige_config.channel, c);
        EXPECT_EQ(ch.sensors[0].fs_data_list.size(), 1u);
        EXPECT_EQ(ch.sensors[0].sl_data_list.size(), 1u);
        EXPECT_EQ(ch.sensors[0].signal_config.params[0], 100.0);
        EXPECT_EQ(ch.sensors[0].signal_config.interval_ms, 100);
    }
    EXPECT_EQ(manager.configPath(), "config/can_sent/sent_can_config.json");
    EXPECT_FALSE(manager.hasVciChannel());
    // There is no channel 4; the query answers 0 instead of reading past the list.
    EXPECT_EQ(manager.channelMode(4), 0);
    EXPECT_FALSE(manager.allowsMultipleSensors(0));
    // Whether a channel may have several sensors follows from its spc_mode, so changing that one
    // field turns the answer around.
    manager.config().channels[0].spc_mode = TRIGER_ID;
    EXPECT_TRUE(manager.allowsMultipleSensors(0));
    EXPECT_FALSE(manager.allowsMultipleSensors(-1));

    // A value unlike the default marks the first sensor, so that growing the list can be told from
    // building it anew.
    manager.config().channels[1].sensors[0].nb_num = 3;
    manager.setSensorCount(1, 3);
    ASSERT_EQ(config.channels[1].sensors.size(), 3u);
    EXPECT_EQ(config.channels[1].sensors[0].nb_num, 3) << "kept";
    EXPECT_EQ(config.channels[1].sensors[1].sensor_index, 1);
    EXPECT_EQ(config.channels[1].sensors[2].sensor_index, 2);
    EXPECT_EQ(config.channels[1].sensors[2].channel, 1);
    // The count is held between 1 and 4: 7 becomes 4 here and 0 becomes 1 below. total_sensor_num
    // follows the limited count, not the one asked for, and so stays equal to the length of the
    // list.
    manager.setSensorCount(1, 7);
    EXPECT_EQ(config.channels[1].sensors.size(), 4u);
    EXPECT_EQ(config.channels[1].total_sensor_num, 4);
    manager.setSensorCount(1, 0);
    EXPECT_EQ(config.channels[1].sensors.size(), 1u);
    EXPECT_EQ(config.channels[1].total_sensor_num, 1);
    manager.setSensorCount(9, 2); // nothing
    // The refused call for channel 9 must leave channel 1 with just the one sensor from the step
    // before.
    EXPECT_TRUE(manager.hasSensor(1, 0));
    EXPECT_FALSE(manager.hasSensor(1, 1));
    EXPECT_FALSE(manager.hasSensor(4, 0));
    EXPECT_FALSE(manager.hasSensor(0, -1));
}

// Looks at the saved file as plain JSON, loads it back, and then runs small files through the
// reader, one rule each.
TEST(SentDataManager, FileRoundTripAndReadingRules) {
    DataManager manager;
    const QString path = scratch("nested/sent_can_config.json");
    QFile::remove(path);
    SensorConfig& s = manager.config().channels[2].sensors[0];
    s.brige_config.data_a_multi = -1500;
    s.brige_config.data_b_offset = -20;
    // 40000 is above 32767, so it comes back intact only if the minimum is handled as unsigned,
    // while the factor and offset above need a sign.
    s.brige_config.data_a_min = 40000;
    s.signal_config = {3, {1.5, 0.25, -2, 7}, 1, 5};
    // Running is a state of the session, not a setting: the load below must give false even though
    // it was true when the file was saved.
    s.running = true;
    manager.config().sys_config.chanl_mode = {3, 2, 1, 0};
    manager.setSensorCount(3, 4);
    ASSERT_TRUE(manager.saveSettings(path)) << "creates the missing folder";
    EXPECT_EQ(manager.configPath(), path) << "a chosen file becomes the current one";
    const QJsonObject written = QJsonDocument::fromJson(readFile(path)).object();
    // The stored numbers are checked in the file itself, because a writer and a reader that both
    // wrapped -1500 to 64036 would still agree with each other.
    const QJsonObject bridge = written["channels"].toArray()[2].toObject()["sensors"].toArray()[0].toObject()["brige_config"].toObject();
    EXPECT_EQ(bridge["data_a_multi"].toInt(), -1500);
    EXPECT_EQ(bridge["data_b_offset"].toInt(), -20);
    EXPECT_EQ(bridge["data_a_min"].toInt(), 40000);
    // The channel number is left out of the file, which is why the reader has to assign it from
    // the position.
    EXPECT_FALSE(bridge.contains("channel"));

    DataManager again;
    ASSERT_TRUE(again.loadSettings(path));
    const SensorConfig& r = again.config().channels[2].sensors[0];
    EXPECT_EQ(r.brige_config.data_a_multi, -1500);
    EXPECT_EQ(r.brige_config.data_b_offset, -20);
    EXPECT_EQ(r.brige_config.data_a_min, 40000);
    EXPECT_EQ(r.brige_config.channel, 2) << "assigned from the position";
    EXPECT_EQ(r.signal_config.params[1], 0.25);
    EXPECT_FALSE(r.running);
    EXPECT_EQ(again.config().channels[3].sensors.size(), 4u);
    // The load does not bring this flag back, so it is cleared in the original before the two
    // records are compared.
    manager.config().channels[2].sensors[0].running = false;
    EXPECT_EQ(gatewayConfigToJson(again.config()), gatewayConfigToJson(manager.config()));

    struct Case {
        const char* json;
        std::function<void(const GatewayConfig&)> check;
    };
    const Case cases[] = {
        {R"({"channels":[{"sensors":[{}]}]})",
         [](const GatewayConfig& c) {
             const SensorConfig& read = c.channels[0].sensors.at(0);
             // A sensor made by the manager starts with 100.0 and 100 ms and has one entry in each
             // list; one read from a file starts from 0.0 and 50 ms with empty lists.
             EXPECT_EQ(read.signal_config.params[0], 0.0) << "read sensors start from the member defaults";
             EXPECT_EQ(read.signal_config.interval_ms, 50);
             EXPECT_TRUE(read.fs_data_list.empty());
             EXPECT_EQ(read.msg_time_par, 1000);
             EXPECT_EQ(read.brige_config.data_b_max, 65535);
         }},
        {R"({"sys_config":{"chanl_mode":[3,2]},"channels":[]})",
         [](const GatewayConfig& c) {
             // The file gives values for channels 0 and 1 only. The two sevens are those set
             // before the load, so a short array leaves the rest as it was.
             EXPECT_EQ(c.sys_config.chanl_mode, (std::array<uint8_t, 4>{3, 2, 7, 7})) << "two entries, two channels";
         }},
        {R"({"channels":[{"config":{"sent_tick":900}},{}]})",
         [](const GatewayConfig& c) {
             // Two channels come from the file and two are added. They can be told apart by their
             // sensors: an empty object gives none, a reset channel has one.
             ASSERT_EQ(c.channels.size(), 4u) << "filled up with reset channels";
             EXPECT_EQ(c.channels[0].sent_tick, 900);
             EXPECT_TRUE(c.channels[1].sensors.empty()) << "a read channel's sensors as read";
             EXPECT_EQ(c.channels[3].sensors.size(), 1u);
             EXPECT_EQ(c.channels[3].chanl_index, 3);
         }},
        {R"({"channels":[{},{},{},{},{},{"config":{"sent_tick":1}}]})",
         [](const GatewayConfig& c) { EXPECT_EQ(c.channels.size(), 4u) << "extra channels dropped"; }},
        {R"({"channels":[{"config":{"total_sensor_num":2.5,"spc_mode":"2","pulse_tick_num":261},"sensors":[{},{},{},{},{},{}]}]})",
         [](const GatewayConfig& c) {
             EXPECT_EQ(c.channels[0].total_sensor_num, 1) << "not an integral number";
             EXPECT_EQ(c.channels[0].spc_mode, 0);
             // 261 - 256 = 5. A whole number that is too large is cut, whereas a fraction or a
             // string is replaced by the default.
             EXPECT_EQ(c.channels[0].pulse_tick_num, 5) << "low 8 bits of 261";
             // The limit of four belongs to setSensorCount; the reader does not apply it, so code
             // that walks the sensors must use the length of the list.
             EXPECT_EQ(c.channels[0].sensors.size(), 6u) << "sensor lists stay as read";
         }},
    };
    // One capture spans all the cases, and the two messages are looked for after the loop,
    // whichever case wrote them.
    HxTest::LogCapture log;
    for (const Case& c : cases) {
        writeFile(path, c.json);
        DataManager reader;
        // 7 is not a value a fresh record has, so it marks each mode that a load did not write.
        reader.config().sys_config.chanl_mode = {7, 7, 7, 7};
        ASSERT_TRUE(reader.loadSettings(path)) << c.json;
        c.check(reader.config());
    }
    EXPECT_TRUE(log.contains("channels past 4 are dropped"));
    EXPECT_TRUE(log.contains("it is reset to defaults"));
}

// Each failure must leave the record and the current path as they were. Unlike the PSI5 manager,
// this one does not fall back to defaults when the file is missing.
TEST(SentDataManager, MissingDamagedAndUnwritableFiles) {
    HxTest::LogCapture log;
    DataManager manager;
    const QString missing = scratch("absent.json");
    QFile::remove(missing);
    // A marker that is not the default tick of 30, so both a reset and an overwritten record would
    // show.
    manager.config().channels[0].sent_tick = 77;
    EXPECT_FALSE(manager.loadSettings(missing));
    EXPECT_TRUE(log.contains("not found."));
    EXPECT_EQ(manager.config().channels[0].sent_tick, 77) << "record unchanged";
    EXPECT_EQ(manager.configPath(), "config/can_sent/sent_can_config.json") << "a failed load keeps the path";

    const QString damaged = scratch("damaged.json");
    QFile::remove(damaged + ".damaged");
    // An array parses without error, so this tests the demand for an object and not only the
    // syntax check.
    writeFile(damaged, "[1, 2, 3]");
    EXPECT_FALSE(manager.loadSettings(damaged));
    EXPECT_TRUE(log.contains("Failed to parse config file"));
    EXPECT_EQ(manager.config().channels[0].sent_tick, 77);
    EXPECT_EQ(readFile(damaged + ".damaged"), QByteArray("[1, 2, 3]")) << "kept before a save writes over it";

    // A folder with the name of the target file makes opening it for writing fail, for the save
    // and for the export below.
    const QString blocked = scratch("blocked");
    QDir().mkpath(blocked);
    EXPECT_FALSE(manager.saveSettings(blocked));
    EXPECT_TRUE(log.contains("Could not open file"));
    const QString good = scratch("keep.json");
    ASSERT_TRUE(manager.saveSettings(good));
    // The export with a bad channel index is aimed at this existing file, and comparing its bytes
    // afterwards shows that the refusal comes before the file is opened for writing.
    const QByteArray before = readFile(good);
    EXPECT_FALSE(manager.exportChannel(0, blocked, true));
    EXPECT_TRUE(log.contains("for export."));
    EXPECT_FALSE(manager.exportChannel(4, good, true));
    EXPECT_TRUE(log.contains("Invalid channel index for export: 4"));
    EXPECT_EQ(readFile(good), before);
}

// Moves one channel between managers. The third argument decides whether the channel's entries in
// the system settings go along, and the numbers that tie a channel to its place are rewritten for
// the target.
TEST(SentDataManager, ChannelExportAndImport) {
    DataManager source;
    source.config().sys_config.chanl_mode[2] = Brige;
    source.config().sys_config.chanl_can_trs_en[2] = 1;
    source.setSensorCount(2, 2);
    source.config().channels[2].sensors[1].brige_config.data_a_offset = -5;
    source.config().channels[2].sent_tick = 450;
    const QString exported = scratch("channel3_config.json");
    ASSERT_TRUE(source.exportChannel(2, exported, true));
    const QJsonObject doc = QJsonDocument::fromJson(readFile(exported)).object();
    EXPECT_EQ(doc["type"].toString(), "SentCanChannelExport");
    EXPECT_EQ(doc["version"].toString(), "1.0");
    EXPECT_EQ(doc["channel_data"].toObject()["chanl_index"].toInt(), 2);
    // The system settings are arrays over all channels, but the export holds just this channel's
    // entry as a single number, so it can be put in at another index.
    EXPECT_EQ(doc["sys_data"].toObject()["chanl_mode"].toInt(), 3);
    EXPECT_EQ(doc["sys_data"].toObject()["chanl_can_trs_en"].toInt(), 1);

    DataManager target;
    const QString before = target.configPath();
    // Source channel 2 and target channel 0 differ, so a channel number copied from the file would
    // show up in the checks below.
    ASSERT_TRUE(target.importChannel(0, exported, true));
    const ChannelConfig& c0 = target.config().channels[0];
    EXPECT_EQ(c0.chanl_index, 0);
    EXPECT_EQ(c0.sent_tick, 450);
    ASSERT_EQ(c0.sensors.size(), 2u);
    for (const SensorConfig& s : c0.sensors) {
        EXPECT_EQ(s.channel, 0);
        EXPECT_EQ(s.brige_config.channel, 0);
    }
    EXPECT_EQ(c0.sensors[1].sensor_index, 1) << "as in the file";
    EXPECT_EQ(c0.sensors[1].brige_config.data_a_offset, -5);
    EXPECT_EQ(target.channelMode(0), Brige);
    EXPECT_EQ(target.config().sys_config.chanl_can_trs_en[0], 1);
    // An import reads from a file without making it the current one, so a later save still goes to
    // the configuration path.
    EXPECT_EQ(target.configPath(), before);

    DataManager noSystem;
    // The file does contain the bridge mode, so Normal below shows that the argument keeps it out.
    ASSERT_TRUE(noSystem.importChannel(1, exported, false));
    EXPECT_EQ(noSystem.channelMode(1), Normal);
    const QString bare = scratch("bare.json");
    writeFile(bare, R"({"channel_data":{}})");
    // Channel 1 still has two sensors and a tick of 450 from the import above. That both are gone
    // afterwards shows that an import replaces the channel and does not merge into it.
    ASSERT_TRUE(noSystem.importChannel(1, bare, true));
    EXPECT_TRUE(noSystem.config().channels[1].sensors.empty()) << "no sensors array: none";
    EXPECT_EQ(noSystem.config().channels[1].sent_tick, 30) << "no config: member defaults";
    EXPECT_EQ(noSystem.channelMode(1), Normal) << "no sys_data";

    HxTest::LogCapture log;
    // Taken once before the loop, so each refusal is compared with the same state and a change
    // made by one of them would show in those after it.
    const QByteArray kept = gatewayConfigToJson(noSystem.config());
    const struct {
        int target;
        // A null pointer stands for no file at all, which is not the same as an empty one.
        const char* content;
        const char* message;
    } refusals[] = {
        {4, "{}", "Invalid target channel index for import: 4"},
        {0, nullptr, "not found."},
        {0, "[]", "Invalid JSON format in"},
        {0, "{\"type\":\"SentCanChannelExport\"}", "Import failed: 'channel_data' key missing."},
    };
    const QString file = scratch("import.json");
    for (const auto& r : refusals) {
        // Removed in each round, or the case without content would find the file of an earlier
        // one.
        QFile::remove(file);
        if (r.content)
            writeFile(file, r.content);
        EXPECT_FALSE(noSystem.importChannel(r.target, file, true)) << r.message;
        EXPECT_TRUE(log.contains(r.message)) << r.message;
        EXPECT_EQ(gatewayConfigToJson(noSystem.config()), kept) << "a failed import changes nothing";
    }
}

// Even rounds damage a whole configuration, odd rounds a channel export. Whatever the outcome, the
// record must still have four channels with matching numbers, since other code indexes them by
// channel.
TEST(SentDataManager, DamagedFilesNeverCrashTheReader) {
    DataManager source;
    // Several sensors on the exported channel give the edits nested lists to hit in both kinds of
    // file.
    source.setSensorCount(1, 3);
    source.config().sys_config.chanl_mode = {1, 2, 3, 0};
    const QByteArray good = gatewayConfigToJson(source.config());
    const QString exported = scratch("mutate_export.json");
    ASSERT_TRUE(source.exportChannel(1, exported, true));
    const QByteArray goodExport = readFile(exported);
    std::mt19937 random(20261214);
    const QString path = scratch("mutated.json");
    for (int round = 0; round < 240; ++round) {
        const bool exportFile = round % 2 == 1;
        const QByteArray bytes = mutate(exportFile ? goodExport : good, random);
        HxTest::removeDamagedCopies(path); // each round's version is the first kept
        writeFile(path, bytes);
        DataManager reader;
        const bool ok = exportFile ? reader.importChannel(1, path, true) : reader.loadSettings(path);
        // A copy is expected only from a failed load of text that is no JSON object. Failed
        // imports are left out of this check, and so are files that parse but are refused for
        // another reason.
        if (!ok && !exportFile && !QJsonDocument::fromJson(bytes).isObject())
            EXPECT_EQ(readFile(path + ".damaged"), bytes) << "kept aside";
        // This has to stop the test on failure, because the loop below indexes four channels
        // without looking at the length again.
        ASSERT_EQ(reader.config().channels.size(), 4u);
        for (size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(reader.config().channels[c].chanl_index, c);
            for (const SensorConfig& s : reader.config().channels[c].sensors)
                EXPECT_EQ(s.brige_config.channel, c);
        }
    }
}

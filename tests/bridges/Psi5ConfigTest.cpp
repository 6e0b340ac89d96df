// The PSI5 gateway record: defaults, the file's reading rules, damaged files,
// identifiers, and the configuration frames byte for byte.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>

#include "BridgeTestSupport.h"
#include "bridges/psi5/Psi5DataManager.h"
#include "bridges/psi5/Psi5Frames.h"

using namespace vci::psi5;

namespace {

using namespace BridgeTest;

// The parameter is only the file name, so the qualified call is needed to reach the two-argument
// helper; it creates the psi5 folder but none of the folders inside `name`.
QString scratchFile(const QString& name) { return BridgeTest::scratchFile("psi5", name); }

} // namespace

// Each row pairs a built frame with the identifier and data bytes it must carry. The rows feed in
// values wider than their bit fields as well as ordinary ones, so a builder that forgets a mask
// spills into a neighbouring bit and fails here.
TEST(Psi5Frames, ByteTables) {
    ChannelConfig channel;
    channel.chanl_en = 1;
    channel.chanl_mode = 1;
    channel.chanl_buads = 1;
    channel.chanl_time_par = 1000;
    SlotConfig slot = DataManager::defaultSlot(1, 2);
    SlotConfig enabledCrc3 = slot;
    enabledCrc3.slot_enable = 1;
    enabledCrc3.check_type = 1;
    SlotConfig packedTwo = slot;
    packedTwo.slot_enable = 2; // only bit 0 travels
    packedTwo.check_type = 3;
    // Against the all-ones row (0xC0, 0x80) this one shows which bit is whose. chanl_en 2 has bit
    // 0 clear, so bit 7 of byte 0 is clear; chanl_mode 3 leaves bit 6 set, giving 0x40;
    // chanl_buads 2 leaves byte 1 at 0x00.
    ChannelConfig packed = channel;
    packed.chanl_en = 2;
    packed.chanl_mode = 3;
    packed.chanl_buads = 2;
    // The last value is wider than its field: 0x1F goes out as 0x0F, its low four bits.
    InitData init{1, 2, 5, 0x1F};
    // Both 16-bit values travel low byte first, so 0x1234 becomes 34 12 and 0xABCD becomes CD AB.
    SlotStatus status{3, 1, 0x1234, 0xABCD};

    // Identifiers step by 0x10 per channel and by 1 per slot. The slot configuration of channel 1,
    // slot 2 is 0x10A + 0x10 + 2 = 0x11C, and the channel configuration of channel 3 is 0x100 +
    // 0x30 = 0x130.
    const struct {
        Bytes wire;
        uint32_t id;
        Bytes data;
    } cases[] = {
        {buildChannelConfigFrame(0, int(DataManager::channelConfigId(3)), channel), 0x130, {0xC0, 0x80, 0xE8, 0x03}},
        {buildChannelConfigFrame(0, 0x100, packed), 0x100, {0x40, 0x00, 0xE8, 0x03}},
        {buildAnalogConfigFrame(0, int(DataManager::analogConfigId(2)), {5000, 100, 150}), 0x121,
         {0x88, 0x13, 0x64, 0x00, 0x96, 0x00}},
        {buildSlotConfigFrame(0, int(DataManager::slotConfigId(1, 2)), slot), 0x11C,
         {0x02, 0x00, 0x18, 0x08, 0x00, 0x00, 0x05, 0x00}},
        {buildSlotConfigFrame(0, 0x11C, enabledCrc3), 0x11C, {0x02, 0x88, 0x18, 0x08, 0x00, 0x00, 0x05, 0x00}},
        {buildSlotConfigFrame(0, 0x11C, packedTwo), 0x11C, {0x02, 0x08, 0x18, 0x08, 0x00, 0x00, 0x05, 0x00}},
        {buildSlotDataFrame(0, int(DataManager::slotDataId(0, 0)), 0x12C), 0x103, {0x2C, 0x01, 0x00, 0x00}},
        {buildSlotDataFrame(0, 0x103, 0x0FFFFFFF), 0x103, {0xFF, 0xFF, 0xFF, 0x0F}},
        {buildInitDataFrame(0, init), 0x2FF, {0x01, 0x02, 0x05, 0x0F}},
        {buildStatusFrame(0, status), 0x1FF, {0x03, 0x01, 0x34, 0x12, 0xCD, 0xAB}},
        {buildWriteEepFrame(0), 0x3FF, {0x01}},
    };
    for (const auto& c : cases) {
        const Sent s = decode(c.wire);
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.flags, 0) << "standard identifier, classic data frame";
        EXPECT_EQ(s.data, c.data) << std::hex << c.id;
        // The 25 bytes around the data are the 8-byte prefix, the 16-byte head and one closing
        // byte.
        EXPECT_EQ(c.wire.size(), 25u + c.data.size());
    }
    // The device channel is part of the prefix, not of the identifier, so channel 3 gives the same
    // 0x3FF as channel 0.
    EXPECT_EQ(decode(buildWriteEepFrame(3)).id, 0x3FFu);
    EXPECT_EQ(buildWriteEepFrame(3)[4], 3) << "the device channel of the frame";
}

// Covers what a fresh record holds, then the static identifier functions, then resetSlot. The
// values checked here are those of a reset; a slot read from a file with missing keys falls back
// to different ones.
TEST(Psi5DataManager, DefaultsIdentifiersAndSlotReset) {
    DataManager manager;
    const GatewayConfig& config = manager.config();
    ASSERT_EQ(config.channels.size(), 4u);
    EXPECT_FALSE(config.store_eep);
    for (int c = 0; c < 4; ++c) {
        const ChannelConfig& ch = config.channels[size_t(c)];
        EXPECT_EQ(ch.chanl_time_par, 1000);
        EXPECT_EQ(ch.analog_config.pulse_compare_vol_mv, 5000);
        EXPECT_EQ(ch.analog_config.quiescent_current, 100);
        EXPECT_EQ(ch.analog_config.sink_current, 150);
        ASSERT_EQ(ch.slot_list.size(), 4u);
        for (int s = 0; s < 4; ++s) {
            const SlotConfig& slot = ch.slot_list[size_t(s)];
            EXPECT_EQ(slot.slot_index, s);
            EXPECT_EQ(slot.message_len, 24);
            EXPECT_EQ(slot.data_len, 8);
            EXPECT_EQ(slot.output_delay_by_sync, 5);
            EXPECT_EQ(slot.status.channel, c);
            EXPECT_EQ(slot.status.slot, s);
        }
    }
    EXPECT_FALSE(manager.hasVciChannel());
    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(1);
    EXPECT_TRUE(manager.hasVciChannel());

    // 0x10A + 3 * 0x10 + 3 = 0x13D, the last slot of the last channel.
    EXPECT_EQ(DataManager::slotConfigId(3, 3), 0x13Du);
    EXPECT_EQ(DataManager::slotDataId(0, 0), 0x103u);
    HxTest::LogCapture log;
    // An index past the end gives 0, which no valid identifier checked here equals, plus a log
    // message naming the index.
    EXPECT_EQ(DataManager::channelConfigId(4), 0u);
    EXPECT_TRUE(log.contains("Invalid channel index 4 requested for channel config ID."));
    EXPECT_EQ(DataManager::slotDataId(0, 4), 0u);
    EXPECT_TRUE(log.contains("Invalid index requested for slot data ID: channel 0, slot 4."));

    // One plain number and one list are changed, so the reset has to restore the value and also
    // empty the list.
    manager.config().channels[1].slot_list[2].message_len = 30;
    manager.config().channels[1].slot_list[2].init_datas.push_back({1, 2, 0, 7});
    manager.resetSlot(1, 2);
    EXPECT_EQ(manager.config().channels[1].slot_list[2].message_len, 24);
    EXPECT_TRUE(manager.config().channels[1].slot_list[2].init_datas.empty());
    manager.resetSlot(-1, 0);
    EXPECT_TRUE(log.contains("Attempted to reset invalid slot: channel -1, slot 0"));
    EXPECT_FALSE(DataManager::isValidSlotIndex(0, -1));
}

// First a save and load through a folder that does not exist yet, then small hand-written files
// that each pin one reading rule.
TEST(Psi5DataManager, FileReadingRulesAndRoundTrip) {
    DataManager manager;
    manager.setConfigPath(scratchFile("nested/psi5_can_config.json"));
    QFile::remove(manager.configPath());
    manager.config().store_eep = true;
    // The entries name channel 2 and slot 1, the place they are stored in. They have to, because
    // the reader numbers entries by position and other values would not survive the round trip.
    manager.config().channels[2].slot_list[1].init_datas = {{2, 1, 3, 9}, {2, 1, 31, 15}};
    // All 32 bits set is more than a signed 32-bit integer holds, so a reader going through int
    // would lose it.
    manager.config().channels[2].slot_list[1].sensor_data = 0xFFFFFFFF;
    manager.config().channels[3].slot_list[3].status.status_mask = 0xBEEF;
    ASSERT_TRUE(manager.saveSettings()) << "creates the missing folder";
    const GatewayConfig saved = manager.config();

    DataManager again;
    again.setConfigPath(manager.configPath());
    ASSERT_TRUE(again.loadSettings());
    // Comparing the serialized text covers every field that is written without listing them one by
    // one.
    EXPECT_EQ(gatewayConfigToJson(again.config()), gatewayConfigToJson(saved));
    EXPECT_TRUE(again.config().store_eep);
    EXPECT_EQ(again.config().channels[2].slot_list[1].init_datas[1].channel, 2);
    EXPECT_EQ(again.config().channels[2].slot_list[1].init_datas[1].slot, 1);
    EXPECT_EQ(again.config().channels[2].slot_list[1].sensor_data, 0xFFFFFFFFu);

    // The reader's own fallbacks (not the reset values); lists as read.
    const struct {
        const char* json;
        std::function<void(const GatewayConfig&)> check;
    } cases[] = {
        {"{}", [](const GatewayConfig& c) { EXPECT_TRUE(c.channels.empty()); }},
        {R"({"channels":[{"slot_list":[{"config":{"message_len":12}}]}]})",
         [](const GatewayConfig& c) {
             // A failed ASSERT leaves only this lambda, which is enough to keep the lines below
             // from indexing an empty list; the outer loop goes on with the next case.
             ASSERT_EQ(c.channels.size(), 1u);
             EXPECT_EQ(c.channels[0].chanl_time_par, 1000);
             const SlotConfig& s = c.channels[0].slot_list.at(0);
             EXPECT_EQ(s.message_len, 12);
             // Missing keys give 10 here and 100 below, where a reset slot has 8 and 5, so the two
             // sets of defaults must not be merged.
             EXPECT_EQ(s.data_len, 10);
             EXPECT_EQ(s.output_delay_by_sync, 100);
             EXPECT_EQ(s.sensor_data, 0u);
         }},
        {R"({"channels":[{"config":{"chanl_time_par":70000,"chanl_en":1.5,"chanl_mode":"1"}}]})",
         [](const GatewayConfig& c) {
             // Only the low 16 bits are kept: 70000 - 65536 = 4464.
             EXPECT_EQ(c.channels.at(0).chanl_time_par, 4464);
             EXPECT_EQ(c.channels.at(0).chanl_en, 0) << "not an integral number";
             EXPECT_EQ(c.channels.at(0).chanl_mode, 0) << "a string is not a number";
         }},
        {R"({"channels":[{},{},{},{},{},{}]})", [](const GatewayConfig& c) { EXPECT_EQ(c.channels.size(), 6u); }},
        {R"({"channels":[{"slot_list":[{},{"init_datas":[{"init_index":4},{}],"config":{"init_id_nums":9}}]}]})",
         [](const GatewayConfig& c) {
             // The second slot is used on purpose: its index 1 differs from a zero default, so the
             // checks below show that the numbers come from the position in the list.
             const SlotConfig& s = c.channels.at(0).slot_list.at(1);
             EXPECT_EQ(s.init_id_nums, 9) << "read apart from the list";
             ASSERT_EQ(s.init_datas.size(), 2u);
             EXPECT_EQ(s.init_datas[0].init_index, 4);
             EXPECT_EQ(s.init_datas[1].slot, 1);
             EXPECT_EQ(s.status.slot, 1);
         }},
    };
    for (const auto& c : cases) {
        writeFile(manager.configPath(), c.json);
        DataManager reader;
        reader.setConfigPath(manager.configPath());
        // Set to true, which is not the default, so that a load that reset the flag would be
        // noticed.
        reader.config().store_eep = true;
        ASSERT_TRUE(reader.loadSettings()) << c.json;
        EXPECT_TRUE(reader.config().store_eep) << "a missing key keeps the current value";
        c.check(reader.config());
    }
}

// A missing file and a damaged one are treated differently: the first puts the defaults in place,
// the second leaves the record alone and keeps a copy of the file beside it.
TEST(Psi5DataManager, MissingDamagedAndUnwritableFiles) {
    HxTest::LogCapture log;
    DataManager manager;
    manager.setConfigPath(scratchFile("absent.json"));
    QFile::remove(manager.configPath());
    // Emptied first, so that the four channels found after the failed load can only have come from
    // it.
    manager.config().channels.clear();
    EXPECT_FALSE(manager.loadSettings());
    EXPECT_EQ(manager.config().channels.size(), 4u) << "defaults";

    const QString damaged = scratchFile("damaged.json");
    // A copy left by an earlier run would satisfy the check below, so it is removed first.
    QFile::remove(damaged + ".damaged");
    // This is valid JSON but an array, so it passes the parser and must be refused for not being
    // an object.
    writeFile(damaged, "[1, 2, 3]");
    manager.setConfigPath(damaged);
    manager.config().channels[0].chanl_time_par = 77;
    EXPECT_FALSE(manager.loadSettings());
    EXPECT_TRUE(log.contains("not a valid JSON object"));
    EXPECT_EQ(manager.config().channels[0].chanl_time_par, 77) << "record unchanged";
    QFile kept(damaged + ".damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[1, 2, 3]"));

    // A folder in the way of the file: the save fails and says so.
    const QString blocked = scratchFile("blocked");
    QDir().mkpath(blocked);
    manager.setConfigPath(blocked);
    EXPECT_FALSE(manager.saveSettings());
    EXPECT_TRUE(log.contains("Could not open file"));
}

TEST(Psi5DataManager, DamagedFilesNeverCrashTheReader) {
    DataManager source;
    source.config().channels[1].slot_list[0].init_datas = {{1, 0, 3, 9}};
    const QByteArray good = gatewayConfigToJson(source.config());
    // A fixed seed gives the same 300 files on each run, so a failing round can be repeated.
    std::mt19937 random(20261214);
    const QString path = scratchFile("mutated.json");
    for (int round = 0; round < 300; ++round) {
        const QByteArray bytes = mutate(good, random);
        writeFile(path, bytes);
        DataManager reader;
        reader.setConfigPath(path);
        // The result is ignored because an edited file may still be readable. After a refused load
        // the walk below simply goes over the record the reader started with.
        reader.loadSettings();
        // Whatever was read is self-consistent and safe to walk.
        for (size_t c = 0; c < reader.config().channels.size(); ++c)
            for (size_t s = 0; s < reader.config().channels[c].slot_list.size(); ++s) {
                const SlotConfig& slot = reader.config().channels[c].slot_list[s];
                // The reader does not limit the number of channels, so the index is narrowed to 8
                // bits before it is compared with the stored number.
                EXPECT_EQ(slot.status.channel, uint8_t(c));
                EXPECT_EQ(slot.status.slot, uint8_t(s));
            }
    }
}

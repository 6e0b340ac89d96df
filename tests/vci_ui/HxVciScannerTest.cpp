/*
 * Covers device discovery from the request bytes to the stored device. One test pins the outgoing
 * frame, a table checks how parseReply reads or refuses a datagram, and the fixture tests follow
 * handleReply, which derives the device index from the sender address and adds the device to the
 * store. The store and found flag belong to the fixture, but the address base is a process-wide
 * setting that has to be set first and restored afterwards.
 */
#include <gtest/gtest.h>

#include "HxTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciScanner.h"

namespace {

// The cast keeps the bit pattern of values above 127, so datagrams can be written as plain hex
// numbers even where char is signed.
std::vector<char> bytes(std::initializer_list<int> values) {
    std::vector<char> out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

// One datagram and its expected outcome; can and lin are compared only when valid is true.
struct ReplyCase {
    const char* name;
    std::vector<char> datagram;
    bool valid;
    int can, lin;
};

TEST(HxVciScanner, ParsesRepliesByTheRules) {
    // Bytes 6 and 7 hold the length, low byte first, 8 and 9 the reply kind, and pairs of type and
    // value follow. In the first case 0x0A is 2 + 2 * 4: type 1 gives two CAN channels and type 5
    // one LIN channel.
    const ReplyCase cases[] = {
        {"two CAN one LIN", bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 0x0A, 0, 2, 0, 1, 0, 2, 0, 5, 0, 1, 0}), true, 2, 1},
        {"type 0 ends the pairs", bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 0x0A, 0, 2, 0, 0, 0, 0, 0, 5, 0, 1, 0}), true, 0, 0},
        {"length 2: no pairs", bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 2, 0, 2, 0}), true, 0, 0},
        {"later pair wins, unknown types skipped",
         bytes({0xAA, 0x55, 0, 0, 0, 0, 0x0E, 0, 2, 0, 1, 0, 2, 0, 9, 0, 7, 0, 1, 0, 4, 0}), true, 4, 0},
        {"pair beyond L is not read", bytes({0xAA, 0x55, 0, 0, 0, 0, 6, 0, 2, 0, 1, 0, 2, 0, 5, 0, 1, 0}), true, 2, 0},
        {"reply kind 3", bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 6, 0, 3, 0, 1, 0, 2, 0}), false, 0, 0},
        {"device sync order", bytes({0x55, 0xAA, 0, 0xFF, 0, 0, 6, 0, 2, 0, 1, 0, 2, 0}), false, 0, 0},
        {"length past the end", bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 0x0A, 0, 2, 0, 1, 0, 2, 0}), false, 0, 0},
        {"length below 2", bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 1, 0, 2, 0}), false, 0, 0},
        {"too short", bytes({0xAA, 0x55, 0}), false, 0, 0},
        {"empty", {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HxVciScanner::Reply reply;
        ASSERT_EQ(HxVciScanner::parseReply(c.datagram, reply), c.valid);
        if (c.valid) {
            EXPECT_EQ(reply.canChannels, c.can);
            EXPECT_EQ(reply.linChannels, c.lin);
        }
    }
}

TEST(HxVciScanner, DiscoveryFrameBytes) {
    // Same start bytes as a reply and the same length field at offset 6, here 2, but kind 0 where
    // a reply carries 2. One 0xFF follows the counted part.
    EXPECT_EQ(HxVciScanner::discoveryFrame(),
              (std::vector<uint8_t>{0xAA, 0x55, 0x00, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF}));
}

// Sets a loopback address base, so that deviceAddress(i) gives the sender for index i without
// depending on the environment. TearDown reads the environment again because the settings object
// is shared.
class HandleReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        HxVciNetworkSettings::getInstance().setDeviceAddressBase("127.0.1.130");
    }
    void TearDown() override { HxVciNetworkSettings::getInstance().reloadFromEnvironment(); }
    std::string deviceAddress(int index) { return HxVciNetworkSettings::getInstance().deviceAddress(index); }

    // Members are built in declaration order and the scanner takes the addresses of store and
    // found, so these two have to stay above it.
    HxVciConfigManager store;
    std::atomic<bool> found{false};
    HxVciScanner scanner{"127.0.0.1", &store, &found};
    const std::vector<char> example = bytes({0xAA, 0x55, 0, 0xFF, 0, 0, 0x0A, 0, 2, 0, 1, 0, 2, 0, 5, 0, 1, 0});
};

TEST_F(HandleReplyTest, AddsTheDeviceOfTheSenderAddressWithDefaultChannels) {
    scanner.handleReply(deviceAddress(1), example);
    EXPECT_TRUE(found.load());
    ASSERT_TRUE(store.hasDevice(1));
    EXPECT_EQ(store.canChannelCount(1), 2);
    EXPECT_EQ(store.linChannelCount(1), 1);
    // Arguments are device, protocol and channel: protocol 5 selects LIN and 1 selects CAN. The
    // reply carries only channel counts, so type and baud rate are defaults.
    EXPECT_EQ(store.channelConfig(1, 5, 0)->type, "Master");
    EXPECT_EQ(store.channelConfig(1, 1, 1)->baudRate, 500000u);
    EXPECT_FALSE(store.isDeviceOpened(1));
}

TEST_F(HandleReplyTest, KnownDeviceKeepsItsSettings) {
    scanner.handleReply(deviceAddress(1), example);
    // Differs from the default of 500000, so a record that was rebuilt by the second reply would
    // be noticed.
    store.channelConfig(1, 1, 0)->baudRate = 250000;
    // The first reply has already raised the flag; it is lowered to show that a known device does
    // not raise it again.
    found = false;
    HxTest::LogCapture log;
    // This reply announces four CAN channels and no LIN. It is valid, yet the stored count stays
    // at two, since a known device is not updated.
    scanner.handleReply(deviceAddress(1), bytes({0xAA, 0x55, 0, 0, 0, 0, 6, 0, 2, 0, 1, 0, 4, 0}));
    EXPECT_FALSE(found.load());
    EXPECT_EQ(store.canChannelCount(1), 2);
    EXPECT_EQ(store.channelConfig(1, 1, 0)->baudRate, 250000u);
    EXPECT_TRUE(log.contains("The current Device1 already exists", 2));
}

TEST_F(HandleReplyTest, IgnoresSendersOutsideTheDeviceRangeAndHugeChannelCounts) {
    // Only 16 addresses from the base upwards belong to devices, so 20 above it has no index; the
    // next sender lies outside the range altogether.
    scanner.handleReply("127.0.1.150", example); // base + 20
    scanner.handleReply("127.0.0.5", example);
    EXPECT_TRUE(store.deviceIndexes().empty());

    HxTest::LogCapture log;
    scanner.handleReply(deviceAddress(2), bytes({0xAA, 0x55, 0, 0, 0, 0, 6, 0, 2, 0, 1, 0, 0xFF, 0xFF}));
    EXPECT_FALSE(store.hasDevice(2)) << "65535 channels would be 65535 records";
    EXPECT_TRUE(log.contains("more than 32 channels", 2));
    // The limit of 32 is inclusive and applies to each bus separately: 32 CAN and 32 LIN channels,
    // 64 in total, are accepted. The index refused just before can still be added.
    scanner.handleReply(deviceAddress(2), bytes({0xAA, 0x55, 0, 0, 0, 0, 10, 0, 2, 0, 1, 0, 32, 0, 5, 0, 32, 0}));
    EXPECT_EQ(store.canChannelCount(2), 32);
}

} // namespace

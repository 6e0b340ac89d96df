#include <gtest/gtest.h>

#include <vector>

#include "HxTestSupport.h"
#include "vci/HxVciDeviceBusLoad.h"
#include "vci/HxVciWireFrame.h"

namespace {
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// A report for n channels of the given length; channel i has messages 100+i
// and busy time busy[i]; when there is room, the last 12 bytes hold 7, 8
// and txBytes.
std::vector<uint8_t> report(size_t length, uint32_t period, std::vector<uint32_t> busy, uint32_t txBytes = 0) {
    std::vector<uint8_t> b(length, 0);
    putU32(b, 0, period);
    for (size_t i = 0; i < busy.size() && 12 + 8 * i <= length; ++i) {
        putU32(b, 4 + 8 * i, 100 + static_cast<uint32_t>(i));
        putU32(b, 8 + 8 * i, busy[i]);
    }
    if (length >= 8 * busy.size() + 16) {
        putU32(b, length - 12, 7);
        putU32(b, length - 8, 8);
        putU32(b, length - 4, txBytes);
    }
    return b;
}
void deliver(HxVciDeviceBusLoad& load, const std::vector<uint8_t>& payload) {
    load.setReport(makeProtocolData(0x01, 0x70, 0, 0, payload.data(), payload.size()));
    load.update();
}
} // namespace

TEST(HxVciDeviceBusLoad, ZeroChannelsAreTreatedAsTwo) {
    HxVciDeviceBusLoad load(0);
    EXPECT_EQ(load.channelCount(), 2);
    EXPECT_EQ(load.minimumLength(), 20);
    EXPECT_EQ(load.lengthWithCounters(), 32);
    EXPECT_EQ(load.reportFrameSize(), 41);
    EXPECT_EQ(load.channelLoads().size(), 2u);
}

TEST(HxVciDeviceBusLoad, ParsesChannelsAndCountersByLength) {
    HxTest::LogCapture log;
    HxVciDeviceBusLoad load(2);
    deliver(load, report(19, 10000, {2500, 5000}));
    EXPECT_TRUE(log.contains(
        "Received busload data is too short. Expected at least 20 bytes for 2 channels, but got 19.", 2));
    EXPECT_EQ(load.channelLoads()[0].messages, 0u);

    deliver(load, report(20, 10000, {2500, 12000}, 1000));
    EXPECT_EQ(load.channelLoads()[0].messages, 100u);
    EXPECT_DOUBLE_EQ(load.channelLoads()[0].loadPercent, 25.0);
    EXPECT_DOUBLE_EQ(load.channelLoads()[1].loadPercent, 120.0); // busier than the period
    EXPECT_EQ(load.deviceTxBytes(), 0u);                          // no counters below 32 bytes
    EXPECT_DOUBLE_EQ(load.periodMs(), 10.0);

    deliver(load, report(32, 10000, {2500, 5000}, 1000));
    EXPECT_EQ(load.deviceRxFrames(), 7u);
    EXPECT_EQ(load.deviceRxBytes(), 8u);
    EXPECT_EQ(load.deviceTxBytes(), 1041u); // + one report frame of 8n+25 bytes
}

TEST(HxVciDeviceBusLoad, ZeroPeriodAndMissingReportsKeepPreviousValues) {
    HxVciDeviceBusLoad load(2);
    deliver(load, report(32, 10000, {2500, 5000}, 1000));
    deliver(load, report(32, 0, {9000, 9000}, 5));
    EXPECT_DOUBLE_EQ(load.channelLoads()[0].loadPercent, 25.0);
    EXPECT_EQ(load.deviceTxBytes(), 1041u);
    EXPECT_DOUBLE_EQ(load.periodMs(), 0.0);

    // Two reports before one update: only the second is parsed.
    const auto first = report(32, 1000, {100, 100});
    const auto second = report(32, 1000, {500, 900});
    load.setReport(makeProtocolData(1, 0x70, 0, 0, first.data(), first.size()));
    load.setReport(makeProtocolData(1, 0x70, 0, 0, second.data(), second.size()));
    load.update();
    EXPECT_DOUBLE_EQ(load.channelLoads()[1].loadPercent, 90.0);
    load.update(); // nothing new
    EXPECT_DOUBLE_EQ(load.channelLoads()[1].loadPercent, 90.0);
}

TEST(HxVciDeviceBusLoad, MoreChannelsInTheReportThanConfigured) {
    // Read for the configured channels; counters still from the last 12 bytes.
    HxVciDeviceBusLoad load(1);
    deliver(load, report(44, 1000, {100, 200, 300}, 10));
    ASSERT_EQ(load.channelLoads().size(), 1u);
    EXPECT_DOUBLE_EQ(load.channelLoads()[0].loadPercent, 10.0);
    EXPECT_EQ(load.deviceRxFrames(), 7u);
    EXPECT_EQ(load.deviceTxBytes(), 10u + 33u);
}

TEST(HxVciDeviceBusLoad, AbsurdChannelCountNeverReadsPastTheStoredReport) {
    // 8n + 4 for n = 8192 wraps a 16-bit length to 4: a 20-byte report would
    // then be "long enough" and the parse would walk 8192 channels.
    HxTest::LogCapture log;
    HxVciDeviceBusLoad load(8192);
    EXPECT_GT(load.minimumLength(), HxVciDeviceBusLoad::MaxPayload);
    EXPECT_GT(load.reportFrameSize(), load.lengthWithCounters());
    deliver(load, report(20, 10000, {2500, 5000}));
    EXPECT_EQ(log.count(2), 1);
    EXPECT_EQ(load.channelLoads()[0].messages, 0u);
}

// The real link and device against the simulator over loopback.

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <mutex>

#include "SimFixture.h"
#include "hxcommon/PeriodSender.h"
#include "vci/HxVciCommunication.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceBusLoad.h"
#include "vci/HxVciWireFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects everything a subscriber is given, thread-safely.
struct Inbox {
    std::mutex mutex;
    // One entry per callback call, so a test can check how the reports were split into batches.
    std::vector<size_t> batchSizes;
    std::vector<_HxVciMessage> messages;
    // The returned callback points at this object, so the inbox must outlive every device it is
    // subscribed to; the tests ensure it by declaring the inbox first, or by making it an earlier
    // fixture member.
    HxVciMessageCallback callback() {
        return [this](const std::vector<_HxVciMessage>& batch) {
            std::lock_guard<std::mutex> lock(mutex);
            batchSizes.push_back(batch.size());
            messages.insert(messages.end(), batch.begin(), batch.end());
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

// Records each status report as a pair of device index and code, in the order received. A device
// still reports while it is destroyed, so a log has to be declared before the device that uses it.
struct StatusLog {
    std::mutex mutex;
    std::vector<std::pair<int, int>> events;
    HxVciStatusCallback callback() {
        return [this](int device, uint8_t cmd) {
            std::lock_guard<std::mutex> lock(mutex);
            events.emplace_back(device, cmd);
        };
    }
    std::vector<std::pair<int, int>> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// Builds a CAN report as the device would send it: an 8-byte header starting 55 AA, then length
// payload bytes and a closing zero. length and dataLength are independent, so a test can write
// contradictory reports: length 24 with dataLength 12 claims 12 data bytes but has room for 24 -
// 16 = 8. A consistent classic report, length 24 and dataLength 8, takes 8 + 24 + 1 = 33 bytes.
Bytes canReportBytes(uint8_t channel, uint16_t length, uint8_t dataLength, uint32_t id = 0x123) {
    Bytes f = {0x55, 0xAA, 0x01, 0x40, channel, 0x00, uint8_t(length), uint8_t(length >> 8)};
    Bytes payload(length, 0);
    // The record head needs 16 bytes; with a shorter payload the copies below would write past its
    // end, so such a payload stays all zero.
    if (length >= 16) {
        // Copies the integer in the host's byte order, which matches the wire on a little-endian
        // machine: 0x123 becomes 23 01 00 00.
        std::memcpy(payload.data(), &id, 4);
        payload[4] = dataLength;
        payload[7] = 2;
        const uint64_t ts = 123456789;
        std::memcpy(payload.data() + 8, &ts, 8);
    }
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0);
    return f;
}

// A device-to-host frame around the payload.
Bytes deviceFrame(uint8_t protocol, uint8_t command, uint8_t channel, const Bytes& payload) {
    Bytes f(8 + payload.size() + 1, 0);
    const uint8_t header[8] = {0x55, 0xAA, protocol, command, channel, 0x00, uint8_t(payload.size()),
                               uint8_t(payload.size() >> 8)};
    std::copy(header, header + 8, f.begin());
    std::copy(payload.begin(), payload.end(), f.begin() + 8);
    return f;
}

// Reduces each logged request to protocol and command in one number plus the first payload byte,
// or -1 for an empty payload. Setting parameter 39 gives {0x0160, 39}; the commit, which has no
// payload, gives {0x0160, -1}.
std::vector<std::pair<int, int>> requestKeys(const std::vector<HxVciSim::RequestRecord>& log) {
    std::vector<std::pair<int, int>> keys;
    for (const auto& r : log)
        keys.emplace_back(r.protocol << 8 | r.command, r.payload.empty() ? -1 : r.payload[0]);
    return keys;
}

} // namespace

class HxVciDeviceE2e : public SimFixture {};

TEST_F(HxVciDeviceE2e, OpensReadsVersionAndBaseTimeAndCloses) {
    HxVciSim::Options options;
    // Each byte is one part of the version: 0x01020304 is logged as v1.2.3.4.
    options.firmwareVersion = 0x01020304;
    options.baseTime = 123450000;
    startSim(options);
    HxTest::LogCapture log;
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    EXPECT_TRUE(HxVciConfigManager::getInstance().isDeviceOpened(0));
    EXPECT_TRUE(log.contains("Opened Device 0", 1));
    EXPECT_EQ(device.readFirmwareVersion(), 0x01020304u);
    EXPECT_TRUE(log.contains("Device Firmware version: v1.2.3.4", 1));
    EXPECT_EQ(device.readBaseTime(), 123450000u);
    // The first request on the wire is the firmware-version request.
    const auto requests = m_sim->requestLog(0);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].protocol, 0x0F);
    EXPECT_EQ(requests[0].command, 0x60);
    EXPECT_EQ(device.close(), 0); // no LIN channel open, none on CAN: still success
    EXPECT_FALSE(HxVciConfigManager::getInstance().isDeviceOpened(0));
    // A closed device object cannot be opened again; both calls return the same error, and a new
    // connection takes a new object.
    EXPECT_EQ(device.open(), HxVciErrDeviceAlreadyClosed);
    EXPECT_EQ(device.close(), HxVciErrDeviceAlreadyClosed);
}

TEST_F(HxVciDeviceE2e, CloseOfADeviceWithoutLinChannelsSucceeds) {
    Layout layout;
    layout.linTypes.clear();
    startSim({}, layout);
    HxVciDevice device(0, 2, 0);
    ASSERT_EQ(device.open(), 0);
    ASSERT_EQ(device.openChannel(0x01, -1), 0);
    EXPECT_EQ(device.close(), 0); // not -601 from the absent LIN channels
}

TEST_F(HxVciDeviceE2e, OpenFailsWhenTheVersionRequestGoesUnanswered) {
    startSim();
    useDeviceRequestTimeout();
    // The fields are protocol, command, first payload byte to match (-1 for any), action, the
    // action's argument and the number of requests hit (-1 for no limit). Here every
    // firmware-version request goes unanswered.
    m_sim->addFault(0, {0x0F, 0x60, -1, HxVciSim::FaultRule::Drop, 0, -1});
    HxTest::LogCapture log;
    HxVciDevice device(0, 2, 1);
    EXPECT_EQ(device.open(), HxVciErrOpenFailed);
    EXPECT_TRUE(log.contains("Request Device0 timed out after 500 ms", 3));
    EXPECT_TRUE(log.contains("Open Device0 failed, Unable to read version information", 3));
    EXPECT_FALSE(device.communication()->isConnected());
    EXPECT_FALSE(HxVciConfigManager::getInstance().isDeviceOpened(0));
}

TEST_F(HxVciDeviceE2e, ChannelOpenSequencesFollowTheChannelType) {
    Layout layout;
    layout.canTypes = {"CAN", "CANFDBRS", "canfd"};
    layout.linTypes = {"Master", "Slave"};
    startSim({}, layout);
    StatusLog status;
    HxVciDevice device(0, 3, 2);
    device.subscribeStatus(&status, status.callback());
    ASSERT_EQ(device.open(), 0);
    // Drops the requests made by open(), so the log compared below starts with the first channel.
    m_sim->clearRequestLog(0);
    ASSERT_EQ(device.openChannel(0x01, -1), 0);
    ASSERT_EQ(device.openChannel(0x05, -1), 0);

    // CAN: one open request; CANFDBRS: open then 1, 39, 40, 38, 41, 42,
    // resistor, commit; lower-case "canfd" is a plain CAN channel.
    const std::vector<std::pair<int, int>> expected = {
        {0x0110, 0x20}, // open ch0 at 500000 (first byte 0x20)
        {0x0110, 0x20}, {0x0160, 1}, {0x0160, 39}, {0x0160, 40}, {0x0160, 38}, {0x0160, 41}, {0x0160, 42},
        {0x0F30, 1},    {0x0160, -1},
        {0x0110, 0x20}, // "canfd"
        {0x0510, 0},    // LIN master role 0
        {0x0510, 1},    // LIN slave role 1
    };
    const auto log = m_sim->requestLog(0);
    // Compares the whole list, so an extra, missing or reordered request fails. 500000 is
    // 0x0007A120, which is why each CAN open starts with 0x20.
    EXPECT_EQ(requestKeys(log), expected);
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(log[1].channel, 1);
    EXPECT_EQ(log[9].subCode, 5);
    EXPECT_EQ(log[11].payload, (Bytes{0, 0x00, 0x4B, 0, 0})); // role, 19200
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(HxVciConfigManager::getInstance().channelStatus(0, 1, ch), 1);
    const auto events = status.get();
    // One event per opened channel: code 1 for each of the three CAN channels, code 2 for each of
    // the two LIN channels.
    EXPECT_EQ(std::count(events.begin(), events.end(), std::make_pair(0, 1)), 3);
    EXPECT_EQ(std::count(events.begin(), events.end(), std::make_pair(0, 2)), 2);

    // Opening an open channel sends its requests again.
    m_sim->clearRequestLog(0);
    ASSERT_EQ(device.openChannel(0x01, 0), 0);
    // Channel 0 is plain CAN, so reopening it costs the single open request and no parameter
    // requests.
    EXPECT_EQ(m_sim->requestLog(0).size(), 1u);
    EXPECT_EQ(device.openChannel(0x01, 5), HxVciErrNoSuchChannel);
}

TEST_F(HxVciDeviceE2e, RequestFailuresMapToTheirCodes) {
    Layout layout;
    layout.canTypes = {"CANFDBRS", "CAN"};
    startSim({}, layout);
    StatusLog status; // outlives the device, which reports to it when destroyed
    HxVciDevice device(0, 2, 1);
    device.subscribeStatus(&status, status.callback());
    ASSERT_EQ(device.open(), 0);
    HxTest::LogCapture log;

    // Parameter 38 (the fourth) answered with an error status.
    m_sim->addFault(0, {0x01, 0x60, 38, HxVciSim::FaultRule::Status, 9, 1});
    // The open request itself succeeded and so did parameters 1, 39 and 40; the failure of 38,
    // logged as 0x26, still fails the whole open and leaves the channel marked closed.
    EXPECT_EQ(device.openChannel(0x01, 0), HxVciErrCanParamFailed);
    EXPECT_TRUE(log.contains("Configure device 0 channel 1 failed: id 1, param 0x26 ", 3));
    EXPECT_EQ(HxVciConfigManager::getInstance().channelStatus(0, 1, 0), 0);
    EXPECT_EQ(status.get(), (std::vector<std::pair<int, int>>{{0, 0}})); // device opened, no channel

    // An open answered with status 7: -413 inside, -602 out, channel index + 1 in the log.
    m_sim->addFault(0, {0x01, 0x10, -1, HxVciSim::FaultRule::Status, 7, 1});
    EXPECT_EQ(device.openChannel(0x01, 0), HxVciErrOpenChannelFailed);
    EXPECT_TRUE(log.contains("Device 0 channel 1 responsed error code: 7", 3));
    EXPECT_TRUE(log.contains("Open device 0 channel 1 failed: id 1.", 3));

    // Direct requests: dropped answer, wrong channel, error status, success.
    // Answers that come get a generous limit, so a loaded machine cannot
    // turn them into time-outs; those that never come, the device's 500 ms.
    struct Row {
        const char* name;
        HxVciSim::FaultRule fault;
        int expected;
        int timeoutMs;
    };
    // Only an answer whose channel matches completes a request, so one for another channel ends in
    // a time-out just like none at all. The 50 ms delay stays within its limit and succeeds.
    const Row rows[] = {
        {"dropped", {0x01, 0x10, -1, HxVciSim::FaultRule::Drop, 0, 1}, HxVciErrRequestTimeout, 500},
        {"wrong channel", {0x01, 0x10, -1, HxVciSim::FaultRule::WrongChannel, 0, 1}, HxVciErrRequestTimeout, 500},
        {"error status", {0x01, 0x10, -1, HxVciSim::FaultRule::Status, 5, 1}, HxVciErrDeviceStatus,
         GenerousRequestTimeoutMs},
        {"slow", {0x01, 0x10, -1, HxVciSim::FaultRule::Delay, 50, 1}, HxVciOk, GenerousRequestTimeoutMs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sim->clearFaults(0);
        m_sim->addFault(0, row.fault);
        _HxVciProtocolData reply;
        EXPECT_EQ(device.request(makeOpenChannelRequest(1, 1, 500000), reply, row.timeoutMs), row.expected);
        // Stays 0 even for the successful row: a one-byte answer is taken as a status and not
        // handed out as data.
        EXPECT_EQ(reply.length, 0);
        // Let a stray wrong-channel answer pass before the next row.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(HxVciDeviceE2e, LateAnswerCompletesTheNextRequestWithTheSameKey) {
    startSim();
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    useDeviceRequestTimeout();
    // The firmware answer arrives after the deadline; the next firmware
    // request takes it (there is no sequence number), its own comes later.
    m_sim->addFault(0, {0x0F, 0x60, -1, HxVciSim::FaultRule::Delay, 700, 1});
    // The wait ends at 500 ms, before the answer delayed by 700 ms, and a failed read returns 0.
    EXPECT_EQ(device.readFirmwareVersion(), 0u);
    // The late answer is due about 200 ms after the first wait ended, so the second request needs
    // a limit that outlasts this gap.
    HxVciDevice::setRequestTimeoutMs(GenerousRequestTimeoutMs);
    EXPECT_NE(device.readFirmwareVersion(), 0u);
}

TEST_F(HxVciDeviceE2e, CloseGoesOnPastAFailedChannelAndMarksAllClosed) {
    startSim();
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    ASSERT_EQ(device.openChannel(0x01, -1), 0);
    m_sim->clearRequestLog(0);
    useDeviceRequestTimeout();
    // Drops the answer to the first close only, which is channel 0's; channel 1 must still be
    // asked.
    m_sim->addFault(0, {0x01, 0x20, -1, HxVciSim::FaultRule::Drop, 0, 1});
    HxTest::LogCapture log;
    // One failed channel makes the whole call fail, yet both channels end up marked closed in the
    // store.
    EXPECT_EQ(device.closeChannel(0x01, -1), HxVciErrCloseChannelFailed);
    EXPECT_TRUE(log.contains("Close device 0 channel 1 failed: id 1", 3));
    EXPECT_TRUE(log.contains("Closed device 0 channel 2: id 1", 1));
    EXPECT_EQ(HxVciConfigManager::getInstance().channelStatus(0, 1, 0), 0);
    EXPECT_EQ(HxVciConfigManager::getInstance().channelStatus(0, 1, 1), 0);
    EXPECT_FALSE(m_sim->isChannelOpen(0, 1, 0)); // the request did reach the device
    EXPECT_FALSE(m_sim->isChannelOpen(0, 1, 1));
}

TEST_F(HxVciDeviceE2e, SubscribersGetBatchesOfAtMost32) {
    HxVciSim::Options options;
    options.framesPerDatagram = 40;
    startSim(options);
    Inbox first, second, replaced;
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    ASSERT_EQ(device.openChannel(0x01, 1), 0);
    HxTest::LogCapture log;
    // A subscription is keyed by the pointer passed first. Both calls use &first, so the second
    // takes the place of the first and the inbox named replaced receives nothing.
    device.subscribeCan(&first, replaced.callback());
    device.subscribeCan(&first, first.callback()); // replaces, with a warning
    device.subscribeCan(&second, second.callback());
    EXPECT_TRUE(log.contains("is re-subscribing to CAN data. Overwriting previous subscription.", 2));
    EXPECT_TRUE(log.contains("Total CAN subscribers: 2.", 1));

    ASSERT_TRUE(m_sim->sendBurst(0, 1, 40)); // one datagram of 40 reports
    ASSERT_TRUE(waitUntil([&] { return first.count() == 40 && second.count() == 40; }));
    // The 40 reports are split at the limit of 32, leaving 8 for a second call.
    EXPECT_EQ(first.batchSizes, (std::vector<size_t>{32, 8}));
    EXPECT_EQ(replaced.count(), 0u);
    const _HxVciMessage& m = first.messages[39];
    EXPECT_EQ(m.deviceIndex, 0);
    EXPECT_EQ(m.channelIndex, 1);
    _HxVciCanDataType rec;
    std::memcpy(&rec, m.payload, sizeof rec);
    EXPECT_EQ(rec.id, 0x101u);
    EXPECT_EQ(rec.dataLength, 8);
    EXPECT_EQ(rec.kind, HxVciCanKindRx);
    EXPECT_EQ(m.timestamp, rec.timestamp);
    // The simulator numbers its reports in the first four data bytes, counting from 0, so the
    // fortieth carries 39.
    uint32_t seq;
    std::memcpy(&seq, rec.data, 4);
    EXPECT_EQ(seq, 39u);
    EXPECT_EQ(device.communication()->framesReceived(), 40u + 2u); // + the version and open answers

    device.unsubscribeCan(&first);
    device.unsubscribeCan(&first);
    EXPECT_TRUE(log.contains("attempted to unsubscribe from CAN data but was not found. Total CAN subscribers: 1.", 2));
    ASSERT_TRUE(m_sim->sendBurst(0, 1, 5));
    ASSERT_TRUE(waitUntil([&] { return second.count() == 45; }));
    EXPECT_EQ(first.count(), 40u);
}

TEST_F(HxVciDeviceE2e, MalformedReportsAreDroppedWithTheirCause) {
    startSim();
    Inbox can, lin;
    struct Row {
        const char* name;
        Bytes datagram;
        bool delivered;
        const char* line;
    };
    // Starts as a CAN report and is patched: byte 2 of the header becomes the LIN protocol, and
    // byte 1 of the payload, at 8 + 1, is the dataLength of a LIN record.
    Bytes linBad = canReportBytes(0, 24, 0);
    linBad[2] = 0x05; // LIN report whose dataLength 9 exceeds 8
    linBad[8 + 1] = 9;
    Bytes linShort = canReportBytes(0, 14, 0);
    linShort[2] = 0x05;
    // A CAN report's payload must hold 16 to 80 bytes, so 15 and 81 fall just outside. Its
    // dataLength must be at most 64 and also fit the bytes received: 24 - 16 = 8 is too few for
    // 12.
    const Row rows[] = {
        {"length 15", canReportBytes(0, 15, 0), false, "The size of the received CAN data is abnormal: 15 (channel 1, bytes: "},
        {"length 81", canReportBytes(0, 81, 64), false, "The size of the received CAN data is abnormal: 81"},
        {"dataLength 65", canReportBytes(0, 80, 65), false,
         "The received CAN data is dropped: dataLength 65 exceeds 64 (channel 1, bytes: 23 01 00 00 41 00 00 02"},
        {"dataLength beyond the bytes received", canReportBytes(1, 24, 12), false,
         "The received CAN data is dropped: dataLength 12 exceeds the 8 data bytes received (channel 2"},
        {"LIN dataLength 9", linBad, false, "The received LIN data is dropped: dataLength 9 exceeds 8"},
        {"LIN length 14", linShort, false, "The size of the received LIN data is abnormal: 14"},
        {"garbage then a full FD report", [] {
             // The last garbage byte is 0x55, the first byte of the real header. The reader sees
             // 55 55 AA and must start the frame at the second 55, or the report is lost.
             Bytes b = {0x13, 0x37, 0x55};
             const Bytes f = canReportBytes(1, 80, 64, 0x7FF);
             b.insert(b.end(), f.begin(), f.end());
             return b;
         }(), true, nullptr},
    };
    // A device of its own per row: each kind's first line is logged in full.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HxVciDevice device(0, 2, 1);
        device.subscribeCan(&can, can.callback());
        device.subscribeLin(&lin, lin.callback());
        ASSERT_EQ(device.open(), 0);
        HxTest::LogCapture log;
        // The inboxes are shared by all rows, so delivery is judged by the change from here.
        const size_t before = can.count() + lin.count();
        ASSERT_TRUE(m_sim->injectDatagram(0, row.datagram));
        if (row.delivered) {
            ASSERT_TRUE(waitUntil([&] { return can.count() + lin.count() == before + 1; }));
        } else {
            // Waiting for the log line first matters: only then has the report been processed, so
            // that an unchanged count means it was dropped.
            ASSERT_TRUE(waitUntil([&] { return log.contains(row.line, 3); }));
            EXPECT_EQ(can.count() + lin.count(), before);
        }
    }
    // A split frame (header, then the rest) arrives once.
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&can, can.callback());
    ASSERT_EQ(device.open(), 0);
    const Bytes whole = canReportBytes(0, 24, 8, 0x55);
    // Five bytes end inside the 8-byte header, so the length is not known until the second
    // datagram comes.
    ASSERT_TRUE(m_sim->injectDatagram(0, Bytes(whole.begin(), whole.begin() + 5)));
    ASSERT_TRUE(m_sim->injectDatagram(0, Bytes(whole.begin() + 5, whole.end())));
    ASSERT_TRUE(waitUntil([&] { return can.count() == 2; }));
    EXPECT_TRUE(device.communication()->isConnected());
}

TEST_F(HxVciDeviceE2e, AFloodOfBadReportsLogsTheFirstInFullAndCountsTheRest) {
    startSim();
    Inbox can;
    HxTest::LogCapture log;
    auto device = std::make_unique<HxVciDevice>(0, 2, 1);
    device->subscribeCan(&can, can.callback());
    ASSERT_EQ(device->open(), 0);
    // Together 500 bad reports: the first is logged in full and the summaries must add up to the
    // other 499.
    const int datagrams = 20, perDatagram = 25;
    Bytes bad;
    for (int i = 0; i < perDatagram; ++i) {
        // The payload has a valid size of 80; only the dataLength of 80 is over the limit of 64,
        // so all bad reports share one cause.
        const Bytes f = canReportBytes(0, 80, 80);
        bad.insert(bad.end(), f.begin(), f.end());
    }
    for (int i = 0; i < datagrams; ++i)
        ASSERT_TRUE(m_sim->injectDatagram(0, bad));
    ASSERT_TRUE(m_sim->injectDatagram(0, canReportBytes(1, 24, 8))); // a good one behind them
    // Reports are read in order, so once the good one is delivered all 500 bad ones have been
    // handled.
    ASSERT_TRUE(waitUntil([&] { return can.count() == 1; }));
    device.reset(); // closing logs the counts still pending

    int fullLines = 0, errorLines = 0;
    long counted = 0;
    const std::string summary = "The received CAN data is dropped (dataLength exceeds 64): ";
    for (const auto& line : log.lines()) {
        if (line.first != 3)
            continue;
        ++errorLines;
        fullLines += line.second.find("The received CAN data is dropped: dataLength 80 exceeds 64 (channel 1") !=
                     std::string::npos;
        // A summary puts its cause in brackets and its count after the prefix, so it cannot be
        // mistaken for the full line, which names the dataLength after a colon.
        const size_t at = line.second.find(summary);
        if (at != std::string::npos)
            counted += std::stol(line.second.substr(at + summary.size()));
    }
    EXPECT_EQ(fullLines, 1);
    EXPECT_EQ(counted, datagrams * perDatagram - 1);
    EXPECT_LE(errorLines, 3); // the full line and a summary per second (well under two seconds here)
}

TEST_F(HxVciDeviceE2e, TransmitsAreEchoedAndCounted) {
    startSim();
    Inbox can, lin;
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&can, can.callback());
    device.subscribeLin(&lin, lin.callback());
    ASSERT_EQ(device.open(), 0);
    HxVciCommunication* link = device.communication();
    const uint64_t framesBefore = link->framesSent(), bytesBefore = link->bytesSent();

    _HxVciCanDataType frame;
    frame.id = 0x18FF0001;
    frame.flags = HxVciCanFlagExtended | HxVciCanFlagFd;
    frame.dataLength = 12;
    frame.data[11] = 0xAB;
    EXPECT_EQ(device.send(buildCanTransmitFrame(0, frame)), 0);
    _HxVciLinDataType linFrame;
    linFrame.id = 0x21;
    linFrame.dataLength = 2;
    EXPECT_EQ(device.send(buildLinTransmitFrame(0, linFrame)), 0);
    // An empty frame is refused and adds to neither counter, so the differences below cover just
    // the two frames before it.
    EXPECT_EQ(device.send({}), HxVciErrInvalidSocket);
    EXPECT_EQ(link->framesSent(), framesBefore + 2);
    // 8 header bytes, 16 of record head, 12 of data and a closing byte make 37; the LIN frame has
    // its fixed 33.
    EXPECT_EQ(link->bytesSent(), bytesBefore + 37 + 33);

    ASSERT_TRUE(waitUntil([&] { return can.count() == 1 && lin.count() == 1; }));
    _HxVciCanDataType echo;
    std::memcpy(&echo, can.messages[0].payload, sizeof echo);
    EXPECT_EQ(echo.kind, HxVciCanKindTx);
    EXPECT_EQ(echo.id, 0x18FF0001u);
    EXPECT_EQ(echo.data[11], 0xAB);
    EXPECT_EQ(echo.data[12], 0); // bytes beyond the report are zero
    _HxVciLinDataType linEcho;
    std::memcpy(&linEcho, lin.messages[0].payload, sizeof linEcho);
    EXPECT_GE(linEcho.direction, 0x10);
    EXPECT_EQ(m_sim->counters(0).canTransmits, 1u);

    // Periodic frames go through the same link.
    Common::SendFrame periodic{1, buildCanTransmitFrame(1, frame), 5, 0};
    device.periodSender()->addFrame(periodic);
    // One CAN frame was sent above, so a total of 4 means the periodic sender has delivered at
    // least three.
    ASSERT_TRUE(m_sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.canTransmits >= 4; }, 10000));
    device.periodSender()->clear();
}

TEST_F(HxVciDeviceE2e, IdleLinkSendsKeepAlives) {
    startSim();
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    // Two keep-alives add at least 2 bytes to bytesSent() but nothing to framesSent(), so the two
    // counters tell them apart from ordinary frames.
    const uint64_t bytes = device.communication()->bytesSent();
    const uint64_t frames = device.communication()->framesSent();
    // First keep-alive about 2 s after connecting, then about every second.
    ASSERT_TRUE(m_sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.keepAlives >= 2; }, 15000));
    // The host counts a send after it returns, which may be after the device saw it.
    EXPECT_TRUE(waitUntil([&] { return device.communication()->bytesSent() >= bytes + 2; }));
    EXPECT_EQ(device.communication()->framesSent(), frames);
}

TEST_F(HxVciDeviceE2e, BusLoadReportsReachTheBusLoad) {
    startSim();
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    Bytes payload(32, 0);
    // The load is busy over period: 2500 / 10000 = 25 percent. The period sits at payload byte 0
    // and the busy time at byte 8.
    const uint32_t period = 10000, busy = 2500;
    std::memcpy(payload.data(), &period, 4);
    std::memcpy(payload.data() + 8, &busy, 4);
    Bytes frame = {0x55, 0xAA, 0x01, 0x70, 0, 0, 32, 0};
    frame.reserve(8 + payload.size() + 1);
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(0);
    // Its 11 payload bytes end one short of the 4-byte field at byte 8, which needs 12. Sent
    // first, it must neither end the link nor keep the valid report after it from being counted.
    Bytes tooShort = {0x55, 0xAA, 0x01, 0x70, 0, 0, 11, 0};
    tooShort.resize(8 + 11 + 1, 0);
    ASSERT_TRUE(m_sim->injectDatagram(0, tooShort));
    ASSERT_TRUE(m_sim->injectDatagram(0, frame));
    ASSERT_TRUE(waitUntil([&] {
        device.busLoad()->update();
        return device.busLoad()->channelLoads()[0].loadPercent > 0;
    }));
    EXPECT_DOUBLE_EQ(device.busLoad()->channelLoads()[0].loadPercent, 25.0);
}

TEST_F(HxVciDeviceE2e, LostLinkQueuesACloseThatSendsNothing) {
    startSim();
    StatusLog status;
    auto device = std::make_unique<HxVciDevice>(0, 2, 1);
    device->subscribeStatus(&status, status.callback());
    ASSERT_EQ(device->open(), 0);
    ASSERT_EQ(device->openChannel(0x01, -1), 0);
    ASSERT_EQ(device->openChannel(0x05, -1), 0);
    m_sim->clearRequestLog(0);
    HxTest::LogCapture log;

    ASSERT_TRUE(m_sim->injectDatagram(0, {})); // a zero-length datagram ends the link
    // The test takes an index of -1 as the sign that the queued close has run; checks made earlier
    // could see a half-closed device.
    ASSERT_TRUE(waitUntil([&] { return device->deviceIndex() == -1; }));
    EXPECT_TRUE(log.contains("Connection closed by server: ", 1));
    EXPECT_TRUE(log.contains("The device 0 is not connected and is forced to close channel 1: id 1", 2));
    EXPECT_TRUE(log.contains("The device 0 is not connected and is forced to close channel 1: id 5", 2));
    EXPECT_FALSE(log.contains("timed out"));
    EXPECT_TRUE(m_sim->requestLog(0).empty()); // no close request on the dead link
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    EXPECT_FALSE(store.hasOpenChannel(0));
    EXPECT_FALSE(store.isDeviceOpened(0));
    const auto events = status.get();
    // At least three events are needed, or the subtractions below would wrap around.
    ASSERT_GE(events.size(), 3u);
    // The last three codes must be 3, 4 and 5 in this order, and they still carry index 0; the
    // report on destruction further down carries -1.
    EXPECT_EQ(events[events.size() - 3], std::make_pair(0, 3));
    EXPECT_EQ(events[events.size() - 2], std::make_pair(0, 4));
    EXPECT_EQ(events[events.size() - 1], std::make_pair(0, 5));
    EXPECT_EQ(device->send(buildLinTransmitFrame(0, {})), HxVciErrInvalidSocket);

    // What the loss took, for the user: the log line's reason and the
    // channels that were open; handed out once.
    const HxVciDevice::LinkLoss loss = device->takeLinkLoss();
    EXPECT_EQ(loss.reason, "Connection closed by server: " + m_sim->deviceAddress(0));
    EXPECT_EQ(loss.channels, (std::vector<std::pair<int, int>>{{0x01, 0}, {0x01, 1}, {0x05, 0}}));
    EXPECT_TRUE(device->takeLinkLoss().reason.empty());

    device.reset();
    EXPECT_EQ(status.get().back(), std::make_pair(-1, 6)); // destroyed, reported with index -1
}

TEST_F(HxVciDeviceE2e, ABurstEndedByAZeroLengthDatagramIsDeliveredWholeAndInOrderBeforeTheLinkEnds) {
    // Sent back to back, the burst waits on the socket and is read several
    // datagrams a call: every report before the empty datagram arrives, in
    // order, and the empty one still ends the link.
    startSim();
    Inbox can;
    auto device = std::make_unique<HxVciDevice>(0, 2, 1);
    device->subscribeCan(&can, can.callback());
    ASSERT_EQ(device->open(), 0);
    constexpr uint32_t Burst = 50;
    // The id doubles as a sequence number from 1 to 50. The channel alternates between 1 and 0, so
    // order has to hold across channels as well.
    for (uint32_t id = 1; id <= Burst; ++id)
        ASSERT_TRUE(m_sim->injectDatagram(0, canReportBytes(uint8_t(id % 2), 24, 8, id)));
    ASSERT_TRUE(m_sim->injectDatagram(0, {}));
    ASSERT_TRUE(waitUntil([&] { return device->deviceIndex() == -1; }));
    std::lock_guard<std::mutex> lock(can.mutex);
    ASSERT_EQ(can.messages.size(), size_t(Burst));
    for (uint32_t i = 0; i < Burst; ++i) {
        _HxVciCanDataType frame;
        std::memcpy(&frame, can.messages[i].payload, sizeof frame);
        EXPECT_EQ(frame.id, i + 1) << "report " << i;
    }
}

TEST_F(HxVciDeviceE2e, SocketErrorEndsTheLinkLikeALostDevice) {
    startSim();
    auto device = std::make_unique<HxVciDevice>(0, 2, 1);
    ASSERT_EQ(device->open(), 0);
    HxTest::LogCapture log;
    m_sim->stop(); // the next datagram to the device draws "port unreachable"
    // Two sends, since the refusal of the first datagram comes back later as an error on the
    // socket. Their results are ignored: either may already fail.
    device->send(buildLinTransmitFrame(0, {}));
    device->send(buildLinTransmitFrame(0, {}));
    ASSERT_TRUE(waitUntil([&] { return device->deviceIndex() == -1; }));
    EXPECT_TRUE(log.contains("Failed to read data. Error: Connection refused (111)", 3));
    EXPECT_EQ(device->takeLinkLoss().reason, "Failed to read data. Error: Connection refused (111)");
}

TEST_F(HxVciDeviceE2e, DisconnectWakesTheReceiveThreadAndSendsFailAfterwards) {
    startSim();
    HxVciCommunication link(0);
    HxVciConnectionConfig config{m_sim->deviceAddress(0), 8000, ""};
    ASSERT_TRUE(link.connect(config));
    EXPECT_TRUE(link.isConnected());
    // A receive blocked on a quiet socket ends at once; repeated and
    // concurrent disconnects are harmless.
    std::thread other([&] { link.disconnect(); });
    link.disconnect();
    other.join();
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.send(std::vector<uint8_t>{1, 2, 3}, 1), HxVciErrInvalidSocket);
    ASSERT_TRUE(link.connect(config)); // counters start again from 0
    EXPECT_EQ(link.bytesSent(), 0u);
    link.disconnect();
}

TEST_F(HxVciDeviceE2e, SocketSetupFailuresNameTheSystemError) {
    struct Row {
        const char* name;
        HxVciConnectionConfig config;
        const char* line;
    };
    // Neither text is an IP address, so each row fails in its own step, the first while binding
    // and the second while connecting; 22 is the system's number for an invalid argument.
    const Row rows[] = {
        {"local address", {"127.0.0.1", 8000, "no-address"},
         "Failed to bind to local IP: no-address. Error: Invalid argument (22)"},
        {"device address", {"no-address", 8000, ""},
         "Failed to connect to server IP: no-address. Error: Invalid argument (22)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HxTest::LogCapture log;
        HxVciCommunication link(0);
        EXPECT_FALSE(link.connect(row.config));
        EXPECT_TRUE(log.contains(row.line, 3));
    }
}

TEST_F(HxVciDeviceE2e, SimulatorControlLanguageDrivesFaultsAndTraffic) {
    startSim();
    Inbox can;
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&can, can.callback());
    ASSERT_EQ(device.open(), 0);
    // The words are device, action, protocol, command, status and count: the next CAN open on
    // device 0 is answered with status 7, once.
    EXPECT_EQ(m_sim->command("fault 0 status 1 0x10 7 1"), "ok\n");
    EXPECT_EQ(device.openChannel(0x01, 0), HxVciErrOpenChannelFailed);
    EXPECT_FALSE(m_sim->isChannelOpen(0, 1, 0)); // refused: the device streams nothing on it
    EXPECT_EQ(m_sim->command("fault 0 explode 1 0x10"), "error: unknown fault action explode\n");
    EXPECT_EQ(m_sim->command("burst 0 -1 3"), "error: bad device or channel, or no host yet\n");
    // The fault was for one request and is used up, so this open succeeds.
    ASSERT_EQ(device.openChannel(0x01, 0), 0);
    EXPECT_EQ(m_sim->command("burst 0 0 3"), "ok\n");
    // A report written byte by byte: length 0x10 is the bare 16-byte record head with id 1, kind 2
    // and dataLength 0, followed by the closing byte.
    EXPECT_EQ(m_sim->command("inject 0 55 AA 01 40 00 00 10 00 01 00 00 00 00 00 00 02 "
                             "00 00 00 00 00 00 00 00 00"),
              "ok\n");
    ASSERT_TRUE(waitUntil([&] { return can.count() == 4; }));
    const std::string stats = m_sim->command("stats");
    // The injected report is not streamed, so the count stays at the 3 of the burst although 4
    // arrived.
    EXPECT_NE(stats.find("streamed=3"), std::string::npos) << stats;
    EXPECT_EQ(m_sim->command("warp 9"), "error: unknown command warp 9\n");
}

TEST_F(HxVciDeviceE2e, AnswerPayloadsDecideTheRequestResult) {
    // A one-byte answer is a status; any other length (0 included) is data.
    startSim();
    HxVciDevice device(0, 2, 1);
    ASSERT_EQ(device.open(), 0);
    struct Row {
        const char* name;
        Bytes answerPayload;
        int expected;
        uint16_t replyLength;
    };
    const Row rows[] = {
        {"status 00", {0x00}, HxVciOk, 0},
        {"status 05", {0x05}, HxVciErrDeviceStatus, 0},
        {"empty", {}, HxVciOk, 0},
        {"three bytes", {1, 2, 3}, HxVciOk, 3},
    };
    m_sim->addFault(0, {0x0F, 0x60, -1, HxVciSim::FaultRule::Drop, 0, -1}); // we answer by hand
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Must come before the thread starts: a request left over from the previous row would make
        // it answer before the new one is sent.
        m_sim->clearRequestLog(0);
        std::thread answerer([&] {
            // The simulator logs a request even when a fault drops its answer, which tells the
            // thread that the request is waiting for one.
            if (!m_sim->waitFor(0, [&](const HxVciSim::DeviceCounters&) { return !m_sim->requestLog(0).empty(); }, 5000))
                return;
            m_sim->injectDatagram(0, deviceFrame(0x0F, 0x60, 0, row.answerPayload));
        });
        _HxVciProtocolData reply;
        EXPECT_EQ(device.request(makeReadFirmwareVersionRequest(), reply, 5000), row.expected);
        // The thread uses row by reference, so it has to end before the loop moves on.
        answerer.join();
        EXPECT_EQ(reply.length, row.replyLength);
    }
    // Three bytes are not a firmware version.
    m_sim->clearRequestLog(0);
    std::thread answerer([&] {
        m_sim->waitFor(0, [&](const HxVciSim::DeviceCounters&) { return !m_sim->requestLog(0).empty(); }, 5000);
        m_sim->injectDatagram(0, {0x55, 0xAA, 0x0F, 0x60, 0, 0, 3, 0, 1, 2, 3, 0});
    });
    // Three bytes count as data and complete the request, but they are too few for the 32-bit
    // version, so the read returns 0.
    EXPECT_EQ(device.readFirmwareVersion(), 0u);
    answerer.join();
}

TEST_F(HxVciDeviceE2e, DamagedStreamLosesNoValidFrame) {
    // Every second datagram is split, prefixed with garbage or with a length
    // that can never complete, or carries an extra report with dataLength 65.
    HxVciSim::Options options;
    options.framesPerDatagram = 4;
    options.streamFault = "mixed";
    options.streamFaultEvery = 2;
    startSim(options);
    HxTest::LogCapture log;
    Inbox can;
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&can, can.callback());
    ASSERT_EQ(device.open(), 0);
    ASSERT_EQ(device.openChannel(0x01, 0), 0);
    m_sim->setStreamRate(4000);
    ASSERT_TRUE(waitUntil([&] { return can.count() >= 400; }));
    m_sim->setStreamRate(0);
    // Declared after the device, so it is released before the device is destroyed, and a callback
    // still waiting for the mutex can finish while the device shuts down.
    std::lock_guard<std::mutex> lock(can.mutex);
    uint32_t expected = 0;
    for (const _HxVciMessage& m : can.messages) {
        uint32_t seq;
        std::memcpy(&seq, m.payload + 16, 4);
        // The extra reports with dataLength 65 are dropped and leave no gap, so the numbers run on
        // without a break: 0, 1, 2 and so on.
        ASSERT_EQ(seq, expected) << "frame lost or reordered";
        ++expected;
    }
    EXPECT_TRUE(log.contains("The received CAN data is dropped: dataLength 65 exceeds 64", 3));
    // A length that can never complete must be skipped; waiting for it would let the buffer fill
    // up behind it.
    EXPECT_FALSE(log.contains("Protocol buffer overflow"));
}

namespace {

// Every channel's reports arrived once each, in the order sent.
::testing::AssertionResult sequencesComplete(Inbox& inbox, const std::vector<uint32_t>& sentPerChannel) {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    // next[c] is the number due on channel c and also how many have arrived. A gap, a repeat or a
    // swap shows as a mismatch: after 0 and 1, report 3 fails where 2 was due.
    std::vector<uint32_t> next(sentPerChannel.size(), 0);
    for (const _HxVciMessage& m : inbox.messages) {
        if (m.channelIndex >= next.size())
            return ::testing::AssertionFailure() << "report on channel " << int(m.channelIndex);
        uint32_t seq;
        std::memcpy(&seq, m.payload + 16, 4);
        if (seq != next[m.channelIndex])
            return ::testing::AssertionFailure() << "channel " << int(m.channelIndex) << ": report " << seq
                                                 << " where " << next[m.channelIndex] << " was due";
        ++next[m.channelIndex];
    }
    // Reports lost at the very end cause no mismatch in the loop, so the totals are compared too.
    if (next != sentPerChannel)
        return ::testing::AssertionFailure() << "reports missing at the end";
    return ::testing::AssertionSuccess();
}

} // namespace

class HxVciLargeDatagramE2e : public SimFixture {
protected:
    // Streams full datagrams on both CAN channels while another thread keeps
    // making requests: every report and every answer must arrive.
    void streamFullDatagrams(bool fdFrames, int framesPerDatagram) {
        HxVciSim::Options options;
        options.fdFrames = fdFrames;
        options.framesPerDatagram = framesPerDatagram;
        startSim(options);
        // Makes sure the simulator took over the requested size, or the test would run with other
        // datagrams unnoticed.
        ASSERT_EQ(m_sim->options().framesPerDatagram, framesPerDatagram);
        HxTest::LogCapture log;
        Inbox can;
        HxVciDevice device(0, 2, 1);
        device.subscribeCan(&can, can.callback());
        ASSERT_EQ(device.open(), 0);
        ASSERT_EQ(device.openChannel(0x01, -1), 0);

        std::atomic<bool> streaming{true};
        std::atomic<int> unanswered{0}, requests{0};
        std::thread requester([&] {
            // Goes on until streaming has ended and at least 20 requests have been made, so even a
            // stream that ends quickly is tested with a fair number of them.
            while (streaming.load() || requests.load() < 20) {
                ++requests;
                if (device.readFirmwareVersion() == 0)
                    ++unanswered;
            }
        });
        // A few datagrams in flight at a time: the host's socket queue is
        // bounded, and a loss there would not be the reader's fault.
        const int rounds = 20, datagramsPerRound = 5;
        // With 60 reports per datagram this is 300 per channel and round, so 20 rounds send 6000
        // on each channel.
        const uint32_t perRound = uint32_t(framesPerDatagram * datagramsPerRound);
        for (int round = 0; round < rounds; ++round) {
            ASSERT_TRUE(m_sim->sendBurst(0, 0, int(perRound)));
            ASSERT_TRUE(m_sim->sendBurst(0, 1, int(perRound)));
            // Counts from the start over both channels: with 300 a round, 600 after the first and
            // 1200 after the second. Waiting for it keeps at most one round in flight.
            const size_t due = size_t(2 * perRound) * size_t(round + 1);
            ASSERT_TRUE(waitUntil([&] { return can.count() >= due; })) << "round " << round << ": " << can.count();
        }
        streaming = false;
        requester.join();
        EXPECT_EQ(unanswered.load(), 0);
        EXPECT_TRUE(sequencesComplete(can, {perRound * rounds, perRound * rounds}));
        EXPECT_EQ(device.closeChannel(0x01, -1), 0);
        EXPECT_EQ(device.close(), 0);
        EXPECT_FALSE(log.contains("truncated"));
        EXPECT_FALSE(log.contains("overflow"));
    }
};

TEST_F(HxVciLargeDatagramE2e, SixtyCanFdReportsPerDatagramLoseNothing) { streamFullDatagrams(true, 60); }

TEST_F(HxVciLargeDatagramE2e, HundredTwentyFiveClassicReportsPerDatagramLoseNothing) {
    streamFullDatagrams(false, 125);
}

TEST_F(HxVciLargeDatagramE2e, TruncatedDatagramIsReportedOnceAndTheNextArrivesWhole) {
    startSim();
    HxTest::LogCapture log;
    Inbox can;
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&can, can.callback());
    // No IPv4 datagram exceeds the normal read, so this test reads less.
    device.communication()->setReadSize(1000);
    ASSERT_EQ(device.open(), 0);
    // 40 classic reports of 33 bytes: 30 whole ones in the first 1000 bytes,
    // then a header whose frame would reach into the next datagram.
    Bytes truncated, next;
    // 40 reports of 33 bytes make 1320, of which 1000 are read. The 30 whole reports take 990, so
    // 10 bytes remain: a full header and 2 payload bytes.
    for (uint32_t i = 0; i < 40; ++i) {
        const Bytes f = canReportBytes(0, 24, 8, 0x100 + i);
        truncated.insert(truncated.end(), f.begin(), f.end());
    }
    for (uint32_t i = 0; i < 5; ++i) {
        const Bytes f = canReportBytes(1, 24, 8, 0x200 + i);
        next.insert(next.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(m_sim->injectDatagram(0, truncated));
    ASSERT_TRUE(m_sim->injectDatagram(0, next));
    ASSERT_TRUE(waitUntil([&] { return can.count() == 35; }));
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> lock(can.mutex);
        for (const _HxVciMessage& m : can.messages) {
            uint32_t id;
            std::memcpy(&id, m.payload, 4);
            ids.push_back(id);
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 30; ++i)
        expected.push_back(0x100 + i);
    for (uint32_t i = 0; i < 5; ++i)
        expected.push_back(0x200 + i);
    // The 10 leftover bytes must be discarded. If they were kept, the frame they begin would take
    // its missing 23 bytes from the next datagram and report 0x200 would be lost.
    EXPECT_EQ(ids, expected);
    int warnings = 0;
    for (const auto& line : log.lines())
        warnings += line.second.find("0 Datagram truncated: 1320 bytes, 1000 read") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    // 1000 bytes of the cut datagram, 5 times 33 = 165 of the next and 8 + 4 + 1 = 13 for the
    // version answer: 1178.
    EXPECT_EQ(device.communication()->bytesReceived(), 1000u + next.size() + 13u); // + the version answer
}

namespace {

size_t countOnChannel(Inbox& inbox, uint8_t channel) {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    return size_t(std::count_if(inbox.messages.begin(), inbox.messages.end(),
                                [&](const _HxVciMessage& m) { return m.channelIndex == channel; }));
}

size_t closeRequestsFor(const std::vector<HxVciSim::RequestRecord>& log, uint8_t channel) {
    return size_t(std::count_if(log.begin(), log.end(), [&](const HxVciSim::RequestRecord& r) {
        return r.protocol == 0x01 && r.command == 0x20 && r.channel == channel;
    }));
}

} // namespace

// A channel whose open fails half-way may be open on the device all the
// same: it is closed there, and none of its frames reaches a subscriber once
// the failure is reported. Channel 1 streams beside it as the witness that
// traffic goes on.
class HxVciChannelOpenFailureE2e : public SimFixture {
protected:
    // Channel 0 is of the type that needs parameters, so its open can fail after the device has
    // opened it. Only channel 1 is opened here; channel 0 is left to the tests.
    void SetUp() override {
        SimFixture::SetUp();
        Layout layout;
        layout.canTypes = {"CANFDBRS", "CAN"};
        startSim({}, layout);
        device = std::make_unique<HxVciDevice>(0, 2, 1);
        device->subscribeCan(&can, can.callback());
        ASSERT_EQ(device->open(), 0);
        ASSERT_EQ(device->openChannel(0x01, 1), 0);
        m_sim->setStreamRate(3000);
        // The failures below are time-outs; the answers around them must
        // still come in time on a loaded machine.
        HxVciDevice::setRequestTimeoutMs(FailingRequestTimeoutMs);
    }
    static constexpr int FailingRequestTimeoutMs = 1500;
    void TearDown() override {
        // Destroyed before the base class tears down, since closing the device still sends
        // requests that the simulator has to answer.
        device.reset();
        SimFixture::TearDown();
    }

    // Call it once the open has returned: it notes both counts, waits until channel 1 has brought
    // 300 more reports, and then expects channel 0 unchanged. Without this witness a stalled
    // stream would pass as silence.
    void expectNoMoreFramesOnChannel0() {
        const size_t atFailure = countOnChannel(can, 0);
        const size_t witness = countOnChannel(can, 1);
        ASSERT_TRUE(waitUntil([&] { return countOnChannel(can, 1) >= witness + 300; }));
        EXPECT_EQ(countOnChannel(can, 0), atFailure);
    }

    StatusLog statusLog; // outlives the device, which reports its destruction
    Inbox can;
    std::unique_ptr<HxVciDevice> device;
};

TEST_F(HxVciChannelOpenFailureE2e, FailedOpenClosesTheChannelOnTheDevice) {
    struct Row {
        const char* name;
        HxVciSim::FaultRule fault;
        int expected;
    };
    // The two rows fail at different points: the first after the open was confirmed and three
    // parameters were set, the second on the open itself, whose answer names another channel. Both
    // opens reach the device, so both need the close.
    const Row rows[] = {
        {"dropped answer to parameter 38", {0x01, 0x60, 38, HxVciSim::FaultRule::Drop, 0, 1}, HxVciErrCanParamFailed},
        {"open answered for another channel", {0x01, 0x10, -1, HxVciSim::FaultRule::WrongChannel, 0, 1},
         HxVciErrOpenChannelFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sim->clearRequestLog(0);
        m_sim->addFault(0, row.fault);
        HxTest::LogCapture log;
        EXPECT_EQ(device->openChannel(0x01, 0), row.expected);
        EXPECT_FALSE(m_sim->isChannelOpen(0, 0x01, 0));
        // One digit per channel from channel 0 on: 01 means that only channel 1 is open.
        EXPECT_EQ(m_sim->command("channels 0"), "device 0 open: can=01 lin=0\n");
        EXPECT_EQ(closeRequestsFor(m_sim->requestLog(0), 0), 1u);
        EXPECT_TRUE(log.contains("Closed device 0 channel 1 after its failed open: id 1", 1));
        EXPECT_EQ(HxVciConfigManager::getInstance().channelStatus(0, 1, 0), 0);
        expectNoMoreFramesOnChannel0();
    }
    // A later open that succeeds delivers the channel's frames again.
    HxVciDevice::setRequestTimeoutMs(GenerousRequestTimeoutMs);
    ASSERT_EQ(device->openChannel(0x01, 0), 0);
    const size_t reopened = countOnChannel(can, 0);
    EXPECT_TRUE(waitUntil([&] { return countOnChannel(can, 0) >= reopened + 100; }));
}

TEST_F(HxVciChannelOpenFailureE2e, DeviceCloseRetriesAChannelWhoseCloseFailedToo) {
    // The open answer is lost and the device refuses the first close: the
    // channel streams on, none of it reaches the subscriber, and the
    // device's close asks once more.
    m_sim->addFault(0, {0x01, 0x10, -1, HxVciSim::FaultRule::Drop, 0, 1});
    m_sim->addFault(0, {0x01, 0x20, -1, HxVciSim::FaultRule::Status, 5, 1});
    m_sim->clearRequestLog(0);
    HxTest::LogCapture log;
    EXPECT_EQ(device->openChannel(0x01, 0), HxVciErrOpenChannelFailed);
    EXPECT_TRUE(log.contains("Device 0 channel 1 may still be open: the close after its failed open failed: id 1", 2));
    EXPECT_EQ(m_sim->command("channels 0"), "device 0 open: can=11 lin=0\n");
    expectNoMoreFramesOnChannel0(); // while the device streams on both
    EXPECT_EQ(device->close(), 0);
    EXPECT_TRUE(device->takeLinkLoss().reason.empty()) << "closed by the host: no loss to tell";
    const auto requests = m_sim->requestLog(0);
    // Channel 0 was asked after the failed open and again by close(); channel 1 was open normally
    // and is asked once.
    EXPECT_EQ(closeRequestsFor(requests, 0), 2u);
    EXPECT_EQ(closeRequestsFor(requests, 1), 1u);
    EXPECT_EQ(m_sim->command("channels 0"), "device 0 open: can=00 lin=0\n");
}

TEST_F(HxVciChannelOpenFailureE2e, AFailedReopenLeavesAnOpenChannelClosedEverywhere) {
    // Opening an open channel sends its requests again; when that fails the
    // device has closed it, so the store and the status say closed too.
    StatusLog& status = statusLog;
    // Subscribed after the fixture has opened device and channel, so the failed reopen must be the
    // only source of events.
    device->subscribeStatus(&status, status.callback());
    m_sim->addFault(0, {0x01, 0x10, -1, HxVciSim::FaultRule::WrongChannel, 0, 1});
    EXPECT_EQ(device->openChannel(0x01, 1), HxVciErrOpenChannelFailed);
    EXPECT_EQ(HxVciConfigManager::getInstance().channelStatus(0, 1, 1), 0);
    EXPECT_EQ(m_sim->command("channels 0"), "device 0 open: can=00 lin=0\n");
    EXPECT_EQ(status.get(), (std::vector<std::pair<int, int>>{{0, HxVciStatusCanClosed}}));
    const size_t atFailure = countOnChannel(can, 1);
    ASSERT_TRUE(m_sim->sendBurst(0, 1, 50)); // stray reports of the closed channel
    ASSERT_TRUE(m_sim->sendBurst(0, 0, 5));
    // These five act as a marker: they were sent after the 50 stray reports, so once they are in,
    // the strays have been handled and must have been dropped.
    ASSERT_TRUE(waitUntil([&] { return countOnChannel(can, 0) == 5; }));
    EXPECT_EQ(countOnChannel(can, 1), atFailure);
}

// Simulated bus nodes behind the device simulator: what the host transmits
// reaches them after the echo, their frames reach the host as received
// frames through the real device link, and echo rules shape the echoes.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "SimFixture.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciWireFrame.h"

namespace {

// Gathers the batches a subscription delivers. The callback fills messages on the delivering
// thread while the test polls, so each access takes the mutex. The callback keeps a pointer to
// this object; the tests declare the inbox before the device so that it is destroyed after it.
struct Inbox {
    std::mutex mutex;
    std::vector<_HxVciMessage> messages;
    HxVciMessageCallback callback() {
        return [this](const std::vector<_HxVciMessage>& batch) {
            std::lock_guard<std::mutex> lock(mutex);
            messages.insert(messages.end(), batch.begin(), batch.end());
        };
    }
    // Copies each payload into a CAN record under the lock and returns the copies, so checks run
    // without blocking the callback. Only meaningful for an inbox subscribed to CAN, since a LIN
    // payload would be read with the wrong layout.
    std::vector<_HxVciCanDataType> can() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<_HxVciCanDataType> out;
        for (const auto& m : messages) {
            _HxVciCanDataType r;
            std::memcpy(&r, m.payload, sizeof r);
            out.push_back(r);
        }
        return out;
    }
    std::vector<int> channels() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> out;
        for (const auto& m : messages)
            out.push_back(m.channelIndex);
        return out;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

// Answers every frame with identifier + 8 and the data reversed, after a
// delay; with `burst` it sends a numbered run of frames from inside the
// callback, which must leave in order.
class EchoingNode : public HxVciSim::BusPeer {
public:
    explicit EchoingNode(int delayMs, int burst = 0) : m_delayMs(delayMs), m_burst(burst) {}
    // The port is kept only between attached() and detached(); the transmit handlers use m_port
    // without a check and so rely on being called in that span.
    void attached(HxVciSim::BusPeerPort& port) override { m_port = &port; }
    void detached() override {
        m_port = nullptr;
        ++m_detached;
    }
    // Queues the delayed answer first, then the undelayed burst, then an error frame if the host
    // used id 0x7FF. For that frame the answer has id 0x7FF + 8 = 0x807, and {1, 2, 3} comes back
    // as {3, 2, 1}.
    void onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t) override {
        ++m_seen;
        HxVciSim::SimCanFrame answer;
        answer.id = frame.id + 8;
        answer.flags = frame.flags;
        answer.data.assign(frame.data.rbegin(), frame.data.rend());
        m_port->sendCan(answer, m_delayMs);
        for (int i = 0; i < m_burst; ++i)
            m_port->sendCan({0x300, 0, {uint8_t(i)}}, 0);
        if (frame.id == 0x7FF)
            m_port->sendCanError(0x1FFFFFFF, 1);
    }
    void onLinTransmit(const HxVciSim::SimLinRecord& header, uint64_t) override {
        // Zero-initialised, so the direction at byte 6 stays 0. Byte 0 repeats the header's id,
        // byte 1 gives 2 data bytes, and the data starts at byte 16.
        HxVciSim::SimLinRecord response{};
        response[0] = header[0];
        response[1] = 2;
        response[3] = 1;
        response[16] = 0xAA;
        response[17] = 0x55;
        m_port->sendLin(response, 0);
    }
    std::atomic<int> m_seen{0};
    std::atomic<int> m_detached{0};

private:
    HxVciSim::BusPeerPort* m_port = nullptr;
    int m_delayMs;
    int m_burst;
};

_HxVciCanDataType canFrame(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0) {
    _HxVciCanDataType f;
    f.id = id;
    f.flags = flags;
    f.dataLength = uint8_t(data.size());
    std::copy(data.begin(), data.end(), f.data);
    return f;
}

} // namespace

class BusPeerE2e : public SimFixture {};

TEST_F(BusPeerE2e, PeerSeesHostFramesAndItsAnswersArriveAsReceivedFrames) {
    // The tap is read by the simulator's threads without a lock: it goes in
    // before they start and stays until they stop, so what it fills is shared.
    struct TapLog {
        std::mutex mutex;
        std::vector<HxVciSim::BusTapEvent> events;
    };
    const auto tap = std::make_shared<TapLog>();
    startSim(HxVciSim::Options(), Layout(), [tap](HxVciSim::Simulator& sim) {
        sim.setBusTap([tap](const HxVciSim::BusTapEvent& e) {
            std::lock_guard<std::mutex> lock(tap->mutex);
            tap->events.push_back(e);
        });
    });
    auto node = std::make_shared<EchoingNode>(5, 20);
    // The node sits on device 0, protocol 1, channel 1, so the frame sent to channel 0 below must
    // not reach it and m_seen ends at 1.
    m_sim->addPeer(0, 1, 1, node);
    std::mutex& tapMutex = tap->mutex;
    const std::vector<HxVciSim::BusTapEvent>& tapped = tap->events;
    Inbox inbox;
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&inbox, inbox.callback());
    ASSERT_EQ(device.open(), 0);

    EXPECT_EQ(device.send(buildCanTransmitFrame(0, canFrame(0x7E0, {1, 2, 3}))), 0); // another channel
    EXPECT_EQ(device.send(buildCanTransmitFrame(1, canFrame(0x7FF, {1, 2, 3}, HxVciCanFlagFd))), 0);
    // echo of each, the answer, the burst of 20 and the error frame
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 2 + 1 + 20 + 1; }));
    EXPECT_EQ(node->m_seen.load(), 1);

    const auto frames = inbox.can();
    // The two echoes fall through all three branches: they are neither id 0x300 nor received or
    // error frames. That leaves 20 burst frames, one answer and one error.
    std::vector<_HxVciCanDataType> burst, answers, errors;
    for (const auto& f : frames) {
        if (f.id == 0x300)
            burst.push_back(f);
        else if (f.kind == HxVciCanKindRx && f.id == 0x807)
            answers.push_back(f);
        else if (f.kind == HxVciCanKindError)
            errors.push_back(f);
    }
    ASSERT_EQ(burst.size(), 20u);
    for (size_t i = 0; i < burst.size(); ++i)
        EXPECT_EQ(burst[i].data[0], i) << "frames of a peer keep their order";
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].flags, HxVciCanFlagFd);
    EXPECT_EQ(answers[0].dataLength, 3);
    EXPECT_EQ(answers[0].data[0], 3);
    EXPECT_EQ(answers[0].data[2], 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, 0x1FFFFFFFu);
    for (const auto& f : frames)
        if (f.kind == HxVciCanKindRx)
            EXPECT_GT(f.timestamp, 0u);

    const auto log = m_sim->transmitLog(0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].channel, 1);
    // The logged record is the frame without its header and closing byte: 16 bytes of head and 3
    // of data.
    EXPECT_EQ(log[1].record.size(), 16u + 3u);
    EXPECT_LE(log[0].arrival, log[1].arrival);
    {
        std::lock_guard<std::mutex> lock(tapMutex);
        // two host frames, the answer, the burst, the error frame
        ASSERT_EQ(tapped.size(), 2u + 1u + 20u + 1u);
        // The tap also sees channel 0, which has no peer; the first event is therefore the first
        // host frame.
        EXPECT_TRUE(tapped[0].fromHost);
        EXPECT_EQ(tapped[0].can.id, 0x7E0u);
        EXPECT_EQ(std::count_if(tapped.begin(), tapped.end(), [](const auto& e) { return e.error; }), 1);
    }
    m_sim->clearTransmitLog(0);
    EXPECT_TRUE(m_sim->transmitLog(0).empty());

    // Removing the peers calls detached() once. The next transmit is still counted by the device
    // as its third, but m_seen stays at 1 because no node listens any more.
    m_sim->clearPeers(0);
    EXPECT_EQ(node->m_detached.load(), 1);
    EXPECT_EQ(device.send(buildCanTransmitFrame(1, canFrame(0x100, {}))), 0);
    ASSERT_TRUE(waitUntil([&] { return m_sim->counters(0).canTransmits == 3; }));
    EXPECT_EQ(node->m_seen.load(), 1);
}

TEST_F(BusPeerE2e, LinPeerAnswersAHeaderWithASlaveResponse) {
    startSim();
    m_sim->addPeer(0, 5, 0, std::make_shared<EchoingNode>(0));
    Inbox inbox;
    HxVciDevice device(0, 2, 1);
    device.subscribeLin(&inbox, inbox.callback());
    ASSERT_EQ(device.open(), 0);
    _HxVciLinDataType header;
    header.id = 0x21;
    header.messageType = 2;
    ASSERT_EQ(device.send(buildLinTransmitFrame(0, header)), 0);
    // The echo of the header comes first, then the node's response, so the response is
    // messages[1].
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 2; }));
    // Held to the end of the test; calling count() or can() from here on would lock the same mutex
    // twice.
    std::lock_guard<std::mutex> lock(inbox.mutex);
    _HxVciLinDataType response;
    std::memcpy(&response, inbox.messages[1].payload, sizeof response);
    EXPECT_EQ(response.id, 0x21);
    EXPECT_EQ(response.direction, 0);
    EXPECT_EQ(response.data[0], 0xAA);
    EXPECT_EQ(response.data[1], 0x55);
    EXPECT_GT(response.timestamp, 0u);
}

TEST_F(BusPeerE2e, EchoRulesDropDelayMoveAndRelabelEchoesForTheirCount) {
    startSim();
    Inbox inbox;
    HxVciDevice device(0, 2, 1);
    device.subscribeCan(&inbox, inbox.callback());
    ASSERT_EQ(device.open(), 0);
    // The last number of the drop, asreceived and delay rules is how many echoes they apply to, so
    // the second 0x101 and the second 0x103 are echoed normally. The rule for 0x102 gives none,
    // and the test clears it before sending 0x102 again.
    EXPECT_EQ(m_sim->command("echo 0 drop 0x101 * 1"), "ok\n");
    EXPECT_EQ(m_sim->command("echo 0 wrongchannel 0x102"), "ok\n");
    EXPECT_EQ(m_sim->command("echo 0 asreceived 0x103 0 1"), "ok\n");
    EXPECT_EQ(m_sim->command("echo 0 delay 0x104 30 1"), "ok\n");
    EXPECT_EQ(m_sim->command("echo 0 bounce *"), "error: unknown echo action bounce\n");

    // 0x104 goes out first, so arriving last proves the delay. Seven frames minus one dropped echo
    // leave six.
    for (uint32_t id : {0x104u, 0x101u, 0x101u, 0x102u, 0x103u, 0x103u, 0x105u})
        ASSERT_EQ(device.send(buildCanTransmitFrame(0, canFrame(id, {uint8_t(id)}))), 0);
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 6; }));
    const auto frames = inbox.can();
    const auto channels = inbox.channels();
    std::vector<std::tuple<uint32_t, int, int>> got;
    for (size_t i = 0; i < frames.size(); ++i)
        got.emplace_back(frames[i].id, frames[i].kind, channels[i]);
    const std::vector<std::tuple<uint32_t, int, int>> expected = {
        {0x101, 1, 0}, // the first 0x101 echo was dropped
        {0x102, 1, 1}, // on the wrong channel
        {0x103, 2, 0}, // reported as received, once
        {0x103, 1, 0}, {0x105, 1, 0},
        {0x104, 1, 0}, // delayed behind the rest
    };
    EXPECT_EQ(got, expected);

    EXPECT_EQ(m_sim->command("clearecho 0"), "ok\n");
    // With the rules cleared the same id is echoed on its own channel 0 again, not on channel 1.
    ASSERT_EQ(device.send(buildCanTransmitFrame(0, canFrame(0x102, {}))), 0);
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 7; }));
    EXPECT_EQ(inbox.channels().back(), 0);
}

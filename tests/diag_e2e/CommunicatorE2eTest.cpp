/*
 * Runs a Communicator against the simulated device: frames reach it either over the device link or
 * by calling onCanMessages directly, and the tests read back what its receive queue kept. They
 * cover which frames are accepted, clearing the queue, waking a blocked receiver, the limit on
 * queued frames and the refusal of a device that is not open.
 */
#include <cstring>
#include <thread>

#include "SimFixture.h"
#include "diag/uds/Communicator.h"
#include "vci/HxVciDeviceManager.h"

using vci::uds::Communicator;

namespace {

class CommunicatorE2e : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // The simulator must run before the device is opened, and the device must be open before
        // its channel.
        startSim();
        ASSERT_EQ(m_manager.openDevice(0), 0);
        ASSERT_EQ(m_manager.openChannel(0, 1, -1), 0);
        m_config.deviceIndex = 0;
        m_config.channelIndex = 0;
        m_config.request_id = 0x7E0;
        m_config.response_id = 0x7E8;
    }
    void TearDown() override {
        // The devices are closed while the simulator behind them still runs; the base class is
        // torn down last.
        m_manager.closeAllDevices();
        SimFixture::TearDown();
    }

    static _HxVciMessage message(uint8_t channel, uint32_t id, uint8_t kind) {
        _HxVciMessage m;
        m.channelIndex = channel;
        _HxVciCanDataType frame;
        frame.id = id;
        frame.kind = kind;
        frame.dataLength = 3;
        frame.data[0] = 0x02;
        frame.data[1] = 0x7E;
        // The payload is raw bytes, so the frame is copied in whole.
        std::memcpy(m.payload, &frame, sizeof(frame));
        return m;
    }

    HxVciDeviceManager m_manager;
    UdsSessionConfig m_config;
};

} // namespace

TEST_F(CommunicatorE2e, QueuesOnlyTheSessionsReceivedFramesOfItsChannel) {
    Communicator communicator(m_config, m_manager);
    // The device echoes our own transmit (kind 1): never an answer.
    _HxVciCanDataType request;
    request.id = 0x7E0;
    request.dataLength = 3;
    request.data[0] = 0x02;
    request.data[1] = 0x3E;
    ASSERT_TRUE(communicator.send(request));
    // Waits the full 100 ms, giving the echo time to arrive and be wrongly queued.
    EXPECT_FALSE(communicator.receive(100).has_value());

    communicator.onCanMessages({message(1, 0x7E8, 2),   // other channel
                                message(0, 0x7E8, 1),   // echo
                                message(0, 0x7E8, 4),   // error frame
                                message(0, 0x123, 2),   // an identifier no transaction takes
                                message(0, 0x7E9, 2),   // functional range
                                message(0, 0x7E8, 2)}); // the ECU's answer
    // A timeout of 0 only polls: the frames were queued by the call above. They come out in
    // arrival order, so 0x7E9 is first.
    auto first = communicator.receive(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, 0x7E9u);
    auto second = communicator.receive(0);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->id, 0x7E8u);
    EXPECT_FALSE(communicator.receive(0).has_value());

    communicator.onCanMessages({message(0, 0x7E8, 2), message(0, 0x7E8, 2)});
    communicator.clearRxQueue();
    EXPECT_FALSE(communicator.receive(0).has_value());

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        communicator.wakeReceiver();
    });
    const auto start = std::chrono::steady_clock::now();
    auto woken = communicator.receive(5000);
    // Joined before the first ASSERT, which would leave the function on failure; destroying a
    // thread that is still joinable ends the program.
    waker.join();
    ASSERT_TRUE(woken.has_value());
    // Identifier 0 marks a wake-up, not a bus frame; callers must check it before using the frame.
    EXPECT_EQ(woken->id, 0u);
    // Far below the 5000 ms timeout, so the wake-up ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(CommunicatorE2e, AnIdleSessionOnABusyBusKeepsABoundedQueue) {
    HxTest::LogCapture log;
    Communicator communicator(m_config, m_manager);
    std::vector<_HxVciMessage> batch(1000, message(0, 0x7E8, 2));
    for (int i = 0; i < 10; ++i)
        communicator.onCanMessages(batch);
    // Ten batches of 1000 frames arrive with no reader; whatever exceeds the capacity is counted
    // as dropped.
    EXPECT_EQ(communicator.droppedFrames(), 10000u - Communicator::kQueueCapacity);
    size_t queued = 0;
    while (communicator.receive(0))
        ++queued;
    EXPECT_EQ(queued, Communicator::kQueueCapacity);
    EXPECT_TRUE(log.contains("Receive queue full", 2));
    // Thousands of frames are dropped, yet few warnings may appear: logging one per frame would
    // flood the log.
    EXPECT_LE(log.count(2), 8);
}

TEST_F(CommunicatorE2e, ADeviceThatIsNotOpenIsRefused) {
    HxTest::LogCapture log;
    UdsSessionConfig other = m_config;
    other.deviceIndex = 5;
    // The constructor throws, so no Communicator exists without a device handle.
    EXPECT_THROW(Communicator(other, m_manager), std::runtime_error);
    EXPECT_TRUE(log.contains("[VCI-UDS-COMM] Failed to get VCI device handle for device index 5.", 3));
}

// The device manager against the simulator over loopback. Each test runs a
// manager of its own on the process-wide channel store.

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "SimFixture.h"
#include "hxcommon/PeriodSender.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

namespace {
// Matches on both protocol and command and returns a number, so a test can prove that a step ran
// exactly once. A second device created for the same index would show up as 2 firmware requests.
size_t countRequests(const std::vector<HxVciSim::RequestRecord>& log, uint8_t protocol, uint8_t command) {
    size_t n = 0;
    for (const auto& r : log)
        n += (r.protocol == protocol && r.command == command) ? 1 : 0;
    return n;
}
} // namespace

class HxVciDeviceManagerE2e : public SimFixture {};

TEST_F(HxVciDeviceManagerE2e, OpenTwiceKeepsOneDeviceAndRegistersItsTimeBase) {
    HxVciSim::Options options;
    // The base time counts in 100 ns steps, 50000000 / 10000000 = 5 s, while globalRelativeSeconds
    // below takes microseconds. Keep the two units apart when changing either number.
    options.baseTime = 50000000; // 5 s
    startSim(options);
    HxVciDeviceManager manager;
    HxTest::LogCapture log;
    ASSERT_EQ(manager.openDevice(-1), 0); // the store's current device
    const auto device = manager.getDevice(0);
    ASSERT_TRUE(device);
    // Opening an index that is already in the table counts as success: it returns 0, logs at level
    // 2 and leaves the existing object in place, which the pointer comparison confirms.
    EXPECT_EQ(manager.openDevice(0), 0);
    EXPECT_TRUE(log.contains("Device 0 is already opened", 2));
    EXPECT_EQ(manager.getDevice(0), device);
    EXPECT_EQ(countRequests(m_sim->requestLog(0), 0x0F, 0x60), 1u); // one firmware request: one device
    EXPECT_EQ(countRequests(m_sim->requestLog(0), 0x0F, 0x40), 1u); // base time read after the open
    EXPECT_EQ(manager.getPeriodSender(0), device->periodSender());
    // 5.25 s of device time is 0.25 s after the registration.
    const double t = manager.globalRelativeSeconds(0, 5250000);
    // 5.25 s less the 5 s base leaves 0.25 s, so 0.2 sits just under the smallest expected result.
    // The upper bound is wide because time that passed before the registration may be included.
    EXPECT_GT(t, 0.2);
    EXPECT_LT(t, 120.0);

    // An index unknown to the store must fail in every lookup without creating an entry: the calls
    // give an error code or a null pointer, and the log entries are level 3 instead of 2.
    EXPECT_EQ(manager.openDevice(7), HxVciErrDeviceNotOpen);
    EXPECT_TRUE(log.contains("Device 7 does not exist", 3));
    EXPECT_FALSE(manager.getDevice(7));
    EXPECT_EQ(manager.getPeriodSender(7), nullptr);
    EXPECT_EQ(manager.openChannel(7, 1, -1), HxVciErrDeviceNotOpen);
    EXPECT_TRUE(log.contains("Open channel failed for protocol 1: device 7 not found", 3));
    EXPECT_EQ(manager.closeChannel(7, 5, -1), HxVciErrDeviceNotOpen);
    EXPECT_TRUE(log.contains("Close channel failed for protocol 5: device 7 not found", 3));
}

TEST_F(HxVciDeviceManagerE2e, UnreachableDeviceLeavesTheTableEmpty) {
    // The store knows device 0, but nothing listens at its address.
    configureHost(testAddressBase(), 8000, 1, Layout());
    useDeviceRequestTimeout();
    HxVciDeviceManager manager;
    // A failed open has to leave no trace in two places, the manager's own table and the opened
    // state in the process-wide store, or a later test would inherit it.
    EXPECT_EQ(manager.openDevice(0), HxVciErrOpenFailed);
    EXPECT_FALSE(manager.getDevice(0));
    EXPECT_FALSE(HxVciConfigManager::getInstance().isDeviceOpened(0));
    // The ended link's queued close found the device gone: nothing to run.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST_F(HxVciDeviceManagerE2e, CallbacksReachOnlyDevicesOpenedAfterThey) {
    HxVciSim::Options options;
    options.deviceCount = 2;
    startSim(options);
    // Callback state outlives the manager, whose destruction still reports.
    std::mutex mutex;
    std::vector<std::pair<int, int>> statuses;
    std::atomic<size_t> canMessages{0};
    HxVciDeviceManager manager;
    manager.setCanCallback([&](const std::vector<_HxVciMessage>& batch) { canMessages += batch.size(); });
    ASSERT_EQ(manager.openDevice(0), 0); // CAN callback only
    // Set between the two opens on purpose: a device gets its forwarders when it is opened, so
    // this callback covers device 1 but not device 0.
    manager.setStatusCallback([&](int device, uint8_t cmd) {
        std::lock_guard<std::mutex> lock(mutex);
        statuses.emplace_back(device, cmd);
    });
    ASSERT_EQ(manager.openDevice(1), 0); // both callbacks

    ASSERT_EQ(manager.openChannel(0, 1, 0), 0);
    // Both channel opens succeed, yet the expected list holds one pair, device 1 with command 1.
    // It is checked without waiting, so the status has to arrive before openChannel returns.
    ASSERT_EQ(manager.openChannel(1, 1, 0), 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Device 0 opened before the status callback existed; device 1's
        // "opened" happened before the manager subscribed.
        EXPECT_EQ(statuses, (std::vector<std::pair<int, int>>{{1, 1}}));
    }
    ASSERT_TRUE(m_sim->sendBurst(0, 0, 10));
    ASSERT_TRUE(m_sim->sendBurst(1, 0, 10));
    // Two bursts of 10 frames, one per device, must add up to exactly 20: both devices were opened
    // after the CAN callback was set.
    ASSERT_TRUE(waitUntil([&] { return canMessages.load() == 20; }));

    manager.setCanCallback(nullptr); // cleared: forwarders do nothing
    ASSERT_TRUE(m_sim->sendBurst(0, 0, 10));
    // The simulator's counter for device 0 reaches 10 + 10 = 20 once the second burst has been
    // sent. That proves there was something to forward while the callback was cleared.
    ASSERT_TRUE(m_sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.streamedFrames == 20; }, 5000));
    // A count that must not change can't be waited for, so this leaves time for a wrongly
    // forwarded batch to arrive before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(canMessages.load(), 20u);
}

TEST_F(HxVciDeviceManagerE2e, CloseAllClosesEveryDeviceOnItsOwnThread) {
    HxVciSim::Options options;
    options.deviceCount = 3;
    startSim(options);
    std::mutex mutex;
    std::set<std::thread::id> closingThreads;
    std::atomic<int> closed{0};
    HxVciDeviceManager manager;
    manager.setStatusCallback([&](int, uint8_t cmd) {
        // Other status commands pass through the same callback, and counting them would spoil both
        // the total and the thread set.
        if (cmd != HxVciStatusDeviceClosed)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        closingThreads.insert(std::this_thread::get_id());
        ++closed;
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(manager.openDevice(i), 0);
        ASSERT_EQ(manager.openChannel(i, 1, -1), 0);
    }
    manager.addClient(2);
    manager.addClient(2);
    EXPECT_EQ(manager.clientCount(2), 2);
    HxTest::LogCapture log;
    EXPECT_EQ(manager.closeAllDevices(), 0);
    // Read with no wait, and the set below without its lock: closeAllDevices must have finished
    // all closing work before it returns.
    EXPECT_EQ(closed.load(), 3);
    // Three distinct ids mean one thread per device. The system may reuse the id of a finished
    // thread, so this also relies on the closing threads existing at the same time.
    EXPECT_EQ(closingThreads.size(), 3u);
    EXPECT_EQ(closingThreads.count(std::this_thread::get_id()), 0u);
    EXPECT_TRUE(log.contains("Closing Device2 while it's still in use by 2 other clients.", 2));
    EXPECT_TRUE(log.contains("Closed all devices", 1));
    EXPECT_EQ(manager.clientCount(2), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(manager.getDevice(i));
        EXPECT_FALSE(m_sim->isChannelOpen(i, 1, 0));
    }
    // Drops the lines of the first call, so the last check sees only the second one: with an empty
    // table it returns 0 and logs nothing.
    log.clear();
    EXPECT_EQ(manager.closeAllDevices(), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HxVciDeviceManagerE2e, CloseDeviceRemovesItFirstAndReportsItsResult) {
    startSim();
    HxVciDeviceManager manager;
    ASSERT_EQ(manager.openDevice(0), 0);
    manager.addClient(0);
    HxTest::LogCapture log;
    // This shared pointer keeps the object alive after the manager drops its entry, which makes
    // the closed state observable below.
    const auto held = manager.getDevice(0); // a tool still holding it
    EXPECT_EQ(manager.closeDevice(0), 0);
    EXPECT_TRUE(log.contains("Device 0 is still in use by 1 other clients, but closing it anyway.", 2));
    EXPECT_FALSE(manager.getDevice(0));
    EXPECT_EQ(manager.clientCount(0), 0);
    EXPECT_EQ(held->deviceIndex(), -1); // closed, still a valid object for its holder
    EXPECT_EQ(held->openChannel(1, -1), HxVciErrNotConnected);
    EXPECT_EQ(manager.closeDevice(0), HxVciErrDeviceNotOpen);
    // Clients can be counted for an index that was never opened, so closeDevice has to clear the
    // count even on its error path.
    manager.addClient(5);
    EXPECT_EQ(manager.closeDevice(5), HxVciErrDeviceNotOpen);
    EXPECT_EQ(manager.clientCount(5), 0); // the count goes even for a device that was not open
}

TEST_F(HxVciDeviceManagerE2e, DeviceThatLostItsLinkStaysInTheTableClosed) {
    startSim();
    std::atomic<int> closedStatus{0};
    HxVciDeviceManager manager;
    manager.setStatusCallback([&](int, uint8_t cmd) { closedStatus += cmd == HxVciStatusDeviceClosed; });
    ASSERT_EQ(manager.openDevice(0), 0);
    // An empty datagram makes the device end its link and close itself. This happens
    // asynchronously, hence the wait for the closed status.
    ASSERT_TRUE(m_sim->injectDatagram(0, {}));
    ASSERT_TRUE(waitUntil([&] { return closedStatus.load() == 1; }));
    ASSERT_TRUE(manager.getDevice(0));
    HxTest::LogCapture log;
    // Zero here means only that the entry exists, not that the link works: the device isn't
    // reconnected. closeDevice then reports that it was already closed, but still removes the
    // entry.
    EXPECT_EQ(manager.openDevice(0), 0);
    EXPECT_TRUE(log.contains("Device 0 is already opened", 2));
    EXPECT_EQ(manager.closeDevice(0), HxVciErrDeviceAlreadyClosed);
    EXPECT_FALSE(manager.getDevice(0));
}

TEST_F(HxVciDeviceManagerE2e, DeviceReleasedOnAWorkerIsDestroyedOnItsOwnThread) {
    startSim();
    std::atomic<bool> destroyed{false};
    std::thread::id destroyingThread;
    HxVciDeviceManager manager;
    manager.setStatusCallback([&](int index, uint8_t cmd) {
        if (cmd == HxVciStatusDeviceDestroyed) {
            // Written before the atomic flag is set and read only after the flag is seen, which is
            // what makes this plain variable readable from another thread. Keep that order.
            destroyingThread = std::this_thread::get_id();
            destroyed = true;
        }
    });
    ASSERT_EQ(manager.openDevice(0), 0);
    // Not const, because the lambda below has to move it out. A const pointer would be copied, and
    // the test's own copy would keep the device alive.
    std::shared_ptr<HxVciDevice> device = manager.getDevice(0);
    ASSERT_EQ(manager.closeDevice(0), 0);
    // The last holder lets go on a tool thread.
    std::thread worker([d = std::move(device)]() mutable { d.reset(); });
    worker.join();
    ASSERT_TRUE(waitUntil([&] {
        // Qt's processEvents doesn't handle deferred deletes when called outside an event loop, so
        // they are sent explicitly. They run on the calling thread, which is why the ids must
        // match.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return destroyed.load();
    }));
    EXPECT_EQ(destroyingThread, std::this_thread::get_id());
}

TEST_F(HxVciDeviceManagerE2e, TimeSettingsAndReset) {
    startSim();
    HxVciDeviceManager manager;
    EXPECT_EQ(manager.timeDisplayMode(), 2);
    manager.setTimeDisplayMode(5);
    manager.setTimeDisplayMode(-1);
    // Both 5 and -1 are out of range and ignored, so the default of 2 remains.
    EXPECT_EQ(manager.timeDisplayMode(), 2);
    manager.setTimeDisplayMode(4);
    EXPECT_EQ(manager.timeDisplayMode(), 4);
    // Mode 4 gives a clock time that differs on each run, so only its length is compared, 15
    // characters.
    EXPECT_EQ(manager.formatTimestamp(0, 0).size(), std::string("14:30:22.123456").size());
    manager.setTimeDisplayMode(1);
    EXPECT_EQ(manager.formatTimestamp(0, 3123456), "3.123456 s");
    EXPECT_EQ(manager.timeManager()->getTimeScaleFactor(), 1000000.0);

    ASSERT_EQ(manager.openDevice(0), 0);
    // Opening the device already read the base time once. Without clearing the log, the count
    // after resetTime would be 2.
    m_sim->clearRequestLog(0);
    manager.resetTime();
    EXPECT_EQ(countRequests(m_sim->requestLog(0), 0x0F, 0x40), 1u); // base time read again
}

TEST_F(HxVciDeviceManagerE2e, DestructionClosesEverything) {
    startSim();
    {
        HxVciDeviceManager manager;
        ASSERT_EQ(manager.openDevice(0), 0);
        ASSERT_EQ(manager.openChannel(0, 1, -1), 0);
        ASSERT_EQ(manager.openChannel(0, 5, -1), 0);
    }
    // The manager is gone by now, so its work is checked from outside: in the process-wide store
    // and in the simulator's channel state.
    EXPECT_FALSE(HxVciConfigManager::getInstance().isDeviceOpened(0));
    EXPECT_FALSE(m_sim->isChannelOpen(0, 1, 0));
    EXPECT_FALSE(m_sim->isChannelOpen(0, 5, 0));
}

TEST_F(HxVciDeviceManagerE2e, DeviceHeldByAToolOutlivesTheManagerSafely) {
    // A tool still holds the device when the manager goes: the device's last
    // reports (its destruction) must not reach into the destroyed manager.
    startSim();
    std::atomic<int> statuses{0};
    std::shared_ptr<HxVciDevice> device;
    {
        auto manager = std::make_unique<HxVciDeviceManager>();
        manager->setStatusCallback([&](int, uint8_t) { ++statuses; });
        ASSERT_EQ(manager->openDevice(0), 0);
        device = manager->getDevice(0);
        ASSERT_TRUE(device);
        manager.reset(); // closes the device, clears the callbacks
    }
    // Taken after the manager is destroyed, so any later increase can only come from a report that
    // still got through.
    const int seenWhileManaged = statuses.load();
    EXPECT_GT(seenWhileManaged, 0); // channel and device closes reached it
    EXPECT_EQ(device->close(), HxVciErrDeviceAlreadyClosed);
    device.reset(); // status 6 goes to a forwarder whose manager is gone
    // Runs a pending deferred delete now. Without it the device might not be destroyed yet, and
    // the unchanged count would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(statuses.load(), seenWhileManaged);
}

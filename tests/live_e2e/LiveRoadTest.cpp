// The whole road on loopback: simulated device -> UDP link -> device ->
// UI pump -> CAN view -> model rows; discovery against the simulator; a
// sequence sent to the device and echoed back into the view.

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMessageBox>
#include <QSignalSpy>
#include <cstring>

#include "HxTestSupport.h"
#include "LiveRoadFixture.h"
#include "vci/HxVciScanManager.h"
#include "vci/HxVciSequenceSender.h"
#include "vci/HxVciWireFrame.h"

using LiveTest::waitUntil;

namespace {

using LiveRoad = LiveTest::RoadFixture;

TEST_F(LiveRoad, DiscoveryFindsTheSimulatedDevicesOnce) {
    HxVciScanManager scanner(store());
    EXPECT_TRUE(scanner.scanSync(1000));
    EXPECT_EQ(store().deviceIndexes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(store().canChannelCount(1), 2);
    EXPECT_EQ(store().linChannelCount(1), 1);
    // A lower bound, since a device may answer more than one request; the store above still lists
    // each index once.
    EXPECT_GE(sim->discoveryReplies(), 2u);

    EXPECT_FALSE(scanner.scanSync(300)) << "both devices are known already";
    EXPECT_EQ(store().deviceIndexes().size(), 2u);
}

// The first scanAsync holds the scanner for 400 ms. Both later requests are turned away with a log
// line and leave the running scan alone, so it still finds the two devices.
TEST_F(LiveRoad, ScanWhileAScanRunsIsRefused) {
    HxVciScanManager scanner(store());
    HxTest::LogCapture log;
    scanner.scanAsync(400);
    EXPECT_FALSE(scanner.scanSync(400));
    EXPECT_TRUE(log.contains("Scan is already in progress. Ignoring synchronous request.", 2));
    scanner.scanAsync(400);
    EXPECT_TRUE(log.contains("Scan is already in progress. Ignoring async request.", 2));
    scanner.waitForAsyncScan();
    EXPECT_FALSE(scanner.isScanning());
    EXPECT_EQ(store().deviceIndexes().size(), 2u);
    EXPECT_FALSE(scanner.scanSync(0)) << "a zero budget starts and stops at once";
}

// The expected totals build on each other: 400 + 100 frames give 500, the 50 sent while paused add
// nothing, and of the last 50 only the 20 of channel 1 count, giving 520.
TEST_F(LiveRoad, FramesReachTheModelRowsWithCountersPauseAndFilter) {
    addDevice(0);
    startPump();
    ASSERT_EQ(manager.openDevice(0), 0);
    HxCanViewWindow* view = openCanChannel(0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 1), 0);
    // The simulator has to know the host of device 0 before it can stream to it.
    ASSERT_TRUE(waitUntil([&] { return sim->hasHost(0); }));

    ASSERT_TRUE(sim->sendBurst(0, 0, 400));
    ASSERT_TRUE(sim->sendBurst(0, 1, 100));
    ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount() == 500; }));
    EXPECT_EQ(view->totalCount(), 500u);
    EXPECT_EQ(view->receivedCount(), 500u);
    // Sequence numbers of channel 0 arrive complete and in order.
    uint32_t expected = 0;
    for (const auto& message : view->model()->getAllMessages()) {
        _HxVciCanDataType frame;
        std::memcpy(&frame, message.payload, sizeof(frame));
        // Rows of both channels share one list. Channel 1 is skipped, so expected ends at 400 and
        // not at 500.
        if (message.channelIndex != 0)
            continue;
        uint32_t seq;
        // The simulator puts the sequence number into the first four data bytes.
        std::memcpy(&seq, frame.data, 4);
        ASSERT_EQ(seq, expected++);
        EXPECT_EQ(frame.id, 0x100u);
    }
    EXPECT_EQ(expected, 400u);

    // Paused: whole batches are dropped, nothing is counted.
    view->setPaused(true);
    ASSERT_TRUE(sim->sendBurst(0, 0, 50));
    // 500 frames from before plus these 50. This shows only that they were sent, so the 200 ms
    // below give them time to arrive.
    ASSERT_TRUE(waitUntil([&] { return sim->counters(0).streamedFrames >= 550; }));
    QElapsedTimer settle;
    settle.start();
    // The result is ignored: the condition is just the passing of time, during which a wrongly
    // counted frame would show.
    waitUntil([&] { return settle.elapsed() > 200; });
    EXPECT_EQ(view->totalCount(), 500u);
    view->setPaused(false);

    // Device filter: only channel 1 of device 0.
    view->onUpdateFilters({{0, {1}}});
    ASSERT_TRUE(sim->sendBurst(0, 0, 30));
    ASSERT_TRUE(sim->sendBurst(0, 1, 20));
    // 500 + 20. Reaching 520 is not enough, since frames of channel 0 that slipped through could
    // still follow; the count is checked again after 200 ms.
    ASSERT_TRUE(waitUntil([&] { return view->totalCount() == 520; }));
    settle.restart();
    waitUntil([&] { return settle.elapsed() > 200; });
    EXPECT_EQ(view->totalCount(), 520u);
    EXPECT_EQ(view->model()->rowCount(), 520);
}

// Two frames sent in three rounds make six transmits, which the simulator counts first and the
// view then shows as echoes.
TEST_F(LiveRoad, SequenceIsSentAndEchoedIntoTheView) {
    addDevice(0);
    startPump();
    ASSERT_EQ(manager.openDevice(0), 0);
    HxCanViewWindow* view = openCanChannel(0, 0);
    ASSERT_NE(view, nullptr);

    std::vector<Common::SendFrame> frames;
    for (uint32_t id : {0x321u, 0x322u}) {
        _HxVciCanDataType frame;
        frame.id = id;
        frame.dataLength = 2;
        frame.data[0] = 0xAB;
        Common::SendFrame send;
        // The key is what updateData uses to find a frame in a running sequence.
        send.key = id;
        send.data = buildCanTransmitFrame(0, frame);
        send.delayMs = 1;
        frames.push_back(send);
    }
    HxVciSequenceSender sender(manager);
    QSignalSpy done(&sender, &HxVciSequenceSender::sequenceSendCompleted);
    ASSERT_TRUE(sender.start(0, frames, false, 3, 1));
    EXPECT_FALSE(sender.start(0, frames, false, 3, 1)) << "a second start while running is refused";
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(done[0][0].toInt(), 0);
    EXPECT_FALSE(sender.isRunning());
    // The key 0x321 was part of the sequence, but once the sequence has ended there is nothing
    // left to update.
    EXPECT_EQ(sender.updateData(0x321, {'x'}), -1);
    // The completion signal tells that the sender is through, not that the datagrams have reached
    // the device, hence a wait of its own.
    ASSERT_TRUE(sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.canTransmits >= 6; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return view->transmittedCount() == 6; }));
}

// A zero-length datagram ends device 0's link: the notice names it and the
// reason, and only the views whose filter carried its channels get the line.
// Device 1 streams on; closing device 0 by hand afterwards tells nothing more.
TEST_F(LiveRoad, ALostLinkIsToldInTheViewsThatCarriedTheDevice) {
    addDevice(0);
    addDevice(1);
    startPump();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openDevice(1), 0);
    HxCanViewWindow* both = openCanChannel(0, 0);
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(manager.openChannel(1, HxVciProtocolCan, 0), 0);
    // A second view, opened directly and not by a channel. Its filter is set by hand to device 1,
    // so it must stay silent about device 0.
    auto* deviceOneOnly = static_cast<HxCanViewWindow*>(helper->openViewWindow(HxVciWindowCan));
    ASSERT_NE(deviceOneOnly, nullptr);
    deviceOneOnly->onUpdateFilters({{1, {0, 1}}});
    // Both devices need a known host: device 0 for the injected datagram, device 1 for the burst
    // later on.
    ASSERT_TRUE(waitUntil([&] { return sim->hasHost(0) && sim->hasHost(1); }));

    ASSERT_TRUE(sim->injectDatagram(0, {}));
    QMessageBox* notice = nullptr;
    // The assignment inside the condition keeps the pointer that ended the wait for the checks
    // below.
    ASSERT_TRUE(waitUntil([&] { return (notice = helper->linkLostNotice(0)) != nullptr; }));
    const std::string reason = "Connection closed by server: " + sim->deviceAddress(0);
    EXPECT_TRUE(notice->text().contains("Device0")) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(QString::fromStdString(reason))) << notice->text().toStdString();
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(both->linkNotice(), QString::fromStdString("Device0 link lost: " + reason));
    EXPECT_TRUE(deviceOneOnly->linkNotice().isEmpty()) << "its filter never carried device 0";
    EXPECT_EQ(helper->linkLostNotice(1), nullptr);

    // Device 1 still reaches the filtered view.
    ASSERT_TRUE(sim->sendBurst(1, 0, 20));
    EXPECT_TRUE(waitUntil([&] { return deviceOneOnly->totalCount() >= 20; }));

    // Closed by the user: no loss to tell.
    notice->close();
    ASSERT_EQ(manager.closeChannel(1, HxVciProtocolCan, 0), 0);
    ASSERT_EQ(manager.closeDevice(1), 0);
    // The result is not checked. The wait and the processEvents after it give a wrongly raised
    // notice the chance to appear before its absence is tested.
    waitUntil([&] { return !store().isDeviceOpened(1); });
    QCoreApplication::processEvents();
    EXPECT_EQ(helper->linkLostNotice(1), nullptr);
    EXPECT_TRUE(deviceOneOnly->linkNotice().isEmpty());
}

// Runs without startPump, since only the sender, the manager and the simulator take part.
TEST_F(LiveRoad, SequenceOutlivesTheManagersDeviceAndEndsWithTheLinkError) {
    addDevice(0);
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 0), 0);
    _HxVciCanDataType frame;
    frame.id = 0x55;
    Common::SendFrame send;
    send.data = buildCanTransmitFrame(0, frame);
    send.periodMs = 1;
    HxVciSequenceSender sender(manager);
    QSignalSpy done(&sender, &HxVciSequenceSender::sequenceSendCompleted);
    ASSERT_TRUE(sender.start(0, {send}, true, 0, 1)); // endless
    // Three transmits prove that the sequence is under way, so the close below hits it in the
    // middle of its work.
    ASSERT_TRUE(sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.canTransmits >= 3; }, 5000));
    // The manager closes and drops the device; the running sequence still
    // holds it and gets the link's refusal instead of a dangling pointer.
    ASSERT_EQ(manager.closeDevice(0), 0);
    EXPECT_EQ(manager.getDevice(0), nullptr);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    // A negative result tells the link error apart from the 0 of a sequence that ran to its end.
    EXPECT_LT(done[0][0].toInt(), 0);
    EXPECT_FALSE(sender.isRunning());
}

// Device 3 is neither in the store nor opened, so start has to fail before anything is sent and
// say why in the log.
TEST_F(LiveRoad, SequenceSenderRefusesADeviceThatIsNotOpen) {
    HxVciSequenceSender sender(manager);
    HxTest::LogCapture log;
    Common::SendFrame frame;
    // The bytes are arbitrary; the list only must not be empty, or the other refusal further down
    // would be met.
    frame.data = {0xAA, 0x55};
    EXPECT_FALSE(sender.start(3, {frame}, false, 1, 0));
    EXPECT_TRUE(log.contains("Device 3 handle not found", 3));
    EXPECT_TRUE(log.contains("Failed to initialize sequence sender for device 3", 3));
    // The device is still missing, yet the empty list is what gets reported, so this check does
    // not wait for a successful lookup.
    EXPECT_FALSE(sender.start(3, {}, false, 1, 0));
    EXPECT_TRUE(log.contains("Send queue is empty for device 3", 3));
    sender.stop(); // idle: nothing happens
}

} // namespace

/*
 * Runs a real HxMasterWindowHelper against recording views and fake analysis windows, and checks
 * what arrives at them, what is logged and what the queue counters say. A test marks a channel in
 * the store and reports it through onStatus; from then on the helper accepts batches, and a drain
 * thread passes them on. Results of a drain are therefore polled with waitUntil, while refusals at
 * the queue can be checked at once. Closed views and windows go away by deferred delete, which the
 * tests flush by hand. Device threads started by a test are joined before its body ends, since
 * they use its locals and the helper.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "HxTestSupport.h"
#include "PumpTestWorld.h"
#include "app/HXMasterWindowHelper.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"

namespace {

// Copies the frame into the payload as raw bytes, the form a receiver has to copy back out. Only
// the id and the kind are set here; the other fields keep their defaults.
_HxVciMessage canMessage(uint32_t id) {
    _HxVciCanDataType frame;
    frame.id = id;
    frame.kind = HxVciCanKindRx;
    _HxVciMessage message;
    std::memcpy(message.payload, &frame, sizeof(frame));
    return message;
}

// Ids run from 0 to count - 1, and a count of 0 gives an empty batch. The LIN test uses these CAN
// frames too, which works because RecordingView counts messages without decoding them.
std::vector<_HxVciMessage> burst(size_t count) {
    std::vector<_HxVciMessage> batch;
    for (size_t i = 0; i < count; ++i)
        batch.push_back(canMessage(uint32_t(i)));
    return batch;
}

// A view that records the size of every batch it is handed.
class RecordingView : public HxVciBaseViewWindow {
public:
    explicit RecordingView(uint8_t type, QWidget* parent) : HxVciBaseViewWindow(type, parent) {}
    // Has to happen in this destructor: by the time the base destructor runs, the mutex and the
    // vector below are already destroyed and appendMessages no longer resolves to this class.
    ~RecordingView() override { beginTeardown(); }
    void stopRecorder() override {}
    // Size and total change under one lock, so a test polling while batches still arrive does not
    // read them half updated.
    void appendMessages(const std::vector<_HxVciMessage>& batch) override {
        std::lock_guard lock(mutex);
        sizes.push_back(batch.size());
        total += batch.size();
    }
    void onUpdateData() override {}
    void onUpdateUi() override {}
    // Returns a copy made under the lock, so the caller can compare or iterate it while further
    // batches come in.
    std::vector<size_t> batchSizes() {
        std::lock_guard lock(mutex);
        return sizes;
    }
    size_t received() {
        std::lock_guard lock(mutex);
        return total;
    }

private:
    // Guards both sizes and total.
    std::mutex mutex;
    std::vector<size_t> sizes;
    size_t total = 0;
};

using HxTest::waitUntil;

// Common fixture: one device, number 0, with two CAN channels and one LIN channel, none of them
// opened. A test that wants messages delivered must call openChannel first.
class PumpTest : public ::testing::Test, protected PumpTestWorld {
protected:
    void SetUp() override {
        // The size is fixed because the tiling tests compare exact rectangles, such as 800 x 300
        // for one of two stacked views.
        mainWindow.resize(800, 600);
        area = new QMdiArea(&mainWindow);
        area->setGeometry(0, 0, 800, 600);
        // queueLimit() is virtual and is called here rather than in a constructor, so the override
        // of a derived fixture takes effect.
        helper = std::make_unique<HxMasterWindowHelper>(&mainWindow, manager, store, queueLimit());
        helper->setViewFactory([](uint8_t type, QWidget* parent) { return new RecordingView(type, parent); });
        helper->initialize(area);
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        device.linChannels.resize(1);
        store.addDevice(0, device);
    }
    // The views go first, while the helper still exists to handle their removal. Their deferred
    // deletes are sent by hand because processEvents is not bound to run them outside a running
    // event loop.
    void TearDown() override {
        helper->closeAllViewWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.reset();
    }
    virtual size_t queueLimit() const { return HxMasterWindowHelper::DefaultQueueLimit; }

    // The store must be updated before onStatus, which carries no channel number: the helper can
    // learn which channel is open only from the store. Protocol 1 means CAN here, and any other
    // value is reported as LIN. processEvents then lets a posted status arrive before the caller
    // goes on.
    void openChannel(int protocol, int channel) {
        store.setChannelStatus(0, protocol, channel, 1);
        helper->onStatus(0, protocol == 1 ? HxVciStatusCanOpened : HxVciStatusLinOpened);
        QCoreApplication::processEvents();
    }
    // Same order as openChannel. The driver of a bus keeps running while another of its channels
    // is still open.
    void closeChannel(int protocol, int channel) {
        store.setChannelStatus(0, protocol, channel, 0);
        helper->onStatus(0, protocol == 1 ? HxVciStatusCanClosed : HxVciStatusLinClosed);
        QCoreApplication::processEvents();
    }
    std::vector<QString> titles() {
        std::vector<QString> out;
        for (auto* view : helper->viewWindows())
            out.push_back(view->windowTitle());
        return out;
    }
    // The view must not be used after this call, as its deletion is flushed here. The delete comes
    // before processEvents because the removal is what causes the re-tiling.
    void closeView(HxVciBaseViewWindow* view) {
        view->parentWidget()->close(); // the MDI sub-window
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(); // the re-tiling that follows a removal
    }
};

// The signals are counted along with the views: going from stopped to running opens a view, clears
// once and reports one status. A second channel finds the driver running, so the counts of views
// and clears must stay at 1.
TEST_F(PumpTest, FirstCanChannelOpensOneViewAndClearsCanViews) {
    std::vector<int> clears;
    QObject::connect(helper.get(), &HxMasterWindowHelper::sigClearViewWindow, [&](uint8_t type) { clears.push_back(type); });
    QSignalSpy statuses(helper.get(), &HxMasterWindowHelper::sigVciStatusChanged);
    openChannel(1, 0);
    EXPECT_TRUE(helper->isCanDriverRunning());
    EXPECT_FALSE(helper->isLinDriverRunning());
    ASSERT_EQ(helper->viewWindows().size(), 1u);
    EXPECT_EQ(helper->viewWindows()[0]->windowType(), HxVciWindowCan);
    EXPECT_EQ(titles(), std::vector<QString>{"View1 For CAN"});
    EXPECT_EQ(clears, std::vector<int>{HxVciWindowCan});
    EXPECT_EQ(statuses.count(), 1);

    openChannel(1, 1);
    EXPECT_EQ(helper->viewWindows().size(), 1u) << "the second CAN channel opens no view";
    EXPECT_EQ(clears.size(), 1u) << "nor clears again";

    closeChannel(1, 0);
    EXPECT_TRUE(helper->isCanDriverRunning()) << "channel 1 still open";
    closeChannel(1, 1);
    EXPECT_FALSE(helper->isCanDriverRunning());
}

// The DBC view already serves the CAN bus, so opening a CAN channel adds nothing. A LIN channel
// finds no view of its own family and gets a second one.
TEST_F(PumpTest, DbcViewCountsAsCanFamily) {
    helper->openViewWindow(HxVciWindowDbc);
    openChannel(1, 0);
    ASSERT_EQ(helper->viewWindows().size(), 1u);
    EXPECT_EQ(helper->viewWindows()[0]->windowType(), HxVciWindowDbc);
    openChannel(5, 0);
    EXPECT_EQ(titles(), (std::vector<QString>{"View1 For DBC", "View2 For LIN"}));
}

// Types 1, 5, 16 and 17 become the CAN, LIN, DBC and LDF views and take up all four places. The
// refused fifth request returns null and leaves the existing views and their numbers alone.
TEST_F(PumpTest, FifthViewIsRefusedWithTheWarning) {
    for (uint8_t type : {1, 5, 16, 17})
        ASSERT_NE(helper->openViewWindow(type), nullptr);
    EXPECT_EQ(helper->openViewWindow(1), nullptr);
    ASSERT_EQ(prompt.count(Common::UiPrompt::Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Warning)->title, "Warnning");
    EXPECT_TRUE(prompt.last(Common::UiPrompt::Kind::Warning)->text.startsWith("The view is full"));
    EXPECT_EQ(helper->viewWindows().size(), 4u);
    EXPECT_EQ(helper->openViewWindow(2), nullptr) << "unknown types are refused silently... after the full check";
    EXPECT_EQ(titles(), (std::vector<QString>{"View1 For CAN", "View2 For LIN", "View3 For DBC", "View4 For LDF"}));
}

// No view is open, so the refusal cannot come from the limit of four and must come from the type
// itself.
TEST_F(PumpTest, UnknownTypeCreatesNothingAndSaysNothing) {
    EXPECT_EQ(helper->openViewWindow(2), nullptr);
    EXPECT_EQ(helper->openViewWindow(15), nullptr);
    EXPECT_TRUE(helper->viewWindows().empty());
    EXPECT_EQ(prompt.requests().size(), 0u);
}

// Closing the first of three views moves the others up: numbers restart at 1, and the two that
// remain share the height of 600 as two rows of 300.
TEST_F(PumpTest, ClosingRenumbersAndRetiles) {
    auto* can = helper->openViewWindow(1);
    helper->openViewWindow(5);
    helper->openViewWindow(16);
    closeView(can);
    EXPECT_EQ(titles(), (std::vector<QString>{"View1 For LIN", "View2 For DBC"}));
    const auto subs = area->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, 800, 300));
    EXPECT_EQ(subs[1]->geometry(), QRect(0, 300, 800, 300));
}

// One view fills the area. With three, the first takes the left half at full height and the others
// split the right half; with four they form a 2 x 2 grid, filled row by row.
TEST_F(PumpTest, TilingGeometry) {
    helper->openViewWindow(1);
    EXPECT_EQ(area->subWindowList()[0]->geometry(), QRect(0, 0, 800, 600));
    helper->openViewWindow(5);
    helper->openViewWindow(16);
    auto subs = area->subWindowList(QMdiArea::CreationOrder);
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, 400, 600));
    EXPECT_EQ(subs[1]->geometry(), QRect(400, 0, 400, 300));
    EXPECT_EQ(subs[2]->geometry(), QRect(400, 300, 400, 300));
    helper->openViewWindow(17);
    // Fetched again because the earlier list holds only the first three sub-windows.
    subs = area->subWindowList(QMdiArea::CreationOrder);
    const QRect grid[] = {{0, 0, 400, 300}, {400, 0, 400, 300}, {0, 300, 400, 300}, {400, 300, 400, 300}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(subs[i]->geometry(), grid[i]) << i;
}

// The full-batch warning goes through a throttle: the first line in full,
// then "<text>: N more in the last T ms" once a second.
struct FullDrainLines {
    int full = 0;     // lines of the text alone
    int summaries = 0;
    int counted = 0;  // what the summaries stand for
};

// Sorts the warning lines by what follows the text. In "...continuing to drain...: 3 more in the
// last 1000 ms" the ": " is found after the text, and std::stoi reads the 3 and stops at the
// space. A line with nothing of the kind after the text counts as full.
FullDrainLines fullDrainLines(const HxTest::LogCapture& log) {
    static const std::string text = "UI message buffer may be full, continuing to drain...";
    FullDrainLines out;
    for (const auto& [level, line] : log.lines()) {
        if (level != Common::LogWarning)
            continue;
        const auto at = line.find(text);
        if (at == std::string::npos)
            continue;
        // Starting past the text keeps a ": " in front of it, in a prefix for instance, from being
        // taken for a count.
        const auto more = line.find(": ", at + text.size());
        if (more == std::string::npos) {
            ++out.full;
        } else {
            ++out.summaries;
            out.counted += std::stoi(line.substr(more + 2));
        }
    }
    return out;
}

// Time stands still unless a test calls advance, so the throttle's one-second interval cannot run
// out on a slow machine.
class PumpFakeClockTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        // Set after the base SetUp, which creates the helper, and before a channel is opened. The
        // lambda uses this fixture's member, so the helper has to be gone before the fixture is;
        // TearDown sees to that.
        helper->setDropWarningClock([this] { return std::chrono::steady_clock::time_point(now.load()); });
    }
    // The separate load and store are enough because only the test thread changes the time. The
    // member is atomic for the drain thread, which reads it.
    void advance(std::chrono::milliseconds by) { now = now.load() + by; }
    std::atomic<std::chrono::steady_clock::duration> now{std::chrono::hours(1)};
};

// Tiled views follow the area's size (the lower ones would otherwise hang
// below a smaller area, counter line and all); views the user moved stay.
TEST_F(PumpTest, TiledViewsFollowTheAreaAndArrangedOnesStay) {
    // Qt holds back resize events of hidden widgets, so the window must be shown for the resizes
    // below to reach the area.
    mainWindow.show();
    helper->openViewWindow(1);
    helper->openViewWindow(5);
    const auto settled = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    area->resize(600, 400);
    settled();
    auto subs = area->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(subs.size(), 2);
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, 600, 200));
    EXPECT_EQ(subs[1]->geometry(), QRect(0, 200, 600, 200));

    subs[1]->setGeometry(50, 60, 300, 200); // arranged by hand
    // One view moved by hand ends the tiling for both: the untouched first view also keeps 600 x
    // 200 instead of growing to 700 x 250.
    area->resize(700, 500);
    settled();
    EXPECT_EQ(subs[0]->geometry(), QRect(0, 0, 600, 200));
    EXPECT_EQ(subs[1]->geometry(), QRect(50, 60, 300, 200));
}

// 5000 messages leave as 2000, 2000 and 1000. The two full batches fall within the same frozen
// second: the first is logged in full, the second is only counted and shows up in the summary once
// the clock has moved on.
TEST_F(PumpFakeClockTest, BurstIsDrainedInBatchesOf2000WithWarnings) {
    openChannel(1, 0);
    auto* view = static_cast<RecordingView*>(helper->viewWindows().at(0));
    HxTest::LogCapture log;
    helper->onCanMessages(burst(5000)); // one bulk enqueue: visible to the drain at once
    ASSERT_TRUE(waitUntil([&] { return view->received() == 5000; }));
    EXPECT_EQ(view->batchSizes(), (std::vector<size_t>{2000, 2000, 1000}));
    advance(std::chrono::seconds(1)); // the next tick logs the count
    ASSERT_TRUE(waitUntil([&] { return fullDrainLines(log).summaries == 1; }));
    const FullDrainLines lines = fullDrainLines(log);
    EXPECT_EQ(lines.full, 1);
    EXPECT_EQ(lines.full + lines.counted, 2) << "two full batches, each counted";
}

// A round of 4500 gives 2000, 2000 and 500, so ten rounds make 20 full batches.
TEST_F(PumpFakeClockTest, FloodOfFullBatchesLogsOneLineThenOneCountPerSecond) {
    openChannel(1, 0);
    auto* view = static_cast<RecordingView*>(helper->viewWindows().at(0));
    HxTest::LogCapture log;
    size_t sent = 0;
    for (int i = 0; i < 10; ++i) {
        helper->onCanMessages(burst(4500));
        sent += 4500;
        // Waiting out each round keeps its last 500 messages from joining the next one. Run
        // together, the 45000 messages would make 22 full batches instead of 20.
        ASSERT_TRUE(waitUntil([&] { return view->received() == sent; }));
    }
    const auto sizes = view->batchSizes();
    const int fullBatches = int(std::count(sizes.begin(), sizes.end(), HxMasterWindowHelper::DrainBatch));
    ASSERT_GE(fullBatches, 20);
    FullDrainLines lines = fullDrainLines(log);
    EXPECT_EQ(lines.full, 1) << "one line in full within the second";
    EXPECT_EQ(lines.summaries, 0);

    advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return fullDrainLines(log).summaries == 1; }));
    lines = fullDrainLines(log);
    // One line in full plus a summary of 19 accounts for the 20 batches.
    EXPECT_EQ(lines.full + lines.counted, fullBatches) << "nothing lost from the count";

    // The next second of flood gives one more count line, not a line per batch.
    helper->onCanMessages(burst(4500));
    sent += 4500;
    ASSERT_TRUE(waitUntil([&] { return view->received() == sent; }));
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return fullDrainLines(log).summaries == 2; }));
    lines = fullDrainLines(log);
    const auto later = view->batchSizes();
    EXPECT_EQ(lines.full, 1);
    // The extra round adds two full batches, both counted in the second summary: 1 + 19 + 2 = 22.
    // That full stays at 1 shows that a new second does not start with another full line.
    EXPECT_EQ(lines.full + lines.counted, int(std::count(later.begin(), later.end(), HxMasterWindowHelper::DrainBatch)));
}

// The view is opened before the channel, so it is the one that receives the batches. Its total of
// exactly 3 also shows that the 10 messages sent earlier were not kept for later.
TEST_F(PumpTest, BatchesAreDroppedWhileTheDriverIsStopped) {
    auto* view = static_cast<RecordingView*>(helper->openViewWindow(1));
    helper->onCanMessages(burst(10));
    helper->onCanMessages({});
    EXPECT_EQ(helper->canQueued(), 0u) << "dropped at the door";
    openChannel(1, 0);
    helper->onCanMessages(burst(3));
    ASSERT_TRUE(waitUntil([&] { return view->received() == 3; }));
    closeChannel(1, 0);
    helper->onCanMessages(burst(7));
    EXPECT_EQ(helper->canQueued(), 0u);
    EXPECT_EQ(view->received(), 3u);
}

// Both views exist before the channel opens, so the helper adds none of its own. The 2500 messages
// arrive as 2000 and 500, and the CAN view is checked only after all of them were delivered.
TEST_F(PumpTest, LinDrainTakesOneBatchPerTick) {
    auto* lin = static_cast<RecordingView*>(helper->openViewWindow(5));
    auto* can = static_cast<RecordingView*>(helper->openViewWindow(1));
    openChannel(5, 0);
    helper->onLinMessages(burst(2500));
    ASSERT_TRUE(waitUntil([&] { return lin->received() == 2500; }));
    EXPECT_EQ(lin->batchSizes(), (std::vector<size_t>{2000, 500}));
    EXPECT_EQ(can->received(), 0u) << "LIN batches go to LIN-family views only";
}

TEST_F(PumpTest, StatusFromAnotherThreadArrivesOnTheGuiThread) {
    QThread* guiThread = QThread::currentThread();
    QThread* emittedOn = nullptr;
    int seen = -1;
    QObject::connect(helper.get(), &HxMasterWindowHelper::sigVciStatusChanged, helper.get(), [&](int device, uint8_t cmd) {
        emittedOn = QThread::currentThread();
        seen = device * 10 + cmd;
    });
    std::thread([&] { helper->onStatus(3, HxVciStatusDeviceClosed); }).join();
    // The thread has been joined, so onStatus has already returned; the status is still waiting
    // for this thread to process events, which waitUntil does.
    EXPECT_EQ(seen, -1) << "posted, not called directly";
    ASSERT_TRUE(waitUntil([&] { return seen != -1; }));
    // Device 3 and command 5 are packed into one number, 3 * 10 + 5.
    EXPECT_EQ(seen, 35);
    EXPECT_EQ(emittedOn, guiThread);
}

TEST_F(PumpTest, ShutdownClosesViewsAndStopsDrivers) {
    openChannel(1, 0);
    openChannel(5, 0);
    int receivers = 0;
    // Connected after the channels were opened, so their status signals are not counted.
    QObject::connect(helper.get(), &HxMasterWindowHelper::sigVciStatusChanged, [&](int, uint8_t) { ++receivers; });
    helper->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(helper->viewWindows().empty());
    EXPECT_FALSE(helper->isCanDriverRunning());
    EXPECT_FALSE(helper->isLinDriverRunning());
    // Called directly instead of through onStatus, so the count of 0 cannot be due to a posted
    // event that was not yet delivered.
    helper->handleVciStatus(0, HxVciStatusDeviceClosed);
    EXPECT_EQ(receivers, 0) << "status receivers were disconnected";
}

// Mostly a test of lifetimes: views are opened and destroyed while a thread keeps sending, and a
// batch handed to a destroyed view would show as a crash or a sanitizer report.
TEST_F(PumpTest, ViewsClosingWhileStreamingAreNeverServedAfterTeardown) {
    openChannel(1, 0);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        const auto batch = burst(50);
        while (!stop.load()) {
            helper->onCanMessages(batch);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 30; ++round) {
        // Alternates between CAN and DBC views, both of which are fed from the CAN queue. With the
        // view opened by the channel there are at most two at a time, well below the limit of
        // four.
        auto* view = helper->openViewWindow(round % 2 ? 1 : 16);
        if (!view)
            continue;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        closeView(view);
    }
    stop = true;
    device.join();
    EXPECT_LE(helper->viewWindows().size(), 1u);
}

// A second helper after the first is gone, fed by the same device thread:
// producer tokens of the first queue must not dangle.
TEST(PumpLifetime, SecondHelperOnTheSameProducerThread) {
    // The store and the manager are declared before the helpers that are built on them, so they
    // are destroyed after them.
    HxVciConfigManager store;
    HxVciDeviceManager manager;
    HxVciDeviceConfig device;
    device.canChannels.resize(1);
    store.addDevice(0, device);
    store.setChannelStatus(0, 1, 0, 1);
    auto helper = std::make_unique<HxMasterWindowHelper>(nullptr, manager, store);
    helper->handleVciStatus(0, HxVciStatusCanOpened);
    std::mutex step;
    std::condition_variable cv;
    // The producer sets phase 1 once it has fed the first helper, and the main thread sets phase 2
    // once the second is ready. This handshake is also what keeps the two threads from using the
    // helper pointer at the same time.
    int phase = 0;
    std::thread producer([&] {
        helper->onCanMessages(burst(5));
        {
            std::unique_lock lock(step);
            phase = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return phase == 2; });
        }
        helper->onCanMessages(burst(5));
        // Has to be asked on the producer thread, whose tokens are meant. It has fed two queues,
        // but only the token of the living one may remain.
        EXPECT_EQ(HxVciMessageQueue::threadTokenCount(), 1u);
    });
    {
        std::unique_lock lock(step);
        cv.wait(lock, [&] { return phase == 1; });
        // The new helper is built before the assignment destroys the old one, so both exist for a
        // moment.
        helper = std::make_unique<HxMasterWindowHelper>(nullptr, manager, store);
        // Must come before phase 2: with its driver stopped, the second helper would drop the
        // producer's batch without queueing it.
        helper->handleVciStatus(0, HxVciStatusCanOpened);
        phase = 2;
        cv.notify_all();
    }
    producer.join();
    helper.reset();
}

// A cap below the batch size of 1500 used in the test makes each batch overflow by itself, however
// fast the queue is drained.
class CappedPumpTest : public PumpTest {
protected:
    size_t queueLimit() const override { return 1000; }
};

TEST_F(CappedPumpTest, QueueBeyondItsCapDropsWithOneWarningPerInterval) {
    // The drain thread reads the clock too, until the fixture stops the
    // helper after this body: the clock owns its time and reads it atomically.
    using Clock = std::chrono::steady_clock;
    auto time = std::make_shared<std::atomic<Clock::duration>>(std::chrono::hours(1));
    helper->setDropWarningClock([time] { return Clock::time_point(time->load()); });
    struct {
        std::shared_ptr<std::atomic<Clock::duration>> time;
        void operator+=(Clock::duration step) { time->store(time->load() + step); }
    } now{time};
    openChannel(1, 0);
    HxTest::LogCapture log;
    auto warnings = [&log] {
        int count = 0;
        for (const auto& [level, text] : log.lines())
            count += level == 2 && text.find("UI CAN message queue is full") != std::string::npos;
        return count;
    };
    for (int i = 0; i < 20; ++i)
        helper->onCanMessages(burst(1500)); // each batch alone exceeds the cap
    // 20 x 1500: a batch that does not fit is refused whole, not cut down to the 1000 that would
    // fit.
    EXPECT_EQ(helper->canDropped(), 30000u);
    EXPECT_EQ(warnings(), 1) << "rate-limited";
    // The first drop is logged at once, so its line covers only the first batch.
    EXPECT_TRUE(log.contains("dropped 1500 messages", 2));

    // One millisecond short of the five-second interval, so this drop is counted but not logged;
    // the next step reaches 5000 ms exactly.
    now += std::chrono::milliseconds(4999);
    helper->onCanMessages(burst(1500));
    EXPECT_EQ(warnings(), 1);
    now += std::chrono::milliseconds(1);
    helper->onCanMessages(burst(1500));
    EXPECT_EQ(warnings(), 2);
    // The 19 silent drops of the loop, the one at 4999 ms and the one now: 21 x 1500 = 31500. The
    // 1500 already reported are not included.
    EXPECT_TRUE(log.contains("dropped 31500 messages", 2)) << "every drop since the last line";
}

} // namespace

namespace {

// A delete-on-close analysis window that counts what it was handed.
class FakeAnalysisWindow : public QWidget, public HxAnalysisWindowLink {
public:
    explicit FakeAnalysisWindow(QWidget* parent) : QWidget(parent, Qt::Window) { setAttribute(Qt::WA_DeleteOnClose); }
    QWidget* window() override { return this; }
    // Empties the caller's batch, as a window that takes over the messages may do. This is why the
    // pump has to serve it after the views.
    void appendMessages(std::vector<_HxVciMessage>& batch) override {
        taken += batch.size();
        batch.clear();
    }
    void addSignal(uint32_t id, const QString& name) override { signalsAdded.push_back({id, name}); }
    // Atomic because a test polls it while the pump is still adding to it.
    std::atomic<size_t> taken{0};
    std::vector<std::pair<uint32_t, QString>> signalsAdded;
};

// The window belongs to the bus, not to the type asked for: a request for DBC (16) finds the
// window made for CAN (1).
TEST_F(PumpTest, AnalysisWindowIsCreatedOnDemandServedLastAndDetachedBeforeDeletion) {
    int created = 0;
    helper->setAnalysisWindowFactory([&](uint8_t type, QWidget* parent) {
        ++created;
        EXPECT_EQ(type, HxVciWindowCan);
        return new FakeAnalysisWindow(parent);
    });
    helper->onAddAnalysisSignal(1, 0x123, "Speed");
    auto* window = static_cast<FakeAnalysisWindow*>(helper->analysisWindow(1));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->signalsAdded.size(), 1u);
    helper->showSignalAnalysisWindow(16);
    EXPECT_EQ(created, 1) << "one window per bus";

    auto* view = static_cast<RecordingView*>(helper->openViewWindow(1));
    openChannel(1, 0);
    helper->onCanMessages(burst(100));
    ASSERT_TRUE(waitUntil([&] { return window->taken.load() == 100; }));
    // Needs no wait of its own: the window has its 100 messages, and the views were served before
    // it.
    EXPECT_EQ(view->received(), 100u) << "views see the batch before the window takes it over";

    // Close it while a device thread streams: the pump must let go first.
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop.load())
            helper->onCanMessages(burst(20));
    });
    window->close();
    // Destroys the window, so the pointer must not be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(helper->analysisWindow(1), nullptr);
    stop = true;
    device.join();

    helper->showSignalAnalysisWindow(1);
    EXPECT_EQ(created, 2) << "a closed window is created anew";
}

// The main window deletes its children directly at exit: no close, no
// deferred delete, only the destroyed signal of a half-destroyed object.
TEST_F(PumpTest, AnalysisWindowDeletedDirectlyIsDetachedWithoutTouchingIt) {
    helper->setAnalysisWindowFactory([](uint8_t, QWidget* parent) { return new FakeAnalysisWindow(parent); });
    helper->showSignalAnalysisWindow(5);
    auto* window = static_cast<FakeAnalysisWindow*>(helper->analysisWindow(5));
    ASSERT_NE(window, nullptr);
    delete window;
    // Checked without processing events in between, so the helper must let go during the delete
    // itself.
    EXPECT_EQ(helper->analysisWindow(5), nullptr);
    EXPECT_EQ(helper->analysisWindow(1), nullptr);
}

// Asking for 1 a second time opens nothing new, so three requests make two windows.
TEST_F(PumpTest, EveryDcuChoiceOpensAnotherWindow) {
    std::vector<QWidget*> windows;
    helper->setDcuWindowFactory([&](QWidget* parent) {
        windows.push_back(new QWidget(parent, Qt::Window));
        return windows.back();
    });
    helper->openDcuTestWindow(1);
    helper->openDcuTestWindow(1);
    helper->openDcuTestWindow(5);
    ASSERT_EQ(windows.size(), 2u);
    // Being children of the helper, the windows are deleted along with it.
    EXPECT_EQ(windows[0]->parent(), helper.get());
    EXPECT_TRUE(windows[1]->isVisible());
}

} // namespace

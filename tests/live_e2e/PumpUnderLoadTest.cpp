// The road under load with a stalled GUI thread: the simulated device
// streams 50,000 frames/s while the GUI thread is blocked for 3 s, and for
// the first half of it the CAN driver thread is held up too (by the signal
// analysis window), so both the pump's queue and the view's fill. Every
// queue stays within its cap, and every frame the simulator sent is
// accounted for: dropped by the pump, dropped by the view, or taken into
// the view's model.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "LiveRoadFixture.h"

using LiveTest::waitUntil;

namespace {

// AddressSanitizer keeps freed memory in its quarantine (256 MB by default)
// instead of handing it back, so resident memory there measures the
// sanitizer, not what the road holds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool QuarantinedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool QuarantinedAllocator = true;
#else
constexpr bool QuarantinedAllocator = false;
#endif
#else
constexpr bool QuarantinedAllocator = false;
#endif

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Samples the fill of both queues and the resident memory from a thread of
// its own while the GUI thread is blocked.
class QueueWatch {
public:
    QueueWatch(const HxMasterWindowHelper& pump, const HxCanViewModel& model) : m_thread([this, &pump, &model] {
        while (!m_stop.load()) {
            m_pumpPeak = std::max(m_pumpPeak.load(), pump.canQueued());
            m_viewPeak = std::max(m_viewPeak.load(), model.queuedApprox());
            m_residentPeak = std::max(m_residentPeak.load(), residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a sampling period, not a wait
        }
    }) {}
    ~QueueWatch() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    size_t pumpPeak() const { return m_pumpPeak; }
    size_t viewPeak() const { return m_viewPeak; }
    long residentPeak() const { return m_residentPeak; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_pumpPeak{0};
    std::atomic<size_t> m_viewPeak{0};
    std::atomic<long> m_residentPeak{0};
    std::thread m_thread;
};

// An analysis window that holds the driver thread in its hand-over until it
// is released, and counts what it was handed.
class StallingAnalysisWindow : public QWidget, public HxAnalysisWindowLink {
public:
    explicit StallingAnalysisWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}
    QWidget* window() override { return this; }
    void appendMessages(std::vector<_HxVciMessage>& batch) override {
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return m_open; });
        m_taken += batch.size();
        batch.clear();
    }
    void addSignal(uint32_t, const QString&) override {}
    void release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_released.notify_all();
    }
    uint64_t taken() {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    uint64_t m_taken = 0;
};

class PumpUnderLoad : public LiveTest::RoadFixture {
protected:
    // A member: devices may still deliver until the fixture closes them.
    std::atomic<uint64_t> delivered{0};
};

TEST_F(PumpUnderLoad, StalledGuiThreadKeepsQueuesWithinTheirCapsAndEveryFrameIsAccountedFor) {
    constexpr size_t ViewQueueLimit = 20000;
    constexpr size_t PumpQueueLimit = 30000;
    constexpr double FramesPerSecondPerChannel = 25000; // two channels: 50,000 frames/s
    constexpr uint64_t FramesWhileBlocked = 150000;      // 3 s at that rate

    addDevice(0);
    startPump(ViewQueueLimit, PumpQueueLimit);
    StallingAnalysisWindow* analysis = nullptr;
    helper->setAnalysisWindowFactory([&analysis](uint8_t, QWidget* parent) {
        return analysis = new StallingAnalysisWindow(parent);
    });
    helper->showSignalAnalysisWindow(HxVciWindowCan);
    ASSERT_NE(analysis, nullptr);
    // Whatever fails below, the driver is let go before the pump shuts down.
    const std::unique_ptr<StallingAnalysisWindow, void (*)(StallingAnalysisWindow*)> releaseAtExit(
        analysis, [](StallingAnalysisWindow* window) { window->release(); });
    // Count what the device layer hands to the pump, then pass it on.
    manager.setCanCallback([&](const std::vector<_HxVciMessage>& batch) {
        delivered += batch.size();
        helper->onCanMessages(batch);
    });
    ASSERT_EQ(manager.openDevice(0), 0);
    HxCanViewWindow* view = openCanChannel(0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 1), 0);
    ASSERT_TRUE(waitUntil([&] { return sim->hasHost(0); }));
    HxCanViewModel& model = *view->model();

    QueueWatch watch(*helper, model);
    const long residentBefore = residentBytes();
    sim->setStreamRate(FramesPerSecondPerChannel);
    // The GUI thread blocks here: no timer of the view runs while the
    // simulator streams for about 3 s. The driver thread is held for the
    // first half.
    const auto streamed = [this](uint64_t frames) {
        return sim->waitFor(0, [frames](const HxVciSim::DeviceCounters& c) { return c.streamedFrames >= frames; },
                            20000);
    };
    const bool firstHalf = streamed(FramesWhileBlocked / 2);
    analysis->release();
    ASSERT_TRUE(firstHalf);
    ASSERT_TRUE(streamed(FramesWhileBlocked));
    sim->setStreamRate(0);
    EXPECT_LE(model.queuedApprox(), ViewQueueLimit);

    // Let the road run dry: what was sent has arrived and every queue is empty.
    uint64_t sent = 0;
    ASSERT_TRUE(waitUntil([&] {
        const uint64_t now = sim->counters(0).streamedFrames;
        const bool stable = now == sent;
        sent = now;
        return stable && delivered.load() == sent && helper->canQueued() == 0 && model.queuedApprox() == 0;
    }, 20000)) << "sent " << sent << ", delivered " << delivered.load();
    watch.stop();

    const uint64_t pumpDropped = helper->canDropped();
    const uint64_t viewDropped = model.droppedCount();
    const uint64_t shown = model.takenCount();
    EXPECT_GT(pumpDropped, 0u) << "the held driver must have filled the pump's queue";
    EXPECT_GT(viewDropped, 0u) << "the stalled GUI thread must have filled the view's queue";
    EXPECT_EQ(pumpDropped + viewDropped + shown, sent) << "pump " << pumpDropped << ", view " << viewDropped
                                                       << ", shown " << shown;
    EXPECT_EQ(view->totalCount(), sent - pumpDropped) << "the view counts every record it accepted";
    EXPECT_EQ(analysis->taken(), sent - pumpDropped) << "and the analysis window had every drained batch";
    EXPECT_EQ(view->droppedCount(), viewDropped) << "and shows the drops beside the counters";
    EXPECT_NE(view->updateCounterLabel().indexOf(QStringLiteral("Drop:")), -1);
    EXPECT_EQ(model.rowCount(), int(std::min<uint64_t>(shown, model.rowLimit())));

    EXPECT_LE(watch.viewPeak(), ViewQueueLimit);
    EXPECT_LE(watch.pumpPeak(), PumpQueueLimit);
    // Records held at most: both queues at their caps, the model's kept
    // records and rows; the rest is slack for the allocator and the threads.
    const long heldBytes =
        long(ViewQueueLimit + PumpQueueLimit + 2 * model.rowLimit()) * long(sizeof(_HxVciMessage));
    const long grown = watch.residentPeak() - residentBefore;
    if (QuarantinedAllocator)
        std::printf("resident memory bound not checked: the sanitizer's quarantine keeps freed memory\n");
    else
        EXPECT_LE(grown, heldBytes + 6L * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
    std::printf("sent %llu: pump dropped %llu, view dropped %llu, shown %llu; peaks: pump %zu, view %zu; "
                "resident +%ld KiB\n",
                (unsigned long long)sent, (unsigned long long)pumpDropped, (unsigned long long)viewDropped,
                (unsigned long long)shown, watch.pumpPeak(), watch.viewPeak(), grown / 1024);
}

} // namespace

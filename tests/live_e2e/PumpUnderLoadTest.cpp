// The road under load with a stalled GUI thread: the simulated device
// streams 50,000 frames/s while the GUI thread is blocked for 3 s. Every
// queue on the way stays within its cap, and every frame the simulator sent
// is accounted for: dropped by the pump, dropped by the view, or taken into
// the view's model.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "LiveRoadFixture.h"

using LiveTest::waitUntil;

namespace {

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

class PumpUnderLoad : public LiveTest::RoadFixture {
protected:
    // A member: devices may still deliver until the fixture closes them.
    std::atomic<uint64_t> delivered{0};
};

TEST_F(PumpUnderLoad, StalledGuiThreadKeepsQueuesWithinTheirCapsAndEveryFrameIsAccountedFor) {
    constexpr size_t ViewQueueLimit = 20000;
    constexpr double FramesPerSecondPerChannel = 25000; // two channels: 50,000 frames/s
    constexpr uint64_t FramesWhileBlocked = 150000;      // 3 s at that rate

    addDevice(0);
    startPump(ViewQueueLimit);
    // Count what the device layer hands to the pump, then pass it on.
    manager.setCanCallback([&](const std::vector<_HxVciMessage>& batch) {
        delivered += batch.size();
        helper->onCanMessages(batch);
    });
    ASSERT_EQ(manager.openDevice(0), 0);
    HxCanModelView* view = openCanChannel(0, 0);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 1), 0);
    ASSERT_TRUE(waitUntil([&] { return sim->hasHost(0); }));
    HxCanViewModel& model = *view->model();

    QueueWatch watch(*helper, model);
    const long residentBefore = residentBytes();
    sim->setStreamRate(FramesPerSecondPerChannel);
    // The GUI thread blocks here: no timer of the view runs while the
    // simulator streams for about 3 s.
    ASSERT_TRUE(sim->waitFor(0, [](const HxVciSim::DeviceCounters& c) { return c.streamedFrames >= FramesWhileBlocked; },
                             20000));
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
    EXPECT_GT(viewDropped, 0u) << "the stall must have filled the view's queue";
    EXPECT_EQ(pumpDropped + viewDropped + shown, sent) << "pump " << pumpDropped << ", view " << viewDropped
                                                       << ", shown " << shown;
    EXPECT_EQ(view->totalCount(), sent - pumpDropped) << "the view counts every record it accepted";
    EXPECT_EQ(view->droppedCount(), viewDropped) << "and shows the drops beside the counters";
    EXPECT_NE(view->updateCounterLabel().indexOf(QStringLiteral("Drop:")), -1);
    EXPECT_EQ(model.rowCount(), int(std::min<uint64_t>(shown, model.rowLimit())));

    EXPECT_LE(watch.viewPeak(), ViewQueueLimit);
    EXPECT_LE(watch.pumpPeak(), HxMasterWindowHelper::DefaultQueueLimit);
    // Records held at most: the view's queue at its cap, the pump's at its
    // peak, the model's kept records and rows; the rest is slack for the
    // allocator and the threads. Without the view's cap the 150,000 records
    // of the stall alone would take 13 MB.
    const long heldBytes =
        long(ViewQueueLimit + watch.pumpPeak() + 2 * model.rowLimit()) * long(sizeof(_HxVciMessage));
    const long grown = watch.residentPeak() - residentBefore;
    EXPECT_LE(grown, heldBytes + 6L * 1024 * 1024) << "resident memory grew by " << grown << " bytes";
    std::printf("sent %llu: pump dropped %llu, view dropped %llu, shown %llu; peaks: pump %zu, view %zu; "
                "resident +%ld KiB\n",
                (unsigned long long)sent, (unsigned long long)pumpDropped, (unsigned long long)viewDropped,
                (unsigned long long)shown, watch.pumpPeak(), watch.viewPeak(), grown / 1024);
}

} // namespace

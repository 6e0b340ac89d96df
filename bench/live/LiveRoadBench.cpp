// Benchmark of the whole receive road on loopback: simulated device -> UDP
// link -> device -> UI pump -> CAN view -> model rows.
//
// Reports
//  1. throughput: streamed frames/s against frames counted by the view (the
//     point just before the view's own queue), step by step up the rates;
//  2. pump overload: queue depth, drops and memory when batches arrive
//     faster than a (deliberately slow) view takes them;
//  3. latency from the simulator's send to the model row, idle and under load;
//  4. GUI event-loop lateness of a 5 ms timer, idle and while streaming.
// Ratios are against the idle baseline of the same run (machines are noisy).
// Every address is on loopback.

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "HxVciSimulator.h"
#include "bench/BenchSupport.h"
#include "app/HXMasterWindowHelper.h"
#include "common/log/HxLog.h"
#include "monitor/HxCanViewWindow.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using namespace HxBench;

// Streams frames from a simulated device through the manager, the window helper and the CAN view,
// and measures loss, delay and event-loop lateness on the way. main sets up one Road, runs the
// throughput, latency and timer phases on it in turn, and stops it before pumpOverload, which
// feeds a helper of its own directly from threads. The phases share the Road's stream rate and
// channel state, so each must put back what it changed. Waits for a result on the Road go through
// spinUntil, which keeps handling Qt events between checks so that GUI-thread work can go on, and
// returns false on timeout.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Reads the line starting with VmRSS:, skips those 6 characters and lets stol pass the blanks and
// stop at the unit: "VmRSS:   51200 kB" gives 51200, printed later as 50.0 MiB. Returns -1 if
// there is no such line.
long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Member order matters: members are destroyed in reverse, so helper goes before the window and
// manager it was given, also when start fails halfway. area is owned by window through its Qt
// parent, and view is a borrowed pointer that must not be used after stop.
struct Road {
    std::unique_ptr<HxVciSim::Simulator> sim;
    HxVciDeviceManager manager;
    QWidget window;
    QMdiArea* area = nullptr;
    std::unique_ptr<HxMasterWindowHelper> helper;
    HxCanViewWindow* view = nullptr;

    bool start(int framesPerDatagram) {
        // The process id picks the third octet, so runs side by side usually get different
        // addresses. Modulo 200 keeps it a valid octet: process 4321 gives 121.
        const std::string prefix = "127.89." + std::to_string(getpid() % 200) + ".";
        auto& settings = HxVciNetworkSettings::getInstance();
        // The manager's side and the simulator's options below must name the same address base and
        // port, or the two never meet.
        settings.setDeviceAddressBase(prefix + "130");
        settings.setDevicePort(19000);
        HxVciSim::Options options;
        options.deviceCount = 1;
        options.addressBase = prefix + "130";
        options.port = 19000;
        options.discoveryAddress.clear();
        options.canChannels = 2;
        options.framesPerDatagram = framesPerDatagram;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        if (!sim->start(&why)) {
            std::fprintf(stderr, "simulator: %s\n", why.c_str());
            return false;
        }
        // The store and the settings are process-wide singletons, so the store is emptied first to
        // leave device 0 as its only entry. Its two channels match options.canChannels and the two
        // openChannel calls.
        HxVciConfigManager& store = HxVciConfigManager::getInstance();
        store.clear();
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        store.addDevice(0, device);
        window.resize(1200, 800);
        area = new QMdiArea(&window);
        area->resize(1200, 800);
        window.show();
        helper = std::make_unique<HxMasterWindowHelper>(&window, manager, store);
        // Set before initialize and before a channel opens, so that the views are of the type the
        // static_cast below relies on.
        helper->setViewFactory([](uint8_t, QWidget* parent) { return new HxCanViewWindow(parent); });
        helper->initialize(area);
        // Zero means success. The device is opened before its channels, and the first failure
        // skips the rest.
        if (manager.openDevice(0) != 0 || manager.openChannel(0, HxVciProtocolCan, 0) != 0 ||
            manager.openChannel(0, HxVciProtocolCan, 1) != 0)
            return false;
        // Successful open calls are not enough: the view must exist and the simulator must know
        // its host before a phase can stream. Both are awaited for up to 5 s while events run.
        if (!spinUntil([&] { return !helper->viewWindows().empty() && sim->hasHost(0); }, 5000))
            return false;
        // This cast is unchecked and holds only because the factory above makes nothing but
        // HxCanViewWindow.
        view = static_cast<HxCanViewWindow*>(helper->viewWindows()[0]);
        return true;
    }
    void stop() {
        // The stream stops first, so no new frames are produced while the receiving side is taken
        // down.
        sim->setStreamRate(0);
        helper->shutdown();
        // No exec() loop runs here to carry out deleteLater calls, so the pending deletions are
        // delivered by hand while helper still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.reset();
        sim->stop();
    }
};

void throughput(Road& road, int seconds) {
    std::printf("\n== 1. Throughput: simulator -> view (frames counted before the view's queue) ==\n");
    std::printf("%12s %12s %12s %10s %12s %10s\n", "target fps", "sent", "viewed", "loss %", "viewed fps",
                "RSS MiB");
    for (double perChannel : {2500.0, 10000.0, 25000.0, 50000.0, 100000.0, 200000.0}) {
        road.view->onClearViewWindow(HxVciWindowCan);
        // Both counters are read after the clear and used as differences, so earlier rates do not
        // enter this row.
        const uint64_t sentBefore = road.sim->counters(0).streamedFrames;
        const uint64_t viewedBefore = road.view->totalCount();
        const auto start = Clock::now();
        road.sim->setStreamRate(perChannel);
        spin(seconds * 1000);
        road.sim->setStreamRate(0);
        spin(50); // a burst the stream loop had started still goes out
        const uint64_t sent = road.sim->counters(0).streamedFrames - sentBefore;
        // Gives frames still under way up to 2 s to reach the view; what is missing after that
        // counts as lost.
        spinUntil([&] { return road.view->totalCount() - viewedBefore >= sent; }, 2000);
        // The time includes the 50 ms pause and the catch-up wait, so viewed fps stays below the
        // target even without loss: 40,000 frames sent in 2 s show as at most about 19,500.
        const double elapsed = msSince(start) / 1000.0;
        const uint64_t viewed = road.view->totalCount() - viewedBefore;
        // The rate is per channel and two channels stream, so 2500 is shown as 5000. min keeps the
        // unsigned subtraction from wrapping if more frames were viewed than sent; 40,000 sent and
        // 39,900 viewed give 0.250 % loss.
        std::printf("%12.0f %12llu %12llu %10.3f %12.0f %10.1f\n", perChannel * 2, (unsigned long long)sent,
                    (unsigned long long)viewed, sent ? 100.0 * double(sent - std::min(sent, viewed)) / double(sent) : 0.0,
                    double(viewed) / elapsed, double(rssKiB()) / 1024.0);
    }
}

// Sequence number the simulator put into a frame's first data bytes.
uint32_t sequenceOf(const _HxVciMessage& message) {
    // memcpy avoids reading the payload through a pointer of another type or alignment. The number
    // is taken in the host's byte order.
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    uint32_t seq;
    std::memcpy(&seq, frame.data, sizeof(seq));
    return seq;
}

// Probes travel alone on channel 1 (the simulator streams only on channel 0
// meanwhile); a probe has arrived when a channel-1 row with its sequence
// number is in the model.
void latency(Road& road, const char* label, int samples) {
    // Searches from the newest row back, past any streamed channel-0 rows. The 64-bit result
    // leaves -1 free to mean no probe yet, apart from every 32-bit sequence number.
    auto lastProbeSeq = [&]() -> int64_t {
        const auto& all = road.view->model()->getAllMessages();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->channelIndex == 1)
                return sequenceOf(*it);
        return -1;
    };
    // A first, untimed probe puts a channel-1 row in the model, from which the loop can work out
    // the next number.
    road.sim->sendBurst(0, 1, 1);
    spinUntil([&] { return lastProbeSeq() >= 0; }, 2000);
    std::vector<double> values;
    for (int i = 0; i < samples; ++i) {
        // Each probe is expected to raise the sequence by one: after a row with 41 the loop waits
        // for 42. A probe that times out adds no sample, so the printed count can be below
        // samples.
        const int64_t expected = lastProbeSeq() + 1;
        const auto start = Clock::now();
        road.sim->sendBurst(0, 1, 1);
        if (spinUntil([&] { return lastProbeSeq() == expected; }, 2000))
            values.push_back(msSince(start));
        spin(2);
    }
    std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu samples)\n", label, percentile(values, 0.5),
                percentile(values, 0.99), values.empty() ? 0 : *std::max_element(values.begin(), values.end()),
                values.size());
}

void pumpOverload() {
    std::printf("\n== 2. Pump overload: 4 producer threads, a view that takes 1 ms per batch ==\n");
    class SlowView : public HxVciBaseViewWindow {
    public:
        SlowView() : HxVciBaseViewWindow(HxVciWindowCan) {}
        ~SlowView() override { beginTeardown(); }
        void stopRecorder() override {}
        // The delay is per call, not per message: batches of 32 allow at most 32,000 messages per
        // second, and larger batches allow more.
        void appendMessages(const std::vector<_HxVciMessage>& batch) override {
            taken += batch.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        void onUpdateData() override {}
        void onUpdateUi() override {}
        std::atomic<uint64_t> taken{0};
    };
    // A store of its own leaves the singleton used by Road alone. store, manager and window are
    // declared before helper, so they outlive it.
    HxVciConfigManager store;
    HxVciDeviceConfig device;
    device.canChannels.resize(1);
    store.addDevice(0, device);
    store.setChannelStatus(0, 1, 0, 1);
    HxVciDeviceManager manager;
    QWidget window;
    auto* area = new QMdiArea(&window);
    HxMasterWindowHelper helper(&window, manager, store);
    // Filled in by the factory and owned by its Qt parent. It stays null if the factory is not
    // called, and the report then shows 0 delivered.
    SlowView* slow = nullptr;
    helper.setViewFactory([&](uint8_t, QWidget* parent) {
        slow = new SlowView;
        slow->setParent(parent);
        return slow;
    });
    helper.initialize(area);
    // No device is opened in this phase, so the opened status is passed in by hand.
    helper.handleVciStatus(0, HxVciStatusCanOpened);
    const long rssBefore = rssKiB();
    std::vector<_HxVciMessage> batch(32);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> offered{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            while (!stop.load()) {
                helper.onCanMessages(batch);
                // Counted after the call whether or not the helper kept the batch, so offered
                // includes dropped messages.
                offered += batch.size();
            }
        });
    size_t maxDepth = 0;
    const auto start = Clock::now();
    while (msSince(start) < 3000) {
        // Sampled about every 5 ms, so the real peak may be higher than the figure shown.
        maxDepth = std::max(maxDepth, helper.canQueued());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    // The threads use locals of this function, and destroying a joinable std::thread ends the
    // program, so they are joined before anything is reported or torn down.
    for (auto& p : producers)
        p.join();
    std::printf("offered %llu msgs in 3 s, delivered %llu, dropped %llu, max queue depth %zu (cap %zu)\n",
                (unsigned long long)offered.load(), (unsigned long long)(slow ? slow->taken.load() : 0),
                (unsigned long long)helper.canDropped(), maxDepth, HxMasterWindowHelper::DefaultQueueLimit);
    // Read before shutdown, while the helper still holds its queue.
    std::printf("RSS before %.1f MiB, at the cap %.1f MiB\n", double(rssBefore) / 1024.0, double(rssKiB()) / 1024.0);
    helper.shutdown();
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. The final 0
    // keeps a value the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Seconds per throughput rate and per timer run. Text that is not a number reads as 0 and is
    // raised to 1.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    Common::setLogLevel(Common::LogError); // the full-drain warnings would swamp the figures

    Road road;
    if (!road.start(16)) {
        std::fprintf(stderr, "could not set up the loopback road\n");
        return 1;
    }
    throughput(road, seconds);

    std::printf("\n== 3. Latency: simulator send -> model row (view timers 20 ms, pump 10 ms) ==\n");
    // Streamed channel-1 frames would be taken for probes, so the channel stays closed to the
    // stream for both latency runs and is reopened afterwards.
    road.sim->setChannelOpen(0, HxVciProtocolCan, 1, false); // stream on channel 0 only
    latency(road, "idle", 200);
    // With one channel streaming, the per-channel rate is also the total; the next phase halves it
    // because two channels stream again.
    road.sim->setStreamRate(50000);
    spin(300);
    latency(road, "while streaming 50,000 fps", 200);
    road.sim->setChannelOpen(0, HxVciProtocolCan, 1, true);
    road.sim->setStreamRate(0);
    // Lets the stream die down, so that its remaining frames do not weigh on the idle lateness
    // measured next.
    spin(300);

    std::printf("\n== 4. GUI event-loop lateness of a 5 ms timer ==\n");
    const auto idle = eventLoopLateness(seconds * 1000);
    road.sim->setStreamRate(25000); // two channels: 50,000 fps
    const auto loaded = eventLoopLateness(seconds * 1000);
    road.sim->setStreamRate(0);
    const double idle99 = percentile(idle, 0.99);
    const double load99 = percentile(loaded, 0.99);
    std::printf("idle:                 p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", percentile(idle, 0.5), idle99,
                idle.empty() ? 0 : *std::max_element(idle.begin(), idle.end()));
    // Empty samples print 0 instead of dereferencing end(), and an idle p99 of zero gives ratio 0
    // instead of a division by zero.
    std::printf("streaming 50,000 fps: p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (p99 ratio to idle %.2f)\n",
                percentile(loaded, 0.5), load99, loaded.empty() ? 0 : *std::max_element(loaded.begin(), loaded.end()),
                idle99 > 0 ? load99 / idle99 : 0.0);
    // Stopped first, so that the road's stream and views take no CPU time from the overload run.
    road.stop();

    pumpOverload();
    return 0;
}

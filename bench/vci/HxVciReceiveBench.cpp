// Receive road benchmark: the simulator streams received-frame reports over
// loopback as fast as asked; the real link, reassembly and device deliver
// them to one subscriber per device. For each case it raises the offered
// rate step by step and reports the highest rate delivered without loss,
// allocations per message on the receive threads in steady state, and the
// CPU share of each receive thread.
//
//   hxvci_receive_bench [seconds per step]

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

#include "HxVciSimulator.h"
#include "hxcommon/Log.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciNetworkSettings.h"

// Allocations are counted only on threads that marked themselves (the
// device receive threads, from inside the subscriber).
namespace {
thread_local bool t_countAllocations = false;
std::atomic<uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (t_countAllocations)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Checks every frame's per-channel sequence number: a gap is a lost frame.
struct Subscriber {
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> gaps{0};
    uint32_t expected = 0;
    bool first = true;
    std::atomic<bool> marked{false};
    clockid_t cpuClock{};
    void onBatch(const std::vector<_HxVciMessage>& batch) {
        if (!marked.load(std::memory_order_relaxed)) {
            pthread_getcpuclockid(pthread_self(), &cpuClock);
            t_countAllocations = true;
            marked.store(true);
        }
        for (const _HxVciMessage& m : batch) {
            uint32_t seq;
            std::memcpy(&seq, m.payload + 16, 4);
            if (!first && seq != expected)
                gaps.fetch_add(seq > expected ? seq - expected : 1, std::memory_order_relaxed);
            first = false;
            expected = seq + 1;
        }
        delivered.fetch_add(batch.size(), std::memory_order_relaxed);
    }
    double cpuSeconds() const {
        timespec ts{};
        if (!marked.load() || clock_gettime(cpuClock, &ts) != 0)
            return 0;
        return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
    }
};

struct StepResult {
    double offered = 0;   // frames/s the simulator sent (all devices)
    double delivered = 0; // frames/s reaching subscribers (all devices)
    uint64_t lost = 0;
    double allocationsPerMessage = 0;
    double cpuPerThread = 0; // share of one core, mean over receive threads
};

StepResult runStep(HxVciSim::Simulator& sim, std::vector<std::unique_ptr<HxVciDevice>>& devices,
                   std::vector<std::unique_ptr<Subscriber>>& subs, double ratePerDevice, double seconds) {
    const int n = int(devices.size());
    // Warm up, then measure a steady window.
    sim.setStreamRate(ratePerDevice);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint64_t> delivered0(static_cast<size_t>(n)), gaps0(static_cast<size_t>(n));
    std::vector<double> cpu0(static_cast<size_t>(n));
    uint64_t streamed0 = sim.totals().streamedFrames;
    for (int i = 0; i < n; ++i) {
        delivered0[size_t(i)] = subs[size_t(i)]->delivered.load();
        gaps0[size_t(i)] = subs[size_t(i)]->gaps.load();
        cpu0[size_t(i)] = subs[size_t(i)]->cpuSeconds();
    }
    const uint64_t alloc0 = g_allocations.load();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const uint64_t streamed1 = sim.totals().streamedFrames;
    const uint64_t alloc1 = g_allocations.load();
    StepResult r;
    uint64_t deliveredTotal = 0;
    double cpu = 0;
    for (int i = 0; i < n; ++i) {
        deliveredTotal += subs[size_t(i)]->delivered.load() - delivered0[size_t(i)];
        r.lost += subs[size_t(i)]->gaps.load() - gaps0[size_t(i)];
        cpu += subs[size_t(i)]->cpuSeconds() - cpu0[size_t(i)];
    }
    // Let the tail drain and compare what was sent with what arrived.
    sim.setStreamRate(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    r.offered = double(streamed1 - streamed0) / wall;
    r.delivered = double(deliveredTotal) / wall;
    r.allocationsPerMessage = deliveredTotal ? double(alloc1 - alloc0) / double(deliveredTotal) : 0;
    r.cpuPerThread = cpu / wall / n;
    uint64_t sentAll = sim.totals().streamedFrames, deliveredAll = 0;
    for (auto& s : subs)
        deliveredAll += s->delivered.load();
    if (deliveredAll < sentAll)
        r.lost = std::max<uint64_t>(r.lost, sentAll - deliveredAll);
    return r;
}

void runCase(const char* name, bool fd, int framesPerDatagram, int deviceCount, double seconds) {
    HxVciSim::Options options;
    options.deviceCount = deviceCount;
    options.addressBase = "127.0.3.130";
    options.discoveryAddress.clear();
    options.canChannels = 1;
    options.linChannels = 0;
    options.fdFrames = fd;
    options.framesPerDatagram = framesPerDatagram;
    HxVciSim::Simulator sim(options);
    std::string error;
    if (!sim.start(&error)) {
        std::printf("%s: simulator failed: %s\n", name, error.c_str());
        return;
    }
    HxVciNetworkSettings::getInstance().setDeviceAddressBase(options.addressBase);
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    store.clear();
    std::vector<std::unique_ptr<HxVciDevice>> devices;
    std::vector<std::unique_ptr<Subscriber>> subs;
    for (int i = 0; i < deviceCount; ++i) {
        HxVciDeviceConfig config;
        HxVciCanChannelConfig can;
        can.type = "CAN";
        config.canChannels = {can};
        store.addDevice(i, config);
        devices.push_back(std::make_unique<HxVciDevice>(i, 1, 0));
        subs.push_back(std::make_unique<Subscriber>());
        Subscriber* s = subs.back().get();
        devices.back()->subscribeCan(s, [s](const std::vector<_HxVciMessage>& b) { s->onBatch(b); });
        if (devices.back()->open() != 0 || devices.back()->openChannel(1, 0) != 0) {
            std::printf("%s: device %d did not open\n", name, i);
            return;
        }
    }
    // Offered rate per device, doubling until frames are lost or the
    // simulator cannot offer more.
    StepResult best;
    double bestRate = 0;
    StepResult lossy;
    for (double rate = 10000; rate <= 3.2e6; rate *= 2) {
        const StepResult r = runStep(sim, devices, subs, rate, seconds);
        std::printf("  %-34s target %8.0f/dev  offered %10.0f/s  delivered %10.0f/s  lost %8llu  alloc/msg %.4f  cpu/thread %4.0f%%\n",
                    name, rate, r.offered, r.delivered, (unsigned long long)r.lost, r.allocationsPerMessage,
                    r.cpuPerThread * 100);
        std::fflush(stdout);
        if (r.lost > 0) {
            lossy = r;
            break;
        }
        best = r;
        bestRate = rate;
        if (r.offered < 0.8 * rate * deviceCount)
            break; // the simulator is the limit now
    }
    std::printf("RESULT %-30s lossless %10.0f frames/s total (%8.0f per device), alloc/msg %.4f, cpu/thread %3.0f%%\n\n",
                name, best.delivered, best.delivered / deviceCount, best.allocationsPerMessage,
                best.cpuPerThread * 100);
    (void)bestRate;
    for (auto& d : devices)
        d->close();
    devices.clear();
    sim.stop();
    store.clear();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Common::logInit("", Common::LogWarning, 1, 1);
    Common::logStart(true);
    Common::setLogLevel(Common::LogError);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::printf("Receive road: loopback UDP -> link -> device -> subscriber (%.1f s per step)\n", seconds);
    std::printf("Physical limits: classic CAN 1 Mbit/s ~20,000 frames/s; CAN FD 8 Mbit/s data ~30,000 frames/s per channel\n\n");
    runCase("classic, 1 frame/datagram, 1 dev", false, 1, 1, seconds);
    runCase("classic, 16 frames/datagram, 1 dev", false, 16, 1, seconds);
    runCase("FD, 1 frame/datagram, 1 dev", true, 1, 1, seconds);
    runCase("FD, 16 frames/datagram, 1 dev", true, 16, 1, seconds);
    // Datagrams beyond 4 KB: at most this many per datagram (fewer at the
    // lower steps, where one millisecond of traffic is less).
    runCase("classic, 125 frames/datagram, 1 dev", false, 125, 1, seconds);
    runCase("FD, 60 frames/datagram, 1 dev", true, 60, 1, seconds);
    runCase("classic, 1 frame/datagram, 16 dev", false, 1, 16, seconds);
    runCase("classic, 16 frames/datagram, 16 dev", false, 16, 16, seconds);
    runCase("FD, 16 frames/datagram, 16 dev", true, 16, 16, seconds);
    Common::logStop();
    return 0;
}

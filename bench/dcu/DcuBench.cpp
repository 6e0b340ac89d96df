// DCU test bench under load. One simulated device with 8 CAN channels, each
// streaming about 20,000 classic frames/s (the 1 Mbit/s limit) packed 16 per
// datagram as a loaded device sends them.
//  1. Receive path: a counting subscriber checks every frame's sequence
//     number (no loss before the subscribers) and measures the receive
//     thread's CPU time per frame, first alone (baseline), then with 8
//     testers subscribed, each watching 8 signals per frame (all matching).
//  2. Mismatch flood: 4 signals per frame mismatch on every channel for N s
//     with the test window open: every line must be in the error log files
//     after stop; peak memory; GUI event-loop lateness (p50/p99).
//
//   hxdcu_bench [seconds per phase, default 5] [flood seconds, default 10]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>

#include "HxVciSimulator.h"
#include "dbc/DbcManager.h"
#include "dcu/DcuChannelTester.h"
#include "dcu/DcuTestDataManager.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuTestWindow.h"
#include "hxcommon/Log.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
// Sizes the arrays in Counter as well as the simulator and the device configuration. The
// initializer of Counter::first lists its eight values by hand, so a larger count needs more
// `true` entries there.
constexpr int Channels = 8;
// With 8 channels the receive path carries 160,000 frames/s in total, or about 800,000 frames in a
// 5 s phase.
constexpr double RatePerChannel = 20000;

// Filled from the device's CAN callback and read by the main thread, hence the atomic totals.
// `expected` and `first` are plain arrays because onBatch alone touches them, which requires that
// its calls never overlap.
struct Counter {
    std::atomic<uint64_t> delivered{0}, gaps{0};
    uint32_t expected[Channels] = {};
    // True until a channel has delivered a frame: the first sequence number seen is taken as the
    // starting point and cannot count as a gap.
    bool first[Channels] = {true, true, true, true, true, true, true, true};
    std::atomic<bool> marked{false};
    // Valid only once `marked` is true. The store to `marked` comes after this is written, so a
    // thread that sees the flag also sees the clock id.
    clockid_t cpuClock{};
    void onBatch(const std::vector<_HxVciMessage>& batch) {
        if (!marked.load(std::memory_order_relaxed)) {
            // Taken on the calling thread itself, which gives the main thread a clock for the CPU
            // time of the thread that delivers the batches.
            pthread_getcpuclockid(pthread_self(), &cpuClock);
            marked.store(true);
        }
        for (const _HxVciMessage& m : batch) {
            const int c = m.channelIndex;
            // Keeps the index inside the arrays. Such a frame skips the sequence check but still
            // counts in `delivered`, which adds the whole batch.
            if (c >= Channels)
                continue;
            uint32_t seq;
            // The frame's data starts 16 bytes into the payload, and its first four bytes hold the
            // sequence number. memcpy avoids an unaligned read.
            std::memcpy(&seq, m.payload + 16, 4);
            // A jump forward counts each skipped number: expected 10, received 13 adds 3. A number
            // that is repeated or runs backwards adds 1, since the unsigned difference would
            // otherwise wrap to a huge value.
            if (!first[c] && seq != expected[c])
                gaps.fetch_add(seq > expected[c] ? seq - expected[c] : 1, std::memory_order_relaxed);
            first[c] = false;
            // Continues from the number just received, so one loss is counted once and not again
            // for each later frame. Unsigned arithmetic carries the count from the highest value
            // back to 0.
            expected[c] = seq + 1;
        }
        delivered.fetch_add(batch.size(), std::memory_order_relaxed);
    }
    // CPU time used so far by the receive thread, or 0 before the first batch. The value is a
    // running total, so callers subtract two readings.
    double cpuSeconds() const {
        timespec ts{};
        if (!marked.load() || clock_gettime(cpuClock, &ts) != 0)
            return 0;
        return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
    }
};

// Messages 0x100.. 0x107 as the simulator streams them: a sequence number in
// bytes 0..3 (which the flood's signals watch) and zeros in bytes 4..7.
QString writeDbc(const QString& folder) {
    QString text = QStringLiteral("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Bench\n\n");
    for (int c = 0; c < Channels; ++c) {
        text += QStringLiteral("BO_ %1 Stream%2: 8 Bench\n").arg(0x100 + c).arg(c);
        // Eight 4-bit signals from bit 32 to bit 63 fill bytes 4..7, which stay zero in the
        // stream. Signal 7 starts at 32 + 28 = 60.
        for (int s = 0; s < 8; ++s)
            text += QStringLiteral(" SG_ Quiet%1 : %2|4@1+ (1,0) [0|15] \"\" Bench\n").arg(s).arg(32 + 4 * s);
        // Four 8-bit signals starting at bits 0, 8, 16 and 24, one for each byte of the sequence
        // number.
        for (int s = 0; s < 4; ++s)
            text += QStringLiteral(" SG_ Seq%1 : %2|8@1+ (1,0) [0|255] \"\" Bench\n").arg(s).arg(8 * s);
        text += QLatin1Char('\n');
    }
    const QString path = folder + QStringLiteral("/bench.dbc");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    return path;
}

// Builds the test for one channel, whose message `id` must be one that writeDbc defined. Without
// the flood it watches the eight Quiet signals and expects 0, which the stream satisfies; with it,
// the four Seq signals.
DCUTest::TestInfo script(const QString& dbc, uint32_t id, bool flood) {
    DCUTest::TestInfo info;
    info.script.dbcFilePath = dbc;
    info.script.wakeTimeout = 600; // the testers wait, the receive path works
    info.script.steps = {{1, 600}};
    std::vector<DbcSignal> signalList;
    for (int s = 0; s < (flood ? 4 : 8); ++s) {
        DbcSignal signal;
        signal.name = flood ? QStringLiteral("Seq%1").arg(s) : QStringLiteral("Quiet%1").arg(s);
        signal.rawValue = flood ? 0x1FF : 0; // a byte never holds 0x1FF: every frame mismatches
        signalList.push_back(signal);
    }
    info.script.monitorSignals.insert(id, signalList);
    return info;
}

// The highest resident size the process has reached, in KiB on Linux. It never falls, so a reading
// after the flood also covers the phases before it.
long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Keeps the event loop turning for the given time, which lets the lateness timer fire.
// processEvents returns when nothing is pending, so this loop polls instead of sleeping; the
// receive thread's own CPU clock keeps that cost out of the per-frame figures.
void pump(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin on construction. The last
    // argument 0 keeps a value the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const double phaseSeconds = argc > 1 ? std::atof(argv[1]) : 5;
    const double floodSeconds = argc > 2 ? std::atof(argv[2]) : 10;
    Common::setLogLevel(Common::LogWarning);
    QTemporaryDir work;
    // The relative `logs` folder read at the end resolves inside this temporary directory, so
    // files from an earlier run cannot add to the line count.
    QDir::setCurrent(work.path());

    HxVciSim::Options options;
    options.addressBase = "127.0.4.130";
    options.discoveryAddress.clear();
    options.canChannels = Channels;
    options.linChannels = 0;
    options.framesPerDatagram = 16;
    HxVciSim::Simulator sim(options);
    std::string error;
    if (!sim.start(&error)) {
        std::printf("simulator failed: %s\n", error.c_str());
        return 1;
    }
    // Set before openDevice so that the device at index 0 is looked for at the simulator's
    // address.
    HxVciNetworkSettings::getInstance().setDeviceAddressBase(options.addressBase);
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    store.clear();
    HxVciDeviceConfig config;
    config.canChannels.resize(Channels);
    store.addDevice(0, config);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    if (manager.openDevice(0) != 0 || manager.openChannel(0, 1, -1) != 0) {
        std::printf("device did not open\n");
        return 1;
    }
    auto device = manager.getDevice(0);
    Counter counter;
    // The address of `counter` is the subscription's key, and the same key is passed to
    // unsubscribeCan at the end. The callback holds a reference, so `counter` has to outlive the
    // subscription.
    device->subscribeCan(&counter, [&](const std::vector<_HxVciMessage>& b) { counter.onBatch(b); });
    const QString dbc = writeDbc(work.path());
    DbcManager::getInstance().addDbcFile(dbc, QStringLiteral("UTF-8"));

    // Runs one streaming phase and returns the receive thread's CPU nanoseconds per frame. For
    // example, 0.4 s of CPU over 800,000 frames gives 500 ns, printed as 0.500 us.
    auto measure = [&](const char* name) {
        sim.setStreamRate(RatePerChannel);
        // Lets the stream reach its rate before the starting values are taken, so the ramp-up
        // stays out of the averages.
        pump(0.5);
        const uint64_t d0 = counter.delivered.load(), g0 = counter.gaps.load();
        const double c0 = counter.cpuSeconds();
        const auto t0 = Clock::now();
        pump(phaseSeconds);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const uint64_t frames = counter.delivered.load() - d0;
        const double cpu = counter.cpuSeconds() - c0;
        sim.setStreamRate(0);
        // Gives frames still under way time to arrive. The loss figure is read after this pause,
        // while frames and CPU time were read before the stream stopped.
        pump(0.3);
        const double nsPerFrame = frames ? cpu * 1e9 / double(frames) : 0;
        std::printf("%-28s %9.0f frames/s (%6.0f per channel)  lost %llu  receive thread %.3f us/frame  cpu %3.0f%%\n",
                    name, frames / wall, frames / wall / Channels,
                    (unsigned long long)(counter.gaps.load() - g0), nsPerFrame / 1000, cpu / wall * 100);
        std::fflush(stdout);
        return nsPerFrame;
    };

    // GUI event-loop lateness: a 10 ms timer, late by how much each time.
    std::vector<double> lateness;
    auto expected = Clock::now() + std::chrono::milliseconds(10);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - expected).count()));
        // Counts from this tick and not from the planned time, so one stall is charged once. A
        // tick 25 ms after the last gives 15 ms, and the next is due 10 ms later.
        expected = now + std::chrono::milliseconds(10);
    });
    probe.start(10);
    auto percentiles = [&](std::vector<double> values, double& p50, double& p99, double& max) {
        std::sort(values.begin(), values.end());
        // Rounds the position down: with 500 values, p99 reads index 494 (0.99 x 499 = 494.01). An
        // empty list gives 0.
        auto at = [&](double p) { return values.empty() ? 0.0 : values[size_t(p * double(values.size() - 1))]; };
        p50 = at(0.5);
        p99 = at(0.99);
        max = values.empty() ? 0.0 : values.back();
    };

    const double baseline = measure("baseline (subscriber only)");
    std::vector<std::unique_ptr<DCUTest::DcuChannelTester>> testers;
    for (int c = 0; c < Channels; ++c) {
        // Tester c watches 0x100 + c, the id that the simulator streams on that channel. They
        // subscribe beside the counter, so the rise over the baseline is their cost.
        testers.push_back(std::make_unique<DCUTest::DcuChannelTester>(c, script(dbc, 0x100 + c, false), device));
        testers.back()->start();
    }
    const double withTesters = measure("8 testers x 8 signals");
    uint64_t crc = 0;
    for (auto& t : testers)
        crc += t->currentStatus().crcErrors;
    std::printf("RESULT testers add %.3f us per frame (target < 0.5), mismatches %llu (expected 0)\n\n",
                (withTesters - baseline) / 1000, (unsigned long long)crc);
    // Destroys these testers before the engine starts its own on the same channels, so the flood
    // is not also measured with the quiet set.
    testers.clear();

    // The flood, through the engine and with the test window open.
    auto* data = DCUTest::DcuTestDataManager::getInstance();
    for (int c = 0; c < Channels; ++c)
        data->bindTest(DCUTest::ChannelKey(c), script(dbc, 0x100 + c, true));
    DcuTestWindow window;
    window.show();
    auto* engine = DCUTest::DcuTestEngine::getInstance();
    if (!engine->start()) {
        std::printf("engine did not start\n");
        return 1;
    }
    double quiet50 = 0, quiet99 = 0, quietMax = 0;
    // The samples up to here come from the two receive phases and serve as the comparison without
    // a flood. Clearing the list starts the flood's figures afresh.
    percentiles(lateness, quiet50, quiet99, quietMax);
    lateness.clear();
    const long rss0 = peakRssKiB();
    sim.setStreamRate(RatePerChannel);
    const uint64_t d0 = counter.delivered.load(), g0 = counter.gaps.load();
    pump(floodSeconds);
    sim.setStreamRate(0);
    const uint64_t floodFrames = counter.delivered.load() - d0;
    const uint64_t floodLost = counter.gaps.load() - g0;
    pump(0.3);
    // Ends the lateness samples before the blocking stop, whose duration is reported separately.
    probe.stop();
    const auto stopStart = Clock::now();
    engine->stop(); // testers stopped; loggers write everything and close
    // Carries out pending deleteLater calls now, since no event loop runs between here and the
    // reading of the files. Their time is part of `stopMs`.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopStart).count();
    uint64_t lines = 0;
    for (const QString& name : QDir(QStringLiteral("logs")).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
        QFile file(QStringLiteral("logs/") + name);
        file.open(QIODevice::ReadOnly);
        while (!file.atEnd()) {
            // Reads in 1 MiB pieces to bound memory. Only newlines are counted, so a line split
            // between two pieces still counts once.
            const QByteArray chunk = file.read(1 << 20);
            lines += uint64_t(chunk.count('\n'));
        }
    }
    uint64_t mismatches = 0;
    for (const auto& status : data->getStatuses())
        mismatches += status.second.crcErrors;
    double flood50 = 0, flood99 = 0, floodMax = 0;
    percentiles(lateness, flood50, flood99, floodMax);
    std::printf("flood: %.0f frames/s (%.0f per channel), lost %llu, %llu mismatches counted, "
                "%llu lines in the error logs, stop took %.0f ms\n",
                floodFrames / floodSeconds, floodFrames / floodSeconds / Channels, (unsigned long long)floodLost,
                (unsigned long long)mismatches, (unsigned long long)lines, stopMs);
    // Frames already inside the receive callback when stop cleared `running`
    // still count and write their lines after the last status was stored.
    std::printf("RESULT flood: every counted mismatch in the files %s; peak RSS %ld MiB (before the flood %ld MiB); "
                "GUI lateness p50 %.1f ms p99 %.1f ms max %.1f ms (target p99 < 50; same run without the flood: "
                "p50 %.1f p99 %.1f max %.1f)\n",
                lines >= mismatches ? "yes" : "NO", peakRssKiB() / 1024, rss0 / 1024, flood50, flood99, floodMax,
                quiet50, quiet99, quietMax);
    window.close();
    // The counter leaves first, then the local device reference, then the manager's devices; the
    // simulator stops last, so the device still has its peer while it closes.
    device->unsubscribeCan(&counter);
    device.reset();
    manager.closeAllDevices();
    sim.stop();
    return 0;
}

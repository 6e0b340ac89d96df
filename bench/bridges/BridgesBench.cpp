// Sensor gateway benchmark on loopback, against the simulated gateway:
//  1. confirmed round trip per frame of a SENT configure-all of 4 channels x
//     4 sensors in bridge mode (37 frames, each sent after the previous echo);
//  2. 16 bridge-offset generators at 1 ms: interval jitter, lateness and rate
//     error per generator as the gateway got its frames, and the event loop's
//     lateness (p99) while configure sequences run alongside; beside them 16
//     bare clock_nanosleep loops at 1 ms measured in the same run, and the
//     load average.
//   The configure sequences carry bridge frames of the same sensors with the
//   configured offset (0); the generators' waveform stays far from it, so
//   only their own frames are counted.
//
//   hxbridges_bench [generator seconds (default 10)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "GatewayPeer.h"
#include "PeriodStats.h"
#include "HxVciSimulator.h"
#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "hxcommon/SignalGenerator.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

using namespace vci::sent;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the vector by value because it sorts it, so the caller's order survives. The index is p
// times the count, rounded down and capped at the last element: 50 values at 0.99 give 49.5, so
// index 49, the largest of the 50. Empty input gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Runs the event loop until the command finished; false on failure.
bool runCommand(Device& device, const std::function<void()>& command) {
    // Both handlers capture these locals by reference, so the connections must be cut before the
    // function returns; a later command on the same device would otherwise write into a dead stack
    // frame.
    bool done = false, ok = false;
    auto c1 = QObject::connect(&device, &Device::commandSucceeded, [&] { done = ok = true; });
    auto c2 = QObject::connect(&device, &Device::errorOccurred, [&](const QString& m) {
        std::printf("  command failed: %s\n", qPrintable(m));
        done = true;
    });
    // Issued only after both signals are connected, so an outcome emitted from inside the call
    // itself is still caught.
    command();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return ok;
}

// Has to run before the configuration is sent. Four sensors on each of four channels is what the
// 37-frame divisor and the 16 generators below count on.
void bridgeMode(DataManager& manager) {
    for (int ch = 0; ch < 4; ++ch) {
        manager.config().sys_config.chanl_mode[size_t(ch)] = Brige;
        manager.config().channels[size_t(ch)].spc_mode = TRIGER_SEQ;
        manager.setSensorCount(ch, 4);
    }
}

// Sends the complete sequence again and again, waiting for each to finish before the next. The
// first failure ends the measurement without a RESULT line, so a printed figure always covers the
// full number of runs.
void configureAllRoundTrip(Device& device, int runs) {
    std::vector<double> perFrameMs;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        if (!runCommand(device, [&] { device.configureAllChannels(); }))
            return;
        // Each entry is one run's mean: 74 ms for a sequence gives 2 ms per frame. The percentile
        // below therefore ranks runs, not single frames. The 37 must follow any change to the
        // channel or sensor count.
        perFrameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 37.0);
    }
    std::printf("RESULT configure-all 4x4 bridge (37 frames): per frame mean %.3f ms, p99 %.3f ms over %d runs "
                "(target < 2 ms; budget 5000 ms per command)\n",
                std::accumulate(perFrameMs.begin(), perFrameMs.end(), 0.0) / double(perFrameMs.size()),
                percentile(perFrameMs, 0.99), runs);
}

// Far from the configured offset (0) that configure sequences send.
constexpr double GeneratorCentre = 5000;

// Odd sensors are judged by offsetB and even ones by offsetA, matching the s % 2 given to
// startSignalGeneration. The accepted band is 4000 to 6000 inclusive, so the 0 of a configure
// sequence falls outside. Its half width pairs with the 1000 passed to setParameters; change them
// together.
bool fromGenerator(const GatewaySim::BridgeArrival& a) {
    const int offset = a.sensor % 2 ? a.offsetB : a.offsetA;
    return offset >= GeneratorCentre - 1000 && offset <= GeneratorCentre + 1000;
}

void generators(Device& device, GatewaySim::GatewayPeer& gateway, double seconds) {
    // The round-trip phase has already sent bridge frames to this same gateway; they do not belong
    // in the counts taken here.
    gateway.clear();
    const auto start = Clock::now();
    for (int ch = 0; ch < 4; ++ch)
        for (int s = 0; s < 4; ++s) {
            // Every sensor gets a generator object of its own, and its ownership moves to the
            // device.
            auto generator = Common::SignalGenerator::create(Common::SignalType::Sine);
            generator->setParameters(1000, 0.1, 0, GeneratorCentre);
            device.startSignalGeneration(ch, s, std::move(generator), 1, s % 2);
        }
    // The event loop's own lateness with configure sequences alongside.
    std::vector<double> loopLateMs;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 expected = 10;
    QTimer probe;
    // Qt's default coarse timers may shift a tick by some percent of the interval, which would
    // show up here as event loop lateness.
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        loopLateMs.push_back(double(std::max<qint64>(0, elapsed.elapsed() - expected)));
        // The next deadline counts from this tick rather than from a fixed grid, so one delay is
        // not charged twice: a tick at 13 ms records 3 ms and expects the next at 23 ms, not 20.
        // An early tick counts as 0.
        expected = elapsed.elapsed() + 10;
    });
    probe.start(10);
    int sequences = 0;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        // A new sequence starts only when the previous one is over, which keeps the device under
        // steady configuration load. The counter holds sequences started; the last may still be
        // running when time is up.
        if (!device.isBusy()) {
            device.configureAllChannels();
            ++sequences;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    probe.stop();
    // Taken before the stop calls, because generators later in the loop go on sending while
    // earlier ones are being stopped. Frames after this moment are left out below, and the
    // reported duration ends here too.
    const auto stopAt = Clock::now();
    for (int ch = 0; ch < 4; ++ch)
        for (int s = 0; s < 4; ++s)
            device.stopSignalGeneration(ch, s);
    const double ran = std::chrono::duration<double>(stopAt - start).count();

    std::map<std::pair<int, int>, std::vector<Clock::time_point>> perGenerator;
    size_t configureFrames = 0;
    const auto arrivals = gateway.bridgeArrivals();
    for (const GatewaySim::BridgeArrival& a : arrivals) {
        if (a.arrival > stopAt)
            continue;
        if (fromGenerator(a))
            perGenerator[{a.channel, a.sensor}].push_back(a.arrival);
        else
            ++configureFrames;
    }
    std::vector<std::vector<HxBench::TimePoint>> series;
    // A generator with no frame in the log has no entry in the map and hence no series. It does
    // not enter the period statistics; it shows only as a "generators seen" figure below 16.
    for (auto& [key, times] : perGenerator)
        series.push_back(std::move(times));
    const HxBench::PeriodStats stats = HxBench::periodStats(series, 1.0);
    std::printf("  %zu generator frames and %zu configure bridge frames reached the gateway%s\n", stats.events,
                configureFrames,
                arrivals.size() >= GatewaySim::GatewayPeer::MaxBridgeArrivals ? " (its log was full: the end is cut)"
                                                                               : "");
    // Measured after the generators were told to stop, so the bare loops do not compete with them
    // for the processor. It lasts 5 s at most: the default 10 s run gets 5 s, a 3 s run gets 3 s.
    const HxBench::PeriodStats baseline = HxBench::baseline(16, 1.0, std::min(seconds, 5.0));
    HxBench::printStats("baseline: 16 bare loops, 1 ms", baseline);
    HxBench::printStats("16 generators at 1 ms, at gateway", stats, &baseline);
    std::printf("RESULT 16 generators at 1 ms for %.1f s: %zu generators seen, worst rate error %.2f %% (target < 1 %%), "
                "lateness p99 %.3f ms (target < 2 ms), event loop lateness p99 %.1f ms (target < 50 ms) with %d "
                "configure sequences alongside; load average %.1f on %u cores\n",
                ran, series.size(), stats.rateErrorPercent, stats.lateP99, percentile(loopLateMs, 0.99), sequences,
                HxBench::loadAverage(), std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    HxVciSim::Options options;
    options.addressBase = "127.0.4.130";
    options.discoveryAddress.clear();
    options.canChannels = 1;
    options.linChannels = 0;
    HxVciSim::Simulator sim(options);
    std::string error;
    // Thread ids are recorded before and after the start, and the difference is taken as the
    // simulator's own: {100, 101} before and {100, 101, 105} after leaves 105. Nothing else may
    // start threads in between, or they would be raised as well.
    const std::set<long> before = HxBench::threadIds();
    if (!sim.start(&error)) {
        std::printf("simulator failed: %s\n", error.c_str());
        return 1;
    }
    std::set<long> simThreads;
    for (long id : HxBench::threadIds())
        if (!before.count(id))
            simThreads.insert(id);
    std::printf("simulator threads %s\n", HxBench::raiseThreads(simThreads)
                                              ? "at real-time priority"
                                              : "at normal priority (no permission to raise them)");
    auto gateway = std::make_shared<GatewaySim::GatewayPeer>();
    sim.addPeer(0, 1, 0, gateway);
    // Address and port must point at the simulator before openDevice is called below.
    HxVciNetworkSettings::getInstance().setDeviceAddressBase(options.addressBase);
    HxVciNetworkSettings::getInstance().setDevicePort(options.port);
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    // The store is a process-wide singleton, so it is emptied before the single test device is
    // added and again at the end.
    store.clear();
    HxVciDeviceConfig config;
    HxVciCanChannelConfig can;
    can.type = "CAN";
    config.canChannels = {can};
    store.addDevice(0, config);
    HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
    // The channel is tried only if the device opened; any non-zero result counts as failure.
    if (devices.openDevice(0) != 0 || devices.openChannel(0, 1, 0) != 0) {
        std::printf("the simulated device did not open\n");
        return 1;
    }
    {
        // The inner scope destroys the device, and then the manager it points to, before the
        // devices are closed and the simulator stops. Keep the manager declared first, since
        // destruction runs in reverse order.
        DataManager manager;
        bridgeMode(manager);
        manager.setVciDeviceIndex(0);
        manager.setVciChannelIndex(0);
        Device device(&manager);
        configureAllRoundTrip(device, 50);
        generators(device, *gateway, seconds);
    }
    devices.closeAllDevices();
    sim.stop();
    store.clear();
    return 0;
}

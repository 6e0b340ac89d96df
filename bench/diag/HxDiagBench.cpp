// Diagnostics benchmark: the UDS client against simulated ECUs behind the
// device simulator on loopback, every frame over the real device link.
//
//   hxdiag_bench [idle seconds (default 60)] [--short] [--idle-only]
//
// Reports single-frame request-to-response latency (p50/p99), multi-frame
// throughput of a 4095-byte classic request and a 1 MiB CAN FD response at
// STmin 0, 1 and 5 ms against the STmin ceiling (CF payload / STmin), the
// spacing of our CFs as the device took them (mean and p99 excess over
// STmin, and the smallest gap), abort latency, and the memory and CPU of a
// connected idle service on a bus carrying 5,000 frames/s, against the same
// bus without a service. --short shrinks the CAN FD response to 64 KiB at
// STmin 1 and 5 ms. Run it inside a private network namespace
// (unshare --net) or on a machine where 127.0.4.x is free.

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "EcuBusPeer.h"
#include "HxVciSimulator.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/Log.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// `p` is in percent. The index is rounded down and capped at the last value: of 2,000 samples p99
// reads index 1980, while of 30 it reads index 29, which is the maximum. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Resident memory at this moment, which can fall again, unlike the peak that getrusage reports.
// Returns -1 if the line is not found.
long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// User plus system time of all threads in the process. That includes the simulator and the
// simulated ECUs, so a single reading says little about the client; idle compares two runs for
// this reason.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One simulator with the given CAN channel types, ECUs on the channels
// that have a spec, and the device opened with all its CAN channels.
struct Bench {
    std::unique_ptr<HxVciSim::Simulator> sim;
    // Holds an entry only for channels that have a spec, so an index here equals the channel
    // number only while no earlier channel was skipped.
    std::vector<std::shared_ptr<EcuSim::EcuBusPeer>> peers;

    // `ecus` is indexed by channel: a null entry, or a list shorter than `channelTypes`, leaves a
    // channel without an ECU. The ECUs are attached before the device opens, so they are present
    // from the first request. False means that a message was printed and the bench cannot be used.
    bool start(const std::vector<const char*>& channelTypes, const std::vector<EcuSim::EcuSpec*>& ecus,
               double streamRate = 0) {
        HxVciSim::Options options;
        options.addressBase = "127.0.4.130";
        options.discoveryAddress.clear();
        options.canChannels = int(channelTypes.size());
        options.linChannels = 0;
        options.streamRate = streamRate;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string error;
        if (!sim->start(&error)) {
            std::printf("simulator failed: %s\n", error.c_str());
            return false;
        }
        HxVciNetworkSettings::getInstance().setDeviceAddressBase(options.addressBase);
        HxVciConfigManager& store = HxVciConfigManager::getInstance();
        // The store is a singleton shared by successive benches, so the channels of the previous
        // one are dropped before device 0 is added again.
        store.clear();
        HxVciDeviceConfig config;
        for (const char* type : channelTypes) {
            HxVciCanChannelConfig can;
            can.type = type;
            config.canChannels.push_back(can);
        }
        store.addDevice(0, config);
        for (size_t channel = 0; channel < ecus.size(); ++channel) {
            if (!ecus[channel])
                continue;
            EcuSim::EcuScript script;
            script.channel = int(channel);
            script.ecus = {*ecus[channel]};
            peers.push_back(EcuSim::attachEcuScript(*sim, script));
        }
        HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
        if (manager.openDevice(0) != 0 || manager.openChannel(0, 1, -1) != 0) {
            std::printf("device did not open\n");
            return false;
        }
        return true;
    }

    // Closes the device while the simulator still answers, then stops the simulator. This frees
    // device index 0 and the address for the next Bench, and it also runs when start failed
    // halfway.
    ~Bench() {
        HxVciDeviceManager::getInstance().closeAllDevices();
        if (sim)
            sim->stop();
    }
};

// Both ECUs know the same answers and differ in transport alone: 64-byte frames with bit rate
// switching and no padding for CAN FD, padded 8-byte frames for classic CAN.
EcuSim::EcuSpec ecuSpec(bool fd) {
    EcuSim::EcuSpec e;
    e.name = fd ? "fd" : "classic";
    e.transport.fd = fd;
    e.transport.bitRateSwitch = fd;
    e.transport.txDl = fd ? 64 : 8;
    e.transport.padding = !fd;
    e.transport.nBsMs = 2000;
    e.transport.nCrMs = 2000;
    // The identifier that classicRequestThroughput writes with 2E 01 00.
    e.server.dids[0x0100] = EcuSim::DataIdentifier{Bytes(8, 0), true, 0};
    EcuSim::ScriptRule big;
    big.request = {0x22, 0xF1, 0xA0};
    big.answer.response = {0x62, 0xF1, 0xA0};
    // resize keeps the three response bytes already there and fills up to 1 MiB in total, so the
    // header is part of the measured size.
    big.answer.response.resize(1 << 20, 0x5A);
    e.server.rules.push_back(big);
    EcuSim::ScriptRule medium;
    medium.request = {0x22, 0xF1, 0xA1};
    medium.answer.response = {0x62, 0xF1, 0xA1};
    medium.answer.response.resize(64 << 10, 0x5A);
    e.server.rules.push_back(medium);
    EcuSim::ScriptRule endless;
    endless.request = {0x31, 0x01};
    endless.answer.response = {0x71, 0x01};
    // 100,000 pending answers 50 ms apart last 5,000 s, so the request that abortLatency sends
    // does not end by itself during the test.
    endless.answer.pendingCount = 100000;
    endless.answer.pendingIntervalMs = 50;
    e.server.rules.push_back(endless);
    return e;
}

UdsSessionConfig sessionConfig(bool fd) {
    UdsSessionConfig c;
    c.request_id = 0x7E0;
    c.response_id = 0x7E8;
    // The lines below replace some of the defaults, so they have to stay after this call.
    vci::uds::setDefaultSessionConfig(c);
    c.deviceIndex = 0;
    // Has to match the order of the channel types passed to Bench::start in main: classic CAN on
    // 0, CAN FD on 1.
    c.channelIndex = fd ? 1 : 0;
    c.can_type = fd ? 2 : 0;
    c.padSize = fd ? 0 : 8;
    // No periodic TesterPresent traffic disturbs the timed requests; idle sets its own interval.
    c.testerPresentInterval = 0;
    c.N_As = 2000;
    c.N_Ar = 5000;
    c.N_Bs = 2000;
    c.N_Cr = 2000;
    // Above the 100,000 pending answers that the ECU is set up to give, so the client does not
    // give up before the abort.
    c.maxNrc78 = 1000000;
    return c;
}

void setEcuStMin(EcuSim::EcuBusPeer& peer, uint8_t stMin) {
    auto node = peer.bus().nodes().front();
    // The bus thread uses these parameters, so the change is made there and not from the caller's
    // thread. The lambda holds references to locals and relies on having run by the time this call
    // returns. Only the first node on the bus is changed.
    peer.bus().runOnBusThread([&] { node->parameters().stMin = stMin; });
}

// Times the whole blocking call, from the request to the decoded response. Failed requests leave
// no sample, so the printed count shows how many of the 2,000 succeeded.
void latency(vci::uds::Service& service) {
    std::vector<double> samples;
    Bytes response;
    for (int i = 0; i < 50; ++i) // warm-up
        service.sendPhysicalRequest({0x3E, 0x00}, &response);
    for (int i = 0; i < 2000; ++i) {
        const auto start = Clock::now();
        if (service.sendPhysicalRequest({0x3E, 0x00}, &response) != 0)
            continue;
        samples.push_back(microsSince(start));
    }
    std::printf("single-frame 3E 00 -> 7E 00 (classic), %zu requests: p50 %.0f us, p99 %.0f us, max %.0f us\n",
                samples.size(), percentile(samples, 50), percentile(samples, 99),
                *std::max_element(samples.begin(), samples.end()));
}

// Gaps between our consecutive frames on `id`, as the device took them.
std::vector<double> cfGapsMicros(HxVciSim::Simulator& sim, uint32_t id) {
    std::vector<double> gaps;
    // Zero stands for no frame yet, so the first matching frame only sets the starting time and n
    // frames give n - 1 gaps.
    uint64_t previous = 0;
    for (const HxVciSim::TransmitRecord& r : sim.transmitLog(0)) {
        // The id sits in bytes 0..3 of a record and the first data byte at offset 16, so a shorter
        // record has nothing to test.
        if (r.protocol != 1 || r.record.size() < 17)
            continue;
        uint32_t frameId;
        std::memcpy(&frameId, r.record.data(), 4);
        // The mask keeps the 29 id bits and drops flags above them. In ISO-TP the upper half of
        // the first data byte gives the frame type: 0x21 >> 4 is 2, a consecutive frame, while a
        // first frame (0x1F) gives 1 and is skipped.
        if ((frameId & 0x1FFFFFFF) != id || (r.record[16] >> 4) != 2)
            continue;
        if (previous != 0)
            gaps.push_back(double(r.deviceMicros - previous));
        previous = r.deviceMicros;
    }
    return gaps;
}

// The ECU sets the pace here, as its flow control tells the client which STmin to keep. The time
// covers the whole exchange including the ECU's answer, so the rate stays somewhat below that of
// the frames alone.
void classicRequestThroughput(Bench& bench, vci::uds::Service& service) {
    const Bytes request = [] {
        Bytes r{0x2E, 0x01, 0x00};
        // 4095 bytes is the longest message that the 12-bit length of a classic first frame can
        // express.
        r.resize(4095, 0x33);
        return r;
    }();
    for (uint8_t stMin : {0, 1, 5}) {
        setEcuStMin(*bench.peers[0], stMin);
        // Leaves only this round's frames for cfGapsMicros; otherwise the pause between two rounds
        // would show up as a gap.
        bench.sim->clearTransmitLog(0);
        Bytes response;
        const auto start = Clock::now();
        const int code = service.sendPhysicalRequest(request, &response);
        const double seconds = microsSince(start) / 1e6;
        const std::vector<double> gaps = cfGapsMicros(*bench.sim, 0x7E0);
        // The first frame carries 6 bytes and the other 4,089 need 584.1 frames of 7, so 585
        // consecutive frames, or 586 with the first.
        const double cfs = 585; // (4095 - 6) / 7
        std::printf("4095-byte classic request, ECU STmin %u ms: %s, %.3f s, %.0f B/s", stMin,
                    code == 0 ? "ok" : vci::uds::resultCodeToString(code), seconds, 4095 / seconds);
        // One 7-byte frame per STmin gives 7,000 B/s at 1 ms and 1,400 B/s at 5 ms. STmin 0 sets
        // no ceiling and would divide by zero.
        if (stMin > 0)
            std::printf(" (ceiling 7 B / %u ms = %.0f B/s: %.1f %%)", stMin, 7000.0 / stMin,
                        100.0 * (4095 / seconds) / (7000.0 / stMin));
        std::printf("\n");
        if (code != 0) {
            const auto events = bench.peers[0]->bus().events();
            for (size_t i = 0; i < events.size() && i < 3; ++i)
                std::printf("  ECU: %s\n", events[i].c_str());
            std::printf("  device took %zu of the 586 frames\n", bench.sim->transmitLog(0).size());
        }
        // Events are dropped each round, so a later failure prints its own and not those of an
        // earlier one.
        bench.peers[0]->bus().clearEvents();
        // Also guards min_element below, which needs at least one gap.
        if (!gaps.empty() && stMin > 0) {
            std::vector<double> excess;
            // How much longer than STmin each gap was; a negative value means that the frame came
            // early.
            for (double g : gaps)
                excess.push_back(g - stMin * 1000.0);
            const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / double(gaps.size());
            std::printf("  CF spacing over %zu gaps (of %.0f CFs, device time): mean %.0f us, mean excess %.0f us, "
                        "p99 excess %.0f us, smallest gap %.0f us\n",
                        gaps.size(), cfs, mean, mean - stMin * 1000.0, percentile(excess, 99),
                        *std::min_element(gaps.begin(), gaps.end()));
        }
    }
}

void fdResponseThroughput(Bench& bench, vci::uds::Service& fdService, UdsSessionConfig config, bool shortRun) {
    for (uint8_t stMin : {0, 1, 5}) {
        // The unpaced round keeps the full size even in a short run. At 5 ms, 1 MiB takes 16,645
        // frames and over 83 s, while 64 KiB takes 1,041 frames and about 5 s.
        const bool full = !shortRun || stMin == 0;
        const Bytes request = full ? Bytes{0x22, 0xF1, 0xA0} : Bytes{0x22, 0xF1, 0xA1};
        // The nominal size, equal to what ecuSpec gives the matching rule. The bytes actually
        // received are printed beside it.
        const double size = full ? double(1 << 20) : double(64 << 10);
        // The tester's FC carries its STmin to the ECU: a service per value.
        config.stMin = stMin;
        vci::uds::Service service(config);
        Bytes response;
        const auto start = Clock::now();
        const int code = service.sendPhysicalRequest(request, &response);
        const double seconds = microsSince(start) / 1e6;
        std::printf("%s CAN FD response, tester STmin %u ms: %s, %zu bytes, %.3f s, %.0f B/s", full ? "1 MiB" : "64 KiB",
                    stMin, code == 0 ? "ok" : vci::uds::resultCodeToString(code), response.size(), seconds,
                    size / seconds);
        // A 64-byte frame spends one byte on the frame type and sequence number, which leaves 63
        // for data: 63,000 B/s at 1 ms, 12,600 at 5 ms.
        if (stMin > 0)
            std::printf(" (ceiling 63 B / %u ms = %.0f B/s: %.1f %%)", stMin, 63000.0 / stMin,
                        100.0 * (size / seconds) / (63000.0 / stMin));
        std::printf("\n");
        std::fflush(stdout);
    }
    (void)bench;
    (void)fdService;
}

void abortLatency(vci::uds::Service& service) {
    std::vector<double> samples;
    for (int i = 0; i < 30; ++i) {
        // Written by the aborter thread and read only after join, which makes the access safe
        // without a lock.
        Clock::time_point aborted;
        std::thread aborter([&] {
            // Longer than the ECU's 50 ms pending interval, so the abort is meant to hit a request
            // that is already waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            aborted = Clock::now();
            service.abort();
        });
        Bytes response;
        const int code = service.sendPhysicalRequest({0x31, 0x01, 0xFF, 0x00}, &response);
        // Taken before join, so the end of the helper thread does not add to the latency.
        const auto ended = Clock::now();
        aborter.join();
        // A request that ended in some other way says nothing about abort time and is left out;
        // the run count in the output shows it.
        if (code == vci::uds::UDS_ERR_ABORTED)
            samples.push_back(std::chrono::duration<double, std::milli>(ended - aborted).count());
    }
    std::printf("abort of a request waiting on NRC 0x78, %zu runs: p50 %.2f ms, p99 %.2f ms, max %.2f ms (target < 20 ms)\n",
                samples.size(), percentile(samples, 50), percentile(samples, 99),
                samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end()));
}

void idle(double seconds) {
    auto measure = [&](bool withService) {
        // Each run gets its own simulator and device, so the two differ only in the service.
        // `service` is declared later and is therefore destroyed first, while the device is still
        // open.
        Bench bench;
        if (!bench.start({"CAN"}, {}, 5000))
            return;
        std::unique_ptr<vci::uds::Service> service;
        if (withService) {
            UdsSessionConfig c = sessionConfig(false);
            // Switches on the keep-alive that sessionConfig leaves off, so the service is idle but
            // still sends now and then.
            c.testerPresentInterval = 2000;
            service = std::make_unique<vci::uds::Service>(c);
            service->startKeepAlive();
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // settle
        const long rss0 = rssKiB();
        const double cpu0 = processCpuSeconds();
        const uint64_t frames0 = bench.sim->counters(0).streamedFrames;
        const auto start = Clock::now();
        long rssMax = rss0;
        // Wakes once a second to sample memory and may overrun the requested time by about a
        // second, so the rates below use the measured `wall`.
        while (microsSince(start) < seconds * 1e6) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            rssMax = std::max(rssMax, rssKiB());
        }
        const double wall = microsSince(start) / 1e6;
        // For example, 0.6 s of CPU over 60 s prints as 1.0 % of a core. Several busy threads
        // together can exceed 100 %.
        const double cpu = processCpuSeconds() - cpu0;
        const uint64_t frames = bench.sim->counters(0).streamedFrames - frames0;
        std::printf("idle bus %s service, %.0f s, %.0f frames/s: process CPU %.1f %% of a core, RSS %ld -> %ld KiB "
                    "(max %ld)\n",
                    withService ? "with a connected" : "without a", wall, double(frames) / wall, 100 * cpu / wall,
                    rss0, rssKiB(), rssMax);
        std::fflush(stdout);
        if (service)
            service->stopKeepAlive();
    };
    measure(false);
    measure(true);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Common::setLogLevel(Common::LogError);
    double idleSeconds = 60;
    bool shortRun = false;
    bool idleOnly = false;
    // Options may come in any order. Whatever is not a known flag is read as the idle time, and
    // atof turns text that is not a number into 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0)
            shortRun = true;
        else if (std::strcmp(argv[i], "--idle-only") == 0)
            idleOnly = true;
        else
            idleSeconds = std::atof(argv[i]);
    }
    if (!idleOnly) {
        EcuSim::EcuSpec classic = ecuSpec(false);
        EcuSim::EcuSpec fd = ecuSpec(true);
        // Lives only inside this block, so its device and address are released before idle starts
        // its own benches.
        Bench bench;
        if (!bench.start({"CAN", "CANFD"}, {&classic, &fd}))
            return 1;
        // Declared after `bench`, so it is destroyed before the device closes.
        vci::uds::Service service(sessionConfig(false));
        latency(service);
        classicRequestThroughput(bench, service);
        std::fflush(stdout);
        vci::uds::Service fdService(sessionConfig(true));
        fdResponseThroughput(bench, fdService, sessionConfig(true), shortRun);
        abortLatency(service);
    }
    idle(idleSeconds);
    return 0;
}

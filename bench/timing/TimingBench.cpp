// The periodic drivers of hxcommon at 1 ms, timed where they act: each
// callback notes the steady clock. For each it reports interval jitter
// p50/p99/max, lateness and rate error, beside bare clock_nanosleep loops
// (one and sixteen threads) measured in the same run, so figures taken on a
// busy machine read as ratios to what its wake-ups allowed at that moment.
// No device, no network: this isolates the drivers from the link.
//
//   hxtiming_bench [seconds per case (default 5)]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "PeriodStats.h"
#include "hxcommon/CallbackTimer.h"
#include "hxcommon/HeartbeatManager.h"
#include "hxcommon/PeriodSender.h"
#include "hxcommon/SequenceSender.h"

namespace {

using HxBench::TimePoint;
using Clock = std::chrono::steady_clock;

// Arrival times per series, noted from any thread.
struct Series {
    explicit Series(size_t n, size_t expected) : times(n) {
        for (auto& t : times)
            t.reserve(expected + 64);
    }
    void note(size_t index) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        if (index < times.size())
            times[index].push_back(now);
    }
    std::mutex mutex;
    std::vector<std::vector<TimePoint>> times;
};

Common::SendFrame frameWithTag(uint64_t key, uint8_t tag, uint32_t periodMs) {
    Common::SendFrame f;
    f.key = key;
    f.data = {0xAA, 0x55, 1, 0x30, 0, 0, 1, 0, tag, 0};
    f.periodMs = periodMs;
    return f;
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

HxBench::PeriodStats periodSender(int frames, double seconds) {
    Series series(size_t(frames), size_t(seconds * 1000));
    {
        Common::PeriodSender sender;
        sender.setSendCallback([&](const std::vector<uint8_t>& bytes, int) {
            series.note(bytes[8]);
            return 0;
        });
        // One by one, as windows and tools add theirs: each frame keeps the
        // phase of the moment it came.
        for (int i = 0; i < frames; ++i) {
            sender.addFrame(frameWithTag(uint64_t(i + 1), uint8_t(i), 1));
            std::this_thread::sleep_for(std::chrono::microseconds(37));
        }
        sleepSeconds(seconds);
        sender.clear();
    }
    return HxBench::periodStats(series.times, 1.0);
}

HxBench::PeriodStats sequenceSender(double seconds) {
    Series series(1, size_t(seconds * 1000));
    Common::SequenceSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>&, int) {
        series.note(0);
        return 0;
    });
    sender.setConfig(true, 0, 1);
    sender.start({frameWithTag(1, 0, 1)});
    sleepSeconds(seconds);
    sender.stop();
    return HxBench::periodStats(series.times, 1.0);
}

HxBench::PeriodStats callbackTimers(int timers, double seconds) {
    Series series(size_t(timers), size_t(seconds * 1000));
    {
        std::vector<std::unique_ptr<Common::CallbackTimer>> pool;
        for (int i = 0; i < timers; ++i) {
            pool.push_back(std::make_unique<Common::CallbackTimer>());
            pool.back()->setCallback([&series, i](uint64_t) {
                series.note(size_t(i));
                return 0;
            });
            pool.back()->start(1000);
        }
        sleepSeconds(seconds);
        for (auto& t : pool)
            t->stop();
    }
    return HxBench::periodStats(series.times, 1.0);
}

HxBench::PeriodStats heartbeat(double seconds) {
    Series series(1, size_t(seconds * 1000));
    Common::HeartbeatManager driver(1);
    driver.setCallback([&] { series.note(0); });
    driver.start(0);
    sleepSeconds(seconds);
    driver.stop();
    return HxBench::periodStats(series.times, 1.0);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 5.0;
    std::printf("periodic drivers at 1 ms, %.1f s per case, %u cores; baselines are bare clock_nanosleep loops\n",
                seconds, std::thread::hardware_concurrency());
    const HxBench::PeriodStats one = HxBench::baseline(1, 1.0, seconds);
    HxBench::printStats("baseline 1 thread", one);
    HxBench::printStats("PeriodSender 1 frame", periodSender(1, seconds), &one);
    HxBench::printStats("PeriodSender 16 frames", periodSender(16, seconds), &one);
    HxBench::printStats("SequenceSender periodic 1 frame", sequenceSender(seconds), &one);
    HxBench::printStats("HeartbeatManager", heartbeat(seconds), &one);
    const HxBench::PeriodStats sixteen = HxBench::baseline(16, 1.0, seconds);
    HxBench::printStats("baseline 16 threads", sixteen);
    HxBench::printStats("CallbackTimer x16 (generators)", callbackTimers(16, seconds), &sixteen);
    HxBench::printStats("baseline 1 thread (again)", HxBench::baseline(1, 1.0, seconds));
    return 0;
}

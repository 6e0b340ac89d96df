#pragma once
// Figures for anything that should happen every period: interval jitter
// (|interval - period|) p50/p99/max, lateness (interval beyond the period)
// and rate error, plus the same-run baseline they are read against: bare
// loops sleeping to absolute deadlines with clock_nanosleep, which show what
// the machine's wake-ups cost at that moment. On a busy machine read a
// sender's figures as a ratio to the baseline measured beside them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

namespace HxBench {

using TimePoint = std::chrono::steady_clock::time_point;

struct PeriodStats {
    size_t events = 0;
    double jitterP50 = 0, jitterP99 = 0, jitterMax = 0; // |interval - period|, ms
    double lateP50 = 0, lateP99 = 0, lateMax = 0;       // max(0, interval - period), ms
    double rateErrorPercent = 0;                        // worst series: |rate - 1/period| * period
};

inline double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(q * double(values.size())) - 1));
    return values[index];
}

// One series per timed thing (one frame key, one generator); intervals pool
// across series, the rate error is the worst series'.
inline PeriodStats periodStats(const std::vector<std::vector<TimePoint>>& series, double periodMs) {
    PeriodStats s;
    std::vector<double> jitter, late;
    for (const auto& times : series) {
        s.events += times.size();
        if (times.size() < 2)
            continue;
        for (size_t i = 1; i < times.size(); ++i) {
            const double interval = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
            jitter.push_back(std::fabs(interval - periodMs));
            late.push_back(std::max(0.0, interval - periodMs));
        }
        const double span = std::chrono::duration<double, std::milli>(times.back() - times.front()).count();
        const double rate = double(times.size() - 1) / span; // per ms
        s.rateErrorPercent = std::max(s.rateErrorPercent, std::fabs(rate * periodMs - 1.0) * 100.0);
    }
    s.jitterP50 = quantile(jitter, 0.5);
    s.jitterP99 = quantile(jitter, 0.99);
    s.jitterMax = jitter.empty() ? 0 : *std::max_element(jitter.begin(), jitter.end());
    s.lateP50 = quantile(late, 0.5);
    s.lateP99 = quantile(late, 0.99);
    s.lateMax = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
    return s;
}

inline double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// With a baseline, the line ends with the late p99 as a ratio to the
// baseline's (its jitter p99 mixes in the bare loop's catch-up bursts).
inline void printStats(const char* label, const PeriodStats& s, const PeriodStats* baseline = nullptr) {
    std::printf("%-34s jitter p50 %6.3f p99 %6.3f max %7.3f ms | late p99 %6.3f max %7.3f ms | rate err %5.2f %% "
                "| %zu events | load %.1f",
                label, s.jitterP50, s.jitterP99, s.jitterMax, s.lateP99, s.lateMax, s.rateErrorPercent, s.events,
                loadAverage());
    if (baseline && baseline->lateP99 > 0)
        std::printf(" | late p99 %.2fx baseline", s.lateP99 / baseline->lateP99);
    std::printf("\n");
}

// `threads` bare loops, each sleeping to absolute deadlines every periodMs
// for `seconds`, with the default timer slack: the reference a sender
// cannot beat without help. Returns the wake times per loop.
inline std::vector<std::vector<TimePoint>> bareSleepLoops(int threads, double periodMs, double seconds) {
    std::vector<std::vector<TimePoint>> wakes(size_t(std::max(1, threads)));
    std::vector<std::thread> pool;
    const auto period = std::chrono::nanoseconds(int64_t(periodMs * 1e6));
    const size_t rounds = size_t(seconds * 1000.0 / periodMs);
    for (auto& out : wakes) {
        out.reserve(rounds);
        pool.emplace_back([&out, period, rounds] {
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (size_t i = 0; i < rounds; ++i) {
                next.tv_nsec += long(period.count());
                while (next.tv_nsec >= 1000000000L) {
                    next.tv_nsec -= 1000000000L;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                out.push_back(std::chrono::steady_clock::now());
            }
        });
    }
    for (auto& t : pool)
        t.join();
    return wakes;
}

inline PeriodStats baseline(int threads, double periodMs, double seconds) {
    return periodStats(bareSleepLoops(threads, periodMs, seconds), periodMs);
}

// The ids of this process's threads.
inline std::set<long> threadIds() {
    std::set<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.insert(std::atol(entry->d_name));
        closedir(dir);
    }
    return ids;
}

// Threads (a simulator's, started between two threadIds() calls) at
// real-time priority where allowed, so that the arrival times they note show
// the sender and the loopback, not their own late wake-ups.
inline bool raiseThreads(const std::set<long>& ids) {
    bool all = !ids.empty();
    for (long id : ids) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
        all = sched_setscheduler(pid_t(id), SCHED_FIFO, &param) == 0 && all;
    }
    return all;
}

} // namespace HxBench

/*
 * Checks the limiter that turns a stream of drop counts into occasional report lines. add returns
 * the sum to report when a line is due and 0 otherwise, keeping unreported drops for the next
 * line. Time comes from an injected clock, so no test has to sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "monitor/HxVciDropReport.h"

namespace {

using namespace std::chrono;

TEST(HxVciDropReport, OneLinePerIntervalCarryingEveryDropSinceTheLastLine) {
    HxVciDropReport report(seconds(5));
    auto now = steady_clock::time_point(hours(1));
    report.setClock([&now] { return now; });
    EXPECT_EQ(report.add(0), 0u) << "nothing dropped, nothing to say";
    EXPECT_EQ(report.add(3), 3u) << "the first drop is reported at once";
    EXPECT_EQ(report.add(4), 0u);
    now += milliseconds(4999);
    EXPECT_EQ(report.add(5), 0u);
    now += milliseconds(1);
    // Exactly 5 seconds after the first line, the next is due and carries 4 + 5 + 1 = 10.
    EXPECT_EQ(report.add(1), 10u);
    now += seconds(60);
    EXPECT_EQ(report.add(2), 2u);
}

TEST(HxVciDropReport, ConcurrentDropsAreNeverLostFromTheSums) {
    HxVciDropReport report(milliseconds(1));
    std::atomic<int64_t> ticks{0};
    // Every reading moves the clock by 100 us: lines fall due while threads race.
    report.setClock([&ticks] { return steady_clock::time_point(microseconds(100 * ticks.fetch_add(1))); });
    std::atomic<uint64_t> reported{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                reported += report.add(1);
        });
    for (auto& producer : producers)
        producer.join();
    // Moves the clock on by 10 seconds, far beyond the interval, so the last add must report.
    ticks += 100000;
    reported += report.add(1); // the closing line takes what was left over
    EXPECT_EQ(reported.load(), 40001u);
}

} // namespace

/*
 * Checks the timer against its own tick counter and a second thread: a wait may not end early, and
 * a stop signal ends it with false.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hxcommon/PrecisionTimer.h"

using Common::PrecisionTimer;

TEST(PrecisionTimer, WaitsAtLeastTheTimeAskedWithFinerThanMillisecondSteps) {
    auto& timer = PrecisionTimer::getInstance();
    const uint64_t before = timer.getTickCount();
    timer.waitFor(0.3);
    const uint64_t elapsed = timer.getTickCount() - before;
    // waitFor takes milliseconds and the tick count is in microseconds, so 0.3 must show as at
    // least 300.
    EXPECT_GE(elapsed, 300u);
    timer.waitFor(-5); // a past deadline returns at once
}

TEST(PrecisionTimer, StopCutsAWaitShortAndStaysSetUntilReset) {
    PrecisionTimer::StopSignal stop;
    std::thread stopper([&stop] { stop.stop(); });
    // Without the stop this would take an hour.
    EXPECT_FALSE(PrecisionTimer::getInstance().waitFor(3600.0 * 1000, stop));
    stopper.join();
    EXPECT_TRUE(stop.stopped());
    EXPECT_FALSE(PrecisionTimer::getInstance().waitFor(3600.0 * 1000, stop)) << "a set signal returns at once";
    stop.reset();
    EXPECT_TRUE(PrecisionTimer::getInstance().waitFor(0.1, stop));
}

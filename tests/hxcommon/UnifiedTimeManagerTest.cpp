#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "hxcommon/UnifiedTimeManager.h"

using namespace std::chrono;
using Common::UnifiedTimeManager;

namespace {
// A settable host clock; TZ fixed to UTC so calendar texts are predictable.
struct FakeClock {
    system_clock::time_point now;
    UnifiedTimeManager::ClockFunction fn() {
        return [this] { return now; };
    }
};
system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return system_clock::from_time_t(timegm(&t));
}
class UnifiedTimeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
} // namespace

TEST_F(UnifiedTimeManagerTest, MapsDeviceTimestampsOntoTheGlobalBase) {
    FakeClock clock;
    const auto init = utc(2025, 5, 7, 14, 30, 0);
    clock.now = init;
    UnifiedTimeManager tm(clock.fn());
    tm.initialize(init, 1000000.0);

    // Device 3 registered 22 s after init with base time 5 s (in 0.1 us).
    clock.now = init + seconds(22);
    tm.registerDevice(3, 50000000ull);
    const uint64_t ts = 5000000ull + 123456ull; // 0.123456 s after the base

    EXPECT_EQ(tm.formatTimestamp(3, ts, Common::TimestampRelative), "0.123456 s");
    EXPECT_EQ(tm.formatTimestamp(3, ts, Common::TimestampGlobalRelative), "22.123456 s");
    EXPECT_EQ(tm.formatTimestamp(3, ts, Common::TimestampAbsolute), "2025-05-07 14:30:22.123456");
    EXPECT_EQ(tm.formatTimestamp(3, ts, Common::TimestampTimeOfDay), "14:30:22.123456");
    EXPECT_NEAR(tm.getGlobalRelativeSeconds(3, ts), 22.123456, 1e-9);

    // Unregistered device or an index outside 0..15: counted from init, base 0.
    EXPECT_NEAR(tm.getGlobalRelativeSeconds(4, 3123456), 3.123456, 1e-9);
    EXPECT_NEAR(tm.getGlobalRelativeSeconds(99, 1000000), 1.0, 1e-9);
}

TEST_F(UnifiedTimeManagerTest, DeltaFollowsThePreviousFormattedStampUntilReset) {
    UnifiedTimeManager tm;
    tm.initialize(system_clock::now(), 1000000.0);
    EXPECT_EQ(tm.formatTimestamp(0, 1000000, Common::TimestampDelta), "\u0394 0.000000 s");
    EXPECT_EQ(tm.formatTimestamp(0, 1001234, Common::TimestampDelta), "\u0394 0.001234 s");
    tm.resetDeltaTimeCalculator();
    EXPECT_EQ(tm.formatTimestamp(0, 5000000, Common::TimestampDelta), "\u0394 0.000000 s");
}

TEST_F(UnifiedTimeManagerTest, ScaleFactorAndReinitialisation) {
    FakeClock clock;
    clock.now = utc(2025, 1, 1, 0, 0, 0);
    UnifiedTimeManager tm(clock.fn());
    tm.initialize(clock.now, 1000.0); // millisecond ticks
    EXPECT_EQ(tm.getTimeScaleFactor(), 1000.0);
    EXPECT_EQ(tm.formatTimestamp(0, 2500, Common::TimestampRelative), "2.500000 s");
    tm.setTimeScaleFactor(0);  // refused
    tm.setTimeScaleFactor(-5); // refused
    EXPECT_EQ(tm.getTimeScaleFactor(), 1000.0);

    tm.registerDevice(1, 10000000); // base 1 s
    EXPECT_NEAR(tm.getGlobalRelativeSeconds(1, 1500), 0.5, 1e-9);
    // A new initialisation forgets earlier registrations.
    clock.now += seconds(10);
    tm.initialize(clock.now, 1000000.0);
    EXPECT_NEAR(tm.getGlobalRelativeSeconds(1, 1500000), 1.5, 1e-9);
}

TEST_F(UnifiedTimeManagerTest, TimestampsBeyondTheCalendarFallBackToSeconds) {
    // A damaged report can carry any 64-bit timestamp; the calendar texts
    // must not convert it into an out-of-range clock value.
    FakeClock clock;
    clock.now = utc(2025, 5, 7, 14, 30, 0);
    UnifiedTimeManager tm(clock.fn());
    tm.initialize(clock.now, 1000000.0);
    tm.registerDevice(0, 0);
    for (uint64_t ts : {UINT64_MAX, uint64_t(1) << 63, uint64_t(400000) * 365 * 86400 * 1000000}) {
        SCOPED_TRACE(ts);
        const std::string seconds = tm.formatTimestamp(0, ts, Common::TimestampGlobalRelative);
        EXPECT_EQ(tm.formatTimestamp(0, ts, Common::TimestampAbsolute), seconds);
        EXPECT_EQ(tm.formatTimestamp(0, ts, Common::TimestampTimeOfDay), seconds);
    }
    // Years far beyond the system clock's few centuries still read as calendar time.
    const uint64_t sevenMillennia = uint64_t(7000) * 365 * 86400 * 1000000 + 123456;
    EXPECT_EQ(tm.formatTimestamp(0, sevenMillennia, Common::TimestampAbsolute), "9020-09-13 14:30:00.123456");
}

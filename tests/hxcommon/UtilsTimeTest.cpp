#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "hxcommon/Utils.h"

namespace {

// Runs with the time zone set to UTC and puts the previous one back.
class UtcZone {
public:
    UtcZone() {
        if (const char* tz = std::getenv("TZ"))
            m_previous = tz, m_hadZone = true;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (m_hadZone)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_previous;
    bool m_hadZone = false;
};

std::chrono::system_clock::time_point at(long long secondsSinceEpoch, int millis) {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(secondsSinceEpoch * 1000 + millis));
}

} // namespace

TEST(AscHeaderDate, EnglishNamesTwelveHourClockAndMilliseconds) {
    UtcZone utc;
    struct Case {
        long long seconds;
        int millis;
        const char* text;
    };
    const Case cases[] = {
        {1741140182, 123, "Wed Mar 05 02:03:02.123 am 2025"},
        {1741183382, 123, "Wed Mar 05 02:03:02.123 pm 2025"},
        {1741132800, 0, "Wed Mar 05 12:00:00.000 am 2025"},   // midnight
        {1741176000, 999, "Wed Mar 05 12:00:00.999 pm 2025"}, // noon
        {1767225599, 5, "Wed Dec 31 11:59:59.005 pm 2025"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Common::Utils::getASCHeaderDateString(at(c.seconds, c.millis)), c.text) << c.seconds;
}

TEST(AscHeaderDate, NowHasTheSameShape) {
    const std::string text = Common::Utils::getASCHeaderDateString();
    ASSERT_EQ(text.size(), 31u) << text;
    EXPECT_TRUE(text.find(" am ") == 23 || text.find(" pm ") == 23) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

namespace {

uint64_t steadyMilliseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The resolution of the coarse clock the fast milliseconds read (the
// kernel's tick), in whole milliseconds.
std::chrono::milliseconds coarseClockResolution() {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0)
        clock_getres(CLOCK_MONOTONIC, &resolution);
    return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::seconds(resolution.tv_sec) +
                                                        std::chrono::nanoseconds(resolution.tv_nsec));
}

// How far the program lets a millisecond clock lag behind the steady clock:
// the coarse clock's resolution and a margin for ticks the kernel handles
// late. On a virtual machine beside 16 busy loops the coarse clock (4 ms
// resolution) was seen up to 26 ms behind; 50 ms keep that from failing the
// check, and a clock of 100 ms steps still fails it.
std::chrono::milliseconds allowedLag() { return coarseClockResolution() + std::chrono::milliseconds(50); }

// What the program relies on from a millisecond clock, over at least
// 200 ms of the steady clock and until it next moves on: it never goes back,
// it does not stop, and it lags behind the steady clock by at most
// allowedLag(), whatever steps it takes. The lag itself is unknown (the
// clocks' origins may differ), but how much it varies is bounded from
// below: each reading lies between two steady readings, the earlier
// bounding its lag from above and the later from below, however late a busy
// machine makes them. A clock lagging by 0 to allowedLag() never varies by
// more, plus 1 ms for its truncation to milliseconds; one too coarse,
// stalling or slow varies by its step, its stall or what it loses.
::testing::AssertionResult followsTheSteadyClock(const std::function<uint64_t()>& clock,
                                                 std::chrono::milliseconds stopLimit) {
    using Steady = std::chrono::steady_clock;
    using std::chrono::microseconds;
    const microseconds allowed = allowedLag() + std::chrono::milliseconds(1);
    // Set by the first reading: no bound before it, so no spread to weigh.
    bool anyReading = false;
    microseconds mostLag{0};
    microseconds leastLag{0};
    uint64_t previous = 0;
    std::string fault;
    const auto take = [&] {
        const auto before = Steady::now();
        const uint64_t reading = clock();
        const auto after = Steady::now();
        const std::chrono::milliseconds shown{int64_t(reading)}; // on the clock's own origin
        const auto lagAtMost = std::chrono::duration_cast<microseconds>(before.time_since_epoch() - shown);
        const auto lagAtLeast = std::chrono::duration_cast<microseconds>(after.time_since_epoch() - shown);
        mostLag = anyReading ? std::max(mostLag, lagAtMost) : lagAtMost;
        leastLag = anyReading ? std::min(leastLag, lagAtLeast) : lagAtLeast;
        anyReading = true;
        if (reading < previous && fault.empty())
            fault = "went back from " + std::to_string(previous) + " to " + std::to_string(reading);
        previous = reading;
        return after;
    };
    const auto holds = [&] { return fault.empty() && mostLag - leastLag <= allowed; };
    // Also until the check has run for 100 ms of it (readings at most 1 ms
    // apart), within a second: on a machine too busy to run it much, it
    // still reads a coarse clock at every phase of its steps.
    const auto start = Steady::now();
    auto lastTaken = start;
    auto seen = Steady::duration::zero();
    const auto enoughSeen = [&] {
        return lastTaken - start >= std::chrono::milliseconds(200) &&
               (seen >= std::chrono::milliseconds(100) || lastTaken - start >= std::chrono::seconds(1));
    };
    while (holds() && !enoughSeen()) {
        const auto taken = take();
        if (taken - lastTaken <= std::chrono::milliseconds(1))
            seen += taken - lastTaken;
        lastTaken = taken;
    }
    const uint64_t last = previous;
    const auto waitStart = Steady::now();
    while (holds() && previous == last && Steady::now() - waitStart < stopLimit)
        take();
    if (!fault.empty())
        return ::testing::AssertionFailure() << "the clock " << fault;
    if (mostLag - leastLag > allowed)
        return ::testing::AssertionFailure()
               << "the clock lagged " << (mostLag - leastLag).count()
               << " µs further behind the steady clock at one reading than at another (at most " << allowed.count()
               << " µs allowed)";
    if (previous == last)
        return ::testing::AssertionFailure() << "the clock stopped at " << last << " for " << stopLimit.count() << " ms";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(UtilsTime, FastMillisecondsNeverGoBackAndFollowTheSteadyClock) {
    EXPECT_TRUE(followsTheSteadyClock(Common::Utils::getCurrentMillisecondsFast, std::chrono::seconds(1)));
}

// The check above holds a clock to what it must: one that goes back or
// stops fails it.
TEST(UtilsTime, TheClockCheckFailsForAClockThatGoesBackOrStops) {
    EXPECT_TRUE(followsTheSteadyClock(steadyMilliseconds, std::chrono::seconds(1)));
    int readings = 0;
    uint64_t given = 0;
    const auto goesBackOnce = [&] { return given = ++readings == 1000 ? given - 1 : steadyMilliseconds(); };
    EXPECT_FALSE(followsTheSteadyClock(goesBackOnce, std::chrono::seconds(1)));
    EXPECT_FALSE(followsTheSteadyClock([] { return uint64_t(1000); }, std::chrono::milliseconds(50)));
    const uint64_t stopsAt = steadyMilliseconds() + 5;
    EXPECT_FALSE(followsTheSteadyClock([&] { return std::min(steadyMilliseconds(), stopsAt); }, std::chrono::milliseconds(50)));
}

// A clock that never goes back and keeps moving can still be one the
// program cannot rely on: too coarse, stalling a while, or slow.
TEST(UtilsTime, TheClockCheckFailsAClockTooCoarseStallingOrSlow) {
    const auto steps = [](uint64_t step) { return [step] { return steadyMilliseconds() / step * step; }; };
    const auto stallsFor900Ms = [from = uint64_t(0)]() mutable {
        const uint64_t now = steadyMilliseconds();
        if (from == 0)
            from = now + 10;
        return now < from || now >= from + 900 ? now : from;
    };
    const auto halfSpeedIn10MsSteps = [from = uint64_t(0)]() mutable {
        const uint64_t now = steadyMilliseconds();
        if (from == 0)
            from = now;
        return from + (now - from) / 20 * 10;
    };
    struct Case {
        const char* clock;
        std::function<uint64_t()> read;
        bool reliable;
    };
    const Case cases[] = {
        {"steps of the coarse clock's resolution", steps(uint64_t(coarseClockResolution().count())), true},
        {"whole seconds", steps(1000), false},
        {"500 ms steps", steps(500), false},
        {"100 ms steps", steps(100), false},
        {"stalls 900 ms, then catches up", stallsFor900Ms, false},
        {"half speed in 10 ms steps", halfSpeedIn10MsSteps, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(followsTheSteadyClock(c.read, std::chrono::seconds(2))), c.reliable) << c.clock;
}

TEST(UtilsTime, FastTimeStringIsLocalTimeWithMillisecondsPerThread) {
    UtcZone utc;
    const std::string before = Common::Utils::getCurrentTimeStringFast();
    ASSERT_EQ(before.size(), 23u) << before;
    EXPECT_EQ(before[4], '-');
    EXPECT_EQ(before[10], ' ');
    EXPECT_EQ(before[19], '.');
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", tm.tm_year + 1900);
    EXPECT_EQ(before.substr(0, 4), year);
    // Each thread has its own buffer: another thread's call leaves ours whole.
    const char* mine = Common::Utils::getCurrentTimeStringFast();
    const std::string copy = mine;
    std::thread other([] { (void)Common::Utils::getCurrentTimeStringFast(); });
    other.join();
    EXPECT_EQ(std::string(mine), copy);
}

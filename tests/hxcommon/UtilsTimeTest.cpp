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

// What the program relies on from a millisecond clock, over about 20 ms of
// the steady clock: it never goes back, it does not stop, and it follows the
// steady clock within its own step. A coarse clock holds the time of its
// last update, so at any reading it lags by at most the step that follows
// that reading; the largest step seen (each reading followed until the clock
// moves on) bounds the lag at both ends, however late a busy machine makes
// the updates. 2 ms cover the truncation of both clocks to milliseconds.
// The steady readings taken around the clock's bound its interval from
// above, those taken inside them from below.
::testing::AssertionResult followsTheSteadyClock(const std::function<uint64_t()>& clock,
                                                 std::chrono::milliseconds stopLimit) {
    using Steady = std::chrono::steady_clock;
    uint64_t previous = 0;
    uint64_t largestStep = 0;
    std::string fault;
    const auto take = [&](uint64_t reading) {
        if (reading < previous && fault.empty())
            fault = "went back from " + std::to_string(previous) + " to " + std::to_string(reading);
        if (reading > previous)
            largestStep = std::max(largestStep, reading - previous);
        previous = reading;
    };
    const auto outerStart = Steady::now();
    const uint64_t first = previous = clock();
    const auto innerStart = Steady::now();
    while (Steady::now() - innerStart < std::chrono::milliseconds(20))
        take(clock());
    const auto innerEnd = Steady::now();
    const uint64_t last = clock();
    const auto outerEnd = Steady::now();
    take(last);
    // The step after the last reading, which bounds the lag there.
    const auto waitStart = Steady::now();
    while (previous == last && Steady::now() - waitStart < stopLimit)
        take(clock());
    if (!fault.empty())
        return ::testing::AssertionFailure() << "the clock " << fault;
    if (previous == last)
        return ::testing::AssertionFailure() << "the clock stopped at " << last << " for " << stopLimit.count() << " ms";
    const auto milliseconds = [](Steady::duration span) {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    };
    const uint64_t advanced = last - first;
    const uint64_t bound = largestStep + 2;
    if (advanced + bound < milliseconds(innerEnd - innerStart) || advanced > milliseconds(outerEnd - outerStart) + bound)
        return ::testing::AssertionFailure() << "the clock advanced " << advanced << " ms while the steady clock advanced "
                                             << milliseconds(innerEnd - innerStart) << " to "
                                             << milliseconds(outerEnd - outerStart) << " ms (its largest step "
                                             << largestStep << " ms)";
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

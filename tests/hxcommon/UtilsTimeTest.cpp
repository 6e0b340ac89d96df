#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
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

// The steady readings taken around the coarse ones bound the coarse
// interval from above, those taken inside them from below: a delay between
// two readings on a busy machine then widens only the bound it must.
TEST(UtilsTime, FastMillisecondsNeverGoBackAndFollowTheSteadyClock) {
    const auto outerStart = std::chrono::steady_clock::now();
    const uint64_t first = Common::Utils::getCurrentMillisecondsFast();
    const auto innerStart = std::chrono::steady_clock::now();
    uint64_t previous = first;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = Common::Utils::getCurrentMillisecondsFast();
        ASSERT_GE(now, previous);
        previous = now;
    }
    while (std::chrono::steady_clock::now() - innerStart < std::chrono::milliseconds(20)) {
    }
    const auto innerEnd = std::chrono::steady_clock::now();
    const uint64_t fastMs = Common::Utils::getCurrentMillisecondsFast() - first;
    const auto outerEnd = std::chrono::steady_clock::now();
    const auto milliseconds = [](std::chrono::steady_clock::duration span) {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
    };
    EXPECT_GE(fastMs + 10, milliseconds(innerEnd - innerStart)) << "coarse clock within its tick of the steady clock";
    EXPECT_LE(fastMs, milliseconds(outerEnd - outerStart) + 10);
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

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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

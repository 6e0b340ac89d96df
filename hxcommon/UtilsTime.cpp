// Time texts.

#include "hxcommon/Utils.h"

#include <cstdio>
#include <ctime>

namespace Common {

uint64_t Utils::getCurrentMillisecondsFast() {
    timespec now{};
    // The coarse clock reads the kernel's tick without a system call; it
    // never goes back, which is all callers rely on.
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

const char* Utils::getCurrentTimeStringFast() {
    return getTimeStringFast(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

const char* Utils::getTimeStringFast(int64_t epochMs) {
    // Per thread: the date and time of day are formatted once a second, the
    // milliseconds every call (error lines come in floods).
    thread_local char text[96];
    thread_local long long formattedSecond = -1;
    thread_local int millisAt = 0;
    long long second = epochMs / 1000;
    int millis = int(epochMs % 1000);
    if (millis < 0) {
        millis += 1000;
        --second;
    }
    if (second != formattedSecond) {
        const std::time_t seconds = std::time_t(second);
        std::tm local{};
        localtime_r(&seconds, &local);
        millisAt = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        if (millisAt < 0 || millisAt > 80)
            millisAt = 0;
        formattedSecond = second;
    }
    text[millisAt] = char('0' + millis / 100);
    text[millisAt + 1] = char('0' + millis / 10 % 10);
    text[millisAt + 2] = char('0' + millis % 10);
    text[millisAt + 3] = '\0';
    return text;
}

std::string Utils::getASCHeaderDateString() {
    return getASCHeaderDateString(std::chrono::system_clock::now());
}

std::string Utils::getASCHeaderDateString(std::chrono::system_clock::time_point when) {
    // Fixed English names: strftime would follow the user's locale, and
    // readers of the header only know the English ones.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    long long seconds = sinceEpoch / 1000;
    long long millis = sinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d.%03lld %s %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, hour12, local.tm_min, local.tm_sec, millis,
                  local.tm_hour < 12 ? "am" : "pm", local.tm_year + 1900);
    return text;
}

} // namespace Common

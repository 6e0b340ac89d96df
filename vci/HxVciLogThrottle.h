#pragma once
// Keeps a flood of one kind of log line readable. The first occurrence of a
// kind is logged in full (with whatever detail the caller puts in it), later
// ones are only counted, and one summary line per period gives their count.
// A kind that stays quiet for a whole period starts over with a full line.
// Time comes from a replaceable clock, so tests need no waiting.
//
// Thread-safe; the receive path calls report() only for bad input and
// flush() once per batch, which costs one uncontended lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class HxVciLogThrottle {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    static constexpr std::chrono::milliseconds DefaultPeriod{1000};

    // An empty clock means the steady clock.
    explicit HxVciLogThrottle(Clock clock = {}, std::chrono::milliseconds period = DefaultPeriod);

    // kind: fixed text that names the kind and heads its summary lines.
    // fullLine: called only when this occurrence is logged in full.
    void report(int level, const std::string& kind, const std::function<std::string()>& fullLine);
    // Logs the summaries whose period has passed.
    void flush();
    // Logs every pending summary now (the source is going away).
    void flushAll();

private:
    struct KindState {
        int level = 0;
        TimePoint windowStart;
        uint64_t suppressed = 0;
    };
    TimePoint now() const;
    void logSummary(const std::string& kind, KindState& state, TimePoint at);

    Clock m_clock;
    std::chrono::milliseconds m_period;
    std::mutex m_mutex;
    std::map<std::string, KindState> m_kinds;
};

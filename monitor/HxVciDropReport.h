#pragma once
// The log side of a queue that refuses messages at its cap: refusals are
// summed and at most one line per interval is let through, carrying the sum
// since the previous line, so a flood of refusals does not flood the log as
// well. Nothing is lost from the sum: drops that fall between two lines are
// reported by the next one.
//
// Lock-free; `add` may be called from any number of threads at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class HxVciDropReport {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds DefaultInterval{5};

    explicit HxVciDropReport(std::chrono::nanoseconds interval = DefaultInterval);

    // Tests replace the steady clock; set it before the first drop.
    void setClock(Clock clock);

    // Adds `count` refused messages. Returns the number the caller logs now
    // (everything since the previous line), or 0 when no line is due.
    uint64_t add(uint64_t count);

private:
    int64_t nowNs() const;

    const int64_t m_intervalNs;
    Clock m_clock;
    std::atomic<int64_t> m_lastLineNs{INT64_MIN};
    std::atomic<uint64_t> m_unreported{0};
};

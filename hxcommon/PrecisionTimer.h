#pragma once
// Waits measured on the steady clock with sub-millisecond precision. Every
// wait sleeps towards an absolute deadline, so a wake-up that comes early
// (a signal) or late (a busy machine) never adds up over many cycles.
// A StopSignal lets another thread cut a wait short, e.g. a recorder's stop
// waking its flush thread at once instead of after the cycle.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Common {

class PrecisionTimer {
public:
    using Clock = std::chrono::steady_clock;

    // Wakes the waits made with it; stays set until reset().
    class StopSignal {
    public:
        void stop();
        void reset();
        bool stopped() const;

    private:
        friend class PrecisionTimer;
        mutable std::mutex m_mutex;
        std::condition_variable m_wake;
        bool m_stopped = false;
    };

    static PrecisionTimer& getInstance();

    // Microseconds on the steady clock (arbitrary origin).
    uint64_t getTickCount() const;

    // Sleeps until `milliseconds` after the call (fractions allowed).
    void waitFor(double milliseconds) const;
    void waitUntil(Clock::time_point deadline) const;
    // As waitFor, returning early when `stop` is or becomes set.
    // True when the full time passed, false when stopped.
    bool waitFor(double milliseconds, StopSignal& stop) const;
    bool waitUntil(Clock::time_point deadline, StopSignal& stop) const;
};

} // namespace Common

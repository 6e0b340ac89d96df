/*
 * Turns relative waits into absolute steady-clock deadlines and sleeps until them. Plain waits use
 * clock_nanosleep, while waits with a StopSignal sleep on its condition variable so that stop()
 * can end them early. The timer holds no state of its own; the stop flag lives in the signal and
 * stays set until reset().
 */
#include "hxcommon/PrecisionTimer.h"

#include <cerrno>
#include <ctime>

namespace Common {

namespace {

PrecisionTimer::Clock::time_point deadlineAfter(double milliseconds) {
    // Negative values and NaN both fail the comparison and become 0, a deadline of now.
    const auto span = std::chrono::duration<double, std::milli>(milliseconds > 0 ? milliseconds : 0.0);
    return PrecisionTimer::Clock::now() + std::chrono::duration_cast<PrecisionTimer::Clock::duration>(span);
}

} // namespace

void PrecisionTimer::StopSignal::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a waiter cannot miss it between testing the flag and going to
        // sleep.
        m_stopped = true;
    }
    m_wake.notify_all();
}

void PrecisionTimer::StopSignal::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reset only once the stopped waits have returned: a waiter that has not yet seen the flag
    // would sleep on.
    m_stopped = false;
}

bool PrecisionTimer::StopSignal::stopped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

PrecisionTimer& PrecisionTimer::getInstance() {
    static PrecisionTimer instance;
    return instance;
}

uint64_t PrecisionTimer::getTickCount() const {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

void PrecisionTimer::waitFor(double milliseconds) const {
    waitUntil(deadlineAfter(milliseconds));
}

void PrecisionTimer::waitUntil(Clock::time_point deadline) const {
    // steady_clock is CLOCK_MONOTONIC on Linux: sleep to the absolute
    // deadline, again after an interruption.
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    // Such a deadline is already past, and a negative value would not make a valid timespec.
    if (since <= 0)
        return;
    timespec target{};
    // 2500000000 ns splits into 2 s and 500000000 ns.
    target.tv_sec = time_t(since / 1000000000);
    target.tv_nsec = long(since % 1000000000);
    // The error comes back as the return value, not in errno; anything other than EINTR ends the
    // loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
}

bool PrecisionTimer::waitFor(double milliseconds, StopSignal& stop) const {
    return waitUntil(deadlineAfter(milliseconds), stop);
}

bool PrecisionTimer::waitUntil(Clock::time_point deadline, StopSignal& stop) const {
    std::unique_lock<std::mutex> lock(stop.m_mutex);
    // wait_until on the steady clock sleeps on CLOCK_MONOTONIC with
    // nanosecond resolution and returns at once when stop() was called.
    return !stop.m_wake.wait_until(lock, deadline, [&stop] { return stop.m_stopped; });
}

} // namespace Common

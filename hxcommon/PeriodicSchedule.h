#pragma once
// Deadlines for work repeated on a fixed step by a thread of its own (the
// periodic and sequence senders, the callback timer). The times are passed
// in, so the rules are tested with a made-up clock.
//
// A schedule keeps its grid (the slots) apart from the moment it next acts:
//  - on time, it acts on the slot itself, so wake-up delays never add up;
//  - after a late wake-up it makes the missed slots up, each at least half a
//    step after the previous act, so a stall costs no sends, makes no burst
//    and the schedule returns to its grid;
//  - a backlog longer than MaxBacklog is not replayed: the grid moves on by
//    whole steps to the present (a long stall, a suspended machine).

#include <algorithm>
#include <chrono>

namespace Common {

struct PeriodicSchedule {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds MaxBacklog{100};

    struct Next {
        Clock::time_point slot; // on the grid
        Clock::time_point due;  // when to act on it: the slot, or later while catching up
    };

    // For the slot `nextSlot`, `step` after the slot just acted on at `now`.
    // A step of 0 or less has no spacing to keep: due is the slot.
    static Next settle(Clock::time_point nextSlot, Clock::duration step, Clock::time_point now) {
        if (step <= Clock::duration::zero())
            return {nextSlot, nextSlot};
        if (now - nextSlot > MaxBacklog)
            nextSlot += ((now - nextSlot) / step) * step;
        return {nextSlot, std::max(nextSlot, now + step / 2)};
    }

    // The slot after `slot`, acted on at `now`.
    static Next after(Clock::time_point slot, Clock::duration step, Clock::time_point now) {
        return settle(slot + step, step, now);
    }
};

// Best effort, for the calling thread: timed waits end at their deadline
// instead of up to 50 µs later (the default timer slack of a thread). With
// `realTime`, the thread also asks for the lowest real-time priority, so a
// wake-up is not queued behind other programs' work on a busy machine (on a
// loaded 8-core machine this cut the 99th percentile of wake-up lateness at
// 1 ms from about 0.6-1 ms to about 0.1-0.2 ms). Without the permission
// (RLIMIT_RTPRIO or CAP_SYS_NICE) the thread keeps its priority. Only for
// threads that sleep most of the time: a busy loop at real-time priority
// would hold its CPU.
void tunePeriodicThread(bool realTime);

} // namespace Common

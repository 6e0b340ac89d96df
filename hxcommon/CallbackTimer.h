#pragma once
// Calls a function at a fixed period on a thread of its own, for work that
// must keep its pace whatever the GUI thread does (bridge-offset generators
// sending a frame every few milliseconds).
//
// Ticks are planned on absolute deadlines of the steady clock, so lateness
// never adds up; ticks a late wake-up missed follow half a period apart
// instead of back to back, and a backlog beyond PeriodicSchedule::MaxBacklog
// is dropped. After stop() returns no tick
// runs and none is running (stop() called from inside the callback only
// marks the timer stopped; the tick in progress is the last).

#include <cstdint>
#include <functional>
#include <memory>

namespace Common {

class CallbackTimer {
public:
    // The argument is the number of the tick, 0 for the first after start().
    // The result is the callback's status; the timer does not act on it.
    using Callback = std::function<int(uint64_t tick)>;

    CallbackTimer();
    ~CallbackTimer(); // stops; not to be destroyed from inside its callback
    CallbackTimer(const CallbackTimer&) = delete;
    CallbackTimer& operator=(const CallbackTimer&) = delete;

    // Takes effect at the next start(). May be called from inside the
    // callback, also while another thread's stop() waits for that tick.
    void setCallback(Callback callback);
    // Starts (or restarts) ticking every periodMicros, the first tick one
    // period from now. False, and nothing runs, for a period below 1 µs or
    // without a callback.
    bool start(int64_t periodMicros);
    void stop();
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Common

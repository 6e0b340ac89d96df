#include "CallbackTimer.h"

#include "hxcommon/CallbackTimerSeam.h"
#include "hxcommon/PeriodicSchedule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Common {

namespace {
std::atomic<CallbackTimerSeam::Pause> pauseAfterThreadBegan{nullptr};
} // namespace

void CallbackTimerSeam::setPauseAfterThreadBegan(Pause pause) { pauseAfterThreadBegan.store(pause); }

struct CallbackTimer::Impl {
    using Clock = std::chrono::steady_clock;

    // start/stop against each other, held while the thread is joined: never
    // taken from the timer's own thread, whose tick that join waits for.
    std::mutex controlMutex;
    std::mutex callbackMutex; // only around reading or setting callback
    Callback callback;
    std::thread thread;
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool stopRequested = false; // under wakeMutex
    std::atomic<bool> running{false};
    std::atomic<std::thread::id> threadId{}; // the timer's thread while it runs, set by that thread

    void run(Callback fn, std::chrono::microseconds period) {
        // Recorded here, before the first tick, and not by start() after
        // the thread began: the first tick may come before start() returns,
        // and a stop() from it must know it runs on this thread.
        threadId.store(std::this_thread::get_id());
        tunePeriodicThread(period >= std::chrono::milliseconds(1));
        auto slot = Clock::now() + period;
        auto due = slot;
        uint64_t tick = 0;
        std::unique_lock<std::mutex> lock(wakeMutex);
        while (true) {
            if (wake.wait_until(lock, due, [this] { return stopRequested; }))
                break;
            lock.unlock();
            fn(tick++);
            // Read after the callback: a callback as long as half a period
            // still leaves a sleep, never a busy loop at real-time priority.
            const auto now = Clock::now();
            lock.lock();
            if (stopRequested)
                break;
            const auto next = PeriodicSchedule::after(slot, period, now);
            slot = next.slot;
            due = next.due;
        }
        running.store(false);
        // A thread started later may be given this id once this one is
        // joined; it is not the timer's thread.
        threadId.store(std::thread::id());
    }

    void requestStop() {
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            stopRequested = true;
        }
        wake.notify_all();
        running.store(false);
    }

    // Not from the timer's own thread (stop() routes that case elsewhere).
    void halt() {
        requestStop();
        if (thread.joinable())
            thread.join();
    }
};

CallbackTimer::CallbackTimer() : m_impl(std::make_unique<Impl>()) {}

CallbackTimer::~CallbackTimer() { stop(); }

void CallbackTimer::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(m_impl->callbackMutex);
    m_impl->callback = std::move(callback);
}

bool CallbackTimer::start(int64_t periodMicros) {
    if (m_impl->threadId.load() == std::this_thread::get_id())
        return false; // a restart from inside the callback would wait for itself
    std::lock_guard<std::mutex> lock(m_impl->controlMutex);
    m_impl->halt();
    Callback fn;
    {
        std::lock_guard<std::mutex> callbackLock(m_impl->callbackMutex);
        fn = m_impl->callback;
    }
    if (periodMicros < 1 || !fn)
        return false;
    {
        std::lock_guard<std::mutex> wakeLock(m_impl->wakeMutex);
        m_impl->stopRequested = false;
    }
    m_impl->running.store(true);
    Impl* impl = m_impl.get();
    m_impl->thread = std::thread(
        [impl, fn = std::move(fn), periodMicros] { impl->run(fn, std::chrono::microseconds(periodMicros)); });
    if (const auto pause = pauseAfterThreadBegan.load())
        pause();
    return true;
}

void CallbackTimer::stop() {
    if (m_impl->threadId.load() == std::this_thread::get_id()) {
        // From inside the callback: the tick in progress is the last; the
        // thread is joined by the next start() or the destructor.
        m_impl->requestStop();
        return;
    }
    std::lock_guard<std::mutex> lock(m_impl->controlMutex);
    m_impl->halt();
}

bool CallbackTimer::isRunning() const { return m_impl->running.load(); }

} // namespace Common

#pragma once
// A periodic driver on a thread of its own: calls one callback about once per
// interval between start() and stop(). Used for the link keep-alive (ticks
// only when the link is idle, see updateTimestamp) and for the UI pump.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Common {

class HeartbeatManager {
public:
    explicit HeartbeatManager(int intervalMs);
    // Stops first. Also safe from the callback itself: the thread then ends
    // on its own once the callback returns, touching only state it shares
    // ownership of, never the destroyed object.
    ~HeartbeatManager();
    HeartbeatManager(const HeartbeatManager&) = delete;
    HeartbeatManager& operator=(const HeartbeatManager&) = delete;

    // Set while stopped; a call while running has no effect.
    void setCallback(std::function<void()> callback);
    // initialDelayMs: delay before the first tick (0 = one interval).
    // Returns true when running afterwards (also when it already ran).
    bool start(int initialDelayMs);
    // Joins: after it returns the callback is not running and is never called
    // again. Idempotent. Called from the callback itself it only asks the
    // thread to end (a thread cannot join itself).
    void stop();
    bool isRunning() const;
    // Postpones the next tick to now + interval, so an active link sends no
    // keep-alive.
    void updateTimestamp();

    int intervalMs() const { return m_intervalMs; }

private:
    // What the driver thread uses: owned jointly by the object and the
    // thread, so whichever ends last frees it. Made once, never replaced, so
    // updateTimestamp needs no lock.
    struct Run {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopRequested = false;
        std::atomic<int64_t> nextTickNs{0}; // steady clock, since epoch
        std::function<void()> callback; // written by start() only while no thread runs
    };
    static void run(const std::shared_ptr<Run>& state, std::chrono::milliseconds interval);

    const int m_intervalMs;
    std::function<void()> m_callback;
    std::atomic<bool> m_running{false};
    const std::shared_ptr<Run> m_run;
    std::mutex m_mutex; // start and stop; guards m_thread
    std::thread m_thread;
};

} // namespace Common

#pragma once
// A periodic driver on a thread of its own: calls one callback about once per
// interval between start() and stop(). Used for the link keep-alive (ticks
// only when the link is idle, see updateTimestamp) and for the UI pump.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Common {

class HeartbeatManager {
public:
    explicit HeartbeatManager(int intervalMs);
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
    void run();

    const int m_intervalMs;
    std::function<void()> m_callback;
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_nextTickNs{0}; // steady clock, since epoch
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};

} // namespace Common

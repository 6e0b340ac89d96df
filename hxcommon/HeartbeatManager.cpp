#include "hxcommon/HeartbeatManager.h"

#include <algorithm>

namespace Common {

using Clock = std::chrono::steady_clock;

namespace {
int64_t toNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
Clock::time_point fromNs(int64_t ns) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}
} // namespace

HeartbeatManager::HeartbeatManager(int intervalMs)
    : m_intervalMs(std::max(1, intervalMs)), m_run(std::make_shared<Run>()) {}

HeartbeatManager::~HeartbeatManager() {
    stop();
    // stop() from the callback leaves the thread running until the callback
    // returns; it holds its own share of the run state and ends by itself.
    if (m_thread.joinable())
        m_thread.detach();
}

void HeartbeatManager::setCallback(std::function<void()> callback) {
    if (m_running.load())
        return;
    m_callback = std::move(callback);
}

bool HeartbeatManager::start(int initialDelayMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running.load())
        return true;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            return false;
        m_thread.join();
    }
    const auto first = Clock::now() + std::chrono::milliseconds(initialDelayMs > 0 ? initialDelayMs : m_intervalMs);
    {
        std::lock_guard<std::mutex> runLock(m_run->mutex);
        m_run->stopRequested = false;
        m_run->callback = m_callback;
        m_run->nextTickNs.store(toNs(first));
    }
    try {
        const std::chrono::milliseconds interval(m_intervalMs);
        m_thread = std::thread([state = m_run, interval] { run(state, interval); });
    } catch (const std::exception&) {
        return false;
    }
    m_running.store(true);
    return true;
}

void HeartbeatManager::stop() {
    std::thread toJoin;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.store(false);
        {
            std::lock_guard<std::mutex> runLock(m_run->mutex);
            m_run->stopRequested = true;
        }
        m_run->wake.notify_all();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            toJoin = std::move(m_thread);
    }
    if (toJoin.joinable())
        toJoin.join();
}

bool HeartbeatManager::isRunning() const { return m_running.load(); }

void HeartbeatManager::updateTimestamp() {
    // Called on every send of the link, from any thread: lock-free.
    m_run->nextTickNs.store(toNs(Clock::now() + std::chrono::milliseconds(m_intervalMs)), std::memory_order_relaxed);
}

void HeartbeatManager::run(const std::shared_ptr<Run>& state, std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->stopRequested) {
        const auto due = fromNs(state->nextTickNs.load(std::memory_order_relaxed));
        if (Clock::now() < due) {
            state->wake.wait_until(lock, due);
            continue; // re-read: the tick may have been postponed meanwhile
        }
        // Drift-free: the next tick follows the due time, unless we fell far
        // behind (then restart from now rather than firing a burst).
        auto next = due + interval;
        const auto now = Clock::now();
        if (next <= now)
            next = now + interval;
        int64_t expected = toNs(due);
        state->nextTickNs.compare_exchange_strong(expected, toNs(next));
        lock.unlock();
        if (state->callback)
            state->callback(); // may stop or even destroy the manager
        lock.lock();
    }
}

} // namespace Common

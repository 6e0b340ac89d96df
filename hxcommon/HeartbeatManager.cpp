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

HeartbeatManager::HeartbeatManager(int intervalMs) : m_intervalMs(std::max(1, intervalMs)) {}

HeartbeatManager::~HeartbeatManager() {
    stop();
    if (m_thread.joinable()) // stop() from the callback left it to us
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
    m_nextTickNs.store(toNs(first));
    m_stopRequested = false;
    try {
        m_thread = std::thread([this] { run(); });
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
        m_stopRequested = true;
        m_running.store(false);
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            toJoin = std::move(m_thread);
    }
    m_wake.notify_all();
    if (toJoin.joinable())
        toJoin.join();
}

bool HeartbeatManager::isRunning() const { return m_running.load(); }

void HeartbeatManager::updateTimestamp() {
    m_nextTickNs.store(toNs(Clock::now() + std::chrono::milliseconds(m_intervalMs)), std::memory_order_relaxed);
}

void HeartbeatManager::run() {
    const auto interval = std::chrono::milliseconds(m_intervalMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopRequested) {
        const auto due = fromNs(m_nextTickNs.load(std::memory_order_relaxed));
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue; // re-read: the tick may have been postponed meanwhile
        }
        // Drift-free: the next tick follows the due time, unless we fell far
        // behind (then restart from now rather than firing a burst).
        auto next = due + interval;
        const auto now = Clock::now();
        if (next <= now)
            next = now + interval;
        int64_t expected = toNs(due);
        m_nextTickNs.compare_exchange_strong(expected, toNs(next));
        lock.unlock();
        if (m_callback)
            m_callback();
        lock.lock();
    }
}

} // namespace Common

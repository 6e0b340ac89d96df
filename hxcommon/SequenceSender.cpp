#include "hxcommon/SequenceSender.h"

#include "hxcommon/PeriodicSchedule.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Common {

namespace {

// Delays come from user fields; anything beyond this reads as "wait until
// stopped" instead of overflowing the clock into the past.
constexpr SequenceSender::Clock::time_point FarFuture{
    SequenceSender::Clock::duration(std::numeric_limits<SequenceSender::Clock::rep>::max() / 2)};

SequenceSender::Clock::time_point later(SequenceSender::Clock::time_point from, uint64_t ms) {
    if (from >= FarFuture)
        return FarFuture;
    const auto headroomMs = std::chrono::duration_cast<std::chrono::milliseconds>(FarFuture - from).count();
    return ms >= uint64_t(headroomMs) ? FarFuture : from + std::chrono::milliseconds(ms);
}

} // namespace

SequenceSender::~SequenceSender() {
    stop();
}

void SequenceSender::setSendCallback(SendCallback callback) {
    m_send = std::move(callback);
}

void SequenceSender::setCompletionCallback(CompletionCallback callback) {
    m_completion = std::move(callback);
}

void SequenceSender::setConfig(bool periodicMode, uint64_t count, uint32_t intervalMs) {
    m_periodic = periodicMode;
    m_count = count;
    m_intervalMs = intervalMs;
}

int SequenceSender::start(std::vector<SendFrame> frames) {
    if (frames.empty() || !m_send)
        return -1;
    if (std::any_of(frames.begin(), frames.end(), [](const SendFrame& f) { return f.data.empty(); }))
        return -1;
    // Claimed atomically: a restart from the completion callback and one
    // from the owner's thread cannot both start a thread.
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true))
        return -1;
    std::thread previous;
    std::thread retired;
    {
        std::lock_guard lock(m_threadMutex);
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                // Called from the ending sequence's own completion callback:
                // that thread returns once the callback does; it is joined by
                // the next start or stop on another thread, never detached
                // (its callback still runs inside this object).
                retired = std::move(m_retired);
                m_retired = std::move(m_thread);
            } else {
                previous = std::move(m_thread);
            }
        }
    }
    for (std::thread* old : {&previous, &retired})
        if (old->joinable())
            old->join();
    {
        std::lock_guard lock(m_framesMutex);
        m_frames = std::move(frames);
    }
    m_result = 0;
    // Held until the handle is stored, so nobody who sees this sequence end
    // can find the handle still missing, and a concurrent stop either comes
    // before this start or stops the new thread.
    std::lock_guard lock(m_threadMutex);
    {
        std::lock_guard waitLock(m_waitMutex);
        m_stopRequested = false;
    }
    try {
        m_thread = std::thread(&SequenceSender::run, this);
    } catch (const std::exception&) {
        m_running = false;
        return -1;
    }
    return 0;
}

int SequenceSender::updateData(uint64_t key, const std::vector<char>& bytes) {
    if (bytes.empty())
        return -1;
    std::lock_guard lock(m_framesMutex);
    int result = -1;
    for (auto& frame : m_frames) {
        if (frame.key == key) {
            frame.data.assign(bytes.begin(), bytes.end());
            result = 0;
        }
    }
    return result;
}

void SequenceSender::stop() {
    std::thread current;
    std::thread retired;
    {
        std::lock_guard lock(m_threadMutex);
        {
            std::lock_guard waitLock(m_waitMutex);
            m_stopRequested = true;
        }
        m_wake.notify_all();
        const auto self = std::this_thread::get_id();
        if (m_thread.joinable() && m_thread.get_id() != self)
            current = std::move(m_thread);
        if (m_retired.joinable() && m_retired.get_id() != self)
            retired = std::move(m_retired);
    }
    // Joined outside the lock: a completion callback may call start().
    for (std::thread* thread : {&current, &retired})
        if (thread->joinable())
            thread->join();
    m_running = false;
}

bool SequenceSender::isRunning() const {
    return m_running.load();
}

bool SequenceSender::waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(m_waitMutex);
    return !m_wake.wait_until(lock, deadline, [this] { return m_stopRequested; });
}

bool SequenceSender::sendFrame(size_t index) {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard lock(m_framesMutex);
        bytes = m_frames[index].data;
    }
    const int result = m_send(bytes, 1);
    if (result < 0) {
        m_result = result;
        return false;
    }
    return true;
}

void SequenceSender::runSequence() {
    const size_t frameCount = m_frames.size();
    // The planned times add up from the start, so wake-up delays do not;
    // after a late send the next waits at least half its own step.
    auto slot = Clock::now();
    Clock::time_point sentAt;
    bool first = true;
    for (uint64_t cycle = 0; m_count == 0 || cycle < m_count; ++cycle) {
        for (size_t i = 0; i < frameCount; ++i) {
            uint64_t delayMs;
            {
                std::lock_guard lock(m_framesMutex);
                delayMs = m_frames[i].delayMs;
            }
            const uint64_t intervalMs = cycle > 0 && i == 0 ? m_intervalMs : 0;
            const uint64_t stepMs = delayMs > UINT64_MAX - intervalMs ? UINT64_MAX : intervalMs + delayMs;
            slot = later(slot, stepMs);
            auto due = slot;
            if (!first && slot < FarFuture) {
                const auto next = PeriodicSchedule::settle(slot, std::chrono::milliseconds(stepMs), sentAt);
                slot = next.slot;
                due = next.due;
            }
            if (!waitUntil(due))
                return;
            first = false;
            sentAt = Clock::now();
            if (!sendFrame(i))
                return;
        }
    }
}

void SequenceSender::runPeriodic() {
    struct Schedule {
        Clock::time_point slot; // the frame's grid: delay + k * period
        Clock::time_point due;  // later than slot while catching up after a late send
        std::chrono::milliseconds period;
        uint64_t sent = 0;
    };
    const auto begin = Clock::now();
    std::vector<Schedule> schedules;
    {
        std::lock_guard lock(m_framesMutex);
        for (const auto& frame : m_frames) {
            const uint32_t period = frame.periodMs ? frame.periodMs : m_intervalMs;
            // A frame without any period cannot repeat: 1 ms keeps the thread
            // from spinning while it is still sent `count` times.
            const auto first = later(begin, frame.delayMs);
            schedules.push_back({first, first, std::chrono::milliseconds(std::max<uint32_t>(period, 1))});
        }
    }
    for (;;) {
        size_t nextIndex = schedules.size();
        for (size_t i = 0; i < schedules.size(); ++i) {
            if (m_count != 0 && schedules[i].sent >= m_count)
                continue;
            if (nextIndex == schedules.size() || schedules[i].due < schedules[nextIndex].due)
                nextIndex = i;
        }
        if (nextIndex == schedules.size())
            return; // every frame has been sent `count` times
        Schedule& schedule = schedules[nextIndex];
        if (!waitUntil(schedule.due))
            return;
        const auto sentAt = Clock::now();
        if (!sendFrame(nextIndex))
            return;
        ++schedule.sent;
        schedule.slot = later(schedule.slot, uint64_t(schedule.period.count()));
        schedule.due = schedule.slot;
        if (schedule.slot < FarFuture) {
            // Missed sends follow half a period apart, never back to back.
            const auto next = PeriodicSchedule::settle(schedule.slot, schedule.period, sentAt);
            schedule.slot = next.slot;
            schedule.due = next.due;
        }
    }
}

void SequenceSender::run() {
    tunePeriodicThread(m_periodic);
    if (m_periodic)
        runPeriodic();
    else
        runSequence();

    bool endedByItself;
    {
        std::lock_guard lock(m_waitMutex);
        endedByItself = !m_stopRequested;
    }
    m_running = false;
    if (endedByItself && m_completion)
        m_completion(m_result);
}

} // namespace Common

#pragma once
// Sends a list of wire frames on a timed schedule from a thread of its own.
//
// Sequence mode (periodicMode = false): one cycle sends the frames in list
// order; each frame waits its delayMs after the previous send (the first
// after the start) and is then sent. `count` cycles run (0 = without end),
// separated by intervalMs.
//
// Period mode (periodicMode = true): each frame is sent on its own period
// (periodMs, or intervalMs when the frame has none), first after its delayMs.
// Each frame is sent `count` times (0 = without end).
//
// Both modes plan on absolute deadlines (PeriodicSchedule): wake-up delays
// do not add up, and after a late send the next one keeps at least half of
// its own delay or period, so a stall never turns into a burst.
//
// A sequence that ends by itself calls the completion callback once with 0,
// or with the negative result of the send that failed (sending stops there).
// After stop() returns no send and no completion call happens.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hxcommon/SendFrame.h"

namespace Common {

class SequenceSender {
public:
    using CompletionCallback = std::function<void(int result)>;
    using Clock = std::chrono::steady_clock;

    SequenceSender() = default;
    ~SequenceSender();
    SequenceSender(const SequenceSender&) = delete;
    SequenceSender& operator=(const SequenceSender&) = delete;

    void setSendCallback(SendCallback callback);
    void setCompletionCallback(CompletionCallback callback);
    void setConfig(bool periodicMode, uint64_t count, uint32_t intervalMs);

    // 0 = started; -1 without frames, without send callback, with a frame of
    // no bytes, while running, or when the thread cannot start.
    int start(std::vector<SendFrame> frames);
    // New wire bytes for every frame with this key; 0 when one was found,
    // -1 for empty bytes or an unknown key.
    int updateData(uint64_t key, const std::vector<char>& bytes);
    // Joins the sending thread. Idempotent; from the completion callback it
    // only asks the thread to end (a thread cannot join itself).
    void stop();
    bool isRunning() const;

private:
    void run();
    void runSequence();
    void runPeriodic();
    // Sends the frame at `index`; false (with m_result set) on failure.
    bool sendFrame(size_t index);
    // Waits until `deadline` or stop; false when stopped.
    bool waitUntil(Clock::time_point deadline);

    SendCallback m_send;
    CompletionCallback m_completion;
    bool m_periodic = false;
    uint64_t m_count = 1;
    uint32_t m_intervalMs = 0;

    std::mutex m_framesMutex; // frame bytes change under updateData
    std::vector<SendFrame> m_frames;

    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::atomic<bool> m_running{false};
    int m_result = 0;
    std::mutex m_threadMutex; // guards m_thread and m_retired
    std::thread m_thread;
    std::thread m_retired; // a thread that restarted the sender from its completion callback
};

} // namespace Common

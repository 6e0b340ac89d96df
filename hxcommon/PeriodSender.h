#pragma once
// Repeats wire frames, each with its own period and start delay, on one
// sending thread. One per device; send windows and tools add and remove
// frames by key while it runs. Each frame keeps its own grid of absolute
// deadlines (PeriodicSchedule): late wake-ups do not add up, and sends a
// stall missed follow half a period apart instead of in a burst.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "hxcommon/SendFrame.h"

namespace Common {

class PeriodSender {
public:
    PeriodSender();
    ~PeriodSender();
    PeriodSender(const PeriodSender&) = delete;
    PeriodSender& operator=(const PeriodSender&) = delete;

    // Pins the sending thread to one CPU (best effort) for steadier periods.
    void enableCpuAffinity(bool enable);
    void setSendCallback(SendCallback callback);

    // A frame is sent first after its delay, then every period; a period of 0
    // sends it once. A frame with a key already present replaces it. Returns
    // the number of frames taken (frames without bytes are refused).
    int addFrames(const std::vector<SendFrame>& frames);
    bool addFrame(const SendFrame& frame);
    bool removeFrame(uint64_t key);
    // Replaces the bytes of the frame with that key; false when absent.
    bool updateData(uint64_t key, const std::vector<uint8_t>& bytes);

    // After any clear returns, no cleared frame is sent again, and a send in
    // progress has finished and is counted in sentCount().
    void clear();
    // Frames whose key was made with that window type (key bits 48..63).
    void clear(int windowType);
    // Frames of one channel: wire byte 2 (protocol) and byte 4 (channel).
    void clear(int protocol, int channel);
    // Frames whose key equals `value` in the bits of `mask`: the frames of
    // one owner when owners put their identity into the key.
    void clearKeys(uint64_t mask, uint64_t value);

    size_t frameCount() const;
    uint64_t sentCount() const { return m_sent.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        SendFrame frame;
        Clock::time_point slot; // on the frame's own grid: delay + k * period
        Clock::time_point due;  // when it goes next (later than slot while catching up)
    };
    template <typename Predicate>
    void removeIf(Predicate predicate);
    void run();
    // Waits until a send in progress has finished, so removed frames are gone
    // for good when a clear returns.
    void sendBarrier();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<uint64_t, Entry> m_entries;
    SendCallback m_callback;
    bool m_stop = false;
    bool m_affinity = false;
    bool m_affinityApplied = false;
    std::mutex m_sendMutex; // held by the sending thread while it sends
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

} // namespace Common

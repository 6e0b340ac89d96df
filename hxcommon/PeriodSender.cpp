/*
 * Keeps a map of frames by key and lets one thread send each frame when its due time comes. The
 * public methods edit the map under m_mutex, while run() picks the earliest entry, copies its
 * bytes, moves it to its next deadline and calls the callback with only m_sendMutex held. Where
 * both locks are needed, m_sendMutex is taken first. Removals edit the map and then pass through
 * sendBarrier(), which waits out a send already under way.
 */
#include "hxcommon/PeriodSender.h"

#include "hxcommon/PeriodicSchedule.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace Common {

// Started in the constructor body, when every member run() uses is already initialised.
PeriodSender::PeriodSender() { m_thread = std::thread([this] { run(); }); }

PeriodSender::~PeriodSender() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_entries.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void PeriodSender::enableCpuAffinity(bool enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_affinity = enable;
    m_affinityApplied = false;
    m_wake.notify_all();
}

void PeriodSender::setSendCallback(SendCallback callback) {
    // Taking the send lock first matches run() and waits for a send in progress, so the old
    // callback is no longer running when this returns.
    std::lock_guard<std::mutex> sendLock(m_sendMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

int PeriodSender::addFrames(const std::vector<SendFrame>& frames) {
    int taken = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One time for the whole batch keeps its frames in step: delays of 0 and 5 ms stay 5 ms
        // apart.
        const auto now = Clock::now();
        for (const SendFrame& frame : frames) {
            if (frame.data.empty())
                continue;
            const auto first = now + std::chrono::milliseconds(frame.delayMs);
            // A replaced key starts a new grid from its own delay. If a key occurs twice in the
            // batch, the last one stays but both are counted.
            m_entries[frame.key] = Entry{frame, first, first};
            ++taken;
        }
    }
    if (taken > 0)
        m_wake.notify_all();
    return taken;
}

bool PeriodSender::addFrame(const SendFrame& frame) { return addFrames({frame}) == 1; }

bool PeriodSender::removeFrame(uint64_t key) {
    bool removed = false;
    removeIf([&](uint64_t k, const SendFrame&) {
        if (k != key)
            return false;
        removed = true;
        return true;
    });
    return removed;
}

bool PeriodSender::updateData(uint64_t key, const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return false;
    // Slot and due stay untouched, so the timing goes on unchanged and the thread needs no
    // wake-up.
    it->second.frame.data = bytes;
    return true;
}

void PeriodSender::clear() {
    removeIf([](uint64_t, const SendFrame&) { return true; });
}

void PeriodSender::clear(int windowType) {
    // For example, key 0x0003000000000007 gives window type 3.
    removeIf([windowType](uint64_t key, const SendFrame&) { return static_cast<int>(key >> 48) == windowType; });
}

void PeriodSender::clear(int protocol, int channel) {
    removeIf([protocol, channel](uint64_t, const SendFrame& f) {
        // The size test comes first because byte 4 exists only from five bytes on; shorter frames
        // never match.
        return f.data.size() > 4 && f.data[2] == protocol && f.data[4] == channel;
    });
}

void PeriodSender::clearKeys(uint64_t mask, uint64_t value) {
    // Mask 0xFF00 with value 0x1234 matches key 0x12AB; a mask of 0 matches every key.
    removeIf([mask, value](uint64_t key, const SendFrame&) { return (key & mask) == (value & mask); });
}

size_t PeriodSender::frameCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

template <typename Predicate>
void PeriodSender::removeIf(Predicate predicate) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // No wake-up is needed: a thread sleeping towards an erased deadline wakes, finds nothing
        // due and waits again.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (predicate(it->first, it->second.frame))
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
    // Called after m_mutex is released, because run() takes m_mutex while holding the send lock
    // and the two would otherwise deadlock.
    sendBarrier();
}

void PeriodSender::sendBarrier() {
    if (std::this_thread::get_id() == m_thread.get_id())
        return; // called from the send callback: nothing else is in flight
    // Getting the lock is the whole wait; it is released at once.
    std::lock_guard<std::mutex> wait(m_sendMutex);
}

void PeriodSender::run() {
    tunePeriodicThread(true);
    std::vector<uint8_t> bytes;
    for (;;) {
        // The send lock is taken before the frame is picked, so a clear that
        // removed it either happened before (nothing picked) or waits for
        // this send to finish.
        std::unique_lock<std::mutex> sendLock(m_sendMutex);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
        if (m_affinity && !m_affinityApplied) {
            m_affinityApplied = true;
            const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
            if (cpus > 1) {
                cpu_set_t set;
                CPU_ZERO(&set);
                // CPUs count from 0, so with 8 online this picks CPU 7.
                CPU_SET(static_cast<int>(cpus - 1), &set);
                pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            }
        }
        const auto now = Clock::now();
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // The strict comparison lets the lowest key win when due times are equal.
            if (next == m_entries.end() || it->second.due < next->second.due)
                next = it;
        }
        if (next == m_entries.end() || next->second.due > now) {
            // Released before sleeping, or removals would block until the next deadline. m_mutex
            // stays held until the wait itself releases it, so no notification is lost in between.
            sendLock.unlock();
            if (next == m_entries.end()) {
                m_wake.wait(lock);
            } else {
                // A copy: the wait reads its deadline again after waking,
                // when a clear may have erased the entry it came from.
                const Clock::time_point due = next->second.due;
                m_wake.wait_until(lock, due);
            }
            continue;
        }
        Entry& entry = next->second;
        // Copied so that the callback runs without m_mutex and may itself add, update or remove
        // frames.
        bytes = entry.frame.data;
        if (entry.frame.periodMs == 0) {
            m_entries.erase(next);
        } else {
            // Stays on its grid; after a late wake the missed sends follow
            // half a period apart, never back to back.
            const auto next =
                PeriodicSchedule::after(entry.slot, std::chrono::milliseconds(entry.frame.periodMs), now);
            // With period 10, slot 100 and now 123, the next slot is 110 but due is 128, half a
            // period after now.
            entry.slot = next.slot;
            entry.due = next.due;
        }
        SendCallback callback = m_callback;
        lock.unlock();
        if (callback) {
            callback(bytes, 1);
            // Counted while the send lock is still held, so a removal that waited for this send
            // sees it in the count.
            m_sent.fetch_add(1);
        }
    }
}

} // namespace Common

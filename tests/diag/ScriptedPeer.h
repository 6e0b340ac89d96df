#pragma once
// An in-process bus peer for transaction tests. The transaction's send
// function hands each frame to a script, which queues the peer's answers
// with delays; the receive function returns them when they are due. Frames
// are written out by hand here, never with the codec under test.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "diag/uds/Communicator.h"
#include "diag/uds/Transaction.h"

namespace DiagTest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct SentFrame {
    Clock::time_point at;
    uint32_t id = 0;
    Bytes data;
};

class ScriptedPeer {
public:
    using Script = std::function<void(const SentFrame& frame, ScriptedPeer& peer)>;

    explicit ScriptedPeer(Script script = {}) : m_script(std::move(script)) {}

    // Queues a frame from `id` that becomes receivable after `delayMs`
    // (counted from the last queued frame's due time when `afterPrevious`).
    void reply(uint32_t id, const Bytes& data, int delayMs = 0, bool canFd = false) {
        std::lock_guard<std::mutex> lock(m_mutex);
        _HxVciCanDataType frame;
        frame.id = id;
        frame.kind = 2;
        frame.flags = canFd ? 0x40 : 0;
        frame.dataLength = uint8_t(data.size());
        for (size_t i = 0; i < data.size() && i < 64; ++i)
            frame.data[i] = data[i];
        const auto base = std::max(Clock::now(), m_lastDue);
        m_lastDue = base + std::chrono::milliseconds(delayMs);
        m_pending.push_back({m_lastDue, frame});
        m_wake.notify_all();
    }

    vci::uds::SendFunction sendFunction() {
        return [this](const _HxVciCanDataType& frame) {
            SentFrame sent{Clock::now(), frame.id, Bytes(frame.data, frame.data + frame.dataLength)};
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.push_back(sent);
                if (m_failSends)
                    return false;
            }
            if (m_script)
                m_script(sent, *this);
            return true;
        };
    }

    vci::uds::ReceiveFunction receiveFunction() {
        return [this](uint64_t timeoutMs) -> std::optional<_HxVciCanDataType> {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                if (!m_pending.empty() && m_pending.front().first <= Clock::now()) {
                    auto frame = m_pending.front().second;
                    m_pending.pop_front();
                    return frame;
                }
                if (Clock::now() >= deadline)
                    return std::nullopt;
                auto until = deadline;
                if (!m_pending.empty())
                    until = std::min(until, m_pending.front().first);
                m_wake.wait_until(lock, until);
            }
        };
    }

    // Drops every frame not yet received.
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.clear();
    }

    std::vector<SentFrame> sent() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    void failSends(bool fail = true) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failSends = fail;
    }

private:
    Script m_script;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<Clock::time_point, _HxVciCanDataType>> m_pending;
    Clock::time_point m_lastDue{};
    std::vector<SentFrame> m_sent;
    bool m_failSends = false;
};

// A service's channel over a scripted peer.
class ScriptedLink : public vci::uds::CanLink {
public:
    explicit ScriptedLink(ScriptedPeer& peer)
        : m_send(peer.sendFunction()), m_receive(peer.receiveFunction()), m_peer(peer) {}
    std::optional<_HxVciCanDataType> receive(uint64_t timeoutMs) override { return m_receive(timeoutMs); }
    bool send(const _HxVciCanDataType& frame) override { return m_send(frame); }
    void wakeReceiver() override { m_peer.reply(0, {}); }
    void clearRxQueue() override { m_peer.clear(); }

private:
    vci::uds::SendFunction m_send;
    vci::uds::ReceiveFunction m_receive;
    ScriptedPeer& m_peer;
};

// Classic CAN frames of a response as an ECU writes them (no padding).
inline std::vector<Bytes> classicResponseFrames(const Bytes& payload) {
    std::vector<Bytes> frames;
    if (payload.size() <= 7) {
        Bytes sf{uint8_t(payload.size())};
        sf.insert(sf.end(), payload.begin(), payload.end());
        frames.push_back(sf);
        return frames;
    }
    Bytes ff{uint8_t(0x10 | (payload.size() >> 8)), uint8_t(payload.size() & 0xFF)};
    ff.insert(ff.end(), payload.begin(), payload.begin() + 6);
    frames.push_back(ff);
    uint8_t sn = 1;
    for (size_t at = 6; at < payload.size(); at += 7) {
        Bytes cf{uint8_t(0x20 | sn)};
        cf.insert(cf.end(), payload.begin() + long(at), payload.begin() + long(std::min(at + 7, payload.size())));
        frames.push_back(cf);
        sn = uint8_t((sn + 1) & 0x0F);
    }
    return frames;
}

} // namespace DiagTest

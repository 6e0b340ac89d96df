/*
 * Answers UDS requests the way a small bootloader would and keeps a record for the tests to check.
 * Frames sent to the peer reach onFrame, which rebuilds the request; handle logs it and asks serve
 * for the answer, and serve tries the overrides before its own server. One mutex guards what the
 * tests set and read while a run goes on. A new RequestDownload clears the stored data, whereas
 * the request log and the list of counters grow for the life of the object.
 */
#pragma once
// A scripted ECU that takes flash sequences on 0x7E0 and answers on 0x7E8
// over classic CAN, for the flasher and flash window tests. Multi-frame
// requests are reassembled after a Flow Control (BS 0, STmin 0). The UDS
// side is written apart from the product: sessions, reset, seed/key
// (key byte = (seed byte XOR 0xA5) + level, as the fixture library), a
// download server that checks the block counter and stores the data, and a
// checksum routine that compares zlib's CRC-32 of what it received.

#include <zlib.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "ScriptedPeer.h"
#include "diag/udscan/UdsCanDataManager.h"

namespace FlashTestSupport {

using DiagTest::Bytes;
using DiagTest::ScriptedPeer;
using DiagTest::SentFrame;

// One flash step as the tests write them.
inline FlashStepConfig flashStep(const std::string& desc, int action, const Bytes& payload = {}, int delay = 0,
                                 uint16_t rid = 0x0202, bool suppress = false) {
    FlashStepConfig s;
    s.desc = desc;
    s.action = action;
    s.payload = payload;
    s.delay = delay;
    s.rid = rid;
    s.suppress = suppress;
    return s;
}

class FlashEcu {
public:
    static constexpr uint32_t kRequestId = 0x7E0;
    static constexpr uint32_t kResponseId = 0x7E8;

    // The handler keeps a pointer to this object, and the peer is constructed before the other
    // members, so no frame may arrive until construction is complete.
    FlashEcu() : m_peer([this](const SentFrame& frame, ScriptedPeer& peer) { onFrame(frame, peer); }) {}

    ScriptedPeer& peer() { return m_peer; }

    // Answers for requests that start with `prefix`, instead of the server;
    // an empty answer stays silent.
    void override(const Bytes& prefix, const Bytes& answer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first match in order of adding wins, so a short prefix added early hides a longer
        // one added later. An override stays for the life of the object.
        m_overrides.push_back({prefix, answer});
    }
    // maxNumberOfBlockLength of the 74 answer; 0 answers a bare 74 20.
    void setMaxBlockLength(uint16_t length) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxBlockLength = length;
    }
    // Called with every TransferData request once it was stored.
    void onBlock(std::function<void(uint8_t counter)> callback) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onBlock = std::move(callback);
    }

    // The getters return copies taken under the lock, so a test can use the result while the ECU
    // goes on receiving.
    Bytes received() const { std::lock_guard<std::mutex> lock(m_mutex); return m_received; }
    std::vector<uint8_t> counters() const { std::lock_guard<std::mutex> lock(m_mutex); return m_counters; }
    std::vector<Bytes> requests() const { std::lock_guard<std::mutex> lock(m_mutex); return m_requests; }
    // Searches from the newest request backwards and compares just the first byte. Gives nullopt
    // if there is no such request.
    std::optional<Bytes> lastRequestStartingWith(uint8_t sid) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
            if (!it->empty() && (*it)[0] == sid)
                return *it;
        return std::nullopt;
    }
    // Counts requests as they arrived, including those that were refused or answered by an
    // override.
    int count(uint8_t sid) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Bytes& r : m_requests)
            n += !r.empty() && r[0] == sid;
        return n;
    }

private:
    void onFrame(const SentFrame& frame, ScriptedPeer& peer) {
        if (frame.id != kRequestId || frame.data.empty())
            return;
        const uint8_t type = frame.data[0] >> 4;
        if (type == 0) {
            // The length is capped by the bytes present, and padding behind it is dropped: 02 10
            // 03 55 55 becomes 10 03.
            const size_t length = frame.data[0] & 0x0F;
            handle(Bytes(frame.data.begin() + 1, frame.data.begin() + 1 + long(std::min(length, frame.data.size() - 1))), peer);
        } else if (type == 1) {
            // The length has 12 bits: 1F FF announces 4095 bytes, of which this frame carries the
            // first six.
            m_expected = (size_t(frame.data[0] & 0x0F) << 8) | frame.data[1];
            m_assembly.assign(frame.data.begin() + 2, frame.data.end());
            peer.reply(kResponseId, {0x30, 0x00, 0x00});
        } else if (type == 2 && m_expected > 0) {
            m_assembly.insert(m_assembly.end(), frame.data.begin() + 1, frame.data.end());
            if (m_assembly.size() >= m_expected) {
                // Cuts off the padding of the last frame. For an 8-byte request in padded frames,
                // 6 + 7 = 13 bytes arrive and 8 are kept.
                m_assembly.resize(m_expected);
                // Zero marks that no request is in flight, so a stray consecutive frame is
                // ignored.
                m_expected = 0;
                handle(m_assembly, peer);
            }
        }
    }

    void handle(const Bytes& request, ScriptedPeer& peer) {
        Bytes answer;
        std::function<void(uint8_t)> onBlock;
        {
            // Reply and callback run after this block, without the lock, so a callback may use the
            // getters, which take the same mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            answer = serve(request);
            // Each block with a counter byte reaches the callback, a refused one too.
            if (request[0] == 0x36 && request.size() >= 2)
                onBlock = m_onBlock;
        }
        // Just the first frame is sent, so an answer, overrides included, has to fit a single
        // frame. The longest from the server has six bytes.
        if (!answer.empty())
            peer.reply(kResponseId, DiagTest::classicResponseFrames(answer).front());
        if (onBlock)
            onBlock(request[1]);
    }

    // Expects the caller to hold the mutex and the request to have at least one byte. A request
    // caught by an override leaves the server's state as it was. No session or unlock state is
    // kept, so a download works without the steps that usually come before it.
    Bytes serve(const Bytes& request) {
        for (const auto& [prefix, answer] : m_overrides)
            if (request.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), request.begin()))
                return answer;
        const uint8_t sid = request[0];
        switch (sid) {
        case 0x10:
            return {0x50, request.size() > 1 ? request[1] : uint8_t(0), 0x00, 0x32, 0x01, 0xF4};
        case 0x11:
            return {0x51, request.size() > 1 ? request[1] : uint8_t(0)};
        case 0x27: {
            // An odd value asks for the seed, and the even value after it brings the key for that
            // level.
            const uint8_t sub = request.size() > 1 ? request[1] : 0;
            if (sub % 2 == 1)
                return {0x67, sub, 0x11, 0x22, 0x33, 0x44};
            const uint8_t level = uint8_t(sub - 1);
            // For 27 02 the level is 1, and the first byte is 0x11 XOR 0xA5 = 0xB4, plus 1 = 0xB5.
            // The whole key is B5 88 97 E2.
            const Bytes expected{uint8_t((0x11 ^ 0xA5) + level), uint8_t((0x22 ^ 0xA5) + level),
                                 uint8_t((0x33 ^ 0xA5) + level), uint8_t((0x44 ^ 0xA5) + level)};
            if (Bytes(request.begin() + 2, request.end()) != expected)
                return {0x7F, 0x27, 0x35};
            return {0x67, sub};
        }
        case 0x34:
            m_received.clear();
            // The counter starts at 1 for each download, not at 0.
            m_nextCounter = 1;
            if (m_maxBlockLength == 0)
                return {0x74, 0x20};
            return {0x74, 0x20, uint8_t(m_maxBlockLength >> 8), uint8_t(m_maxBlockLength)};
        case 0x36: {
            if (request.size() < 2)
                return {0x7F, 0x36, 0x13};
            // The limit covers the whole request, so 4095 leaves 4093 bytes for data.
            if (m_maxBlockLength != 0 && request.size() > m_maxBlockLength)
                return {0x7F, 0x36, 0x13};
            // A repeated or skipped block is refused here and its data is not stored.
            if (request[1] != m_nextCounter)
                return {0x7F, 0x36, 0x73};
            m_counters.push_back(request[1]);
            m_received.insert(m_received.end(), request.begin() + 2, request.end());
            // The cast makes 0x00 follow 0xFF.
            m_nextCounter = uint8_t(m_nextCounter + 1);
            return {0x76, request[1]};
        }
        case 0x37:
            return {0x77};
        case 0x31: {
            // Two bytes for service and start, two for the routine identifier and four for the
            // CRC.
            if (request.size() < 8 || request[1] != 0x01)
                return {0x7F, 0x31, 0x13};
            const uint32_t wanted = (uint32_t(request[4]) << 24) | (uint32_t(request[5]) << 16) |
                                    (uint32_t(request[6]) << 8) | request[7];
            // The inner call yields zlib's start value. With nothing stored the result is 0.
            const uint32_t crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), m_received.data(), uInt(m_received.size())));
            // The identifier is echoed back whatever it is. The last byte tells whether the CRC
            // matched.
            return {0x71, 0x01, request[2], request[3], uint8_t(crc == wanted ? 0x00 : 0x01)};
        }
        default:
            return {0x7F, sid, 0x11};
        }
    }

    ScriptedPeer m_peer;
    mutable std::mutex m_mutex;
    std::vector<std::pair<Bytes, Bytes>> m_overrides;
    // The largest length that a 12-bit first frame can announce.
    uint16_t m_maxBlockLength = 0x0FFF;
    std::function<void(uint8_t)> m_onBlock;
    Bytes m_received;
    std::vector<uint8_t> m_counters;
    uint8_t m_nextCounter = 1;
    std::vector<Bytes> m_requests;
    // Reassembly of the request in flight (on the sending thread only).
    size_t m_expected = 0;
    Bytes m_assembly;
};

} // namespace FlashTestSupport

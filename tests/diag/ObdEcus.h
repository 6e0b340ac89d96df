#pragma once
// Scripted OBD-II ECUs for the service, worker and window tests: each
// responder answers requests on 0x7DF with a payload after a delay; a
// multi-frame answer waits for the tester's Flow Control on the ECU's
// physical id (responder - 8) before its Consecutive Frames.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedPeer.h"
#include "diag/obd/ObdService.h"

namespace ObdTestSupport {

using DiagTest::Bytes;
using DiagTest::ScriptedLink;
using DiagTest::ScriptedPeer;
using DiagTest::SentFrame;
using vci::obd::ObdService;

constexpr int kWindowMs = 40;

// ECUs that answer OBD requests: each responder id maps a request to the
// payload it answers with, after a delay. Answers longer than a single
// frame go out as a First Frame; the Consecutive Frames follow only when the
// tester's Flow Control reaches the ECU's physical id (responder - 8).
class ObdEcus {
public:
    struct Answer {
        Bytes payload;
        int delayMs = 0;
    };

    ObdEcus() : m_peer([this](const SentFrame& frame, ScriptedPeer& peer) { onFrame(frame, peer); }) {}

    void answer(uint32_t responder, const Bytes& request, const Bytes& payload, int delayMs = 0) {
        m_answers[request].push_back({responder, {payload, delayMs}});
    }
    // A raw frame sent on any request (identifiers outside the range).
    void noise(uint32_t id, const Bytes& data) { m_noise.push_back({id, data}); }

    std::unique_ptr<ObdService> service() {
        auto service = std::make_unique<ObdService>(0, 0, [this](const UdsSessionConfig&) {
            return std::make_unique<ScriptedLink>(m_peer);
        });
        service->setListeningWindowMs(kWindowMs);
        return service;
    }

    ScriptedPeer& peer() { return m_peer; }
    std::vector<SentFrame> requests() const {
        std::vector<SentFrame> out;
        for (const SentFrame& f : m_peer.sent())
            if (f.id == 0x7DF)
                out.push_back(f);
        return out;
    }

private:
    void onFrame(const SentFrame& frame, ScriptedPeer& peer) {
        if (frame.id == 0x7DF) {
            const Bytes request(frame.data.begin() + 1, frame.data.begin() + 1 + (frame.data[0] & 0x0F));
            for (const auto& [id, data] : m_noise)
                peer.reply(id, data);
            for (const auto& [responder, answer] : m_answers[request]) {
                const auto frames = DiagTest::classicResponseFrames(answer.payload);
                peer.reply(responder, frames.front(), answer.delayMs);
                if (frames.size() > 1)
                    m_waitingForFlowControl[responder - 8] = {frames.begin() + 1, frames.end()};
            }
            return;
        }
        auto waiting = m_waitingForFlowControl.find(frame.id);
        if (waiting != m_waitingForFlowControl.end() && !frame.data.empty() && frame.data[0] == 0x30) {
            for (const Bytes& cf : waiting->second)
                peer.reply(frame.id + 8, cf);
            m_waitingForFlowControl.erase(waiting);
        }
    }

    ScriptedPeer m_peer;
    std::map<Bytes, std::vector<std::pair<uint32_t, Answer>>> m_answers;
    std::vector<std::pair<uint32_t, Bytes>> m_noise;
    std::map<uint32_t, std::vector<Bytes>> m_waitingForFlowControl;
};

inline Bytes vinAnswer(bool withCount, int characters = 17) {
    Bytes payload{0x49, 0x02};
    if (withCount)
        payload.push_back(0x01);
    const std::string vin = "WVWZZZ1JZXW000001";
    for (int i = 0; i < characters; ++i)
        payload.push_back(uint8_t(vin[size_t(i) % vin.size()]));
    return payload;
}

} // namespace ObdTestSupport

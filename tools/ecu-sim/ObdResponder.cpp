/*
 * Answers OBD requests for one simulated ECU. The node built here holds a handler that passes each
 * request to respond(), which counts it, tries the scripted rules and then falls through to the
 * built-in services. The configuration is read-only after construction, while the counters and
 * trouble codes sit in a shared state guarded by its mutex, so a test can read them while the node
 * is serving.
 */
#include "ObdResponder.h"

#include <algorithm>

namespace EcuSim {

int ObdEcuState::clears() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clears;
}

int ObdEcuState::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<uint16_t> ObdEcuState::dtcs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dtcs;
}

ObdResponder::ObdResponder(ObdEcuConfig config)
    : m_config(std::make_shared<const ObdEcuConfig>(std::move(config))), m_state(std::make_shared<ObdEcuState>()) {
    // The codes are copied into the state because service 04 empties that list; the configured
    // list stays as it was given.
    m_state->m_dtcs = m_config->dtcs;
}

std::shared_ptr<EcuNode> ObdResponder::makeNode(IsoTpParameters transport) {
    // The three address fields are overwritten whatever the caller passed; the other transport
    // parameters are kept. Index 2 listens on 0x7E2 and answers from 0x7EA.
    transport.requestId = requestIdOf(m_config->index);
    transport.responseId = responseIdOf(m_config->index);
    transport.functionalIds = {0x7DF};
    return std::make_shared<EcuNode>(
        "obd" + std::to_string(m_config->index), transport,
        [config = m_config, state = m_state](const EcuRequest& request) { return respond(*config, *state, request); });
}

Answer ObdResponder::respond(const ObdEcuConfig& config, ObdEcuState& state, const EcuRequest& request) {
    const std::vector<uint8_t>& r = request.data;
    {
        // The lock has its own scope because cases 03 and 04 lock the same non-recursive mutex
        // again further down. Counting comes before the empty check, so an empty request counts
        // too.
        std::lock_guard<std::mutex> lock(state.m_mutex);
        ++state.m_requests;
    }
    if (r.empty())
        return Answer::none();
    for (const ObdRule& rule : config.rules) {
        // The size test must come first, as std::equal would otherwise read past a request shorter
        // than the rule.
        if (r.size() >= rule.request.size() && std::equal(rule.request.begin(), rule.request.end(), r.begin()))
            return rule.answer;
    }
    switch (r[0]) {
    case 0x01: {
        if (r.size() < 2)
            return Answer::negative(0x01, 0x13);
        auto pid = config.pids.find(r[1]);
        if (pid == config.pids.end())
            return Answer::none(); // J1979: a PID an ECU does not support gets no answer
        std::vector<uint8_t> answer{0x41, r[1]};
        answer.insert(answer.end(), pid->second.begin(), pid->second.end());
        return Answer::positive(answer);
    }
    case 0x03: {
        std::lock_guard<std::mutex> lock(state.m_mutex);
        // Each code goes out high byte first: a single code 0x0301 gives 43 01 03 01.
        std::vector<uint8_t> answer{0x43, uint8_t(state.m_dtcs.size())};
        for (uint16_t code : state.m_dtcs) {
            answer.push_back(uint8_t(code >> 8));
            answer.push_back(uint8_t(code));
        }
        return Answer::positive(answer);
    }
    case 0x04: {
        std::lock_guard<std::mutex> lock(state.m_mutex);
        state.m_dtcs.clear();
        ++state.m_clears;
        return Answer::positive({0x44});
    }
    case 0x09:
        if (r.size() >= 2 && r[1] == 0x02 && !config.vin.empty()) {
            std::vector<uint8_t> answer{0x49, 0x02};
            if (config.vinCountByte)
                answer.push_back(0x01);
            answer.insert(answer.end(), config.vin.begin(), config.vin.end());
            return Answer::positive(answer);
        }
        return Answer::none();
    default:
        return request.functional ? Answer::none() : Answer::negative(r[0], 0x11);
    }
}

} // namespace EcuSim

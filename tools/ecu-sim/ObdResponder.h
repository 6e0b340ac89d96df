#pragma once
// A simulated OBD-II ECU (SAE J1979 on ISO 15765-4): answers the functional
// requests on 0x7DF and its physical ones on 0x7E0 + n from 0x7E8 + n.
// Service 01 with scripted PID data, 03 with a trouble-code list (long
// lists go out in several frames), 04 clears the list, 09 02 answers the
// 17-character VIN in a 20-byte message whose Consecutive Frames wait for
// the tester's Flow Control. A rule may answer any request negatively or
// late instead.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EcuNode.h"

namespace EcuSim {

struct ObdRule {
    std::vector<uint8_t> request; // a request starting with these bytes
    Answer answer;                // empty response: stays silent
};

struct ObdEcuConfig {
    int index = 0; // 0..7: requests on 0x7E0 + index, answers on 0x7E8 + index
    std::map<uint8_t, std::vector<uint8_t>> pids; // service 01 data after the PID byte
    std::vector<uint16_t> dtcs;                   // two bytes each, as on the wire
    std::string vin;                              // 17 characters; empty: 09 02 is not supported
    bool vinCountByte = true;                     // 49 02 01 <VIN> as ISO 15765-4 has it
    std::vector<ObdRule> rules;                   // checked first, in order
};

// The state a test reads back: requests served and codes cleared.
class ObdEcuState {
public:
    int clears() const;
    int requests() const;
    std::vector<uint16_t> dtcs() const;

private:
    friend class ObdResponder;
    mutable std::mutex m_mutex;
    int m_clears = 0;
    int m_requests = 0;
    std::vector<uint16_t> m_dtcs;
};

class ObdResponder {
public:
    explicit ObdResponder(ObdEcuConfig config);

    // The node to add to an EcuBus. Node and responder share one
    // configuration and state, so the node may outlive the responder: a bus
    // keeps taking frames until its simulator stops, which may be after the
    // responder went out of scope.
    std::shared_ptr<EcuNode> makeNode(IsoTpParameters transport = {});
    const ObdEcuState& state() const { return *m_state; }
    Answer handle(const EcuRequest& request) { return respond(*m_config, *m_state, request); }

    // The OBD-II services (SAE J1979: 01 to 0A), apart from the UDS ones
    // (0x10 and up) an ECU may answer beside them.
    static bool isObdService(uint8_t sid) { return sid >= 0x01 && sid <= 0x0A; }
    static uint32_t requestIdOf(int index) { return 0x7E0u + uint32_t(index); }
    static uint32_t responseIdOf(int index) { return 0x7E8u + uint32_t(index); }

private:
    static Answer respond(const ObdEcuConfig& config, ObdEcuState& state, const EcuRequest& request);

    std::shared_ptr<const ObdEcuConfig> m_config;
    std::shared_ptr<ObdEcuState> m_state;
};

} // namespace EcuSim

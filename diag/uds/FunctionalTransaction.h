#pragma once
// One functionally addressed request: a single Single Frame to the
// functional identifier, then a fixed listening window that collects the
// answers of every ECU in the functional response range.
//
// A responder that starts a multi-frame answer gets a Flow Control (CTS,
// BS 0, STmin 0) on its physical request identifier, so VIN-sized answers
// complete with ECUs that wait for flow control as they should.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "diag/uds/IsoTpCodec.h"
#include "diag/uds/Transaction.h"
#include "diag/uds/UdsSessionConfig.h"

struct UdsFunctionalResponse {
    int32_t status = 0; // 0, or -15866 for a negative answer
    uint32_t sourceId = 0;
    std::vector<uint8_t> payload;
};

namespace vci::uds {

// The identifier on which responder `responseId` takes physical requests
// (and our Flow Control), or nothing when it cannot be derived.
std::optional<uint32_t> physicalRequestIdFor(uint32_t responseId, const UdsSessionConfig& config);

class FunctionalTransaction {
public:
    FunctionalTransaction(const UdsSessionConfig* config, SendFunction send, ReceiveFunction receive,
                          const std::vector<uint8_t>* request);

    std::vector<UdsFunctionalResponse> run();
    void abort() { m_abort.store(true); }
    void collectResponse(const _HxVciCanDataType& frame, std::vector<UdsFunctionalResponse>& responses);

private:
    void sendFlowControlTo(uint32_t responseId);

    const UdsSessionConfig* m_config;
    SendFunction m_send;
    ReceiveFunction m_receive;
    const std::vector<uint8_t>* m_request;
    bool m_expectResponse;
    std::atomic<bool> m_abort{false};
    std::map<uint32_t, std::unique_ptr<Reassembler>> m_reassemblers;
};

} // namespace vci::uds

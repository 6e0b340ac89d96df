#pragma once
// One functionally addressed request: a single Single Frame to the
// functional identifier, then a fixed listening window that collects the
// answers of every ECU in the functional response range.
//
// A responder that starts a multi-frame answer gets a Flow Control (CTS,
// BS 0, STmin 0) on its physical request identifier, so VIN-sized answers
// complete with ECUs that wait for flow control as they should.
//
// A responder's "response pending" (7F xx 78) is not an answer: it keeps
// the window open until P2* (N_Ar) after it, and only the final answer that
// follows is collected.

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
    bool aborted() const { return m_abort.load(); }
    void collectResponse(const _HxVciCanDataType& frame, std::vector<UdsFunctionalResponse>& responses);

private:
    void sendFlowControlTo(uint32_t responseId);
    // True when `payload` was a response-pending answer (then not collected).
    bool notePending(uint32_t id, const std::vector<uint8_t>& payload);
    // The end of the listening window: N_Ar after the start, or later while a
    // responder that answered "pending" is still owed its P2*.
    uint64_t windowEnd() const;

    const UdsSessionConfig* m_config;
    SendFunction m_send;
    ReceiveFunction m_receive;
    const std::vector<uint8_t>* m_request;
    bool m_expectResponse;
    std::atomic<bool> m_abort{false};
    std::map<uint32_t, std::unique_ptr<Reassembler>> m_reassemblers;
    uint64_t m_windowStartUs = 0;
    struct Pending {
        uint64_t deadlineUs = 0;
    };
    std::map<uint32_t, Pending> m_pending;         // responders owed a final answer
    std::map<uint32_t, int64_t> m_pendingCounts;   // pending answers seen, per responder
};

} // namespace vci::uds

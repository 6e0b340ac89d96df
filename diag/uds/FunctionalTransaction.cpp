/*
 * Sends one functional request and gathers whatever complete answers arrive before the window
 * closes. run sends the frame, then alternates between receiving in short slices and passing each
 * frame to collectResponse, which keeps one Reassembler per responder so that interleaved
 * multi-frame answers do not mix. Pending answers move the deadline that windowEnd computes anew
 * on each pass. The maps of reassemblers, deadlines and counts live as long as the transaction and
 * are used without a lock; only the abort flag is atomic.
 */
#include "diag/uds/FunctionalTransaction.h"

#include <algorithm>
#include <stdexcept>

#include "common/log/HxLog.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/PrecisionTimer.h"

namespace vci::uds {

namespace {

// Bounds one wait, so run notices abort() after about 10 ms even on a silent bus.
constexpr uint64_t kReceiveSliceMs = 10;
constexpr uint8_t kResponsePending = 0x78;

int32_t statusOf(const std::vector<uint8_t>& payload) {
    return !payload.empty() && payload[0] == 0x7F ? UDS_ERR_NEGATIVE_RESPONSE : UDS_OK;
}

} // namespace

// The session's own identifier pair wins over the derived rules. Otherwise 0x7E8 gives 0x7E0, and
// 0x18DAF110 gives 0x18DA10F1, with the responder's address byte moved to the target position.
std::optional<uint32_t> physicalRequestIdFor(uint32_t responseId, const UdsSessionConfig& config) {
    if (responseId == config.response_id)
        return config.request_id;
    if (responseId >= 0x7E8 && responseId <= 0x7EF)
        return responseId - 8;
    // Normal fixed addressing: 18DA F1 xx answers 18DA xx F1.
    if ((responseId & 0xFFFFFF00u) == 0x18DAF100u)
        return 0x18DA00F1u | ((responseId & 0xFFu) << 8);
    return std::nullopt;
}

FunctionalTransaction::FunctionalTransaction(const UdsSessionConfig* config, SendFunction send,
                                             ReceiveFunction receive, const std::vector<uint8_t>* request)
    : m_config(config), m_send(std::move(send)), m_receive(std::move(receive)), m_request(request) {
    // The checks read the members because the parameters have been moved from. Configuration and
    // request are kept as pointers, so both must outlive the transaction.
    if (!m_config || !m_send || !m_receive || !m_request || m_request->empty())
        throw std::invalid_argument("Invalid arguments for FunctionalTransaction constructor.");
    m_expectResponse = !isResponseSuppressed(*m_request);
    logInfo("[VCI-UDS-FUNC-TP] New functional transaction. ID: {:#x}, Payload: {} bytes, ExpectResponse: {}",
            m_config->functional_id, m_request->size(), m_expectResponse);
}

std::vector<UdsFunctionalResponse> FunctionalTransaction::run() {
    std::vector<UdsFunctionalResponse> responses;
    // A functional request cannot be segmented here, so it has to fit one frame: 7 bytes with
    // classic CAN and a pad size of 8.
    const uint64_t limit = maxSingleFramePayload(m_config->can_type, m_config->padSize);
    if (m_request->size() > limit) {
        logError("[VCI-UDS-FUNC-TP] Functional request payload ({} bytes) is too large for a single frame (max "
                 "allowed: {} bytes).",
                 m_request->size(), limit);
        return responses;
    }
    const auto frame = buildCanFrame(IsoTpFrameInfo::singleFrame(m_request->data(), m_request->size()),
                                     m_config->functional_id, m_config->can_type, m_config->padSize,
                                     m_config->padByte);
    logDebug("[VCI-UDS-FUNC-TP] Sending functional request to ID {:#x}.", m_config->functional_id);
    // A failed send gives the same empty list as a window without answers; the caller cannot tell
    // them apart.
    if (!m_send(frame))
        return responses;
    if (!m_expectResponse) {
        logInfo("[VCI-UDS-FUNC-TP] Response suppressed by configuration (SPRB). Returning immediately.");
        return responses;
    }

    auto& timer = Common::PrecisionTimer::getInstance();
    // The window starts once the send has returned, so time spent sending does not shorten it.
    m_windowStartUs = timer.getTickCount();
    logDebug("[VCI-UDS-FUNC-TP] Listening for responses window: {}ms...", m_config->N_Ar);
    for (;;) {
        if (m_abort.load()) {
            logWarning("[VCI-UDS-FUNC-TP] Functional transaction aborted by user.");
            return responses;
        }
        const uint64_t now = timer.getTickCount();
        // Recomputed on each pass, because the frame just collected may have added, moved or
        // settled a pending deadline.
        const uint64_t end = windowEnd();
        if (now >= end)
            break;
        // Rounds microseconds up to whole milliseconds: 1 us left gives 1 ms. Rounding down would
        // give a timeout of 0 and make the loop spin through the last millisecond.
        const uint64_t remainingMs = (end - now + 999) / 1000;
        // An answer does not end the loop, since the number of responders is unknown; the window
        // always runs out unless aborted.
        if (auto received = m_receive(std::min(remainingMs, kReceiveSliceMs)))
            collectResponse(*received, responses);
    }
    for (const auto& [id, pending] : m_pending)
        logWarning("[VCI-UDS-FUNC-TP] No final answer from {:#x} within P2* ({}ms) after its response pending.", id,
                   m_config->N_Ar);
    logInfo("[VCI-UDS-FUNC-TP] Functional listening window closed ({}ms). Collected {} responses.", m_config->N_Ar,
            responses.size());
    return responses;
}

void FunctionalTransaction::sendFlowControlTo(uint32_t responseId) {
    const auto target = physicalRequestIdFor(responseId, *m_config);
    if (!target) {
        logWarning("[VCI-UDS-FUNC-TP] No physical request identifier known for responder {:#x}; no Flow Control sent.",
                   responseId);
        return;
    }
    const auto fc = buildCanFrame(IsoTpFrameInfo::flowControl(FlowContinueToSend, 0, 0), *target,
                                  m_config->can_type, m_config->padSize, m_config->padByte);
    // A failure is only logged. The reassembler stays, so the answer still completes if the
    // responder sends on regardless.
    if (!m_send(fc))
        logWarning("[VCI-UDS-FUNC-TP] Failed to send Flow Control to {:#x}.", *target);
}

uint64_t FunctionalTransaction::windowEnd() const {
    // N_Ar is in milliseconds, the timer in microseconds. With a 150 ms window, a pending answer
    // at 100 ms moves the end to 250 ms; once the final answer removes that entry, the end falls
    // back to 150 ms.
    uint64_t end = m_windowStartUs + m_config->N_Ar * 1000;
    for (const auto& [id, pending] : m_pending)
        end = std::max(end, pending.deadlineUs);
    return end;
}

bool FunctionalTransaction::notePending(uint32_t id, const std::vector<uint8_t>& payload) {
    if (payload.size() != 3 || payload[0] != 0x7F || payload[2] != kResponsePending) {
        m_pending.erase(id); // a final answer settles what the responder owed
        return false;
    }
    // Like a physical request, a responder gets maxNrc78 - 1 extensions; the
    // one that reaches the limit no longer holds the window open, and its
    // count is kept so that later pending answers cannot open it again.
    const int64_t count = ++m_pendingCounts[id];
    if (count >= int64_t(m_config->maxNrc78)) {
        // Equality makes the warning appear once per responder. With a limit of 3, the third
        // pending answer warns and later ones are swallowed silently, still without being
        // collected.
        if (count == int64_t(m_config->maxNrc78))
            logWarning("[VCI-UDS-FUNC-TP] {:#x} exceeded the maximum number of NRC 78 responses (limit: {}).", id,
                       m_config->maxNrc78);
        m_pending.erase(id);
        return true;
    }
    // The deadline counts from this answer and replaces the earlier one; extensions do not add up.
    m_pending[id].deadlineUs = Common::PrecisionTimer::getInstance().getTickCount() + m_config->N_Ar * 1000;
    logDebug("[VCI-UDS-FUNC-TP] Response pending from {:#x} (count {}): waiting up to {}ms for its final answer.", id,
             count, m_config->N_Ar);
    return true;
}

void FunctionalTransaction::collectResponse(const _HxVciCanDataType& frame,
                                            std::vector<UdsFunctionalResponse>& responses) {
    const uint32_t id = frame.id;
    // The link also lets through the session's response_id, which may lie outside this range, and
    // the all-zero wake record; neither is a functional answer.
    if (id < m_config->funcResMin || id > m_config->funcResMax)
        return;
    IsoTpFrameInfo info;
    if (!parseFrame(frame, info))
        return;
    switch (info.kind) {
    case IsoTpSingleFrame: {
        std::vector<uint8_t> payload(info.payload, info.payload + info.length);
        if (notePending(id, payload))
            return;
        // Braced initialisers are evaluated left to right, so statusOf reads the payload before it
        // is moved away.
        responses.push_back({statusOf(payload), id, std::move(payload)});
        logDebug("[VCI-UDS-FUNC-TP] Collected SF response from {:#x}.", id);
        return;
    }
    case IsoTpFirstFrame: {
        auto reassembler = std::make_unique<Reassembler>();
        const ReassemblerStatus status = reassembler->processFrame(info);
        // A message short enough to fit its First Frame is finished here and needs no Flow
        // Control.
        if (status == ReassemblerStatus::Complete) {
            std::vector<uint8_t> payload = reassembler->payload();
            m_reassemblers.erase(id);
            m_pending.erase(id);
            responses.push_back({statusOf(payload), id, std::move(payload)});
            return;
        }
        if (status != ReassemblerStatus::InProgress) {
            m_reassemblers.erase(id);
            return;
        }
        // A new First Frame replaces any unfinished message of the same responder.
        m_reassemblers[id] = std::move(reassembler);
        sendFlowControlTo(id);
        return;
    }
    case IsoTpConsecutiveFrame: {
        auto it = m_reassemblers.find(id);
        // Without a First Frame the total length is unknown, so stray Consecutive Frames are
        // dropped.
        if (it == m_reassemblers.end())
            return;
        switch (it->second->processFrame(info)) {
        case ReassemblerStatus::Complete: {
            // Copied out first, because the erase below destroys the reassembler that holds the
            // bytes.
            std::vector<uint8_t> payload = it->second->payload();
            m_reassemblers.erase(it);
            m_pending.erase(id);
            responses.push_back({statusOf(payload), id, std::move(payload)});
            logDebug("[VCI-UDS-FUNC-TP] Collected multi-frame response from {:#x}.", id);
            return;
        }
        case ReassemblerStatus::InProgress:
            return;
        default:
            // After a sequence error the message is given up; its remaining frames find no
            // reassembler and are ignored.
            m_reassemblers.erase(it);
            return;
        }
    }
    default:
        return;
    }
}

} // namespace vci::uds

/*
 * Carries one UDS request over ISO-TP frames and collects its answer, as a state machine that
 * run() drives one step() at a time until Done or Failed. A short request goes out as a Single
 * Frame and on to the response wait; a longer one alternates between waiting for Flow Control and
 * sending Consecutive Frames. waitResponse() takes a Single Frame answer itself and leaves the
 * rest of a segmented one to receiveConsecutiveFrames(). fail() and finishWithResponse() set the
 * result and the state that ends the loop. awaitSuppressedRequestAnswer() needs no Transaction
 * object but shares the receiving, Flow Control and reassembly helpers.
 */
#include "diag/uds/Transaction.h"

#include <algorithm>
#include <stdexcept>

#include "common/log/HxLog.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/PrecisionTimer.h"

namespace vci::uds {

namespace {

// Longest single blocking receive, in milliseconds. It bounds how long an abort can go unseen,
// because the flag is only looked at between slices.
constexpr uint64_t kReceiveSliceMs = 10;
// First byte of a negative answer; the refused service and a response code follow, so 7F 22 31
// refuses service 0x22 with code 0x31.
constexpr uint8_t kNegativeResponse = 0x7F;
// The response code that is not a final answer: 7F 22 78 means the ECU has accepted service 0x22
// and is still working on it.
constexpr uint8_t kResponsePending = 0x78;

// The deadlines below multiply milliseconds by 1000 and compare them with differences of this
// value, so its unit has to stay microseconds.
uint64_t nowMicroseconds() { return Common::PrecisionTimer::getInstance().getTickCount(); }

// The next frame from `id` within `timeoutMs`, received in slices so that an
// abort is seen quickly; frames of other identifiers are passed over.
std::optional<_HxVciCanDataType> receiveFrom(const ReceiveFunction& receive, uint32_t id, uint64_t timeoutMs,
                                             const std::function<bool()>& aborted) {
    // Time is measured from this one start, so frames of other identifiers use up the timeout
    // instead of renewing it.
    const uint64_t start = nowMicroseconds();
    const uint64_t timeoutUs = timeoutMs * 1000;
    while (!aborted()) {
        const uint64_t elapsed = nowMicroseconds() - start;
        if (elapsed >= timeoutUs)
            break;
        // Rounded up so that a rest below one millisecond still blocks instead of polling with 0:
        // 400 us left gives (400 + 999) / 1000 = 1 ms. With 25 ms left the slice limits the call
        // to 10 ms.
        const uint64_t remainingMs = (timeoutUs - elapsed + 999) / 1000;
        auto frame = receive(std::min(remainingMs, kReceiveSliceMs));
        if (frame && frame->id == id)
            return frame;
    }
    // Timeout and abort both end here with an empty result; callers that must tell them apart
    // check the abort flag afterwards.
    return std::nullopt;
}

// The block size and STmin sent here are the tester's own demands on the ECU. They are separate
// from the values the ECU sends in its Flow Control, which pace the request.
bool sendFlowControlFrame(const UdsSessionConfig& config, const SendFunction& send) {
    return send(buildCanFrame(IsoTpFrameInfo::flowControl(FlowContinueToSend, config.blockSize, config.stMin),
                              config.request_id, config.can_type, config.padSize, config.padByte));
}

// Reads the Consecutive Frames of a segmented answer whose First Frame the
// reassembler has taken and the tester has answered with its Flow Control;
// the ECU gets a new grant after every blockSize frames and when it starts
// the message again. UDS_OK once the answer is complete, else the failure.
int receiveConsecutiveFramesOf(const UdsSessionConfig& config, Reassembler& reassembler,
                               const std::function<std::optional<_HxVciCanDataType>(uint64_t)>& receive,
                               const std::function<bool()>& sendFlowControl, const std::function<bool()>& aborted) {
    // Counts Consecutive Frames since the last grant. The caller has already sent the first Flow
    // Control, so the count starts at 0 without sending one here.
    uint8_t framesSinceFlowControl = 0;
    const auto grant = [&] {
        framesSinceFlowControl = 0;
        if (sendFlowControl())
            return true;
        logError("[VCI-UDS-TP] FAILED to send Flow Control!");
        return false;
    };
    for (;;) {
        // The status is read at the top of each pass, so a frame that completes the message ends
        // the loop on the next pass, before another receive could wait for a frame that will not
        // come.
        const ReassemblerStatus status = reassembler.status();
        if (status == ReassemblerStatus::Complete) {
            logInfo("[VCI-UDS-TP] Multi-frame response reception complete ({} bytes).", reassembler.payload().size());
            return UDS_OK;
        }
        // Entering without a First Frame already taken by the reassembler ends here, as there is
        // no message to continue.
        if (status != ReassemblerStatus::InProgress)
            return UDS_ERR_INTERNAL;
        // N_Cr applies to each wait for a frame, not to the whole message, so a long answer may
        // take many times N_Cr in total.
        const auto frame = receive(config.N_Cr);
        if (!frame) {
            if (aborted())
                return UDS_ERR_ABORTED;
            logWarning("[VCI-UDS-TP] Timeout waiting for Consecutive Frame.");
            return UDS_ERR_TIMEOUT_N_CR;
        }
        IsoTpFrameInfo info;
        if (!parseFrame(*frame, info)) {
            logWarning("[VCI-UDS-TP] Failed to parse CF, continuing...");
            continue;
        }
        // Read before processFrame(), which may change the reassembler's state, so that the log
        // names the number that was expected when the frame arrived.
        const uint8_t expected = reassembler.expectedSequenceNumber();
        switch (reassembler.processFrame(info)) {
        case ReassemblerStatus::SequenceError:
            logError("[VCI-UDS-TP] Sequence error! Expected SN={}", expected);
            return UDS_ERR_WRONG_SEQUENCE;
        case ReassemblerStatus::Unexpected:
        case ReassemblerStatus::Idle:
            return UDS_ERR_UNEXPECTED_FRAME;
        // With a blockSize of 8, the eighth Consecutive Frame triggers a new grant and the count
        // returns to 0. If that eighth frame completes the message, the status is Complete instead
        // and no needless Flow Control goes out. A blockSize of 0 means one grant covers the whole
        // message.
        case ReassemblerStatus::InProgress:
            // A restarted message waits for our Flow Control like the first;
            // after blockSize frames the ECU waits for the next grant.
            if (info.kind == IsoTpFirstFrame ||
                (config.blockSize != 0 && ++framesSinceFlowControl >= config.blockSize)) {
                if (!grant())
                    return UDS_ERR_SEND_FAILED;
            }
            break;
        case ReassemblerStatus::Complete:
            break;
        }
    }
}

} // namespace

// Examples: 0x00 with a configured 10 gives 10000 us, 0x14 gives 20000 us, 0xF3 (300 us) is raised
// to 1000 us, and the reserved 0x80 gives 127000 us.
uint64_t separationTimeMicroseconds(uint8_t ecuStMin, uint8_t configuredStMin) {
    if (ecuStMin == 0x00)
        return uint64_t(configuredStMin) * 1000;
    if (ecuStMin <= 0x7F)
        return uint64_t(ecuStMin) * 1000;
    // 100..900 us: one millisecond is never shorter than what was asked.
    if (ecuStMin >= 0xF1 && ecuStMin <= 0xF9)
        return 1000;
    return 127000; // reserved values: the largest valid gap
}

std::vector<uint8_t> awaitSuppressedRequestAnswer(const UdsSessionConfig& config, const SendFunction& send,
                                                  const ReceiveFunction& receive, uint8_t sid, uint64_t listenMs,
                                                  const std::function<bool()>& aborted) {
    // Holds the latest complete answer. Every exit returns it, so a wait that times out or is
    // aborted still hands back what was received before.
    std::vector<uint8_t> finalAnswer;
    int64_t pendingCount = 0;
    // What is queued already is looked at without waiting; then the rest of
    // P2, and after a pending answer P2* from the moment it is seen.
    uint64_t start = nowMicroseconds();
    // The length of the current window, counted from start. A pending answer replaces both values;
    // other frames leave them alone.
    uint64_t waitUs = listenMs * 1000;
    // Shared end for an expired window. Silence is normal for a suppressed request, so it is only
    // worth a warning once the ECU has promised an answer by a pending one.
    const auto waitEnded = [&] {
        if (pendingCount > 0)
            logWarning("[VCI-UDS-TP] No final answer to suppressed service {:#04x} within P2* ({}ms).", sid,
                       config.N_Ar);
        return finalAnswer;
    };
    for (;;) {
        if (aborted())
            return finalAnswer;
        // Taken before receiving, so a frame already queued when the window ran out is still
        // looked at. With listenMs 0, one frame is polled and the wait ends unless that frame is a
        // pending answer.
        const uint64_t elapsed = nowMicroseconds() - start;
        std::optional<_HxVciCanDataType> frame = receive(0);
        if (!frame && elapsed < waitUs)
            frame = receive(std::min((waitUs - elapsed + 999) / 1000, kReceiveSliceMs));
        // Other traffic never keeps the wait (and the bus) past its deadline.
        const bool overdue = elapsed >= waitUs;
        if (!frame) {
            if (!overdue)
                continue;
            return waitEnded();
        }
        IsoTpFrameInfo info;
        // Only a Single or First Frame shows the service byte that is checked next. The payload
        // must hold at least one byte, because p[0] is read below.
        if (frame->id != config.response_id || !parseFrame(*frame, info) ||
            (info.kind != IsoTpSingleFrame && info.kind != IsoTpFirstFrame) || info.payloadSize() < 1) {
            if (overdue)
                return waitEnded();
            continue;
        }
        const uint8_t* p = info.payload;
        const uint64_t size = info.payloadSize();
        // For sid 0x10 this accepts 50 ... and 7F 10 ...; the size check keeps p[1] from being
        // read in a one-byte payload. The cast keeps the sum within a byte for the comparison.
        const bool ours = p[0] == uint8_t(sid + 0x40) || (size >= 2 && p[0] == kNegativeResponse && p[1] == sid);
        if (!ours) {
            if (overdue)
                return waitEnded();
            continue;
        }
        const bool single = info.kind == IsoTpSingleFrame;
        // The exact length of 3 also makes p[2] readable. A pending answer always fits a Single
        // Frame, so a First Frame is never taken for one.
        if (single && info.length == 3 && p[0] == kNegativeResponse && p[2] == kResponsePending) {
            ++pendingCount;
            logInfo("[VCI-UDS-TP] Response pending to suppressed service {:#04x} (count {}): waiting up to {}ms for "
                    "its final answer.",
                    sid, pendingCount, config.N_Ar);
            // The count is raised before this test, so with a limit of 3 the third pending answer
            // ends the wait and only two are followed by a new P2* window.
            if (pendingCount >= int64_t(config.maxNrc78)) {
                logError("[VCI-UDS-TP] Exceeded maximum number of NRC 78 responses (limit: {}).", config.maxNrc78);
                return finalAnswer;
            }
            // The new window begins when the pending answer is seen, even if the old one had just
            // expired, so this branch comes before any overdue check.
            start = nowMicroseconds();
            waitUs = config.N_Ar * 1000;
            continue;
        }
        std::vector<uint8_t> answer(p, p + size);
        if (!single) {
            // A segmented answer waits for our Flow Control before it sends
            // the rest.
            Reassembler reassembler;
            // The First Frame goes into a fresh reassembler. InProgress means that more frames are
            // due, and the ECU holds them back until the Flow Control below is sent.
            const ReassemblerStatus status = reassembler.processFrame(info);
            int code = status == ReassemblerStatus::Complete ? UDS_OK : UDS_ERR_UNEXPECTED_FRAME;
            if (status == ReassemblerStatus::InProgress) {
                const auto sendFlowControl = [&] { return sendFlowControlFrame(config, send); };
                const auto receiveFromEcu = [&](uint64_t timeoutMs) {
                    return receiveFrom(receive, config.response_id, timeoutMs, aborted);
                };
                code = sendFlowControl()
                           ? receiveConsecutiveFramesOf(config, reassembler, receiveFromEcu, sendFlowControl, aborted)
                           : UDS_ERR_SEND_FAILED;
            }
            // A broken-off answer is dropped as a whole: the function returns an earlier complete
            // answer, or nothing, but never a partial payload.
            if (code != UDS_OK) {
                logWarning("[VCI-UDS-TP] The answer to suppressed service {:#04x} broke off: {} ({}).", sid,
                           resultCodeToString(code), code);
                return finalAnswer;
            }
            answer = reassembler.payload();
        }
        finalAnswer = answer;
        // Negative answers are sent even to suppressed requests: the only
        // word the user gets of a refusal.
        if (answer[0] == kNegativeResponse)
            logWarning("[VCI-UDS-TP] Suppressed service {:#04x} was answered with negative response {:#04x}.", sid,
                       answer.size() >= 3 ? answer[2] : 0);
        else if (pendingCount > 0)
            logInfo("[VCI-UDS-TP] Final answer to suppressed service {:#04x} received.", sid);
        // A negative answer, or any answer after a pending one, is final. A positive answer with
        // no pending before it is kept in finalAnswer while listening goes on to the end of the
        // window, and a later answer replaces it.
        if (pendingCount > 0 || answer[0] == kNegativeResponse)
            return finalAnswer;
        if (overdue)
            return waitEnded();
    }
}

Transaction::Transaction(const UdsSessionConfig* config, SendFunction send, ReceiveFunction receive,
                         const std::vector<uint8_t>* request)
    : m_config(config), m_send(std::move(send)), m_receive(std::move(receive)), m_request(request),
      m_resultCode(UDS_ERR_INTERNAL) {
    // Checked once here, so the states can use the pointers and callables freely, and reading byte
    // 0 of the request as its service is valid.
    if (!m_config || !m_send || !m_receive || !m_request || m_request->empty()) {
        logError("[VCI-UDS-TP] Invalid arguments for Transaction constructor.");
        throw std::invalid_argument("Invalid arguments for Transaction constructor.");
    }
    // Decided once from the request bytes; both sending paths use it to choose between finishing
    // at once and waiting for a response.
    m_expectResponse = !isResponseSuppressed(*m_request);
    logInfo("[VCI-UDS-TP] New transaction created. ReqID: {:#x}, ResID: {:#x}, Payload size: {}. ExpectResponse: {}",
            m_config->request_id, m_config->response_id, m_request->size(), m_expectResponse);
}

// The abort flag is tested before every step, and the longer waits test it themselves. Nothing
// clears it, so an abort() that comes before run() ends the run before any frame is sent.
TransactionResult Transaction::run() {
    m_state = TransactionState::Init;
    while (m_state != TransactionState::Done && m_state != TransactionState::Failed) {
        if (m_abort.load()) {
            logWarning("[VCI-UDS-TP] Transaction aborted by user request.");
            fail(UDS_ERR_ABORTED);
            break;
        }
        step();
    }
    if (m_success)
        logInfo("[VCI-UDS-TP] Transaction completed successfully. Response size: {}.", m_response.size());
    else
        logWarning("[VCI-UDS-TP] Transaction failed. Reason: {} ({})", resultCodeToString(m_resultCode),
                   m_resultCode);
    return {m_success, m_resultCode, m_response};
}

// Leaves m_response alone, so a negative answer stored by finishWithResponse() still reaches the
// caller together with the error code.
void Transaction::fail(int code) {
    m_success = false;
    m_resultCode = code;
    m_state = TransactionState::Failed;
}

// An empty receive has two causes; an abort takes precedence, so a cancelled run is not reported
// as a bus timeout.
void Transaction::failOnNothingReceived(int timeoutCode) {
    fail(m_abort.load() ? UDS_ERR_ABORTED : timeoutCode);
}

// Success means a positive or a suppressed answer. An empty vector, as passed for suppressed
// requests, succeeds with an empty response, while 7F 27 35 fails with UDS_ERR_NEGATIVE_RESPONSE
// and its three bytes are still returned.
void Transaction::finishWithResponse(std::vector<uint8_t> response) {
    m_response = std::move(response);
    if (!m_response.empty() && m_response[0] == kNegativeResponse) {
        fail(UDS_ERR_NEGATIVE_RESPONSE);
        return;
    }
    m_success = true;
    m_resultCode = UDS_OK;
    m_state = TransactionState::Done;
}

bool Transaction::sendFrame(const IsoTpFrameInfo& frame) {
    return m_send(buildCanFrame(frame, m_config->request_id, m_config->can_type, m_config->padSize,
                                m_config->padByte));
}

std::optional<_HxVciCanDataType> Transaction::receiveFrame(uint64_t timeoutMs) {
    return receiveFrom(m_receive, m_config->response_id, timeoutMs, [this] { return m_abort.load(); });
}

// For service 0x22, 62 ... and 7F 22 ... match, while 7E 00 or 7F 10 78 do not. A lone 7F cannot
// name its service and is rejected.
bool Transaction::answersRequest(const uint8_t* payload, uint64_t size) const {
    const uint8_t sid = (*m_request)[0];
    if (size == 0)
        return false;
    if (payload[0] == kNegativeResponse)
        return size >= 2 && payload[1] == sid;
    return payload[0] == uint8_t(sid + 0x40);
}

void Transaction::step() {
    switch (m_state) {
    case TransactionState::Init: {
        const uint64_t size = m_request->size();
        if (size <= maxSingleFramePayload(m_config->can_type, m_config->padSize)) {
            m_state = TransactionState::SendSingleFrame;
            return;
        }
        // Classic CAN carries the total length in 12 bits of the First Frame, hence 4095; for the
        // other frame types the bound is what a 32-bit length can hold.
        const bool classic = m_config->can_type == 0;
        if ((classic && size > 4095) || (!classic && size > 0xFFFFFFFFull)) {
            logError("[VCI-UDS-TP] Request payload ({} bytes) is too large.", size);
            fail(UDS_ERR_PAYLOAD_TOO_LARGE);
            return;
        }
        // The segmenter's first nextSegment() is sent as the First Frame and later ones as
        // Consecutive Frames, so SendFirstFrame must run before SendConsecutiveFrames. It is a
        // member because sending is interrupted by Flow Control waits and resumes where it
        // stopped.
        m_segmenter.emplace(m_request->data(), size, m_config->can_type, m_config->padSize);
        m_state = TransactionState::SendFirstFrame;
        return;
    }
    case TransactionState::SendSingleFrame:
        logDebug("[VCI-UDS-TP] Sending Single Frame ({} bytes).", m_request->size());
        if (!sendFrame(IsoTpFrameInfo::singleFrame(m_request->data(), m_request->size()))) {
            logError("[VCI-UDS-TP] Failed to send Single Frame.");
            fail(UDS_ERR_SEND_FAILED);
            return;
        }
        if (!m_expectResponse) {
            logInfo("[VCI-UDS-TP] Response suppressed by configuration (SPRB). Transaction complete.");
            // Success here says only that the frame was sent. The ECU may still answer with a
            // pending or negative response, which awaitSuppressedRequestAnswer() can collect
            // later.
            finishWithResponse({});
            return;
        }
        m_state = TransactionState::WaitResponse;
        return;
    case TransactionState::SendFirstFrame:
        if (!m_segmenter) {
            fail(UDS_ERR_INTERNAL);
            return;
        }
        logDebug("[VCI-UDS-TP] Sending First Frame (Total size: {}).", m_request->size());
        if (!sendFrame(m_segmenter->nextSegment())) {
            logError("[VCI-UDS-TP] Failed to send First Frame.");
            fail(UDS_ERR_SEND_FAILED);
            return;
        }
        m_state = TransactionState::WaitFlowControl;
        return;
    case TransactionState::WaitFlowControl:
        waitFlowControl();
        return;
    case TransactionState::SendConsecutiveFrames:
        sendConsecutiveFrames();
        return;
    case TransactionState::WaitResponse:
        waitResponse();
        return;
    case TransactionState::ReceiveConsecutiveFrames:
        receiveConsecutiveFrames();
        return;
    default:
        logError("[VCI-UDS-TP] Reached invalid state: {}.", int(m_state));
        fail(UDS_ERR_INTERNAL);
        return;
    }
}

// Entered after the First Frame and again after each full block. Unlike waitResponse(), it does
// not skip unsuitable frames: anything from the ECU other than a valid Flow Control ends the
// transaction.
void Transaction::waitFlowControl() {
    const auto frame = receiveFrame(m_config->N_Bs);
    if (!frame) {
        if (!m_abort.load())
            logWarning("[VCI-UDS-TP] Timeout waiting for Flow Control.");
        failOnNothingReceived(UDS_ERR_TIMEOUT_N_BS);
        return;
    }
    IsoTpFrameInfo info;
    if (!parseFrame(*frame, info) || info.kind != IsoTpFlowControl) {
        logWarning("[VCI-UDS-TP] Expected Flow Control, but received an invalid or different frame.");
        fail(UDS_ERR_UNEXPECTED_FRAME);
        return;
    }
    logDebug("[VCI-UDS-TP] Flow Control received. Status: {}, BS: {}, STmin: {}.", info.flowStatus, info.blockSize,
             info.stMin);
    switch (info.flowStatus) {
    case FlowContinueToSend:
        // Each grant brings its own block size and STmin, so both are taken anew and the frame
        // count restarts; the ECU may change its pace between blocks.
        m_ecuBlockSize = info.blockSize;
        m_framesInBlock = 0;
        m_stMinMicroseconds = separationTimeMicroseconds(info.stMin, m_config->stMin);
        m_state = TransactionState::SendConsecutiveFrames;
        return;
    case FlowWait:
        // The state stays WaitFlowControl, so run() checks the abort flag and then calls this
        // method again.
        return; // the next Flow Control gets a fresh N_Bs
    default:
        fail(UDS_ERR_FC_OVERFLOW);
        return;
    }
}

void Transaction::sendConsecutiveFrames() {
    if (!m_segmenter) {
        fail(UDS_ERR_INTERNAL);
        return;
    }
    auto& timer = Common::PrecisionTimer::getInstance();
    for (;;) {
        // Tested before the block limit: if the last frame also fills the block, the ECU has the
        // whole request and sends no further Flow Control. A 20-byte request in 8-byte frames
        // takes 6 + 7 + 7 bytes, so with a block size of 2 it goes straight on after the second
        // Consecutive Frame.
        if (m_segmenter->isComplete()) {
            logDebug("[VCI-UDS-TP] All Consecutive Frames sent.");
            if (!m_expectResponse) {
                logInfo("[VCI-UDS-TP] Response suppressed by configuration (SPRB). Transaction complete.");
                finishWithResponse({});
            } else {
                m_state = TransactionState::WaitResponse;
            }
            return;
        }
        if (m_abort.load()) {
            fail(UDS_ERR_ABORTED);
            return;
        }
        // A block size of 0 means no further Flow Control is expected. Otherwise the next frame
        // has to wait for a new grant.
        if (m_ecuBlockSize != 0 && m_framesInBlock >= m_ecuBlockSize) {
            m_framesInBlock = 0;
            m_state = TransactionState::WaitFlowControl;
            return;
        }
        // The gap comes before each Consecutive Frame, including the first after a grant. It is
        // skipped only when both the ECU's and the configured STmin are 0.
        if (m_stMinMicroseconds != 0) {
            // Sleep towards an absolute deadline in slices of at most 1 ms so
            // an abort is seen quickly and the gap is never shorter than STmin.
            const auto deadline = Common::PrecisionTimer::Clock::now() + std::chrono::microseconds(m_stMinMicroseconds);
            for (;;) {
                if (m_abort.load()) {
                    fail(UDS_ERR_ABORTED);
                    return;
                }
                const auto now = Common::PrecisionTimer::Clock::now();
                if (now >= deadline)
                    break;
                timer.waitUntil(std::min(deadline, now + std::chrono::milliseconds(1)));
            }
        }
        const IsoTpFrameInfo cf = m_segmenter->nextSegment();
        if (!sendFrame(cf)) {
            logError("[VCI-UDS-TP] Failed to send Consecutive Frame (SN: {}).", cf.sequenceNumber);
            fail(UDS_ERR_SEND_FAILED);
            return;
        }
        // With a block size of 0 this byte may wrap past 255 without effect, as the limit test
        // above then ignores it.
        ++m_framesInBlock;
    }
}

void Transaction::waitResponse() {
    // The first wait uses N_As as P2; a pending answer below switches it to N_Ar, which is P2*.
    uint64_t timeout = m_config->N_As;
    for (;;) {
        const auto frame = receiveFrame(timeout);
        if (!frame) {
            if (m_abort.load()) {
                fail(UDS_ERR_ABORTED);
                return;
            }
            logWarning("[VCI-UDS-TP] Timeout waiting for response (timeout: {}ms).", timeout);
            // The code tells the caller whether the ECU stayed silent altogether or went silent
            // after announcing that it was still working.
            fail(m_pendingCount > 0 ? UDS_ERR_TIMEOUT_P2_STAR : UDS_ERR_TIMEOUT_P2);
            return;
        }
        IsoTpFrameInfo info;
        if (!parseFrame(*frame, info)) {
            logWarning("[VCI-UDS-TP] Parse FAILED for frame, PCI byte={:#04X}. Continuing to wait.", frame->data[0]);
            continue;
        }
        if (info.kind == IsoTpConsecutiveFrame || info.kind == IsoTpFlowControl) {
            logWarning("[VCI-UDS-TP] Expected SF or FF, but received frame type {}. Ignoring and continuing.",
                       info.kind);
            continue;
        }
        // A First Frame too short to show its service byte is taken as is.
        const bool checkable = info.kind == IsoTpSingleFrame || info.carried > 0;
        if (checkable && !answersRequest(info.payload, info.payloadSize())) {
            logWarning("[VCI-UDS-TP] Ignoring a response that does not answer service {:#04x} (first byte {:#04x}).",
                       (*m_request)[0], info.payload[0]);
            continue;
        }
        if (info.kind == IsoTpSingleFrame) {
            logInfo("[VCI-UDS-TP] Received Single Frame response ({} bytes).", info.length);
            if (info.length == 3 && info.payload[0] == kNegativeResponse && info.payload[2] == kResponsePending) {
                ++m_pendingCount;
                logInfo("[VCI-UDS-TP] >>> NRC 0x78 detected! Count={}. Switching to P2* timeout ({}ms).",
                        m_pendingCount, m_config->N_Ar);
                // The count includes the answer just received: with a limit of 3, two pending
                // answers extend the wait and the third fails the request.
                if (int64_t(m_pendingCount) >= int64_t(m_config->maxNrc78)) {
                    logError("[VCI-UDS-TP] Exceeded maximum number of NRC 78 responses (limit: {}).",
                             m_config->maxNrc78);
                    fail(UDS_ERR_TOO_MANY_NRC78);
                    return;
                }
                timeout = m_config->N_Ar;
                continue;
            }
            finishWithResponse(std::vector<uint8_t>(info.payload, info.payload + info.length));
            return;
        }
        // First Frame.
        const ReassemblerStatus status = m_reassembler.processFrame(info);
        // The ECU sends nothing more until it is granted, so the Flow Control must go out before
        // the state changes to receiving Consecutive Frames.
        if (status == ReassemblerStatus::InProgress) {
            if (!sendFlowControlFrame(*m_config, m_send)) {
                logError("[VCI-UDS-TP] FAILED to send Flow Control!");
                fail(UDS_ERR_SEND_FAILED);
                return;
            }
            logInfo("[VCI-UDS-TP] Flow Control sent successfully. Waiting for CFs...");
            m_state = TransactionState::ReceiveConsecutiveFrames;
            return;
        }
        if (status == ReassemblerStatus::Complete) {
            finishWithResponse(m_reassembler.payload());
            return;
        }
        logError("[VCI-UDS-TP] Reassembler returned unexpected status: {}", int(status));
        fail(UDS_ERR_UNEXPECTED_FRAME);
        return;
    }
}

void Transaction::receiveConsecutiveFrames() {
    // Reads the whole rest of the answer within one step, so the abort flag is passed along to be
    // checked during the waits. m_reassembler already holds the First Frame from waitResponse().
    const int code = receiveConsecutiveFramesOf(
        *m_config, m_reassembler, [this](uint64_t timeoutMs) { return receiveFrame(timeoutMs); },
        [this] { return sendFlowControlFrame(*m_config, m_send); }, [this] { return m_abort.load(); });
    // A reassembled payload takes the same path as a Single Frame answer, so a segmented negative
    // response is also reported as a failure.
    if (code == UDS_OK)
        finishWithResponse(m_reassembler.payload());
    else
        fail(code);
}

} // namespace vci::uds

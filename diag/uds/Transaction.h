#pragma once
// One physically addressed UDS request and its response: an ISO 15765-2
// state machine that sends the request as a Single Frame or as First and
// Consecutive Frames under the ECU's flow control, follows response-pending
// answers, and reassembles a multi-frame response under the tester's own
// flow control. It reaches the bus only through the two callables it is
// given, so tests drive it with a scripted peer.
//
// A final response is only taken when it answers the request's service
// (SID + 0x40 or 7F SID): late answers to earlier requests and stray
// TesterPresent answers from the same identifier are logged and ignored.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "diag/uds/IsoTpCodec.h"
#include "diag/uds/UdsSessionConfig.h"
#include "vci/HxVciTypes.h"

namespace vci::uds {

using SendFunction = std::function<bool(const _HxVciCanDataType&)>;
using ReceiveFunction = std::function<std::optional<_HxVciCanDataType>(uint64_t timeoutMs)>;

struct TransactionResult {
    bool success = false;
    int resultCode = 0;
    std::vector<uint8_t> response;
};

enum class TransactionState : int {
    Init = 0,
    SendSingleFrame = 1,
    SendFirstFrame = 2,
    WaitFlowControl = 3,
    SendConsecutiveFrames = 4,
    WaitResponse = 5,
    ReceiveConsecutiveFrames = 6,
    Done = 7,
    Failed = 8,
};

// The gap before each Consecutive Frame for the STmin byte of the ECU's Flow
// Control, in microseconds; 0x00 takes the tester's configured byte as ms.
uint64_t separationTimeMicroseconds(uint8_t ecuStMin, uint8_t configuredStMin);

// A request sent with "suppress positive response" may still get 7F SID 78
// within P2 and then its final answer (ISO 14229-1); until then the ECU is
// busy. Takes what `response_id` has already sent and listens `listenMs` more
// for such a pending answer; after one, waits for the final answer, P2*
// (N_Ar) after each pending answer, up to maxNrc78 of them. A segmented
// answer gets the tester's Flow Control (through `send`) and is read to its
// end, so the ECU is never left waiting for it. Other frames are consumed.
// Returns the ECU's final answer (positive or negative), empty when none came.
std::vector<uint8_t> awaitSuppressedRequestAnswer(const UdsSessionConfig& config, const SendFunction& send,
                                                  const ReceiveFunction& receive, uint8_t sid, uint64_t listenMs,
                                                  const std::function<bool()>& aborted);

class Transaction {
public:
    // Throws std::invalid_argument when a callable is empty or the request
    // has no bytes. `config` and `request` must outlive the transaction.
    Transaction(const UdsSessionConfig* config, SendFunction send, ReceiveFunction receive,
                const std::vector<uint8_t>* request);

    TransactionResult run();
    // Any thread; the run ends with -16073 within about 10 ms.
    void abort() { m_abort.store(true); }
    bool aborted() const { return m_abort.load(); }

private:
    void step();
    void waitFlowControl();
    void sendConsecutiveFrames();
    void waitResponse();
    void receiveConsecutiveFrames();
    bool sendFrame(const IsoTpFrameInfo& frame);
    std::optional<_HxVciCanDataType> receiveFrame(uint64_t timeoutMs);
    bool answersRequest(const uint8_t* payload, uint64_t size) const;
    void finishWithResponse(std::vector<uint8_t> response);
    void fail(int code);
    void failOnNothingReceived(int timeoutCode);

    const UdsSessionConfig* m_config;
    SendFunction m_send;
    ReceiveFunction m_receive;
    const std::vector<uint8_t>* m_request;
    bool m_expectResponse;
    TransactionState m_state = TransactionState::Init;
    bool m_success = false;
    int m_resultCode;
    std::vector<uint8_t> m_response;
    std::atomic<bool> m_abort{false};
    std::optional<Segmenter> m_segmenter;
    Reassembler m_reassembler;
    uint8_t m_ecuBlockSize = 0;
    uint8_t m_framesInBlock = 0;
    uint64_t m_stMinMicroseconds = 10000;
    uint32_t m_pendingCount = 0;
};

} // namespace vci::uds

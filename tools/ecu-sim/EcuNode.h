#pragma once
// A simulated responder on the bus: an ISO 15765-2:2016 transport endpoint
// (classic CAN and CAN FD, Single Frame and First Frame escapes, its own
// flow control, N_Bs / N_Cr) with a request handler on top.
//
// Building a responder: fill `IsoTpParameters` with the physical request
// and response identifiers (and the functional ones it listens to), give a
// `RequestHandler` that turns one complete request into an `Answer`, and add
// the node to an `EcuBus`:
//
//     auto node = std::make_shared<EcuSim::EcuNode>("engine", params,
//         [](const EcuSim::EcuRequest& r) { return EcuSim::Answer::positive({0x7E, 0x00}); });
//     bus.addNode(node);
//
// The handler runs on the bus thread, one request at a time per bus; it may
// keep state without a lock. The node does the rest: response-pending
// frames, delays, segmentation under the tester's flow control, faults.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "BusFrame.h"

namespace EcuSim {

class EcuBus;

struct IsoTpParameters {
    uint32_t requestId = 0x7E0;            // physical requests arrive here (and the tester's FC)
    uint32_t responseId = 0x7E8;           // answers and our FC go out here
    std::vector<uint32_t> functionalIds;   // functional requests (Single Frames only)
    bool extendedIds = false;              // 29-bit identifiers on our frames

    bool fd = false;                       // send CAN FD frames
    bool bitRateSwitch = false;
    size_t txDl = 8;                       // 8, or a CAN FD length up to 64
    bool padding = true;                   // classic frames padded to 8 bytes
    uint8_t padByte = 0xCC;

    // Our flow control while receiving a segmented request.
    uint8_t blockSize = 0;
    uint8_t stMin = 0;
    int waitFrames = 0;                    // FC.WAIT frames before the CTS
    int waitIntervalMs = 10;
    bool overflow = false;                 // answer every First Frame with FC.OVFLW
    size_t maxReceiveLength = 0xFFFFFFFFu; // longer requests get FC.OVFLW

    int nBsMs = 1000; // waiting for the tester's FC after a FF or a block
    int nCrMs = 1000; // waiting for the tester's next CF

    // A request that arrives while an answer announced by response-pending
    // frames is still owed gets 7F <SID> 21 (busy, repeat request) and is
    // not handled.
    bool busyWhilePending = false;
};

struct EcuRequest {
    std::vector<uint8_t> data;
    bool functional = false;
};

// What a responder does with one request. An empty `response` sends no
// answer at all (after whatever else the answer asks for).
struct Answer {
    std::vector<uint8_t> response;
    int delayMs = 0;            // the answer this much later (after the pending frames)
    int pendingCount = 0;       // 7F <SID> 78 this many times first ...
    int pendingIntervalMs = 0;  // ... the first at once, then this far apart; the answer one interval after the last
    std::vector<std::vector<uint8_t>> staleBefore; // whole messages sent before anything else
    std::vector<BusFrame> rawBefore;               // frames put on the bus as they are, first of all
    int wrongSnAtCf = 0;        // the n-th CF of the answer (1-based) carries a wrong SN
    int stopAfterCfs = -1;      // the answer stops after n CFs (-1: never)

    static Answer none() { return Answer(); }
    static Answer positive(std::vector<uint8_t> bytes) {
        Answer a;
        a.response = std::move(bytes);
        return a;
    }
    static Answer negative(uint8_t sid, uint8_t nrc) { return positive({0x7F, sid, nrc}); }
};

using RequestHandler = std::function<Answer(const EcuRequest&)>;

// Transmission faults of one message.
struct TxFaults {
    int wrongSnAtCf = 0;
    int stopAfterCfs = -1;
};

// STmin as a duration (ISO 15765-2): 0x00..0x7F ms, 0xF1..0xF9 100..900 us,
// reserved values as 127 ms.
std::chrono::microseconds stMinDuration(uint8_t stMin);

class EcuNode {
public:
    EcuNode(std::string name, IsoTpParameters parameters, RequestHandler handler);

    const std::string& name() const { return m_name; }
    // Read and changed on the bus thread only (EcuBus::runOnBusThread), or
    // before the node is added to a bus.
    IsoTpParameters& parameters() { return m_p; }
    void setHandler(RequestHandler handler) { m_handler = std::move(handler); }

    // Bus thread: the bus hands every frame to every node.
    void attach(EcuBus* bus) { m_bus = bus; }
    void onFrame(const BusFrame& frame);
    // Bus thread: sends one message through the transport, after the ones
    // already queued.
    void sendMessage(std::vector<uint8_t> message, TxFaults faults = {});
    // Bus thread: ends receptions and transmissions, forgets queued answers.
    void reset();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct TxJob {
        std::vector<uint8_t> data;
        TxFaults faults;
    };

    void note(const std::string& text);
    void deliver(std::vector<uint8_t> message, bool functional);
    void answer(const Answer& a, uint8_t sid);

    void onSingleFrame(const BusFrame& f, bool functional);
    void onFirstFrame(const BusFrame& f);
    void onConsecutiveFrame(const BusFrame& f);
    void onFlowControl(const BusFrame& f);
    void sendFlowControl(uint8_t status);
    void continueFlowControl();
    void armRxTimer();
    void endReception();

    void startNextTransmission();
    void sendNextConsecutiveFrame();
    void endTransmission();
    void armTxTimer();

    BusFrame frameOf(std::vector<uint8_t> bytes) const;
    void send(std::vector<uint8_t> bytes);

    std::string m_name;
    IsoTpParameters m_p;
    RequestHandler m_handler;
    EcuBus* m_bus = nullptr;
    uint64_t m_generation = 0; // bumps on reset: timers of an earlier life do nothing
    TimePoint m_busyUntil{};   // a pending answer's final answer goes out then

    // Reception.
    bool m_receiving = false;
    bool m_waitingForCts = false; // FC.WAIT frames still to send
    std::vector<uint8_t> m_rx;
    size_t m_rxExpected = 0;
    size_t m_rxDl = 8;
    uint8_t m_rxSn = 1;
    int m_rxBlockCount = 0;
    int m_waitsLeft = 0;
    uint64_t m_rxTimer = 0;
    uint64_t m_waitTimer = 0;

    // Transmission.
    std::deque<TxJob> m_txQueue;
    bool m_transmitting = false;
    bool m_waitingForFc = false;
    TxJob m_tx;
    size_t m_txOffset = 0;
    uint8_t m_txSn = 1;
    int m_cfSent = 0;
    int m_blockLeft = 0;
    uint8_t m_txStMin = 0;
    TimePoint m_lastCf;
    uint64_t m_txTimer = 0;
};

} // namespace EcuSim

#pragma once
// ISO 15765-2 frames to and from CAN frame records, the segmenter that cuts a
// request into First and Consecutive Frames, and the reassembler that joins a
// received message. No I/O and no state beyond the two classes.
//
// CAN FD: with a frame size above 8 bytes a message of up to 62 bytes goes
// out as a Single Frame with the escape PCI 00 LL; a First Frame is used only
// for longer messages and then fills a whole 64-byte frame.

#include <cstdint>
#include <vector>

#include "vci/HxVciTypes.h"

namespace vci::uds {

enum IsoTpFrameKind : int {
    IsoTpSingleFrame = 0,
    IsoTpFirstFrame = 1,
    IsoTpConsecutiveFrame = 2,
    IsoTpFlowControl = 3,
};

enum IsoTpFlowStatus : int {
    FlowContinueToSend = 0,
    FlowWait = 1,
    FlowOverflow = 2,
};

// One ISO-TP frame. Owns no bytes: `payload` points into the record it was
// parsed from or the request it was cut from.
struct IsoTpFrameInfo {
    int kind = IsoTpSingleFrame;
    uint64_t length = 0;        // SF: payload length; FF: total message length
    uint64_t carried = 0;       // FF, CF: payload bytes in this frame (padding included when parsed)
    uint8_t sequenceNumber = 0; // CF: 0..15
    int flowStatus = FlowContinueToSend; // FC
    uint8_t blockSize = 0;      // FC
    uint8_t stMin = 0;          // FC
    const uint8_t* payload = nullptr;

    static IsoTpFrameInfo singleFrame(const uint8_t* data, uint64_t size);
    static IsoTpFrameInfo flowControl(int status, uint8_t blockSize, uint8_t stMin);
    // Bytes this frame carries for its message (SF length or carried count).
    uint64_t payloadSize() const { return kind == IsoTpSingleFrame ? length : carried; }
};

// Largest message that still takes the FF escape form's 32-bit length.
constexpr uint64_t kIsoTpFirstFrameEscapeFrom = 4096;

_HxVciCanDataType buildCanFrame(const IsoTpFrameInfo& frame, uint32_t canId, uint8_t canType,
                                uint8_t padSize, uint8_t padByte);
bool parseFrame(const _HxVciCanDataType& frame, IsoTpFrameInfo& out);

uint8_t dlcToLength(uint8_t dlc);
// Smallest valid CAN FD length that holds `bytes` (above 64: 64).
uint8_t roundUpToCanFdLength(uint64_t bytes);

// Bytes per frame of a session: padSize, else 64 on CAN FD and 8 on CAN.
uint64_t sessionFrameSize(uint8_t canType, uint8_t padSize);
uint64_t maxSingleFramePayload(uint8_t canType, uint8_t padSize);
uint64_t maxFirstFramePayload(uint8_t canType, uint8_t padSize);
uint64_t maxConsecutiveFramePayload(uint8_t canType, uint8_t padSize);

bool isResponseSuppressed(const std::vector<uint8_t>& request);

// Cuts one request into FF + CFs. Does not own the request.
class Segmenter {
public:
    Segmenter(const uint8_t* request, uint64_t size, uint8_t canType, uint8_t padSize);
    // The FF on the first call, one CF per later call; throws
    // std::runtime_error once everything was handed out.
    IsoTpFrameInfo nextSegment();
    bool isComplete() const { return m_handedOut >= m_size; }

private:
    const uint8_t* m_request;
    uint64_t m_size;
    uint64_t m_handedOut = 0;
    uint8_t m_nextSequenceNumber = 1;
    uint8_t m_canType;
    uint8_t m_padSize;
};

enum class ReassemblerStatus : int {
    Idle = 0,
    InProgress = 1,
    Complete = 2,
    SequenceError = 3,
    Unexpected = 4,
};

// Joins an FF and its CFs into one message (at most 16 MiB).
class Reassembler {
public:
    static constexpr uint64_t kMaxMessageSize = 0x1000000;

    ReassemblerStatus processFrame(const IsoTpFrameInfo& frame);
    ReassemblerStatus status() const { return m_status; }
    uint8_t expectedSequenceNumber() const { return m_nextSequenceNumber; }
    const std::vector<uint8_t>& payload() const { return m_bytes; }
    uint64_t expectedLength() const { return m_expected; }

private:
    void reset();
    void append(const IsoTpFrameInfo& frame);

    std::vector<uint8_t> m_bytes;
    uint64_t m_expected = 0;
    uint8_t m_nextSequenceNumber = 1;
    ReassemblerStatus m_status = ReassemblerStatus::Idle;
};

} // namespace vci::uds

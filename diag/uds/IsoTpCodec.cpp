/*
 * Translates between ISO-TP frames and raw CAN records, and splits or rebuilds messages longer
 * than one frame. IsoTpFrameInfo is the common form: buildCanFrame encodes it, parseFrame decodes
 * it, Segmenter produces it from a request and Reassembler consumes it. Its payload pointer
 * borrows the bytes of the request or CAN record, so that source must stay alive while the info is
 * in use. The size helpers keep Segmenter's portions within what buildCanFrame can place in one
 * frame.
 */
#include "diag/uds/IsoTpCodec.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/log/HxLog.h"

namespace vci::uds {

namespace {

constexpr uint8_t kFlagExtended = 0x01;
constexpr uint8_t kFlagBitRateSwitch = 0x08;
constexpr uint8_t kFlagCanFd = 0x40;
constexpr uint64_t kMaxFrameBytes = HxVciMaxCanData;

// Type 1 is CAN FD and type 2 is CAN FD with bit rate switching; other values count as classic
// CAN.
bool isCanFd(uint8_t canType) { return canType == 1 || canType == 2; }

// Copies at most what is left of the 64 data bytes behind `at`.
uint64_t copyPayload(_HxVciCanDataType& out, uint64_t at, const uint8_t* payload, uint64_t size) {
    // The result is the position behind the copied bytes, or `at` unchanged when nothing can be
    // copied. This check also keeps the subtraction below from wrapping.
    if (!payload || at >= kMaxFrameBytes)
        return at;
    const uint64_t room = kMaxFrameBytes - at;
    const uint64_t count = std::min(size, room);
    std::memcpy(out.data + at, payload, size_t(count));
    return at + count;
}

} // namespace

IsoTpFrameInfo IsoTpFrameInfo::singleFrame(const uint8_t* data, uint64_t size) {
    IsoTpFrameInfo frame;
    frame.kind = IsoTpSingleFrame;
    frame.length = size;
    frame.payload = data;
    return frame;
}

IsoTpFrameInfo IsoTpFrameInfo::flowControl(int status, uint8_t blockSize, uint8_t stMin) {
    IsoTpFrameInfo frame;
    frame.kind = IsoTpFlowControl;
    frame.flowStatus = status;
    frame.blockSize = blockSize;
    frame.stMin = stMin;
    return frame;
}

uint8_t dlcToLength(uint8_t dlc) {
    static const uint8_t kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return dlc < 16 ? kLengths[dlc] : 0;
}

// CAN FD has no lengths between the table steps above 8: 21 bytes need 24, and 49 or more need 64.
uint8_t roundUpToCanFdLength(uint64_t bytes) {
    if (bytes <= 8)
        return uint8_t(bytes);
    for (uint8_t dlc = 9; dlc < 15; ++dlc)
        if (bytes <= dlcToLength(dlc))
            return dlcToLength(dlc);
    return 64;
}

_HxVciCanDataType buildCanFrame(const IsoTpFrameInfo& frame, uint32_t canId, uint8_t canType,
                                uint8_t padSize, uint8_t padByte) {
    _HxVciCanDataType out;
    // An unknown kind gives back the default record, without even the identifier set.
    if (frame.kind < IsoTpSingleFrame || frame.kind > IsoTpFlowControl)
        return out;
    out.id = canId;
    // Identifiers above 0x7FF do not fit 11 bits and need the extended format.
    if (canId >= 0x800)
        out.flags |= kFlagExtended;
    if (canType == 1)
        out.flags |= kFlagCanFd;
    else if (canType == 2)
        out.flags |= kFlagCanFd | kFlagBitRateSwitch;

    uint64_t n = 0;
    switch (frame.kind) {
    case IsoTpSingleFrame:
        // A 4-bit length cannot describe a long CAN FD payload, so 10 bytes start with 00 0A,
        // while 3 bytes start with 03. Callers keep to maxSingleFramePayload, since the short form
        // stores just the low four bits.
        if (isCanFd(canType) && frame.length > 7) {
            out.data[0] = 0x00;
            out.data[1] = uint8_t(frame.length);
            n = copyPayload(out, 2, frame.payload, frame.length);
        } else {
            out.data[0] = uint8_t(frame.length & 0x0F);
            n = copyPayload(out, 1, frame.payload, frame.length);
        }
        break;
    case IsoTpFirstFrame:
        // The length is split over 12 bits: 300 is 0x12C and becomes 11 2C.
        if (frame.length < kIsoTpFirstFrameEscapeFrom) {
            out.data[0] = uint8_t(0x10 | ((frame.length >> 8) & 0x0F));
            out.data[1] = uint8_t(frame.length & 0xFF);
            n = copyPayload(out, 2, frame.payload, frame.carried);
        } else {
            // A zero 12-bit length announces a 32-bit one, high byte first: 5000 becomes 10 00 00
            // 00 13 88.
            out.data[0] = 0x10;
            out.data[1] = 0x00;
            for (int i = 0; i < 4; ++i)
                out.data[2 + i] = uint8_t(frame.length >> (24 - 8 * i));
            n = copyPayload(out, 6, frame.payload, frame.carried);
        }
        break;
    case IsoTpConsecutiveFrame:
        out.data[0] = uint8_t(0x20 | (frame.sequenceNumber & 0x0F));
        n = copyPayload(out, 1, frame.payload, frame.carried);
        break;
    case IsoTpFlowControl:
        out.data[0] = uint8_t(0x30 | (frame.flowStatus & 0x0F));
        out.data[1] = frame.blockSize;
        out.data[2] = frame.stMin;
        n = 3;
        break;
    }

    // A Flow Control with pad size 8 grows from 3 to 8 bytes. With pad size 0, 10 bytes still grow
    // to 12, because CAN FD has no length of 10; those two bytes get 0xAA. The target never passes
    // 64, so the fill stays inside the data array.
    uint64_t target = std::max<uint64_t>(n, padSize);
    if (target > 8)
        target = roundUpToCanFdLength(target);
    const uint8_t filler = padSize != 0 ? padByte : 0xAA;
    for (uint64_t i = n; i < target; ++i)
        out.data[i] = filler;
    out.dataLength = uint8_t(target);
    return out;
}

// On success out.payload points into `frame`. On false, `out` may be partly filled and must not be
// used.
bool parseFrame(const _HxVciCanDataType& frame, IsoTpFrameInfo& out) {
    out = IsoTpFrameInfo();
    const uint64_t L = frame.dataLength;
    if (L == 0 || L > kMaxFrameBytes)
        return false;
    const int kind = frame.data[0] >> 4;
    const uint8_t low = frame.data[0] & 0x0F;
    switch (kind) {
    case IsoTpSingleFrame:
        out.kind = IsoTpSingleFrame;
        if ((frame.flags & kFlagCanFd) && low == 0) {
            // The frame may be longer than the announced length, since padding follows, but not
            // shorter. Zero lengths are refused in both forms.
            if (L < 2 || frame.data[1] == 0 || L < uint64_t(frame.data[1]) + 2)
                return false;
            out.length = frame.data[1];
            out.payload = frame.data + 2;
            return true;
        }
        if (low == 0 || L < uint64_t(low) + 1)
            return false;
        out.length = low;
        out.payload = frame.data + 1;
        return true;
    case IsoTpFirstFrame: {
        if (L < 2)
            return false;
        out.kind = IsoTpFirstFrame;
        // For 10 14 the total is 20. An 8-byte frame carries 6 of them, and two Consecutive Frames
        // of 7 complete the message.
        const uint64_t total = uint64_t(low) << 8 | frame.data[1];
        if (total != 0) {
            out.length = total;
            out.payload = frame.data + 2;
            out.carried = L - 2;
            return true;
        }
        if (L < 6)
            return false;
        out.length = uint64_t(frame.data[2]) << 24 | uint64_t(frame.data[3]) << 16 |
                     uint64_t(frame.data[4]) << 8 | frame.data[5];
        if (out.length == 0)
            return false;
        out.payload = frame.data + 6;
        out.carried = L - 6;
        return true;
    }
    case IsoTpConsecutiveFrame:
        out.kind = IsoTpConsecutiveFrame;
        out.sequenceNumber = low;
        // Counts padding too, because this frame does not know where the message ends; Reassembler
        // cuts the excess.
        out.carried = L - 1;
        out.payload = frame.data + 1;
        return true;
    case IsoTpFlowControl:
        // Flow status values above FlowOverflow are refused, so users of the result see only the
        // known ones.
        if (L < 3 || low > FlowOverflow)
            return false;
        out.kind = IsoTpFlowControl;
        out.flowStatus = low;
        out.blockSize = frame.data[1];
        out.stMin = frame.data[2];
        return true;
    default:
        return false;
    }
}

uint64_t sessionFrameSize(uint8_t canType, uint8_t padSize) {
    if (padSize != 0)
        return padSize;
    return isCanFd(canType) ? 64 : 8;
}

// Pad sizes 1 to 8 leave one byte for the length, so 8 gives 7. CAN FD with 64-byte frames gives
// 62, and with pad size 12 it gives 10.
uint64_t maxSingleFramePayload(uint8_t canType, uint8_t padSize) {
    if (padSize >= 1 && padSize <= 8)
        return uint64_t(padSize) - 1;
    const uint64_t frameSize = sessionFrameSize(canType, padSize);
    if (isCanFd(canType) && frameSize > 8)
        return std::min<uint64_t>(frameSize, kMaxFrameBytes) - 2; // escape PCI 00 LL
    return 7;
}

// Small pad sizes are raised to 8 here, so the result is at least 6, which leaves room for the
// 32-bit length form.
uint64_t maxFirstFramePayload(uint8_t canType, uint8_t padSize) {
    return std::min<uint64_t>(std::max<uint64_t>(sessionFrameSize(canType, padSize), 8), kMaxFrameBytes) - 2;
}

uint64_t maxConsecutiveFramePayload(uint8_t canType, uint8_t padSize) {
    return std::min<uint64_t>(sessionFrameSize(canType, padSize), kMaxFrameBytes) - 1;
}

// Only for these services is bit 7 of the second byte read as the suppress flag: 3E 80 expects no
// answer. Elsewhere that byte is data, so 22 F1 90 or a service 01 request for PID 0x80 still
// waits for answers.
bool isResponseSuppressed(const std::vector<uint8_t>& request) {
    if (request.size() < 2)
        return false;
    switch (request[0]) {
    case 0x10: case 0x11: case 0x27: case 0x28: case 0x29: case 0x31:
    case 0x3E: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
        return (request[1] & 0x80) != 0;
    default:
        return false;
    }
}

Segmenter::Segmenter(const uint8_t* request, uint64_t size, uint8_t canType, uint8_t padSize)
    : m_request(request), m_size(size), m_canType(canType), m_padSize(padSize) {}

// Call until isComplete(); a further call throws. Twenty bytes on classic CAN leave in portions of
// 6, 7 and 7. The sequence number wraps from 15 to 0.
IsoTpFrameInfo Segmenter::nextSegment() {
    if (isComplete())
        throw std::runtime_error("Segmentation is already complete.");
    IsoTpFrameInfo frame;
    frame.payload = m_request + m_handedOut;
    if (m_handedOut == 0) {
        frame.kind = IsoTpFirstFrame;
        frame.length = m_size;
        uint64_t room = maxFirstFramePayload(m_canType, m_padSize);
        // The longer header takes four more bytes: 2 remain in an 8-byte frame and 58 in a 64-byte
        // one.
        if (m_size >= kIsoTpFirstFrameEscapeFrom)
            room -= 4; // 32-bit length behind 10 00
        frame.carried = std::min(room, m_size);
    } else {
        frame.kind = IsoTpConsecutiveFrame;
        frame.sequenceNumber = m_nextSequenceNumber;
        frame.carried = std::min(maxConsecutiveFramePayload(m_canType, m_padSize), m_size - m_handedOut);
        m_nextSequenceNumber = uint8_t((m_nextSequenceNumber + 1) & 0x0F);
    }
    m_handedOut += frame.carried;
    return frame;
}

void Reassembler::reset() {
    m_bytes.clear();
    m_expected = 0;
    m_nextSequenceNumber = 1;
    m_status = ReassemblerStatus::Idle;
}

void Reassembler::append(const IsoTpFrameInfo& frame) {
    // Padding behind the message's end is cut right away, so the buffer
    // never grows past the announced total.
    const uint64_t missing = m_expected - m_bytes.size();
    // The subtraction above cannot wrap, because this minimum keeps the buffer at or below
    // m_expected.
    const uint64_t take = std::min(frame.carried, missing);
    if (take > 0 && frame.payload)
        m_bytes.insert(m_bytes.end(), frame.payload, frame.payload + take);
}

ReassemblerStatus Reassembler::processFrame(const IsoTpFrameInfo& frame) {
    switch (frame.kind) {
    case IsoTpFirstFrame:
        // A First Frame always starts over, discarding whatever an unfinished message had
        // gathered.
        reset();
        // Checked before the reserve below, since a 32-bit length field could otherwise demand
        // gigabytes from a single frame.
        if (frame.length > kMaxMessageSize) {
            logError("[VCI-UDS-TP-RA] Declared payload size ({}) is excessively large. Resetting.", frame.length);
            reset();
            return ReassemblerStatus::Unexpected;
        }
        m_expected = frame.length;
        m_bytes.reserve(size_t(m_expected));
        append(frame);
        m_status = m_bytes.size() >= m_expected ? ReassemblerStatus::Complete : ReassemblerStatus::InProgress;
        return m_status;
    case IsoTpConsecutiveFrame:
        // After completion, an error or a reset, Consecutive Frames are refused until the next
        // First Frame.
        if (m_status != ReassemblerStatus::InProgress) {
            logWarning("[VCI-UDS-TP-RA] Received Consecutive Frame but not in a multi-frame reception. Ignoring.");
            m_status = ReassemblerStatus::Unexpected;
            return m_status;
        }
        if (frame.sequenceNumber != m_nextSequenceNumber) {
            logError("[VCI-UDS-TP-RA] Sequence number mismatch. Expected: {}, Got: {}. Resetting.",
                     m_nextSequenceNumber, frame.sequenceNumber);
            reset();
            // Set after reset(), which would otherwise leave the status at Idle and hide the cause
            // from the caller.
            m_status = ReassemblerStatus::SequenceError;
            return m_status;
        }
        append(frame);
        // The number runs modulo 16, so 0 follows 15, although a message starts with 1.
        m_nextSequenceNumber = uint8_t((frame.sequenceNumber + 1) & 0x0F);
        if (m_bytes.size() >= m_expected) {
            m_status = ReassemblerStatus::Complete;
            logDebug("[VCI-UDS-TP-RA] Reassembly complete. Final payload size: {}.", m_bytes.size());
        }
        return m_status;
    default:
        // Another frame kind also ends a running reception, because the status is no longer
        // InProgress.
        m_status = ReassemblerStatus::Unexpected;
        return m_status;
    }
}

} // namespace vci::uds

/*
 * Implements a transport endpoint as two state machines, one for reception and one for
 * transmission, driven by onFrame and by bus timers. A complete request goes through deliver to
 * the handler, and answer turns the result into messages that wait in m_txQueue; one segmented
 * message is sent at a time. Everything shares the bus thread, so the state has no lock. Delayed
 * callbacks carry the value of m_generation at the time they were set, and reset raises it so that
 * they do nothing afterwards.
 */
#include "EcuNode.h"

#include <algorithm>
#include <cstdio>

#include "EcuBus.h"

namespace EcuSim {

namespace {

// Flow status values: the low nibble of an FC frame's first byte, so 0x30 is continue, 0x31 wait
// and 0x32 overflow.
constexpr uint8_t kFlowContinue = 0;
constexpr uint8_t kFlowWait = 1;
constexpr uint8_t kFlowOverflow = 2;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

std::chrono::microseconds stMinDuration(uint8_t stMin) {
    if (stMin <= 0x7F)
        return std::chrono::milliseconds(stMin);
    // 0xF3 gives 100 * 3 = 300 us.
    if (stMin >= 0xF1 && stMin <= 0xF9)
        return std::chrono::microseconds(100 * (stMin - 0xF0));
    return std::chrono::milliseconds(0x7F);
}

EcuNode::EcuNode(std::string name, IsoTpParameters parameters, RequestHandler handler)
    : m_name(std::move(name)), m_p(std::move(parameters)), m_handler(std::move(handler)) {}

void EcuNode::note(const std::string& text) {
    if (m_bus)
        m_bus->note(m_name + ": " + text);
}

void EcuNode::reset() {
    // Delayed answers and pending frames keep no timer id that could be cancelled, so the new
    // generation is what silences them.
    ++m_generation;
    if (m_bus) {
        m_bus->cancel(m_rxTimer);
        m_bus->cancel(m_waitTimer);
        m_bus->cancel(m_txTimer);
    }
    m_rxTimer = m_waitTimer = m_txTimer = 0;
    m_receiving = m_waitingForCts = false;
    m_busyUntil = {}; // the answer it was busy with is cancelled above
    m_rx.clear();
    m_txQueue.clear();
    m_transmitting = m_waitingForFc = false;
}

// ---- frames -------------------------------------------------------------

BusFrame EcuNode::frameOf(std::vector<uint8_t> bytes) const {
    BusFrame frame;
    frame.id = m_p.responseId;
    frame.flags = uint8_t((m_p.extendedIds ? kFlagExtended : 0) | (m_p.fd ? kFlagFd : 0) |
                          (m_p.fd && m_p.bitRateSwitch ? kFlagBitRateSwitch : 0));
    // Classic frames are padded to 8 on request; a CAN FD frame longer than
    // 8 bytes must have a valid CAN FD length, so it is always padded up.
    size_t length = bytes.size();
    // A 3-byte FC becomes 8 bytes with padding on and stays at 3 with it off. A 10-byte frame has
    // to grow to 12, the next CAN FD length.
    if (length <= 8 && m_p.padding)
        length = 8;
    else if (length > 8)
        length = fdLengthFor(length);
    bytes.resize(length, m_p.padByte);
    frame.data = std::move(bytes);
    return frame;
}

void EcuNode::send(std::vector<uint8_t> bytes) {
    if (m_bus)
        m_bus->send(frameOf(std::move(bytes)));
}

void EcuNode::onFrame(const BusFrame& f) {
    // The physical identifier wins if it is also listed as functional.
    const bool physical = f.id == m_p.requestId;
    const bool functional =
        !physical && std::find(m_p.functionalIds.begin(), m_p.functionalIds.end(), f.id) != m_p.functionalIds.end();
    if (!physical && !functional)
        return;
    if (f.flags & kFlagRemote)
        return;
    if (f.data.empty()) {
        note("empty frame on " + hex(f.id) + " ignored");
        return;
    }
    // The high nibble of the first byte is the PCI type: 0x21 is type 2, a CF with sequence number
    // 1.
    const uint8_t type = f.data[0] >> 4;
    // Segmented functional requests are refused, because many ECUs would answer one FF with flow
    // control at once.
    if (functional) {
        if (type == 0)
            onSingleFrame(f, true);
        else
            note("functional frame of PCI type " + std::to_string(type) + " ignored");
        return;
    }
    switch (type) {
    case 0: onSingleFrame(f, false); break;
    case 1: onFirstFrame(f); break;
    case 2: onConsecutiveFrame(f); break;
    case 3: onFlowControl(f); break;
    default: note("unknown PCI type " + std::to_string(type) + " ignored"); break;
    }
}

// ---- reception ----------------------------------------------------------

void EcuNode::onSingleFrame(const BusFrame& f, bool functional) {
    const size_t length = f.data.size();
    size_t size = f.data[0] & 0x0F;
    size_t offset = 1;
    // A non-zero low nibble is the length itself: 03 means 3 bytes from offset 1. A zero nibble is
    // the escape of longer CAN FD frames: 00 0A means 10 bytes from offset 2.
    if (size != 0) {
        if (length > 8) {
            note("SF without the escape in a frame of " + std::to_string(length) + " bytes ignored");
            return;
        }
    } else {
        if (length <= 8) {
            note("SF with length 0 in a frame of " + std::to_string(length) + " bytes ignored");
            return;
        }
        size = f.data[1];
        offset = 2;
    }
    // Bytes beyond size are padding and are not delivered; a length that reaches past the frame is
    // rejected before the copy below can overrun it.
    if (size == 0 || size > length - offset) {
        note("SF length " + std::to_string(size) + " does not fit its frame of " + std::to_string(length) +
             " bytes; ignored");
        return;
    }
    // A functional request leaves a running segmented reception alone; only a physical one
    // replaces it.
    if (!functional && m_receiving) {
        note("SF during a segmented reception: reception ended");
        endReception();
    }
    deliver(std::vector<uint8_t>(f.data.begin() + long(offset), f.data.begin() + long(offset + size)), functional);
}

void EcuNode::onFirstFrame(const BusFrame& f) {
    const size_t length = f.data.size();
    if (length < 8 || (length > 8 && !isValidFdLength(length))) {
        note("FF in a frame of " + std::to_string(length) + " bytes ignored");
        return;
    }
    // The length has 12 bits: 10 14 announces 20 bytes. Zero in all 12 bits means that a 32-bit
    // length follows in bytes 2 to 5, accepted only above 4095, where the short form no longer
    // reaches.
    size_t size = (size_t(f.data[0] & 0x0F) << 8) | f.data[1];
    size_t offset = 2;
    if (size == 0) {
        size = (size_t(f.data[2]) << 24) | (size_t(f.data[3]) << 16) | (size_t(f.data[4]) << 8) | f.data[5];
        offset = 6;
        if (size <= 4095) {
            note("escape FF for " + std::to_string(size) + " bytes ignored");
            return;
        }
    }
    // A message that fits a Single Frame must not be segmented.
    const size_t minimum = length == 8 ? 8 : length - 1;
    if (size < minimum) {
        note("FF_DL " + std::to_string(size) + " below " + std::to_string(minimum) + " for a frame of " +
             std::to_string(length) + " bytes; ignored");
        return;
    }
    // Runs after the checks above, so a malformed FF does not disturb the current reception, but
    // before the overflow test, so a refused FF still ends it.
    if (m_receiving) {
        note("FF during a segmented reception: the new one replaces it");
        endReception();
    }
    if (m_p.overflow || size > m_p.maxReceiveLength) {
        note("FF of " + std::to_string(size) + " bytes answered with FC.OVFLW");
        sendFlowControl(kFlowOverflow);
        return;
    }
    m_receiving = true;
    m_rxExpected = size;
    // The length of the FF sets the length that every CF but the last must have.
    m_rxDl = length;
    m_rx.assign(f.data.begin() + long(offset), f.data.end());
    m_rxSn = 1;
    m_rxBlockCount = 0;
    m_waitsLeft = m_p.waitFrames;
    continueFlowControl();
}

// Sends one FC.WAIT per call and calls itself again by timer until none are left, then sends the
// CTS. With waitFrames 2 and waitIntervalMs 10 the tester sees WAIT at 0 ms, WAIT at 10 ms and CTS
// at 20 ms.
void EcuNode::continueFlowControl() {
    if (m_waitsLeft > 0) {
        --m_waitsLeft;
        m_waitingForCts = true;
        sendFlowControl(kFlowWait);
        const uint64_t generation = m_generation;
        m_waitTimer = m_bus->after(std::chrono::milliseconds(m_p.waitIntervalMs), [this, generation] {
            if (generation == m_generation && m_receiving)
                continueFlowControl();
        });
        return;
    }
    m_waitingForCts = false;
    sendFlowControl(kFlowContinue);
    armRxTimer();
}

void EcuNode::sendFlowControl(uint8_t status) {
    std::vector<uint8_t> bytes{uint8_t(0x30 | status), m_p.blockSize, m_p.stMin};
    // Block size and STmin only matter in a CTS, so WAIT and OVFLW send them as 0.
    if (status != kFlowContinue) {
        bytes[1] = 0;
        bytes[2] = 0;
    }
    send(std::move(bytes));
}

// Restarts the N_Cr wait; called after the CTS and after each accepted CF that leaves the message
// incomplete.
void EcuNode::armRxTimer() {
    m_bus->cancel(m_rxTimer);
    const uint64_t generation = m_generation;
    m_rxTimer = m_bus->after(std::chrono::milliseconds(m_p.nCrMs), [this, generation] {
        if (generation != m_generation || !m_receiving)
            return;
        note("N_Cr timeout after " + std::to_string(m_rx.size()) + " of " + std::to_string(m_rxExpected) +
             " bytes: reception ended");
        m_rxTimer = 0;
        endReception();
    });
}

void EcuNode::endReception() {
    m_bus->cancel(m_rxTimer);
    m_bus->cancel(m_waitTimer);
    m_rxTimer = m_waitTimer = 0;
    m_receiving = m_waitingForCts = false;
    m_rx.clear();
}

void EcuNode::onConsecutiveFrame(const BusFrame& f) {
    if (!m_receiving) {
        note("CF without a reception ignored");
        return;
    }
    if (m_waitingForCts) {
        note("CF before our FC.CTS ignored");
        return;
    }
    const uint8_t sn = f.data[0] & 0x0F;
    if (sn != m_rxSn) {
        note("wrong SN " + std::to_string(sn) + " (expected " + std::to_string(m_rxSn) + "): reception ended");
        endReception();
        return;
    }
    const size_t remaining = m_rxExpected - m_rx.size();
    const size_t carried = f.data.size() - 1;
    // Only the last CF may be shorter. With RX_DL 8 and 20 bytes expected, the FF brings 6 and two
    // CFs bring 7 each.
    if (carried < remaining && f.data.size() != m_rxDl) {
        note("CF of " + std::to_string(f.data.size()) + " bytes before the last (RX_DL " + std::to_string(m_rxDl) +
             "): reception ended");
        endReception();
        return;
    }
    // Padding in the last CF is cut off here, so m_rx never grows past m_rxExpected.
    const size_t take = std::min(carried, remaining);
    m_rx.insert(m_rx.end(), f.data.begin() + 1, f.data.begin() + 1 + long(take));
    // The sequence number starts at 1 after the FF and wraps from 15 to 0.
    m_rxSn = uint8_t((m_rxSn + 1) & 0x0F);
    if (m_rx.size() == m_rxExpected) {
        // Taken out first because endReception clears m_rx; the reception is closed before the
        // handler runs.
        std::vector<uint8_t> message = std::move(m_rx);
        endReception();
        deliver(std::move(message), false);
        return;
    }
    // With blockSize 2 a new CTS follows every second CF; 0 sends no further FC. The last CF has
    // returned above, so a finished message gets none.
    if (m_p.blockSize != 0 && ++m_rxBlockCount == m_p.blockSize) {
        m_rxBlockCount = 0;
        sendFlowControl(kFlowContinue);
    }
    armRxTimer();
}

// ---- requests and answers ----------------------------------------------

void EcuNode::deliver(std::vector<uint8_t> message, bool functional) {
    if (!m_handler)
        return;
    // Read before the message is moved into the request below.
    const uint8_t sid = message.empty() ? 0 : message[0];
    if (m_p.busyWhilePending && std::chrono::steady_clock::now() < m_busyUntil) {
        note("busy with a pending answer: 7F " + std::to_string(sid) + " 21");
        sendMessage({0x7F, sid, 0x21});
        return;
    }
    const Answer a = m_handler(EcuRequest{std::move(message), functional});
    answer(a, sid);
}

// Sends raw frames past the transport, then stale messages through it, then the pending frames and
// the answer. An empty response returns before the pending frames, so those are left out too.
void EcuNode::answer(const Answer& a, uint8_t sid) {
    for (const BusFrame& raw : a.rawBefore)
        m_bus->send(raw);
    for (const auto& stale : a.staleBefore)
        sendMessage(stale);
    if (a.response.empty())
        return;
    const uint64_t generation = m_generation;
    const auto interval = std::chrono::milliseconds(std::max(0, a.pendingIntervalMs));
    for (int k = 0; k < a.pendingCount; ++k) {
        if (k == 0)
            sendMessage({0x7F, sid, 0x78});
        else
            m_bus->after(interval * k, [this, generation, sid] {
                if (generation == m_generation)
                    sendMessage({0x7F, sid, 0x78});
            });
    }
    // With pendingCount 2, pendingIntervalMs 50 and delayMs 10, the pending frames go out at 0 and
    // 50 ms and the answer at 50 * 2 + 10 = 110 ms, which is also when the busy time ends.
    const auto delay = interval * a.pendingCount + std::chrono::milliseconds(std::max(0, a.delayMs));
    if (a.pendingCount > 0)
        m_busyUntil = std::chrono::steady_clock::now() + delay;
    const TxFaults faults{a.wrongSnAtCf, a.stopAfterCfs};
    if (delay.count() == 0) {
        sendMessage(a.response, faults);
        return;
    }
    // The response is copied, since the Answer belongs to deliver and is gone when the timer
    // fires.
    m_bus->after(delay, [this, generation, response = a.response, faults] {
        if (generation == m_generation)
            sendMessage(response, faults);
    });
}

// ---- transmission -------------------------------------------------------

void EcuNode::sendMessage(std::vector<uint8_t> message, TxFaults faults) {
    if (message.empty())
        return;
    m_txQueue.push_back(TxJob{std::move(message), faults});
    // During a segmented transfer the message only waits in the queue; endTransmission gets it
    // started later.
    if (!m_transmitting)
        startNextTransmission();
}

void EcuNode::startNextTransmission() {
    // Single Frames are finished once sent, so the loop goes on to the next message. A First Frame
    // leaves the loop, and flow control takes over from there.
    while (!m_txQueue.empty()) {
        m_tx = std::move(m_txQueue.front());
        m_txQueue.pop_front();
        const std::vector<uint8_t>& data = m_tx.data;
        const size_t size = data.size();
        // Classic frames use 8 whatever txDl says; for CAN FD the value is brought to a frame
        // length between 8 and 64.
        const size_t txDl = m_p.fd ? std::max<size_t>(8, std::min<size_t>(64, fdLengthFor(m_p.txDl))) : 8;
        if (size <= 7) {
            std::vector<uint8_t> bytes{uint8_t(size)};
            bytes.insert(bytes.end(), data.begin(), data.end());
            send(std::move(bytes));
            continue;
        }
        // Two header bytes leave 62 data bytes in a 64-byte frame; anything longer is segmented.
        if (txDl > 8 && size <= txDl - 2) {
            std::vector<uint8_t> bytes{0x00, uint8_t(size)};
            bytes.insert(bytes.end(), data.begin(), data.end());
            send(std::move(bytes));
            continue;
        }
        std::vector<uint8_t> bytes;
        // 20 bytes give the header 10 14. Above 4095 the length no longer fits 12 bits and takes
        // four bytes of its own.
        if (size <= 4095) {
            bytes = {uint8_t(0x10 | (size >> 8)), uint8_t(size & 0xFF)};
        } else {
            bytes = {0x10, 0x00, uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
        }
        // The FF is filled completely: 6 data bytes after a 2-byte header in a classic frame, 2
        // after the 6-byte one.
        m_txOffset = txDl - bytes.size();
        bytes.insert(bytes.end(), data.begin(), data.begin() + long(m_txOffset));
        // The state is set before the frame goes out, so it is ready for the tester's FC.
        m_transmitting = true;
        m_waitingForFc = true;
        m_txSn = 1;
        m_cfSent = 0;
        send(std::move(bytes));
        armTxTimer();
        return;
    }
    m_transmitting = false;
}

void EcuNode::armTxTimer() {
    m_bus->cancel(m_txTimer);
    const uint64_t generation = m_generation;
    // m_txTimer serves both the N_Bs wait and the STmin gap between CFs; the two never run
    // together, and m_waitingForFc tells them apart.
    m_txTimer = m_bus->after(std::chrono::milliseconds(m_p.nBsMs), [this, generation] {
        if (generation != m_generation || !m_waitingForFc)
            return;
        note("N_Bs timeout waiting for the tester's FC after " + std::to_string(m_cfSent) + " CFs: transfer ended");
        m_txTimer = 0;
        endTransmission();
    });
}

void EcuNode::onFlowControl(const BusFrame& f) {
    if (!m_waitingForFc) {
        note("FC while not waiting for one ignored");
        return;
    }
    if (f.data.size() < 3) {
        note("FC of " + std::to_string(f.data.size()) + " bytes: transfer ended");
        endTransmission();
        return;
    }
    switch (f.data[0] & 0x0F) {
    case kFlowContinue:
        m_bus->cancel(m_txTimer);
        m_txTimer = 0;
        m_waitingForFc = false;
        // A block size of 0 means that no further FC is needed for the rest of the message.
        m_blockLeft = f.data[1];
        m_txStMin = f.data[2];
        sendNextConsecutiveFrame();
        break;
    case kFlowWait:
        // Each FC.WAIT starts the N_Bs time again, and their number is not limited.
        armTxTimer();
        break;
    case kFlowOverflow:
        note("tester answered FC.OVFLW: transfer ended");
        endTransmission();
        break;
    default:
        note("FC with flow status " + std::to_string(f.data[0] & 0x0F) + ": transfer ended");
        endTransmission();
        break;
    }
}

void EcuNode::sendNextConsecutiveFrame() {
    // A value of 0 stops right after the tester's CTS, before the first CF; the default of -1
    // never stops.
    if (m_tx.faults.stopAfterCfs >= 0 && m_cfSent >= m_tx.faults.stopAfterCfs) {
        note("transfer stopped after " + std::to_string(m_cfSent) + " CFs as scripted");
        endTransmission();
        return;
    }
    const size_t txDl = m_p.fd ? std::max<size_t>(8, std::min<size_t>(64, fdLengthFor(m_p.txDl))) : 8;
    const size_t chunk = std::min(txDl - 1, m_tx.data.size() - m_txOffset);
    uint8_t sn = m_txSn;
    // Only this frame's number is changed; m_txSn counts on as usual. With wrongSnAtCf 2 the
    // tester sees 1, 3, 3, 4. The default 0 never matches, since m_cfSent + 1 is at least 1.
    if (m_tx.faults.wrongSnAtCf == m_cfSent + 1)
        sn = uint8_t((sn + 1) & 0x0F);
    std::vector<uint8_t> bytes{uint8_t(0x20 | sn)};
    bytes.insert(bytes.end(), m_tx.data.begin() + long(m_txOffset), m_tx.data.begin() + long(m_txOffset + chunk));
    send(std::move(bytes));
    // STmin counts from the frame handed on, so no gap is ever shorter.
    m_lastCf = std::chrono::steady_clock::now();
    m_txOffset += chunk;
    m_txSn = uint8_t((m_txSn + 1) & 0x0F);
    ++m_cfSent;
    // Tested before the block count, so a message whose last CF also fills a block does not wait
    // for another FC.
    if (m_txOffset >= m_tx.data.size()) {
        endTransmission();
        return;
    }
    if (m_blockLeft != 0 && --m_blockLeft == 0) {
        m_waitingForFc = true;
        armTxTimer();
        return;
    }
    const uint64_t generation = m_generation;
    // Even an STmin of 0 goes through the timer, so frames already queued on the bus are handled
    // between two CFs.
    m_txTimer = m_bus->at(m_lastCf + stMinDuration(m_txStMin), [this, generation] {
        if (generation == m_generation && m_transmitting && !m_waitingForFc)
            sendNextConsecutiveFrame();
    });
}

void EcuNode::endTransmission() {
    m_bus->cancel(m_txTimer);
    m_txTimer = 0;
    m_transmitting = false;
    m_waitingForFc = false;
    // The next queued message starts after the frames already handed on.
    const uint64_t generation = m_generation;
    m_bus->post([this, generation] {
        // sendMessage may have started the next transfer before this task runs; starting again
        // would overwrite m_tx in the middle of it.
        if (generation == m_generation && !m_transmitting)
            startNextTransmission();
    });
}

} // namespace EcuSim

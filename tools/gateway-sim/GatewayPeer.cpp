/*
 * Decodes the gateway configuration frames a host transmits into plain records that a test can
 * read. onCanTransmit() takes the mutex and picks the decoder by the extended flag; the decoders
 * match identifier and minimum length, and a frame that fits neither only raises the ignored
 * count. The getters take the same mutex and return copies, so a caller's snapshot does not change
 * as more frames arrive.
 */
#include "GatewayPeer.h"

namespace GatewaySim {

namespace {

// Little-endian access to the frame bytes: 34 12 reads as 0x1234. Bytes past the end read as 0. It
// refers to the frame's data and must not outlive it.
struct Reader {
    const std::vector<uint8_t>& d;
    int u8(size_t at) const { return at < d.size() ? d[at] : 0; }
    int u16(size_t at) const { return u8(at) | u8(at + 1) << 8; }
    // The narrowing to 16 bits signed restores the sign: FE FF is 0xFFFE and yields -2.
    int i16(size_t at) const { return int16_t(uint16_t(u16(at))); }
    int low(size_t at) const { return u8(at) & 0x0F; }
    int high(size_t at) const { return u8(at) >> 4; }
    int bit(size_t at, int position) const { return (u8(at) >> position) & 1; }
};

constexpr uint32_t Psi5Status = 0x1FF, Psi5Init = 0x2FF, Psi5Eep = 0x3FF;
constexpr uint32_t SentSystem = 0x40000, SentChannelId = 0x41000, SentSensorId = 0x42000, SentFastId = 0x43000,
                   SentSlowId = 0x43001, SentBridgeId = 0x44000;

// Minimum data length per frame kind; shorter frames are not taken.
size_t psi5Length(uint32_t offset) {
    if (offset == 0)
        return 4; // channel
    if (offset == 1)
        return 6; // analog
    if (offset >= 3 && offset <= 6)
        return 4; // slot data
    if (offset >= 10 && offset <= 13)
        return 8; // slot configuration
    // 0 marks an offset with no frame kind (2, 7 to 9, 14 and 15); readPsi5() tests for it, since
    // any length would pass a minimum of 0.
    return 0;
}

} // namespace

void GatewayPeer::onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) {
    // The decoders do not lock for themselves and rely on this lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_seen;
    if (frame.isExtended())
        readSent(frame, deviceMicros);
    else
        readPsi5(frame);
}

void GatewayPeer::readPsi5(const HxVciSim::SimCanFrame& frame) {
    const Reader r{frame.data};
    const size_t n = frame.data.size();
    if (frame.id == Psi5Status && n >= 6) {
        m_psi5.status[{r.u8(0), r.u8(1)}] = {r.u16(2), r.u16(4)};
    } else if (frame.id == Psi5Init && n >= 4) {
        m_psi5.initData[{r.u8(0), r.u8(1), r.u8(2)}] = r.low(3);
    } else if (frame.id == Psi5Eep && n >= 1 && r.u8(0) == 1) {
        ++m_psi5.eepWrites;
    } else if (frame.id >= 0x100 && frame.id < 0x140 && psi5Length((frame.id - 0x100) % 16) != 0 &&
               n >= psi5Length((frame.id - 0x100) % 16)) {
        // Each channel owns 16 identifiers. 0x12B is 0x2B past the base, so channel 2, offset 11,
        // which is the configuration of slot 1.
        const int ch = int(frame.id - 0x100) / 16;
        const int offset = int(frame.id - 0x100) % 16;
        if (offset == 0) {
            // Offsets 0 and 1 fill the same entry with different fields, so they may come in
            // either order. analogSet shows whether the second kind has arrived.
            Psi5Channel& c = m_psi5.channels[ch];
            c.enable = r.bit(0, 7);
            c.mode = r.bit(0, 6);
            c.baud = r.bit(1, 7);
            c.timePar = r.u16(2);
        } else if (offset == 1) {
            Psi5Channel& c = m_psi5.channels[ch];
            c.pulseCompareMv = r.u16(0);
            c.quiescentCurrent = r.u16(2);
            c.sinkCurrent = r.u16(4);
            c.analogSet = true;
        } else if (offset <= 6) {
            // Offsets 3 to 6 become slots 0 to 3. Offset 2 cannot get here because its length is
            // 0.
            m_psi5.sensorData[{ch, offset - 3}] = uint32_t(r.u16(0)) | uint32_t(r.u16(2)) << 16;
        } else {
            // Only offsets 10 to 13 are left, giving slots 0 to 3.
            Psi5Slot& s = m_psi5.slotConfigs[{ch, offset - 10}];
            s.slotIndex = r.u8(0);
            s.enable = r.bit(1, 7);
            s.checkType = r.bit(1, 3);
            s.messageLen = r.u8(2);
            s.dataLen = r.u8(3);
            s.initCycles = r.u8(4);
            s.initIdNums = r.u8(5);
            s.outputDelay = r.u16(6);
        }
    } else {
        ++m_ignored;
    }
}

void GatewayPeer::readSent(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) {
    const Reader r{frame.data};
    const size_t n = frame.data.size();
    if (frame.id == SentSystem && n >= 2) {
        // Byte 0 packs two mode bits per channel, lowest channel first: 0xE4 gives modes 0, 1, 2,
        // 3. Byte 1 has one transfer bit per channel.
        for (int ch = 0; ch < 4; ++ch) {
            m_sent.modes[size_t(ch)] = (r.u8(0) >> (2 * ch)) & 3;
            m_sent.transfers[size_t(ch)] = r.bit(1, ch);
        }
    } else if (frame.id == SentChannelId && n >= 6) {
        SentChannel& c = m_sent.channels[r.u8(0)];
        c.index = r.u8(0);
        // Byte 1 packs four fields: 0x4D gives spcMode 1, polarity 1, enable 1 and sensorCount 4.
        c.spcMode = r.u8(1) & 3;
        c.polarity = r.bit(1, 2);
        c.enable = r.bit(1, 3);
        c.sensorCount = r.high(1);
        c.tick = r.u16(2);
        c.syncTicks = r.u8(4);
        c.pulseTicks = r.u8(5);
    } else if (frame.id == SentSensorId && n >= 6) {
        SentSensor& s = m_sent.sensors[{r.u8(0), r.u8(1)}];
        s.channel = r.u8(0);
        s.index = r.u8(1);
        // Byte 2 is split 2, 2 and 4 bits from the bottom: 0x69 gives dcc 1, rolling 2, nibbles 6.
        s.dcc = r.u8(2) & 3;
        s.rolling = (r.u8(2) >> 2) & 3;
        s.nibbles = r.high(2);
        s.fastCount = r.low(3);
        s.slowCount = r.high(3);
        s.timePar = r.u16(4);
    } else if (frame.id == SentFastId && n >= 11) {
        SentFast& f = m_sent.fast[{r.u8(0), r.u8(1), r.u8(2)}];
        f.status = r.u8(3);
        for (size_t i = 0; i < 6; ++i)
            f.data[i] = r.u8(4 + i);
        f.crcType = r.u8(10);
    } else if (frame.id == SentSlowId && n >= 7) {
        m_sent.slow[{r.u8(0), r.u8(1), r.u8(2)}] = SentSlow{r.u8(3), r.u8(4), r.u16(5)};
    } else if (frame.id == SentBridgeId && n >= 32) {
        SentBridge& b = m_sent.bridges[{r.u8(0), r.u8(1)}];
        b.channel = r.u8(0);
        b.sensor = r.u8(1);
        b.mask = r.u8(2);
        b.accept = r.u8(3);
        // In byte 4 the low nibble belongs to block a and the high one to block b. In bytes 5 to 8
        // each byte serves one block, with the bit in the low nibble and the nibble number in the
        // high one: 0x52 is bit 2 of nibble 5.
        b.a.format = r.low(4);
        b.b.format = r.high(4);
        b.a.startBit = r.low(5);
        b.a.startNibble = r.high(5);
        b.a.stopBit = r.low(6);
        b.a.stopNibble = r.high(6);
        b.b.startBit = r.low(7);
        b.b.startNibble = r.high(7);
        b.b.stopBit = r.low(8);
        b.b.stopNibble = r.high(8);
        b.a.delay = r.u8(9);
        // Both blocks share one ten-byte layout, at bytes 10 to 19 and 20 to 29. Multiplier and
        // offset are signed, the other three unsigned.
        for (auto [block, at] : {std::pair<SentValueBlock*, size_t>{&b.a, 10}, {&b.b, 20}}) {
            block->lowpass = r.u16(at);
            block->multiplier = r.i16(at + 2);
            block->offset = r.i16(at + 4);
            block->max = r.u16(at + 6);
            block->min = r.u16(at + 8);
        }
        b.crcType = r.low(30);
        // The cap bounds memory in long runs. Past it the bridge record is still updated, but no
        // further arrivals are stored.
        if (m_arrivals.size() < MaxBridgeArrivals)
            m_arrivals.push_back({std::chrono::steady_clock::now(), deviceMicros, b.channel, b.sensor, b.a.offset,
                                  b.b.offset});
    } else {
        ++m_ignored;
    }
}

Psi5Record GatewayPeer::psi5() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_psi5;
}

SentRecord GatewayPeer::sent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

std::vector<BridgeArrival> GatewayPeer::bridgeArrivals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

int GatewayPeer::ignoredFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ignored;
}

// Everything is reset under one lock, so no frame is counted in one field and lost in another. The
// SENT modes and transfers go back to -1, meaning not received yet.
void GatewayPeer::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_psi5 = Psi5Record();
    m_sent = SentRecord();
    m_arrivals.clear();
    m_ignored = 0;
    m_seen = 0;
}

int GatewayPeer::framesSeen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

} // namespace GatewaySim

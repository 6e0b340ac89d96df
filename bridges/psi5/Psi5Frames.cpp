/*
 * Packs record fields into CAN payloads byte by byte and wraps each payload for the device link. A
 * builder creates a FrameBytes with the identifier and payload length, fills the bytes and returns
 * the result of encode. Length and writes belong together: every byte within the stated length is
 * assigned, so a longer payload needs further writes.
 */
#include "Psi5Frames.h"

#include "vci/HxVciWireFrame.h"

namespace vci::psi5 {

namespace {

struct FrameBytes {
    _HxVciCanDataType frame;
    FrameBytes(int canId, uint8_t length) {
        frame.id = uint32_t(canId);
        frame.dataLength = length;
    }
    // Low byte first: 1000 (0x03E8) is stored as E8 at the given index and 03 in the next byte, so
    // both must lie within the payload.
    void put16(int at, uint16_t v) {
        frame.data[at] = uint8_t(v);
        frame.data[at + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> encode(uint8_t vciChannel) const { return buildCanTransmitFrame(vciChannel, frame); }
};

// Keeps only bit 0 of the value: 1 at position 7 gives 0x80, while 2 gives 0.
uint8_t bit(uint8_t value, int position) { return uint8_t((value & 1u) << position); }

} // namespace

std::vector<uint8_t> buildChannelConfigFrame(uint8_t vciChannel, int canId, const ChannelConfig& config) {
    FrameBytes f(canId, 4);
    // Enable 1 with mode 1 gives 0xC0.
    f.frame.data[0] = bit(config.chanl_en, 7) | bit(config.chanl_mode, 6);
    f.frame.data[1] = bit(config.chanl_buads, 7);
    f.put16(2, config.chanl_time_par);
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildAnalogConfigFrame(uint8_t vciChannel, int canId, const AnalogConfig& config) {
    FrameBytes f(canId, 6);
    f.put16(0, config.pulse_compare_vol_mv);
    f.put16(2, config.quiescent_current);
    f.put16(4, config.sink_current);
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildSlotConfigFrame(uint8_t vciChannel, int canId, const SlotConfig& config) {
    FrameBytes f(canId, 8);
    f.frame.data[0] = config.slot_index;
    // Enable 1 with check type 1 gives 0x80 | 0x08 = 0x88.
    f.frame.data[1] = bit(config.slot_enable, 7) | bit(config.check_type, 3);
    f.frame.data[2] = config.message_len;
    f.frame.data[3] = config.data_len;
    f.frame.data[4] = config.init_cycles;
    f.frame.data[5] = config.init_id_nums;
    f.put16(6, config.output_delay_by_sync);
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildSlotDataFrame(uint8_t vciChannel, int canId, uint32_t sensorData) {
    FrameBytes f(canId, 4);
    // The low half goes first, so 0x01234567 travels as 67 45 23 01.
    f.put16(0, uint16_t(sensorData));
    f.put16(2, uint16_t(sensorData >> 16));
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildInitDataFrame(uint8_t vciChannel, const InitData& data) {
    FrameBytes f(InitDataFrameId, 4);
    f.frame.data[0] = data.channel;
    f.frame.data[1] = data.slot;
    f.frame.data[2] = data.init_index;
    // Only the low four bits are sent: 0x1A goes out as 0x0A.
    f.frame.data[3] = data.init_data & 0x0F;
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildStatusFrame(uint8_t vciChannel, const SlotStatus& status) {
    FrameBytes f(SlotStatusFrameId, 6);
    f.frame.data[0] = status.channel;
    f.frame.data[1] = status.slot;
    f.put16(2, status.status_val);
    f.put16(4, status.status_mask);
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildWriteEepFrame(uint8_t vciChannel) {
    FrameBytes f(WriteEepFrameId, 1);
    f.frame.data[0] = 0x01;
    return f.encode(vciChannel);
}

} // namespace vci::psi5

/*
 * Packs the configuration records into the byte layouts of the gateway's CAN frames. Each builder
 * sets up a FrameBytes with its identifier and length, fills the data bytes through bits, nibbles
 * and put16, and has encode wrap the result for the given device channel. The builders keep no
 * state between calls and do not check ranges: a value too wide for its packed field loses its
 * upper bits.
 */
#include "SentFrames.h"

#include "vci/HxVciWireFrame.h"

namespace vci::sent {

namespace {

struct FrameBytes {
    _HxVciCanDataType frame;
    FrameBytes(uint32_t canId, uint8_t length) {
        frame.id = canId;
        frame.dataLength = length;
        frame.flags = SentFrameFlags;
    }
    // Low byte first: 0x1234 at position 2 puts 0x34 in byte 2 and 0x12 in byte 3. Writing byte by
    // byte also allows odd positions, as in the slow channel frame.
    void put16(int at, uint16_t v) {
        frame.data[at] = uint8_t(v);
        frame.data[at + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> encode(uint8_t vciChannel) const { return buildCanTransmitFrame(vciChannel, frame); }
};

// The low `width` bits of a field, placed at bit `position`.
uint8_t bits(unsigned value, int width, int position) {
    // The mask keeps an oversized value from spilling into neighbouring fields: value 5 with width
    // 2 at position 2 is cut to 1 and gives 0x04.
    return uint8_t((value & ((1u << width) - 1u)) << position);
}
uint8_t nibbles(uint8_t low, uint8_t high) { return bits(low, 4, 0) | bits(high, 4, 4); }

} // namespace

std::vector<uint8_t> buildSystemFrame(uint8_t vciChannel, const SystemConfig& config) {
    FrameBytes f(SystemFrameId, 2);
    for (int ch = 0; ch < 4; ++ch) {
        // Two bits per channel, channel 0 lowest: modes 1, 0, 2, 3 give 0xE1. The next byte holds
        // one bit per channel, so flags 1, 0, 1, 1 give 0x0D.
        f.frame.data[0] |= bits(config.chanl_mode[size_t(ch)], 2, 2 * ch);
        f.frame.data[1] |= bits(config.chanl_can_trs_en[size_t(ch)], 1, ch);
    }
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildChannelFrame(uint8_t vciChannel, const ChannelConfig& config) {
    FrameBytes f(ChannelFrameId, 6);
    f.frame.data[0] = config.chanl_index;
    // For example spc_mode 2, polarity 1, enable 1 and three sensors give 2 + 4 + 8 + 48 = 0x3E.
    // The sensor count has four bits, so 16 would travel as 0.
    f.frame.data[1] = bits(config.spc_mode, 2, 0) | bits(config.polarity, 1, 2) | bits(config.chanl_enable, 1, 3) |
                      bits(config.total_sensor_num, 4, 4);
    f.put16(2, config.sent_tick);
    f.frame.data[4] = config.sync_tick_num;
    f.frame.data[5] = config.pulse_tick_num;
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildSensorFrame(uint8_t vciChannel, const SensorConfig& config) {
    FrameBytes f(SensorFrameId, 6);
    f.frame.data[0] = config.channel;
    f.frame.data[1] = config.sensor_index;
    f.frame.data[2] = bits(config.dcc_flag, 2, 0) | bits(config.rolling_flag, 2, 2) | bits(config.nb_num, 4, 4);
    f.frame.data[3] = nibbles(config.fs_msg_num, config.sl_msg_num);
    f.put16(4, config.msg_time_par);
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildFastChannelFrame(uint8_t vciChannel, uint8_t channel, uint8_t sensorIndex,
                                           const FastChannelEntry& entry) {
    // The values fill 11 bytes, but above 8 bytes CAN FD only has fixed lengths, the next being
    // 12. For the same reason the bridge frame, filled up to byte 30, is 32 long.
    FrameBytes f(FastChannelFrameId, 12);
    const uint8_t bytes[] = {channel,  sensorIndex, entry.slot_index, entry.d_st, entry.d0, entry.d1,
                             entry.d2, entry.d3,    entry.d4,         entry.d5,   entry.d_crc_type};
    for (size_t i = 0; i < sizeof bytes; ++i)
        f.frame.data[i] = bytes[i];
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildSlowChannelFrame(uint8_t vciChannel, uint8_t channel, uint8_t sensorIndex,
                                           const SlowChannelEntry& entry) {
    FrameBytes f(SlowChannelFrameId, 7);
    f.frame.data[0] = channel;
    f.frame.data[1] = sensorIndex;
    f.frame.data[2] = entry.slot_index;
    f.frame.data[3] = entry.slow_id_type;
    f.frame.data[4] = entry.slow_id;
    f.put16(5, entry.slow_data);
    return f.encode(vciChannel);
}

std::vector<uint8_t> buildBridgeFrame(uint8_t vciChannel, const BridgeConfig& b) {
    FrameBytes f(BridgeFrameId, 32);
    f.frame.data[0] = b.channel;
    f.frame.data[1] = b.sensor_index;
    f.frame.data[2] = b.change_mask_code;
    f.frame.data[3] = b.change_accept_code;
    f.frame.data[4] = nibbles(b.data_a_format, b.data_b_format);
    f.frame.data[5] = nibbles(b.data_a_start_bit, b.data_a_start_byte);
    // The bit number goes in the low half and the byte number in the high half: bit 3 of byte 2
    // becomes 0x23.
    f.frame.data[6] = nibbles(b.data_a_stop_bit, b.data_a_stop_byte);
    f.frame.data[7] = nibbles(b.data_b_start_bit, b.data_b_start_byte);
    f.frame.data[8] = nibbles(b.data_b_stop_bit, b.data_b_stop_byte);
    f.frame.data[9] = b.data_a_delay;
    // Per block: low-pass, multiplier, offset, maximum, minimum.
    f.put16(10, b.data_a_lowpass);
    f.put16(12, uint16_t(b.data_a_multi));
    // The cast keeps the two's complement pattern, so an offset of -2 travels as FE FF.
    f.put16(14, uint16_t(b.data_a_offset));
    f.put16(16, b.data_a_max);
    f.put16(18, b.data_a_min);
    f.put16(20, b.data_b_lowpass);
    f.put16(22, uint16_t(b.data_b_multi));
    f.put16(24, uint16_t(b.data_b_offset));
    f.put16(26, b.data_b_max);
    f.put16(28, b.data_b_min);
    f.frame.data[30] = bits(b.brige_crc_type, 4, 0);
    return f.encode(vciChannel);
}

} // namespace vci::sent

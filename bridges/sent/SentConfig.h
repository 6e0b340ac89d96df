#pragma once
// The SENT-to-CAN gateway's configuration as one plain record: four SENT
// channels of one to four sensors each. A channel's sensor list stays as a
// file holds it; every user checks its length before indexing.

#include <array>
#include <cstdint>
#include <vector>

namespace vci::sent {

enum ChannelMode : uint8_t { Normal = 0, Collect = 1, Manual = 2, Brige = 3 };
enum SpcMode : uint8_t { TIME_MSGCNT = 0, TIME_CONTINUS = 1, TRIGER_SEQ = 2, TRIGER_ID = 3 };

struct FastChannelEntry {
    uint8_t slot_index = 0;
    uint8_t d_st = 0; // status nibble
    uint8_t d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0;
    uint8_t d_crc_type = 0;
};

struct SlowChannelEntry {
    uint8_t slot_index = 0;
    uint8_t slow_id_type = 0; // 0 Stand, 1 Enhance
    uint8_t slow_id = 0;
    uint16_t slow_data = 0;
};

// Filter and scaling of the received SENT frame. Start/stop bytes are nibble
// indexes (0 = status nibble, 1..6 = D0..D5), bits 0..3 within the nibble.
struct BridgeConfig {
    uint8_t channel = 0;
    uint8_t sensor_index = 0;
    uint8_t change_mask_code = 0;
    uint8_t change_accept_code = 0;
    uint8_t data_a_format = 0;
    uint8_t data_a_start_bit = 0;
    uint8_t data_a_start_byte = 0;
    uint8_t data_a_stop_bit = 0;
    uint8_t data_a_stop_byte = 0;
    uint8_t data_a_delay = 0; // ms
    int16_t data_a_multi = 1000; // 0.001
    int16_t data_a_offset = 0;
    uint16_t data_a_max = 65535;
    uint16_t data_a_min = 0;
    uint16_t data_a_lowpass = 0;
    uint8_t data_b_format = 0;
    uint8_t data_b_start_bit = 0;
    uint8_t data_b_start_byte = 0;
    uint8_t data_b_stop_bit = 0;
    uint8_t data_b_stop_byte = 0;
    uint8_t data_b_delay = 0; // kept in the file; the bridge frame has no place for it
    int16_t data_b_multi = 1000;
    int16_t data_b_offset = 0;
    uint16_t data_b_max = 65535;
    uint16_t data_b_min = 0;
    uint16_t data_b_lowpass = 0;
    uint8_t brige_crc_type = 0;
};

// The bridge-offset generator setting (a Common::SignalType value or 0).
struct SignalConfig {
    int type = 0;
    std::array<double, 4> params{};
    int target_channel = 0; // 0 Data A offset, 1 Data B offset
    int interval_ms = 50;
};

struct SensorConfig {
    uint8_t channel = 0;
    uint8_t sensor_index = 0;
    uint8_t dcc_flag = 0;
    uint8_t rolling_flag = 0;
    uint8_t nb_num = 6;
    uint8_t fs_msg_num = 1;
    uint8_t sl_msg_num = 0;
    // Message length in ticks, or (TRIGER_*) pulse width << 8 | output delay.
    uint16_t msg_time_par = 1000;
    std::vector<FastChannelEntry> fs_data_list;
    std::vector<SlowChannelEntry> sl_data_list;
    BridgeConfig brige_config;
    SignalConfig signal_config;
    bool running = false; // a generator runs; never stored
};

struct ChannelConfig {
    uint8_t chanl_index = 0;
    uint8_t spc_mode = 0;
    uint8_t polarity = 0; // 0 HIGH, 1 LOW
    uint8_t chanl_enable = 0;
    uint8_t total_sensor_num = 1;
    uint16_t sent_tick = 30; // 0.1 µs
    uint8_t sync_tick_num = 56;
    uint8_t pulse_tick_num = 5;
    std::vector<SensorConfig> sensors;
};

struct SystemConfig {
    std::array<uint8_t, 4> chanl_mode{};
    std::array<uint8_t, 4> chanl_can_trs_en{};
};

struct GatewayConfig {
    SystemConfig sys_config;
    std::vector<ChannelConfig> channels;
};

constexpr int ChannelCount = 4;
constexpr int MaxSensors = 4;

} // namespace vci::sent

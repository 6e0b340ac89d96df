#pragma once
// The PSI5-to-CAN gateway's configuration as one plain record: four PSI5
// channels of four time slots each after a reset. A file may hold other
// counts; every user checks the list lengths before indexing.

#include <cstdint>
#include <vector>

namespace vci::psi5 {

struct SlotStatus {
    uint8_t channel = 0; // position of the slot that holds it
    uint8_t slot = 0;
    uint16_t status_val = 0;
    uint16_t status_mask = 0;
};

struct InitData {
    uint8_t channel = 0; // position of the slot that holds it
    uint8_t slot = 0;
    uint8_t init_index = 0; // 0..31
    uint8_t init_data = 0;  // one nibble
};

struct SlotConfig {
    uint8_t slot_index = 0;
    uint8_t message_len = 0;
    uint8_t data_len = 0;
    uint8_t init_cycles = 0;
    uint8_t init_id_nums = 0;
    uint16_t output_delay_by_sync = 0; // µs
    uint8_t check_type = 0;            // 0 EVEN, 1 CRC3
    uint8_t slot_enable = 0;
    std::vector<InitData> init_datas;
    SlotStatus status;
    uint32_t sensor_data = 0;
};

struct AnalogConfig {
    uint16_t pulse_compare_vol_mv = 0;
    uint16_t quiescent_current = 0; // 0.1 mA
    uint16_t sink_current = 0;      // 0.1 mA
};

struct ChannelConfig {
    uint8_t chanl_mode = 0;  // 0 Time Async, 1 Triggered Synchronous
    uint8_t chanl_en = 0;
    uint8_t chanl_buads = 0; // 0 125 kbps, 1 189 kbps
    uint16_t chanl_time_par = 0; // µs
    AnalogConfig analog_config;
    std::vector<SlotConfig> slot_list;
};

struct GatewayConfig {
    std::vector<ChannelConfig> channels;
    bool store_eep = false;
};

constexpr int ChannelCount = 4;
constexpr int SlotCount = 4;

} // namespace vci::psi5

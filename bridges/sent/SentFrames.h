#pragma once
// The SENT gateway's configuration frames: CAN FD with extended identifiers
// (flags 0x41 on every frame, the short ones too), little-endian values; each
// builder returns the device-link transmit frame. The SENT channel and
// sensor travel in the data. Only the named low bits of packed fields travel.

#include <cstdint>
#include <vector>

#include "bridges/sent/SentConfig.h"

namespace vci::sent {

constexpr uint32_t SystemFrameId = 0x40000;
constexpr uint32_t ChannelFrameId = 0x41000;
constexpr uint32_t SensorFrameId = 0x42000;
constexpr uint32_t FastChannelFrameId = 0x43000;
constexpr uint32_t SlowChannelFrameId = 0x43001;
constexpr uint32_t BridgeFrameId = 0x44000;
constexpr uint8_t SentFrameFlags = 0x41; // extended identifier, CAN FD

std::vector<uint8_t> buildSystemFrame(uint8_t vciChannel, const SystemConfig& config);
std::vector<uint8_t> buildChannelFrame(uint8_t vciChannel, const ChannelConfig& config);
std::vector<uint8_t> buildSensorFrame(uint8_t vciChannel, const SensorConfig& config);
std::vector<uint8_t> buildFastChannelFrame(uint8_t vciChannel, uint8_t channel, uint8_t sensorIndex,
                                           const FastChannelEntry& entry);
std::vector<uint8_t> buildSlowChannelFrame(uint8_t vciChannel, uint8_t channel, uint8_t sensorIndex,
                                           const SlowChannelEntry& entry);
std::vector<uint8_t> buildBridgeFrame(uint8_t vciChannel, const BridgeConfig& config);

} // namespace vci::sent

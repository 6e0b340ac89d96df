#pragma once
// The gateway's configuration frames: classic CAN, standard identifiers,
// little-endian values; each builder returns the device-link transmit frame.
// Only the named low bits of the flag fields travel.

#include <cstdint>
#include <vector>

#include "bridges/psi5/Psi5Config.h"

namespace vci::psi5 {

constexpr uint32_t SlotStatusFrameId = 0x1FF;
constexpr uint32_t InitDataFrameId = 0x2FF;
constexpr uint32_t WriteEepFrameId = 0x3FF;

std::vector<uint8_t> buildChannelConfigFrame(uint8_t vciChannel, int canId, const ChannelConfig& config);
std::vector<uint8_t> buildAnalogConfigFrame(uint8_t vciChannel, int canId, const AnalogConfig& config);
std::vector<uint8_t> buildSlotConfigFrame(uint8_t vciChannel, int canId, const SlotConfig& config);
std::vector<uint8_t> buildSlotDataFrame(uint8_t vciChannel, int canId, uint32_t sensorData);
std::vector<uint8_t> buildInitDataFrame(uint8_t vciChannel, const InitData& data);
std::vector<uint8_t> buildStatusFrame(uint8_t vciChannel, const SlotStatus& status);
std::vector<uint8_t> buildWriteEepFrame(uint8_t vciChannel);

} // namespace vci::psi5

#pragma once
// The record that parameterises one diagnostic session: device and channel,
// bus type, identifiers, ISO-TP timers, keep-alive and padding.

#include <cstdint>
#include <string>

struct UdsSessionConfig {
    int32_t deviceIndex = -1;
    int32_t channelIndex = -1;
    uint8_t can_type = 0; // 0 CAN, 1 CAN FD, 2 CAN FD with bit-rate switch
    uint32_t request_id = 0;
    uint32_t response_id = 0;
    uint32_t functional_id = 0x7DF;
    uint32_t funcResMin = 0x700;
    uint32_t funcResMax = 0x7FF;
    uint8_t blockSize = 0;
    uint8_t stMin = 0;
    uint64_t N_As = 1000;
    uint64_t N_Ar = 5000;
    uint64_t N_Bs = 1000;
    uint64_t N_Cr = 1000;
    int32_t maxNrc78 = 5;
    uint32_t testerPresentInterval = 2000;
    uint8_t testerPresentSubFunc = 0x80;
    uint32_t testerPresentId = 0;
    uint8_t padSize = 0;
    uint8_t padByte = 0xAA;
};

namespace vci::uds {

// Writes the defaults into every field that has one; device, channel and
// the physical identifiers stay as they are.
void setDefaultSessionConfig(UdsSessionConfig& config);

// True when the service can use the record; otherwise logs the first
// failing rule as one error line.
bool validateSessionConfig(const UdsSessionConfig& config);

// The padding length nearest to `padSize` that makes well-formed frames:
// classic CAN 0..8, CAN FD 0..8 or one of its longer frame lengths (12 ..
// 64); between two lengths the longer one. Negative values give 0.
uint8_t nearestValidPadSize(uint8_t canType, int64_t padSize);

// The multi-line description the service logs once it is initialised.
std::string sessionConfigText(const UdsSessionConfig& config);

} // namespace vci::uds

#pragma once
// One CAN or CAN FD frame as the simulated ECUs see the bus, and the frame
// facts of ISO 11898 they need: the CAN FD data lengths and the flag bits
// of the device's CAN record.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace EcuSim {

constexpr uint8_t kFlagExtended = 0x01;
constexpr uint8_t kFlagRemote = 0x02;
constexpr uint8_t kFlagBitRateSwitch = 0x08;
constexpr uint8_t kFlagFd = 0x40;

struct BusFrame {
    uint32_t id = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> data;

    bool extended() const { return flags & kFlagExtended; }
    bool fd() const { return flags & kFlagFd; }
};

// The smallest valid CAN FD data length that holds `bytes` (0..8, 12, 16,
// 20, 24, 32, 48, 64); 64 for anything longer.
inline size_t fdLengthFor(size_t bytes) {
    static const size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    for (size_t length : lengths)
        if (length >= bytes)
            return length;
    return 64;
}

inline bool isValidFdLength(size_t bytes) { return bytes <= 64 && fdLengthFor(bytes) == bytes; }

} // namespace EcuSim

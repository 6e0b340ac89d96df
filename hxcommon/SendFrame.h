#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Common {

// One frame handed to the periodic and sequence senders.
struct SendFrame {
    uint64_t key = 0;
    std::vector<uint8_t> data; // one complete wire frame
    uint32_t periodMs = 0;
    uint64_t delayMs = 0;
};

// Sends the bytes of one datagram; frameCount is what the sent-frames
// counter grows by. Returns 0 or a negative device-layer code.
using SendCallback = std::function<int(const std::vector<uint8_t>& bytes, int frameCount)>;

} // namespace Common

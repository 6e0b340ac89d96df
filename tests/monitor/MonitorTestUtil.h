#pragma once
// Builders of bus messages for the monitor tests.

#include <cstring>
#include <vector>

#include "vci/HxVciTypes.h"

namespace MonitorTest {

inline _HxVciMessage canMessage(uint32_t id, uint8_t kind = HxVciCanKindRx, uint8_t device = 0, uint8_t channel = 0,
                                uint64_t timestamp = 0, std::vector<uint8_t> data = {}, uint8_t flags = 0) {
    _HxVciCanDataType frame;
    frame.id = id;
    frame.kind = kind;
    frame.flags = flags;
    frame.timestamp = timestamp;
    frame.dataLength = uint8_t(data.size());
    if (!data.empty())
        std::memcpy(frame.data, data.data(), data.size());
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    message.timestamp = timestamp;
    std::memcpy(message.payload, &frame, sizeof(frame));
    return message;
}

inline _HxVciMessage linMessage(uint8_t id, uint8_t direction, uint8_t device = 0, uint8_t channel = 0) {
    _HxVciLinDataType frame;
    frame.id = id;
    frame.direction = direction;
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    std::memcpy(message.payload, &frame, sizeof(frame));
    return message;
}

inline uint32_t idOf(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame.id;
}

} // namespace MonitorTest

// Datagrams from a device through the frame reassembler and the device's
// report handling (frame reports, bus-load reports, request answers). The
// input is a series of pieces, one datagram each. What the subscribers are
// handed must never claim more bytes than a record holds.

#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceBusLoad.h"
#include "vci/HxVciFrameReassembler.h"

namespace HxFuzz {

namespace {

void checkCanMessages(const std::vector<_HxVciMessage>& batch) {
    for (const _HxVciMessage& message : batch) {
        _HxVciCanDataType record;
        std::memcpy(&record, message.payload, sizeof record);
        check(record.dataLength <= HxVciMaxCanData, "CAN record handed on with dataLength above 64");
        check(message.timestamp == record.timestamp, "CAN message time differs from its record");
    }
}

void checkLinMessages(const std::vector<_HxVciMessage>& batch) {
    for (const _HxVciMessage& message : batch) {
        _HxVciLinDataType record;
        std::memcpy(&record, message.payload, sizeof record);
        check(record.dataLength <= HxVciMaxLinData, "LIN record handed on with dataLength above 8");
        for (size_t i = sizeof record; i < sizeof message.payload; ++i)
            check(message.payload[i] == 0, "LIN message carries bytes beyond its record");
    }
}

} // namespace

int deviceReceive(const uint8_t* data, size_t size) {
    quietLog();
    // One device for the process: making one starts its sender thread, which
    // would cost more than the input. The reassembler starts empty each time.
    static HxVciDevice& device = []() -> HxVciDevice& {
        static HxVciDevice instance(0, 2, 1);
        static int subscriber = 0;
        instance.subscribeCan(&subscriber, checkCanMessages);
        instance.subscribeLin(&subscriber, checkLinMessages);
        return instance;
    }();
    HxVciFrameReassembler reassembler("0");

    PieceReader pieces(data, size);
    const uint8_t* datagram = nullptr;
    size_t length = 0;
    while (pieces.next(datagram, length)) {
        reassembler.feed(datagram, length, [](const std::vector<_HxVciProtocolData>& records) {
            for (const _HxVciProtocolData& record : records)
                check(record.length <= HxVciProtocolDataMax, "record longer than its storage");
            device.onProtocolData(records);
        });
        check(reassembler.pendingBytes() <= HxVciFrameReassembler::BufferSize, "pending bytes beyond the buffer");
        device.busLoad()->update();
    }
    return 0;
}

} // namespace HxFuzz

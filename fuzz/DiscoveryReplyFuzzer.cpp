// A discovery reply datagram as a scanner receives it: parsed, and a
// well-formed one stored as a device in a store of the target's own. The
// first input byte picks the sender among the device addresses of the
// network settings (and one past them).

#include <atomic>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciScanner.h"

namespace HxFuzz {

int discoveryReply(const uint8_t* data, size_t size) {
    quietLog();
    if (size == 0)
        return 0;
    const int senderIndex = data[0] % (HxVciConfigManager::MaxDevices + 1);
    const std::string sender = HxVciConfigManager::deviceIp(senderIndex).toStdString();
    const std::vector<char> datagram(data + 1, data + size);

    HxVciScanner::Reply reply;
    if (HxVciScanner::parseReply(datagram, reply))
        check(reply.canChannels >= 0 && reply.linChannels >= 0, "negative channel count");

    HxVciConfigManager store;
    std::atomic<bool> found{false};
    HxVciScanner scanner("127.0.0.1", &store, &found);
    scanner.handleReply(sender, datagram);
    for (int index : store.deviceIndexes()) {
        check(index >= 0 && index < HxVciConfigManager::MaxDevices, "device index outside 0..15");
        check(store.canChannelCount(index) <= HxVciScanner::MaxChannelsPerBus, "too many CAN channels stored");
        check(store.linChannelCount(index) <= HxVciScanner::MaxChannelsPerBus, "too many LIN channels stored");
    }
    return 0;
}

} // namespace HxFuzz

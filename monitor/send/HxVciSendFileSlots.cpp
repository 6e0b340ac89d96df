#include "monitor/send/HxVciSendFileSlots.h"

#include "monitor/send/HxVciSendFile.h"

int HxVciSendFileSlots::take(uint8_t windowType) {
    std::set<int>& held = m_held[sendFileKindText(windowType)];
    int slot = 0;
    while (held.count(slot))
        ++slot;
    held.insert(slot);
    return slot;
}

void HxVciSendFileSlots::release(uint8_t windowType, int slot) {
    const auto it = m_held.find(sendFileKindText(windowType));
    if (it != m_held.end())
        it->second.erase(slot);
}

HxVciSendFileSlots& HxVciSendFileSlots::openWindows() {
    static HxVciSendFileSlots openSlots;
    return openSlots;
}

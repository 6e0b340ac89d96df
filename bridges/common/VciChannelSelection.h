#pragma once
// The HXVCI device and CAN channel a gateway is reached through; -1 = none.
// Written on the GUI thread, the channel also read on the device's receive
// thread, hence atomic.

#include <atomic>

namespace bridges {

class VciChannelSelection {
public:
    int getVciDeviceIndex() const { return m_device.load(); }
    int getVciChannelIndex() const { return m_channel.load(); }
    void setVciDeviceIndex(int index) { m_device.store(index); }
    void setVciChannelIndex(int index) { m_channel.store(index); }
    bool hasVciChannel() const { return m_device.load() != -1 && m_channel.load() != -1; }

private:
    std::atomic<int> m_device{-1};
    std::atomic<int> m_channel{-1};
};

} // namespace bridges

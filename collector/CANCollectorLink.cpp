/*
 * Connects the collector to one CAN device and provides its bounded waits. attach() stores a
 * shared device handle that send() and detach() then take under one mutex, so one thread may send
 * while another detaches. waitFor() stands apart and holds no state.
 */
#include "collector/CANCollectorLink.h"

#include <chrono>

#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

namespace VCITool {

bool VciCollectorLink::findSingleOpenCanChannel(int& deviceIndex, int& channelIndex) {
    return HxVciConfigManager::getInstance().findSingleOpenCanChannel(deviceIndex, channelIndex);
}

bool VciCollectorLink::attach(int deviceIndex, void* subscriber, HxVciMessageCallback callback) {
    std::shared_ptr<HxVciDevice> device = HxVciDeviceManager::getInstance().getDevice(deviceIndex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_device = device;
    if (!m_device)
        return false;
    m_device->subscribeCan(subscriber, std::move(callback));
    return true;
}

void VciCollectorLink::detach(void* subscriber) {
    std::shared_ptr<HxVciDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock but unsubscribed after it, since a callback still running may
        // need the mutex for send().
        device.swap(m_device);
    }
    if (device)
        device->unsubscribeCan(subscriber);
}

bool VciCollectorLink::isAttached() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != nullptr;
}

int VciCollectorLink::send(const std::vector<uint8_t>& frame) {
    std::shared_ptr<HxVciDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The copy keeps the device alive if detach() runs during the send.
        device = m_device;
    }
    return device ? device->send(frame) : -102;
}

bool SteadyCollectorClock::waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                                   int timeoutMs, const std::function<bool()>& done) {
    if (timeoutMs <= 0)
        return done();
    return condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

} // namespace VCITool

/*
 * Joins a send window to the real devices by passing each call on to the device manager, the
 * configuration store or a sequence sender that the port creates for itself. Devices are looked up
 * by index on every call, so no device handle is kept between calls. The sequence calls all reach
 * the same sender, and its completion signal comes out again as the port's own signal.
 */
#include "monitor/send/HxVciSendPort.h"

#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciSequenceSender.h"
#include "vci/HxVciTypes.h"

HxVciDeviceSendPort::HxVciDeviceSendPort(QObject* parent)
    : HxVciDeviceSendPort(HxVciDeviceManager::getInstance(), HxVciConfigManager::getInstance(), parent) {}

// The sender has this port as its Qt parent and is destroyed with it. The manager and the store
// are held by reference only and must outlive the port.
HxVciDeviceSendPort::HxVciDeviceSendPort(HxVciDeviceManager& manager, HxVciConfigManager& store, QObject* parent)
    : HxVciSendPort(parent), m_manager(manager), m_store(store),
      m_sequence(new HxVciSequenceSender(manager, this)) {
    // Emitted on the sender's thread; whoever listens decides how to cross.
    connect(m_sequence, &HxVciSequenceSender::sequenceSendCompleted, this, &HxVciSendPort::sequenceSendCompleted,
            Qt::DirectConnection);
}

int HxVciDeviceSendPort::clientCount(int device) const {
    return m_manager.clientCount(device);
}

void HxVciDeviceSendPort::addClient(int device) {
    m_manager.addClient(device);
}

void HxVciDeviceSendPort::removeClient(int device) {
    m_manager.removeClient(device);
}

Common::PeriodSender* HxVciDeviceSendPort::periodSender(int device) const {
    return m_manager.getPeriodSender(device);
}

int HxVciDeviceSendPort::sendFrame(int device, const std::vector<uint8_t>& frame) {
    // The shared pointer keeps the device object alive until the send returns, even if the manager
    // lets go of it in the meantime.
    const std::shared_ptr<HxVciDevice> handle = m_manager.getDevice(device);
    if (!handle || !handle->isOpen())
        return -102;
    return handle->send(frame);
}

bool HxVciDeviceSendPort::isDeviceOpen(int device) const {
    const std::shared_ptr<HxVciDevice> handle = m_manager.getDevice(device);
    return handle && handle->isOpen();
}

bool HxVciDeviceSendPort::hasOpenChannel(int device, int protocol) const {
    // Every protocol value other than LIN is answered from the CAN channels.
    return protocol == HxVciProtocolLin ? m_store.hasOpenLinChannel(device) : m_store.hasOpenCanChannel(device);
}

bool HxVciDeviceSendPort::startSequence(int device, std::vector<Common::SendFrame> frames, bool periodic,
                                        uint64_t count, uint32_t intervalMs) {
    return m_sequence->start(device, std::move(frames), periodic, count, intervalMs);
}

void HxVciDeviceSendPort::stopSequence() {
    m_sequence->stop();
}

bool HxVciDeviceSendPort::isSequenceRunning() const {
    return m_sequence->isRunning();
}

int HxVciDeviceSendPort::updateSequenceData(uint64_t key, const std::vector<char>& data) {
    return m_sequence->updateData(key, data);
}

/*
 * Connects a device from the manager to a Common::SequenceSender that is created anew for each
 * accepted start. start checks the request, prepareSender wires the two callbacks, and the sender
 * then runs until it completes or stop is called. m_running is the shared state: start raises it,
 * and stop, the destructor or onCompleted lowers it, whichever comes first.
 */
#include "vci/HxVciSequenceSender.h"

#include "common/log/HxLog.h"
#include "hxcommon/SequenceSender.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

HxVciSequenceSender::HxVciSequenceSender(QObject* parent)
    : HxVciSequenceSender(HxVciDeviceManager::getInstance(), parent) {}

HxVciSequenceSender::HxVciSequenceSender(HxVciDeviceManager& manager, QObject* parent)
    : QObject(parent), m_manager(&manager) {}

HxVciSequenceSender::~HxVciSequenceSender() {
    if (m_running.exchange(false) && m_sender)
        m_sender->stop();
    // m_running is declared after m_sender and would be destroyed before it, while onCompleted
    // still writes to it. Ending the sender here keeps both alive for that last callback.
    m_sender.reset(); // joins a sequence that is just completing
}

bool HxVciSequenceSender::start(int deviceIndex, std::vector<Common::SendFrame> frames, bool flag, uint64_t count,
                                uint32_t interval) {
    if (m_running.load()) {
        logWarning("Sequence sender is already running for device {}", deviceIndex);
        return false;
    }
    // Tested before prepareSender, so a refused call leaves the previous sender in place.
    if (frames.empty()) {
        logError("Send queue is empty for device {}", deviceIndex);
        return false;
    }
    if (!prepareSender(deviceIndex)) {
        logError("Failed to initialize sequence sender for device {}", deviceIndex);
        return false;
    }
    m_sender->setConfig(flag, count, interval);
    // Set before the thread can complete, so a very short sequence cannot
    // clear the flag before it is raised.
    m_running = true;
    if (m_sender->start(std::move(frames)) != 0) {
        m_running = false;
        logError("Failed to start sequence sending for device {}", deviceIndex);
        return false;
    }
    return true;
}

bool HxVciSequenceSender::prepareSender(int deviceIndex) {
    std::shared_ptr<HxVciDevice> device = m_manager->getDevice(deviceIndex);
    if (!device || !device->isOpen()) {
        logError("Device {} handle not found", deviceIndex);
        return false;
    }
    m_sender = std::make_unique<Common::SequenceSender>();
    m_sender->setSendCallback([device](const std::vector<uint8_t>& bytes, int) { return device->send(bytes); });
    m_sender->setCompletionCallback([this](int result) { onCompleted(result); });
    return true;
}

void HxVciSequenceSender::onCompleted(int result) {
    // Lowered before the signal, so a directly connected slot already sees isRunning() as false.
    m_running = false;
    if (result < 0)
        logError("Sequence sending failed, error: {}", result);
    else
        logInfo("Sequence sending completed successfully");
    emit sequenceSendCompleted(result);
}

void HxVciSequenceSender::stop() {
    if (m_running.exchange(false) && m_sender)
        m_sender->stop();
}

int HxVciSequenceSender::updateData(uint64_t key, const std::vector<char>& data) {
    // Returns -1 when no sequence runs or the data is empty; otherwise the sender's own result is
    // passed on.
    if (!m_running.load() || !m_sender || data.empty())
        return -1;
    return m_sender->updateData(key, data);
}

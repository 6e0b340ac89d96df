/*
 * Passes CAN frames between a device shared by several channels and the one session that reads
 * them. The device calls onCanMessages with batches; frames of the right channel, kind and
 * identifier go through push into a concurrent queue, from which receive takes them on the
 * session's thread. Sending bypasses the queue and goes straight to the device.
 */
#include "diag/uds/Communicator.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "common/log/HxLog.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciWireFrame.h"

namespace vci::uds {

namespace {
constexpr uint8_t kKindReceived = 2;
}

Communicator::Communicator(const UdsSessionConfig& config)
    : Communicator(config, HxVciDeviceManager::getInstance()) {}

Communicator::Communicator(const UdsSessionConfig& config, HxVciDeviceManager& manager) : m_config(&config) {
    m_device = manager.getDevice(config.deviceIndex);
    if (!m_device) {
        logError("[VCI-UDS-COMM] Failed to get VCI device handle for device index {}.", config.deviceIndex);
        throw std::runtime_error("Failed to get VCI device handle.");
    }
    // Subscribing comes last because batches may arrive from here on; the queue and m_config are
    // already set up. If the device is missing, the throw above leaves no subscription behind.
    m_device->subscribeCan(this, [this](const std::vector<_HxVciMessage>& batch) { onCanMessages(batch); });
}

Communicator::~Communicator() {
    if (m_device)
        m_device->unsubscribeCan(this);
}

bool Communicator::wanted(uint32_t id) const {
    return id == m_config->response_id || (id >= m_config->funcResMin && id <= m_config->funcResMax);
}

void Communicator::push(const _HxVciCanDataType& frame) {
    // Single producer (the device's receive thread): the size check and the
    // drop cannot race another push.
    if (m_queue.size_approx() >= kQueueCapacity) {
        _HxVciCanDataType oldest;
        // The reader may have emptied the queue since the size check; then nothing is dropped or
        // counted. The warning appears for drop 1, 1000, 2000 and so on, so a busy bus does not
        // flood the log.
        if (m_queue.try_dequeue(oldest)) {
            const uint64_t dropped = ++m_dropped;
            if (dropped == 1 || dropped % 1000 == 0)
                logWarning("[VCI-UDS-COMM] Receive queue full ({} frames): dropped the oldest, {} dropped so far.",
                           kQueueCapacity, dropped);
        }
    }
    m_queue.enqueue(frame);
}

void Communicator::onCanMessages(const std::vector<_HxVciMessage>& batch) {
    const int channel = m_config->channelIndex;
    for (const _HxVciMessage& message : batch) {
        if (message.channelIndex != channel)
            continue;
        _HxVciCanDataType frame;
        std::memcpy(&frame, message.payload, sizeof(frame));
        if (frame.kind != kKindReceived || !wanted(frame.id))
            continue;
        push(frame);
    }
}

std::optional<_HxVciCanDataType> Communicator::receive(uint64_t timeoutMs) {
    _HxVciCanDataType frame;
    if (timeoutMs == 0)
        return m_queue.try_dequeue(frame) ? std::optional(frame) : std::nullopt;
    if (m_queue.wait_dequeue_timed(frame, std::chrono::milliseconds(timeoutMs)))
        return frame;
    return std::nullopt;
}

bool Communicator::send(const _HxVciCanDataType& frame) {
    if (!m_device) {
        logWarning("[VCI-UDS-COMM] Send failed: VCI device handle is null or device is shutdown.");
        return false;
    }
    // The device layer reports success as 0, which becomes true here.
    return m_device->send(buildCanTransmitFrame(uint8_t(m_config->channelIndex & 0xFF), frame)) == 0;
}

void Communicator::wakeReceiver() {
    // This record skips the filters and the cap. With no receive waiting, it stays queued for the
    // next receive or clearRxQueue.
    m_queue.enqueue(_HxVciCanDataType());
}

void Communicator::clearRxQueue() {
    _HxVciCanDataType frame;
    while (m_queue.try_dequeue(frame)) {
    }
}

} // namespace vci::uds

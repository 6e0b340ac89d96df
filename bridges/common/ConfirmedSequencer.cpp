/*
 * Drives a queue of frames through one device, sending the next only after the echo of the last. A
 * derived class calls startSequence(), enqueues its frames and calls processNextMessage(); from
 * there the echoes carry the command on. onCanMessages() runs on the device's receive thread and
 * shares only the atomic pending identifier and channel with the GUI thread, to which it posts
 * each match. Success, a failed send and the timeout all end in finishSequence().
 */
#include "ConfirmedSequencer.h"

#include <QMetaObject>
#include <QMetaType>
#include <cstring>

#include "bridges/common/VciChannelSelection.h"
#include "common/log/HxLog.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

namespace bridges {

namespace {
std::atomic<int> g_budgetMs{ConfirmedSequencer::DefaultSequenceBudgetMs};
}

// Zero or a negative value restores the default; a new budget counts from the next
// startSequence(), as a running timer keeps its own.
void ConfirmedSequencer::setSequenceBudgetMs(int ms) { g_budgetMs.store(ms > 0 ? ms : DefaultSequenceBudgetMs); }
int ConfirmedSequencer::sequenceBudgetMs() { return g_budgetMs.load(); }

ConfirmedSequencer::ConfirmedSequencer(SequencerFlavour flavour, VciChannelSelection& selection, QObject* parent)
    : QObject(parent), m_flavour(std::move(flavour)), m_selection(selection), m_timer(new QTimer(this)),
      m_pendingCanId(m_flavour.noPending) {
    // The queued call in onCanMessages() passes its argument by type name, so the name must be
    // registered first.
    qRegisterMetaType<uint32_t>("uint32_t");
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ConfirmedSequencer::onSequenceTimeout);
}

// The subscription's callback captured this object, so it has to end before the members go.
ConfirmedSequencer::~ConfirmedSequencer() {
    releaseDevice();
    m_queue.clear();
}

// With no channel chosen, -1 would come out as 255, so ask only after connecting.
uint8_t ConfirmedSequencer::vciChannel() const { return uint8_t(m_selection.getVciChannelIndex()); }

// The running timer is the busy flag. A refused start leaves the running command's queue alone, so
// frames may be enqueued only after this returned true, or they would join that command.
bool ConfirmedSequencer::startSequence() {
    if (m_timer->isActive()) {
        emit errorOccurred(m_flavour.busyText);
        return false;
    }
    if (!connectDevice()) {
        if (!m_flavour.notConnectedText.isEmpty())
            emit errorOccurred(m_flavour.notConnectedText);
        return false;
    }
    // Started once and not renewed per frame: with 5000 ms, ten frames share those five seconds.
    m_timer->start(sequenceBudgetMs());
    return true;
}

// A failure is reported once: here when notConnectedText is empty, otherwise by startSequence().
bool ConfirmedSequencer::connectDevice() {
    const bool reportOwnReasons = m_flavour.notConnectedText.isEmpty();
    if (m_flavour.keepDevice && m_device) {
        // The held device serves while it is still the selected one and open;
        // a different choice or a closed device is connected anew.
        if (m_device->deviceIndex() == m_selection.getVciDeviceIndex() && m_device->isOpen())
            return true;
    }
    releaseDevice();
    // Without a full selection, a single open channel is taken and stored, so onCanMessages()
    // filters on it too.
    if (!m_selection.hasVciChannel()) {
        int device = -1, channel = -1;
        if (!HxVciConfigManager::getInstance().findSingleOpenCanChannel(device, channel)) {
            if (reportOwnReasons)
                emit errorOccurred(m_flavour.noChannelText);
            return false;
        }
        m_selection.setVciDeviceIndex(device);
        m_selection.setVciChannelIndex(channel);
        emit autoConnected(device, channel);
    }
    std::shared_ptr<HxVciDevice> device = HxVciDeviceManager::getInstance().getDevice(m_selection.getVciDeviceIndex());
    if (!device) {
        if (reportOwnReasons)
            emit errorOccurred(m_flavour.noHandleText);
        return false;
    }
    m_device = std::move(device);
    m_device->subscribeCan(this, [this](const std::vector<_HxVciMessage>& batch) { onCanMessages(batch); });
    return true;
}

void ConfirmedSequencer::releaseDevice() {
    if (!m_device)
        return;
    m_device->unsubscribeCan(this);
    m_device.reset();
}

void ConfirmedSequencer::enqueue(uint32_t canId, std::vector<uint8_t> packet) {
    m_queue.push_back(SequenceMessage{canId, std::move(packet)});
}

void ConfirmedSequencer::processNextMessage() {
    if (m_queue.empty()) {
        finishSequence(true, m_flavour.successText);
        return;
    }
    SequenceMessage message = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_flavour.logProgress)
        logInfo("Processing next message in queue. ID: 0x{:X}, {} messages remaining.", message.canId, m_queue.size());
    bool sent = false;
    if (m_device) {
        // Set before sending, because the echo can reach the receive thread before send() returns.
        m_pendingCanId.store(message.canId);
        sent = m_device->send(message.packet) == 0;
        if (!sent)
            m_pendingCanId.store(m_flavour.noPending);
    }
    if (!sent)
        finishSequence(false, m_flavour.sendFailedText(message.canId));
}

// The signals come last: a slot connected to them then finds the timer stopped and the queue
// empty, and can start the next command at once.
void ConfirmedSequencer::finishSequence(bool success, const QString& message) {
    if (!m_flavour.keepDevice)
        releaseDevice();
    m_timer->stop();
    m_pendingCanId.store(m_flavour.noPending);
    m_queue.clear();
    if (success)
        emit commandSucceeded(message);
    else
        emit errorOccurred(message);
}

void ConfirmedSequencer::onCanMessages(const std::vector<_HxVciMessage>& batch) {
    // Device receive thread: look, never change; the GUI thread checks again.
    const uint32_t pending = m_pendingCanId.load();
    if (pending == m_flavour.noPending)
        return;
    // Read anew for each batch, so a held device follows a channel change without a new
    // subscription.
    const int channel = m_selection.getVciChannelIndex();
    for (const _HxVciMessage& message : batch) {
        if (message.channelIndex != channel)
            continue;
        _HxVciCanDataType frame;
        std::memcpy(&frame, message.payload, sizeof frame);
        // Only transmit echoes count; a received frame with the same identifier confirms nothing.
        if (frame.kind != HxVciCanKindTx || frame.id != pending)
            continue;
        QMetaObject::invokeMethod(this, "onConfirmationReceived_mainThread", Qt::QueuedConnection,
                                  Q_ARG(uint32_t, pending));
        // One frame is outstanding at a time, so one match per batch is enough.
        return;
    }
}

void ConfirmedSequencer::onConfirmationReceived_mainThread(uint32_t message_id) {
    // The command may have timed out while this call was queued; with nothing or another
    // identifier pending, it is dropped.
    const uint32_t pending = m_pendingCanId.load();
    if (pending == m_flavour.noPending || pending != message_id)
        return;
    if (m_flavour.logProgress)
        logInfo("Command with ID 0x{:X} successfully confirmed.", message_id);
    m_pendingCanId.store(m_flavour.noPending);
    processNextMessage();
}

void ConfirmedSequencer::onSequenceTimeout() {
    // Read before finishSequence() clears it, so the text can name the unanswered frame.
    const uint32_t pending = m_pendingCanId.load();
    if (m_flavour.logProgress)
        logWarning("Sequence timed out. Last sent command ID was 0x{:X}.", pending);
    finishSequence(false, m_flavour.timeoutText(pending, m_flavour.noPending));
}

} // namespace bridges

#include "monitor/send/HxVciSendController.h"

#include <QTimer>
#include <QWidget>
#include <set>

#include "common/log/HxLog.h"
#include "hxcommon/PeriodSender.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/send/HxVciSendPort.h"
#include "vci/HxVciTypes.h"

using Common::UiPrompt;

namespace {

// The device's periodic sender keys a row by (window type, channel, row); two
// windows of one type would replace and clear each other's rows. Each window
// takes an owner byte of its own for bits 40..47 (channels fit in bits 32..39).
constexpr int kOwnerShift = 40;
constexpr uint64_t kOwnerBits = uint64_t(0xFF) << kOwnerShift;
constexpr uint64_t kTypeAndOwnerBits = (uint64_t(0xFFFF) << 48) | kOwnerBits;

std::set<uint8_t>& ownersInUse() { // GUI thread only
    static std::set<uint8_t> owners;
    return owners;
}

uint8_t takeOwner() {
    std::set<uint8_t>& used = ownersInUse();
    for (int owner = 1; owner <= 0xFF; ++owner)
        if (used.insert(uint8_t(owner)).second)
            return uint8_t(owner);
    return 0; // more than 255 send windows alive: the rest share owner 0
}

} // namespace

HxVciSendController::HxVciSendController(uint8_t windowType, HxVciSendSource& source, HxVciSendPort& port,
                                         QWidget* promptParent, QObject* parent)
    : QObject(parent), m_windowType(windowType), m_owner(takeOwner()), m_source(source), m_port(port),
      m_promptParent(promptParent) {
    // The sequence sender reports from its own thread: the end of a send is
    // handled from the event loop, never inside the sender.
    connect(&m_port, &HxVciSendPort::sequenceSendCompleted, this, &HxVciSendController::onSequenceSendStopped,
            Qt::QueuedConnection);
}

HxVciSendController::~HxVciSendController() {
    if (m_owner != 0)
        ownersInUse().erase(m_owner);
}

uint64_t HxVciSendController::ownKey(uint64_t rowKey) const {
    return (rowKey & ~kOwnerBits) | (uint64_t(m_owner) << kOwnerShift);
}

int HxVciSendController::protocol() const {
    return isLinWindowType(m_windowType) ? HxVciProtocolLin : HxVciProtocolCan;
}

void HxVciSendController::toggleSendMode(bool periodic) {
    if (m_sending)
        stopSending(true, false);
    else
        m_sending = startSending(periodic);
    emit stateChanged();
}

bool HxVciSendController::bindDevice() {
    if (m_boundDevice != -1)
        return true;
    const int device = m_source.sendDeviceIndex();
    if (device == -1)
        return false;
    if (m_port.clientCount(device) > 0) {
        const auto answer = UiPrompt::question(
            m_promptParent, tr("Warning"),
            tr("Device%1 is currently being used by other windows. Continue sending may affect the data being "
               "sent. Continue sending?")
                .arg(device),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    m_boundDevice = device;
    m_port.addClient(device);
    emit stateChanged();
    return true;
}

bool HxVciSendController::startSending(bool periodic) {
    if (!bindDevice())
        return false;
    m_sendingKey = 0;
    int mode = Idle;
    std::vector<Common::SendFrame> frames;
    if (m_windowType == HxVciWindowLdf) {
        m_sendingKey = m_source.sendingKeyForStart();
        if (m_source.collectScheduleFrames(frames))
            mode = startSequenceSend(std::move(frames), periodic);
    } else if (periodic) {
        Common::PeriodSender* sender = m_port.periodSender(m_boundDevice);
        if (sender && m_source.collectCheckedFrames(frames)) {
            for (Common::SendFrame& frame : frames)
                frame.key = ownKey(frame.key);
            if (sender->addFrames(frames) > 0)
                mode = Periodic;
            else
                UiPrompt::critical(m_promptParent, tr("Error"), tr("Failed to start period send"));
        }
    } else if (m_source.collectCheckedFrames(frames)) {
        mode = startSequenceSend(std::move(frames), false);
    }
    if (mode != Idle) {
        m_sendStates.insert(uint16_t(m_sendingKey), mode);
        return true;
    }
    releaseDeviceIfIdle();
    return false;
}

int HxVciSendController::startSequenceSend(std::vector<Common::SendFrame> frames, bool periodic) {
    // The boxes are read here only: changing them while sending waits for
    // the next start.
    if (m_port.startSequence(m_source.sendDeviceIndex(), std::move(frames), periodic, m_source.sendTimes(),
                             m_source.roundDelayMs())) {
        m_sequenceKey = m_sendingKey;
        return periodic ? ScheduleTable : Sequence;
    }
    UiPrompt::critical(m_promptParent, tr("Error"),
                       tr("Failed to start %1 send").arg(periodic ? QStringLiteral("period") : QStringLiteral("sequence")));
    return Idle;
}

void HxVciSendController::releaseDeviceIfIdle() {
    if (!m_sendStates.isEmpty() || m_boundDevice == -1)
        return;
    m_port.removeClient(m_boundDevice);
    m_boundDevice = -1;
    emit stateChanged();
}

bool HxVciSendController::stopSending(bool stopSenders, bool all) {
    if (all) {
        if (stopSenders && m_boundDevice != -1)
            for (int mode : m_sendStates)
                stopMode(mode);
        m_sendStates.clear();
    } else {
        const auto it = m_sendStates.find(uint16_t(m_sendingKey));
        if (it != m_sendStates.end()) {
            if (stopSenders)
                stopMode(it.value());
            m_sendStates.erase(it);
        }
    }
    if (m_sendStates.isEmpty() && m_boundDevice != -1) {
        m_port.removeClient(m_boundDevice);
        m_boundDevice = -1;
    }
    m_sending = false;
    emit stateChanged();
    return false;
}

void HxVciSendController::stopMode(int mode) {
    if (m_boundDevice == -1)
        return;
    switch (mode) {
    case Sequence:
    case ScheduleTable:
        m_port.stopSequence();
        break;
    case Periodic:
        // This window's frames only: another window of the same type on the
        // device goes on sending.
        if (Common::PeriodSender* sender = m_port.periodSender(m_boundDevice))
            sender->clearKeys(kTypeAndOwnerBits, ownKey(uint64_t(m_windowType) << 48));
        break;
    default:
        break;
    }
}

void HxVciSendController::sendSingle(int row) {
    Common::SendFrame frame;
    if (!m_source.buildSendFrame(row, frame))
        return;
    const int device = m_source.sendDeviceIndex();
    if (!m_port.isDeviceOpen(device)) {
        UiPrompt::critical(m_promptParent, tr("Error"),
                           tr("Please turn on the %1 first and enable send channel").arg(m_source.sendDeviceText()));
        return;
    }
    const int result = m_port.sendFrame(device, frame.data);
    if (result < 0)
        UiPrompt::warning(m_promptParent, tr("Send Error"),
                          tr("Failed to send message. Error code: ") + QString::number(result));
}

void HxVciSendController::onRowCheckChanged(int row, bool checked) {
    if (currentMode() != Periodic || !m_sending)
        return;
    Common::SendFrame frame;
    if (!m_source.buildSendFrame(row, frame))
        return;
    Common::PeriodSender* sender = m_port.periodSender(m_boundDevice);
    if (!sender)
        return;
    frame.key = ownKey(frame.key);
    if (checked)
        sender->addFrame(frame);
    else
        sender->removeFrame(frame.key);
}

void HxVciSendController::updatePeriodicRow(int row) {
    if (currentMode() != Periodic || !m_sending)
        return;
    Common::SendFrame frame;
    if (!m_source.buildSendFrame(row, frame))
        return;
    if (Common::PeriodSender* sender = m_port.periodSender(m_boundDevice))
        sender->updateData(ownKey(frame.key), frame.data);
}

void HxVciSendController::updateScheduleRow(int row) {
    Common::SendFrame frame;
    if (!m_source.buildSendFrame(row, frame))
        return;
    m_port.updateSequenceData(frame.key, std::vector<char>(frame.data.begin(), frame.data.end()));
}

void HxVciSendController::onVciStatusChanged(int deviceIndex, uint8_t cmd) {
    if (m_sendStates.isEmpty() || deviceIndex != m_boundDevice)
        return;
    if (cmd == HxVciStatusDeviceClosed) {
        endByStatus(deviceIndex);
        return;
    }
    const bool ownBusClosed = isLinWindowType(m_windowType) ? cmd == HxVciStatusLinClosed
                                                           : cmd == HxVciStatusCanClosed;
    if (!ownBusClosed)
        return;
    if (m_source.areCheckedRowChannelsOpen() && m_port.hasOpenChannel(deviceIndex, protocol()))
        return;
    endByStatus(deviceIndex);
}

void HxVciSendController::endByStatus(int deviceIndex) {
    stopSending(true, true);
    // Shown from the event loop: the status arrives inside the device
    // layer's notification, which must not wait for the user.
    QTimer::singleShot(0, this, [this, deviceIndex] {
        UiPrompt::critical(m_promptParent, tr("Error"),
                           tr("Device%1 is closed or select row channel is closed").arg(deviceIndex));
    });
}

void HxVciSendController::onSequenceSendStopped(int errorCode) {
    // A completion queued before its send was stopped (or before a new one
    // started) has nothing left to end.
    const int mode = m_sendStates.value(uint16_t(m_sequenceKey), Idle);
    if ((mode != Sequence && mode != ScheduleTable) || m_port.isSequenceRunning())
        return;
    if (errorCode != 0)
        UiPrompt::critical(m_promptParent, tr("Error"),
                           tr("Sequential send exception exit, error: %2").arg(errorCode));
    // The finished send is the sequence's own key, also when an LDF window
    // has another channel selected by now.
    const int selected = m_sendingKey;
    m_sendingKey = m_sequenceKey;
    stopSending(false, false);
    m_sendingKey = selected;
    m_sending = currentMode() != Idle;
    emit stateChanged();
}

void HxVciSendController::selectSendingKey(int key) {
    m_sending = false;
    const int mode = m_sendStates.value(uint16_t(key), Idle);
    if (mode != Idle) {
        m_sending = true;
        m_sendingKey = key;
    }
    emit stateChanged();
}

void HxVciSendController::setNoMaster(bool noMaster) {
    m_noMaster = noMaster;
    emit stateChanged();
}

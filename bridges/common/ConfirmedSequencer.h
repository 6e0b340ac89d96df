#pragma once
// Sends one user command to a sensor gateway as a queue of CAN frames,
// strictly one at a time: a frame goes out, the device's echo of it (kind 1,
// same channel and identifier) confirms it, then the next goes out. The
// command ends when the queue is empty, at the first send failure, or when
// one timer for the whole command runs out. The PSI5 and SENT devices are
// two flavours of it; the flavour holds every difference (texts, the "no
// frame pending" value, whether the device handle outlasts a command).

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciDevice;

namespace bridges {

class VciChannelSelection;

struct SequenceMessage {
    uint32_t canId = 0;          // the identifier whose echo confirms it
    std::vector<uint8_t> packet; // the transmit frame as handed to the device
};

struct SequencerFlavour {
    uint32_t noPending = 0;
    // Keep the device handle and its subscription after a command (SENT);
    // else they are taken at the start of every command and let go at its end.
    bool keepDevice = false;
    bool logProgress = false;
    QString busyText;
    // Empty: connectDevice reports its own reasons; else this one text for
    // any failure to connect.
    QString notConnectedText;
    QString noChannelText;
    QString noHandleText;
    QString successText;
    std::function<QString(uint32_t id)> sendFailedText;
    std::function<QString(uint32_t pending, uint32_t noPending)> timeoutText;
};

class ConfirmedSequencer : public QObject {
    Q_OBJECT
public:
    // The whole command's budget; only tests lower it.
    static constexpr int DefaultSequenceBudgetMs = 5000;
    static void setSequenceBudgetMs(int ms);
    static int sequenceBudgetMs();

    ~ConfirmedSequencer() override;

    bool isBusy() const { return m_timer->isActive(); }
    bool isSubscribed() const { return m_device != nullptr; }
    uint32_t pendingCanId() const { return m_pendingCanId.load(); }

signals:
    void autoConnected(int device_index, int channel_index);
    void errorOccurred(QString message);
    void commandSucceeded(QString message);

protected:
    ConfirmedSequencer(SequencerFlavour flavour, VciChannelSelection& selection, QObject* parent);

    // Checks the running state and connects; false (with the error emitted)
    // when the command cannot start.
    bool startSequence();
    void enqueue(uint32_t canId, std::vector<uint8_t> packet);
    void processNextMessage();
    void finishSequence(bool success, const QString& message);
    // True when a device handle is held (connecting when needed); emits no
    // text when the flavour gives one to the caller.
    bool connectDevice();
    void releaseDevice();
    uint8_t vciChannel() const;
    std::shared_ptr<HxVciDevice> device() const { return m_device; }

private slots:
    void onSequenceTimeout();
    void onConfirmationReceived_mainThread(uint32_t message_id);

private:
    void onCanMessages(const std::vector<_HxVciMessage>& batch);

    SequencerFlavour m_flavour;
    VciChannelSelection& m_selection;
    std::shared_ptr<HxVciDevice> m_device;
    QTimer* m_timer;
    std::atomic<uint32_t> m_pendingCanId;
    std::deque<SequenceMessage> m_queue;
};

} // namespace bridges

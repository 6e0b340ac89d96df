#pragma once
// The sending of one send window: single sends, periodic sending through the
// device's periodic sender, sequences and LDF schedule tables through the
// window's sequence sender, the device the window binds while it sends, and
// the end of sending when the device or a row's channel closes.
//
// GUI thread only. It reads the rows through HxVciSendSource (the table
// asks its own questions and shows its own row messages) and reaches the
// device through HxVciSendPort. The window redraws its buttons on
// stateChanged() from isSending(), currentMode() and boundDevice().

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

#include "hxcommon/SendFrame.h"

class HxVciSendPort;
class QWidget;

// What sending needs of the send table.
class HxVciSendSource {
public:
    virtual ~HxVciSendSource() = default;
    virtual int sendDeviceIndex() const = 0; // -1 with an empty device list
    virtual QString sendDeviceText() const = 0;
    // Each shows the message of the first row that fails, then false.
    virtual bool collectCheckedFrames(std::vector<Common::SendFrame>& frames) = 0;
    virtual bool collectScheduleFrames(std::vector<Common::SendFrame>& frames) = 0;
    virtual bool buildSendFrame(int row, Common::SendFrame& frame) = 0;
    virtual bool areCheckedRowChannelsOpen() const = 0;
    virtual uint64_t sendTimes() const = 0;
    virtual uint32_t roundDelayMs() const = 0;
    // LDF windows send per LIN channel: the selected one; 0 elsewhere.
    virtual int sendingKeyForStart() const = 0;
};

class HxVciSendController : public QObject {
    Q_OBJECT
public:
    enum Mode { Idle = 0, Sequence = 1, Periodic = 2, ScheduleTable = 3 };

    HxVciSendController(uint8_t windowType, HxVciSendSource& source, HxVciSendPort& port,
                        QWidget* promptParent, QObject* parent = nullptr);
    ~HxVciSendController() override;

    // The sequence (false) and period (true) buttons.
    void toggleSendMode(bool periodic);
    bool startSending(bool periodic);
    int startSequenceSend(std::vector<Common::SendFrame> frames, bool periodic);
    bool stopSending(bool stopSenders, bool all);

    void sendSingle(int row);
    // A row's check changed while the window may be sending periodically.
    void onRowCheckChanged(int row, bool checked);
    // New data bytes of a row: the running periodic frame follows them.
    void updatePeriodicRow(int row);
    // New data bytes of a schedule-table frame.
    void updateScheduleRow(int row);

    void onVciStatusChanged(int deviceIndex, uint8_t cmd);
    void onSequenceSendStopped(int errorCode);

    // LDF windows: the LIN channel now selected; the sending flag follows
    // the state stored for it.
    void selectSendingKey(int key);
    void setNoMaster(bool noMaster);

    bool isSending() const { return m_sending; }
    bool noMaster() const { return m_noMaster; }
    int boundDevice() const { return m_boundDevice; }
    int sendingKey() const { return m_sendingKey; }
    // Mode of the selected key's send, 0 when it does not send.
    int currentMode() const { return m_sendStates.value(uint16_t(m_sendingKey), Idle); }
    bool hasSendStates() const { return !m_sendStates.isEmpty(); }
    int modeOf(int key) const { return m_sendStates.value(uint16_t(key), Idle); }

signals:
    void stateChanged();

private:
    void stopMode(int mode);
    void releaseDeviceIfIdle();
    bool bindDevice();
    void endByStatus(int deviceIndex);
    int protocol() const;
    // The row's key with this window's owner byte (key bits 40..47), so rows
    // of another window of the same type on the device stay apart from ours.
    uint64_t ownKey(uint64_t rowKey) const;

    const uint8_t m_windowType;
    const uint8_t m_owner; // 1..255 while this window lives; 0 when all are taken
    HxVciSendSource& m_source;
    HxVciSendPort& m_port;
    QPointer<QWidget> m_promptParent;
    bool m_noMaster = false;
    bool m_sending = false;
    int m_boundDevice = -1;
    int m_sendingKey = 0;
    int m_sequenceKey = 0; // the key whose send runs on the sequence sender
    QHash<uint16_t, int> m_sendStates;
};

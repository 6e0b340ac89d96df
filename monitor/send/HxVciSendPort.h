#pragma once
// What a send window needs of the device side: the user count of a device,
// its periodic sender, the window's own sequence sender, single sends and
// the open channels. HxVciDeviceSendPort is the device manager's; tests put
// a recording fake in its place.

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "hxcommon/SendFrame.h"

namespace Common {
class PeriodSender;
}
class HxVciConfigManager;
class HxVciDeviceManager;
class HxVciSequenceSender;

class HxVciSendPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HxVciSendPort() override = default;

    virtual int clientCount(int device) const = 0;
    virtual void addClient(int device) = 0;
    virtual void removeClient(int device) = 0;
    // Null when the device is not open.
    virtual Common::PeriodSender* periodSender(int device) const = 0;
    // 0 sent, -102 device not open, or the device's send error.
    virtual int sendFrame(int device, const std::vector<uint8_t>& frame) = 0;
    virtual bool isDeviceOpen(int device) const = 0;
    // protocol 1 CAN, 5 LIN
    virtual bool hasOpenChannel(int device, int protocol) const = 0;

    // The window's sequence sender; completion is reported by the signal,
    // from any thread.
    virtual bool startSequence(int device, std::vector<Common::SendFrame> frames, bool periodic, uint64_t count,
                               uint32_t intervalMs) = 0;
    virtual void stopSequence() = 0;
    virtual bool isSequenceRunning() const = 0;
    virtual int updateSequenceData(uint64_t key, const std::vector<char>& data) = 0;

signals:
    void sequenceSendCompleted(int errorCode);
};

class HxVciDeviceSendPort : public HxVciSendPort {
    Q_OBJECT
public:
    explicit HxVciDeviceSendPort(QObject* parent = nullptr);
    HxVciDeviceSendPort(HxVciDeviceManager& manager, HxVciConfigManager& store, QObject* parent = nullptr);

    int clientCount(int device) const override;
    void addClient(int device) override;
    void removeClient(int device) override;
    Common::PeriodSender* periodSender(int device) const override;
    int sendFrame(int device, const std::vector<uint8_t>& frame) override;
    bool isDeviceOpen(int device) const override;
    bool hasOpenChannel(int device, int protocol) const override;
    bool startSequence(int device, std::vector<Common::SendFrame> frames, bool periodic, uint64_t count,
                       uint32_t intervalMs) override;
    void stopSequence() override;
    bool isSequenceRunning() const override;
    int updateSequenceData(uint64_t key, const std::vector<char>& data) override;

private:
    HxVciDeviceManager& m_manager;
    HxVciConfigManager& m_store;
    HxVciSequenceSender* m_sequence; // Qt child
};

#pragma once
// Sends a list of wire frames to one device as a timed sequence through
// Common::SequenceSender, refuses a second start while one runs, forwards
// live data changes and reports the end with sequenceSendCompleted. The send
// callback holds the device by shared ownership, so the device outlives a
// running sequence even when the manager drops it meanwhile.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "hxcommon/SendFrame.h"

namespace Common {
class SequenceSender;
}
class HxVciDeviceManager;

class HxVciSequenceSender : public QObject {
    Q_OBJECT
public:
    explicit HxVciSequenceSender(QObject* parent = nullptr);
    // Public so tests can use a manager of their own.
    HxVciSequenceSender(HxVciDeviceManager& manager, QObject* parent = nullptr);
    ~HxVciSequenceSender() override;

    bool start(int deviceIndex, std::vector<Common::SendFrame> frames, bool flag, uint64_t count, uint32_t interval);
    void stop();
    int updateData(uint64_t key, const std::vector<char>& data);
    bool isRunning() const { return m_running.load(); }

signals:
    void sequenceSendCompleted(int errorCode);

private:
    bool prepareSender(int deviceIndex);
    void onCompleted(int result);

    HxVciDeviceManager* m_manager;
    std::unique_ptr<Common::SequenceSender> m_sender;
    std::atomic<bool> m_running{false};
};

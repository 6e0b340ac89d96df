#pragma once
// Owns the open HXVCI devices of the process (shared with the tools that
// hold one while they run), forwards the manager-wide status, CAN and LIN
// callbacks, and keeps the global time base and the timestamp display mode.

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hxcommon/UnifiedTimeManager.h"
#include "vci/HxVciTypes.h"

class HxVciConfigManager;
class HxVciDevice;
namespace Common {
class PeriodSender;
}

class HxVciDeviceManager {
public:
    static HxVciDeviceManager& getInstance();

    // Public so tests can run a manager of their own; the program uses
    // getInstance(). Works on the process-wide channel store.
    HxVciDeviceManager();
    ~HxVciDeviceManager();
    HxVciDeviceManager(const HxVciDeviceManager&) = delete;
    HxVciDeviceManager& operator=(const HxVciDeviceManager&) = delete;

    // deviceIndex -1 = the store's current device.
    int openDevice(int deviceIndex);  // 0, -102 or the device's open error
    int closeDevice(int deviceIndex); // the device's close result, -102 when not in the table
    // Closes every device on a worker thread each; 0 or a failure code.
    int closeAllDevices();
    int openChannel(int deviceIndex, int protocol, int channel);
    int closeChannel(int deviceIndex, int protocol, int channel);

    // Empty when the index is not in the table. A device that closed itself
    // after a lost link stays in the table, closed.
    std::shared_ptr<HxVciDevice> getDevice(int deviceIndex) const;
    Common::PeriodSender* getPeriodSender(int deviceIndex) const;

    void addClient(int deviceIndex);
    void removeClient(int deviceIndex);
    int clientCount(int deviceIndex) const;

    // Installed before the first device opens; a device only reports to the
    // callbacks that were set when it opened. Safe against concurrent calls.
    void setStatusCallback(HxVciStatusCallback callback);
    void setCanCallback(HxVciMessageCallback callback);
    void setLinCallback(HxVciMessageCallback callback);

    // Told before a device closes, by whatever path: closeDevice,
    // closeAllDevices (before any of them closes) or the device itself after
    // its link failed. Whatever still sends through the device stops here, so
    // nothing is sent to a closing device or to one opened again under its
    // index. Called on the closing caller's thread; a listener that lives on
    // another thread hands the notice over to it.
    using ClosingListener = std::function<void(int deviceIndex)>;
    void addClosingListener(const void* owner, ClosingListener listener);
    void removeClosingListener(const void* owner);

    Common::UnifiedTimeManager* timeManager() const { return m_timeManager.get(); }
    int timeDisplayMode() const { return m_displayMode; }
    void setTimeDisplayMode(int mode); // 0..4, anything else ignored
    std::string formatTimestamp(int deviceIndex, uint64_t timestamp);
    double globalRelativeSeconds(int deviceIndex, uint64_t timestamp) const;
    // New global time base now; every open device's base time read again.
    void resetTime();

private:
    std::shared_ptr<HxVciDevice> makeDevice(int deviceIndex, int canChannels, int linChannels);

    HxVciConfigManager& m_store;
    std::unique_ptr<Common::UnifiedTimeManager> m_timeManager;
    int m_displayMode = Common::TimestampGlobalRelative;
    std::unordered_map<int, std::shared_ptr<HxVciDevice>> m_devices;
    mutable std::shared_mutex m_tableLock;
    std::unordered_map<int, int> m_clientCounts;
    mutable std::shared_mutex m_countLock;

    // Callbacks are called under the shared side of their lock, so replacing
    // one waits for a delivery in progress. The forwarders share ownership:
    // a device a tool still holds may report (its destruction, a last batch)
    // after the manager is gone, and then finds the callbacks cleared.
    struct Callbacks {
        std::shared_mutex lock;
        HxVciStatusCallback status;
        HxVciMessageCallback can;
        HxVciMessageCallback lin;
    };
    std::shared_ptr<Callbacks> m_callbacks = std::make_shared<Callbacks>();

    // Shared with the devices, which may close themselves after the manager is gone.
    struct ClosingListeners {
        std::mutex lock;
        std::vector<std::pair<const void*, ClosingListener>> entries;
        void notify(int deviceIndex);
    };
    std::shared_ptr<ClosingListeners> m_closingListeners = std::make_shared<ClosingListeners>();
};

/*
 * Keeps the table of open devices and runs their opening and closing. openDevice builds and opens
 * a device, attaches forwarders for the callbacks set by then, registers its base time and only
 * then enters it in the table. Closing tells the listeners first, takes the device out of the
 * table and closes it with the table lock released. Devices reach callbacks and listeners through
 * shared objects instead of the manager, so they can outlive it. The table, client counts,
 * callbacks and listeners each have their own lock.
 */
#include "vci/HxVciDeviceManager.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "common/log/HxLog.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"

HxVciDeviceManager& HxVciDeviceManager::getInstance() {
    static HxVciDeviceManager instance;
    return instance;
}

HxVciDeviceManager::HxVciDeviceManager()
    : m_store(HxVciConfigManager::getInstance()), m_timeManager(std::make_unique<Common::UnifiedTimeManager>()) {
    m_timeManager->initialize(std::chrono::system_clock::now(), 1000000.0);
}

HxVciDeviceManager::~HxVciDeviceManager() {
    // Devices close while the callbacks are still set, so their closing reports get through.
    // Taking the callback lock exclusively afterwards waits for a running callback; a device still
    // held elsewhere then finds empty functions.
    closeAllDevices();
    {
        std::unique_lock<std::shared_mutex> lock(m_callbacks->lock);
        m_callbacks->status = nullptr;
        m_callbacks->can = nullptr;
        m_callbacks->lin = nullptr;
    }
    std::unique_lock<std::shared_mutex> tableLock(m_tableLock);
    m_devices.clear();
}

std::shared_ptr<HxVciDevice> HxVciDeviceManager::makeDevice(int deviceIndex, int canChannels, int linChannels) {
    // The last holder may be a close worker or a tool thread. The device is a
    // QObject with queued calls (the close after a lost link) aimed at its
    // thread, so it is released there rather than under its own events.
    auto* made = new HxVciDevice(deviceIndex, canChannels, linChannels);
    // Captures the shared listener list and not the manager, because the device may send this
    // notice after the manager is destroyed.
    made->setSelfCloseNotice([listeners = m_closingListeners](int index) { listeners->notify(index); });
    return std::shared_ptr<HxVciDevice>(made, [](HxVciDevice* device) {
        QThread* owner = device->thread();
        // Deletes at once on the owning thread, or when no application or running thread is left
        // to process a deferred delete. Otherwise deleteLater hands the deletion to the owner's
        // event loop.
        if (owner == QThread::currentThread() || !QCoreApplication::instance() || !owner || !owner->isRunning() ||
            owner->isFinished())
            delete device;
        else
            device->deleteLater();
    });
}

int HxVciDeviceManager::openDevice(int deviceIndex) {
    if (deviceIndex == -1)
        deviceIndex = m_store.currentDeviceIndex();
    if (!m_store.hasDevice(deviceIndex)) {
        logError("Device {} does not exist", deviceIndex);
        return HxVciErrDeviceNotOpen;
    }
    {
        std::shared_lock<std::shared_mutex> lock(m_tableLock);
        // A device that closed itself after a lost link is still in the table and counts as opened
        // here, so closeDevice has to take it out before it can be opened again.
        if (m_devices.count(deviceIndex)) {
            logWarning("Device {} is already opened", deviceIndex);
            return HxVciOk;
        }
    }
    const int linCount = m_store.linChannelCount(deviceIndex);
    const int canCount = m_store.canChannelCount(deviceIndex);
    std::shared_ptr<HxVciDevice> device = makeDevice(deviceIndex, canCount, linCount);
    // On failure the device never enters the table; the local pointer was its only holder here and
    // releases it on return.
    const int result = device->open();
    if (result != HxVciOk)
        return result;
    bool hasStatus, hasCan, hasLin;
    {
        // Decides only which forwarders to attach. They look the callback up again on each call,
        // so a later replacement takes effect, while a kind that was unset here stays unattached
        // for this device.
        std::shared_lock<std::shared_mutex> lock(m_callbacks->lock);
        hasStatus = static_cast<bool>(m_callbacks->status);
        hasCan = static_cast<bool>(m_callbacks->can);
        hasLin = static_cast<bool>(m_callbacks->lin);
    }
    const std::shared_ptr<Callbacks> callbacks = m_callbacks;
    if (hasStatus)
        device->subscribeStatus(this, [callbacks](int index, uint8_t cmd) {
            // Tested again under the lock, since the callback may have been cleared after the
            // device opened.
            std::shared_lock<std::shared_mutex> lock(callbacks->lock);
            if (callbacks->status)
                callbacks->status(index, cmd);
        });
    if (hasCan)
        device->subscribeCan(this, [callbacks](const std::vector<_HxVciMessage>& batch) {
            std::shared_lock<std::shared_mutex> lock(callbacks->lock);
            if (callbacks->can)
                callbacks->can(batch);
        });
    if (hasLin)
        device->subscribeLin(this, [callbacks](const std::vector<_HxVciMessage>& batch) {
            std::shared_lock<std::shared_mutex> lock(callbacks->lock);
            if (callbacks->lin)
                callbacks->lin(batch);
        });
    // Asks the device over its link, so it runs before the table lock is taken. A device found in
    // the table therefore already has its base time registered; a failed read registers 0.
    m_timeManager->registerDevice(deviceIndex, device->readBaseTime());
    std::unique_lock<std::shared_mutex> lock(m_tableLock);
    m_devices[deviceIndex] = std::move(device);
    return HxVciOk;
}

int HxVciDeviceManager::closeDevice(int deviceIndex) {
    if (deviceIndex == -1)
        deviceIndex = m_store.currentDeviceIndex();
    // Read before the entry is erased below, and used only for the warning: remaining clients do
    // not stop the close.
    const int users = clientCount(deviceIndex);
    if (users > 0)
        logWarning("Device {} is still in use by {} other clients, but closing it anyway.", deviceIndex, users);
    {
        std::unique_lock<std::shared_mutex> lock(m_countLock);
        m_clientCounts.erase(deviceIndex);
    }
    if (!getDevice(deviceIndex))
        return HxVciErrDeviceNotOpen;
    // No lock is held and the device is still in the table, so a listener can look it up to stop
    // what sends through it.
    m_closingListeners->notify(deviceIndex);
    std::shared_ptr<HxVciDevice> device;
    {
        std::unique_lock<std::shared_mutex> lock(m_tableLock);
        // Looked up a second time because another caller may have removed the device while the
        // listeners ran; that caller then closes it.
        auto it = m_devices.find(deviceIndex);
        if (it == m_devices.end())
            return HxVciErrDeviceNotOpen;
        // Moved out so that close, which may wait for replies, runs without the table lock. Other
        // holders keep the object alive, but closed.
        device = std::move(it->second);
        m_devices.erase(it);
    }
    return device->close();
}

int HxVciDeviceManager::closeAllDevices() {
    std::vector<int> indexes;
    {
        std::shared_lock<std::shared_mutex> lock(m_tableLock);
        for (const auto& entry : m_devices)
            indexes.push_back(entry.first);
    }
    // Works on copied indexes, so listeners run without the table lock and may call back into the
    // manager.
    for (int index : indexes)
        m_closingListeners->notify(index);
    std::unordered_map<int, std::shared_ptr<HxVciDevice>> devices;
    {
        std::unique_lock<std::shared_mutex> lock(m_tableLock);
        if (m_devices.empty())
            return HxVciOk;
        // Empties the table in one step, so a concurrent closeDevice finds nothing and no device
        // is closed by both.
        devices.swap(m_devices);
    }
    std::atomic<int> result{HxVciOk};
    std::vector<std::thread> workers;
    workers.reserve(devices.size());
    for (const auto& entry : devices) {
        const int index = entry.first;
        std::shared_ptr<HxVciDevice> device = entry.second;
        // Capturing the local result by reference is sound only because every worker is joined
        // before the function returns.
        workers.emplace_back([this, index, device, &result] {
            const int users = clientCount(index);
            if (users > 0)
                logWarning("Closing Device{} while it's still in use by {} other clients.", index, users);
            const int r = device->close();
            if (r != HxVciOk)
                result.store(r);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    {
        // Cleared only after the joins, since the workers read the counts for their warnings.
        std::unique_lock<std::shared_mutex> lock(m_countLock);
        m_clientCounts.clear();
    }
    logInfo("Closed all devices");
    return result.load();
}

int HxVciDeviceManager::openChannel(int deviceIndex, int protocol, int channel) {
    // The shared pointer keeps the device alive through the request even if another thread closes
    // it meanwhile, and the table lock is already released.
    std::shared_ptr<HxVciDevice> device = getDevice(deviceIndex);
    if (!device) {
        logError("Open channel failed for protocol {}: device {} not found", protocol, deviceIndex);
        return HxVciErrDeviceNotOpen;
    }
    return device->openChannel(protocol, channel);
}

int HxVciDeviceManager::closeChannel(int deviceIndex, int protocol, int channel) {
    std::shared_ptr<HxVciDevice> device = getDevice(deviceIndex);
    if (!device) {
        logError("Close channel failed for protocol {}: device {} not found", protocol, deviceIndex);
        return HxVciErrDeviceNotOpen;
    }
    return device->closeChannel(protocol, channel);
}

std::shared_ptr<HxVciDevice> HxVciDeviceManager::getDevice(int deviceIndex) const {
    std::shared_lock<std::shared_mutex> lock(m_tableLock);
    auto it = m_devices.find(deviceIndex);
    return it == m_devices.end() ? nullptr : it->second;
}

Common::PeriodSender* HxVciDeviceManager::getPeriodSender(int deviceIndex) const {
    std::shared_lock<std::shared_mutex> lock(m_tableLock);
    auto it = m_devices.find(deviceIndex);
    // The sender belongs to the device and this pointer does not keep it alive; a caller holds the
    // device from getDevice for as long as it uses the sender.
    return it == m_devices.end() ? nullptr : it->second->periodSender();
}

void HxVciDeviceManager::addClient(int deviceIndex) {
    std::unique_lock<std::shared_mutex> lock(m_countLock);
    // A missing entry starts at 0, so the first client makes it 1.
    ++m_clientCounts[deviceIndex];
}

void HxVciDeviceManager::removeClient(int deviceIndex) {
    std::unique_lock<std::shared_mutex> lock(m_countLock);
    m_clientCounts.erase(deviceIndex);
}

int HxVciDeviceManager::clientCount(int deviceIndex) const {
    std::shared_lock<std::shared_mutex> lock(m_countLock);
    auto it = m_clientCounts.find(deviceIndex);
    return it == m_clientCounts.end() ? 0 : it->second;
}

void HxVciDeviceManager::setStatusCallback(HxVciStatusCallback callback) {
    // Waits for forwarders that are inside a callback. Calling a setter from within a callback
    // would block on the lock its own thread holds.
    std::unique_lock<std::shared_mutex> lock(m_callbacks->lock);
    m_callbacks->status = std::move(callback);
}

void HxVciDeviceManager::setCanCallback(HxVciMessageCallback callback) {
    std::unique_lock<std::shared_mutex> lock(m_callbacks->lock);
    m_callbacks->can = std::move(callback);
}

void HxVciDeviceManager::setLinCallback(HxVciMessageCallback callback) {
    std::unique_lock<std::shared_mutex> lock(m_callbacks->lock);
    m_callbacks->lin = std::move(callback);
}

void HxVciDeviceManager::setTimeDisplayMode(int mode) {
    // Relies on the mode constants being consecutive between these two bounds.
    if (mode >= Common::TimestampAbsolute && mode <= Common::TimestampTimeOfDay)
        m_displayMode = mode;
}

std::string HxVciDeviceManager::formatTimestamp(int deviceIndex, uint64_t timestamp) {
    return m_timeManager->formatTimestamp(deviceIndex, timestamp, m_displayMode);
}

double HxVciDeviceManager::globalRelativeSeconds(int deviceIndex, uint64_t timestamp) const {
    return m_timeManager->getGlobalRelativeSeconds(deviceIndex, timestamp);
}

void HxVciDeviceManager::resetTime() {
    // Restarts the global time at now but keeps the current scale factor.
    m_timeManager->initialize(std::chrono::system_clock::now(), m_timeManager->getTimeScaleFactor());
    std::shared_lock<std::shared_mutex> lock(m_tableLock);
    // The shared lock is held while the devices are asked one after another, so opening and
    // closing wait until all have answered or timed out.
    for (const auto& entry : m_devices)
        m_timeManager->registerDevice(entry.first, entry.second->readBaseTime());
    m_timeManager->resetDeltaTimeCalculator();
}

void HxVciDeviceManager::addClosingListener(const void* owner, ClosingListener listener) {
    std::lock_guard<std::mutex> lock(m_closingListeners->lock);
    m_closingListeners->entries.emplace_back(owner, std::move(listener));
}

void HxVciDeviceManager::removeClosingListener(const void* owner) {
    std::lock_guard<std::mutex> lock(m_closingListeners->lock);
    auto& entries = m_closingListeners->entries;
    // Drops every entry of this owner, as one owner may have added several.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [owner](const auto& e) { return e.first == owner; }),
                  entries.end());
}

void HxVciDeviceManager::ClosingListeners::notify(int deviceIndex) {
    // Called outside the lock: a listener may stop senders that take a while.
    std::vector<std::pair<const void*, ClosingListener>> copy;
    {
        // Working on a copy also lets a listener add or remove listeners, which would deadlock
        // under this non-recursive mutex; such changes count from the next notice.
        std::lock_guard<std::mutex> guard(lock);
        copy = entries;
    }
    for (const auto& entry : copy)
        entry.second(deviceIndex);
}

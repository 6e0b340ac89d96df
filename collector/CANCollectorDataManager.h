#pragma once
// The collector's model: the logical modules built from DBC templates, the
// physical modules found by discovery, the bindings between them and the VCI
// device and CAN channel the collector talks over. Loads and saves the
// modules in modules.json.
//
// Threads: modules and bindings change on the GUI thread only; the collector
// device's receive callback adds discovered devices and its workers read the
// selected channel. Each map has its own reader/writer lock; operations on two
// maps take both locks together, so no lock order exists to get wrong.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <shared_mutex>
#include <vector>

#include "collector/CANCollectorTypes.h"

namespace VCITool {

class CANCollectorSettings;

class CANCollectorDataManager : public QObject {
public:
    explicit CANCollectorDataManager(QObject* parent = nullptr);
    // Tests pass settings of their own.
    CANCollectorDataManager(CANCollectorSettings* settings, QObject* parent);

    CANCollectorSettings& settings() const { return *m_settings; }

    // Modules (GUI thread). An ID held by a loaded or a skipped module is
    // refused.
    bool insertModule(uint32_t id, const CANCollectorModule& module);
    bool removeModule(uint32_t id);
    bool removeModulesOfType(int type);
    // Skipped modules are kept: they are not the user's to see or clear.
    void clearAllModules();
    bool hasModule(uint32_t id) const;
    // Held by a module or by a module skipped at load, which the next save
    // writes back under that ID.
    bool isModuleIdTaken(uint32_t id) const;
    bool hasModules() const;
    bool hasModulesOfType(int type) const;
    // The stored record itself; callers change it in place on the GUI thread.
    CANCollectorModule* findModule(uint32_t id);
    // The stored map, for reading on the GUI thread.
    const std::map<uint32_t, CANCollectorModule>& modules() const;
    // Skipped modules of the type count as well.
    uint32_t nextMessageId(int type) const;

    // Discovered devices (written on the receive thread).
    void addDiscoveredDevice(uint32_t serial, const CANCollectorDeviceInfo& info);
    void clearDiscoveredDevices();
    bool hasDiscoveredDevices() const;
    // A copy: the receive thread may add devices at any time.
    std::map<uint32_t, CANCollectorDeviceInfo> discoveredDevices() const;

    // Bindings.
    bool bindModule(uint32_t moduleId, uint32_t serial);
    void unbindModule(uint32_t moduleId);
    bool deviceOfModule(uint32_t moduleId, uint32_t& serial) const;
    bool moduleOfDevice(uint32_t serial, uint32_t& moduleId) const;
    bool isDeviceBound(uint32_t serial) const;
    bool isModuleBound(uint32_t moduleId) const;

    // The VCI channel; -1 = none.
    void setChannel(int deviceIndex, int channelIndex);
    bool hasChannel() const;
    int deviceIndex() const { return m_deviceIndex.load(); }
    int channelIndex() const { return m_channelIndex.load(); }

    // "config/can_collector/modules.json" in the working directory.
    static QString defaultModulesPath();
    // Empty path: the default file. See the module file rules in the .cpp.
    bool loadModules(const QString& path = QString());
    // With no module, false and the file untouched unless `allowEmpty`, which
    // the window's close uses so that deleted modules stay deleted. A failed
    // write leaves the old file whole; `reason` then gets the system's text.
    bool saveModules(const QString& path = QString(), bool allowEmpty = false, QString* reason = nullptr);
    // Modules the last load could not build (no template for their type),
    // kept as read so that a save writes them back unchanged.
    int skippedModuleCount() const { return int(m_skippedModules.size()); }

private:
    CANCollectorSettings* m_settings;
    std::map<uint32_t, CANCollectorModule> m_modules;
    std::map<uint32_t, CANCollectorDeviceInfo> m_devices;
    std::map<uint32_t, uint32_t> m_bindings;
    mutable std::shared_mutex m_moduleLock;
    mutable std::shared_mutex m_deviceLock;
    mutable std::shared_mutex m_bindingLock;
    std::atomic<int> m_deviceIndex{-1};
    std::atomic<int> m_channelIndex{-1};

    struct SkippedModule {
        uint32_t id = 0;
        int type = 0;
        QJsonObject object;
    };
    std::vector<SkippedModule> m_skippedModules; // GUI thread, with the module map
};

} // namespace VCITool

#pragma once
// The one registry of the HXVCI devices the program knows: per device index
// (0..15) the opened flag, the local address its socket binds to and one
// record per CAN and LIN channel. Persists the user's settings in
// config/vci/vci_config.json. Knows nothing of sockets or devices itself.
//
// Locking: one non-recursive read/write lock, held only for the duration of
// each operation and never while calling another locked operation, so it is
// a leaf lock callers need no order against.

#include <QString>
#include <map>
#include <vector>

#include "hxcommon/ReadWriteLock.h"
#include "vci/HxVciChannelConfig.h"

struct HxVciDeviceConfig {
    bool opened = false; // run-time only, never persisted
    QString localIp;     // local interface the device socket binds to; empty: none
    std::vector<HxVciCanChannelConfig> canChannels;
    std::vector<HxVciLinChannelConfig> linChannels;
};

class HxVciConfigManager {
public:
    static constexpr int MaxDevices = 16;

    static HxVciConfigManager& getInstance();
    // Relative to the working directory.
    static QString configFilePath();

    // Public so tests can work on a store of their own; the program uses
    // getInstance() only.
    HxVciConfigManager();
    HxVciConfigManager(const HxVciConfigManager&) = delete;
    HxVciConfigManager& operator=(const HxVciConfigManager&) = delete;

    // 0 when stored; -1 for an index outside 0..15 or one already stored
    // (a device found again keeps its settings). LIN channels after the
    // first become "Slave".
    int addDevice(int index, const HxVciDeviceConfig& config);
    void removeDevice(int index);
    void clear();
    bool hasDevice(int index) const;
    std::vector<int> deviceIndexes() const;

    int currentDeviceIndex() const;
    // A stored index is taken; anything else selects the smallest stored
    // index, or 0 on an empty store.
    void setCurrentDeviceIndex(int index);

    int canChannelCount(int device) const;
    int linChannelCount(int device) const;

    // Pointer into the store (HxVciCanChannelConfig for protocol 1,
    // HxVciLinChannelConfig for 5); null when absent. Valid while the device
    // stays stored: channel vectors never change size.
    HxVciChannelConfig* channelConfig(int device, int protocol, int channel);
    // channel -1: all channel numbers of the protocol; a valid channel: just
    // that one; otherwise empty.
    std::vector<int> channelIndexes(int device, int protocol, int channel) const;
    uint8_t channelStatus(int device, int protocol, int channel) const;
    bool setChannelStatus(int device, int protocol, int channel, int status);

    // device -1: any stored device.
    bool isDeviceOpened(int device) const;
    bool setDeviceOpened(int device, bool opened);
    bool hasOpenCanChannel(int device) const;
    bool hasOpenLinChannel(int device) const;
    bool hasOpenChannel(int device) const;
    // True when exactly one CAN channel of all devices is open; the outputs
    // are written only then.
    bool findSingleOpenCanChannel(int& device, int& channel) const;

    QString localIp(int device) const;
    void setLocalIp(int device, const QString& ip);

    // Address conversions follow the network settings (device i at base+i).
    static QString deviceIp(int index);
    static int deviceIndexFromIp(const QString& ip);

    // Applies the file to the devices already stored; never creates one.
    // False when the file is missing, unreadable or not a JSON object (then
    // nothing changes; a damaged file is kept aside as "<name>.damaged" so
    // the next save does not destroy it).
    bool loadConfig();
    // Writes atomically; false (and the old file untouched) on any failure,
    // with the file and the system's reason in `error` when given.
    bool saveConfig(QString* error = nullptr);

private:
    HxVciDeviceConfig* findLocked(int device);
    const HxVciDeviceConfig* findLocked(int device) const;
    bool hasOpenLocked(int device, bool can) const;

    mutable Common::ReadWriteLock m_lock;
    std::map<int, HxVciDeviceConfig> m_devices;
    int m_currentDeviceIndex = 0;
};

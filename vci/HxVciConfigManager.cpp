/*
 * Keeps the settings and run-time state of all devices in one map behind a read/write lock, and
 * moves the settings to and from a JSON file. Devices must be added before loadConfig(), because
 * loading only updates records that already exist and creates none. Methods ending in Locked
 * expect the caller to hold m_lock; the public ones take it themselves. In several queries a
 * device of -1 stands for any device. Open flags and channel statuses live in memory only, while
 * the current index, local addresses and channel settings are saved.
 */
#include "vci/HxVciConfigManager.h"
#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciChannelConfigJson.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciTypes.h"

namespace {

const QString kCurrentDeviceIndex = QStringLiteral("currentDeviceIndex");
const QString kDevices = QStringLiteral("devices");
const QString kDeviceIndex = QStringLiteral("deviceIndex");
const QString kLocalIp = QStringLiteral("localIP");
const QString kCanChannels = QStringLiteral("canChannels");
const QString kLinChannels = QStringLiteral("linChannels");

// Accepts a JSON number only if it is a whole value in the int range. The range is tested first
// because casting a double outside it is undefined; 3.0 passes, while 3.5 fails the round trip. On
// failure out is left alone.
bool readInt(const QJsonValue& value, int& out) {
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (number < -2147483648.0 || number > 2147483647.0 || static_cast<double>(static_cast<int>(number)) != number)
        return false;
    out = static_cast<int>(number);
    return true;
}

// An empty text is valid and means that no local address is chosen.
bool isValidLocalIp(const QString& text) {
    uint32_t ignored = 0;
    return text.isEmpty() || HxVciNetworkSettings::parseIPv4(text.toStdString(), ignored);
}

// Matches array entries to channels by position, and the record type picks the CAN or LIN overload
// of apply(). The number of channels never changes: with two channels, a third entry in the file
// is ignored, and with only one entry the second channel keeps its settings.
template <typename Record>
void applyChannels(const QJsonObject& deviceObject, const QString& key, std::vector<Record>& channels,
                   int deviceIndex, const char* bus) {
    // An absent key is accepted without a log line, unlike a key that holds the wrong type.
    if (!deviceObject.contains(key))
        return;
    const QJsonValue value = deviceObject.value(key);
    if (!value.isArray()) {
        logWarning("Config field \"{}\" of device {} is not an array; keeping its channels", key.toStdString(),
                   deviceIndex);
        return;
    }
    const QJsonArray array = value.toArray();
    const size_t count = std::min(channels.size(), static_cast<size_t>(array.size()));
    for (size_t i = 0; i < count; ++i) {
        const std::string where = "device " + std::to_string(deviceIndex) + " " + bus + " channel " + std::to_string(i);
        const QJsonValue element = array.at(static_cast<int>(i));
        if (!element.isObject()) {
            logWarning("Config entry for {} is not an object; keeping its settings", where);
            // Skips only this entry; later ones keep their position and still reach their own
            // channel.
            continue;
        }
        HxVciChannelConfigJson::apply(element.toObject(), channels[i], where);
    }
}

} // namespace

HxVciConfigManager& HxVciConfigManager::getInstance() {
    // A function-local static is created on first use, and the language guarantees that concurrent
    // first calls create it once.
    static HxVciConfigManager instance;
    return instance;
}

QString HxVciConfigManager::configFilePath() {
    // A relative path, so the file is looked up from the process's working directory.
    return QStringLiteral("config/vci/vci_config.json");
}

HxVciConfigManager::HxVciConfigManager() = default;

// Returns the stored record itself, not a copy, or null for an unknown device. The caller must
// hold m_lock, for writing if it changes the record.
HxVciDeviceConfig* HxVciConfigManager::findLocked(int device) {
    auto it = m_devices.find(device);
    return it == m_devices.end() ? nullptr : &it->second;
}

const HxVciDeviceConfig* HxVciConfigManager::findLocked(int device) const {
    auto it = m_devices.find(device);
    return it == m_devices.end() ? nullptr : &it->second;
}

// Returns 0 on success and -1 for an index outside 0..MaxDevices-1 or one already in use; an
// existing device is never overwritten.
int HxVciConfigManager::addDevice(int index, const HxVciDeviceConfig& config) {
    if (index < 0 || index >= MaxDevices) {
        logWarning("Attempted to add device with invalid index: {}", index);
        return -1;
    }
    Common::WriteLocker locker(m_lock);
    if (m_devices.count(index)) {
        logWarning("The current Device{} already exists", index);
        return -1;
    }
    HxVciDeviceConfig& stored = m_devices.emplace(index, config).first->second;
    // Starts at 1, so channel 0 keeps the type it was given. With three LIN channels, 1 and 2
    // become "Slave" in the stored copy while the caller's config stays as it was. A later
    // loadConfig() may set any valid type again.
    for (size_t i = 1; i < stored.linChannels.size(); ++i)
        stored.linChannels[i].type = QStringLiteral("Slave");
    return 0;
}

void HxVciConfigManager::removeDevice(int index) {
    Common::WriteLocker locker(m_lock);
    if (m_devices.erase(index))
        logInfo("Device{} is removed", index);
}

void HxVciConfigManager::clear() {
    Common::WriteLocker locker(m_lock);
    // Returning early keeps the log free of a clearing message when there is nothing to clear.
    if (m_devices.empty())
        return;
    logInfo("Clearing all {} devices.", m_devices.size());
    m_devices.clear();
}

bool HxVciConfigManager::hasDevice(int index) const {
    Common::ReadLocker locker(m_lock);
    return m_devices.count(index) != 0;
}

std::vector<int> HxVciConfigManager::deviceIndexes() const {
    Common::ReadLocker locker(m_lock);
    std::vector<int> indexes;
    indexes.reserve(m_devices.size());
    for (const auto& entry : m_devices)
        indexes.push_back(entry.first);
    return indexes;
}

int HxVciConfigManager::currentDeviceIndex() const {
    Common::ReadLocker locker(m_lock);
    return m_currentDeviceIndex;
}

// An index without a device is not stored; the first entry of m_devices takes its place, or 0 when
// there are no devices.
void HxVciConfigManager::setCurrentDeviceIndex(int index) {
    Common::WriteLocker locker(m_lock);
    if (m_devices.count(index))
        m_currentDeviceIndex = index;
    else
        m_currentDeviceIndex = m_devices.empty() ? 0 : m_devices.begin()->first;
}

// An unknown device gives 0, the same answer as a device without CAN channels.
int HxVciConfigManager::canChannelCount(int device) const {
    Common::ReadLocker locker(m_lock);
    const HxVciDeviceConfig* config = findLocked(device);
    return config ? static_cast<int>(config->canChannels.size()) : 0;
}

int HxVciConfigManager::linChannelCount(int device) const {
    Common::ReadLocker locker(m_lock);
    const HxVciDeviceConfig* config = findLocked(device);
    return config ? static_cast<int>(config->linChannels.size()) : 0;
}

HxVciChannelConfig* HxVciConfigManager::channelConfig(int device, int protocol, int channel) {
    Common::WriteLocker locker(m_lock);
    HxVciDeviceConfig* config = findLocked(device);
    if (!config)
        return nullptr;
    // An unknown device or a channel out of range yields null without a log line; only an unknown
    // protocol is logged.
    if (protocol == HxVciProtocolCan) {
        if (channel < 0 || channel >= static_cast<int>(config->canChannels.size()))
            return nullptr;
        return &config->canChannels[static_cast<size_t>(channel)];
    }
    if (protocol == HxVciProtocolLin) {
        if (channel < 0 || channel >= static_cast<int>(config->linChannels.size()))
            return nullptr;
        return &config->linChannels[static_cast<size_t>(channel)];
    }
    logWarning("Failed to obtain channel configuration: Unknown protocol(id: {})", protocol);
    return nullptr;
}

// Turns a channel argument into the list of channels to act on. For a device with three channels,
// -1 gives 0, 1 and 2, channel 1 gives just 1, and channel 5 gives an empty list. An unknown
// device or protocol also gives an empty list, so callers can loop over the result without a
// special case.
std::vector<int> HxVciConfigManager::channelIndexes(int device, int protocol, int channel) const {
    Common::ReadLocker locker(m_lock);
    const HxVciDeviceConfig* config = findLocked(device);
    if (!config)
        return {};
    int count = 0;
    if (protocol == HxVciProtocolCan) {
        count = static_cast<int>(config->canChannels.size());
    } else if (protocol == HxVciProtocolLin) {
        count = static_cast<int>(config->linChannels.size());
    } else {
        logWarning("Automatically obtain device channel index failed by unknown protocol id: {}", protocol);
        return {};
    }
    std::vector<int> indexes;
    if (channel == -1) {
        for (int i = 0; i < count; ++i)
            indexes.push_back(i);
    } else if (channel >= 0 && channel < count) {
        indexes.push_back(channel);
    }
    return indexes;
}

// A status of 0 is also the answer for an unknown device, protocol or channel, so the result alone
// cannot tell these cases apart.
uint8_t HxVciConfigManager::channelStatus(int device, int protocol, int channel) const {
    Common::ReadLocker locker(m_lock);
    const HxVciDeviceConfig* config = findLocked(device);
    if (!config || channel < 0)
        return 0;
    const auto index = static_cast<size_t>(channel);
    if (protocol == HxVciProtocolCan)
        return index < config->canChannels.size() ? config->canChannels[index].status : 0;
    if (protocol == HxVciProtocolLin)
        return index < config->linChannels.size() ? config->linChannels[index].status : 0;
    return 0;
}

bool HxVciConfigManager::setChannelStatus(int device, int protocol, int channel, int status) {
    Common::WriteLocker locker(m_lock);
    HxVciDeviceConfig* config = findLocked(device);
    if (!config)
        return false;
    HxVciChannelConfig* record = nullptr;
    // A negative channel wraps to a huge value here, so the index is used only after the channel
    // >= 0 tests below.
    const auto index = static_cast<size_t>(channel);
    if (protocol == HxVciProtocolCan) {
        if (channel >= 0 && index < config->canChannels.size())
            record = &config->canChannels[index];
    } else if (protocol == HxVciProtocolLin) {
        if (channel >= 0 && index < config->linChannels.size())
            record = &config->linChannels[index];
    } else {
        logWarning("Setting channel status failed: Unknown protocol(id: {})", protocol);
        return false;
    }
    if (!record)
        return false;
    record->status = static_cast<uint8_t>(status);
    return true;
}

bool HxVciConfigManager::isDeviceOpened(int device) const {
    Common::ReadLocker locker(m_lock);
    // With -1 one opened device is enough for true; an empty map gives false.
    if (device == -1) {
        for (const auto& entry : m_devices)
            if (entry.second.opened)
                return true;
        return false;
    }
    const HxVciDeviceConfig* config = findLocked(device);
    return config && config->opened;
}

bool HxVciConfigManager::setDeviceOpened(int device, bool opened) {
    Common::WriteLocker locker(m_lock);
    HxVciDeviceConfig* config = findLocked(device);
    if (!config)
        return false;
    config->opened = opened;
    return true;
}

// The can flag selects which channel list is searched, and only status 1 counts as open. Needs
// m_lock held, so that both public wrappers can share it without locking twice.
bool HxVciConfigManager::hasOpenLocked(int device, bool can) const {
    auto anyOpen = [can](const HxVciDeviceConfig& config) {
        if (can) {
            for (const auto& channel : config.canChannels)
                if (channel.status == 1)
                    return true;
        } else {
            for (const auto& channel : config.linChannels)
                if (channel.status == 1)
                    return true;
        }
        return false;
    };
    if (device == -1) {
        for (const auto& entry : m_devices)
            if (anyOpen(entry.second))
                return true;
        return false;
    }
    const HxVciDeviceConfig* config = findLocked(device);
    return config && anyOpen(*config);
}

bool HxVciConfigManager::hasOpenCanChannel(int device) const {
    Common::ReadLocker locker(m_lock);
    return hasOpenLocked(device, true);
}

bool HxVciConfigManager::hasOpenLinChannel(int device) const {
    Common::ReadLocker locker(m_lock);
    return hasOpenLocked(device, false);
}

// Takes no lock itself, because each call below takes its own. The LIN channels are looked at only
// when no CAN channel is open.
bool HxVciConfigManager::hasOpenChannel(int device) const {
    return hasOpenCanChannel(device) || hasOpenLinChannel(device);
}

// Succeeds only if exactly one CAN channel over all devices has a non-zero status. If device 0 has
// channel 1 active and nothing else is, the result is device 0, channel 1; a second active channel
// anywhere ends the search with false. The output arguments are written only on success.
bool HxVciConfigManager::findSingleOpenCanChannel(int& device, int& channel) const {
    Common::ReadLocker locker(m_lock);
    int foundDevice = -1;
    int foundChannel = -1;
    int found = 0;
    for (const auto& entry : m_devices) {
        const auto& channels = entry.second.canChannels;
        for (size_t i = 0; i < channels.size(); ++i) {
            if (channels[i].status == 0)
                continue;
            if (++found > 1)
                return false;
            foundDevice = entry.first;
            foundChannel = static_cast<int>(i);
        }
    }
    if (found != 1)
        return false;
    device = foundDevice;
    channel = foundChannel;
    return true;
}

QString HxVciConfigManager::localIp(int device) const {
    Common::ReadLocker locker(m_lock);
    const HxVciDeviceConfig* config = findLocked(device);
    return config ? config->localIp : QString();
}

void HxVciConfigManager::setLocalIp(int device, const QString& ip) {
    Common::WriteLocker locker(m_lock);
    // An unknown device is ignored without a log line.
    if (HxVciDeviceConfig* config = findLocked(device))
        config->localIp = ip;
}

QString HxVciConfigManager::deviceIp(int index) {
    return QString::fromStdString(HxVciNetworkSettings::getInstance().deviceAddress(index));
}

// Reverses the address scheme: the first three octets must equal the device segment, and the last
// octet minus the base gives the index. Anything that does not fit returns -1. A foreign network
// is logged only at debug level, a malformed address as a warning.
int HxVciConfigManager::deviceIndexFromIp(const QString& ip) {
    if (ip.isEmpty())
        return -1;
    const std::string text = ip.toStdString();
    // Empty parts are kept so that an address ending in a dot still has four parts and is caught
    // by the empty check on the last one.
    const QStringList parts = ip.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4) {
        logWarning("Invalid IP format: {}", text);
        return -1;
    }
    const HxVciNetworkSettings& settings = HxVciNetworkSettings::getInstance();
    const std::string segment = settings.deviceSegment();
    // This is a text comparison, so an octet written with leading zeros does not match the
    // segment.
    if (QStringList(parts.mid(0, 3)).join(QLatin1Char('.')).toStdString() != segment) {
        logDebug("IP {} does not match network segment {}", text, segment);
        return -1;
    }
    const QString last = parts.at(3);
    bool ok = !last.isEmpty();
    // Checked by hand because toInt() would also accept a sign, as in "+5".
    for (const QChar c : last)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int value = ok && last.size() <= 9 ? last.toInt(&ok) : 0;
    if (!ok) {
        logWarning("Invalid last octet in IP: {}", text);
        return -1;
    }
    // If the base were 10, a last octet of 12 would give index 2, and 9 would give -1 and be
    // refused.
    const int index = value - settings.deviceBaseLastOctet();
    if (index < 0 || index >= MaxDevices) {
        logDebug("Calculated index {} for IP {} is out of range.", index, text);
        return -1;
    }
    return index;
}

// Returns false only when the file cannot be opened or is not a JSON object; bad single fields are
// logged and the rest still applies. Reading and parsing happen before the lock is taken, so other
// threads do not wait for the disk.
bool HxVciConfigManager::loadConfig() {
    const QString path = configFilePath();
    QFile file(path);
    QString reason;
    if (!Common::openForReading(file, &reason)) {
        logWarning("Config file not found: {}. Using default settings. ({})", path.toStdString(), reason.toStdString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON with an array at the top also counts as damaged, which is why the reason below
    // has two forms.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const std::string reason = parseError.error != QJsonParseError::NoError
                                       ? parseError.errorString().toStdString() + " at offset " +
                                             std::to_string(parseError.offset)
                                       : std::string("top level is not an object");
        logWarning("Config file {} is damaged ({}); keeping the current settings.", path.toStdString(), reason);
        // Kept aside so that saving the store over it loses none of the user's text.
        Common::keepDamagedCopyLogged(path, bytes);
        return false;
    }
    const QJsonObject root = document.object();

    Common::WriteLocker locker(m_lock);
    // With no records to update there is nothing to apply, yet the file itself was sound, so this
    // counts as success.
    if (m_devices.empty()) {
        logInfo("No devices present in manager, skipping config load.");
        return true;
    }

    int current = 0;
    if (readInt(root.value(kCurrentDeviceIndex), current))
        m_currentDeviceIndex = current;
    else
        logWarning("Config field \"{}\" is missing or invalid; keeping {}", kCurrentDeviceIndex.toStdString(),
                   m_currentDeviceIndex);

    const QJsonValue devices = root.value(kDevices);
    if (!devices.isArray()) {
        // A file without the key is accepted quietly; only a value of the wrong type is reported.
        if (root.contains(kDevices))
            logWarning("Config field \"{}\" is not an array; no device settings applied", kDevices.toStdString());
    } else {
        for (const QJsonValue& element : devices.toArray()) {
            // An element that is not an object converts to an empty one, so it has no index and is
            // skipped below.
            const QJsonObject deviceObject = element.toObject();
            int index = -1;
            if (!readInt(deviceObject.value(kDeviceIndex), index)) {
                logWarning("Config device entry without a valid \"{}\" skipped", kDeviceIndex.toStdString());
                continue;
            }
            // Entries for devices that were not added are passed over. If an index appears twice,
            // the later entry is applied on top of the earlier one.
            HxVciDeviceConfig* config = findLocked(index);
            if (!config)
                continue;
            const QJsonValue localIp = deviceObject.value(kLocalIp);
            if (localIp.isString() && isValidLocalIp(localIp.toString()))
                config->localIp = localIp.toString();
            else
                logWarning("Config field \"{}\" of device {} is missing or invalid; keeping \"{}\"",
                           kLocalIp.toStdString(), index, config->localIp.toStdString());
            applyChannels(deviceObject, kCanChannels, config->canChannels, index, "CAN");
            applyChannels(deviceObject, kLinChannels, config->linChannels, index, "LIN");
        }
    }
    logInfo("Configuration loaded and applied to existing devices.");
    return true;
}

// Writes the stored devices as a complete new file; nothing is merged from the old one. The error
// argument may be null.
bool HxVciConfigManager::saveConfig(QString* error) {
    const QString path = configFilePath();
    if (!Common::Utils::ensureFilePath(path.toStdString())) {
        logError("Unable to save configuration file: Directory does not exist");
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(path);
        return false;
    }

    QJsonObject root;
    // Declared outside the block so that the final log line can use the count after the lock is
    // gone.
    int deviceCount = 0;
    {
        // The lock covers only the copying into JSON, so a slow disk does not hold up other
        // threads.
        Common::ReadLocker locker(m_lock);
        root.insert(kCurrentDeviceIndex, m_currentDeviceIndex);
        QJsonArray devices;
        for (const auto& entry : m_devices) {
            QJsonObject deviceObject;
            deviceObject.insert(kDeviceIndex, entry.first);
            deviceObject.insert(kLocalIp, entry.second.localIp);
            QJsonArray can;
            // Channels are appended in index order without an index field, because loading matches
            // them by position. Reordering them here would swap their settings on the next load.
            for (const auto& channel : entry.second.canChannels)
                can.append(HxVciChannelConfigJson::toJson(channel));
            QJsonArray lin;
            for (const auto& channel : entry.second.linChannels)
                lin.append(HxVciChannelConfigJson::toJson(channel));
            deviceObject.insert(kCanChannels, can);
            deviceObject.insert(kLinChannels, lin);
            devices.append(deviceObject);
        }
        deviceCount = devices.size();
        root.insert(kDevices, devices);
    }

    // A failed write leaves the previous file as it was.
    if (!Common::writeFileAtomicallyLogged(path, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                           "Failed to open config file for writing", "Failed to write config file",
                                           error))
        return false;
    logInfo("Configurations for {} devices saved.", deviceCount);
    return true;
}

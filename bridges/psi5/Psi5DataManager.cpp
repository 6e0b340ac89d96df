/*
 * Keeps the gateway configuration in memory and moves it to and from a JSON file. The constructor
 * fills m_config with defaults, loadSettings() replaces it with what gatewayConfigFromJson()
 * builds, and saveSettings() writes what gatewayConfigToJson() makes of it. The two converters
 * work on plain records and touch no member, so they must agree with each other on key names. The
 * identifier functions compute from channel and slot numbers alone and do not depend on the loaded
 * configuration.
 */
#include "Psi5DataManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "bridges/common/DamagedFile.h"
#include "bridges/common/JsonFields.h"
#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"

namespace vci::psi5 {

namespace {

std::string localPath(const QString& path) { return path.toLocal8Bit().toStdString(); }

using bridges::readJsonInt;

} // namespace

// The defaults make the object usable before loadSettings() is called, or if it never is.
DataManager::DataManager(QObject* parent)
    : QObject(parent), m_configPath(QStringLiteral("config/can_psi5/psi5_can_config.json")) {
    resetToDefaults();
}

// The list length is checked as well as the index, since a loaded file may hold fewer channels
// than ChannelCount.
bool DataManager::hasChannel(int channel) const {
    return isValidChannelIndex(channel) && size_t(channel) < m_config.channels.size();
}

// hasChannel() has to come first: it guards the indexing of channels in the last condition.
bool DataManager::hasSlot(int channel, int slot) const {
    return hasChannel(channel) && isValidSlotIndex(channel, slot) &&
           size_t(slot) < m_config.channels[size_t(channel)].slot_list.size();
}

// Fields not set here keep the zeros of SlotConfig, so a default slot is disabled and has no init
// data. The status carries the slot's own position.
SlotConfig DataManager::defaultSlot(uint8_t channel, uint8_t slot) {
    SlotConfig s;
    s.slot_index = slot;
    s.message_len = 24;
    s.data_len = 8;
    s.output_delay_by_sync = 5;
    s.status.channel = channel;
    s.status.slot = slot;
    return s;
}

// In the units of AnalogConfig this is 5000 mV, 10.0 mA quiescent and 15.0 mA sink current. The
// slot list stays empty; resetToDefaults() fills it, because a slot needs to know its channel.
ChannelConfig DataManager::defaultChannel() {
    ChannelConfig c;
    c.chanl_time_par = 1000;
    c.analog_config = {5000, 100, 150};
    return c;
}

void DataManager::resetToDefaults() {
    // Starting from a fresh record also clears store_eep and drops channels a file added beyond
    // the usual four.
    m_config = GatewayConfig();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        ChannelConfig channel = defaultChannel();
        for (int slot = 0; slot < SlotCount; ++slot)
            channel.slot_list.push_back(defaultSlot(uint8_t(ch), uint8_t(slot)));
        m_config.channels.push_back(std::move(channel));
    }
}

// The two checks log different causes: an index out of range, and a valid index for which the
// loaded file had no slot. A reset replaces the whole slot, so its init data goes too.
void DataManager::resetSlot(int channel, int slot) {
    if (!isValidSlotIndex(channel, slot)) {
        logError("Attempted to reset invalid slot: channel {}, slot {}", channel, slot);
        return;
    }
    if (!hasSlot(channel, slot)) {
        logError("Attempted to reset a slot the configuration does not hold: channel {}, slot {}", channel, slot);
        return;
    }
    m_config.channels[size_t(channel)].slot_list[size_t(slot)] = defaultSlot(uint8_t(channel), uint8_t(slot));
}

// Each channel owns a block of 16 identifiers starting at 0x100, so channel 2 gets 0x120. An
// invalid channel gives 0, which the caller must not take for an identifier.
uint32_t DataManager::channelConfigId(uint8_t channel) {
    if (channel >= ChannelCount) {
        logError("Invalid channel index {} requested for channel config ID.", channel);
        return 0;
    }
    return 0x100u + 16u * channel;
}

// Second identifier of the channel's block: channel 3 gives 0x101 + 48 = 0x131.
uint32_t DataManager::analogConfigId(uint8_t channel) {
    if (channel >= ChannelCount) {
        logError("Invalid channel index {} requested for analog config ID.", channel);
        return 0;
    }
    return 0x101u + 16u * channel;
}

// Slots 0 to 3 take offsets 0xA to 0xD of the channel's block: channel 1, slot 2 gives 0x10A + 16
// + 2 = 0x11C.
uint32_t DataManager::slotConfigId(uint8_t channel, uint8_t slot) {
    if (channel >= ChannelCount || slot >= SlotCount) {
        logError("Invalid index requested for slot config ID: channel {}, slot {}.", channel, slot);
        return 0;
    }
    return 0x10Au + 16u * channel + slot;
}

// Slots 0 to 3 take offsets 3 to 6 of the block, clear of the configuration identifiers: channel
// 1, slot 2 gives 0x103 + 16 + 2 = 0x115.
uint32_t DataManager::slotDataId(uint8_t channel, uint8_t slot) {
    if (channel >= ChannelCount || slot >= SlotCount) {
        logError("Invalid index requested for slot data ID: channel {}, slot {}.", channel, slot);
        return 0;
    }
    return 0x103u + 16u * channel + slot;
}

// Channel and slot numbers inside status and init data are not written, because the reader derives
// them from the array positions. The order of the arrays therefore carries meaning.
QByteArray gatewayConfigToJson(const GatewayConfig& config) {
    QJsonArray channels;
    for (const ChannelConfig& c : config.channels) {
        QJsonArray slotArray;
        for (const SlotConfig& s : c.slot_list) {
            QJsonArray inits;
            for (const InitData& d : s.init_datas)
                inits.append(QJsonObject{{"init_index", d.init_index}, {"init_data", d.init_data}});
            // sensor_data is widened to 64 bits because the upper half of its range does not fit a
            // signed 32-bit number.
            slotArray.append(QJsonObject{
                {"config", QJsonObject{{"slot_index", s.slot_index},
                                       {"message_len", s.message_len},
                                       {"data_len", s.data_len},
                                       {"init_cycles", s.init_cycles},
                                       {"init_id_nums", s.init_id_nums},
                                       {"output_delay_by_sync", s.output_delay_by_sync},
                                       {"check_type", s.check_type},
                                       {"slot_enable", s.slot_enable}}},
                {"status", QJsonObject{{"status_val", s.status.status_val}, {"status_mask", s.status.status_mask}}},
                {"data", QJsonObject{{"sensor_data", qint64(s.sensor_data)}}},
                {"init_datas", inits},
            });
        }
        channels.append(QJsonObject{
            {"config", QJsonObject{{"chanl_mode", c.chanl_mode},
                                   {"chanl_en", c.chanl_en},
                                   {"chanl_buads", c.chanl_buads},
                                   {"chanl_time_par", c.chanl_time_par}}},
            {"analog_config", QJsonObject{{"pulse_compare_vol_mv", c.analog_config.pulse_compare_vol_mv},
                                          {"quiescent_current", c.analog_config.quiescent_current},
                                          {"sink_current", c.analog_config.sink_current}}},
            {"slot_list", slotArray},
        });
    }
    // store_eep is written as 0 or 1, not as a JSON boolean, since readJsonInt() accepts numbers
    // only.
    const QJsonObject root{{"store_eep", config.store_eep ? 1 : 0}, {"channels", channels}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Builds a whole new record and takes the number of channels and slots from the file, without
// filling up to four. Missing keys fall back to the values set just before each read.
GatewayConfig gatewayConfigFromJson(const QJsonObject& root, bool storeEepFallback) {
    GatewayConfig config;
    int storeEep = storeEepFallback ? 1 : 0;
    readJsonInt(root, "store_eep", storeEep);
    config.store_eep = storeEep != 0;
    // A missing or mistyped "channels" reads as an empty array and gives a configuration without
    // channels, not an error.
    const QJsonArray channels = root.value(QLatin1String("channels")).toArray();
    for (int ci = 0; ci < channels.size(); ++ci) {
        const QJsonObject c = channels.at(ci).toObject();
        ChannelConfig channel;
        channel.chanl_time_par = 1000;
        channel.analog_config = {5000, 100, 150};
        const QJsonObject cc = c.value(QLatin1String("config")).toObject();
        // Values are cut to the field's width: 300 for chanl_mode would be stored as 44.
        readJsonInt(cc, "chanl_mode", channel.chanl_mode);
        readJsonInt(cc, "chanl_en", channel.chanl_en);
        readJsonInt(cc, "chanl_buads", channel.chanl_buads);
        readJsonInt(cc, "chanl_time_par", channel.chanl_time_par);
        const QJsonObject ac = c.value(QLatin1String("analog_config")).toObject();
        readJsonInt(ac, "pulse_compare_vol_mv", channel.analog_config.pulse_compare_vol_mv);
        readJsonInt(ac, "quiescent_current", channel.analog_config.quiescent_current);
        readJsonInt(ac, "sink_current", channel.analog_config.sink_current);
        const QJsonArray slotArray = c.value(QLatin1String("slot_list")).toArray();
        for (int si = 0; si < slotArray.size(); ++si) {
            const QJsonObject s = slotArray.at(si).toObject();
            SlotConfig slot;
            // These stand in for keys the file lacks and differ from defaultSlot(), which uses 24,
            // 8 and 5.
            slot.message_len = 16;
            slot.data_len = 10;
            slot.output_delay_by_sync = 100;
            const QJsonObject sc = s.value(QLatin1String("config")).toObject();
            readJsonInt(sc, "slot_index", slot.slot_index);
            readJsonInt(sc, "message_len", slot.message_len);
            readJsonInt(sc, "data_len", slot.data_len);
            readJsonInt(sc, "init_cycles", slot.init_cycles);
            readJsonInt(sc, "init_id_nums", slot.init_id_nums);
            readJsonInt(sc, "output_delay_by_sync", slot.output_delay_by_sync);
            readJsonInt(sc, "check_type", slot.check_type);
            readJsonInt(sc, "slot_enable", slot.slot_enable);
            const QJsonObject st = s.value(QLatin1String("status")).toObject();
            readJsonInt(st, "status_val", slot.status.status_val);
            readJsonInt(st, "status_mask", slot.status.status_mask);
            readJsonInt(s.value(QLatin1String("data")).toObject(), "sensor_data", slot.sensor_data);
            slot.status.channel = uint8_t(ci);
            slot.status.slot = uint8_t(si);
            const QJsonArray inits = s.value(QLatin1String("init_datas")).toArray();
            for (const QJsonValue& v : inits) {
                // An entry that is not an object still adds a record with index and data 0, so the
                // list keeps the file's length.
                InitData d;
                d.channel = uint8_t(ci);
                d.slot = uint8_t(si);
                readJsonInt(v.toObject(), "init_index", d.init_index);
                readJsonInt(v.toObject(), "init_data", d.init_data);
                slot.init_datas.push_back(d);
            }
            channel.slot_list.push_back(std::move(slot));
        }
        config.channels.push_back(std::move(channel));
    }
    return config;
}

// The failures differ in effect: a file that is missing or cannot be opened resets to defaults,
// while one that does not parse leaves the current configuration in place. Both return false.
bool DataManager::loadSettings() {
    QFile file(m_configPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logWarning("Config file '{}' not found. Using default settings.", localPath(m_configPath));
        resetToDefaults();
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Also catches valid JSON whose root is an array.
    if (!document.isObject()) {
        logError("Failed to parse config file '{}': not a valid JSON object.", localPath(m_configPath));
        bridges::keepUnreadableFile(m_configPath, bytes); // before the next save writes over it
        return false;
    }
    // The current store_eep is handed in, so a file without that key leaves the setting as it was;
    // the rest is replaced.
    m_config = gatewayConfigFromJson(document.object(), m_config.store_eep);
    logInfo("Settings loaded successfully from '{}'.", localPath(m_configPath));
    return true;
}

// The configuration in memory is the same after success or failure, so a caller can simply try
// again. The failure text is always logged and goes to reason only when that is not null.
bool DataManager::saveSettings(QString* reason) {
    QString failure;
    if (Common::writeFileAtomicallyMakingFolder(m_configPath, gatewayConfigToJson(m_config), &failure) !=
        Common::AtomicWriteResult::Ok) {
        logError("Could not open file '{}' for writing.", localPath(m_configPath));
        logError("Reason: {}; the previous file is unchanged.", failure.toStdString());
        if (reason)
            *reason = failure;
        return false;
    }
    logInfo("Settings saved successfully to '{}'.", localPath(m_configPath));
    return true;
}

} // namespace vci::psi5

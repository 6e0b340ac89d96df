/*
 * Holds the gateway record in memory and converts it to and from JSON, for the whole configuration
 * or for a single exported channel. Loading reads the file into a copy, brings it to exactly four
 * channels, swaps it in and then stamps positional indexes on it; saving runs the converters the
 * other way. Whenever sensors are about to vanish, a signal goes out before the record changes, so
 * listeners can let go while the old sensors still exist. The recordReplaced() signal follows once
 * the new data is complete, with -1 standing for all channels.
 */
#include "SentDataManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <utility>

#include "bridges/common/DamagedFile.h"
#include "bridges/common/JsonFields.h"
#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"

namespace vci::sent {

using bridges::readJsonInt;

// A relative path, so it resolves against the process's working directory. loadSettings() also
// compares against it to decide whether a missing file means defaults.
const char* const DataManager::DefaultConfigPath = "config/can_sent/sent_can_config.json";

namespace {

// Used for log text only; file access goes through the QString itself.
std::string localPath(const QString& path) { return path.toLocal8Bit().toStdString(); }

// The channel number is left out: the position in the file's channel list gives it, and
// assignChannelIndex() puts it back after reading. A new field needs an entry both here and in
// readBridge(), under the same key.
QJsonObject bridgeToJson(const BridgeConfig& b) {
    return QJsonObject{
        {"sensor_index", b.sensor_index},       {"change_mask_code", b.change_mask_code},
        {"change_accept_code", b.change_accept_code},
        {"data_a_format", b.data_a_format},     {"data_a_start_bit", b.data_a_start_bit},
        {"data_a_start_byte", b.data_a_start_byte}, {"data_a_stop_bit", b.data_a_stop_bit},
        {"data_a_stop_byte", b.data_a_stop_byte}, {"data_a_delay", b.data_a_delay},
        {"data_a_multi", b.data_a_multi},       {"data_a_offset", b.data_a_offset},
        {"data_a_max", b.data_a_max},           {"data_a_min", b.data_a_min},
        {"data_a_lowpass", b.data_a_lowpass},
        {"data_b_format", b.data_b_format},     {"data_b_start_bit", b.data_b_start_bit},
        {"data_b_start_byte", b.data_b_start_byte}, {"data_b_stop_bit", b.data_b_stop_bit},
        {"data_b_stop_byte", b.data_b_stop_byte}, {"data_b_delay", b.data_b_delay},
        {"data_b_multi", b.data_b_multi},       {"data_b_offset", b.data_b_offset},
        {"data_b_max", b.data_b_max},           {"data_b_min", b.data_b_min},
        {"data_b_lowpass", b.data_b_lowpass},
        {"brige_crc_type", b.brige_crc_type},
    };
}

void readBridge(const QJsonObject& o, BridgeConfig& b) {
    readJsonInt(o, "sensor_index", b.sensor_index);
    readJsonInt(o, "change_mask_code", b.change_mask_code);
    readJsonInt(o, "change_accept_code", b.change_accept_code);
    readJsonInt(o, "data_a_format", b.data_a_format);
    readJsonInt(o, "data_a_start_bit", b.data_a_start_bit);
    readJsonInt(o, "data_a_start_byte", b.data_a_start_byte);
    readJsonInt(o, "data_a_stop_bit", b.data_a_stop_bit);
    readJsonInt(o, "data_a_stop_byte", b.data_a_stop_byte);
    readJsonInt(o, "data_a_delay", b.data_a_delay);
    readJsonInt(o, "data_a_multi", b.data_a_multi);
    readJsonInt(o, "data_a_offset", b.data_a_offset);
    readJsonInt(o, "data_a_max", b.data_a_max);
    readJsonInt(o, "data_a_min", b.data_a_min);
    readJsonInt(o, "data_a_lowpass", b.data_a_lowpass);
    readJsonInt(o, "data_b_format", b.data_b_format);
    readJsonInt(o, "data_b_start_bit", b.data_b_start_bit);
    readJsonInt(o, "data_b_start_byte", b.data_b_start_byte);
    readJsonInt(o, "data_b_stop_bit", b.data_b_stop_bit);
    readJsonInt(o, "data_b_stop_byte", b.data_b_stop_byte);
    readJsonInt(o, "data_b_delay", b.data_b_delay);
    readJsonInt(o, "data_b_multi", b.data_b_multi);
    readJsonInt(o, "data_b_offset", b.data_b_offset);
    readJsonInt(o, "data_b_max", b.data_b_max);
    readJsonInt(o, "data_b_min", b.data_b_min);
    readJsonInt(o, "data_b_lowpass", b.data_b_lowpass);
    readJsonInt(o, "brige_crc_type", b.brige_crc_type);
}

// Writes both message lists at their real length, independently of fs_msg_num and sl_msg_num. The
// channel number and the running flag are not written.
QJsonObject sensorToJson(const SensorConfig& s) {
    QJsonArray fast, slow, params;
    for (const FastChannelEntry& e : s.fs_data_list)
        fast.append(QJsonObject{{"slot_index", e.slot_index}, {"d_st", e.d_st}, {"d0", e.d0}, {"d1", e.d1},
                                {"d2", e.d2}, {"d3", e.d3}, {"d4", e.d4}, {"d5", e.d5},
                                {"d_crc_type", e.d_crc_type}});
    for (const SlowChannelEntry& e : s.sl_data_list)
        slow.append(QJsonObject{{"slot_index", e.slot_index}, {"slow_id_type", e.slow_id_type},
                                {"slow_id", e.slow_id}, {"slow_data", e.slow_data}});
    for (double p : s.signal_config.params)
        params.append(p);
    return QJsonObject{
        {"config", QJsonObject{{"sensor_index", s.sensor_index}, {"dcc_flag", s.dcc_flag},
                               {"rolling_flag", s.rolling_flag}, {"nb_num", s.nb_num},
                               {"fs_msg_num", s.fs_msg_num}, {"sl_msg_num", s.sl_msg_num},
                               {"msg_time_par", s.msg_time_par}}},
        {"brige_config", bridgeToJson(s.brige_config)},
        {"signal_config", QJsonObject{{"type", s.signal_config.type}, {"params", params},
                                      {"target_channel", s.signal_config.target_channel},
                                      {"interval_ms", s.signal_config.interval_ms}}},
        {"fs_data_list", fast},
        {"sl_data_list", slow},
    };
}

// Starts from the plain SensorConfig defaults, not from createDefaultSensor(). A sensor without
// "signal_config" therefore gets an interval of 50 ms and zero params, where a newly created one
// has 100 ms and 100.0 and 20.0 as its first two. Absent sections don't fail: toObject() and
// toArray() yield empty values.
SensorConfig readSensor(const QJsonObject& o) {
    SensorConfig s;
    const QJsonObject c = o.value(QLatin1String("config")).toObject();
    readJsonInt(c, "sensor_index", s.sensor_index);
    readJsonInt(c, "dcc_flag", s.dcc_flag);
    readJsonInt(c, "rolling_flag", s.rolling_flag);
    readJsonInt(c, "nb_num", s.nb_num);
    readJsonInt(c, "fs_msg_num", s.fs_msg_num);
    readJsonInt(c, "sl_msg_num", s.sl_msg_num);
    readJsonInt(c, "msg_time_par", s.msg_time_par);
    readBridge(o.value(QLatin1String("brige_config")).toObject(), s.brige_config);
    if (o.contains(QLatin1String("signal_config"))) {
        const QJsonObject g = o.value(QLatin1String("signal_config")).toObject();
        readJsonInt(g, "type", s.signal_config.type);
        readJsonInt(g, "target_channel", s.signal_config.target_channel);
        readJsonInt(g, "interval_ms", s.signal_config.interval_ms);
        const QJsonArray params = g.value(QLatin1String("params")).toArray();
        // Reads no more than the four places the array has. With two entries in the file, params 2
        // and 3 stay 0; an entry that isn't a number is skipped and leaves its place at 0 too.
        for (int i = 0; i < std::min(4, int(params.size())); ++i)
            if (params.at(i).isDouble())
                s.signal_config.params[size_t(i)] = params.at(i).toDouble();
    }
    // An entry that isn't an object still adds a list element, so the later entries keep their
    // positions. A missing list gives an empty vector, which users of the record must expect.
    for (const QJsonValue& v : o.value(QLatin1String("fs_data_list")).toArray()) {
        const QJsonObject e = v.toObject();
        FastChannelEntry f;
        readJsonInt(e, "slot_index", f.slot_index);
        readJsonInt(e, "d_st", f.d_st);
        readJsonInt(e, "d0", f.d0);
        readJsonInt(e, "d1", f.d1);
        readJsonInt(e, "d2", f.d2);
        readJsonInt(e, "d3", f.d3);
        readJsonInt(e, "d4", f.d4);
        readJsonInt(e, "d5", f.d5);
        readJsonInt(e, "d_crc_type", f.d_crc_type);
        s.fs_data_list.push_back(f);
    }
    for (const QJsonValue& v : o.value(QLatin1String("sl_data_list")).toArray()) {
        const QJsonObject e = v.toObject();
        SlowChannelEntry l;
        readJsonInt(e, "slot_index", l.slot_index);
        readJsonInt(e, "slow_id_type", l.slow_id_type);
        readJsonInt(e, "slow_id", l.slow_id);
        readJsonInt(e, "slow_data", l.slow_data);
        s.sl_data_list.push_back(l);
    }
    s.running = false;
    return s;
}

// Entries 0..3 the array reaches; a non-integral entry counts as 0.
void readSystemArray(const QJsonObject& o, const char* key, std::array<uint8_t, 4>& values) {
    // Places the array doesn't reach keep the caller's values: [1, 2] sets channels 0 and 1 and
    // leaves 2 and 3 alone.
    const QJsonArray a = o.value(QLatin1String(key)).toArray();
    for (int i = 0; i < std::min(4, int(a.size())); ++i) {
        uint8_t v = 0;
        // The entry is wrapped in a one-key object because readJsonInt() looks its value up by
        // key.
        readJsonInt(QJsonObject{{"v", a.at(i)}}, "v", v);
        values[size_t(i)] = v;
    }
}

// Returns false only when the file can't be opened. Content that isn't a JSON object still returns
// true with an empty object, so callers that must tell it from a real "{}" check the raw bytes.
bool readJsonObjectFile(const QString& path, QJsonObject& object, QByteArray* bytes = nullptr) {
    // Read as stored: a file kept aside as damaged must be the user's bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    if (bytes)
        *bytes = content;
    const QJsonDocument document = QJsonDocument::fromJson(content);
    object = document.isObject() ? document.object() : QJsonObject();
    return true;
}

// Through a temporary, so a failed write leaves the previous file intact.
using FileWriter = Common::AtomicWriteResult (*)(const QString&, const QByteArray&, QString*);
// The text in failedText must hold one "{}" for the path. It is a run-time format string, so the
// compiler doesn't check it. The reason is filled only on failure and may be null.
bool writeLogged(const QString& path, const QByteArray& bytes, const char* failedText, QString* reason = nullptr,
                 FileWriter write = Common::writeFileAtomically) {
    QString failure;
    if (write(path, bytes, &failure) == Common::AtomicWriteResult::Ok)
        return true;
    logError("{}", fmt::format(fmt::runtime(failedText), localPath(path)));
    logError("Reason: {}; the previous file is unchanged.", failure.toStdString());
    if (reason)
        *reason = failure;
    return false;
}

} // namespace

// The channel's own index is not part of the result; in the full file the list position stands for
// it, and exportChannel() adds it separately.
QJsonObject channelToJson(const ChannelConfig& c) {
    QJsonArray sensors;
    for (const SensorConfig& s : c.sensors)
        sensors.append(sensorToJson(s));
    return QJsonObject{
        {"config", QJsonObject{{"spc_mode", c.spc_mode}, {"polarity", c.polarity},
                               {"chanl_enable", c.chanl_enable}, {"total_sensor_num", c.total_sensor_num},
                               {"sent_tick", c.sent_tick}, {"sync_tick_num", c.sync_tick_num},
                               {"pulse_tick_num", c.pulse_tick_num}}},
        {"sensors", sensors},
    };
}

// Returns a channel whose index fields are still 0, so callers must store it in the record and
// then call assignChannelIndex(). The sensor list has the file's length, possibly none, and
// total_sensor_num is taken as written without comparing the two.
ChannelConfig readChannel(const QJsonObject& o) {
    ChannelConfig c;
    const QJsonObject cc = o.value(QLatin1String("config")).toObject();
    readJsonInt(cc, "spc_mode", c.spc_mode);
    readJsonInt(cc, "polarity", c.polarity);
    readJsonInt(cc, "chanl_enable", c.chanl_enable);
    readJsonInt(cc, "total_sensor_num", c.total_sensor_num);
    readJsonInt(cc, "sent_tick", c.sent_tick);
    readJsonInt(cc, "sync_tick_num", c.sync_tick_num);
    readJsonInt(cc, "pulse_tick_num", c.pulse_tick_num);
    for (const QJsonValue& v : o.value(QLatin1String("sensors")).toArray())
        c.sensors.push_back(readSensor(v.toObject()));
    return c;
}

// The two system arrays always have four entries, while the channel list is written at its current
// length.
QByteArray gatewayConfigToJson(const GatewayConfig& config) {
    QJsonArray modes, transfers, channels;
    for (int i = 0; i < ChannelCount; ++i) {
        modes.append(config.sys_config.chanl_mode[size_t(i)]);
        transfers.append(config.sys_config.chanl_can_trs_en[size_t(i)]);
    }
    for (const ChannelConfig& c : config.channels)
        channels.append(channelToJson(c));
    const QJsonObject root{
        {"sys_config", QJsonObject{{"chanl_mode", modes}, {"chanl_can_trs_en", transfers}}},
        {"channels", channels},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Merges and replaces: system values missing from the file keep what config already holds, but the
// channel list is rebuilt from nothing. The count of four is not enforced here; loadSettings()
// does that.
void readGatewayConfig(const QJsonObject& root, GatewayConfig& config) {
    const QJsonObject sys = root.value(QLatin1String("sys_config")).toObject();
    readSystemArray(sys, "chanl_mode", config.sys_config.chanl_mode);
    readSystemArray(sys, "chanl_can_trs_en", config.sys_config.chanl_can_trs_en);
    config.channels.clear();
    for (const QJsonValue& v : root.value(QLatin1String("channels")).toArray())
        config.channels.push_back(readChannel(v.toObject()));
}

DataManager::DataManager(QObject* parent) : QObject(parent), m_configPath(QLatin1String(DefaultConfigPath)) {
    // The record has no channels yet, so this first reset announces no sensor removal.
    resetToDefaults();
}

// An index that isn't valid gives 0, the same value as Normal, so the result alone doesn't show
// that the channel exists.
uint8_t DataManager::channelMode(int channel) const {
    return isValidChannelIndex(channel) ? m_config.sys_config.chanl_mode[size_t(channel)] : 0;
}

bool DataManager::hasChannel(int channel) const {
    // The size check matters while the record is still empty, as during the constructor's reset.
    return isValidChannelIndex(channel) && size_t(channel) < m_config.channels.size();
}

// Looks at spc_mode, not at the channel mode: TRIGER_SEQ (2) and TRIGER_ID (3) give true, the two
// TIME modes give false.
bool DataManager::allowsMultipleSensors(int channel) const {
    if (!hasChannel(channel))
        return false;
    const uint8_t mode = m_config.channels[size_t(channel)].spc_mode;
    return mode == TRIGER_SEQ || mode == TRIGER_ID;
}

// Goes by the length of the sensor list, not by total_sensor_num, since the two can differ after a
// file is read.
bool DataManager::hasSensor(int channel, int sensor) const {
    return hasChannel(channel) && sensor >= 0 && size_t(sensor) < m_config.channels[size_t(channel)].sensors.size();
}

// One entry in each message list gives editors something to index at once. The signal type stays
// 0, so the params are only starting values.
SensorConfig DataManager::createDefaultSensor(int channel, int sensorIndex) {
    SensorConfig s;
    s.channel = uint8_t(channel);
    s.sensor_index = uint8_t(sensorIndex);
    s.fs_data_list.push_back(FastChannelEntry{});
    s.sl_data_list.push_back(SlowChannelEntry{});
    s.brige_config.channel = uint8_t(channel);
    s.brige_config.sensor_index = uint8_t(sensorIndex);
    s.signal_config.params = {100.0, 20.0, 0.0, 0.0};
    s.signal_config.interval_ms = 100;
    return s;
}

// The single sensor agrees with the total_sensor_num default of 1.
ChannelConfig DataManager::createDefaultChannel(int channel) {
    ChannelConfig c;
    c.chanl_index = uint8_t(channel);
    c.sensors.push_back(createDefaultSensor(channel, 0));
    return c;
}

// Clamps to 1..4, so 0 becomes 1 and 6 becomes 4, and keeps the count field and the list in step.
// Sensors that remain keep their settings. An unknown channel is ignored without a signal; for a
// known one sensorsChanged() is emitted even if the count is the same.
void DataManager::setSensorCount(int channel, int count) {
    if (!hasChannel(channel))
        return;
    const int n = std::clamp(count, 1, MaxSensors);
    // Has to come before the list shrinks. The reference below is taken afterwards, because a slot
    // that changed the channel list would leave an earlier one dangling.
    announceSensorRemoval(channel, size_t(n));
    ChannelConfig& c = m_config.channels[size_t(channel)];
    c.total_sensor_num = uint8_t(n);
    // The current size is the next free index: going from 1 to 3 adds sensors 1 and 2.
    while (c.sensors.size() < size_t(n))
        c.sensors.push_back(createDefaultSensor(channel, int(c.sensors.size())));
    c.sensors.resize(size_t(n));
    emit sensorsChanged(channel);
}

// Also sets the system arrays back to 0. It doesn't emit recordReplaced(); a caller with listeners
// does that itself, as loadSettings() does.
void DataManager::resetToDefaults() {
    GatewayConfig defaults;
    for (int ch = 0; ch < ChannelCount; ++ch)
        defaults.channels.push_back(createDefaultChannel(ch));
    replaceConfig(std::move(defaults));
}

// Emits only if the list gets shorter, passing the index of the first sensor to go: from 4 sensors
// to 2 it sends 2, meaning that sensors 2 and 3 disappear.
void DataManager::announceSensorRemoval(int channel, size_t keptSensors) {
    if (hasChannel(channel) && keptSensors < m_config.channels[size_t(channel)].sensors.size())
        emit sensorsAboutToBeRemoved(channel, int(keptSensors));
}

// Announces all removals against the old record before moving the new one in; a channel absent
// from next counts as keeping 0 sensors. Only counts are compared, so a replacement of equal
// length is silent here and needs recordReplaced() from the caller.
void DataManager::replaceConfig(GatewayConfig&& next) {
    for (int ch = 0; ch < ChannelCount; ++ch)
        announceSensorRemoval(ch, size_t(ch) < next.channels.size() ? next.channels[size_t(ch)].sensors.size() : 0);
    m_config = std::move(next);
}

// Sets the channel number by position in the channel, its sensors and their bridge settings, none
// of which the files restore. It leaves sensor_index as read.
void DataManager::assignChannelIndex(int channel) {
    if (!hasChannel(channel))
        return;
    ChannelConfig& c = m_config.channels[size_t(channel)];
    c.chanl_index = uint8_t(channel);
    for (SensorConfig& s : c.sensors) {
        s.channel = uint8_t(channel);
        s.brige_config.channel = uint8_t(channel);
    }
}

// An empty path means the remembered one. A false return doesn't always mean an unchanged record:
// when the default file is missing, defaults are installed and announced first. The remembered
// path changes only after a successful load.
bool DataManager::loadSettings(const QString& path) {
    const QString file = path.isEmpty() ? m_configPath : path;
    QJsonObject root;
    QByteArray bytes;
    if (!QFileInfo::exists(file) || !readJsonObjectFile(file, root, &bytes)) {
        // Defaults step in only if the caller named no file and the remembered path is still the
        // default one; in the other cases the record stays as it is.
        if (path.isEmpty() && file == QLatin1String(DefaultConfigPath)) {
            logWarning("Default config file not found. Initializing defaults.");
            resetToDefaults();
            emit recordReplaced(-1);
        } else {
            logError("Config file '{}' not found.", localPath(file));
        }
        return false;
    }
    // The bytes are parsed again because root is empty both for damaged content and for a valid
    // "{}". The latter passes and ends up with four default channels.
    if (!QJsonDocument::fromJson(bytes).isObject()) {
        logError("Failed to parse config file '{}': not a valid JSON object.", localPath(file));
        bridges::keepUnreadableFile(file, bytes); // before the close-save writes over it
        return false;
    }
    // Working on a copy keeps the current system values where the file has none, and leaves the
    // old record in place for replaceConfig() to compare with.
    GatewayConfig next = m_config;
    readGatewayConfig(root, next);
    // The rest of the configurator addresses exactly four channels.
    if (next.channels.size() > size_t(ChannelCount)) {
        logWarning("Config file '{}' holds {} channels; channels past {} are dropped.", localPath(file),
                   next.channels.size(), ChannelCount);
        next.channels.resize(size_t(ChannelCount));
    }
    // Fills up from the end: a file with two channels gets defaults for channels 2 and 3.
    while (next.channels.size() < size_t(ChannelCount)) {
        logWarning("Config file '{}' has no channel {}; it is reset to defaults.", localPath(file),
                   next.channels.size());
        next.channels.push_back(createDefaultChannel(int(next.channels.size())));
    }
    replaceConfig(std::move(next));
    // Must follow the swap, as assignChannelIndex() works on the record itself.
    for (int ch = 0; ch < ChannelCount; ++ch)
        assignChannelIndex(ch);
    logInfo("Settings loaded successfully from '{}'.", localPath(file));
    if (!path.isEmpty())
        m_configPath = path;
    // Sent last, so listeners find the indexes and the remembered path already updated.
    emit recordReplaced(-1);
    return true;
}

// After a successful save to a given path, that file becomes the target of later loads and saves
// without a path. On failure the remembered path stays and the reason is filled in.
bool DataManager::saveSettings(const QString& path, QString* reason) {
    const QString file = path.isEmpty() ? m_configPath : path;
    if (!writeLogged(file, gatewayConfigToJson(m_config), "Could not open file '{}' for writing.", reason,
                     Common::writeFileAtomicallyMakingFolder))
        return false;
    logInfo("Settings saved successfully to '{}'.", localPath(file));
    if (!path.isEmpty())
        m_configPath = path;
    return true;
}

// Writes one channel to a separate file and leaves the remembered configuration path alone.
bool DataManager::exportChannel(int channel, const QString& path, bool includeSystem) const {
    if (!hasChannel(channel)) {
        logError("Invalid channel index for export: {}", channel);
        return false;
    }
    QJsonObject channelData = channelToJson(m_config.channels[size_t(channel)]);
    // Records where the channel came from; importChannel() doesn't use it, the target index
    // decides.
    channelData.insert("chanl_index", channel);
    QJsonObject root{{"type", "SentCanChannelExport"}, {"version", "1.0"}, {"channel_data", channelData}};
    // The system values are stored as single numbers for this channel, not as arrays of four like
    // in the full file.
    if (includeSystem)
        root.insert("sys_data", QJsonObject{{"chanl_mode", m_config.sys_config.chanl_mode[size_t(channel)]},
                                            {"chanl_can_trs_en", m_config.sys_config.chanl_can_trs_en[size_t(channel)]}});
    if (!writeLogged(path, QJsonDocument(root).toJson(QJsonDocument::Indented), "Could not open file '{}' for export."))
        return false;
    logInfo("Channel {} config exported to '{}'.", channel, localPath(path));
    return true;
}

// The checks all come before the first change, so a false return leaves the record untouched. A
// channel exported from position 0 can go to position 2: assignChannelIndex() renumbers it after
// it is stored.
bool DataManager::importChannel(int targetChannel, const QString& path, bool includeSystem) {
    if (!hasChannel(targetChannel)) {
        logError("Invalid target channel index for import: {}", targetChannel);
        return false;
    }
    QJsonObject root;
    QByteArray bytes;
    if (!QFileInfo::exists(path) || !readJsonObjectFile(path, root, &bytes)) {
        logError("Import file '{}' not found.", localPath(path));
        return false;
    }
    if (!QJsonDocument::fromJson(bytes).isObject()) {
        logError("Invalid JSON format in '{}'.", localPath(path));
        return false;
    }
    if (!root.contains(QLatin1String("channel_data"))) {
        logError("Import failed: 'channel_data' key missing.");
        return false;
    }
    ChannelConfig imported = readChannel(root.value(QLatin1String("channel_data")).toObject());
    // Has to run while the target still holds its old sensors, since it compares their number with
    // the imported one.
    announceSensorRemoval(targetChannel, imported.sensors.size());
    m_config.channels[size_t(targetChannel)] = std::move(imported);
    assignChannelIndex(targetChannel);
    // System values are taken over only if the caller asks for them and the file has them;
    // otherwise the target keeps its own.
    if (includeSystem && root.contains(QLatin1String("sys_data"))) {
        const QJsonObject sys = root.value(QLatin1String("sys_data")).toObject();
        readJsonInt(sys, "chanl_mode", m_config.sys_config.chanl_mode[size_t(targetChannel)]);
        readJsonInt(sys, "chanl_can_trs_en", m_config.sys_config.chanl_can_trs_en[size_t(targetChannel)]);
    }
    logInfo("Channel {} config imported from '{}'.", targetChannel, localPath(path));
    // Names only the replaced channel, after its system values are in place too.
    emit recordReplaced(targetChannel);
    return true;
}

} // namespace vci::sent

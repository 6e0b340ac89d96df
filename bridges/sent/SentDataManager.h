#pragma once
// Owns the SENT gateway record, its JSON file, the per-channel export files
// and the device channel the gateway is reached through.

#include <QObject>
#include <QString>

#include "bridges/common/VciChannelSelection.h"
#include "bridges/sent/SentConfig.h"

class QJsonObject;

namespace vci::sent {

class DataManager : public QObject, public bridges::VciChannelSelection {
    Q_OBJECT
public:
    static const char* const DefaultConfigPath;

    explicit DataManager(QObject* parent = nullptr);

    GatewayConfig& config() { return m_config; }
    const GatewayConfig& config() const { return m_config; }

    static bool isValidChannelIndex(int channel) { return unsigned(channel) < unsigned(ChannelCount); }
    // Entry `channel` of the system modes; 0 outside 0..3.
    uint8_t channelMode(int channel) const;
    bool allowsMultipleSensors(int channel) const;
    // The channel is 0..3 and in the list.
    bool hasChannel(int channel) const;
    bool hasSensor(int channel, int sensor) const;

    static SensorConfig createDefaultSensor(int channel, int sensorIndex);
    static ChannelConfig createDefaultChannel(int channel);
    void setSensorCount(int channel, int count);
    void resetToDefaults();
    void assignChannelIndex(int channel);

    // An empty path means configPath(); a chosen file that loads or saves
    // becomes configPath(). A file that is not a JSON object is kept as
    // "<name>.damaged" and the record stays unchanged. A save that fails
    // leaves the old file whole; `reason` then gets the system's text.
    bool loadSettings(const QString& path = QString());
    bool saveSettings(const QString& path = QString(), QString* reason = nullptr);
    QString configPath() const { return m_configPath; }
    void setConfigPath(const QString& path) { m_configPath = path; }

    bool exportChannel(int channel, const QString& path, bool includeSystem) const;
    bool importChannel(int targetChannel, const QString& path, bool includeSystem);

signals:
    // The record of a channel (-1: of all) was replaced by a load, a reset
    // or an import; editors holding its values read them again.
    void recordReplaced(int channel);
    // Sensors `first` onwards of a channel are about to be removed; their
    // records still exist while the signal is handled.
    void sensorsAboutToBeRemoved(int channel, int first);
    // A channel's sensor list was resized; sensors past its end are gone.
    void sensorsChanged(int channel);

private:
    // Every path that shortens a channel's sensor list says so first, so a
    // removed sensor's generator is stopped while its record still exists.
    void announceSensorRemoval(int channel, size_t keptSensors);
    void replaceConfig(GatewayConfig&& next);

    GatewayConfig m_config;
    QString m_configPath;
};

// The JSON forms; used by the data manager and by tests.
QJsonObject channelToJson(const ChannelConfig& channel);
QByteArray gatewayConfigToJson(const GatewayConfig& config);
// Reads into `config` with the file's member defaults; the channel list is
// replaced by the document's, whatever its length.
void readGatewayConfig(const QJsonObject& root, GatewayConfig& config);
ChannelConfig readChannel(const QJsonObject& object);

} // namespace vci::sent

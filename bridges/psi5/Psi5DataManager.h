#pragma once
// Owns the PSI5 gateway record, its JSON file and the device channel the
// gateway is reached through; computes the per-channel frame identifiers.

#include <QObject>
#include <QString>
#include <cstdint>

#include "bridges/common/VciChannelSelection.h"
#include "bridges/psi5/Psi5Config.h"

class QJsonObject;

namespace vci::psi5 {

class DataManager : public QObject, public bridges::VciChannelSelection {
public:
    explicit DataManager(QObject* parent = nullptr);

    GatewayConfig& config() { return m_config; }
    const GatewayConfig& config() const { return m_config; }

    // Numbers only (0..3); whether the lists hold that entry is checked by
    // hasChannel / hasSlot.
    static bool isValidChannelIndex(int channel) { return unsigned(channel) < unsigned(ChannelCount); }
    static bool isValidSlotIndex(int channel, int slot) {
        return unsigned(channel) < unsigned(ChannelCount) && unsigned(slot) < unsigned(SlotCount);
    }
    bool hasChannel(int channel) const;
    bool hasSlot(int channel, int slot) const;

    void resetToDefaults();
    void resetSlot(int channel, int slot);

    // The file at configPath(): false with a log line when it is missing
    // (defaults then), not a JSON object (record unchanged; the file is kept
    // as "<name>.damaged"), or cannot be written (old file intact; `reason`
    // then gets the system's text).
    bool loadSettings();
    bool saveSettings(QString* reason = nullptr);
    QString configPath() const { return m_configPath; }
    void setConfigPath(const QString& path) { m_configPath = path; }

    // 0 with an error line for an index of 4 or more.
    static uint32_t channelConfigId(uint8_t channel);
    static uint32_t analogConfigId(uint8_t channel);
    static uint32_t slotConfigId(uint8_t channel, uint8_t slot);
    static uint32_t slotDataId(uint8_t channel, uint8_t slot);

    static ChannelConfig defaultChannel();
    static SlotConfig defaultSlot(uint8_t channel, uint8_t slot);

private:
    GatewayConfig m_config;
    QString m_configPath;
};

// The JSON form of the record; used by the data manager and by tests.
QByteArray gatewayConfigToJson(const GatewayConfig& config);
// Reads the record from a JSON object with the file's fallbacks (not the
// reset values); `storeEepFallback` is kept when the key is missing.
GatewayConfig gatewayConfigFromJson(const QJsonObject& root, bool storeEepFallback);

} // namespace vci::psi5

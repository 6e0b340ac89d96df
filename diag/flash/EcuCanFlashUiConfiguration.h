#pragma once
// Settings of the ECU flash window: the UDS session, security, flash (with
// the step list) and raw-log records, kept in
// config/vci/ecu_flash_config.json. Written atomically; a file that is not
// a JSON object is kept as "<file>.damaged" before the window's close can
// write the defaults over it.

#include <QString>

#include "diag/udscan/UdsCanDataManager.h"

extern const QString ecuFlashConfigPath; // "config/vci/ecu_flash_config.json"

class EcuCanFlashUiConfiguration : public UdsCanDataManager {
    Q_OBJECT
public:
    explicit EcuCanFlashUiConfiguration(QObject* parent = nullptr);

    bool loadSettings();
    // A failed save leaves the old file whole; `reason` then gets the
    // system's text.
    bool saveSettings(QString* reason = nullptr);
};

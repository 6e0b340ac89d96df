#pragma once
// The log configuration: which level passes, console or files, file size and
// count, file path. Kept in config/log_config.json under the working
// directory; a missing file means defaults.

#include <QString>
#include <cstdint>

namespace Common {

class ConfigManager {
public:
    static ConfigManager& getInstance(); // loads the file on first use
    static QString configFilePath();     // "config/log_config.json"
    static QString defaultLogFilePath(); // "logs/HXMaster.log"

    static constexpr uint8_t MinFileValue = 1;  // size in MB and file count
    static constexpr uint8_t MaxFileValue = 20;

    ConfigManager(); // defaults; tests may keep one of their own

    bool consoleOnly = false;
    uint8_t logLevel = 1; // 0 Debug .. 4 No Log
    uint8_t logFileSizeMb = 5;
    uint8_t maxLogFiles = 5;
    QString logFilePath; // empty: defaultLogFilePath()

    QString getLogFilePath() const;

    void resetToDefaults();
    // Missing file: defaults, true. Unreadable or not a JSON object:
    // defaults, false (the reason in lastError()). A field that is missing or
    // out of range keeps its default.
    bool loadConfig();
    // Atomic write; false when the file could not be written (lastError()).
    bool saveConfig();
    QString lastError() const { return m_lastError; }

private:
    QString m_lastError;
};

} // namespace Common

#pragma once
// The collector's global settings and per-module-type defaults, kept in
// config/can_collector/config.ini (QSettings, INI format). One instance per
// process; only the pre-configuration dialog changes it, on the GUI thread.
// Worker threads never read it directly: an operation takes the values it
// needs when it starts.

#include <QString>
#include <cstdint>
#include <map>
#include <utility>

#include "collector/CANCollectorTypes.h"

namespace VCITool {

class CANCollectorSettings {
public:
    static CANCollectorSettings& getInstance();
    // "config/can_collector/config.ini", relative to the working directory.
    static QString defaultFilePath();
    static QString folder();

    uint32_t assignId = 0x123;
    int canType = 0; // 0 CAN, 1 CAN FD
    uint32_t discoveryTimeout = 3000;       // ms
    uint32_t requestResponseTimeout = 2000; // ms
    uint32_t discoveryBroadcastCount = 3;
    std::map<int, CANCollectorTypeSettings> typeSettings;

    void loadDefaults();
    // A missing file leaves every value as it is. Empty path: the default file.
    void load(const QString& path = QString());
    bool save(const QString& path = QString()) const;

    // Display name (translated for the user).
    static QString typeName(int type);
    // The untranslated name: INI group, template file and module names, so a
    // translation never moves a setting, a template or a DBC name.
    static QString typeKey(int type);
    static bool isKnownType(int type) { return type >= 1 && type <= 4; }

    // (path, encoding) of the template that `canType` selects; empty path and
    // "UTF-8" for a type without settings.
    std::pair<QString, QString> dbcPathForType(int type) const;
    uint32_t startMessageIdForType(int type) const;

    static CANCollectorCurve parseCurveConfig(const QString& text, const CANCollectorCurve& fallback);
    static std::pair<QString, QString> parseDbcPath(const QString& text,
                                                    const std::pair<QString, QString>& fallback);
};

} // namespace VCITool

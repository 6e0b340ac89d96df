#pragma once
// Plain records of the CAN collector: module types, per-type defaults, the
// logical modules built from DBC templates and what discovery learns of the
// physical modules on the bus.

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "dbc/DbcMessage.h"

namespace VCITool {

enum CANCollectorModuleType : int {
    ModuleTypeTemperature = 1,
    ModuleTypeVoltage = 2,
    ModuleTypeCurrent = 3,
    ModuleTypeFrequency = 4,
};

// Two points of a linear calibration curve: X is what the module measures,
// Y the signal's physical value.
struct CANCollectorCurve {
    double startX = 0;
    double startY = 0;
    double endX = 100;
    double endY = 100;
};

struct CANCollectorTypeSettings {
    uint32_t startMessageId = 0;
    uint16_t frequency = 100; // ms
    CANCollectorCurve curve;
    QString canDbcPath;
    QString canDbcEncoding = QStringLiteral("UTF-8");
    QString canFdDbcPath;
    QString canFdDbcEncoding = QStringLiteral("UTF-8");
};

struct CANCollectorSignalConfig {
    QString new_name;
    uint8_t channel = 0;
    uint8_t measure_range = 0;
    uint8_t out_voltage = 0;
};

// A template message with the module's own identifier in `id`, plus the
// collector's settings of each template signal, keyed by template name.
struct CANCollectorMessage : DbcMessage {
    std::map<QString, CANCollectorSignalConfig> signalConfigs;
};

struct CANCollectorModule {
    QString name;
    int type = 0;
    uint16_t frequency = 100;
    std::vector<CANCollectorMessage> messages;
};

struct CANCollectorDeviceInfo {
    int type = 0;
    uint8_t channelCount = 0;
};

// The signal selected in the module panel: a template signal inside a
// module's message record and its configuration entry. Valid while the
// module's records are neither removed nor replaced.
struct SelectedSignalPointers {
    DbcSignal* signal = nullptr;
    CANCollectorSignalConfig* config = nullptr;
};

constexpr uint32_t BroadcastSerial = 0xFFFFFFFFu;

} // namespace VCITool

Q_DECLARE_METATYPE(VCITool::SelectedSignalPointers)

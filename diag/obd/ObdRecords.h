#pragma once
// What OBD-II answers turn into, and the two decoders that make them.
// Lists of these records cross from the OBD worker's thread to the GUI
// thread in queued signals; registerObdMetaTypes() makes that possible.

#include <cstdint>
#include <string>
#include <vector>

#include <QMetaType>

namespace vci::obd {

struct ObdDtc {
    std::string code; // P0123: letter and four upper-case hex digits
    int sourceId = 0;
};

struct ObdPidValue {
    uint8_t pid = 0;
    double value = 0.0;
    std::string unit; // UTF-8, "rpm", "°C"; empty when not decoded
    std::string name;
    uint32_t sourceId = 0;
};

struct ObdVehicleInfo {
    std::string vin; // the 17 characters as received
    int sourceId = 0;
};

// Trouble-code pairs of one service 03 answer (without its service and
// count bytes). 00 00 pairs and an odd last byte give no code.
std::vector<ObdDtc> decodeDtcs(const std::vector<uint8_t>& bytes, int sourceId);

// Service 01 data after the PID byte. Sets pid, name, value and unit; leaves
// sourceId alone. False (name "Unknown PID") for a PID we do not decode.
bool decodePid(uint8_t pid, const std::vector<uint8_t>& data, ObdPidValue& out);

// Registers the three list types and the PID list (std::vector<uint8_t>,
// declared by Qt itself) under their type names;
// idempotent, call before connecting queued signals that carry them.
void registerObdMetaTypes();

} // namespace vci::obd

Q_DECLARE_METATYPE(std::vector<vci::obd::ObdPidValue>)
Q_DECLARE_METATYPE(std::vector<vci::obd::ObdDtc>)
Q_DECLARE_METATYPE(std::vector<vci::obd::ObdVehicleInfo>)

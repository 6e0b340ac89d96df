/*
 * Turns raw answer bytes into trouble codes and physical values, and registers the record types
 * for queued signals.
 */
#include "diag/obd/ObdRecords.h"

#include <fmt/format.h>

namespace vci::obd {

// Reads two bytes per code: the top two bits pick the letter, the next two the first digit, and
// the other three nibbles follow as hex. So 01 33 gives P0133 and C1 23 gives U0123. A 00 00 pair
// is skipped as empty, and an odd last byte is ignored.
std::vector<ObdDtc> decodeDtcs(const std::vector<uint8_t>& bytes, int sourceId)
{
    static const char* const kLetters[4] = {"P", "C", "B", "U"};
    std::vector<ObdDtc> codes;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const uint8_t a = bytes[i];
        const uint8_t b = bytes[i + 1];
        if (a == 0 && b == 0)
            continue;
        codes.push_back({fmt::format("{}{}{:X}{:X}{:X}", kLetters[a >> 6], (a >> 4) & 3, a & 0x0F, b >> 4, b & 0x0F), sourceId});
    }
    return codes;
}

bool decodePid(uint8_t pid, const std::vector<uint8_t>& data, ObdPidValue& out)
{
    // Missing bytes count as 0. Doubles keep the divisions below from truncating.
    const double a = data.size() > 0 ? data[0] : 0;
    const double b = data.size() > 1 ? data[1] : 0;
    out.pid = pid;
    auto set = [&](const char* name, double value, const char* unit) {
        out.name = name;
        out.value = value;
        out.unit = unit;
        return true;
    };
    switch (pid) {
    case 0x04: return set("Engine Load", a * 100 / 255, "%");
    case 0x05: return set("Coolant Temp", a - 40, "\u00B0C");
    // 128 is the zero point: 144 gives 12.5 % and 0 gives -100 %.
    case 0x06: return set("Short Term Fuel Trim 1", (a - 128) * 100 * 0.0078125, "%");
    case 0x07: return set("Long Term Fuel Trim 1", (a - 128) * 100 * 0.0078125, "%");
    // Bytes 1A F8 make 6904, a quarter of which is 1726 rpm.
    case 0x0C: return set("Engine RPM", (a * 256 + b) * 0.25, "rpm");
    case 0x0D: return set("Vehicle Speed", a, "km/h");
    case 0x0F: return set("Intake Air Temp", a - 40, "\u00B0C");
    case 0x10: return set("MAF Air Flow", (a * 256 + b) / 100, "g/s");
    case 0x11: return set("Throttle Position", a * 100 / 255, "%");
    // Offered by the PID selection, so it has to show a value.
    case 0x1F: return set("Runtime since start", a * 256 + b, "s");
    case 0x42: return set("Control Module Voltage", (a * 256 + b) / 1000, "V");
    default:
        out.name = "Unknown PID";
        out.value = 0;
        out.unit.clear();
        return false;
    }
}

// The names are fully qualified to match the types as the signals spell them. Window and worker
// both call this; repeating a registration changes nothing.
void registerObdMetaTypes()
{
    qRegisterMetaType<std::vector<ObdPidValue>>("std::vector<vci::obd::ObdPidValue>");
    qRegisterMetaType<std::vector<ObdDtc>>("std::vector<vci::obd::ObdDtc>");
    qRegisterMetaType<std::vector<ObdVehicleInfo>>("std::vector<vci::obd::ObdVehicleInfo>");
    qRegisterMetaType<std::vector<uint8_t>>("std::vector<uint8_t>");
}

} // namespace vci::obd

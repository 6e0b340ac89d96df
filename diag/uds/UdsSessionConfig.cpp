/*
 * Prepares, checks and describes the record that parameterises a diagnostic session. The four
 * functions share no state and don't call each other, so a caller that changes a record has to run
 * the validation itself. Validation only reports and never corrects a value, while the padding
 * helper does the rounding and leaves storing the result to its caller.
 */
#include "diag/uds/UdsSessionConfig.h"

#include <iterator>

#include <fmt/format.h>

#include "common/log/HxLog.h"

namespace vci::uds {

// Starts from a fresh record and carries over just the four fields that identify the connection. A
// field added to the struct is therefore reset automatically unless it is copied here too. The
// functional identifier is not carried over and returns to 0x7DF.
void setDefaultSessionConfig(UdsSessionConfig& config) {
    const UdsSessionConfig defaults;
    UdsSessionConfig result = defaults;
    result.deviceIndex = config.deviceIndex;
    result.channelIndex = config.channelIndex;
    result.request_id = config.request_id;
    result.response_id = config.response_id;
    config = result;
}

bool validateSessionConfig(const UdsSessionConfig& config) {
    // The largest 29-bit value, which is the upper limit of an extended CAN identifier.
    constexpr uint32_t kMaxCanId = 0x1FFFFFFF;
    if (config.request_id == 0 || config.request_id > kMaxCanId) {
        logError("[VCI-UDS-UTL] Invalid request_id ({:#x}). Must be a valid CAN ID and not zero.", config.request_id);
        return false;
    }
    if (config.response_id == 0 || config.response_id > kMaxCanId) {
        logError("[VCI-UDS-UTL] Invalid response_id ({:#x}). Must be a valid CAN ID and not zero.", config.response_id);
        return false;
    }
    // Zero passes here, unlike for the two physical identifiers above.
    if (config.functional_id > kMaxCanId) {
        logError("[VCI-UDS-UTL] Invalid functional_id ({:#x}). Must be a valid CAN ID.", config.functional_id);
        return false;
    }
    // Equal bounds pass and describe a range of a single identifier.
    if (config.funcResMin > config.funcResMax) {
        logError("[VCI-UDS-UTL] Invalid functional response ID range (min {:#x} > max {:#x}).",
                 config.funcResMin, config.funcResMax);
        return false;
    }
    if (config.N_As == 0 || config.N_Ar == 0 || config.N_Bs == 0 || config.N_Cr == 0) {
        logError("[VCI-UDS-UTL] ISO-TP timeouts (N_As, N_Ar, N_Bs, N_Cr) must be greater than zero.");
        return false;
    }
    // The field is unsigned, so the upper bound is the only one to check.
    if (config.can_type > 2) {
        logError("[VCI-UDS-UTL] Invalid can_type ({}).", config.can_type);
        return false;
    }
    // A one-byte frame has no room for payload behind the PCI byte: the
    // segmenter could never advance and the bus would fill with empty CFs.
    if (config.padSize == 1) {
        logError("[VCI-UDS-UTL] Invalid padSize (1). Frames of one byte carry no payload; use 0 or 2..8.");
        return false;
    }
    return true;
}

// Any can_type above 1 is labelled CAN FD BRS, so the name is only meaningful for a record that
// passed validation; the number is printed beside it. The last line carries no line break, unlike
// the ones before it.
std::string sessionConfigText(const UdsSessionConfig& c) {
    const char* canTypeName = c.can_type == 0 ? "CAN" : c.can_type == 1 ? "CAN FD" : "CAN FD BRS";
    std::string text;
    text += "UDS Service configuration updated :\n";
    text += "  [CAN Settings]\n";
    text += fmt::format("    - CAN Type: {} (val={})\n", canTypeName, c.can_type);
    text += fmt::format("    - Functional ID: 0x{:X}\n", c.functional_id);
    text += fmt::format("    - Functional Response ID Range: 0x{:X} - 0x{:X}\n", c.funcResMin, c.funcResMax);
    text += "  [ISO-TP Settings]\n";
    text += fmt::format("    - STmin: 0x{:X}\n", c.stMin);
    text += fmt::format("    - Block Size: {}\n", c.blockSize);
    text += fmt::format("    - N_As Timeout: {} ms\n", c.N_As);
    text += fmt::format("    - N_Ar Timeout: {} ms\n", c.N_Ar);
    text += fmt::format("    - N_Bs Timeout: {} ms\n", c.N_Bs);
    text += fmt::format("    - N_Cr Timeout: {} ms\n", c.N_Cr);
    text += fmt::format("    - Max NRC 0x78 Count: {}\n", c.maxNrc78);
    text += "  [Keep-Alive (Tester Present)]\n";
    text += fmt::format("    - Interval: {} ms\n", c.testerPresentInterval);
    text += fmt::format("    - Sub-function: 0x{:X}\n", c.testerPresentSubFunc);
    text += fmt::format("    - Target ID: 0x{:X}\n", c.testerPresentId);
    text += "  [Padding Settings]\n";
    text += fmt::format("    - Padding Target Size: {} bytes\n", c.padSize);
    text += fmt::format("    - Padding Fill Byte: 0x{:X}", c.padByte);
    return text;
}

// Takes a wide signed value so that negative or oversized input can be clamped before it is
// narrowed to one byte.
uint8_t nearestValidPadSize(uint8_t canType, int64_t padSize) {
    if (padSize <= 0)
        return 0;
    if (padSize <= 8)
        return uint8_t(padSize);
    if (canType == 0)
        return 8;
    static const int64_t kFdLengths[] = {8, 12, 16, 20, 24, 32, 48, 64};
    // Starts at 1 because each step compares a length with the one below it, and sizes up to 8
    // have already returned.
    for (size_t i = 1; i < std::size(kFdLengths); ++i) {
        if (padSize > kFdLengths[i])
            continue;
        const int64_t below = kFdLengths[i - 1];
        const int64_t above = kFdLengths[i];
        // The strict comparison sends a tie upwards. With CAN FD, 13 lies 1 above 12 and 3 below
        // 16 and gives 12; 10 lies 2 from both 8 and 12 and gives 12.
        return uint8_t(padSize - below < above - padSize ? below : above);
    }
    // Reached only for sizes above 64, the longest CAN FD frame.
    return 64;
}

} // namespace vci::uds

#pragma once
// Result codes of the UDS stack: 0 success, negative codes grouped by layer
// (-158xx response, -159xx transport, -160xx parameters and sending, -161xx
// queues, -162xx internal, -163xx security, -167xx logger).

namespace vci::uds {

enum UdsResultCode : int {
    UDS_OK = 0,
    UDS_WARN_BUFFER_TRUNCATED = 16069,
    UDS_ERR_NEGATIVE_RESPONSE = -15866,
    UDS_ERR_TIMEOUT_P2 = -15966,
    UDS_ERR_TIMEOUT_N_BS = -15967,
    UDS_ERR_TIMEOUT_N_CR = -15968,
    UDS_ERR_TIMEOUT_P2_STAR = -15969,
    UDS_ERR_FC_OVERFLOW = -15970,
    UDS_ERR_WRONG_SEQUENCE = -15971,
    UDS_ERR_UNEXPECTED_FRAME = -15972,
    UDS_ERR_TOO_MANY_NRC78 = -15973,
    UDS_ERR_SEND_FAILED = -16066,
    UDS_ERR_PAYLOAD_TOO_LARGE = -16067,
    UDS_ERR_INVALID_PARAMETER = -16068,
    UDS_ERR_INVALID_INSTANCE = -16070,
    UDS_ERR_CONFIG = -16071,
    UDS_ERR_TOO_MANY_INSTANCES = -16072,
    UDS_ERR_ABORTED = -16073,
    UDS_ERR_NO_RESPONSE = -16166,
    UDS_ERR_QUEUE_FULL = -16167,
    UDS_ERR_INTERNAL = -16266,
    UDS_ERR_SECURITY_CONFIG = -16366,
    UDS_ERR_SECURITY_DLL_LOAD = -16367,
    UDS_ERR_SECURITY_FUNCTION_NOT_FOUND = -16368,
    UDS_ERR_SECURITY_FUNCTION_FAILED = -16369,
    UDS_ERR_SECURITY_INVALID_SEED = -16370,
    UDS_ERR_LOGGER_CONFIG = -16766,
};

// The fixed English text of a code; unknown codes share one text.
const char* resultCodeToString(int code);

} // namespace vci::uds

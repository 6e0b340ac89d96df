/*
 * Maps a numeric result of the UDS stack to a fixed English sentence through a single switch. It
 * keeps no state and builds no strings, so the result depends on the code alone.
 */
#include "diag/uds/UdsResultCodes.h"

namespace vci::uds {

// Takes a plain int rather than the enum, so a number outside UdsResultCode can be passed and ends
// in the default branch. Each branch returns a string literal: the pointer stays valid for the
// whole program run and must not be freed. A new enum value needs its own case here, otherwise it
// gets the shared unknown text.
const char* resultCodeToString(int code) {
    switch (code) {
    case UDS_OK: return "Operation completed successfully.";
    // The one positive code: its sign sets a truncated but delivered response apart from the
    // negative errors.
    case UDS_WARN_BUFFER_TRUNCATED: return "Warning: Response buffer too small. Data has been truncated.";
    case UDS_ERR_NEGATIVE_RESPONSE: return "Error: Negative Response received from ECU. Check payload for NRC.";
    case UDS_ERR_TIMEOUT_P2: return "Error: Timeout (N_As/P2) - No response from ECU.";
    case UDS_ERR_TIMEOUT_N_BS: return "Error: Timeout (N_Bs) - Did not receive Flow Control frame.";
    case UDS_ERR_TIMEOUT_N_CR: return "Error: Timeout (N_Cr) - Did not receive Consecutive Frame.";
    case UDS_ERR_TIMEOUT_P2_STAR: return "Error: Timeout (N_Ar/P2*) - No final response after NRC 0x78.";
    case UDS_ERR_FC_OVERFLOW: return "Error: ECU reported buffer overflow (Flow Control Overflow).";
    case UDS_ERR_WRONG_SEQUENCE: return "Error: Received Consecutive Frame with wrong sequence number.";
    case UDS_ERR_UNEXPECTED_FRAME: return "Error: Received an unexpected transport protocol frame.";
    case UDS_ERR_TOO_MANY_NRC78: return "Error: Exceeded maximum number of allowed NRC 0x78 responses.";
    case UDS_ERR_SEND_FAILED: return "Error: Failed to send CAN frame. Check device connection.";
    // 4095 is 0xFFF, the largest length that fits the 12-bit length field of a classic ISO-TP
    // First Frame.
    case UDS_ERR_PAYLOAD_TOO_LARGE: return "Error: Request payload is too large for ISO-TP (max 4095 bytes).";
    case UDS_ERR_INVALID_PARAMETER: return "Error: Invalid parameter provided to the function.";
    case UDS_ERR_INVALID_INSTANCE: return "Error: The provided UDS instance ID is invalid or does not exist.";
    case UDS_ERR_CONFIG: return "Error: Failed to parse or apply UDS configuration.";
    case UDS_ERR_TOO_MANY_INSTANCES: return "Error: Maximum number of UDS instances has been reached.";
    case UDS_ERR_ABORTED: return "Error: The operation was aborted by a user request.";
    case UDS_ERR_NO_RESPONSE: return "Error: No response available in the async queue within the timeout.";
    case UDS_ERR_QUEUE_FULL: return "Error: Async request queue is full; request dropped.";
    case UDS_ERR_INTERNAL: return "Error: An internal library error occurred.";
    case UDS_ERR_SECURITY_CONFIG: return "Security Error: Security algorithm configuration is missing or incomplete.";
    case UDS_ERR_SECURITY_DLL_LOAD: return "Security Error: Failed to load the security algorithm DLL.";
    case UDS_ERR_SECURITY_FUNCTION_NOT_FOUND: return "Security Error: Failed to find the specified function in the security DLL.";
    case UDS_ERR_SECURITY_FUNCTION_FAILED: return "Security Error: The security algorithm function in the DLL returned an error.";
    case UDS_ERR_SECURITY_INVALID_SEED: return "Security Error: The response from the ECU after requesting the seed was invalid.";
    case UDS_ERR_LOGGER_CONFIG: return "Logger Error: Logger configuration is missing or incomplete.";
    // Also catches positive numbers with no case, so the caller gets a printable text and not a
    // null pointer.
    default: return "Unknown or unhandled error code.";
    }
}

} // namespace vci::uds

#pragma once
// Plain records and codes that travel between the device layer and every
// consumer of bus traffic. Layouts are fixed: records are copied byte for
// byte between memory and the wire (all integers little-endian).

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

// Protocol byte of a wire frame.
enum HxVciProtocolId : uint8_t {
    HxVciProtocolDiscovery = 0x00,
    HxVciProtocolCan = 0x01,
    HxVciProtocolLin = 0x05,
    HxVciProtocolDevice = 0x0F,
};

// Command byte of a wire frame.
enum HxVciCommand : uint8_t {
    HxVciCmdOpenChannel = 0x10,
    HxVciCmdCloseChannel = 0x20,
    HxVciCmdTransmit = 0x30,        // CAN/LIN transmit; device: terminal resistor
    HxVciCmdFrameReport = 0x40,     // CAN/LIN frame report; device: read base time
    HxVciCmdParameter = 0x60,       // CAN parameters; device: firmware version
    HxVciCmdBusLoad = 0x70,
    HxVciCmdDiscovery = 0xFF,
};

enum HxVciCanParamId : uint8_t {
    HxVciParamNominalBaud = 1,
    HxVciParamDataBaud = 38,
    HxVciParamNominalSeg1 = 39,
    HxVciParamNominalSeg2 = 40,
    HxVciParamDataSeg1 = 41,
    HxVciParamDataSeg2 = 42,
};

// Status codes delivered to status subscribers.
enum HxVciStatusCode : uint8_t {
    HxVciStatusDeviceOpened = 0,
    HxVciStatusCanOpened = 1,
    HxVciStatusLinOpened = 2,
    HxVciStatusCanClosed = 3,
    HxVciStatusLinClosed = 4,
    HxVciStatusDeviceClosed = 5,
    HxVciStatusDeviceDestroyed = 6,
};

// Results of the device layer: 0 success, negative by layer.
enum HxVciErrorCode : int {
    HxVciOk = 0,
    HxVciErrDeviceAlreadyClosed = -101,
    HxVciErrDeviceNotOpen = -102,
    HxVciErrInvalidSocket = -103,
    HxVciErrOpenFailed = -401,
    HxVciErrNotConnected = -402,
    HxVciErrSendFailed = -411,
    HxVciErrRequestTimeout = -412,
    HxVciErrDeviceStatus = -413,
    HxVciErrNoSuchChannel = -601,
    HxVciErrOpenChannelFailed = -602,
    HxVciErrCloseChannelFailed = -603,
    HxVciErrCanParamFailed = -612,
};

// Window types: 1 CAN, 5 LIN, 16 DBC, 17 LDF; pickers also take 15 (any
// configured device). 5 and 17 are the LIN family, everything else CAN.
enum HxVciWindowType : uint8_t {
    HxVciWindowCan = 1,
    HxVciWindowLin = 5,
    HxVciWindowAnyDevice = 15,
    HxVciWindowDbc = 16,
    HxVciWindowLdf = 17,
};

inline bool isLinWindowType(int windowType) {
    return windowType == HxVciWindowLin || windowType == HxVciWindowLdf;
}

// CAN record flags.
enum HxVciCanFlags : uint8_t {
    HxVciCanFlagExtended = 0x01,
    HxVciCanFlagRemote = 0x02,
    HxVciCanFlagBrs = 0x08,
    HxVciCanFlagFd = 0x40,
};

// CAN record kinds.
enum HxVciCanKind : uint8_t {
    HxVciCanKindTx = 1,
    HxVciCanKindRx = 2,
    HxVciCanKindError = 4,
};

constexpr int HxVciMaxCanData = 64;
constexpr int HxVciMaxLinData = 8;
constexpr int HxVciProtocolDataMax = 122;

#pragma pack(push, 1)

// One frame without sync bytes and trailer (bytes 2 .. 7+N of the frame).
struct _HxVciProtocolData {
    uint8_t protocol = 0;
    uint8_t command = 0;
    uint8_t channel = 0;
    uint8_t subCode = 0;
    uint16_t length = 0; // payload bytes held, 0..122
    uint8_t data[HxVciProtocolDataMax] = {};
};

// One CAN / CAN FD frame (80 bytes). dataLength is a byte count 0..64,
// never a DLC code.
struct _HxVciCanDataType {
    uint32_t id = 0;
    uint8_t dataLength = 0;
    uint8_t flags = 0;
    uint8_t reserved = 0;
    uint8_t kind = 0;
    uint64_t timestamp = 0; // device time, microseconds
    uint8_t data[HxVciMaxCanData] = {};
};

// One LIN frame (24 bytes).
struct _HxVciLinDataType {
    uint8_t id = 0;
    uint8_t dataLength = 0;
    uint8_t checksumType = 0; // 0 classic, 1 enhanced
    uint8_t messageType = 0;
    uint8_t pid = 0;
    uint8_t checksum = 0;
    uint8_t direction = 0; // 0x00/0x01 read, 0x10/0x11 write (above 1 = transmitted)
    uint8_t reserved = 0;
    uint64_t timestamp = 0; // device time, microseconds
    uint8_t data[HxVciMaxLinData] = {};
};

// One bus message as delivered to subscribers.
struct _HxVciMessage {
    uint8_t deviceIndex = 0;
    uint8_t channelIndex = 0;
    uint64_t timestamp = 0;
    uint8_t payload[80] = {}; // _HxVciCanDataType or _HxVciLinDataType, rest zero
};

#pragma pack(pop)

static_assert(sizeof(_HxVciCanDataType) == 80, "CAN record layout");
static_assert(sizeof(_HxVciLinDataType) == 24, "LIN record layout");
static_assert(sizeof(_HxVciProtocolData) == 128, "protocol record layout");

using HxVciMessage = _HxVciMessage;
using HxVciMessageCallback = std::function<void(const std::vector<_HxVciMessage>&)>;
using HxVciStatusCallback = std::function<void(int deviceIndex, uint8_t cmd)>;

// Device index -> selected channel indexes.
using HxVciChannelFilter = std::map<int, std::set<int>>;

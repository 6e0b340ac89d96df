#pragma once
// Wire frames of the device link: AA 55 | protocol | command | channel |
// sub-code | length u16 LE | payload | trailer 00 (device to host: 55 AA).
// Builders for transmit frames and requests; they do not validate beyond
// never reading outside a record.

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "vci/HxVciTypes.h"

struct HxVciCanChannelConfig;

namespace HxVciWireFrame {
constexpr uint8_t HostSync0 = 0xAA;
constexpr uint8_t HostSync1 = 0x55;
constexpr uint8_t DeviceSync0 = 0x55;
constexpr uint8_t DeviceSync1 = 0xAA;
constexpr size_t HeaderSize = 8;  // sync, protocol, command, channel, sub-code, length
constexpr size_t FramingSize = 9; // header + trailer
constexpr uint8_t SubCodeSetParam = 2;
constexpr uint8_t SubCodeCommitParams = 5;
constexpr uint8_t KeepAliveByte = 0xFF;
constexpr size_t CanRecordHeaderSize = 16; // record bytes before the data
} // namespace HxVciWireFrame

// 25 + dataLength bytes; never copies more than 64 data bytes.
std::vector<uint8_t> buildCanTransmitFrame(uint8_t channel, const _HxVciCanDataType& frame);
// Always the whole 24-byte record: 33 bytes.
std::vector<uint8_t> buildLinTransmitFrame(uint8_t channel, const _HxVciLinDataType& frame);
// AA 55, the record's header, its first `length` (at most 122) payload bytes, 00.
QByteArray serializeProtocolData(const _HxVciProtocolData& record);

_HxVciProtocolData makeOpenChannelRequest(uint8_t protocol, uint8_t channel, uint32_t baudRate);
_HxVciProtocolData makeOpenLinChannelRequest(uint8_t protocol, uint8_t channel, uint8_t role, uint32_t baudRate);
_HxVciProtocolData makeCloseChannelRequest(uint8_t protocol, uint8_t channel);
_HxVciProtocolData makeReadBaseTimeRequest();
_HxVciProtocolData makeReadFirmwareVersionRequest();
// Set one CAN parameter (sub-code 2): u8 id, u32 value.
_HxVciProtocolData makeCanParamRequest(uint8_t channel, uint8_t paramId, uint32_t value);
_HxVciProtocolData makeTerminalResistorRequest(uint8_t channel, bool enabled);
_HxVciProtocolData makeCommitCanParamsRequest(uint8_t channel);
// Parameter 1; for types beginning with "CANFD" (case-sensitive) also
// 39, 40, 38, 41, 42, the terminal resistor and the commit.
std::vector<_HxVciProtocolData> makeCanChannelParamRequests(uint8_t channel, const HxVciCanChannelConfig& config);

// A record with the given header and payload; payloads above 122 bytes are cut.
_HxVciProtocolData makeProtocolData(uint8_t protocol, uint8_t command, uint8_t channel, uint8_t subCode,
                                    const uint8_t* payload, size_t length);

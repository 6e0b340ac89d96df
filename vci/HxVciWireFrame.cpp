/*
 * Builds the bytes sent to a device in two ways. CAN and LIN transmit frames go straight from a
 * bus record to a byte vector through recordFrame. Requests are first put together as a
 * _HxVciProtocolData by makeProtocolData, which the other make functions call with their codes and
 * payload, and become bytes only in serializeProtocolData. The functions share no state, and each
 * result owns a copy of its data.
 */
#include "vci/HxVciWireFrame.h"

#include <algorithm>
#include <cstring>

#include "vci/HxVciChannelConfig.h"

namespace {

// Shifting makes the byte order independent of the host: 500000 is 0x0007A120 and is written as 20
// A1 07 00. The caller provides room for four bytes.
void putU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies the first recordBytes bytes of the record as they lie in memory, which works because the
// records are packed and their integers are little-endian like the wire. A CAN record with 8 data
// bytes gives 16 + 8 = 24, so the length field is 18 00 and the frame has 33 bytes.
std::vector<uint8_t> recordFrame(uint8_t protocol, uint8_t channel, const void* record, size_t recordBytes) {
    std::vector<uint8_t> frame;
    frame.reserve(HxVciWireFrame::FramingSize + recordBytes);
    frame = {HxVciWireFrame::HostSync0, HxVciWireFrame::HostSync1, protocol, HxVciCmdTransmit, channel, 0,
             static_cast<uint8_t>(recordBytes & 0xFF), static_cast<uint8_t>(recordBytes >> 8)};
    const auto* bytes = static_cast<const uint8_t*>(record);
    frame.insert(frame.end(), bytes, bytes + recordBytes);
    frame.push_back(0x00);
    return frame;
}

} // namespace

std::vector<uint8_t> buildCanTransmitFrame(uint8_t channel, const _HxVciCanDataType& frame) {
    // A dataLength above 64 would read past the 80-byte record: send 64.
    const size_t dataBytes = std::min<size_t>(frame.dataLength, HxVciMaxCanData);
    return recordFrame(HxVciProtocolCan, channel, &frame, HxVciWireFrame::CanRecordHeaderSize + dataBytes);
}

std::vector<uint8_t> buildLinTransmitFrame(uint8_t channel, const _HxVciLinDataType& frame) {
    return recordFrame(HxVciProtocolLin, channel, &frame, sizeof(_HxVciLinDataType));
}

QByteArray serializeProtocolData(const _HxVciProtocolData& record) {
    // The length is a plain field that a caller may have set to anything, so it is limited again
    // before data is read. A value of 200 becomes 122, in the length field too, and the result has
    // 131 bytes.
    const uint16_t length = std::min<uint16_t>(record.length, HxVciProtocolDataMax);
    QByteArray out;
    out.reserve(static_cast<int>(HxVciWireFrame::FramingSize + length));
    const char header[] = {char(HxVciWireFrame::HostSync0), char(HxVciWireFrame::HostSync1), char(record.protocol),
                           char(record.command), char(record.channel), char(record.subCode),
                           char(length & 0xFF), char(length >> 8)};
    out.append(header, sizeof header);
    out.append(reinterpret_cast<const char*>(record.data), length);
    out.append('\0');
    return out;
}

_HxVciProtocolData makeProtocolData(uint8_t protocol, uint8_t command, uint8_t channel, uint8_t subCode,
                                    const uint8_t* payload, size_t length) {
    _HxVciProtocolData record;
    record.protocol = protocol;
    record.command = command;
    record.channel = channel;
    record.subCode = subCode;
    // Limited before the narrowing to 16 bits; the other way round, a length of 65537 would wrap
    // to 1 instead of becoming 122.
    record.length = static_cast<uint16_t>(std::min<size_t>(length, HxVciProtocolDataMax));
    // With a null payload the length is kept and the data stays zero, so such a record carries
    // that many zero bytes.
    if (payload && record.length > 0)
        std::memcpy(record.data, payload, record.length);
    return record;
}

_HxVciProtocolData makeOpenChannelRequest(uint8_t protocol, uint8_t channel, uint32_t baudRate) {
    uint8_t payload[4];
    putU32(payload, baudRate);
    return makeProtocolData(protocol, HxVciCmdOpenChannel, channel, 0, payload, sizeof payload);
}

_HxVciProtocolData makeOpenLinChannelRequest(uint8_t protocol, uint8_t channel, uint8_t role, uint32_t baudRate) {
    // The role comes first and the rate follows from byte 1: role 1 with 19200 gives 01 00 4B 00
    // 00.
    uint8_t payload[5] = {role};
    putU32(payload + 1, baudRate);
    return makeProtocolData(protocol, HxVciCmdOpenChannel, channel, 0, payload, sizeof payload);
}

_HxVciProtocolData makeCloseChannelRequest(uint8_t protocol, uint8_t channel) {
    return makeProtocolData(protocol, HxVciCmdCloseChannel, channel, 0, nullptr, 0);
}

_HxVciProtocolData makeReadBaseTimeRequest() {
    const uint8_t one = 1;
    return makeProtocolData(HxVciProtocolDevice, HxVciCmdFrameReport, 0, 0, &one, 1);
}

_HxVciProtocolData makeReadFirmwareVersionRequest() {
    const uint8_t one = 1;
    return makeProtocolData(HxVciProtocolDevice, HxVciCmdParameter, 0, 0, &one, 1);
}

_HxVciProtocolData makeCanParamRequest(uint8_t channel, uint8_t paramId, uint32_t value) {
    // Setting parameter 1 to 500000 gives the payload 01 20 A1 07 00.
    uint8_t payload[5] = {paramId};
    putU32(payload + 1, value);
    return makeProtocolData(HxVciProtocolCan, HxVciCmdParameter, channel, HxVciWireFrame::SubCodeSetParam, payload,
                            sizeof payload);
}

_HxVciProtocolData makeTerminalResistorRequest(uint8_t channel, bool enabled) {
    const uint8_t on = enabled ? 1 : 0;
    // Shares its command byte with CAN and LIN transmit; only the device protocol byte tells them
    // apart.
    return makeProtocolData(HxVciProtocolDevice, HxVciCmdTransmit, channel, 0, &on, 1);
}

_HxVciProtocolData makeCommitCanParamsRequest(uint8_t channel) {
    return makeProtocolData(HxVciProtocolCan, HxVciCmdParameter, channel, HxVciWireFrame::SubCodeCommitParams,
                            nullptr, 0);
}

std::vector<_HxVciProtocolData> makeCanChannelParamRequests(uint8_t channel, const HxVciCanChannelConfig& config) {
    std::vector<_HxVciProtocolData> requests;
    requests.push_back(makeCanParamRequest(channel, HxVciParamNominalBaud, config.baudRate));
    // Other types end here with a single request, without resistor or commit.
    if (!config.type.startsWith(QLatin1String("CANFD")))
        return requests;
    requests.push_back(makeCanParamRequest(channel, HxVciParamNominalSeg1, config.nominalSeg1));
    requests.push_back(makeCanParamRequest(channel, HxVciParamNominalSeg2, config.nominalSeg2));
    requests.push_back(makeCanParamRequest(channel, HxVciParamDataBaud, config.fdBaudRate));
    requests.push_back(makeCanParamRequest(channel, HxVciParamDataSeg1, config.dataSeg1));
    requests.push_back(makeCanParamRequest(channel, HxVciParamDataSeg2, config.dataSeg2));
    requests.push_back(makeTerminalResistorRequest(channel, config.terminalResistorEnabled));
    // The commit goes last, after the parameters it applies to, so an FD channel yields eight
    // requests that must be sent in this order.
    requests.push_back(makeCommitCanParamsRequest(channel));
    return requests;
}

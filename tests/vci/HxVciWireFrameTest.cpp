/*
 * Checks the bytes that the frame builders put on the wire. Two paths are covered:
 * buildCanTransmitFrame and buildLinTransmitFrame turn a record straight into a byte vector, while
 * the request helpers fill a _HxVciProtocolData that serializeProtocolData then turns into bytes.
 * Both paths yield the same layout: 0xAA 0x55, protocol, command, channel, sub-code, a
 * little-endian 16-bit payload length, the payload and one closing zero byte. The expected bytes
 * are spelled out, so a change in layout or request order shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "vci/HxVciChannelConfig.h"
#include "vci/HxVciWireFrame.h"

namespace {
std::vector<uint8_t> bytesOf(const QByteArray& a) { return std::vector<uint8_t>(a.begin(), a.end()); }
std::vector<uint8_t> payloadOf(const _HxVciProtocolData& r) { return std::vector<uint8_t>(r.data, r.data + r.length); }
} // namespace

TEST(HxVciWireFrame, CanTransmitFramesCarryExactlySixteenPlusDataLengthRecordBytes) {
    struct Row {
        const char* name;
        uint8_t dataLength;
        uint8_t flags;
        size_t frameSize;
        uint8_t lengthLow;
    };
    // A frame is 8 header bytes, a 16-byte record head, the data and one closing byte: 8 + 16 + 8
    // + 1 = 33. The header's length counts head and data only, so a full FD frame has 16 + 64 = 80
    // = 0x50.
    const Row rows[] = {
        {"classic 8 bytes", 8, 0, 33, 0x18},
        {"FD 64 bytes", 64, HxVciCanFlagFd | HxVciCanFlagBrs, 89, 0x50},
        {"remote frame", 0, HxVciCanFlagRemote, 25, 0x10},
        {"dataLength above 64 is capped", 200, HxVciCanFlagFd, 89, 0x50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        _HxVciCanDataType rec;
        rec.id = 0x18DAF110;
        rec.dataLength = row.dataLength;
        rec.flags = row.flags | HxVciCanFlagExtended;
        rec.kind = HxVciCanKindTx;
        rec.timestamp = 0x0102030405060708ull;
        for (int i = 0; i < 64; ++i)
            rec.data[i] = static_cast<uint8_t>(0xA0 + i);
        const std::vector<uint8_t> f = buildCanTransmitFrame(3, rec);
        ASSERT_EQ(f.size(), row.frameSize);
        const std::vector<uint8_t> header(f.begin(), f.begin() + 8);
        EXPECT_EQ(header, (std::vector<uint8_t>{0xAA, 0x55, 0x01, 0x30, 0x03, 0x00, row.lengthLow, 0x00}));
        EXPECT_EQ(f.back(), 0x00);
        // Record bytes in memory order: id LE, dataLength, flags, reserved, kind, timestamp LE, data.
        EXPECT_EQ(f[8], 0x10);
        EXPECT_EQ(f[11], 0x18);
        // The cap limits the data bytes copied, not the field: with dataLength 200 this byte still
        // reads 200 although only 64 data bytes follow.
        EXPECT_EQ(f[12], row.dataLength);
        EXPECT_EQ(f[15], HxVciCanKindTx);
        EXPECT_EQ(f[16], 0x08);
        EXPECT_EQ(f[23], 0x01);
        if (row.frameSize > 25) {
            EXPECT_EQ(f[24], 0xA0);
            // frameSize - 25 is the number of data bytes, so this is the last one before the
            // closing byte: for 33 bytes, f[31] is 0xA0 + 8 - 1 = 0xA7.
            EXPECT_EQ(f[f.size() - 2], static_cast<uint8_t>(0xA0 + (row.frameSize - 25) - 1));
        }
    }
}

TEST(HxVciWireFrame, LinTransmitFrameAlwaysCarriesTheWholeRecord) {
    for (uint8_t dataLength : {0, 8}) {
        _HxVciLinDataType rec;
        rec.id = 0x3C;
        rec.dataLength = dataLength;
        rec.messageType = 2;
        rec.direction = 0x10;
        rec.data[7] = 0x77;
        const std::vector<uint8_t> f = buildLinTransmitFrame(1, rec);
        // Unlike CAN, the size ignores dataLength: 8 header bytes, the 24-byte record and the
        // closing byte make 33, and data[7] lands at 8 + 16 + 7 = 31 even when dataLength is 0.
        ASSERT_EQ(f.size(), 33u);
        EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8),
                  (std::vector<uint8_t>{0xAA, 0x55, 0x05, 0x30, 0x01, 0x00, 0x18, 0x00}));
        EXPECT_EQ(f[8], 0x3C);
        EXPECT_EQ(f[9], dataLength);
        EXPECT_EQ(f[31], 0x77);
        EXPECT_EQ(f[32], 0x00);
    }
}

TEST(HxVciWireFrame, RequestsSerialiseByteForByte) {
    struct Row {
        const char* name;
        _HxVciProtocolData record;
        std::vector<uint8_t> bytes;
    };
    // Numbers go out little-endian: 500000 is 0x0007A120 and is sent as 20 A1 07 00, 19200 is
    // 0x4B00 and is sent as 00 4B 00 00.
    const Row rows[] = {
        {"firmware version", makeReadFirmwareVersionRequest(), {0xAA, 0x55, 0x0F, 0x60, 0, 0, 1, 0, 1, 0}},
        {"base time", makeReadBaseTimeRequest(), {0xAA, 0x55, 0x0F, 0x40, 0, 0, 1, 0, 1, 0}},
        {"open CAN 500k", makeOpenChannelRequest(1, 2, 500000), {0xAA, 0x55, 1, 0x10, 2, 0, 4, 0, 0x20, 0xA1, 0x07, 0, 0}},
        {"open LIN slave 19200", makeOpenLinChannelRequest(5, 0, 1, 19200),
         {0xAA, 0x55, 5, 0x10, 0, 0, 5, 0, 1, 0x00, 0x4B, 0, 0, 0}},
        {"close LIN 1", makeCloseChannelRequest(5, 1), {0xAA, 0x55, 5, 0x20, 1, 0, 0, 0, 0}},
        {"param 500000", makeCanParamRequest(0, 1, 500000), {0xAA, 0x55, 1, 0x60, 0, 2, 5, 0, 0x01, 0x20, 0xA1, 0x07, 0, 0}},
        {"resistor on", makeTerminalResistorRequest(3, true), {0xAA, 0x55, 0x0F, 0x30, 3, 0, 1, 0, 1, 0}},
        {"commit", makeCommitCanParamsRequest(3), {0xAA, 0x55, 1, 0x60, 3, 5, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bytesOf(serializeProtocolData(row.record)), row.bytes);
    }
}

TEST(HxVciWireFrame, PayloadsAreCutTo122Bytes) {
    std::vector<uint8_t> big(300, 0x5A);
    const _HxVciProtocolData r = makeProtocolData(1, 0x70, 0, 0, big.data(), big.size());
    EXPECT_EQ(r.length, 122);
    // 8 header bytes, 122 of payload and the closing byte.
    EXPECT_EQ(serializeProtocolData(r).size(), 131);
    _HxVciProtocolData lying = r;
    lying.length = 5000; // a corrupted length never reads past the record
    EXPECT_EQ(serializeProtocolData(lying).size(), 131);
}

TEST(HxVciWireFrame, CanParameterRequestsDependOnTheCaseSensitiveFdType) {
    HxVciCanChannelConfig config;
    config.baudRate = 500000;
    config.fdBaudRate = 2000000;
    config.nominalSeg1 = 31;
    config.nominalSeg2 = 8;
    config.dataSeg1 = 15;
    config.dataSeg2 = 4;
    config.terminalResistorEnabled = false;
    for (const char* type : {"CAN", "canfd"}) {
        config.type = type;
        // Both names yield just the bit-rate parameter, because the type is matched with its case:
        // lower-case canfd counts as plain CAN.
        const auto requests = makeCanChannelParamRequests(1, config);
        ASSERT_EQ(requests.size(), 1u) << type;
        EXPECT_EQ(payloadOf(requests[0]), (std::vector<uint8_t>{0x01, 0x20, 0xA1, 0x07, 0x00}));
    }
    for (const char* type : {"CANFD", "CANFDBRS"}) {
        SCOPED_TRACE(type);
        config.type = type;
        const auto r = makeCanChannelParamRequests(1, config);
        ASSERT_EQ(r.size(), 8u);
        // Parameter numbers in sending order. 38 comes after 39 and 40, so r[3] carries
        // fdBaudRate: 38 is 0x26 and 2000000 is 0x001E8480, sent as 80 84 1E 00.
        const uint8_t order[] = {1, 39, 40, 38, 41, 42};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(r[i].protocol, 0x01);
            EXPECT_EQ(r[i].command, 0x60);
            EXPECT_EQ(r[i].channel, 1);
            EXPECT_EQ(r[i].subCode, 2);
            EXPECT_EQ(r[i].length, 5);
            EXPECT_EQ(r[i].data[0], order[i]);
        }
        EXPECT_EQ(payloadOf(r[1]), (std::vector<uint8_t>{0x27, 0x1F, 0, 0, 0}));
        EXPECT_EQ(payloadOf(r[3]), (std::vector<uint8_t>{0x26, 0x80, 0x84, 0x1E, 0x00}));
        EXPECT_EQ(bytesOf(serializeProtocolData(r[6])), (std::vector<uint8_t>{0xAA, 0x55, 0x0F, 0x30, 1, 0, 1, 0, 0, 0}));
        EXPECT_EQ(bytesOf(serializeProtocolData(r[7])), (std::vector<uint8_t>{0xAA, 0x55, 0x01, 0x60, 1, 5, 0, 0, 0}));
    }
}

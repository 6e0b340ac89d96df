/*
 * Checks how raw UDS answers become the text shown to the user, from single helpers up to whole
 * multi-line reports. The early tests feed hex, bit ranges and scaled numbers straight to the
 * helpers; the later ones pass a request, a response and a small in-memory catalogue to the
 * formatters and compare the resulting tree text. The request and response bytes select the
 * catalogue entry, so the entries built here and the expected strings must change together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <QRegularExpression>
#include <limits>

#include "diag/udscan/UdsResponseText.h"

using namespace UdsResponseText;

TEST(UdsResponseText, HexTextAndResponderSuffix) {
    EXPECT_EQ(hexText(QByteArray::fromHex("22f190")), "22 F1 90");
    EXPECT_EQ(hexText(QByteArray()), "");
    EXPECT_EQ(responderSuffix(0), "");
    EXPECT_EQ(responderSuffix(0x7E8), " from 0x7E8");
    // Short identifiers are padded to three hex digits and longer ones keep their full width; 0
    // stands for no known responder and gives no suffix.
    EXPECT_EQ(responderSuffix(0x8), " from 0x008");
    EXPECT_EQ(responderSuffix(0x18DAF110), " from 0x18DAF110");
}

TEST(UdsResponseText, BitsOfEveryAlignmentAndBounds) {
    const QByteArray one = QByteArray::fromHex("A5");
    // An empty raw means the range must be refused, which differs from a present value of 0. The
    // last two rows rely on that: lengths 0 and 65 lie inside their data, so they give 0 and not
    // nullopt.
    struct Case { const char* name; QByteArray data; int64_t start, length; bool big; std::optional<uint64_t> raw; };
    // Big-endian from bit 4 skips the leading 8 of 0x81, takes its 1, then the next seven bytes,
    // and ends with the 0 of 0x01, giving 0x123456789ABCDEF0.
    const QByteArray nine = QByteArray::fromHex("8123456789ABCDEF01");
    const std::vector<Case> cases = {
        {"big-endian nibble at bit 4 is the low nibble", one, 4, 4, true, 0x5},
        {"little-endian nibble at bit 4 is the high nibble", one, 4, 4, false, 0xA},
        {"16-bit big-endian", QByteArray::fromHex("1234"), 0, 16, true, 0x1234},
        {"16-bit little-endian", QByteArray::fromHex("1234"), 0, 16, false, 0x3412},
        // 64 bits from bit 4 span nine bytes: a 64-bit accumulator of whole
        // bytes would lose the top nibble.
        {"64 bits over nine bytes, big-endian", nine, 4, 64, true, 0x123456789ABCDEF0ull},
        {"negative start", one, -8, 8, true, std::nullopt},
        {"past the end", one, 4, 8, true, std::nullopt},
        {"start byte past the end", one, 8, 1, false, std::nullopt},
        {"length 0 inside the data", one, 0, 0, true, 0},
        {"length 65 needs nine bytes", nine, 0, 65, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = extractBits(c.data, c.start, c.length, c.big);
        // Must stay an ASSERT: the value is dereferenced below, which is undefined for an empty
        // optional.
        ASSERT_EQ(raw.has_value(), c.raw.has_value());
        if (c.raw)
            EXPECT_EQ(*raw, *c.raw);
    }
    // Little-endian over nine bytes, checked bit by bit against the bytes.
    const auto little = extractBits(nine, 4, 64, false);
    ASSERT_TRUE(little.has_value());
    for (int i = 0; i < 64; ++i) {
        // Little-endian positions count from the least significant bit of byte 0. Result bit 4 is
        // position 8, so bit 0 of byte 1; result bit 63 is position 67, so bit 3 of byte 8.
        const int position = 4 + i;
        const int expected = (uint8_t(nine[position / 8]) >> (position % 8)) & 1;
        ASSERT_EQ(int((*little >> i) & 1u), expected) << "bit " << i;
    }
    EXPECT_EQ(*extractBits(one, 4, 4, false), 0xAu);
}

TEST(UdsResponseText, NumericValues) {
    // Signedness applies to the given bit length, so 0xFF in 8 signed bits is -1 before scaling.
    EXPECT_EQ(numericValueText(0xFF, 8, true, 1, 0), "-1");
    EXPECT_EQ(numericValueText(0xFF, 8, false, 1, 0), "255");
    EXPECT_EQ(numericValueText(25, 8, false, 0.5, 0), "12.5");
    // 2^60 is 1152921504606846976; the text keeps ten significant digits, hence the rounded
    // 1.152921505e+18.
    EXPECT_EQ(numericValueText(uint64_t(1) << 60, 64, false, 1, 0), "1.152921505e+18");
    EXPECT_EQ(numericValueText(~uint64_t(0), 64, false, 1, 0), "1.844674407e+19") << "64-bit unsigned stays unsigned";
    EXPECT_EQ(numericValueText(~uint64_t(0), 64, true, 1, 0), "-1");
    EXPECT_EQ(numericValueText(1, 8, false, std::numeric_limits<double>::quiet_NaN(), 0), "NaN");
}

namespace {

// Drops the "[HH:mm:ss.zzz] " time stamp of every line that has one.
QString withoutTime(QString text) {
    // MultilineOption lets ^ match after each newline; without it only a stamp at the very start
    // of the text would go.
    return text.replace(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] "),
                                           QRegularExpression::MultilineOption),
                        QString());
}

PduDefinitionStore catalogue() {
    PduDefinitionStore store;
    PduParameter vin;
    vin.name = "vin";
    // 17 characters of 8 bits, the whole VIN.
    vin.bitLength = 136;
    vin.dataType = PduAscii;
    store[kPduCategoryDids].insert(0xF190, PduDefinition{"VIN", "Vehicle Identification Number", std::vector<PduParameter>{vin}});
    PduParameter temperature;
    temperature.name = "temp";
    temperature.bitLength = 8;
    temperature.dataType = PduSigned;
    temperature.unit = "C";
    PduParameter serial;
    serial.name = "serial";
    // Starts right behind the 8-bit temperature and ends at bit 40, so a full record has five data
    // bytes.
    serial.startBit = 8;
    serial.bitLength = 32;
    serial.dataType = PduHexString;
    store[kPduCategoryDids].insert(0x0101, PduDefinition{"Status", "", std::vector<PduParameter>{temperature, serial}});
    store[kPduCategoryNrcs].insert(0x31, PduDefinition{"Request Out Of Range", "", std::nullopt});
    return store;
}

} // namespace

TEST(UdsResponseText, VinExampleAndPartialData) {
    const QByteArray vin = QByteArray::fromHex("62F190") + QByteArray("WVWZZZ1KZ12345678");
    // Bit positions count from the first byte after 62 F1 90, so the VIN text starts at bit 0 of
    // what is decoded.
    const QString text = withoutTime(formatPositiveResponse(QByteArray::fromHex("22F190"), vin, 0, catalogue()));
    EXPECT_EQ(text, QStringLiteral("Rx: 62 F1 90 57 56 57 5A 5A 5A 31 4B 5A 31 32 33 34 35 36 37 38\n"
                                   "  \u2514\u2500 VIN (Vehicle Identification Number)\n"
                                   "    \u2514\u2500 vin: \"WVWZZZ1KZ12345678\""));

    // The serial needs five bytes; only three came: out of bounds, the
    // temperature is still decoded.
    const QString partial = withoutTime(
        formatPositiveResponse(QByteArray::fromHex("220101"), QByteArray::fromHex("620101FF1234"), 0x7E8, catalogue()));
    EXPECT_EQ(partial, QStringLiteral("Rx from 0x7E8: 62 01 01 FF 12 34\n"
                                      "  \u2514\u2500 Status\n"
                                      "    \u251C\u2500 temp: -1 C\n"
                                      "    \u2514\u2500 serial: [Data out of bounds]"));
    // No definition: the Rx line alone.
    EXPECT_EQ(withoutTime(formatPositiveResponse(QByteArray::fromHex("22F18C"), QByteArray::fromHex("62F18C01"), 0,
                                                 catalogue())),
              "Rx: 62 F1 8C 01");

    // Three bytes are plenty for 8 bits, so only the negative start can cause the refusal. The
    // data goes in without the three header bytes, since this function takes the record alone.
    PduDefinition negative{"Neg", "", std::vector<PduParameter>{PduParameter{"a", "", -8, 8, 1, PduAscii}}};
    EXPECT_TRUE(decodeDidParameters(QByteArray("ABC"), negative).endsWith("a: [Data out of bounds]"));
}

TEST(UdsResponseText, ErrorTexts) {
    const auto store = catalogue();
    EXPECT_EQ(withoutTime(formatErrorResponse(-15866, QByteArray::fromHex("22F190"), QByteArray::fromHex("7F2231"), 0, store)),
              QStringLiteral("Rx: 7F 22 31\n  \u2514\u2500 Error: Negative Response (NRC 0x31 - Request Out Of Range)"));
    // 0x07 is not in the catalogue, so the fallback name appears. The code is printed without a
    // leading zero, unlike the bytes of the Rx line.
    EXPECT_EQ(withoutTime(formatErrorResponse(-15866, QByteArray::fromHex("22F190"), QByteArray::fromHex("7F2207"), 0, store)),
              QStringLiteral("Rx: 7F 22 07\n  \u2514\u2500 Error: Negative Response (NRC 0x7 - Unknown NRC)"));
    // With no response bytes there is no Rx line to carry the responder, so the suffix moves to
    // the error line itself.
    EXPECT_EQ(withoutTime(formatErrorResponse(-15966, QByteArray::fromHex("22F190"), QByteArray(), 0x7E9, store)),
              "Error from 0x7E9: Error: Timeout (N_As/P2) - No response from ECU.");
}

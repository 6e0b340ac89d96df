#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diag/udscan/UdsResponseText.h"

using namespace UdsResponseText;

TEST(UdsResponseText, HexTextAndResponderSuffix) {
    EXPECT_EQ(hexText(QByteArray::fromHex("22f190")), "22 F1 90");
    EXPECT_EQ(hexText(QByteArray()), "");
    EXPECT_EQ(responderSuffix(0), "");
    EXPECT_EQ(responderSuffix(0x7E8), " from 0x7E8");
    EXPECT_EQ(responderSuffix(0x8), " from 0x008");
    EXPECT_EQ(responderSuffix(0x18DAF110), " from 0x18DAF110");
}

TEST(UdsResponseText, BitsOfEveryAlignmentAndBounds) {
    const QByteArray one = QByteArray::fromHex("A5");
    struct Case { const char* name; QByteArray data; int64_t start, length; bool big; std::optional<uint64_t> raw; };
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
        ASSERT_EQ(raw.has_value(), c.raw.has_value());
        if (c.raw)
            EXPECT_EQ(*raw, *c.raw);
    }
    // Little-endian over nine bytes, checked bit by bit against the bytes.
    const auto little = extractBits(nine, 4, 64, false);
    ASSERT_TRUE(little.has_value());
    for (int i = 0; i < 64; ++i) {
        const int position = 4 + i;
        const int expected = (uint8_t(nine[position / 8]) >> (position % 8)) & 1;
        ASSERT_EQ(int((*little >> i) & 1u), expected) << "bit " << i;
    }
    EXPECT_EQ(*extractBits(one, 4, 4, false), 0xAu);
}

TEST(UdsResponseText, NumericValues) {
    EXPECT_EQ(numericValueText(0xFF, 8, true, 1, 0), "-1");
    EXPECT_EQ(numericValueText(0xFF, 8, false, 1, 0), "255");
    EXPECT_EQ(numericValueText(25, 8, false, 0.5, 0), "12.5");
    EXPECT_EQ(numericValueText(uint64_t(1) << 60, 64, false, 1, 0), "1.152921505e+18");
    EXPECT_EQ(numericValueText(~uint64_t(0), 64, false, 1, 0), "1.844674407e+19") << "64-bit unsigned stays unsigned";
    EXPECT_EQ(numericValueText(~uint64_t(0), 64, true, 1, 0), "-1");
    EXPECT_EQ(numericValueText(1, 8, false, std::numeric_limits<double>::quiet_NaN(), 0), "NaN");
}

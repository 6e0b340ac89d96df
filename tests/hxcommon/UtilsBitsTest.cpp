/*
 * Checks the placing and reading of bit fields in byte frames for both byte orders, called Intel
 * and Motorola here. A table of placements worked out by hand pins the numbering, and separate
 * tests cover refusals, short frames and fields wider than 64 bits. The final test recomputes each
 * result from a list of bit positions and compares it with what the functions do. The setters
 * return 0 on success; the getters have no error result and read bits beyond the frame as 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "hxcommon/Utils.h"

using Common::Utils;

namespace {

// Turns each pair of hex digits into one byte, so "6b6d" gives 0x6B, 0x6D. A last digit without a
// partner is dropped.
std::vector<uint8_t> bytesFromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct PlacementCase {
    // Also becomes part of the test name, so it must be unique and made of letters and digits.
    const char* name;
    bool bigEndian;
    // Intel fields start at their lowest bit and grow upwards; Motorola fields start at their
    // highest. 0xABC at Intel bit 3 is 0x55E0 after the shift, stored as e0 55.
    uint16_t startBit;
    uint16_t size;
    uint64_t raw;
    const char* expectedHex; // frame after placing raw into zeros
};

// Expected bytes worked out by hand from the DBC numbering (bit n = bit n%8 of
// byte n/8; Motorola start bit = MSB, counting down, then bit 7 of the next byte).
const PlacementCase kPlacements[] = {
    {"IntelWholeByte", false, 0, 8, 0xAB, "ab00000000000000"},
    {"IntelCrossesByte", false, 4, 8, 0xAB, "b00a000000000000"},
    {"IntelSingleBitTop", false, 63, 1, 1, "0000000000000080"},
    {"Intel12BitsOdd", false, 3, 12, 0xABC, "e0550000000000" "00"},
    {"Intel64Bits", false, 0, 64, 0x0123456789ABCDEFull, "efcdab8967452301"},
    {"MotorolaHighNibble", true, 7, 4, 0xA, "a000000000000000"},
    {"MotorolaInsideByte", true, 4, 3, 0x5, "1400000000000000"},
    {"MotorolaTwoLowBits", true, 1, 2, 0x3, "0300000000000000"},
    {"MotorolaWord", true, 7, 16, 0x1234, "1234000000000000"},
    {"MotorolaNibbleThenByte", true, 3, 12, 0xABC, "0abc000000000000"},
    {"MotorolaStartBit0", true, 0, 12, 0xB6E, "016dc00000000000"},
    {"MotorolaLastByte", true, 63, 8, 0x5A, "000000000000005a"},
    {"Motorola64Bits", true, 7, 64, 0x0123456789ABCDEFull, "0123456789abcdef"},
};

} // namespace

class UtilsBitsPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(UtilsBitsPlacement, SetsExpectedBytesAndReadsBack) {
    const PlacementCase& c = GetParam();
    std::array<uint8_t, 8> frame{};
    const int rc = c.bigEndian ? Utils::setSignalValueByMSB(frame.data(), 8, c.startBit, c.size, c.raw)
                               : Utils::setSignalValueByLSB(frame.data(), 8, c.startBit, c.size, c.raw);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end()), bytesFromHex(c.expectedHex));
    const uint64_t back = c.bigEndian ? Utils::getUnsignedSignalValueByMSB(frame.data(), 8, c.startBit, c.size)
                                      : Utils::getUnsignedSignalValueByLSB(frame.data(), 8, c.startBit, c.size);
    EXPECT_EQ(back, c.raw);

    // Clearing the field in a frame of ones clears exactly the field's bits,
    // which are the positions getSignalActualSetBits reports.
    std::array<uint8_t, 8> ones;
    ones.fill(0xFF);
    if (c.bigEndian)
        Utils::setSignalValueByMSB(ones.data(), 8, c.startBit, c.size, 0);
    else
        Utils::setSignalValueByLSB(ones.data(), 8, c.startBit, c.size, 0);
    const std::set<uint16_t> bits = Utils::getSignalActualSetBits(c.startBit, c.size, c.bigEndian);
    EXPECT_EQ(bits.size(), c.size);
    for (int bit = 0; bit < 64; ++bit) {
        const bool stillSet = (ones[bit / 8] >> (bit % 8)) & 1;
        // A bit may still be 1 exactly when the reported set lacks it, which ties the setter and
        // getSignalActualSetBits to the same positions.
        EXPECT_EQ(stillSet, bits.count(uint16_t(bit)) == 0) << "bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UtilsBitsPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UtilsBits, ExtraRawBitsDoNotSpillIntoNeighbours) {
    std::array<uint8_t, 8> frame{};
    // Four bits at bit 4 take just the low nibble of 0xFF, giving 0xF0. Motorola bit 11 is bit 3
    // of byte 1, and the field runs down to bit 8, giving 0x0F.
    ASSERT_EQ(Utils::setSignalValueByLSB(frame.data(), 8, 4, 4, 0xFF), 0);
    EXPECT_EQ(frame[0], 0xF0);
    EXPECT_EQ(frame[1], 0x00);
    ASSERT_EQ(Utils::setSignalValueByMSB(frame.data(), 8, 11, 4, 0xFF), 0);
    EXPECT_EQ(frame[1], 0x0F);
    EXPECT_EQ(frame[2], 0x00);
}

TEST(UtilsBits, SettersRefuseWhatDoesNotFit) {
    std::array<uint8_t, 9> frame{};
    frame[8] = 0xEE; // guard byte beyond the 8-byte length
    struct Refusal {
        bool bigEndian;
        uint16_t startBit;
        uint16_t size;
    } refusals[] = {
        {false, 60, 8},  // runs past byte 7
        {false, 0, 0},   {false, 0, 65}, {true, 7, 0}, {true, 7, 65},
        {true, 56, 2},   // Motorola from bit 0 of byte 7 continues into byte 8
        {true, 64, 1},   {false, 65535, 64}, {true, 65535, 64},
    };
    // All value bits are set, so a write before the refusal would show up in the zeroed frame or
    // in the guard byte.
    for (const Refusal& r : refusals) {
        const int rc = r.bigEndian ? Utils::setSignalValueByMSB(frame.data(), 8, r.startBit, r.size, ~0ull)
                                   : Utils::setSignalValueByLSB(frame.data(), 8, r.startBit, r.size, ~0ull);
        EXPECT_NE(rc, 0) << r.bigEndian << " " << r.startBit << "|" << r.size;
    }
    EXPECT_EQ(frame, (std::array<uint8_t, 9>{0, 0, 0, 0, 0, 0, 0, 0, 0xEE}));
    EXPECT_NE(Utils::setSignalValueByLSB(nullptr, 8, 0, 8, 1), 0);
    EXPECT_NE(Utils::setSignalValueByMSB(nullptr, 8, 7, 8, 1), 0);
    EXPECT_NE(Utils::setSignalValueByLSB(frame.data(), 0, 0, 1, 1), 0);
}

TEST(UtilsBits, GettersStayInsideLengthAndHandleOddSizes) {
    // The buffer is exactly `length` long: any read beyond it would be caught
    // by sanitizers; the values show that only in-range bits count.
    const std::vector<uint8_t> frame = bytesFromHex("ffffffff");
    // Bits 24 to 31 exist and give the low byte 0xFF; bits 32 to 39 lie beyond the 4 bytes and
    // read as 0.
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(frame.data(), 4, 24, 16), 0xFFu);
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(frame.data(), 4, 32, 8), 0u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(frame.data(), 4, 65535, 64), 0u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(frame.data(), 4, 31, 16), 0xFF00u); // byte 3 then a missing byte
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(frame.data(), 4, 39, 8), 0u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(frame.data(), 4, 0, 0), 0u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(frame.data(), 4, 7, 0), 0u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(nullptr, 4, 0, 8), 0u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(nullptr, 4, 7, 8), 0u);

    // Wider than 64 bits: the low 64 bits of the field.
    const std::vector<uint8_t> wide = bytesFromHex("0102030405060708090a0b0c0d0e0f10");
    // For Intel the low 64 bits are bytes 0 to 7, for Motorola the last eight bytes. In the third
    // check, a start at bit 4 drops the low nibble of byte 0 and takes the low nibble of byte 8,
    // the leading 9.
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(wide.data(), 16, 0, 128), 0x0807060504030201ull);
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(wide.data(), 16, 7, 128), 0x090a0b0c0d0e0f10ull);
    EXPECT_EQ(Utils::getUnsignedSignalValueByLSB(wide.data(), 16, 4, 64), 0x9080706050403020ull);
}

TEST(UtilsBits, GoldenMotorolaPayload) {
    // 12-bit big-endian signal at start bit 0 of a real database: raw -1170.
    const std::vector<uint8_t> frame = bytesFromHex("6b6ddd18776ad7fb");
    // The bits are 1 from byte 0, 01101101 from byte 1 and 110 from the top of byte 2: 1011 0110
    // 1110, or 0xB6E. The getter gives the unsigned 2926; minus 4096 that is -1170.
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(frame.data(), 8, 0, 12), 0xB6Eu);
    // Byte 0 is 01101011; bits 6 to 1 read 110101, which is 53.
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(frame.data(), 8, 6, 6), 53u);
    EXPECT_EQ(Utils::getUnsignedSignalValueByMSB(frame.data(), 8, 7, 1), 0u);
}

TEST(UtilsBits, SetBitsAndActualStartBit) {
    // From bit 3 down to 0 are four bits; the other eight fill byte 1 from bit 15 down to 8.
    EXPECT_EQ(Utils::getSignalActualSetBits(3, 12, true),
              (std::set<uint16_t>{0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(Utils::getSignalActualSetBits(4, 8, false), (std::set<uint16_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    // Absurd sizes are bounded by the largest frame.
    EXPECT_EQ(Utils::getSignalActualSetBits(0, 65535, false).size(), 512u);
    // The 512 above is 64 bytes of 8 bits. A start beyond that leaves no bit to report.
    EXPECT_EQ(Utils::getSignalActualSetBits(65535, 65535, true).size(), 0u);

    // The actual start bit is the position of the lowest value bit. Motorola start 7 with size 16
    // covers 7 to 0 and then 15 to 8, so it ends at 8; for Intel it is the given start bit.
    EXPECT_EQ(Utils::getSignalActualStartBit(7, 16, true), 8);
    EXPECT_EQ(Utils::getSignalActualStartBit(3, 12, true), 8);
    EXPECT_EQ(Utils::getSignalActualStartBit(7, 4, true), 4);
    EXPECT_EQ(Utils::getSignalActualStartBit(12, 16, false), 12);
}

namespace {

// The DBC definition walked one bit at a time: the frame position of each
// value bit, most significant first.
std::vector<int> fieldPositionsMsbFirst(int startBit, int size, bool bigEndian) {
    // For start bit 3 and size 12 in Motorola order this gives 3, 2, 1, 0, 15, 14 and so on down
    // to 8; Intel gives 14 down to 3.
    std::vector<int> positions;
    if (!bigEndian) {
        for (int i = size - 1; i >= 0; --i)
            positions.push_back(startBit + i);
        return positions;
    }
    int position = startBit; // the most significant bit
    for (int i = 0; i < size; ++i) {
        positions.push_back(position);
        position = position % 8 == 0 ? position + 15 : position - 1; // on at bit 7 of the next byte
    }
    return positions;
}

bool frameBit(const std::vector<uint8_t>& frame, int position) {
    // The range check comes first and keeps the vector from being indexed past its end.
    return position < int(frame.size()) * 8 && ((frame[size_t(position / 8)] >> (position % 8)) & 1);
}

} // namespace

// Every start bit, size and byte order of an 8-byte and a 64-byte frame against
// the bit-by-bit definition: placed bits, untouched neighbours, refusals and
// what the getters read (bits beyond the frame read as 0).
TEST(UtilsBits, EveryPlacementAgreesWithTheBitByBitDefinition) {
    // A fixed seed makes each run use the same frames and values, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (const int length : {8, 64}) {
        for (const bool bigEndian : {false, true}) {
            for (int startBit = 0; startBit < length * 8; ++startBit) {
                for (int size = 1; size <= 64; ++size) {
                    const uint64_t raw = random();
                    std::vector<uint8_t> frame(static_cast<size_t>(length), uint8_t(0));
                    for (uint8_t& byte : frame)
                        byte = uint8_t(random());
                    const std::vector<uint8_t> before = frame;
                    const std::vector<int> positions = fieldPositionsMsbFirst(startBit, size, bigEndian);
                    const bool fits = std::all_of(positions.begin(), positions.end(),
                                                  [&](int p) { return p < length * 8; });

                    // Bits come most significant first, so each shifts the earlier ones up. A
                    // missing bit adds a 0 but still takes its place.
                    uint64_t expectedRead = 0;
                    for (const int p : positions)
                        expectedRead = (expectedRead << 1) | uint64_t(frameBit(before, p));
                    const uint64_t read = bigEndian
                        ? Utils::getUnsignedSignalValueByMSB(frame.data(), uint8_t(length), uint16_t(startBit), uint16_t(size))
                        : Utils::getUnsignedSignalValueByLSB(frame.data(), uint8_t(length), uint16_t(startBit), uint16_t(size));
                    ASSERT_EQ(read, expectedRead) << bigEndian << " " << startBit << "|" << size << " in " << length;

                    const int rc = bigEndian
                        ? Utils::setSignalValueByMSB(frame.data(), uint8_t(length), uint16_t(startBit), uint16_t(size), raw)
                        : Utils::setSignalValueByLSB(frame.data(), uint8_t(length), uint16_t(startBit), uint16_t(size), raw);
                    ASSERT_EQ(rc == 0, fits) << bigEndian << " " << startBit << "|" << size << " in " << length;
                    if (!fits) {
                        ASSERT_EQ(frame, before) << "a refused placement writes nothing";
                        continue;
                    }
                    std::vector<uint8_t> expected = before;
                    for (int i = 0; i < size; ++i) {
                        // The list starts with the highest bit, so value bit 0 is at index size -
                        // 1.
                        const int p = positions[size_t(size - 1 - i)]; // value bit i
                        const uint8_t mask = uint8_t(1u << (p % 8));
                        // The old frame is random, so bits that are 0 in the value must be
                        // cleared, just as ones must be set.
                        expected[size_t(p / 8)] = uint8_t(((raw >> i) & 1) ? (expected[size_t(p / 8)] | mask)
                                                                            : (expected[size_t(p / 8)] & ~mask));
                    }
                    ASSERT_EQ(frame, expected) << bigEndian << " " << startBit << "|" << size << " in " << length;
                }
            }
        }
    }
}

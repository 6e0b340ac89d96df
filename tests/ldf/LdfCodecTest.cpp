// Frame bytes worked out by hand (LIN: least significant bit first, bit 0 of
// byte 0 first) and the raw/physical conversions.

#include "ldf/LdfData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The value is stored whole even when it needs more than size bits, so cutting it is left to the
// encoder. No encoding is set: such a signal converts as a plain raw number.
LdfSignal makeSignal(const char* name, uint16_t offset, uint16_t size, uint64_t value = 0) {
    LdfSignal s;
    s.name = QString::fromLatin1(name);
    s.bitOffset = offset;
    s.size = size;
    s.value = value;
    return s;
}

// Signals are keyed by name, so names within one list must differ. Nothing here checks that a
// signal fits into length, which the refusal tests rely on to build frames that do not fit.
LdfFrame makeFrame(uint8_t length, std::initializer_list<LdfSignal> signals) {
    LdfFrame f;
    f.name = QStringLiteral("F");
    f.length = length;
    for (const LdfSignal& s : signals)
        f.frameSignals.insert(s.name, s);
    return f;
}

// One case serves both directions: the frame's signal values must encode to the expected bytes,
// and those bytes must decode to the same values.
struct EncodeCase {
    const char* label;
    LdfFrame frame;
    QByteArray expected;
};

TEST(LdfFrameCodec, EncodesAndDecodesHandWorkedFrames) {
    // In the first case S1 = A fills the low nibble of byte 0 and the low nibble of S2 = BC the
    // high one, giving ca. The B left over and the 3 of S3 = 123 give 3b, the rest of S3 gives 12,
    // and S4 at bit 31 gives 80. In the third, 0x3FF shifted up by 3 is 0x1FF8, sent low byte
    // first as f81f.
    const EncodeCase cases[] = {
        {"nibbles across bytes",
         makeFrame(4, {makeSignal("S1", 0, 4, 0xA), makeSignal("S2", 4, 8, 0xBC), makeSignal("S3", 12, 12, 0x123),
                       makeSignal("S4", 31, 1, 1)}),
         QByteArray::fromHex("ca3b1280")},
        {"64-bit signal", makeFrame(8, {makeSignal("W", 0, 64, 0x0102030405060708ull)}),
         QByteArray::fromHex("0807060504030201")},
        {"10 bits from bit 3", makeFrame(2, {makeSignal("X", 3, 10, 0x3FF)}), QByteArray::fromHex("f81f")},
        {"unused bits are zero", makeFrame(3, {makeSignal("Y", 8, 8, 0x5A)}), QByteArray::fromHex("005a00")},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(LdfFrame::encode(c.frame).toHex(), c.expected.toHex()) << c.label;

        LdfFrame decoded = c.frame;
        // The copy keeps the layout but must lose its values; otherwise a decode that wrote
        // nothing would still pass the comparison below.
        for (LdfSignal& s : decoded.frameSignals)
            s.value = 0;
        ASSERT_EQ(LdfFrame::decode(reinterpret_cast<const uint8_t*>(c.expected.constData()),
                                   static_cast<uint8_t>(c.expected.size()), decoded),
                  0)
            << c.label;
        for (const LdfSignal& s : c.frame.frameSignals)
            EXPECT_EQ(decoded.frameSignals[s.name].value, s.value) << c.label << " " << s.name.toStdString();
    }
}

TEST(LdfFrameCodec, ValuesWiderThanTheSignalKeepTheirLowBits) {
    // 300 is 0x12C, of which 8 bits keep 0x2C.
    EXPECT_EQ(LdfFrame::encode(makeFrame(1, {makeSignal("S", 0, 8, 300)})).toHex(), QByteArray("2c"));
}

TEST(LdfFrameCodec, RefusesWhatDoesNotFit) {
    EXPECT_TRUE(LdfFrame::encode(makeFrame(0, {})).isEmpty());
    // Bits 12 to 19 need 20 bits, but two bytes hold 16.
    EXPECT_TRUE(LdfFrame::encode(makeFrame(2, {makeSignal("S", 12, 8, 1)})).isEmpty());

    const LdfFrame four = makeFrame(4, {makeSignal("S", 24, 8, 0x7E)});
    uint8_t buffer[10];
    // The filler shows which bytes a call writes: a byte still 0xEE was not touched.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // A buffer longer than the frame is accepted. Bit 24 puts 7e into byte 3, and the six bytes
    // past the frame's four are zeroed too, up to the length passed in.
    ASSERT_EQ(LdfFrame::encodeInto(four, buffer, 10), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 10).toHex(), QByteArray("0000007e000000000000"));
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // One byte too short for the frame: the call has to refuse before it writes, so the first byte
    // still holds the filler.
    EXPECT_EQ(four.encodeInto(buffer, 3), -1);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(LdfFrame::encodeInto(four, nullptr, 8), -1);
    EXPECT_EQ(LdfFrame::encodeInto(four, buffer, 0), -1);
    EXPECT_EQ(LdfFrame::encodeInto(makeFrame(2, {makeSignal("S", 12, 8, 1)}), buffer, 2), -1);

    LdfFrame target = four;
    // 9 marks the target, so the last check shows that neither refused decode changed the signal.
    target.frameSignals[QStringLiteral("S")].value = 9;
    const uint8_t shortData[3] = {1, 2, 3};
    EXPECT_EQ(LdfFrame::decode(shortData, 3, target), -1);
    EXPECT_EQ(LdfFrame::decode(nullptr, 4, target), -1);
    EXPECT_EQ(target.frameSignals[QStringLiteral("S")].value, 9u);
}

TEST(LdfFrameCodec, SendPeriods) {
    LdfFrame f;
    EXPECT_DOUBLE_EQ(LdfFrame::sendPeriodMs(f), 100.0);
    f.type = LdfFrame::EventTriggered;
    EXPECT_DOUBLE_EQ(LdfFrame::sendPeriodMs(f), 100.0);
    f.maxPeriodMs = 30.0;
    EXPECT_DOUBLE_EQ(LdfFrame::sendPeriodMs(f), 30.0);
    // The same frame is reused from step to step, so maxPeriodMs is still 30 here. The expected 0
    // shows that a sporadic frame does not fall back on it, nor on the 100 ms seen above; only
    // periodMs gives it a period.
    f.type = LdfFrame::Sporadic;
    EXPECT_DOUBLE_EQ(LdfFrame::sendPeriodMs(f), 0.0);
    f.periodMs = 20.0;
    EXPECT_DOUBLE_EQ(LdfFrame::sendPeriodMs(f), 20.0);
}

TEST(LdfFrameCodec, FrameMapFiltersAndResolvesSharedIdentifiers) {
    LdfData data;
    // The source maps are keyed by name, so two frames can share an identifier there. They collide
    // only once the frame map is built, which is keyed by identifier.
    auto add = [](QMap<QString, LdfFrame>& map, const char* name, uint8_t id, bool byMaster) {
        LdfFrame f;
        f.name = QString::fromLatin1(name);
        f.id = id;
        f.publishedByMaster = byMaster;
        map.insert(f.name, f);
    };
    add(data.frames, "Alpha", 0x10, true);
    add(data.frames, "Beta", 0x10, true);
    add(data.frames, "Slave", 0x11, false);
    add(data.frames, "Plain3C", 0x3C, true);
    add(data.diagnosticFrames, "MasterReq", 0x3C, true);
    add(data.diagnosticFrames, "SlaveResp", 0x3D, false);

    // Six frames share four identifiers: 0x10, 0x11, 0x3C and 0x3D. Filter 0 takes them all, 1
    // those published by the master (0x10 and 0x3C), and 2 the others (0x11 and 0x3D).
    const LdfFrameMap all = buildLdfFrameMap(data, 0);
    EXPECT_EQ(all.size(), 4);
    EXPECT_EQ(all[0x10].name, "Beta");      // later in name order wins
    EXPECT_EQ(all[0x3C].name, "MasterReq"); // diagnostic frames win
    EXPECT_EQ(buildLdfFrameMap(data, 1).keys().size(), 2);
    const LdfFrameMap slaves = buildLdfFrameMap(data, 2);
    EXPECT_EQ(slaves.size(), 2);
    EXPECT_TRUE(slaves.contains(0x11) && slaves.contains(0x3D));
}

TEST(LdfFrameCodec, SortedSignalsPointIntoTheFrame) {
    // By bit offset the order is Z, M, A, the reverse of the name order, so a list left sorted by
    // name fails.
    LdfFrame frame = makeFrame(4, {makeSignal("Z", 0, 4), makeSignal("A", 16, 4), makeSignal("M", 8, 4)});
    const std::vector<LdfSignal*> sorted = sortedLdfSignals(&frame);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]->name, "Z");
    EXPECT_EQ(sorted[1]->name, "M");
    EXPECT_EQ(sorted[2]->name, "A");
    // The pointers refer to the signals held in the frame's own map, so a write through them
    // changes the frame, and they must not outlive it.
    sorted[2]->value = 7;
    EXPECT_EQ(frame.frameSignals[QStringLiteral("A")].value, 7u);
    EXPECT_TRUE(sortedLdfSignals(nullptr).empty());
}

// --- conversions ----------------------------------------------------------------

LdfPhysicalRange range(uint32_t minRaw, uint32_t maxRaw, double factor, double offset, const char* unit = "") {
    // The bounds are raw values, not physical ones. Physical is raw * factor + offset: with factor
    // 1 and offset -50, raw 150 reads as 100.
    LdfPhysicalRange r;
    r.minRaw = minRaw;
    r.maxRaw = maxRaw;
    r.factor = factor;
    r.offset = offset;
    r.unit = QString::fromLatin1(unit);
    return r;
}

// Builds a signal at bit 0 with an encoding attached. Ranges are keyed by their upper raw bound
// and texts by their raw value, so the order in the argument lists carries no meaning.
LdfSignal encoded(uint16_t size, std::initializer_list<LdfPhysicalRange> ranges,
                  std::initializer_list<std::pair<uint32_t, const char*>> logical = {}) {
    LdfSignal s = makeSignal("S", 0, size);
    LdfEncodingType e;
    e.name = QStringLiteral("E");
    for (const LdfPhysicalRange& r : ranges)
        e.physicalRanges.insert(r.maxRaw, r);
    for (const auto& l : logical)
        e.logicalValues.insert(l.first, QString::fromLatin1(l.second));
    s.encoding = e;
    return s;
}

TEST(LdfSignalCodec, TwoRangesChooseByRawAndByPhysicalInterval) {
    // The first range covers physical 0 to 50 and the second 51 to 150. That makes 100 belong to
    // the second alone, while 160 lies beyond both: 160 / 0.5 is 320, clamped to the first range's
    // 100.
    LdfSignal s = encoded(8, {range(0, 100, 0.5, 0), range(101, 200, 1, -50)});
    s.value = 150;
    EXPECT_DOUBLE_EQ(LdfSignal::rawToPhysical(s), 100.0);
    EXPECT_EQ(LdfSignal::physicalToRaw(100.0, s), 150u); // first range only reaches 50
    EXPECT_EQ(LdfSignal::physicalToRaw(160.0, s), 100u); // in neither: first range, clamped
    s.value = 250; // in no range: the first range converts
    EXPECT_DOUBLE_EQ(LdfSignal::rawToPhysical(s), 125.0);
}

TEST(LdfSignalCodec, OneRangeClampsAndZeroFactorGivesMinimum) {
    // Physical values here run from 0 to 125, so 200 (raw 400) and -3 (raw -6) clamp to the ends.
    const LdfSignal s = encoded(8, {range(0, 250, 0.5, 0)});
    EXPECT_EQ(LdfSignal::physicalToRaw(200.0, s), 250u);
    EXPECT_EQ(LdfSignal::physicalToRaw(-3.0, s), 0u);
    EXPECT_EQ(LdfSignal::physicalToRaw(62.75, s), 126u); // 125.5 rounds half away from zero, as the DBC codec
    EXPECT_EQ(LdfSignal::physicalToRaw(62.7, s), 125u);  // 125.4 rounds down
    // A factor of 0 cannot be divided by, so whatever physical value is given, the result is
    // minRaw.
    const LdfSignal flat = encoded(8, {range(7, 9, 0.0, 1)});
    EXPECT_EQ(LdfSignal::physicalToRaw(123.0, flat), 7u);
}

// Values exact in decimal but not in binary: 0.3 / 0.1 is 2.9999999999999996,
// which truncation stored as 2. The encoder rounds to the nearest raw value,
// as the DBC codec does, and every raw value reads back to the value given.
TEST(LdfSignalCodec, PhysicalValuesRoundToTheNearestRawValue) {
    const LdfSignal tenths = encoded(8, {range(0, 250, 0.1, 0)});
    EXPECT_EQ(LdfSignal::physicalToRaw(0.3, tenths), 3u);
    EXPECT_EQ(LdfSignal::physicalToRaw(0.7, tenths), 7u);
    EXPECT_EQ(LdfSignal::physicalToRaw(1.1, tenths), 11u);
    EXPECT_EQ(LdfSignal::tryPhysicalToRaw(0.3, tenths).value_or(0), 3u);

    // An offset adds an error of its own before the division: -39.7 + 40 comes out slightly below
    // 0.3, so the quotient falls just short of 3 and has to be rounded.
    const LdfSignal below = encoded(8, {range(0, 250, 0.1, -40)}); // negative offset
    EXPECT_EQ(LdfSignal::physicalToRaw(-39.7, below), 3u);
    EXPECT_EQ(LdfSignal::physicalToRaw(-38.9, below), 11u);
    const LdfSignal small = encoded(8, {range(0, 250, 0.1, -0.4)});
    EXPECT_EQ(LdfSignal::physicalToRaw(2.3, small), 27u);
    EXPECT_EQ(LdfSignal::physicalToRaw(-0.7, encoded(8, {range(0, 250, 0.1, -1.1)})), 4u);

    // Every raw value of the range survives physical and back.
    LdfSignal each = below;
    // The loop ends at the range's maxRaw, not at the 255 that 8 bits can hold: raw 251 would
    // convert through the range but come back clamped to 250.
    for (uint64_t raw = 0; raw <= 250; ++raw) {
        each.value = raw;
        EXPECT_EQ(LdfSignal::physicalToRaw(LdfSignal::rawToPhysical(each), each), raw) << raw;
    }
    // Rounding never leaves the range: just below minRaw and just above maxRaw clamp.
    const LdfSignal inner = encoded(8, {range(3, 250, 0.1, 0)});
    // 0.26 is raw 2.6 and 25.04 is raw 250.4, both outside 3 to 250 before rounding.
    EXPECT_EQ(LdfSignal::physicalToRaw(0.26, inner), 3u);
    EXPECT_EQ(LdfSignal::physicalToRaw(25.04, inner), 250u);
}

TEST(LdfSignalCodec, TextsAndUnits) {
    // Without an encoding the text is the bare number, with no space after it. A range without a
    // unit still gets the separator, so its text further down ends in a space.
    LdfSignal plain = makeSignal("S", 0, 16, 300);
    EXPECT_EQ(LdfSignal::valueText(plain), "300");
    EXPECT_EQ(LdfSignal::unitText(plain), "");

    LdfSignal volts = encoded(8, {range(0, 255, 0.1, 0, "V")});
    volts.value = 25;
    EXPECT_EQ(LdfSignal::valueText(volts), "2.5 V");
    EXPECT_EQ(LdfSignal::unitText(volts), "V");

    LdfSignal big = encoded(32, {range(0, 0xFFFFFFFF, 1.0, 0.5)});
    big.value = 1234567;
    EXPECT_EQ(LdfSignal::valueText(big), "1.23457e+06 "); // six significant digits, empty unit

    LdfSignal light = encoded(8, {range(0, 254, 1, 100, "lux")}, {{0, "Off"}, {255, "error"}});
    light.value = 0; // a logical value wins over a range that also covers it
    EXPECT_EQ(LdfSignal::valueText(light), "0 - Off");
    // The range alone would give 0 * 1 + 100 = 100. A raw value with a text reads as the raw
    // number itself.
    EXPECT_DOUBLE_EQ(LdfSignal::rawToPhysical(light), 0.0);
    light.value = 255;
    EXPECT_EQ(LdfSignal::valueText(light), "255 - error");
}

TEST(LdfSignalCodec, LogicalValuesUseTheWholeRawValueEverywhere) {
    // 0x10001 is not the logical value 1 (only its low 16 bits would say so).
    LdfSignal s = encoded(24, {range(0, 0xFFFFFF, 1, 0, "rpm")}, {{1, "on"}});
    s.value = 0x10001;
    EXPECT_EQ(LdfSignal::valueText(s), "65537 rpm");
    EXPECT_DOUBLE_EQ(LdfSignal::rawToPhysical(s), 65537.0);
    // The low 32 bits of 0x100000001 are 1, so a lookup cut to the 32-bit key type would wrongly
    // find "on". The value is also outside 5 to 10, and the only range converts it with factor 1.
    LdfSignal wide = encoded(40, {range(5, 10, 1, 0)}, {{1, "on"}});
    wide.value = 0x100000001ull;
    EXPECT_EQ(LdfSignal::valueText(wide), "4.29497e+09 ");
    EXPECT_FALSE(LdfSignal::isPhysicalValueValid(4294967297.0, wide));
    EXPECT_TRUE(LdfSignal::isPhysicalValueValid(1.0, wide)); // only as the logical value 1
}

TEST(LdfSignalCodec, RangesAndValidity) {
    const LdfSignal byte = makeSignal("S", 0, 8);
    EXPECT_EQ(LdfSignal::valueRange(byte), std::make_pair(0.0, 255.0));
    // A double cannot hold 2^64 - 1, and this literal rounds to 2^64. The upper limit reported for
    // a 64-bit signal is therefore itself one too large to store.
    EXPECT_EQ(LdfSignal::valueRange(makeSignal("W", 0, 64)).second, 18446744073709551615.0);
    // With an encoding the lower limit is the lowest double, not the 0 at which the range starts,
    // so valueRange does not tell which values are valid.
    const LdfSignal ranged = encoded(8, {range(0, 100, 1, 0)});
    EXPECT_EQ(LdfSignal::valueRange(ranged).first, std::numeric_limits<double>::lowest());

    struct ValidityCase {
        double value;
        bool valid;
    };
    // Fractions are fine inside 0 to 255, but 255.5 is already past the end even though truncation
    // would bring it back to 255.
    for (const ValidityCase& c : {ValidityCase{-0.5, false}, ValidityCase{0.0, true}, ValidityCase{255.0, true},
                                  ValidityCase{256.0, false}, ValidityCase{255.5, false}, ValidityCase{254.5, true},
                                  ValidityCase{NAN, false}, ValidityCase{INFINITY, false}})
        EXPECT_EQ(LdfSignal::isPhysicalValueValid(c.value, byte), c.valid) << c.value;

    // Raw 0 to 250 covers physical -40 to 85; 86 would need raw 252.
    const LdfSignal temp = encoded(8, {range(0, 250, 0.5, -40)}, {{254, "out of range"}});
    EXPECT_TRUE(LdfSignal::isPhysicalValueValid(-40.0, temp));
    EXPECT_TRUE(LdfSignal::isPhysicalValueValid(85.0, temp));
    EXPECT_FALSE(LdfSignal::isPhysicalValueValid(86.0, temp));
    EXPECT_TRUE(LdfSignal::isPhysicalValueValid(254.0, temp)); // accepted as a logical value
    EXPECT_FALSE(LdfSignal::isPhysicalValueValid(NAN, temp));
}

TEST(LdfSignalCodec, ConversionsToUnsignedAreRangeChecked) {
    const LdfSignal byte = makeSignal("S", 0, 8);
    // Converting a double that is out of range to an integer is undefined in C++, so the check has
    // to come before the cast. physicalToRaw turns the refusal into 0, which looks like a real 0;
    // only tryPhysicalToRaw tells them apart.
    for (double bad : {-1.0, 256.0, 1e30, double(NAN), double(INFINITY), -double(INFINITY)}) {
        EXPECT_FALSE(LdfSignal::tryPhysicalToRaw(bad, byte).has_value()) << bad;
        EXPECT_EQ(LdfSignal::physicalToRaw(bad, byte), 0u) << bad;
    }
    // Without an encoding the fraction is cut off, whereas a range rounds to the nearest raw
    // value.
    EXPECT_EQ(LdfSignal::tryPhysicalToRaw(200.9, byte).value_or(0), 200u);

    const LdfSignal wide = makeSignal("W", 0, 64);
    // This is 2^64, the first value too large for 64 bits. A comparison with the maximum converted
    // to double would let it through, as both are the same double.
    EXPECT_FALSE(LdfSignal::tryPhysicalToRaw(18446744073709551616.0, wide).has_value());
    EXPECT_FALSE(LdfSignal::isPhysicalValueValid(18446744073709551616.0, wide));
    // 2^53 is exact in a double, so it must come back unchanged.
    EXPECT_EQ(LdfSignal::tryPhysicalToRaw(9007199254740992.0, wide).value_or(0), 9007199254740992ull);

    const LdfSignal ranged = encoded(8, {range(3, 250, 0.5, 0)});
    // NaN has no nearer end to clamp to, so it is refused even with a range, while huge finite
    // values clamp to 250 or 3.
    EXPECT_FALSE(LdfSignal::tryPhysicalToRaw(NAN, ranged).has_value());
    EXPECT_EQ(LdfSignal::physicalToRaw(1e300, ranged), 250u);
    EXPECT_EQ(LdfSignal::physicalToRaw(-1e300, ranged), 3u);
}

} // namespace

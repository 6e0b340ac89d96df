/*
 * Checks the LIN model's own functions on small inputs, without a parser or a file on disk.
 * Version detection, number reading and initial values run through tables of text and expected
 * result, and print the text when a row fails. The remaining tests build signals and frames by
 * hand to check copying and the setting of initial values. The tests share no state.
 */
#include "ldf/LdfData.h"

#include <gtest/gtest.h>

namespace {

struct VersionCase {
    const char* text;
    uint32_t expected;
};

TEST(LdfModel, DetectsProtocolVersionFromItsText) {
    // Two outcomes must be told apart: a proper statement with a version that is not known falls
    // back to LIN 2.0, while text without such a statement gives Unknown. Versions are matched
    // with their case, so "iso17987:2015" also falls back.
    const VersionCase cases[] = {
        {"LIN_protocol_version = \"2.1\";", LdfProtocolLin21},
        {"LIN_protocol_version=\" 2.1 \";", LdfProtocolLin21},
        {"LIN_protocol_version = \"1.3\";", LdfProtocolLin13},
        {"LIN_protocol_version = \"2.2\";", LdfProtocolLin22},
        {"LIN_protocol_version = \"J2602_1_1.0\";", LdfProtocolJ2602_1},
        {"LIN_protocol_version = \"J2602_3_1.0\";", LdfProtocolJ2602_3},
        {"LIN_protocol_version = \"J2602_9_9.9\";", LdfProtocolLin20},
        {"LIN_protocol_version = \"ISO17987:2016\";", LdfProtocolIso17987_2016},
        {"LIN_protocol_version = \"ISO17987:2020\";", LdfProtocolLin20},
        {"LIN_protocol_version = \"iso17987:2015\";", LdfProtocolLin20},
        {"LIN_protocol_version = \"4.0\";", LdfProtocolLin20},
        {"LIN_language_version = \"2.1\";", LdfProtocolUnknown},
        // Only a statement of its own counts: not a comment, not a text.
        {"// LIN_protocol_version = \"2.1\";", LdfProtocolUnknown},
        {"Channel_name = \"LIN_protocol_version = \"; LIN_protocol_version = \"2.2\";", LdfProtocolLin22},
        {"LIN_protocol_version /* in between */ = \"2.1\";", LdfProtocolLin21},
        {"Nodes { LIN_protocol_version = \"2.1\"; }", LdfProtocolUnknown},
        // Only "Keyword = one text" names one.
        {"LIN_protocol_version\"2.1\";", LdfProtocolUnknown},
        {"LIN_protocol_version == \"2.1\";", LdfProtocolUnknown},
        {"LIN_protocol_version = 2.1;", LdfProtocolUnknown},
        {"LIN_protocol_version = \"2.1\", \"2.2\";", LdfProtocolUnknown},
        {"LIN_protocol_versions = \"2.1\";", LdfProtocolUnknown},
        {"LIN_protocol_version  =  \"2.2\" ;", LdfProtocolLin22},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(detectLdfProtocolVersion(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(ldfProtocolSummaryName(LdfProtocolIso17987_2015), "ISO 17987:2015");
    EXPECT_EQ(ldfProtocolSummaryName(10), "Unknown");
}

// One reader for every number of a file: leading zeros are decimal, never
// octal, and what does not read is nullopt, never 0.
TEST(LdfModel, NumberReader) {
    // The largest 64-bit value still reads, in decimal and in hexadecimal; one more is refused and
    // does not wrap round to 0. Spaces around a number are accepted, but not inside it, and a sign
    // is refused.
    const std::pair<const char*, std::optional<uint64_t>> integers[] = {
        {"0", 0}, {"10", 10}, {"010", 10}, {"059", 59}, {"0x1F", 0x1F}, {"0X1f", 0x1F}, {" 7 ", 7},
        {"18446744073709551615", UINT64_MAX}, {"0xFFFFFFFFFFFFFFFF", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, {"0x10000000000000000", std::nullopt}, {"", std::nullopt},
        {"0x", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt}, {"1.0", std::nullopt},
        {"1e1", std::nullopt}, {"0x1G", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& [text, expected] : integers)
        EXPECT_EQ(parseLdfUnsigned(QString::fromLatin1(text)), expected) << text;

    // Compared exactly, so "1e-1" must give the same double as the literal 0.1. Hexadecimal may
    // carry a sign but no fraction, and "1e400" is refused where a plain conversion could give
    // infinity.
    const std::pair<const char*, std::optional<double>> reals[] = {
        {"19.2", 19.2}, {"1e1", 10.0}, {"1.04e1", 10.4}, {"1e-1", 0.1}, {"1E+2", 100.0}, {"-40", -40.0},
        {"+3.5E1", 35.0}, {".5", 0.5}, {"5.", 5.0}, {"010", 10.0}, {"0x10", 16.0}, {"-0x10", -16.0},
        {"", std::nullopt}, {"1e", std::nullopt}, {"1.0.4", std::nullopt}, {"e1", std::nullopt},
        {".", std::nullopt}, {"1e400", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1,5", std::nullopt}, {"0x1.8", std::nullopt},
    };
    for (const auto& [text, expected] : reals)
        EXPECT_EQ(parseLdfReal(QString::fromLatin1(text)), expected) << text;
}

struct InitCase {
    uint16_t size;
    const char* text;
    uint64_t expected;
};

TEST(LdfModel, InitialRawValueOfScalarsAndArrays) {
    // Array elements share the signal's bits equally, rounded down, with the first element lowest.
    // Three elements in 16 bits get 5 bits each, so {1, 2, 3} gives 1 + 64 + 3072 = 3137. A scalar
    // that does not read gives 0.
    const InitCase cases[] = {
        {8, "10", 10},
        {8, "300", 300},          // not reduced to the signal size
        {8, "0xFF", 0xFF},        // hexadecimal, as elsewhere in the file
        {8, "0x1G", 0},
        {8, "-1", 0},
        {8, "{1, 2}", 0x21},      // two 4-bit elements, first lowest
        {16, "{0x12, 0x34}", 0x3412},
        {16, "{1, 2, 3}", 1 + (2 << 5) + (3 << 10)},
        {64, "{1, 2, 3, 4}", 0},  // 16-bit elements are not an array form
        {40, "{5, 4, 3, 2, 1}", 0x0102030405ull},
        {8, "{,}", 0},
        {16, "{ 1 , x }", 1},     // a bad element keeps its place as zero
        {64, "{1,2,3,4,5,6,7,0xFF}", 0xFF07060504030201ull},
    };
    for (const InitCase& c : cases) {
        LdfSignal signal;
        signal.size = c.size;
        signal.initValueText = QString::fromLatin1(c.text);
        EXPECT_EQ(signal.initialRawValue(), c.expected) << c.text << " size " << c.size;
    }
}

// Changing a copied frame, as a caller may do with one it was handed, must not reach the encodings
// of the frame it was copied from.
TEST(LdfModel, CopiedFrameOwnsItsSignalEncodings) {
    LdfEncodingType encoding;
    encoding.name = QStringLiteral("E");
    encoding.logicalValues.insert(1, QStringLiteral("on"));
    LdfSignal signal;
    signal.name = QStringLiteral("S");
    signal.encoding = encoding;
    LdfFrame original;
    original.frameSignals.insert(signal.name, signal);

    LdfFrame copy = original;
    copy.frameSignals[QStringLiteral("S")].encoding->logicalValues[1] = QStringLiteral("changed");
    copy.frameSignals[QStringLiteral("S")].encoding->name = QStringLiteral("E2");
    EXPECT_EQ(original.frameSignals[QStringLiteral("S")].encoding->logicalValues[1], "on");
    EXPECT_EQ(original.frameSignals[QStringLiteral("S")].encoding->name, "E");

    LdfSignal plain;
    LdfSignal target = signal;
    // The target had an encoding; assigning a signal without one must remove it and not leave the
    // old one in place.
    target = plain;
    EXPECT_FALSE(target.encoding.has_value());
}

TEST(LdfModel, ApplyInitialValuesSetsEveryFrameSignal) {
    LdfData data;
    LdfSignal s;
    s.name = QStringLiteral("S");
    s.size = 8;
    s.initValueText = QStringLiteral("0x2A");
    LdfFrame f;
    f.frameSignals.insert(s.name, s);
    // Both maps receive their own copy of the frame, so the call has to go through the diagnostic
    // frames as well as the ordinary ones.
    data.frames.insert(QStringLiteral("F"), f);
    data.diagnosticFrames.insert(QStringLiteral("MasterReq"), f);
    data.applyInitialValues();
    // The text "0x2A" is read by value, giving 42 as the raw value.
    EXPECT_EQ(data.frames[QStringLiteral("F")].frameSignals[QStringLiteral("S")].value, 0x2Au);
    EXPECT_EQ(data.diagnosticFrames[QStringLiteral("MasterReq")].frameSignals[QStringLiteral("S")].value, 0x2Au);
}

} // namespace

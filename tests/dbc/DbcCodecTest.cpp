// Signal codec, message timing and the database's lookups.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>

#include "DbcTestUtil.h"
#include "dbc/DbcDatabase.h"
#include "dbc/DbcMessageMap.h"
#include "tests/support/HxTestSupport.h"

namespace {

// Start bit, byte order, value type and the physical limits keep DbcSignal's defaults, so a test
// that depends on one of them sets it afterwards. The name is "S" for each signal built here; a
// test that looks signals up by name has to rename them.
DbcSignal integerSignal(uint16_t size, bool isSigned, double factor = 1, double offset = 0) {
    DbcSignal s;
    s.name = QStringLiteral("S");
    s.size = size;
    s.isSigned = isSigned;
    s.factor = factor;
    s.offset = offset;
    return s;
}

// Copies the bit pattern instead of converting the number: 1.5f becomes 0x3FC00000, not 1.
// Widening to 64 bits leaves the upper half zero, which is the form a 32-bit float has in
// rawValue.
uint64_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST(DbcSignalCodec, RawToPhysical) {
    // The same raw byte is read both ways. Signed, 0xFF is -1 and gives -1 * 0.5 + 10 = 9.5;
    // unsigned, it is 255 and gives 137.5.
    DbcSignal s = integerSignal(8, true, 0.5, 10);
    s.rawValue = 0xFF;
    EXPECT_DOUBLE_EQ(DbcSignal::rawToPhysical(s), 9.5);
    s.isSigned = false;
    EXPECT_DOUBLE_EQ(DbcSignal::rawToPhysical(s), 137.5);

    // At the full 64 bits there are no upper bits left to fill, and a shift by the field's size
    // would be undefined in C++, so sign extension has to cope with this width separately.
    DbcSignal wide = integerSignal(64, true);
    wide.rawValue = ~0ull;
    EXPECT_DOUBLE_EQ(DbcSignal::rawToPhysical(wide), -1);

    // Were the scaling applied, the result would be 1.5 * 10 + 5 = 20.
    DbcSignal f = integerSignal(32, false, 10, 5);
    f.valueType = 1;
    f.rawValue = floatBits(1.5f);
    EXPECT_DOUBLE_EQ(DbcSignal::rawToPhysical(f), 1.5) << "factor and offset do not apply to floats";
    DbcSignal d = integerSignal(64, false);
    d.valueType = 2;
    const double value = -2.25;
    std::memcpy(&d.rawValue, &value, sizeof value);
    EXPECT_DOUBLE_EQ(DbcSignal::rawToPhysical(d), -2.25);
}

// Integer encoding takes (physical - offset) / factor, rounds halves away from zero and then fits
// the result to the field. A signed value that fits is cut to the field's bits, so -2.5 on 8 bits
// becomes -3 and then 0xFD. One that does not fit becomes the single bit just above the field,
// 0x100 for 8 bits. A 64-bit field has no such bit, so there the int64 limits are used instead.
TEST(DbcSignalCodec, PhysicalToRawTable) {
    struct Case {
        const char* name;
        DbcSignal signal;
        double physical;
        // Compared as a whole 64-bit word, because bits above the field carry meaning: they mark a
        // value the field cannot hold. An unsigned -1 on 8 bits therefore gives all 64 ones, not
        // 0xFF.
        uint64_t raw;
    } cases[] = {
        {"signed8 minus one", integerSignal(8, true), -1, 0xFF},
        {"signed64 minus one", integerSignal(64, true), -1, ~0ull},
        {"signed size 0", integerSignal(0, true), -1, 0},
        {"factor 0 subtracts only", integerSignal(8, false, 0, 2), 5, 3},
        {"half rounds up", integerSignal(8, false), 2.5, 3},
        {"negative half rounds away", integerSignal(8, true), -2.5, 0xFD},
        {"unsigned negative wraps", integerSignal(8, false), -1, ~0ull},
        {"unsigned beyond 2^64 saturates", integerSignal(64, false), 1e30, ~0ull},
        {"unsigned NaN saturates", integerSignal(16, false), std::nan(""), ~0ull},
        {"signed NaN is beyond the field", integerSignal(16, true), std::nan(""), 0x10000},
        {"signed8 highest", integerSignal(8, true), 127, 0x7F},
        {"signed8 lowest", integerSignal(8, true), -128, 0x80},
        {"signed8 too high is beyond the field", integerSignal(8, true), 128, 0x100},
        {"signed8 too low is beyond the field", integerSignal(8, true), -129, 0x100},
        {"signed63 too high is beyond the field", integerSignal(63, true), 1e19, 1ull << 63},
        {"signed beyond int64 saturates", integerSignal(64, true), 1e30, uint64_t(std::numeric_limits<int64_t>::max())},
        {"signed below int64 saturates", integerSignal(64, true), -1e30, uint64_t(std::numeric_limits<int64_t>::min())},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DbcSignal::physicalToRaw(c.physical, c.signal), c.raw) << c.name;

    // Saturated values are caught by the range check; a signed value the field
    // cannot hold never wraps into one it can (1000 on 8 bits is not -24).
    for (const double tooLarge : {1000.0, -1000.0, 128.0, -129.0, std::nan("")})
        EXPECT_FALSE(DbcSignal::isRawInRange(DbcSignal::physicalToRaw(tooLarge, integerSignal(8, true)),
                                             integerSignal(8, true)))
            << tooLarge;
    // Both inputs encode to all ones, one by saturating and one by wrapping. That is far above
    // 0xFFFF, the highest raw value of 16 bits, so the range check refuses them.
    EXPECT_FALSE(DbcSignal::isRawInRange(DbcSignal::physicalToRaw(1e30, integerSignal(16, false)), integerSignal(16, false)));
    EXPECT_FALSE(DbcSignal::isRawInRange(DbcSignal::physicalToRaw(-1, integerSignal(16, false)), integerSignal(16, false)));

    // Factor 3 and offset 4 would spoil the result if either direction applied them. 1.5 has an
    // exact float form, so the round trip can be compared without loss.
    DbcSignal f = integerSignal(32, false, 3, 4);
    f.valueType = 1;
    EXPECT_EQ(DbcSignal::physicalToRaw(1.5, f), floatBits(1.5f));
    f.rawValue = DbcSignal::physicalToRaw(1.5, f);
    EXPECT_DOUBLE_EQ(DbcSignal::rawToPhysical(f), 1.5);
}

TEST(DbcSignalCodec, RangeChecks) {
    // The check is on the bit pattern, not on the signed number: 0x80 is -128 on 8 bits and fits,
    // while 0x100 needs a ninth bit.
    EXPECT_TRUE(DbcSignal::isRawInRange(0x80, integerSignal(8, true)));
    EXPECT_FALSE(DbcSignal::isRawInRange(0x100, integerSignal(8, true)));
    // All ones is a legal 64-bit value, so the upper limit cannot come from shifting 1 by 64.
    EXPECT_TRUE(DbcSignal::isRawInRange(~0ull, integerSignal(64, false)));
    EXPECT_FALSE(DbcSignal::isRawInRange(0x100, integerSignal(8, false)));
    // Sizes 0 and 65 are refused even for raw 0, which would fit any real field.
    EXPECT_FALSE(DbcSignal::isRawInRange(0, integerSignal(0, false)));
    EXPECT_FALSE(DbcSignal::isRawInRange(0, integerSignal(65, false)));

    DbcSignal s = integerSignal(8, false);
    s.minimum = 0;
    s.maximum = 10;
    // The maximum itself is still in range.
    EXPECT_TRUE(DbcSignal::isPhysicalInRange(10, s));
    EXPECT_FALSE(DbcSignal::isPhysicalInRange(10.5, s));
    // Every ordered comparison with NaN is false, so a check that only looked for values below the
    // minimum or above the maximum would let it through.
    EXPECT_FALSE(DbcSignal::isPhysicalInRange(std::nan(""), s));
}

TEST(DbcSignalCodec, ValueText) {
    // With a description the text shows the raw number, 1, and not the physical 0.1. Without one
    // it shows the physical value, 2 * 0.1 = 0.2.
    DbcSignal s = integerSignal(8, false, 0.1);
    s.valueDescriptions.insert(1, QStringLiteral("On"));
    s.rawValue = 1;
    EXPECT_EQ(DbcSignal::valueText(s), QStringLiteral("1 - On"));
    s.rawValue = 2;
    EXPECT_EQ(DbcSignal::valueText(s), QStringLiteral("0.2"));

    // A signed signal's descriptions are keyed by its signed value in some
    // files and by its raw bit pattern in others (both occur in real files).
    DbcSignal signedSignal = integerSignal(8, true);
    signedSignal.valueDescriptions.insert(-1, QStringLiteral("Error"));
    signedSignal.rawValue = 0xFF;
    EXPECT_EQ(DbcSignal::valueText(signedSignal), QStringLiteral("255 - Error"));
    DbcSignal patternKeyed = integerSignal(8, true);
    patternKeyed.valueDescriptions.insert(254, QStringLiteral("Invalid"));
    patternKeyed.rawValue = 0xFE;
    EXPECT_EQ(DbcSignal::valueText(patternKeyed), QStringLiteral("254 - Invalid"));
    // 0xFD is described neither as -3 nor as 253, so the text falls back to the signed physical
    // value.
    patternKeyed.rawValue = 0xFD;
    EXPECT_EQ(DbcSignal::valueText(patternKeyed), QStringLiteral("-3"));
}

TEST(DbcMessageCodec, DecodeEncodeAndBounds) {
    DbcMessage m;
    m.id = 0x123;
    m.size = 8;
    // Big-endian from start bit 0: the top bit is bit 0 of byte 0, and the rest continues at bit 7
    // of byte 1. From 6b 6d dd this takes 1, 01101101 and 110, which is 0xB6E, or 2926 - 4096 =
    // -1170.
    DbcSignal a = integerSignal(12, true);
    a.bigEndian = true;
    a.startBit = 0;
    DbcSignal b = integerSignal(16, false);
    b.startBit = 32;
    m.signalList = {a, b};

    const uint8_t frame[64] = {0x6b, 0x6d, 0xdd, 0x18, 0x77, 0x6a, 0xd7, 0xfb};
    // A buffer shorter than the message's size is refused, while a longer one, such as the 64
    // bytes below, is accepted.
    EXPECT_EQ(DbcMessage::decode(frame, 7, m), -1);
    EXPECT_EQ(DbcMessage::decode(nullptr, 8, m), -1);
    ASSERT_EQ(DbcMessage::decode(frame, 64, m), 0);
    EXPECT_EQ(DbcSignal::signExtended(m.signalList[0].rawValue, m.signalList[0]), -1170);
    EXPECT_EQ(m.signalList[1].rawValue, 0x6a77u);

    // Encodes the raw values that decode has just stored in m. Bits that belong to no signal come
    // out as zero, so byte 0 is 01 rather than the frame's 6b.
    const QByteArray bytes = DbcMessage::encode(m);
    ASSERT_EQ(bytes.size(), 8);
    EXPECT_EQ(bytes, QByteArray::fromHex("016dc00077" "6a0000"));

    // A signal past the end of the message cannot be encoded, and decoding it
    // reads only the bytes that exist.
    DbcSignal beyond = integerSignal(16, false);
    // Covers bits 56 to 71, the last eight of them past the 8-byte message. Decoding therefore
    // finds just byte 7, 0xfb, as the low byte.
    beyond.startBit = 56;
    m.signalList.push_back(beyond);
    EXPECT_TRUE(DbcMessage::encode(m).isEmpty());
    ASSERT_EQ(DbcMessage::decode(frame, 8, m), 0);
    EXPECT_EQ(m.signalList[2].rawValue, 0xfbu);

    DbcMessage huge;
    huge.size = 100; // a DM3 message may claim this; no frame can carry it
    EXPECT_TRUE(DbcMessage::encode(huge).isEmpty());
    // No signals is not a failure: the result is four zero bytes, whereas an empty array means the
    // message could not be encoded.
    DbcMessage empty;
    empty.size = 4;
    EXPECT_EQ(DbcMessage::encode(empty), QByteArray(4, '\0'));
}

// A missing send type counts as cyclic, so a cycle of 0 warns and falls back to 1000, while type 3
// accepts 0 silently. Text that is no number reads as 0 and takes the same fallback. Too large a
// number has to saturate: cut to 16 bits, 70000 would turn into a plausible 4464.
TEST(DbcMessageTiming, PeriodAndDelayTable) {
    struct Case {
        const char* name;
        std::vector<DbcAttributeValue> attributes;
        uint16_t cycle;
        uint16_t delay;
        std::vector<std::string> warnings;
    } cases[] = {
        {"no attributes", {}, 1000, 10, {}},
        {"event type ignores the cycle", {{"GenMsgSendType", "5"}, {"GenMsgCycleTime", "100"}}, 1000, 10, {}},
        {"cyclic with 0", {{"GenMsgCycleTime", "0"}}, 1000, 10, {"Message 0x1AB has invalid cycle time (0) for cyclic transmission"}},
        {"bit-aligned with 0", {{"GenMsgSendType", "3"}, {"GenMsgCycleTime", "0"}}, 0, 10, {}},
        {"below the minimum", {{"GenMsgCycleTime", "5"}}, 10, 10, {"Message 0x1AB cycle time (5) is less than minimum (10)"}},
        {"normal", {{"GenMsgCycleTime", "100"}, {"GenMsgStartDelayTime", "20"}}, 100, 20, {}},
        {"long delay", {{"GenMsgStartDelayTime", "1500"}}, 1000, 1500,
         {"Message 0x1AB start delay time (1500) is greater than cycle time"}},
        {"not a number", {{"GenMsgCycleTime", "fast"}}, 1000, 10, {"invalid cycle time (0)"}},
        {"above 16 bits saturates", {{"GenMsgCycleTime", "70000"}}, 65535, 10, {"exceeds 65535"}},
        {"beyond 64 bits saturates", {{"GenMsgCycleTime", "99999999999999999999999"}}, 65535, 10, {"exceeds 65535"}},
    };
    for (const Case& c : cases) {
        HxTest::LogCapture logs;
        DbcMessage m;
        m.id = 0x1AB;
        m.attributes = c.attributes;
        EXPECT_EQ(DbcMessage::cycleTimeMs(m), c.cycle) << c.name;
        EXPECT_EQ(DbcMessage::startDelayMs(m), c.delay) << c.name;
        // Counted over both calls above, so startDelayMs must not repeat a warning that
        // cycleTimeMs has already given.
        EXPECT_EQ(logs.count(2), int(c.warnings.size())) << c.name;
        for (const std::string& warning : c.warnings)
            EXPECT_TRUE(logs.contains(warning, 2)) << c.name << ": " << warning;
    }
}

TEST(DbcDatabaseLookups, DuplicatesClearAndCase) {
    HxTest::LogCapture logs;
    DbcDatabase db;
    DbcMessage first;
    first.id = 100;
    first.name = QStringLiteral("First");
    DbcSignal speed = integerSignal(8, false);
    speed.name = QStringLiteral("Speed");
    first.signalList = {speed, speed};
    first.signalList[1].startBit = 8;
    DbcMessage second = first;
    second.name = QStringLiteral("Second");
    // Leaves one Speed here, so the duplicate signal warning can come only from the first message.
    second.signalList.resize(1);
    db.messages = {first, second};
    // The lookups return addresses inside the message list, so they are built after the list is
    // filled.
    db.rebuildLookups();

    EXPECT_EQ(db.messages.size(), 2u);
    // Both messages stay in the list, but the later one with the same id wins the lookup.
    EXPECT_EQ(db.findMessage(100), &db.messages[1]);
    EXPECT_TRUE(logs.contains("Duplicate signal name Speed in message 100", 2));
    EXPECT_EQ(db.findSignal(100, QStringLiteral("speed")), nullptr);

    // Moving the database keeps its lookups pointing into its own lists.
    DbcDatabase moved(std::move(db));
    EXPECT_EQ(moved.findMessage(100), &moved.messages[1]);
    EXPECT_EQ(moved.findSignal(100, QStringLiteral("Speed")), &moved.messages[1].signalList[0]);

    moved.clear();
    EXPECT_TRUE(moved.messages.empty());
    EXPECT_TRUE(moved.version.isEmpty());
    // Clearing has to empty the lookups along with the lists, or they would hand out pointers to
    // destroyed messages.
    EXPECT_EQ(moved.findMessage(100), nullptr);
    EXPECT_EQ(moved.findSignal(100, QStringLiteral("Speed")), nullptr);
    static_assert(!std::is_copy_constructible<DbcDatabase>::value, "lookups would point into the original");
}

TEST(DbcMessageMapLoad, SortedCopiesOfNormalMessagesOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.dbc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Id 3221225472 is 0xC0000000, the pseudo-message that holds signals belonging to no message;
    // it must not reach the map. In message 100, A at bit 8 is written before B at bit 0, so the
    // file's order differs from the order by start bit.
    file.write((DbcTest::head() + QStringLiteral("BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                                                 " SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU1\n"
                                                 "BO_ 100 M: 8 ECU1\n SG_ A : 8|8@1+ (1,0) [0|0] \"\" ECU2\n"
                                                 " SG_ B : 0|8@1+ (1,0) [0|0] \"\" ECU2\n"))
                   .toUtf8());
    // QFile buffers its writes, so the file is closed before the loader opens it by path.
    file.close();
    const DbcMessageMap map = loadDbcMessageMap(path, QStringLiteral("UTF-8"));
    ASSERT_EQ(map.size(), 1);
    // B comes first because of its start bit; order by name or by file would give A.
    EXPECT_EQ(map.value(100).signalList.at(0).name, QStringLiteral("B"));
    // A file that cannot be opened gives an empty map.
    EXPECT_TRUE(loadDbcMessageMap(dir.filePath(QStringLiteral("missing.dbc")), QString()).isEmpty());
}

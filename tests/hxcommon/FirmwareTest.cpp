/*
 * Feeds byte strings, files and tool output to Firmware and checks the format it picks, the start
 * address, the exact image bytes and, for refused input, the line and the reason. Hand-written
 * cases are LoadCase rows run by expectLoad, which takes a fresh Firmware for each row. Generated
 * cases build good text images or binaries with the record writers below, damage them where the
 * test needs it, and count wrong outcomes so that a failure prints one sample. Random engines
 * start from fixed seeds. The last tests compare checksums with zlib and images with what objcopy
 * and srec_cat write.
 */
#include "hxcommon/Firmware.h"

#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

using Common::CrcConfig;
using Common::Firmware;

namespace {

// Copies by the string's length, so embedded NUL bytes survive, and a char such as '\xFF' becomes
// 255 whether char is signed or not.
std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The image a Firmware holds, as bytes.
std::vector<uint8_t> imageOf(const Firmware& firmware)
{
    // Without an image the pointer is null and the size 0, which makes a valid empty range and
    // gives an empty vector.
    return std::vector<uint8_t>(firmware.getRawData(), firmware.getRawData() + firmware.getSize());
}

// The inner call with Z_NULL returns zlib's starting value. The size is narrowed to uInt, so a
// buffer must stay below 4 GiB, as the small ones here do.
uint32_t zlibCrc(const uint8_t* data, size_t size)
{
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// One input with its expected outcome. Format None stands for a refusal; start and image are then
// not compared, and rows fill them with 0 and {}.
struct LoadCase {
    const char* name;
    std::string content;
    // The load address handed to the loader. Binaries start there, while text images with data
    // take their start from the records. A text image without data falls back to it, as the row
    // with just an end record shows with 0x1234.
    unsigned address;
    // Expected on success:
    Firmware::Format format;
    uint32_t start;
    // Compared from the lowest loaded address on, with bytes that no record covers expected as
    // 0xFF.
    std::vector<uint8_t> image;
    // Expected on failure (format None): line and part of the reason.
    int line = 0;
    // Searched for as a part of the message. The empty default is found in every string, so a
    // failing row has to set it to check anything.
    const char* reason = "";
};

// Length 0, offset 0, type 1. The checksum is FF because 01 + FF is 0 modulo 256.
const std::string kHexEof = ":00000001FF\n";

// Checksums in the rows are worked out by hand. In the first HEX record 04+01+00+00+01+02+03+04 is
// 0x0F, and its two's complement is F1. The S1 record with the same data sums 07+01+00+01+02+03+04
// to 0x12, and its one's complement is ED. A changed row needs a new checksum, or it fails for
// that instead of its own reason. Columns count from 1 and include the leading character, so the
// 'G' in ":04010000010G" stands at column 13.
std::vector<LoadCase> loadCases()
{
    using F = Firmware::Format;
    // Addresses to follow: segment value 0x1000 times 16 plus offset 0x10 gives 0x10010, and
    // linear value 0x0800 shifted by 16 gives 0x08000000. In the gap rows data at 0 and 4 leaves
    // bytes 2 and 3 as FF. The span row puts one byte at 0 and one at 0x04010000, which is 64 KiB
    // past 64 MiB. The last binary starts at 0xFFFFFFF8 and would need 16 bytes where 8 are left.
    return {
        // Intel HEX
        {"hex data at 0x0100", ":0401000001020304F1\n" + kHexEof, 0, F::IntelHex, 0x100, {1, 2, 3, 4}},
        {"hex lower case and CRLF", ":0401000001020304f1\r\n:00000001ff\r\n", 0, F::IntelHex, 0x100, {1, 2, 3, 4}},
        {"hex gap filled with FF", ":020000001122CB\n:02000400334483\n" + kHexEof, 0, F::IntelHex, 0,
         {0x11, 0x22, 0xFF, 0xFF, 0x33, 0x44}},
        {"hex records out of order", ":02000400334483\n:020000001122CB\n" + kHexEof, 0, F::IntelHex, 0,
         {0x11, 0x22, 0xFF, 0xFF, 0x33, 0x44}},
        {"hex extended segment address", ":020000021000EC\n:0200100055AAEF\n" + kHexEof, 0, F::IntelHex, 0x10010, {0x55, 0xAA}},
        {"hex extended linear address", ":020000040800F2\n:0200000055AAFF\n" + kHexEof, 0, F::IntelHex, 0x08000000, {0x55, 0xAA}},
        {"hex start records ignored for the start", ":0400000300001000E9\n:0400000508000000EF\n:01002000429D\n" + kHexEof, 7,
         F::IntelHex, 0x20, {0x42}},
        {"hex same data twice", ":020000001122CB\n:020000001122CB\n" + kHexEof, 0, F::IntelHex, 0, {0x11, 0x22}},
        {"hex overlap with the same bytes", ":040000001122334452\n:02000200334485\n" + kHexEof, 0, F::IntelHex, 0,
         {0x11, 0x22, 0x33, 0x44}},
        {"hex only end record", kHexEof, 0x1234, F::IntelHex, 0x1234, {}},
        {"hex bad checksum", ":0401000001020304F2\n" + kHexEof, 0, F::None, 0, {}, 1, "checksum mismatch (record says 0xf2, computed 0xf1)"},
        {"hex bad digit", ":04010000010G0304F1\n" + kHexEof, 0, F::None, 0, {}, 1, "bad hex digit 'G' at column 13"},
        {"hex short record", ":0401000001020304\n" + kHexEof, 0, F::None, 0, {}, 1, "short record (4 data bytes announced, 3 present)"},
        {"hex odd digits", ":040100000102030\n" + kHexEof, 0, F::None, 0, {}, 1, "odd number of hex digits"},
        {"hex long record", ":030100000102030405F1\n" + kHexEof, 0, F::None, 0, {}, 1, "record longer than its length byte"},
        {"hex unknown type", ":00000006FA\n" + kHexEof, 0, F::None, 0, {}, 1, "unknown record type 06"},
        {"hex segment record of wrong length", ":03000002100000EB\n" + kHexEof, 0, F::None, 0, {}, 1, "record type 02 needs 2 data bytes, has 3"},
        {"hex overlap with different data", ":020000001122CB\n:010001009965\n" + kHexEof, 0, F::None, 0, {}, 2,
         "overlaps the record of line 1 with different data at 0x1"},
        {"hex missing end record", ":0401000001020304F1\n", 0, F::None, 0, {}, 1, "missing end-of-file record"},
        {"hex record after the end", kHexEof + ":0401000001020304F1\n", 0, F::None, 0, {}, 2, "record after the end-of-file record"},
        {"hex garbage line", ":0401000001020304F1\nhello\n" + kHexEof, 0, F::None, 0, {}, 2, "record does not start with ':'"},
        {"hex span above 64 MiB", ":0100000000FF\n:020000040401F5\n:0100000000FF\n" + kHexEof, 0, F::None, 0, {}, 3,
         "more than 64 MiB"},
        {"hex beyond 4 GiB", ":02000004FFFFFC\n:02FFFF001122CD\n" + kHexEof, 0, F::None, 0, {}, 2,
         "beyond the 32-bit address space"},
        // S-records
        {"srec S1 with header, count and S9", "S00600004844521B\nS107010001020304ED\nS5030001FB\nS9030000FC\n", 0, F::SRecord,
         0x100, {1, 2, 3, 4}},
        {"srec S2 and S8", "S20801000001020304EC\nS804000000FB\n", 0, F::SRecord, 0x10000, {1, 2, 3, 4}},
        {"srec S3 and S7 with a gap", "S307080000001122BD\nS30708000004334475\nS70508000000F2\n", 0, F::SRecord, 0x08000000,
         {0x11, 0x22, 0xFF, 0xFF, 0x33, 0x44}},
        {"srec without termination", "S107010001020304ED\n", 0, F::SRecord, 0x100, {1, 2, 3, 4}},
        {"srec S6 count", "S107010001020304ED\nS604000001FA\n", 0, F::SRecord, 0x100, {1, 2, 3, 4}},
        {"srec bad checksum", "S107010001020304EE\n", 0, F::None, 0, {}, 1, "checksum mismatch (record says 0xee, computed 0xed)"},
        {"srec bad digit", "S10701000102030XED\n", 0, F::None, 0, {}, 1, "bad hex digit 'X' at column 16"},
        {"srec short record", "S10701000102036D\n", 0, F::None, 0, {}, 1, "short record (7 bytes announced, 6 present)"},
        {"srec count too small for the address", "S3030000FC\n", 0, F::None, 0, {}, 1, "leaves no room for a 4-byte address"},
        {"srec S4", "S4030000FC\n", 0, F::None, 0, {}, 1, "unknown record type S4"},
        {"srec wrong count record", "S107010001020304ED\nS5030002FA\n", 0, F::None, 0, {}, 2,
         "record count 2 does not match the 1 data records"},
        {"srec data after termination", "S9030000FC\nS107010001020304ED\n", 0, F::None, 0, {}, 2, "record after the termination record"},
        {"srec overlap with different data", "S10500001122C7\nS10400019961\n", 0, F::None, 0, {}, 2,
         "overlaps the record of line 1 with different data at 0x1"},
        // Binary
        {"binary at the configured address", std::string("\x01\x02\xFF\x00", 4), 0x8000, F::Binary, 0x8000, {1, 2, 0xFF, 0}},
        {"binary that starts with a colon", std::string(":x\x01", 3), 0x10, F::None, 0, {}, 1, "bad hex digit 'x' at column 2"},
        {"binary that starts with an S", std::string("S\x00\x01", 3), 0x10, F::None, 0, {}, 1, "record does not start with 'S' and a digit"},
        {"empty file", "", 0x4000, F::Binary, 0x4000, {}},
        {"binary past 4 GiB", std::string(16, '\0'), 0xFFFFFFF8u, F::None, 0, {}, 0, "runs beyond the 32-bit address space"},
    };
}

// Runs one row. A failed ASSERT returns from here and not from the test, so the rows after it
// still run.
void expectLoad(const LoadCase& row)
{
    // Adds the row's name to each failure message below, since the line numbers are the same for
    // all rows.
    SCOPED_TRACE(row.name);
    // Must exist before the load so that it sees the error line written during it.
    HxTest::LogCapture log;
    Firmware firmware;
    // The file name is the same for every row, so the format can only come from the content.
    const bool ok = firmware.loadFromBytes(bytesOf(row.content), "image.x", row.address);
    EXPECT_EQ(ok, row.format != Firmware::Format::None);
    EXPECT_EQ(firmware.format(), row.format);
    if (ok) {
        EXPECT_EQ(firmware.getStartAddress(), row.start);
        // The byte comparison below is pointless with a wrong size, and for a large image it would
        // print a lot.
        ASSERT_EQ(firmware.getSize(), row.image.size());
        if (!row.image.empty())
            EXPECT_EQ(imageOf(firmware), row.image);
        EXPECT_TRUE(firmware.errorString().empty());
    } else {
        const std::string where = row.line > 0 ? "image.x:" + std::to_string(row.line) + ": " : "image.x: ";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(firmware.errorString().rfind(where, 0), 0u) << firmware.errorString();
        EXPECT_NE(firmware.errorString().find(row.reason), std::string::npos) << firmware.errorString();
        // The log line has to carry the same text as errorString(), so that a user and a caller
        // read the same reason.
        EXPECT_TRUE(log.contains("[Firmware] Failed to load " + firmware.errorString(), Common::LogError));
        // A refused load must leave nothing behind that a caller could take for an image.
        EXPECT_EQ(firmware.getSize(), 0u);
        EXPECT_EQ(firmware.getRawData(), nullptr);
    }
}

// An image of size bytes of 0xFF with the given bytes placed at offsets.
std::vector<uint8_t> filledImage(size_t size, const std::vector<std::pair<size_t, std::vector<uint8_t>>>& pieces)
{
    // Pieces are copied in order, so a later one would overwrite an earlier one. Each must fit
    // within size, because std::copy does not check the target.
    std::vector<uint8_t> image(size, 0xFF);
    for (const auto& [offset, bytes] : pieces)
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
}

} // namespace

TEST(Firmware, FormatTableOfGoodAndDamagedRecords)
{
    for (const LoadCase& row : loadCases())
        expectLoad(row);
}

// Intel HEX places byte i of a data record under an extended segment
// address at base + ((offset + i) mod 64 Ki); under a linear address the
// record runs on. Overlaps are judged at the wrapped addresses.
TEST(Firmware, SegmentAddressedDataWrapsWithinItsSegment)
{
    using F = Firmware::Format;
    // The segment value 0x1000 gives the base 0x10000 for the data records that follow.
    const std::string segment1000 = ":020000021000EC\n";
    // In the first row 16 bytes start at offset 0xFFF8: bytes 0 to 7 fill 0x1FFF8 to 0x1FFFF and
    // bytes 8 to 15 go back to 0x10000. The image therefore starts at 0x10000 and is a full 64 KiB
    // long. In the second row CC DD wrap to 0x10000, and the linear record at 0x20000 follows AA
    // BB directly, which makes 0x10002 bytes. The linear rows instead run from 0x1FFFE on to
    // 0x20001.
    const std::vector<LoadCase> rows = {
        {"record across the segment end", segment1000 + ":10FFF800000102030405060708090A0B0C0D0E0F81\n" + kHexEof, 0,
         F::IntelHex, 0x10000,
         filledImage(0x10000, {{0, {8, 9, 10, 11, 12, 13, 14, 15}}, {0xFFF8, {0, 1, 2, 3, 4, 5, 6, 7}}})},
        {"wrapped bytes beside a linear record", segment1000 + ":04FFFE00AABBCCDDF1\n:020000040002F8\n:020000001122CB\n" + kHexEof,
         0, F::IntelHex, 0x10000, filledImage(0x10002, {{0, {0xCC, 0xDD}}, {0xFFFE, {0xAA, 0xBB, 0x11, 0x22}}})},
        {"wrapped bytes overlap a record with other data", segment1000 + ":04FFFE00AABBCCDDF1\n:02000000EEFF11\n" + kHexEof, 0,
         F::None, 0, {}, 3, "overlaps the record of line 2 with different data at 0x10000"},
        {"linear record across 64 KiB runs on", ":020000040001F9\n:04FFFE00AABBCCDDF1\n" + kHexEof, 0, F::IntelHex, 0x1FFFE,
         {0xAA, 0xBB, 0xCC, 0xDD}},
        {"linear address after a segment address ends the wrap", segment1000 + ":020000040001F9\n:04FFFE00AABBCCDDF1\n" + kHexEof, 0,
         F::IntelHex, 0x1FFFE, {0xAA, 0xBB, 0xCC, 0xDD}},
    };
    for (const LoadCase& row : rows)
        expectLoad(row);
}

// A text image is known by its record lines, split and stripped as the
// parsers split them: one whose first record lost or garbled its leading
// character fails on line 1 instead of passing as a binary of its text.
TEST(Firmware, DamagedOrLowerCaseTextImagesNeverLoadAsBinaries)
{
    using F = Firmware::Format;
    // The garbled leads are the real ones with the top bit set: 0x3A ':' becomes 0xBA and 0x73 's'
    // becomes 0xF3. Literals are split after such an escape because C++ would otherwise read the
    // following hex digits as part of it. Content with a NUL is built with an explicit length,
    // since the plain constructor stops at the first NUL; a changed text needs a new length. The
    // last three rows are the counterpart: they look a little like records and must still load as
    // binaries.
    const std::vector<LoadCase> rows = {
        {"hex first ':' lost, CR line ends", "020000000102FB\r:00000001FF\r", 0x10, F::None, 0, {}, 1,
         "record does not start with ':' but with '0'"},
        {"srec first 'S' lost, CR line ends", "1040000AA51\rS9030000FC\r", 0x10, F::None, 0, {}, 1,
         "record does not start with 'S' and a digit but with '1'"},
        {"hex first ':' lost, later records indented", "020000000102FB\n  :00000001FF\n", 0x10, F::None, 0, {}, 1,
         "record does not start with ':' but with '0'"},
        {"srec first 'S' lost, CRLF, later records indented", "1040000AA51\r\n\tS9030000FC\r\n", 0x10, F::None, 0, {}, 1,
         "record does not start with 'S' and a digit but with '1'"},
        {"srec in lower case", "s00600004844521b\ns107010001020304ed\ns5030001fb\ns9030000fc\n", 0x10, F::SRecord, 0x100,
         {1, 2, 3, 4}},
        {"srec in lower case, first 's' lost", "107010001020304ed\ns9030000fc\n", 0x10, F::None, 0, {}, 1,
         "record does not start with 'S' and a digit but with '1'"},
        {"hex first ':' with its top bit flipped", "\xBA" "020000000102FB\n:00000001FF\n", 0x10, F::None, 0, {}, 1,
         "record does not start with ':' but with byte 0xba"},
        {"hex behind a byte order mark", "\xEF\xBB\xBF:020000000102FB\n:00000001FF\n", 0x10, F::None, 0, {}, 1,
         "record does not start with ':' but with byte 0xef"},
        {"srec in lower case, NUL in line 3", std::string("s00600004844521b\ns107010001020304ed\ns50300\0" "01fb\ns9030000fc\n", 59),
         0x10, F::None, 0, {}, 3, "bad hex digit byte 0x00 at column 7"},
        {"srec in lower case, top bit set on the 's' of line 2", "s00600004844521b\n\xF3" "107010001020304ed\ns9030000fc\n", 0x10,
         F::None, 0, {}, 2, "record does not start with 'S' and a digit but with byte 0xf3"},
        {"srec in lower case, Ctrl-Z for the line break after line 2",
         "s00600004844521b\ns107010001020304ed\x1As5030001fb\ns9030000fc\n", 0x10, F::None, 0, {}, 2,
         "bad hex digit byte 0x1a at column 19"},
        {"srec in lower case, two records, top bit byte in the second", "s107010001020304ed\ns9030000\xFF" "fc\n", 0x10, F::None, 0,
         {}, 2, "bad hex digit byte 0xff at column 9"},
        {"hex first ':' lost, NUL in line 2", std::string("020000000102FB\n:0000\0" "0001FF\n", 27), 0x10, F::None, 0, {}, 1,
         "record does not start with ':' but with '0'"},
        {"binary with a line break before a colon and hex digits", "\x01\x02\n:0A", 0x10, F::Binary, 0x10,
         {0x01, 0x02, '\n', ':', '0', 'A'}},
        {"binary with one record-like line among lines of other bytes", "\x01\x02\n:00000001FF\n\x03\x04\n\x05", 0x10, F::Binary,
         0x10, {0x01, 0x02, '\n', ':', '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F', '\n', 0x03, 0x04, '\n', 0x05}},
        {"binary that starts with a lower-case s and a digit", std::string("s1\0\xFF", 4), 0x10, F::Binary, 0x10,
         {'s', '1', 0x00, 0xFF}},
    };
    for (const LoadCase& row : rows)
        expectLoad(row);
}

namespace {

// The first three forms load as they are generated. The last is damaged from the start and has to
// be refused with or without a further stray byte.
enum class TextForm { SRecord, LowerCaseSRecord, IntelHex, IntelHexWithoutFirstColon };

// Two upper-case digits per byte, high half first, as both record formats write them.
std::string hexText(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// Builds one S-record without a line end. Type 1, address 0x100, address length 2 and data 01 02
// 03 04 give "S107010001020304ED". The type is not checked against addressLength, so the caller
// has to pass a matching pair.
std::string sRecord(int type, uint32_t address, size_t addressLength, const uint8_t* data, size_t length)
{
    // The count covers address, data and the checksum byte, hence the 1. It is a single byte, so
    // address and data together may take at most 254.
    std::vector<uint8_t> body{static_cast<uint8_t>(addressLength + length + 1)};
    // Highest byte first. Testing before the decrement lets the unsigned counter stop after 0: for
    // two address bytes i is 1 and then 0.
    for (size_t i = addressLength; i-- > 0;)
        body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data, data + length);
    // The count byte is part of the sum, so the body must be complete up to the data before this
    // loop. The sum wraps modulo 256.
    uint8_t sum = 0;
    for (uint8_t b : body)
        sum = static_cast<uint8_t>(sum + b);
    // With the one's complement, count, address, data and checksum add up to 0xFF.
    body.push_back(static_cast<uint8_t>(~sum));
    return "S" + std::to_string(type) + hexText(body);
}

// Builds one Intel HEX record without a line end. The length goes into one byte, so data may have
// at most 255 bytes.
std::string hexRecord(uint8_t type, uint16_t offset, const uint8_t* data, size_t length)
{
    std::vector<uint8_t> body{static_cast<uint8_t>(length), static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), type};
    body.insert(body.end(), data, data + length);
    uint8_t sum = 0;
    for (uint8_t b : body)
        sum = static_cast<uint8_t>(sum + b);
    // With the two's complement the bytes of the record add up to 0 modulo 256, unlike the 0xFF of
    // an S-record.
    body.push_back(static_cast<uint8_t>(-sum));
    return ":" + hexText(body);
}

struct GeneratedText {
    std::string text;
    // Tells the test whether a NUL or Ctrl-Z at the very end counts as padding or as a fault.
    bool hasEndRecord;
};

// A good text image of random data in the form, with at least three record
// lines, random record lengths and LF, CRLF or CR line ends.
GeneratedText generatedTextImage(TextForm form, std::mt19937& random)
{
    // 17 to 196 bytes. A data record takes at most 16, so there are at least two of them, and with
    // the leading header or address record at least three lines.
    std::vector<uint8_t> image(17 + random() % 180);
    for (auto& b : image)
        b = static_cast<uint8_t>(random());
    const bool sRecords = form == TextForm::SRecord || form == TextForm::LowerCaseSRecord;
    // 2, 3 or 4 address bytes, used for S1, S2 or S3 data. HEX forms draw the number too but do
    // not use it.
    const size_t addressLength = 2 + random() % 3;
    // The low 16 bits are cleared so that adding an offset below 196 cannot carry out of the
    // address width, and so that a HEX offset is simply the position in the image. With two
    // address bytes the result is always 0. The shift needs 1ull because four bytes shift by 32.
    const uint32_t address = sRecords ? static_cast<uint32_t>(random() % (1ull << (8 * addressLength)) & ~0xFFFFull)
                                      : static_cast<uint32_t>(random() & 0xFFFF0000u);
    std::vector<std::string> lines;
    bool hasEndRecord = true;
    if (sRecords) {
        const uint8_t header[] = {'g', 'e', 'n'};
        lines.push_back(sRecord(0, 0, 2, header, sizeof header));
    } else {
        // The upper half of the address goes into one extended linear address record, which must
        // come before the data it applies to.
        const uint8_t upper[] = {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16)};
        lines.push_back(hexRecord(0x04, 0, upper, 2));
    }
    // Counted for the S5 record, which has to state the exact number of data records.
    size_t dataRecords = 0;
    for (size_t at = 0; at < image.size(); ++dataRecords) {
        // 1 to 16 bytes, cut to what is left, so the last record ends exactly with the image.
        const size_t length = std::min<size_t>(1 + random() % 16, image.size() - at);
        // An address length of 2, 3 or 4 makes type 1, 2 or 3.
        lines.push_back(sRecords ? sRecord(static_cast<int>(addressLength - 1), address + static_cast<uint32_t>(at), addressLength,
                                           image.data() + at, length)
                                 : hexRecord(0x00, static_cast<uint16_t>(at), image.data() + at, length));
        at += length;
    }
    if (sRecords) {
        // The count record is optional, so about half of the S-record files carry one.
        if (random() % 2)
            lines.push_back(sRecord(5, static_cast<uint32_t>(dataRecords), 2, nullptr, 0));
        hasEndRecord = random() % 4 != 0; // the termination is optional
        // The termination type matches the address width: 11 minus 2, 3 or 4 gives S9, S8 or S7.
        if (hasEndRecord)
            lines.push_back(sRecord(static_cast<int>(11 - addressLength), 0, addressLength, nullptr, 0));
    } else {
        lines.push_back(hexRecord(0x01, 0, nullptr, 0));
    }
    const char* lineEnds[] = {"\n", "\r\n", "\r"};
    // One kind of line end for the whole file, the last line included.
    const std::string lineEnd = lineEnds[random() % 3];
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    // The text is plain ASCII here, so tolower changes the 'S' and the hex digits and leaves line
    // ends alone.
    if (form == TextForm::LowerCaseSRecord)
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    // This takes the colon of the address record. It has to wait until the lines are joined, so
    // that it is the first byte of the file.
    if (form == TextForm::IntelHexWithoutFirstColon)
        text.erase(0, 1);
    return {text, hasEndRecord};
}

// The line of the byte at pos as the record readers count lines (LF, CRLF
// and a lone CR each end one).
int lineOfByte(const std::string& text, size_t pos)
{
    // Lines count from 1, and a line break counts once it lies before pos.
    int line = 1;
    for (size_t i = 0; i < pos; ++i) {
        if (text[i] == '\r') {
            ++line;
            if (i + 1 < pos && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            ++line;
        }
    }
    return line;
}

} // namespace

// One byte that is not text (a NUL, a Ctrl-Z, a set top bit), put in or
// over any byte of a good text image in any form, is refused on the line of
// that byte, as the record reader finds it; a HEX image that lost its
// first ':' is refused on line 1 first. None loads as a binary of its text.
// Only a NUL or Ctrl-Z after the end record that ends the file is padding.
TEST(Firmware, AStrayByteThatIsNotTextIsRefusedOnItsLineInEveryTextForm)
{
    const struct {
        TextForm form;
        const char* name;
    } forms[] = {{TextForm::SRecord, "S-records"},
                 {TextForm::LowerCaseSRecord, "lower-case S-records"},
                 {TextForm::IntelHex, "Intel HEX"},
                 {TextForm::IntelHexWithoutFirstColon, "Intel HEX without its first ':'"}};
    // One engine serves all forms in turn, so a change in how much one form draws also changes the
    // files of the forms after it.
    std::mt19937 random(44);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        int checked = 0;
        int wrong = 0;
        std::string firstWrong;
        for (int file = 0; file < 8; ++file) {
            const GeneratedText generated = generatedTextImage(form.form, random);
            const std::string& good = generated.text;
            const bool intact = form.form != TextForm::IntelHexWithoutFirstColon;
            // Stays empty for the form without its first colon, which cannot load. The image taken
            // from it is then not compared, as that form has no accepted padding.
            Firmware reference;
            if (intact)
                ASSERT_TRUE(reference.loadFromBytes(bytesOf(good), "gen", 0)) << reference.errorString() << "\n" << good;
            const std::vector<uint8_t> referenceImage = imageOf(reference);
            // Runs one past the last byte, where a stray byte is appended instead of put between
            // two others.
            for (size_t pos = 0; pos <= good.size(); ++pos) {
                std::vector<std::string> mutated;
                // Three variants with one byte inserted, so the rest of the text moves by one.
                for (const char stray : {'\x00', '\x1A', '\xFF'})
                    mutated.push_back(good.substr(0, pos) + stray + good.substr(pos));
                if (pos < good.size()) {
                    // Three variants with the byte replaced. Setting the top bit of the byte
                    // itself imitates a flipped bit: '0' (0x30) becomes 0xB0.
                    for (const char stray : {'\x00', '\x1A', static_cast<char>(good[pos] | 0x80)})
                        mutated.push_back(good.substr(0, pos) + stray + good.substr(pos + 1));
                }
                for (const std::string& text : mutated) {
                    // A NUL or Ctrl-Z as the last byte, after or in place of
                    // the end record's line end, is padding.
                    const bool endPadding = intact && generated.hasEndRecord && pos + 1 == text.size()
                                            && (text.back() == '\0' || text.back() == '\x1A');
                    const int line = intact ? lineOfByte(text, pos) : 1;
                    Firmware firmware;
                    const bool loaded = firmware.loadFromBytes(bytesOf(text), "gen", 0);
                    ++checked;
                    // Padding has to give the same image as the undamaged text. Otherwise the load
                    // must fail, and the message must begin with the name and the expected line.
                    const bool right = endPadding ? loaded && imageOf(firmware) == referenceImage
                                                  : !loaded && firmware.errorString().rfind("gen:" + std::to_string(line) + ": ", 0) == 0;
                    // The counter goes up for each wrong result, but only the first one is kept as
                    // text. Thousands of cases would otherwise flood the output.
                    if (!right && wrong++ == 0)
                        firstWrong = std::string(endPadding ? "expected the image" : "expected a fault on line " + std::to_string(line))
                                     + ", got " + (loaded ? "an image" : firmware.errorString()) + " for:\n" + text;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << checked << "; first: " << firstWrong;
    }
}

// Older tools pad a text image after its end record with Ctrl-Z or NUL
// bytes up to a block size. That padding is ignored and said in a log line;
// anything else after the end record, and padding where no end record
// comes before it, is refused on its line. Binaries keep their zeros.
TEST(Firmware, CtrlZOrNulPaddingAfterTheEndRecordIsIgnoredWithALogLine)
{
    using F = Firmware::Format;
    const std::string hexImage = ":0401000001020304F1\r\n:00000001FF\r\n";
    // The literal "\0" would make an empty string, so the NUL is given by count.
    const std::string nul(1, '\0');
    const std::vector<LoadCase> rows = {
        {"hex, Ctrl-Z padding", hexImage + "\x1A\x1A\x1A", 0, F::IntelHex, 0x100, {1, 2, 3, 4}},
        {"hex, NUL padding right after the end record", ":0401000001020304F1\n:00000001FF" + std::string(100, '\0'), 0, F::IntelHex,
         0x100, {1, 2, 3, 4}},
        {"srec, mixed padding", "S107010001020304ED\nS9030000FC\n" + std::string("\x1A\0\x1A", 3), 0, F::SRecord, 0x100,
         {1, 2, 3, 4}},
        {"srec in lower case, one NUL", "s107010001020304ed\ns9030000fc\n" + nul, 0, F::SRecord, 0x100, {1, 2, 3, 4}},
        {"hex, text after the padding", hexImage + "\x1A\x1A" "x", 0, F::None, 0, {}, 3, "record after the end-of-file record"},
        {"hex, line end after the padding", hexImage + "\x1A\r\n", 0, F::None, 0, {}, 3, "record after the end-of-file record"},
        {"hex, padding before the end record", ":0401000001020304F1\n\x1A\n:00000001FF\n", 0, F::None, 0, {}, 2,
         "record does not start with ':' but with byte 0x1a"},
        {"hex, padding without an end record", ":0401000001020304F1\n\x1A", 0, F::None, 0, {}, 2,
         "record does not start with ':' but with byte 0x1a"},
        {"srec, padding without a termination record", "S107010001020304ED\n" + nul, 0, F::None, 0, {}, 2,
         "record does not start with 'S' and a digit but with byte 0x00"},
        {"binary ending in zeros", std::string("\x01\x02\0\0", 4), 0x10, F::Binary, 0x10, {1, 2, 0, 0}},
        {"binary of zeros", std::string(3, '\0'), 0x10, F::Binary, 0x10, {0, 0, 0}},
    };
    for (const LoadCase& row : rows)
        expectLoad(row);

    // The table checks log lines for failures only, so the notice for an accepted file gets its
    // own load. It must give the number of padding bytes and the line of the end record.
    HxTest::LogCapture log;
    Firmware firmware;
    ASSERT_TRUE(firmware.loadFromBytes(bytesOf(hexImage + "\x1A\x1A\x1A"), "old.hex", 0));
    EXPECT_TRUE(log.contains("[Firmware] old.hex: ignored 3 bytes of padding (Ctrl-Z or NUL) after the end record of line 2",
                             Common::LogInfo));
}

// A short text image whose first line lost or garbled its lead, with one
// stray byte in a later line, is refused where its reader first fails (the
// lost lead of line 1) instead of loading as a binary of its text.
TEST(Firmware, AShortTextImageThatLostItsLeadIsRefusedWithAStrayByteInAnyLine)
{
    using F = Firmware::Format;
    // 0xC6 is 'F' (0x46) with its top bit set, so the record has the right length but its last
    // digit is no text.
    const std::string hexEndWithTopBitOnItsLastF = ":00000001F\xC6";
    // Ten characters and the NUL make the length 11; without it the string would end before the
    // NUL.
    const std::string hexEndWithNulForItsLastF = std::string(":00000001F\0", 11);
    const std::vector<LoadCase> rows = {
        {"hex, first ':' lost, end record with a top bit set", "0401000001020304F1\n" + hexEndWithTopBitOnItsLastF, 0, F::None, 0,
         {}, 1, "record does not start with ':' but with '0'"},
        {"hex, first ':' lost, end record with a top bit set, LF", "0401000001020304F1\n" + hexEndWithTopBitOnItsLastF + "\n", 0,
         F::None, 0, {}, 1, "record does not start with ':' but with '0'"},
        {"hex, first ':' lost, end record with a top bit set, CRLF", "0401000001020304F1\r\n" + hexEndWithTopBitOnItsLastF + "\r\n",
         0, F::None, 0, {}, 1, "record does not start with ':' but with '0'"},
        {"hex, three lines, first ':' garbled, last line ends in a NUL",
         "\xBA" "0401000001020304F1\n:0100000000FF\n" + hexEndWithNulForItsLastF, 0, F::None, 0, {}, 1,
         "record does not start with ':' but with byte 0xba"},
        {"hex, three lines, first ':' garbled, last line ends in a NUL, LF",
         "\xBA" "0401000001020304F1\n:0100000000FF\n" + hexEndWithNulForItsLastF + "\n", 0, F::None, 0, {}, 1,
         "record does not start with ':' but with byte 0xba"},
        {"srec in lower case, three lines, first 's' garbled, last line ends in a NUL",
         std::string("\xF3" "107010001020304ed\ns5030001fb\ns9030000f\0", 41), 0, F::None, 0, {}, 1,
         "record does not start with 'S' and a digit but with byte 0xf3"},
    };
    for (const LoadCase& row : rows)
        expectLoad(row);
}

// Ctrl-Z or NUL bytes are padding only after an end record: text that ends
// in them without one is judged as it stands, and a file that is no text
// image stays a binary. So does a file without a line break, whatever its
// text bytes spell: a text image has lines.
TEST(Firmware, BinariesWhoseTextLooksLikeARecordStayBinaries)
{
    using F = Firmware::Format;
    const std::string nul(1, '\0');
    // The second line starts like a lower-case S1 record, but " mode" holds no hex digits. With no
    // end record before it, the final NUL is data and has to stay in the image.
    const std::string textThenNul = "x\ns1 mode\n" + nul;
    const std::string textThenCtrlZs = "x\ns1 mode\n\x1A\x1A";
    const std::string textThenMixed = "x\ns1 mode" + std::string("\x1A\0", 2);
    // A correct look is not enough here: the record text sits between NUL and 0xFF bytes and the
    // file has no line break.
    const std::string sRecordShaped = std::string(16, '\0') + "S0123456789" + std::string(16, '\xFF');
    const std::string hexRecordShaped = std::string(16, '\0') + ":0401000001020304F1" + std::string(16, '\xFF');
    // A termination record in lower case followed by NULs looks like a padded text image, yet
    // there is no line break, so the NULs must be kept.
    const std::string sRecordThenPadding = "s9030000fc" + std::string(16, '\0');
    const std::vector<LoadCase> rows = {
        {"text ending in a NUL without an end record", textThenNul, 0x10, F::Binary, 0x10, bytesOf(textThenNul)},
        {"text ending in Ctrl-Z bytes without an end record", textThenCtrlZs, 0x10, F::Binary, 0x10, bytesOf(textThenCtrlZs)},
        {"text ending in Ctrl-Z and NUL for its line break", textThenMixed, 0x10, F::Binary, 0x10, bytesOf(textThenMixed)},
        {"an S-record's text between binary bytes, no line break", sRecordShaped, 0x10, F::Binary, 0x10, bytesOf(sRecordShaped)},
        {"a HEX record's text between binary bytes, no line break", hexRecordShaped, 0x10, F::Binary, 0x10,
         bytesOf(hexRecordShaped)},
        {"a lower-case end record and NULs, no line break", sRecordThenPadding, 0x10, F::Binary, 0x10,
         bytesOf(sRecordThenPadding)},
        {"a lower-case end record alone, no line break", "s9030000fc", 0x10, F::Binary, 0x10, bytesOf("s9030000fc")},
    };
    for (const LoadCase& row : rows)
        expectLoad(row);
}

// A stray byte where a line break was runs one record on into the next
// record's lead. Such a line makes the file a text image wherever it
// stands, the first line included, so an image that also lost or garbled
// its first lead is refused instead of loading as a binary of its text.
TEST(Firmware, RecordsRunTogetherAcrossAStrayByteAreADamagedTextImage)
{
    using F = Firmware::Format;
    // The stray byte stands where a line break would be, as in "CA57\xC6:00000001FF". Rows with a
    // damaged first lead report that lead. In the last row the lead is good, so the reader goes on
    // to the stray byte itself: the record takes 18 characters and the fault is at column 19.
    const std::vector<LoadCase> rows = {
        {"hex, first ':' lost, records 2 and 3 run together", "04E4F600E50D657952\n:01E4FA00CA57\xC6:00000001FF\n", 0, F::None,
         0, {}, 1, "record does not start with ':' but with '0'"},
        {"hex, first ':' garbled, records 2 and 3 run together", "\xBA" "04E4F600E50D657952\n:01E4FA00CA57\xC6:00000001FF\n", 0,
         F::None, 0, {}, 1, "record does not start with ':' but with byte 0xba"},
        {"hex, four records, first ':' garbled, records 2 and 3 run together",
         "\xBA" "04E4F600E50D657952\n:01E4FA00CA57\xC6:01E4FB00CA56\n:00000001FF\n", 0, F::None, 0, {}, 1,
         "record does not start with ':' but with byte 0xba"},
        {"hex, first ':' lost, records 1 and 2 run together", "08DE0000569CF7A0C5EA8BDB7C\xE3:00000001FF\n", 0, F::None, 0, {}, 1,
         "record does not start with ':' but with '0'"},
        {"srec in lower case, first 's' garbled, records 1 and 2 run together, CR", "\x9B" "1094ec053a00316452176\xF3s9030000fc\r",
         0, F::None, 0, {}, 1, "record does not start with 'S' and a digit but with byte 0x9b"},
        {"srec in lower case, records 1 and 2 run together", "s107010001020304ed\x1As9030000fc\n", 0, F::None, 0, {}, 1,
         "bad hex digit byte 0x1a at column 19"},
    };
    for (const LoadCase& row : rows)
        expectLoad(row);
}

namespace {

// A byte that is neither text nor a blank.
char strayByte(std::mt19937& random)
{
    // Draws until a byte fits. Tab to carriage return (0x09 to 0x0D) and space to '~' (0x20 to
    // 0x7E) are rejected, which leaves 156 of 256 values, so the loop ends quickly.
    for (;;) {
        const auto byte = static_cast<unsigned char>(random());
        if (byte < 0x09 || (byte > 0x0D && byte < 0x20) || byte >= 0x7F)
            return static_cast<char>(byte);
    }
}

// With lineBreaks false, CR and LF are drawn again instead of dropped, so the result has the full
// length either way.
std::string randomBytes(std::mt19937& random, size_t length, bool lineBreaks)
{
    std::string bytes;
    while (bytes.size() < length) {
        const char byte = static_cast<char>(random());
        if (lineBreaks || (byte != '\n' && byte != '\r'))
            bytes += byte;
    }
    return bytes;
}

// A good record of random data in any form: S1, S2, S3 or HEX data, upper
// or lower case.
std::string recordShapedText(std::mt19937& random)
{
    std::vector<uint8_t> data(1 + random() % 16);
    for (auto& b : data)
        b = static_cast<uint8_t>(random());
    // 0, 1 and 2 stand for S1, S2 and S3, and 3 stands for a HEX data record.
    const size_t kind = random() % 4;
    // The shift cuts the address to the record's width: kind 0 shifts by 16 and keeps 16 bits,
    // kind 1 keeps 24 and kind 2 all 32. The address length is kind + 2 in step with that. For
    // kind 3 this branch is not evaluated, so 2 - kind cannot wrap around there.
    std::string text = kind == 3 ? hexRecord(0x00, static_cast<uint16_t>(random()), data.data(), data.size())
                                 : sRecord(static_cast<int>(kind + 1), static_cast<uint32_t>(random()) >> (8 * (2 - kind)),
                                           kind + 2, data.data(), data.size());
    if (random() % 2)
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Ways in which a binary can resemble text, from pure chance to complete records with correct
// checksums.
enum class BinaryForm { RandomBytes, LeadsStartingBlocks, RecordsWithoutLineBreaks, RecordsAmongBinaryBytes };

// A binary image of the form. Its first byte is no blank, ':' or 'S': a file
// that starts like that is a text image by rule.
std::string generatedBinary(BinaryForm form, std::mt19937& random)
{
    std::string bytes;
    switch (form) {
    case BinaryForm::RandomBytes:
        // Line breaks are allowed here, so lines that look like records may arise by chance.
        bytes = strayByte(random) + randomBytes(random, 16 + random() % 1000, true);
        break;
    case BinaryForm::LeadsStartingBlocks: {
        const char* leads[] = {":", "S", "s", "S1", "s1", ":10"};
        // A quarter of the files start with 's' and a digit. Lower case is allowed at the start of
        // a binary, while a capital 'S' is not.
        bytes = random() % 4 == 0 ? std::string("s") + static_cast<char>('0' + random() % 10) : std::string();
        bytes += strayByte(random); // a file of text is a text image
        for (size_t blocks = 1 + random() % 4; blocks > 0; --blocks) {
            const char* breaks[] = {"", "\n", "\r", "\r\n"};
            // Each block is random bytes, a line break or none, then a lead and more random bytes,
            // so leads turn up both at the start of a line and within one.
            bytes += randomBytes(random, random() % 64, true) + breaks[random() % 4] + leads[random() % 6]
                     + randomBytes(random, 1 + random() % 64, true);
        }
        break;
    }
    case BinaryForm::RecordsWithoutLineBreaks: {
        const bool startsWithRecord = random() % 4 == 0;
        std::string first = recordShapedText(random);
        // The record may start with 'S' or ':', which would make the file a text image. Writing
        // 's' over it keeps the rest of the record's text.
        if (startsWithRecord)
            first[0] = 's';
        // Drawn without line breaks, like the other random parts of this form; a single break
        // would make it a different case.
        bytes = startsWithRecord ? first : strayByte(random) + randomBytes(random, random() % 32, false) + first;
        for (size_t more = random() % 3; more > 0; --more)
            bytes += randomBytes(random, random() % 8, false) + recordShapedText(random);
        bytes += randomBytes(random, random() % 32, false);
        if (startsWithRecord)
            bytes += strayByte(random); // a file of text is a text image
        break;
    }
    case BinaryForm::RecordsAmongBinaryBytes:
        bytes = strayByte(random) + randomBytes(random, random() % 200, true);
        // Line breaks may occur here, so each record gets a stray byte directly before and after
        // it. Even on a line of its own it is then not a clean record.
        for (size_t records = 1 + random() % 4; records > 0; --records)
            bytes += strayByte(random) + recordShapedText(random) + strayByte(random) + randomBytes(random, random() % 200, true);
        break;
    }
    return bytes;
}

} // namespace

// Binaries of random bytes, with blocks that start like a record or whole
// record texts without line breaks or among binary bytes, load as binaries
// with their exact bytes.
TEST(Firmware, GeneratedBinariesLoadWithTheirExactBytesWhateverTextTheyHold)
{
    const struct {
        BinaryForm form;
        const char* name;
    } forms[] = {{BinaryForm::RandomBytes, "random bytes"},
                 {BinaryForm::LeadsStartingBlocks, "blocks that start with ':', 'S' or 's'"},
                 {BinaryForm::RecordsWithoutLineBreaks, "records without line breaks"},
                 {BinaryForm::RecordsAmongBinaryBytes, "records among binary bytes"}};
    std::mt19937 random(48);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        int wrong = 0;
        std::string firstWrong;
        // 2000 files for each of the four forms, 8000 loads in all.
        for (int file = 0; file < 2000; ++file) {
            const std::string bytes = generatedBinary(form.form, random);
            Firmware firmware;
            const bool loaded = firmware.loadFromBytes(bytesOf(bytes), "gen.bin", 0x1000);
            // A load that succeeds is not enough, since a binary misread as text could also give
            // an image. Format, address and each byte have to match.
            const bool right = loaded && firmware.format() == Firmware::Format::Binary && firmware.getStartAddress() == 0x1000
                               && imageOf(firmware) == bytesOf(bytes);
            if (!right && wrong++ == 0)
                firstWrong = (loaded ? std::string("an image of another kind") : firmware.errorString()) + " for:\n" + bytes;
        }
        EXPECT_EQ(wrong, 0) << "of 2000; first: " << firstWrong;
    }
}

TEST(Firmware, AFailedReloadLeavesNoImageAndFilesAreReadWhole)
{
    QTemporaryDir dir;
    const std::string hexPath = dir.filePath("app.hex").toStdString();
    QFile hex(QString::fromStdString(hexPath));
    ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
    hex.write(":0401000001020304F1\n:00000001FF\n");
    // Closing flushes the buffered text, so the load below reads the complete file.
    hex.close();

    Firmware firmware;
    ASSERT_TRUE(firmware.load(hexPath, 0));
    EXPECT_EQ(firmware.getSize(), 4u);

    HxTest::LogCapture log;
    // The same object still holds four bytes from the first load, so the checks after this show
    // that a failure clears the old image.
    EXPECT_FALSE(firmware.load(dir.filePath("missing.bin").toStdString(), 0));
    EXPECT_EQ(firmware.getSize(), 0u);
    EXPECT_FALSE(firmware.isLoaded());
    EXPECT_NE(firmware.errorString().find("missing.bin: cannot open: "), std::string::npos) << firmware.errorString();
    // An empty name gets its own reason instead of the one for a file that cannot be opened.
    EXPECT_FALSE(firmware.load("", 0));
    EXPECT_NE(firmware.errorString().find("no file name given"), std::string::npos);
}

// Every record carries a checksum, so no single changed, dropped or added
// character of a good file may load as an image.
TEST(Firmware, EverySingleCharacterMutationOfARecordIsRefused)
{
    // Good files with address, data and end records for HEX, and header, data, count and
    // termination for S-records, so that each kind of record is damaged once.
    const std::vector<std::string> goodFiles = {
        ":020000040800F2\n:10000000000102030405060708090A0B0C0D0E0F78\n:04001000DEADBEEFB4\n:00000001FF\n",
        "S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F74\nS5030001FB\nS9030000FC\n",
    };
    std::mt19937 random(17);
    const std::string hexDigits = "0123456789ABCDEF";
    for (const std::string& good : goodFiles) {
        Firmware reference;
        ASSERT_TRUE(reference.loadFromBytes(bytesOf(good), "good", 0)) << reference.errorString();
        int mutations = 0;
        for (size_t pos = 0; pos < good.size(); ++pos) {
            const char original = good[pos];
            // Line breaks are covered by no checksum, so they are left out of the claim.
            if (original == '\n')
                continue;
            std::vector<std::string> variants;
            // ':' and 'S' are not hex digits and get only the variant with the character dropped.
            // The cast is needed because isxdigit is undefined for negative values.
            if (std::isxdigit(static_cast<unsigned char>(original))) {
                char other;
                // Draws again until the digit really differs; an equal one would give back the
                // good file, which loads.
                do {
                    other = hexDigits[random() % 16];
                } while (other == std::toupper(static_cast<unsigned char>(original)));
                variants.push_back(good.substr(0, pos) + other + good.substr(pos + 1));
                // 'g' is the first letter past the hex digits, so this must fail as a digit and
                // not by its checksum.
                variants.push_back(good.substr(0, pos) + 'g' + good.substr(pos + 1));
            }
            // Dropping one character leaves an odd number of digits or a record without its lead.
            variants.push_back(good.substr(0, pos) + good.substr(pos + 1));
            for (const std::string& mutated : variants) {
                Firmware firmware;
                ++mutations;
                EXPECT_FALSE(firmware.loadFromBytes(bytesOf(mutated), "mutated", 0)) << "accepted: " << mutated;
            }
        }
        // Guards against a loop that makes no variants and so passes without testing anything.
        EXPECT_GT(mutations, 100);
    }
}

TEST(Firmware, DefaultChecksumIsZlibCrc32AndTheRecordIsDocumentedBytes)
{
    const CrcConfig config = Common::defaultCrcConfig();
    // Looks at the structure as raw bytes, because its layout is part of what is fixed here and
    // not just its field values.
    const auto* raw = reinterpret_cast<const uint8_t*>(&config);
    // 28 bytes. The vectors compare by length too, so an added field, a different order or new
    // padding fails the test.
    const std::vector<uint8_t> expected = {0x09, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0,    0,    0, 0, 0, 6, 0x38, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + sizeof(CrcConfig)), expected);

    // Check values of the catalogue of CRC models over "123456789".
    const std::string check = "123456789";
    const auto* digits = reinterpret_cast<const uint8_t*>(check.data());
    const struct {
        uint8_t algorithm;
        uint32_t value;
    } models[] = {{0x01, 0x29B1}, {0x02, 0xBB3D}, {0x08, 0x0376E6E7}, {0x09, 0xCBF43926}, {0x0A, 0xE3069283}};
    for (const auto& model : models) {
        // Only the algorithm changes; the other settings stay at their defaults for each model.
        CrcConfig c = config;
        c.algorithm = model.algorithm;
        // Starts as false, so the check below shows that the call has set it.
        bool ok = false;
        EXPECT_EQ(Common::computeCrc(c, digits, check.size(), &ok), model.value) << int(model.algorithm);
        EXPECT_TRUE(ok);
    }

    // Longer than 64 KiB, so a length or offset cut to 16 bits would change the checksum.
    std::vector<uint8_t> image(70000);
    // The bytes must load as a binary for the comparison to hold. A new seed whose first byte is
    // ':', 'S' or a blank would turn the data into a text image by rule.
    std::mt19937 random(3);
    for (auto& b : image)
        b = static_cast<uint8_t>(random());
    Firmware firmware;
    ASSERT_TRUE(firmware.loadFromBytes(image, "random.bin", 0));
    EXPECT_EQ(firmware.calculateChecksum(config), zlibCrc(image.data(), image.size()));

    CrcConfig ranged = config;
    // Offset 100 and length 1000 cover bytes 100 to 1099, counted from the start of the image.
    ranged.rangeOffset = 100;
    ranged.rangeLength = 1000;
    EXPECT_EQ(firmware.calculateChecksum(ranged), zlibCrc(image.data() + 100, 1000));
    CrcConfig swapped = config;
    // Order 1 reverses the four bytes of the result: 0xCBF43926 would become 0x2639F4CB. The
    // expression below moves each byte by shift and mask.
    swapped.resultOrder = 1;
    const uint32_t plain = firmware.calculateChecksum(config);
    EXPECT_EQ(firmware.calculateChecksum(swapped),
              (plain >> 24) | ((plain >> 8) & 0xFF00u) | ((plain << 8) & 0xFF0000u) | (plain << 24));

    HxTest::LogCapture log;
    CrcConfig unknown = config;
    // A failure returns 0, which is also a possible checksum, so the log line is what tells the
    // two apart.
    unknown.algorithm = 0x05;
    EXPECT_EQ(firmware.calculateChecksum(unknown), 0u);
    EXPECT_TRUE(log.contains("unknown CRC algorithm 0x05", Common::LogError));
    CrcConfig outside = config;
    // The range would end at 70001, one byte past the image. It has to be refused and not
    // shortened.
    outside.rangeOffset = 69999;
    outside.rangeLength = 2;
    EXPECT_EQ(firmware.calculateChecksum(outside), 0u);
    EXPECT_TRUE(log.contains("lies outside the 70000-byte image", Common::LogError));
}

namespace {

// Runs a tool and returns its standard output; empty with a failure
// reason on error.
QByteArray runTool(const QString& program, const QStringList& arguments, QString* failure)
{
    // On success failure is left untouched, so a caller must pass in an empty string and test it
    // afterwards. Arguments go to the program as a list and need no shell quoting.
    QProcess process;
    process.start(program, arguments);
    // False from the wait covers a program that did not start as well as one that is still running
    // after 60 seconds. A crash or a non-zero exit code counts as an error too.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *failure = program + " " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

// Asks a second, independent tool for the start address instead of trusting the test's own
// arithmetic.
uint32_t lowestAddressBySrecInfo(const QString& file, const QString& format, QString* failure)
{
    const QString text = QString::fromLocal8Bit(runTool("srec_info", {file, format}, failure));
    const int at = text.indexOf("Data:");
    if (at < 0) {
        *failure = "srec_info printed no data range: " + text;
        return 0;
    }
    // Takes the first word after "Data:" as hex. From "Data:   0100 - 0103" it gets 0x100.
    return text.mid(at + 5).trimmed().section(' ', 0, 0).toUInt(nullptr, 16);
}

} // namespace

// Images written by objcopy and srec_cat from real ELF files load to the
// bytes objcopy writes as a gap-filled binary, start at the lowest address
// srec_info reports, and check with zlib's CRC-32.
TEST(Firmware, ImagesWrittenByObjcopyAndSrecCatLoadToTheSameBytes)
{
    // A machine without these tools skips the test instead of failing it.
    if (QStandardPaths::findExecutable("objcopy").isEmpty() || QStandardPaths::findExecutable("srec_cat").isEmpty()
        || QStandardPaths::findExecutable("srec_info").isEmpty())
        GTEST_SKIP() << "objcopy, srec_cat or srec_info missing (packages binutils and srecord)";
    QTemporaryDir dir;
    const QStringList elves = {"/bin/true", "/usr/bin/env"};
    int checked = 0;
    for (const QString& elf : elves) {
        // Systems differ in where they keep these programs. The count at the end makes sure that
        // at least one was found.
        if (!QFile::exists(elf))
            continue;
        SCOPED_TRACE(elf.toStdString());
        // Shared by all tool runs for this ELF file, and checked after each of them so that an old
        // reason cannot pass for a new one.
        QString failure;
        const QString reference = dir.filePath("reference.bin");
        // The same two sections go into the reference and into each objcopy image, or the bytes
        // could not match.
        const QStringList sections = {"-j", ".text", "-j", ".rodata"};
        // Gaps between the sections are filled with 0xFF because the loader fills gaps in text
        // images with that value.
        runTool("objcopy", QStringList{"-O", "binary", "--gap-fill", "0xFF"} + sections + QStringList{elf, reference}, &failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        QFile referenceFile(reference);
        ASSERT_TRUE(referenceFile.open(QIODevice::ReadOnly));
        const QByteArray expected = referenceFile.readAll();
        // An objcopy run that found neither section could leave next to nothing, and the
        // comparisons would then prove little.
        ASSERT_GT(expected.size(), 1000);
        // Real code and data, line breaks and text included, stay binaries.
        for (const QString& binary : {reference, elf}) {
            Firmware firmware;
            ASSERT_TRUE(firmware.load(binary.toStdString(), 0x1000)) << firmware.errorString();
            EXPECT_EQ(firmware.format(), Firmware::Format::Binary) << binary.toStdString();
        }

        // One tool run to try. The first entry of tool is the program and the rest are its
        // arguments.
        struct Made {
            QString name;
            QStringList tool; // program and arguments; %OUT% is the file written
            // The option that tells srec_info which format to read.
            QString infoFormat;
            // Shows that the tool really wrote the kind of record the row is meant to cover, for
            // example ":02000002" for a segment address.
            QString expectedRecord; // a record kind the file must hold
        };
        const QString out = "%OUT%";
        // The addresses steer the record types: 0x10000 makes objcopy write segment address
        // records and 0x08000000 linear ones, and for S-records the higher address leads to S7
        // instead of S9. For srec_cat the address length is given directly.
        const std::vector<Made> made = {
            {"objcopy ihex low", QStringList{"objcopy", "-O", "ihex"} + sections + QStringList{"--change-addresses", "0x10000", elf, out}, "-intel", ":02000002"},
            {"objcopy ihex high", QStringList{"objcopy", "-O", "ihex"} + sections + QStringList{"--change-addresses", "0x08000000", elf, out}, "-intel", ":02000004"},
            {"objcopy srec low", QStringList{"objcopy", "-O", "srec"} + sections + QStringList{"--change-addresses", "0x1000", elf, out}, "-motorola", "S9"},
            {"objcopy srec high", QStringList{"objcopy", "-O", "srec"} + sections + QStringList{"--change-addresses", "0x08000000", elf, out}, "-motorola", "S7"},
            {"srec_cat S1", {"srec_cat", reference, "-binary", "-offset", "0x1000", "-o", out, "-motorola", "-address-length=2", "-disable=exec-start-address", "-enable=data-count"}, "-motorola", "S5"},
            {"srec_cat S2", {"srec_cat", reference, "-binary", "-offset", "0x20000", "-o", out, "-motorola", "-address-length=3", "-disable=exec-start-address", "-enable=data-count"}, "-motorola", "S2"},
            {"srec_cat S3", {"srec_cat", reference, "-binary", "-offset", "0x08000000", "-o", out, "-motorola", "-address-length=4", "-disable=exec-start-address", "-enable=data-count"}, "-motorola", "S3"},
        };
        for (const Made& m : made) {
            SCOPED_TRACE(m.name.toStdString());
            const QString file = dir.filePath("image.txt");
            QStringList arguments = m.tool.mid(1);
            // The path is known only at run time, so the placeholder is replaced just before the
            // run.
            arguments.replaceInStrings(out, file);
            runTool(m.tool.first(), arguments, &failure);
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
            QFile text(file);
            ASSERT_TRUE(text.open(QIODevice::ReadOnly));
            EXPECT_TRUE(text.readAll().contains(m.expectedRecord.toLatin1()));
            const uint32_t lowest = lowestAddressBySrecInfo(file, m.infoFormat, &failure);
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

            Firmware firmware;
            // 0x1234 matches none of the addresses used above, so a loader that took the argument
            // instead of the records would fail the next check.
            ASSERT_TRUE(firmware.load(file.toStdString(), 0x1234)) << firmware.errorString();
            EXPECT_EQ(firmware.getStartAddress(), lowest);
            // This has to stop the test on a mismatch, because the comparison below reads
            // expected.size() bytes from the image.
            ASSERT_EQ(firmware.getSize(), static_cast<uint64_t>(expected.size()));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(firmware.getRawData()), expected.size()), expected);
            // Checks that the default checksum over the loaded image equals zlib's over the
            // reference file.
            EXPECT_EQ(firmware.calculateChecksum(Common::defaultCrcConfig()),
                      zlibCrc(reinterpret_cast<const uint8_t*>(expected.constData()), static_cast<size_t>(expected.size())));
            ++checked;
        }
    }
    // Without this the test would pass when neither program exists on the machine.
    EXPECT_GT(checked, 0);
}

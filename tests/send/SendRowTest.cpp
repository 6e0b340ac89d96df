/*
 * Checks the path from the text typed in a send row to the bytes that go on the wire. The readers
 * turn cells into a CAN or LIN record and answer with an error text, empty when the row is
 * accepted. The frame builder is tested after them and adds the header, the key and the timing.
 * The last test covers the identifier a new row starts with. The tests work on plain cell values,
 * so no window or device is needed.
 */
#include <gtest/gtest.h>

#include "hxcommon/Utils.h"
#include "monitor/send/HxVciSendRow.h"
#include "vci/HxVciWireFrame.h"

namespace {

// Starts from a valid classic CAN row, so a case fails only for the value it changes. The
// identifier and length stay text because the checks begin with what the user typed.
HxVciSendRowCells canRow(const QString& id, const QString& length, int fd = 0, int remote = 0, int extended = 0) {
    HxVciSendRowCells cells;
    cells.idText = id;
    cells.lengthText = length;
    // The check type cell carries the CAN kind: 0 is classic CAN, while 0x40 and 0x48 are checked
    // as CAN FD.
    cells.checkType = fd;
    cells.frameType = remote;
    cells.idFormat = extended;
    cells.dataText = QStringLiteral("01 02 03 04 05 06 07 08");
    return cells;
}

// The expected text is compared whole, so a changed wording or a different check answering first
// also fails the case.
struct CanCase {
    const char* id;
    const char* length;
    int fd, remote, extended;
    const char* error; // empty: accepted
};

// Every check of a CAN row, in the order the user meets them; the CAN FD
// lengths no DLC carries and FD remote frames are refused like the others.
TEST(SendRow, CanRowChecks) {
    // Limits are tested in pairs, such as 7ff accepted and 800 refused. The length 264 is 0x108,
    // whose low byte is 8, so it would pass if it were cut to one byte before the check. The
    // nine-digit identifier needs more than 32 bits and must still be reported as too large.
    const CanCase cases[] = {
        {"7ff", "8", 0, 0, 0, ""},
        {"800", "8", 0, 0, 0, "Invalid Can ID for standard frame. Must be <= 0x7FF."},
        {"1fffffff", "8", 0, 0, 1, ""},
        {"20000000", "8", 0, 0, 1, "Invalid Can ID for extended frame. Must be <= 0x1FFFFFFF."},
        {"123456789", "8", 0, 0, 1, "Invalid Can ID for extended frame. Must be <= 0x1FFFFFFF."},
        {"1", "264", 0, 0, 0, "Invalid DLC for standard CAN. Must be <= 8."},
        {"1", "9", 0, 0, 0, "Invalid DLC for standard CAN. Must be <= 8."},
        {"1", "65", 0x40, 0, 0, "Invalid DLC for CANFD. Must be <= 64."},
        {"1", "10", 0x40, 0, 0, "Invalid DLC for CANFD. Must be 0-8, 12, 16, 20, 24, 32, 48 or 64."},
        {"1", "63", 0x48, 0, 0, "Invalid DLC for CANFD. Must be 0-8, 12, 16, 20, 24, 32, 48 or 64."},
        {"1", "64", 0x48, 0, 0, ""},
        {"1", "12", 0x40, 0, 0, ""},
        {"1", "8", 0x40, 2, 0, "Invalid frame type for CANFD. CANFD has no remote frames."},
        {"1", "8", 0, 2, 0, ""},
        {"xyz", "8", 0, 0, 0, "Invalid ID 'xyz'. Must be a hexadecimal number."},
        {"", "8", 0, 0, 0, "Invalid ID ''. Must be a hexadecimal number."},
        {"12g", "8", 0, 0, 0, "Invalid ID '12g'. Must be a hexadecimal number."},
        {"0x1A", "8", 0, 0, 0, ""},
    };
    for (const CanCase& c : cases) {
        _HxVciCanDataType record;
        const HxVciRowError error = readCanRow(
            canRow(QString::fromLatin1(c.id), QString::fromLatin1(c.length), c.fd, c.remote, c.extended), record);
        // The identifier and length are printed on failure, because the loop gives no other hint
        // of which case failed.
        EXPECT_EQ(error.text.toStdString(), c.error) << c.id << " / " << c.length;
    }
}

TEST(SendRow, LinRowChecks) {
    HxVciSendRowCells cells;
    cells.lengthText = QStringLiteral("8");
    _HxVciLinDataType record;
    cells.idText = QStringLiteral("100"); // typed as hexadecimal: 0x100
    EXPECT_EQ(readLinRow(cells, record).text, QStringLiteral("Invalid Lin ID. Must be <= 0x3F."));
    cells.idText = QStringLiteral("3f");
    cells.lengthText = QStringLiteral("9");
    EXPECT_EQ(readLinRow(cells, record).text, QStringLiteral("Invalid DLC for LIN. Must be <= 8."));
    // The length is still 9 here, so two cells are wrong at once and only the refusal is checked,
    // not its text.
    cells.idText = QStringLiteral("id");
    EXPECT_FALSE(readLinRow(cells, record).ok());
    cells.idText = QStringLiteral("3f");
    cells.lengthText = QStringLiteral("2");
    cells.checkType = 1;
    cells.frameType = 12;
    cells.dataText = QStringLiteral("a1 b2 c3");
    ASSERT_TRUE(readLinRow(cells, record).ok());
    EXPECT_EQ(record.id, 0x3F);
    EXPECT_EQ(record.checksumType, 1);
    EXPECT_EQ(record.messageType, 12);
    EXPECT_EQ(record.dataLength, 2);
    EXPECT_EQ(record.data[0], 0xA1);
    EXPECT_EQ(record.data[1], 0xB2);
    EXPECT_EQ(record.data[2], 0); // cut to the length
    // The three fields are joined with OR, so the result is zero only when each of them is zero.
    EXPECT_EQ(record.pid | record.checksum | record.direction, 0);
}

// Row -> record -> the exact wire bytes, the key and the timing.
TEST(SendRow, WireBytesKeysAndTiming) {
    // The type 0x48 and the extended format 1 combine to the flag byte 0x49 expected below.
    HxVciSendRowCells cells = canRow(QStringLiteral("1abcdef"), QStringLiteral("12"), 0x48, 0, 1);
    cells.channel = 1;
    cells.periodText = QStringLiteral("20");
    cells.delayText = QStringLiteral("abc"); // not a number: 0
    cells.dataText = QStringLiteral("11 22 33");
    Common::SendFrame frame;
    // Row index 4 becomes 5 in the key, because key positions count from one.
    ASSERT_TRUE(buildRowSendFrame(1, 4, cells, frame).ok());
    const std::vector<uint8_t> expected = {
        0xAA, 0x55, 0x01, 0x30, 0x01, 0x00, 28, 0x00,            // header: 16 + 12 bytes
        0xEF, 0xCD, 0xAB, 0x01, 12, 0x49, 0x00, 0x00,            // id LE, length, flags FD|BRS|ext
        0, 0, 0, 0, 0, 0, 0, 0,                                  // timestamp
        0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0,             // 12 data bytes, the rest zero
        0x00};
    EXPECT_EQ(frame.data, expected);
    EXPECT_EQ(frame.key, Common::Utils::makeUtilsKey(1, 1, 5));
    EXPECT_EQ(frame.periodMs, 20u);
    EXPECT_EQ(frame.delayMs, 0u);

    // An empty data text sends zero bytes of the typed length.
    cells = canRow(QStringLiteral("10"), QStringLiteral("3"));
    cells.dataText.clear();
    // The frame is reused after a longer one, so the size also shows that old bytes are replaced.
    // A CAN frame has 25 fixed bytes: 8 header, 16 before the data and 1 at the end. Index 24 is
    // therefore the first data byte.
    ASSERT_TRUE(buildRowSendFrame(16, 0, cells, frame).ok());
    EXPECT_EQ(frame.data.size(), 25u + 3u);
    EXPECT_EQ(frame.data[24], 0);
    EXPECT_EQ(frame.key, Common::Utils::makeUtilsKey(16, 0, 1));

    // LDF keys follow the identifier, the key a schedule table gives the frame.
    HxVciSendRowCells lin;
    lin.idText = QStringLiteral("21");
    lin.channel = 2;
    lin.frameType = 3;
    ASSERT_TRUE(buildRowSendFrame(17, 9, lin, frame).ok());
    EXPECT_EQ(frame.key, Common::Utils::makeUtilsKey(17, 2, 0x21));
    EXPECT_EQ(frame.data.size(), 33u);
    EXPECT_EQ(frame.data[2], 0x05);
    EXPECT_EQ(frame.data[4], 2);
    // The same cells and row in a plain LIN window take the row position instead: index 9 gives
    // 10.
    ASSERT_TRUE(buildRowSendFrame(5, 9, lin, frame).ok());
    EXPECT_EQ(frame.key, Common::Utils::makeUtilsKey(5, 2, 10));
}

// The default is the row index plus one, written in hexadecimal. LIN and LDF rows wrap at 64 to
// stay within 0x3F: index 63 gives 64, which becomes 0, and index 64 gives 1. A CAN row goes on
// counting, so index 63 gives 40.
TEST(SendRow, DefaultIdentifiersCountPerKind) {
    EXPECT_EQ(defaultRowIdText(5, 62), QStringLiteral("3f"));
    EXPECT_EQ(defaultRowIdText(5, 63), QStringLiteral("0")); // the 64th LIN row
    EXPECT_EQ(defaultRowIdText(17, 64), QStringLiteral("1"));
    EXPECT_EQ(defaultRowIdText(1, 63), QStringLiteral("40"));
    EXPECT_EQ(defaultRowIdText(1, 999), QStringLiteral("3e8"));
}

} // namespace

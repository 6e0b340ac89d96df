/*
 * Pins the exact text that the ASC and CSV writers produce for CAN and LIN records, along with the
 * headers, the seconds format and the time base behind the timestamps. The writers append to a
 * string owned by the caller, so the tests start with an empty string or clear it between calls.
 * Expected lines are written out in full where possible, since a single changed space alters the
 * format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "hxcommon/Utils.h"
#include "trace/TraceText.h"
#include "TraceTestUtil.h"

using namespace Common;
using TraceTest::canMessage;
using TraceTest::linMessage;

namespace {

// The ASC writer takes a frame converted by ascCanFrame, whereas the CSV writer takes the raw
// message. The two helpers hide this difference, so one table can test both.
std::string ascLine(int64_t micros, const _HxVciMessage& message) {
    std::string out;
    TraceText::appendAscCanLine(out, micros, TraceText::ascCanFrame(message));
    return out;
}

std::string csvLine(int64_t micros, const _HxVciMessage& message) {
    std::string out;
    TraceText::appendCsvCanLine(out, micros, message);
    return out;
}

const uint8_t kExtRemote = HxVciCanFlagExtended | HxVciCanFlagRemote;
const uint8_t kFdBrs = HxVciCanFlagFd | HxVciCanFlagBrs;

} // namespace

TEST(TraceText, CanAscAndCsvLinesOfEveryRecordForm) {
    struct Case {
        const char* name;
        int64_t micros;
        _HxVciMessage message;
        const char* asc;
        const char* csv;
    };
    // The records carry timestamp 0 while micros varies, which shows that the printed time comes
    // from the argument. In the "fd brs" case 12 bytes become length code 9, and the number near
    // the end of the line is 3000 instead of the 1000 seen without BRS. An error record has its
    // own ASC form but appears in CSV as an ordinary DATA row.
    const Case cases[] = {
        {"classic", 0, canMessage(0, 0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
         "0.000000 1 123 Rx d 8 11 22 33 44 55 66 77 88", "0.000000,1,0x123,Rx,DATA,8,11 22 33 44 55 66 77 88,"},
        {"extended remote", 1250, canMessage(0, 0x100, {}, kExtRemote, HxVciCanKindTx, 1),
         "0.001250 2 00000100x Tx r 0", "0.001250,2,0x00000100,Tx,RTR,0,,EXT|RTR"},
        {"fd brs", 2000,
         canMessage(0, 0x1A2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kFdBrs),
         "0.002000 CANFD 1 Rx 1a2 1 0 9 12 00 01 02 03 04 05 06 07 08 09 0a 0b 0 0 3000 0 0 0 0 0",
         "0.002000,1,0x1a2,Rx,CANFD,12,00 01 02 03 04 05 06 07 08 09 0a 0b,FD|BRS"},
        {"fd without brs, 8 bytes right-aligned", 5,
         canMessage(0, 0x1ABCDEF, {1, 2, 3, 4, 5, 6, 7, 8}, HxVciCanFlagFd | HxVciCanFlagExtended, HxVciCanKindTx),
         "0.000005 CANFD 1 Tx 01abcdefx 0 0 8  8 01 02 03 04 05 06 07 08 0 0 1000 0 0 0 0 0",
         "0.000005,1,0x01abcdef,Tx,CANFD,8,01 02 03 04 05 06 07 08,EXT|FD"},
        {"brs bit without fd is classic", 7, canMessage(0, 0x7B, {0xFF}, HxVciCanFlagBrs),
         "0.000007 1 07b Rx d 1 ff", "0.000007,1,0x07b,Rx,DATA,1,ff,"},
        {"error frame", 3000, canMessage(0, 0, {1, 0, 0, 0}, 0, HxVciCanKindError),
         "0.003000 1 ErrorFrame", "0.003000,1,0x000,Rx,DATA,4,01 00 00 00,"},
        {"empty data frame", 1000000, canMessage(0, 0x7FF, {}), "1.000000 1 7ff Rx d 0",
         "1.000000,1,0x7ff,Rx,DATA,0,,"},
        {"classic remote with length", 1234567, canMessage(0, 0x10, {}, HxVciCanFlagRemote, HxVciCanKindRx, 0, 0, 8),
         "1.234567 1 010 Rx r 8", "1.234567,1,0x010,Rx,RTR,8,,RTR"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ascLine(c.micros, c.message), c.asc) << c.name;
        EXPECT_EQ(csvLine(c.micros, c.message), c.csv) << c.name;
    }
}

TEST(TraceText, CanFdDataLengthCodes) {
    // Each pair holds a byte count and the fragment expected for it: the length code in hex, then
    // the count padded to two columns. 64 bytes give "f 64" and 20 give "b 20". 10 is not a CAN FD
    // size, so its code is 0 although all ten bytes are still written.
    const std::pair<int, const char*> cases[] = {
        {0, " 0 0  0 0 0 1000"}, {10, " 0 0 0 10 00 01 02 03 04 05 06 07 08 09 0 0 1000"},
        {64, " 0 0 f 64 00 01"}, {48, " 0 0 e 48 00"}, {20, " 0 0 b 20 00"},
    };
    for (const auto& c : cases) {
        const std::string line = ascLine(0, TraceTest::canCounting(0, 0x1, uint8_t(c.first), HxVciCanFlagFd));
        EXPECT_NE(line.find(c.second), std::string::npos) << line;
    }
    EXPECT_EQ(TraceText::canFdDlc(12), 9);
    EXPECT_EQ(TraceText::canFdDlc(24), 12);
    EXPECT_EQ(TraceText::canFdDlc(32), 13);
    // 13 lies between the valid sizes 12 and 16, and such a length maps to 0 instead of being
    // rounded up.
    EXPECT_EQ(TraceText::canFdDlc(13), 0);
}

TEST(TraceText, ALengthBeyondTheRecordWritesOnlyTheBytesItHolds) {
    _HxVciMessage message = canMessage(0, 0x1, {}, HxVciCanFlagFd);
    // A length of 200 exceeds what the record can hold, so the writers must cap it at 64 or they
    // would read past the data.
    message.payload[4] = 200; // dataLength
    const std::string line = ascLine(0, message);
    EXPECT_NE(line.find(" f 64 00"), std::string::npos) << line;

    // Every line gives the number of bytes it writes, not the raw field.
    std::string canCsv = csvLine(0, message);
    EXPECT_EQ(canCsv.find("0.000000,1,0x001,Rx,CANFD,64,00 00 "), 0u) << canCsv;
    // 64 bytes are parted by 63 spaces and no other column contains one, so the count proves how
    // many bytes were written.
    EXPECT_EQ(std::count(canCsv.begin(), canCsv.end(), ' '), 63) << canCsv;

    _HxVciMessage lin = linMessage(0, 0x3C, {1, 2, 3, 4, 5, 6, 7, 8}, 0xA5, 0x3C, 0x10, 1);
    // The LIN length is capped in the same way: 12 is claimed, 8 bytes are written, and the
    // checksum still follows directly after them.
    lin.payload[offsetof(_HxVciLinDataType, dataLength)] = 12;
    std::string linAsc;
    TraceText::appendAscLinLine(linAsc, 0, lin);
    EXPECT_EQ(linAsc, "0.000000 1 LIN Frame 3C 8 01 02 03 04 05 06 07 08 A5");
    std::string linCsv;
    TraceText::appendCsvLinLine(linCsv, 0, lin);
    EXPECT_EQ(linCsv, "0.000000,1,0x3C,0x3C,Tx,Master Write,8,01 02 03 04 05 06 07 08,0xA5,Enhanced");
}

TEST(TraceText, LinAscAndCsvLines) {
    const _HxVciMessage full = linMessage(0, 0x3C, {1, 2, 3, 4, 5, 6, 7, 8}, 0xA5, 0x3C, 0x10, 1);
    std::string asc;
    TraceText::appendAscLinLine(asc, 0, full);
    EXPECT_EQ(asc, "0.000000 1 LIN Frame 3C 8 01 02 03 04 05 06 07 08 A5");
    std::string csv;
    TraceText::appendCsvLinLine(csv, 0, full);
    EXPECT_EQ(csv, "0.000000,1,0x3C,0x3C,Tx,Master Write,8,01 02 03 04 05 06 07 08,0xA5,Enhanced");

    // Direction 0x02 matches none of the known values, so the row shows "-" and "Unknown" instead
    // of being dropped. Checksum type 0 reads Standard, where 1 reads Enhanced.
    const _HxVciMessage empty = linMessage(0, 0x21, {}, 0x5E, 0x61, 0x02, 0);
    asc.clear();
    TraceText::appendAscLinLine(asc, 10000, empty);
    EXPECT_EQ(asc, "0.010000 1 LIN Frame 21 0 5E");
    csv.clear();
    TraceText::appendCsvLinLine(csv, 10000, empty);
    EXPECT_EQ(csv, "0.010000,1,0x21,0x61,-,Unknown,0,,0x5E,Standard");

    // The low hex digit selects Tx and Master or Rx and Slave, the high one Read or Write. 0x11 is
    // therefore Rx, Slave Write.
    const std::pair<uint8_t, const char*> directions[] = {
        {0x00, ",Tx,Master Read,"}, {0x01, ",Rx,Slave Read,"}, {0x11, ",Rx,Slave Write,"}};
    for (const auto& d : directions) {
        csv.clear();
        // The commas at both ends of the fragment tie the match to whole columns.
        TraceText::appendCsvLinLine(csv, 0, linMessage(0, 1, {}, 0, 0, d.first));
        EXPECT_NE(csv.find(d.second), std::string::npos) << csv;
    }
}

TEST(TraceText, HeadersOfBothRecorders) {
    std::string can;
    TraceText::appendCanAscHeader(can, "Wed Mar 05 02:03:02.123 pm 2025", true, true);
    // The CAN header has two spaces after "base hex" and the LIN header has one. The date text is
    // copied in as given.
    EXPECT_EQ(can, std::string("date Wed Mar 05 02:03:02.123 pm 2025\n"
                               "base hex  timestamps absolute\n"
                               "internal events logged\n"
                               "// version 12.0.0\n"
                               "// generated by ") +
                       Common::traceAuthorText + "\nBegin TriggerBlock\n");
    can.clear();
    TraceText::appendCanAscHeader(can, "D", false, false);
    EXPECT_NE(can.find("base hex  timestamps relative\nno internal events logged\n"), std::string::npos);

    std::string lin;
    TraceText::appendLinAscHeader(lin, "D", false);
    EXPECT_EQ(lin, std::string("date D\nbase hex timestamps relative\n// version 9.0.0\n// generated by ") +
                       Common::traceAuthorText + "\nBegin TriggerBlock\n");
}

TEST(TraceText, SecondsText) {
    // The last value is one microsecond past a full day. It needs 64 bits, and the seconds run on
    // without wrapping.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0.000000"}, {1234567, "1.234567"}, {999999, "0.999999"}, {86400000001LL, "86400.000001"}};
    for (const auto& c : cases) {
        std::string out;
        TraceText::appendSeconds(out, c.first);
        EXPECT_EQ(out, c.second);
    }
}

TEST(TraceTimeBase, AbsoluteRelativeAndRecordsOutOfOrder) {
    // Absolute is the default mode: times count from the first record, so 5001000 less 5000000
    // gives 1000.
    TraceTimeBase absolute;
    EXPECT_EQ(absolute.next(5000000), 0);
    EXPECT_EQ(absolute.next(5001000), 1000);
    EXPECT_EQ(absolute.next(4500000), 0) << "before the first record: never negative";
    // The early record did not move the origin, which is still 5000000.
    EXPECT_EQ(absolute.next(5002000), 2000);

    TraceTimeBase relative;
    relative.setAbsolute(false);
    EXPECT_EQ(relative.next(1000000), 0);
    EXPECT_EQ(relative.next(1000500), 500);
    EXPECT_EQ(relative.next(500000), 0) << "half a second late: written as 0, not 0.5";
    // The late record left the latest time at 1000500, so 1000700 gives 200. Had it replaced that
    // time, the result would be 500700.
    EXPECT_EQ(relative.next(1000700), 200) << "counted from the latest time seen";
    // After a reset the next record starts again at 0, even though 7 is far below the times seen
    // before.
    relative.reset();
    EXPECT_EQ(relative.next(7), 0);
}

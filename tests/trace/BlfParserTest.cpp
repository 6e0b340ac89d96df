// The BLF parser and writers: python-can files against python-can's and
// tshark's reading, crafted objects with hand expectations, the CSV and ASC
// texts, and the streamed conversion with damaged, empty and cancelled input.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>

#include "BlfCraftedObjects.h"
#include "BlfTestUtil.h"
#include "binlog/binlog.h"
#include "hxcommon/Utils.h"
#include "trace/blf/BLFConversion.h"
#include "trace/blf/BLFObjectDecoder.h"
#include "trace/blf/BLFParser.h"
#include "trace/blf/BLFWriters.h"

using namespace BlfTest;
using BLF::BLFFrame;

namespace {

// googletest builds a new fixture object for each test, so each test works in its own temporary
// directory and names such as "cut.blf" can be reused from test to test without clashing.
class BlfParserTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Returns the full path it has just written, so that a call can be nested directly in a parse
    // or convert call.
    QString writeBlf(const QString& name, const Bytes& bytes) {
        write(path(name).toStdString(), bytes);
        return path(name);
    }
    // Uses a new parser per call, so no parser state passes from one file to the next. The frames
    // are returned whatever the result was; a test that cares about success passes ok and checks
    // it as well.
    std::vector<BLFFrame> parse(const QString& file, bool* ok = nullptr) {
        std::vector<BLFFrame> frames;
        BLF::BLFParser parser;
        const bool result = parser.parseFile(file, frames);
        if (ok)
            *ok = result;
        return frames;
    }
    // The directory is deleted with its contents when the fixture is destroyed, so paths taken
    // from it must not be used after the test.
    QTemporaryDir m_dir;
};

// The same frame as python-can's BLFReader gives it: our time is its
// timestamp minus the file's start, our channel its channel + 1.
void expectSameAsPythonCan(const std::vector<BLFFrame>& ours, const std::vector<ReadFrame>& theirs) {
    // The loop indexes both lists with the same i, so a length mismatch has to end the helper
    // here. ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const BLFFrame& o = ours[i];
        const ReadFrame& t = theirs[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        // Our time is a double in seconds. Rounding to whole microseconds lets the comparison be
        // exact without depending on the last bits of the floating-point value.
        EXPECT_EQ(std::llround(o.time * 1e6), t.micros);
        EXPECT_EQ(o.channel, t.channel + 1);
        EXPECT_EQ(o.frameType == BLF::FrameError, t.error);
        // For an error frame only time, channel and kind are compared; the id, flags and data
        // below belong to data and remote frames.
        if (t.error)
            continue;
        EXPECT_EQ(o.id, t.id);
        EXPECT_EQ(o.isExtended, t.extended);
        EXPECT_EQ(o.isRemote, t.remote);
        EXPECT_EQ(o.isFd, t.fd);
        EXPECT_EQ(o.brs, t.brs);
        EXPECT_EQ(o.esi, t.esi);
        EXPECT_EQ(o.dir == "Rx", t.rx);
        EXPECT_EQ(o.data, t.data);
        // A classic frame's DLC is compared as it stands. For an FD frame python-can gives the
        // length in bytes while ours keeps the stored code, so the code is converted first: code 9
        // compares as 12.
        if (!o.isFd)
            EXPECT_EQ(o.dlc, t.dlc);
        else
            EXPECT_EQ(BLF::canFdLength(o.dlc), t.dlc);
    }
}

TEST_F(BlfParserTest, PythonCanFilesReadAsPythonCanReadsThem) {
    if (!pythonCanAvailable())
        GTEST_SKIP() << "python3-can is not installed";
    // The same frames are read once from compressed containers and once with level 0, and each
    // level gets its own file name.
    for (int level : {6, 0}) {
        SCOPED_TRACE("compression level " + std::to_string(level));
        const QString file = path(QString("python-%1.blf").arg(level));
        // 3000 frames: several containers, objects cut between them.
        ASSERT_TRUE(writePythonCanFixture(file, level, 300));
        bool ok = false;
        const std::vector<BLFFrame> ours = parse(file, &ok);
        EXPECT_TRUE(ok);
        expectSameAsPythonCan(ours, readBlfWithPythonCan(file));
    }
}

TEST_F(BlfParserTest, PythonCanFileReadAsTsharkReadsIt) {
    if (!pythonCanAvailable() || !QFile::exists("/usr/bin/tshark"))
        GTEST_SKIP() << "python3-can or tshark is not installed";
    const QString file = path("tshark.blf");
    ASSERT_TRUE(writePythonCanFixture(file, 6, 30));
    const std::vector<BLFFrame> ours = parse(file);
    bool ok = false;
    // The order of the -e options fixes the columns used below: c[0] time, c[1] id, c[2] extended,
    // c[3] remote, c[4] error, c[5] data. A change here must be followed there.
    const QString out = runTool("/usr/bin/tshark", {"-r", file, "-T", "fields", "-E", "separator=/t", "-e",
                                                      "frame.time_relative", "-e", "can.id", "-e", "can.flags.xtd",
                                                      "-e", "can.flags.rtr", "-e", "can.flags.err", "-e", "data.data"},
                                &ok);
    ASSERT_TRUE(ok);
    // Skipping empty parts drops the piece after the last newline, which would otherwise count as
    // one frame too many.
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // tshark 4.0 does not read the extended error frame objects python-can
    // writes: they are left out of the comparison.
    std::vector<BLFFrame> frames;
    std::copy_if(ours.begin(), ours.end(), std::back_inserter(frames),
                 [](const BLFFrame& f) { return f.frameType != BLF::FrameError; });
    ASSERT_EQ(size_t(lines.size()), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const QStringList c = lines[int(i)].split('\t');
        // The data column may be missing, but the first five are indexed without further checks,
        // so a shorter line must stop the test here.
        ASSERT_GE(c.size(), 5) << lines[int(i)].toStdString();
        SCOPED_TRACE(lines[int(i)].toStdString());
        const BLFFrame& o = frames[i];
        // tshark counts time from the first packet and the parser from the start of the file, so
        // the two agree only because the fixture's first frame lies at the start.
        EXPECT_EQ(std::llround(o.time * 1e6), std::llround(c[0].toDouble() * 1e6));
        // Base 0 lets Qt take the base from the prefix, so an id printed as 0x... is read as
        // hexadecimal.
        EXPECT_EQ(c[1].toUInt(nullptr, 0), o.id);
        // Both spellings of a true flag are accepted, so the check does not depend on how the
        // installed tshark prints booleans.
        EXPECT_EQ(c[2] == "1" || c[2] == "True", o.isExtended);
        if (!o.isFd)
            EXPECT_EQ(c[3] == "1" || c[3] == "True", o.isRemote);
        // Frames without data leave this column empty or absent, and then there is nothing to
        // compare.
        if (c.size() > 5 && !c[5].isEmpty())
            EXPECT_EQ(QByteArray::fromHex(c[5].toLatin1()), o.data);
    }
}

// The expectations are tied to the order of craftedObjects(): adding or moving an object there
// shifts the frame indexes used here.
TEST_F(BlfParserTest, CraftedObjectsGiveHandExpectations) {
    const std::vector<Bytes> objects = craftedObjects();
    BLF::BLFParser parser;
    std::vector<BLFFrame> frames;
    // Calls parse() with a callback instead of the fixture's helper, because the counts of
    // unhandled types are found only in the returned result.
    const BLF::BLFParseResult result =
        parser.parse(writeBlf("crafted.blf", file(objects, 100)), [&](const BLFFrame& f) {
            frames.push_back(f);
            // Returning true asks for the next frame; false would end the parse early.
            return true;
        });
    EXPECT_TRUE(result.ok()) << result.readError.toStdString();
    // Fifteen objects go in. Types 65 and 115 and the two of type 20 give no frame, which leaves
    // eleven; frames[8] is therefore the driver error that follows the skipped ones.
    ASSERT_EQ(frames.size(), 11u);
    // Only type 20 is recorded as unhandled. Types 65 and 115 are skipped without an entry, so the
    // map has one key, with the count 2.
    ASSERT_EQ(result.unhandled.size(), 1u);
    EXPECT_EQ(result.unhandled.at(20), 2u);

    EXPECT_DOUBLE_EQ(frames[0].time, 1.5);
    EXPECT_EQ(frames[0].data, QByteArray("\x01\x02", 2));
    EXPECT_DOUBLE_EQ(frames[1].time, 1.5);
    EXPECT_EQ(frames[1].channel, 2);
    // The stored id is 0x80000456. Its top bit marks an extended id and must not remain in the id
    // itself.
    EXPECT_EQ(frames[1].id, 0x456u);
    EXPECT_TRUE(frames[1].isExtended);
    EXPECT_EQ(frames[1].dir, "Tx");
    // The stored DLC stays 15 although a classic frame carries at most 8 bytes; only the data is
    // limited.
    EXPECT_EQ(frames[1].dlc, 15);
    EXPECT_EQ(frames[1].data.size(), 8);
    EXPECT_TRUE(frames[2].isRemote);
    EXPECT_EQ(frames[2].frameType, BLF::FrameRtr);
    EXPECT_EQ(frames[2].dlc, 4);
    EXPECT_TRUE(frames[2].data.isEmpty());
    EXPECT_TRUE(frames[3].isFd);
    EXPECT_TRUE(frames[3].brs);
    // The crafted data counts up from 0xA0, so the values show that copying began at the first
    // data byte and stopped after three. The explicit length keeps the QByteArray independent of a
    // terminating zero.
    EXPECT_EQ(frames[3].data, QByteArray("\xA0\xA1\xA2", 3));
    EXPECT_EQ(frames[3].frameLength, 4242u);
    EXPECT_EQ(frames[3].arbBitCount, 33);
    EXPECT_EQ(frames[4].data.size(), 12);
    EXPECT_FALSE(frames[5].isFd);
    EXPECT_EQ(frames[5].data.size(), 8);
    // The object's flags hold 0x1000, 0x2000 and 0x4000 together, which gives FD, BRS and ESI. The
    // next object has none of these bits and is read as classic.
    EXPECT_TRUE(frames[6].isFd);
    EXPECT_TRUE(frames[6].brs);
    EXPECT_TRUE(frames[6].esi);
    EXPECT_TRUE(frames[6].isExtended);
    EXPECT_EQ(frames[6].id, 0x20u);
    EXPECT_EQ(frames[6].dir, "Tx");
    EXPECT_EQ(frames[6].data.size(), 12) << "clamped to the bytes the object stores";
    EXPECT_EQ(frames[6].crc, 0xABCDEu);
    EXPECT_EQ(frames[6].bitCount, 99);
    EXPECT_EQ(frames[6].arbBitrate, 500000u);
    EXPECT_EQ(frames[6].dataBitrate, 2000000u);
    EXPECT_EQ(frames[6].brsOffset, 7u);
    EXPECT_EQ(frames[6].crcDelOffset, 8u);
    EXPECT_FALSE(frames[7].isFd);
    EXPECT_EQ(frames[7].data.size(), 4);
    EXPECT_EQ(frames[8].description, "DriverError: ErrorCode:0x1f ErrorCount: ");
    EXPECT_EQ(frames[8].frameType, BLF::FrameDriverError);
    // The text does not follow the storage order: standard data 10 and standard remote 12 come
    // first, then extended data 11 and extended remote 13. The stored load 2504 is in hundredths
    // of a percent and prints as 25.04%.
    EXPECT_EQ(frames[9].description, "Statistic: D 10 R 12 XD 11 XR 13 E 14 O 15 B 25.04%");
    EXPECT_EQ(frames[10].description, "SV: 1 xyz = 2");
    EXPECT_EQ(frames[10].frameType, BLF::FrameSysVar);
}

// System variables as stored (32 fixed bytes whose reserved ones are not
// zero, then the name and the value): an integer, a double, a string and an
// array, described from their own bytes, and the frame after them intact.
TEST_F(BlfParserTest, SystemVariablesDescribedFromTheirStoredLayout) {
    const std::vector<Bytes> objects = {
        object(72, systemVariable(2, "Engine::Gear", valueBytes<int32_t>({-2})), 1),
        object(72, systemVariable(1, "xyz", valueBytes<double>({2.0})), 2),
        object(72, systemVariable(3, "Driver::Name", {'h', 'e', 'l', 'l', 'o'}, 0x41), 3),
        object(72, systemVariable(4, "Cal::Table", valueBytes<double>({1.5, -2.5})), 4),
        object(72, systemVariable(6, "Odo", valueBytes<uint64_t>({0x123456789ULL})), 5),
        object(1, canMessage(1, 0, 1, 0xAB, {0x5A}), 6)};
    const std::vector<BLFFrame> frames = parse(writeBlf("sysvar.blf", file(objects, 50)));
    ASSERT_EQ(frames.size(), 6u);
    // Integers are printed as hexadecimal without a prefix, so the 32-bit value -2 appears as its
    // two's complement fffffffe.
    EXPECT_EQ(frames[0].description, "SV: 2 Engine::Gear = fffffffe");
    EXPECT_EQ(frames[1].description, "SV: 1 xyz = 2");
    EXPECT_EQ(frames[2].description, "SV: 3 Driver::Name = hello");
    EXPECT_EQ(frames[3].description, "SV: 4 Cal::Table = 0");
    EXPECT_EQ(frames[4].description, "SV: 6 Odo = 123456789");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(frames[size_t(i)].frameType, BLF::FrameSysVar);
        // A system variable belongs to no bus, so its channel stays 0.
        EXPECT_EQ(frames[size_t(i)].channel, 0);
    }
    // Name and value lengths differ from one variable to the next. If the parser stepped over any
    // of them by a wrong amount, this last CAN frame would be lost or garbled.
    EXPECT_EQ(frames[5].id, 0xABu);
    EXPECT_EQ(frames[5].data, QByteArray("\x5A", 1));
}

TEST_F(BlfParserTest, ExtendedErrorFrameDescription) {
    Bytes error(32);
    put<uint16_t>(error, 0, 2);
    put<uint32_t>(error, 4, 0x1);   // flags: Tx
    error[8] = 0x3;                 // code
    error[9] = 5;                   // position
    error[10] = 2;                  // DLC
    put<uint32_t>(error, 12, 1000); // length
    put<uint32_t>(error, 16, 0x1AB);
    put<uint16_t>(error, 20, 0x20A);
    // Two data bytes are set and the DLC is 2, so the description must end after "0a ff" although
    // the 32-byte object has room for six more.
    error[24] = 0x0A;
    error[25] = 0xFF;
    const std::vector<BLFFrame> frames = parse(writeBlf("error.blf", file({object(73, error, 1)}, 100)));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameType, BLF::FrameError);
    EXPECT_EQ(frames[0].channel, 2);
    EXPECT_EQ(frames[0].dir, "Tx");
    // The extended code from offset 20 is printed before the short code from offset 8, so the text
    // order differs from the order of the stored fields.
    EXPECT_EQ(frames[0].description,
              "ErrorFrame Flags = 0x1 CodeExt = 0x20a Code = 0x3 ID = 0x1ab DLC = 2 Position = 5 Length = 1000 "
              "Data = 0a ff");
}

TEST_F(BlfParserTest, OnlySkippedObjectsGiveNoFrames) {
    // Starts as true so that the false expected below must have been written by the helper. A
    // readable file without a single frame counts as a failure of parseFile, just like a missing
    // one.
    bool ok = true;
    EXPECT_TRUE(parse(writeBlf("skipped.blf", file({object(65, Bytes(16), 1), object(115, Bytes(16), 2)}, 100)), &ok)
                    .empty());
    EXPECT_FALSE(ok);
    std::vector<BLFFrame> none;
    EXPECT_FALSE(BLF::BLFParser().parseFile(path("absent.blf"), none));
    EXPECT_TRUE(none.empty());
}

TEST_F(BlfParserTest, ReportsAreBuiltOnlyForAReceiver) {
    const QString blfPath = writeBlf("report.blf", file({object(1, canMessage(1, 0, 1, 0xAB, {0x5A}), 2500000)}, 100));
    BLF::BLFParser parser;
    // The spy must be connected before the parse, since it records only signals emitted while it
    // exists. It is also the receiver for which the report is built.
    QSignalSpy spy(&parser, &BLF::BLFParser::sigProcessReport);
    std::vector<BLFFrame> frames;
    ASSERT_TRUE(parser.parseFile(blfPath, frames));
    ASSERT_EQ(spy.count(), 1);
    // The timestamp 2500000 is in nanoseconds, hence 0.002500 s with six decimals. The arguments
    // checked are the text, the progress value, which is 100 for this only frame, and the error
    // flag.
    EXPECT_EQ(spy[0][0].toString(), "Frame Parsed: Time=0.002500 Ch=1 Dir=Rx Type=0 ID=0xAB DLC=1 Data=5a");
    EXPECT_EQ(spy[0][1].toInt(), 100);
    EXPECT_FALSE(spy[0][2].toBool());
}

// ---- writers ----

BLFFrame dataFrame(double time, uint32_t id, QByteArray data, bool extended = false) {
    BLFFrame f;
    f.time = time;
    f.channel = 1;
    f.id = id;
    f.isExtended = extended;
    // The byte count equals the DLC code only up to 8, so callers making a longer FD frame must
    // set dlc themselves afterwards.
    f.dlc = data.size();
    f.data = data;
    f.dir = "Rx";
    return f;
}

BLFFrame fdFrame() {
    BLFFrame f = dataFrame(0.25, 0x1A2, QByteArray::fromHex("000102030405060708090a0b"));
    f.isFd = true;
    // The frame holds 12 bytes, for which the FD code is 9. This replaces the 12 that dataFrame()
    // stored and lets the goldens tell code and length apart.
    f.dlc = 9;
    f.brs = true;
    f.frameLength = 1234;
    f.bitCount = 150;
    f.arbBitCount = 30;
    f.arbBitrate = 500000;
    f.dataBitrate = 2000000;
    f.brsOffset = 5;
    f.crcDelOffset = 6;
    f.crc = 77;
    return f;
}

BLFFrame eventFrame(int type, const QString& description) {
    BLFFrame f;
    f.time = 2;
    // Channel and direction are filled in on purpose for every kind of event, so the goldens show
    // which kinds print them and which leave them out.
    f.channel = 2;
    f.frameType = type;
    f.dir = "Rx";
    f.description = description;
    return f;
}

// Sets a writer's two export flags for one scope and puts the old values back at its end. The
// tests use the shared instances from getInstance(), so without this a flag set in one test would
// change the output of the next, also when an ASSERT leaves the test early.
struct WriterOptions {
    BLF::BLFTextWriter& writer;
    bool internal;
    bool additional;
    // The old flags are saved in the initializer list, before the body overwrites them; the writer
    // is held by reference and must outlive this object.
    WriterOptions(BLF::BLFTextWriter& w, bool i, bool a) : writer(w), internal(w.exportInternalEvents), additional(w.exportAdditionalInfo) {
        w.exportInternalEvents = i;
        w.exportAdditionalInfo = a;
    }
    ~WriterOptions() {
        writer.exportInternalEvents = internal;
        writer.exportAdditionalInfo = additional;
    }
};

TEST(BlfWriters, CsvGoldens) {
    BLF::BLFCsvWriter& csv = BLF::BLFCsvWriter::getInstance();
    WriterOptions options(csv, true, true);
    EXPECT_EQ(csv.buildHeader(false), "Time,Channel,ID,Dir,FrameType,DLC,Data,Ext,RTR,Description\n");
    // buildHeader() also decides the column layout of the rows that follow. This call comes after
    // the classic header so that the rows below have the FD columns.
    EXPECT_EQ(csv.buildHeader(true),
              "Time,Channel,ID,Dir,FrameType,DLC,Data,Ext,RTR,FD,BRS,ESI,WU,NERR,FrameLength,BitCount,ArbBitCount,"
              "ArbBitrate,DataBitrate,BRS_Offset,CRC_Del_Offset,CRC,Description\n");
    EXPECT_EQ(csv.formatRow(fdFrame()),
              "0.250000,1,0X1A2,Rx,Data,9,00 01 02 03 04 05 06 07 08 09 0A 0B,0,0,1,1,0,0,0,1234,150,30,500000,"
              "2000000,5,6,77,\n");
    // A classic frame in the FD layout still has all 23 cells, with the FD ones left blank. The id
    // is padded to at least three hex digits: 7 becomes 0X007.
    EXPECT_EQ(csv.formatRow(dataFrame(1.5, 7, QByteArray())), "1.500000,1,0X007,Rx,Data,0,,0,0,,,,,,,,,,,,,,\n");
    // A description containing a comma or a quote is enclosed in quotes and its inner quotes are
    // doubled. The event has channel 2 and direction Rx, but both cells stay empty.
    EXPECT_EQ(csv.formatRow(eventFrame(BLF::FrameSysVar, "SV: 3 a,b = say \"hi\"")),
              "2.000000,,,,SysVar,,,,,,,,,,,,,,,,,,\"SV: 3 a,b = say \"\"hi\"\"\"\n");
    // 22 commas make 23 cells, as in the header. The description is free of commas here so that a
    // plain count is exact.
    EXPECT_EQ(csv.formatRow(eventFrame(BLF::FrameSysVar, "x")).count(','), 22);
    // Switches the shared writer back to the classic layout, so the next row has 10 cells; the
    // order of these calls matters.
    csv.buildHeader(false);
    EXPECT_EQ(csv.formatRow(dataFrame(0, 0x18FEF100, QByteArray("\x01", 1), true)),
              "0.000000,1,0X18FEF100,Rx,Data,1,01,1,0,\n");
    EXPECT_EQ(BLF::BLFCsvWriter::frameTypeName(9), "Unknown");
}

TEST(BlfWriters, AscGoldens) {
    BLF::BLFAscWriter& asc = BLF::BLFAscWriter::getInstance();
    {
        // This scope closes before the second WriterOptions is made, so the flags are back at
        // their initial values when that one saves them.
        WriterOptions options(asc, true, true);
        // After the id come BRS 1, ESI 0, the DLC code 9 and the byte count 12. After the data
        // follow frame length, bit count and the flags in hex: 3000 is 1000 for FD plus 2000 for
        // BRS.
        EXPECT_EQ(asc.formatLine(fdFrame()),
                  "0.250000 CANFD 1 Rx 1a2 1 0 9 12 00 01 02 03 04 05 06 07 08 09 0a 0b 1234 150 3000 77 500000 "
                  "2000000 0 0\n");
        EXPECT_EQ(asc.formatLine(dataFrame(1.5, 7, QByteArray("\x01\x02", 2))),
                  "1.500000 1 007 Rx d 2 01 02  Length = 0 BitCount = 0\n");
        BLFFrame remote = dataFrame(2, 0x18FEF100, QByteArray(), true);
        remote.isRemote = true;
        remote.frameType = BLF::FrameRtr;
        remote.dlc = 4;
        remote.dir = "Tx";
        // A remote frame prints r with the requested DLC and no bytes, and an extended id gets the
        // suffix x.
        EXPECT_EQ(asc.formatLine(remote), "2.000000 1 18fef100x Tx r 4  Length = 0 BitCount = 0\n");
        EXPECT_EQ(asc.formatLine(eventFrame(BLF::FrameError, "ErrorFrame")), "2.000000 2 ErrorFrame\n");
        // For an FD error the word ErrorFrame is put after the direction that begins the
        // description, not in front of the whole text.
        EXPECT_EQ(asc.formatLine(eventFrame(BLF::FrameFdError, "Rx ErrorCode: 0x20 1 2")),
                  "2.000000 CANFD 2 Rx ErrorFrame ErrorCode: 0x20 1 2\n");
        EXPECT_EQ(asc.formatLine(eventFrame(BLF::FrameStatistic, "")), "2.000000 InternalEvent\n");
        EXPECT_EQ(BLF::BLFAscWriter::formatId(0x7B, false), "07b");
        std::string header;
        asc.appendHeader(header, false, "Wed Mar 05 02:03:02.123 pm 2025");
        EXPECT_EQ(header, "date Wed Mar 05 02:03:02.123 pm 2025\nbase hex  timestamps absolute\n"
                          "internal events logged\n// version 7.0.0\n// generated by " +
                              std::string(Common::traceAuthorText) + "\nBegin TriggerBlock\n");
    }
    WriterOptions options(asc, false, false);
    // With internal events off the result is an empty string, not an empty line, so a suppressed
    // event leaves no gap in the file.
    EXPECT_EQ(asc.formatLine(eventFrame(BLF::FrameError, "ErrorFrame")), "");
    EXPECT_EQ(asc.formatLine(dataFrame(1.5, 7, QByteArray("\x01", 1))), "1.500000 1 007 Rx d 1 01\n");
    std::string header;
    asc.appendHeader(header, false, "d");
    // The line breaks on both sides make sure that this is a whole header line.
    EXPECT_NE(header.find("\nno internal events logged\n"), std::string::npos);
}

// Some loggers store fewer bytes than an FD frame's DLC gives, and an FD
// remote frame's DLC beyond 15: the line keeps the stored code (clamped to a
// hex digit) and the bytes held, as the CSV row and the frame itself do.
TEST(BlfWriters, AscFdLineKeepsTheStoredDlcAndTheBytesHeld) {
    BLF::BLFAscWriter& asc = BLF::BLFAscWriter::getInstance();
    WriterOptions options(asc, true, false);
    BLFFrame shortObject = dataFrame(1, 0x10, QByteArray(48, '\x11'));
    shortObject.isFd = true;
    shortObject.dlc = 15;
    // The DLC 15 stands for 64 bytes but only 48 are held, so the line shows code f with count 48
    // and exactly 48 bytes. The flags are 1000 because BRS is off.
    EXPECT_EQ(asc.formatLine(shortObject), "1.000000 CANFD 1 Rx 010 0 0 f 48" + QString(" 11").repeated(48) +
                                               " 0 0 1000 0 0 0 0 0\n");
    BLFFrame remote = dataFrame(2, 0x20, QByteArray());
    remote.isFd = true;
    remote.isRemote = true;
    remote.frameType = BLF::FrameRtr;
    remote.dlc = 0x22;
    EXPECT_EQ(asc.formatLine(remote), "2.000000 CANFD 1 Rx 020 0 0 f  0 0 0 1000 0 0 0 0 0\n");
    BLFFrame full = dataFrame(3, 0x30, QByteArray(64, '\x22'));
    full.isFd = true;
    full.dlc = 15;
    EXPECT_TRUE(asc.formatLine(full).startsWith("3.000000 CANFD 1 Rx 030 0 0 f 64 22 22")) << "an ordinary frame as before";
}

TEST_F(BlfParserTest, WriteFileOfInternalEventsOnlyWithEventsOffHasHeaderAndNoRows) {
    BLF::BLFAscWriter& asc = BLF::BLFAscWriter::getInstance();
    WriterOptions options(asc, false, true);
    const QString out = path("events.asc");
    // An empty frame list is refused before a file is created. A list whose frames are all
    // suppressed, as below, still succeeds and gives a file.
    EXPECT_FALSE(asc.writeFile(out, {}));
    EXPECT_FALSE(QFile::exists(out));
    ASSERT_TRUE(asc.writeFile(out, {eventFrame(BLF::FrameError, "ErrorFrame")}));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The text ends with a newline, so the last piece of the split is empty and the closing line
    // is the last but one. The two markers being neighbours proves that no row lies between them.
    EXPECT_EQ(lines[lines.size() - 3], "Begin TriggerBlock");
    EXPECT_EQ(lines[lines.size() - 2], "End TriggerBlock");
}

// ---- conversion ----

struct Reported {
    // Empty when a report carries only progress; texts() leaves such reports out.
    QString text;
    int value;
    bool error;
};

// Runs whole conversions with a recording report callback, a simulated clock and an optional
// cancel check, so that progress and cancelling can be tested without waiting.
class Conversion : public BlfParserTest {
protected:
    BLF::BLFConversion::Outcome convert(const QString& input, const QString& output, bool csv = false) {
        // A test may convert several times, and each check of the texts must see only the latest
        // run. The poll count and the clock are not reset and carry on.
        reports.clear();
        BLF::BLFConversion conversion(parser, [this](const QString& t, int v, bool e) { reports.push_back({t, v, e}); });
        // The default -1 installs no cancel check at all. With cancelAfter = 1 the first poll
        // compares 1 > 1 and goes on, the second compares 2 > 1 and cancels.
        if (cancelAfter >= 0)
            conversion.setCancelCheck([this] { return ++cancelPolls > cancelAfter; });
        // Every reading of the clock moves it 60 ms ahead, so two readings already pass a 100 ms
        // interval, however fast the machine is.
        conversion.setClock([this] { return now += std::chrono::milliseconds(60); });
        // Both branches are cast to the base class because the conditional operator needs one
        // common type for the two different writers.
        BLF::BLFTextWriter& writer = csv ? static_cast<BLF::BLFTextWriter&>(BLF::BLFCsvWriter::getInstance())
                                         : static_cast<BLF::BLFTextWriter&>(BLF::BLFAscWriter::getInstance());
        return conversion.run(input, output, writer);
    }
    QStringList texts() const {
        QStringList out;
        for (const Reported& r : reports)
            if (!r.text.isEmpty())
                out << r.text;
        return out;
    }
    // A file that cannot be opened reads as empty, so an empty result does not prove that the file
    // exists.
    QByteArray contents(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    BLF::BLFParser parser;
    std::vector<Reported> reports;
    int cancelAfter = -1;
    int cancelPolls = 0;
    std::chrono::steady_clock::time_point now;
};

// The frames are 1 ms apart, starting at 0. Ids are kept within 11 bits and repeat after 2048
// frames: frame 2048 has id 0 again.
std::vector<Bytes> manyCanObjects(int count) {
    std::vector<Bytes> objects;
    for (int i = 0; i < count; ++i)
        objects.push_back(object(1, canMessage(1, 0, 8, uint32_t(i & 0x7FF), {1, 2, 3, 4, 5, 6, 7, 8}),
                                 uint64_t(i) * 1000000));
    return objects;
}

TEST_F(Conversion, DamagedInputWritesTheFramesBeforeAndFails) {
    Bytes bytes = file(manyCanObjects(20000), 4096);
    // Cuts the finished file without adjusting any size stored in it, as an interrupted copy would
    // leave it.
    bytes.resize(bytes.size() * 2 / 3);
    const QString input = writeBlf("cut.blf", bytes);
    const QString output = path("cut.asc");
    EXPECT_EQ(convert(input, output), BLF::BLFConversion::Outcome::Failed);
    const QStringList lines = texts();
    // Only the beginning of the message is matched, because the offset depends on how well the
    // containers compressed.
    const auto damage = std::find_if(reports.begin(), reports.end(),
                                     [](const Reported& r) { return r.text.startsWith("BLF read stopped at offset "); });
    ASSERT_NE(damage, reports.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(damage->error);
    EXPECT_EQ(lines.first(), "Starting to parse BLF file: " + input);
    // The outcome is Failed and yet the file is saved: damage after the first frames must not cost
    // the user the readable part.
    EXPECT_TRUE(lines.contains("Successfully saved ASC file: " + output)) << lines.join('\n').toStdString();
    const QByteArray written = contents(output);
    EXPECT_TRUE(written.endsWith("End TriggerBlock\n"));
    // About two thirds of the 20000 frames lie before the cut; the bound of 10000 leaves room for
    // those lost with the cut container.
    EXPECT_GT(written.count('\n'), 10000);
    // Progress values came through, at most one per 100 ms of the clock.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const Reported& r) { return r.value >= 0; }));
}

// Empty containers (stated size 0, the 8-byte zlib stream of nothing)
// first, between and last: every frame written and the conversion done.
TEST_F(Conversion, EmptyContainersConvert) {
    const Bytes empty = container({}, true, 0);
    std::vector<Bytes> topLevel = {empty};
    const std::vector<Bytes> objects = manyCanObjects(300);
    // Six containers of 50 objects each, with an empty one after every one of them: c = 1 takes
    // objects 50 to 99.
    for (size_t c = 0; c < 6; ++c) {
        Bytes inner;
        for (size_t i = c * 50; i < (c + 1) * 50; ++i)
            appendPadded(inner, objects[i]);
        topLevel.push_back(container(inner, true, uint32_t(inner.size())));
        topLevel.push_back(empty);
    }
    const QString output = path("empty.asc");
    EXPECT_EQ(convert(writeBlf("empty.blf", fileOf(topLevel)), output), BLF::BLFConversion::Outcome::Converted)
        << texts().join('\n').toStdString();
    EXPECT_TRUE(texts().contains("Parsing complete, read 300 frames"));
    EXPECT_FALSE(std::any_of(reports.begin(), reports.end(), [](const Reported& r) { return r.error; }));
}

// A recording cut inside its last container: the frames before the cut are
// written, the damage is reported and the conversion counts as failed.
TEST_F(Conversion, RecordingCutInsideAContainerKeepsTheFramesBeforeTheCut) {
    const std::vector<Bytes> objects = manyCanObjects(100);
    Bytes inner;
    for (size_t i = 0; i < 50; ++i)
        appendPadded(inner, objects[i]);
    Bytes bytes = fileOf({container(inner, true, uint32_t(inner.size()))});
    // Taken before the second container is appended, this is the offset at which that container
    // starts and which the error message must name.
    const size_t lastAt = bytes.size();
    std::vector<size_t> flushEnds;
    appendPadded(bytes, flushedContainer(std::vector<Bytes>(objects.begin() + 50, objects.end()), flushEnds));
    // flushEnds[29] is where the 30th object of the last container ends, counted from the
    // container's start. Cutting there leaves 50 + 30 = 80 readable frames, while the container
    // still states its full size.
    bytes.resize(lastAt + flushEnds[29]);
    const QString output = path("cut.asc");
    EXPECT_EQ(convert(writeBlf("cut.blf", bytes), output), BLF::BLFConversion::Outcome::Failed);
    EXPECT_TRUE(texts().contains("Parsing complete, read 80 frames")) << texts().join('\n').toStdString();
    EXPECT_TRUE(texts().contains(QString("BLF read stopped at offset %1: object reaches beyond the end of the file")
                                     .arg(lastAt)))
        << texts().join('\n').toStdString();
    EXPECT_TRUE(contents(output).endsWith("End TriggerBlock\n"));
}

// Containers that all state the reader's cap convert as those stating their
// real sizes do.
TEST_F(Conversion, ContainersStatingTheCapConvert) {
    const std::vector<Bytes> objects = manyCanObjects(2000);
    std::vector<Bytes> topLevel;
    for (size_t c = 0; c < 20; ++c) {
        Bytes inner;
        for (size_t i = c * 100; i < (c + 1) * 100; ++i)
            appendPadded(inner, objects[i]);
        topLevel.push_back(container(inner, true, binlog::kMaxContainerSize));
    }
    EXPECT_EQ(convert(writeBlf("cap.blf", fileOf(topLevel)), path("cap.asc")), BLF::BLFConversion::Outcome::Converted);
    EXPECT_TRUE(texts().contains("Parsing complete, read 2000 frames")) << texts().join('\n').toStdString();
}

TEST_F(Conversion, NoFramesNoFileAndAnExistingOutputStaysAsItWas) {
    const QString output = path("kept.csv");
    {
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    // The file itself is sound but holds only a skipped object, so the conversion fails for want
    // of frames and not because of damage.
    const QString empty = writeBlf("empty.blf", file({object(65, Bytes(16), 1)}, 100));
    EXPECT_EQ(convert(empty, output, true), BLF::BLFConversion::Outcome::Failed);
    EXPECT_TRUE(texts().contains("Failed to parse BLF file"));
    EXPECT_EQ(contents(output), "previous");
    // The same input with a new output name: a failed run must not leave an empty file behind.
    EXPECT_EQ(convert(empty, path("new.csv"), true), BLF::BLFConversion::Outcome::Failed);
    EXPECT_FALSE(QFile::exists(path("new.csv")));

    // A bad file header: the reason is logged, nothing written.
    Bytes bad = file(manyCanObjects(3), 100);
    putSignature(bad, 0, "LOGX");
    EXPECT_EQ(convert(writeBlf("bad.blf", bad), output), BLF::BLFConversion::Outcome::Failed);
    EXPECT_TRUE(texts().contains("BLF read stopped at offset 0: no \"LOGG\" file signature"))
        << texts().join('\n').toStdString();
    EXPECT_EQ(contents(output), "previous");
}

TEST_F(Conversion, CancelLeavesAnExistingOutputAsItWas) {
    const QString output = path("cancel.asc");
    {
        QFile f(output);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    // Lets the first poll pass and cancels at the second, so the input below must be big enough
    // for at least two polls.
    cancelAfter = 1;
    EXPECT_EQ(convert(writeBlf("big.blf", file(manyCanObjects(20000), 4096)), output),
              BLF::BLFConversion::Outcome::Cancelled);
    EXPECT_EQ(contents(output), "previous");
}

TEST_F(Conversion, CsvGetsTheFdColumnsFromTheFirstPass) {
    std::vector<Bytes> objects = manyCanObjects(50);
    // The only FD frame comes last, after 50 classic ones. The header and the first row can have
    // the FD columns only if the whole input was looked at before writing began.
    objects.push_back(object(101, fdPayload101(9, 12, 0x1, 0x1000, 64), 99));
    ASSERT_EQ(convert(writeBlf("fd.blf", file(objects, 4096)), path("fd.csv"), true),
              BLF::BLFConversion::Outcome::Converted);
    const QList<QByteArray> lines = contents(path("fd.csv")).split('\n');
    EXPECT_TRUE(lines[0].contains(",FD,BRS,ESI,"));
    EXPECT_EQ(lines[1].count(','), 22);
    EXPECT_EQ(lines[51].count(','), 22);
    EXPECT_EQ(texts().last(), "Successfully saved CSV file: " + path("fd.csv"));
    EXPECT_TRUE(texts().contains("Parsing complete, read 51 frames"));
}

TEST_F(Conversion, CsvOfAPythonCanFileReadByPythonsCsvModule) {
    if (!pythonCanAvailable())
        GTEST_SKIP() << "python3-can is not installed";
    const QString input = path("python.blf");
    ASSERT_TRUE(writePythonCanFixture(input, 6, 20));
    // The parser's own frames serve as the reference here, so this test checks the writing and
    // quoting of the CSV, not the decoding.
    const std::vector<BLFFrame> frames = parse(input);
    const QString output = path("python.csv");
    ASSERT_EQ(convert(input, output, true), BLF::BLFConversion::Outcome::Converted);
    bool ok = false;
    const QString out = runTool(pythonInterpreter(),
                                {"-c",
                                 "import csv, sys\n"
                                 "for row in csv.reader(open(sys.argv[1], newline='')):\n"
                                 "    print('\\t'.join(row))\n",
                                 output},
                                &ok);
    ASSERT_TRUE(ok);
    const QStringList rows = out.split('\n', Qt::SkipEmptyParts);
    // One row more than there are frames, for the header; row i + 1 therefore belongs to frame i.
    ASSERT_EQ(size_t(rows.size()), frames.size() + 1);
    EXPECT_EQ(rows[0].split('\t').size(), 23);
    for (size_t i = 0; i < frames.size(); ++i) {
        const QStringList cells = rows[int(i) + 1].split('\t');
        SCOPED_TRACE(rows[int(i) + 1].toStdString());
        ASSERT_EQ(cells.size(), 23);
        const BLFFrame& f = frames[i];
        EXPECT_EQ(cells[0], QString::number(f.time, 'f', 6));
        EXPECT_EQ(cells[4], BLF::BLFCsvWriter::frameTypeName(f.frameType));
        // Event rows leave the frame cells blank, so only time, type and description are compared.
        // The description must come back from Python's reader exactly as it was before quoting.
        if (!f.isDataFrame()) {
            EXPECT_EQ(cells[22], f.description);
            continue;
        }
        EXPECT_EQ(cells[1].toInt(), f.channel);
        // mid(2) removes the 0X prefix before the digits are read as hexadecimal.
        EXPECT_EQ(cells[2].mid(2).toUInt(nullptr, 16), f.id);
        // fromHex() skips the blanks between the byte pairs, so the cell can be decoded as it is.
        EXPECT_EQ(QByteArray::fromHex(cells[6].toLatin1()), f.data);
        EXPECT_EQ(cells[7] == "1", f.isExtended);
        EXPECT_EQ(cells[8] == "1", f.isRemote);
        EXPECT_EQ(cells[9] == "1", f.isFd);
    }
}

} // namespace

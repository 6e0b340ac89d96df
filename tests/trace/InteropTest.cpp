// ASC files we write, read back by independent readers: python-can's
// ASCReader (Debian's python3-can, run with the system interpreter) and
// can-utils' asc2log. A test whose tool is missing is skipped.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <cstring>

#include "BlfTestUtil.h"
#include "TraceTestUtil.h"
#include "trace/CANLogger.h"
#include "trace/CommonFileManager.h"
#include "trace/TraceRecordRole.h"

using namespace Common;
using TraceTest::canMessage;

namespace {

const char* kPython = BlfTest::pythonInterpreter();

// The readers' view of a frame (times from the first frame of the file).
using Frame = BlfTest::ReadFrame;

// Text for failure messages. The ESI flag is missing on purpose of comparison: read_asc.py does
// not report it, and expectSameFrames does not check it.
QString describe(const Frame& f) {
    return QString("t=%1 id=%2 ext=%3 rtr=%4 dlc=%5 data=%6 ch=%7 rx=%8 fd=%9 brs=%10 err=%11")
        .arg(f.micros)
        .arg(f.id, 0, 16)
        .arg(f.extended)
        .arg(f.remote)
        .arg(f.dlc)
        .arg(QString::fromLatin1(f.data.toHex()))
        .arg(f.channel)
        .arg(f.rx)
        .arg(f.fd)
        .arg(f.brs)
        .arg(f.error);
}

// The frames the readers must find: every kind we write, on two channels.
std::vector<_HxVciMessage> inputMessages() {
    std::vector<_HxVciMessage> messages;
    // Timestamps are in microseconds and start well above 0, so a writer that forgot to subtract
    // the first one would show. Each later step adds at least 1, down to single microseconds,
    // which tests the last decimal place; the final frame lies 2263515 after the first.
    uint64_t t = 3000000;
    auto add = [&](const _HxVciMessage& m) { messages.push_back(m); };
    add(canMessage(t, 0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    add(canMessage(t += 137, 0x18FEF100, {1, 2, 3}, HxVciCanFlagExtended, HxVciCanKindTx, 1, 2));
    // Two remote frames, one asking for 8 bytes and one for none. Their data lists are empty, so
    // the length is given as the last argument.
    add(canMessage(t += 1000, 0x7FF, {}, HxVciCanFlagRemote, HxVciCanKindRx, 0, 0, 8));
    add(canMessage(t += 1, 0x100, {}, HxVciCanFlagRemote | HxVciCanFlagExtended, HxVciCanKindTx, 1, 0, 0));
    add(canMessage(t += 250000, 0x1A2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, HxVciCanFlagFd | HxVciCanFlagBrs));
    add(canMessage(t += 3, 0x1A3, {9, 8, 7, 6, 5, 4, 3, 2}, HxVciCanFlagFd, HxVciCanKindTx, 1));
    // 64 bytes is the largest CAN FD payload. The step of nearly two seconds carries the time past
    // whole seconds, from 0.251141 to 2.251140 after the first frame.
    add(TraceTest::canCounting(t += 1999999, 0x1ABCDE, 64, HxVciCanFlagFd | HxVciCanFlagBrs | HxVciCanFlagExtended));
    add(canMessage(t += 10, 0x5, {}, 0, HxVciCanKindRx)); // classic, no data
    add(canMessage(t += 20, 0, {1, 0, 0, 0}, 0, HxVciCanKindError, 1));
    add(canMessage(t += 12345, 0x1, {0xAB}));
    return messages;
}

// Builds the frame a reader should report from the same AscCanFrame view of the message that
// TraceText provides. Channels there count from 1, in ReadFrame from 0. The time is passed in
// because it depends on the first message, which is not known here.
Frame expectedFrame(const _HxVciMessage& message, int64_t micros) {
    const AscCanFrame in = TraceText::ascCanFrame(message);
    Frame f;
    f.micros = micros;
    f.channel = in.channel - 1;
    f.rx = !in.tx;
    f.error = in.error;
    // An ErrorFrame line has no id or data, so those fields keep their defaults.
    if (in.error)
        return f;
    f.id = in.id;
    f.extended = in.extended;
    f.fd = in.fd;
    f.brs = in.brs;
    // CAN FD has no remote frames, so the remote flag counts only for a classic frame.
    f.remote = in.remote && !in.fd;
    f.dlc = in.length;
    // A remote frame keeps its requested length in dlc but must have empty data.
    if (!f.remote)
        f.data = QByteArray(reinterpret_cast<const char*>(in.data), in.length);
    return f;
}

using BlfTest::asc2logAvailable;
using BlfTest::pythonCanAvailable;

// Unlike BlfTest::runTool, this reports a timeout or a nonzero exit code as a test failure, with
// the tool's error output in the message. The output is returned even then, so the caller's own
// checks run too.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int64_t micros(const QString& seconds) {
    return BlfTest::microsOf(seconds);
}

// Frames as python-can reports them; times as in the file. Every line must
// be a frame.
std::vector<Frame> readWithPythonCan(const QString& path) {
    // The parser skips lines it does not understand and merely counts them. Requiring a count of 0
    // turns such a line into a failure that shows the whole output, rather than a puzzling
    // difference in the number of frames.
    int unread = 0;
    const QString out = run(kPython, {QStringLiteral(HX_SOURCE_DIR "/tests/trace/read_asc.py"), path});
    std::vector<Frame> frames = BlfTest::parseReaderLines(out, &unread);
    EXPECT_EQ(unread, 0) << out.toStdString();
    return frames;
}

// Frames as asc2log writes them; every line must be a frame.
std::vector<Frame> readWithAsc2log(const QString& path) {
    int unread = 0;
    const QString out = run("asc2log", {"-I", path});
    std::vector<Frame> frames = BlfTest::parseAsc2logLines(out, &unread);
    EXPECT_EQ(unread, 0) << out.toStdString();
    return frames;
}

// Field by field; times relative to the first frame read.
void expectSameFrames(const std::vector<Frame>& read, const std::vector<Frame>& expected, const char* reader,
                      bool compareRemoteLength) {
    // This guards the indexing below, but ASSERT only leaves this function: the calling test goes
    // on and must check sizes itself before it indexes.
    ASSERT_EQ(read.size(), expected.size()) << reader;
    for (size_t i = 0; i < read.size(); ++i) {
        const Frame& r = read[i];
        const Frame& e = expected[i];
        const std::string where = std::string(reader) + " frame " + std::to_string(i) + ": read " +
                                  describe(r).toStdString() + " expected " + describe(e).toStdString();
        // Both sides are taken relative to their own first frame, so files with different zero
        // points can be compared. A wrong time on the first frame itself does not show here.
        EXPECT_EQ(r.micros - read[0].micros, e.micros - expected[0].micros) << where;
        EXPECT_EQ(r.error, e.error) << where;
        EXPECT_EQ(r.channel, e.channel) << where;
        // For error frames only the time, the kind and the channel count; the remaining fields are
        // not compared.
        if (e.error)
            continue;
        EXPECT_EQ(r.rx, e.rx) << where;
        EXPECT_EQ(r.id, e.id) << where;
        EXPECT_EQ(r.extended, e.extended) << where;
        EXPECT_EQ(r.remote, e.remote) << where;
        EXPECT_EQ(r.fd, e.fd) << where;
        EXPECT_EQ(r.brs, e.brs) << where;
        EXPECT_EQ(r.data, e.data) << where;
        if (!e.remote || compareRemoteLength)
            EXPECT_EQ(r.dlc, e.dlc) << where;
    }
}

// Records the input messages with a real logger and returns the path. The configuration is set
// before start(), and stop() comes before the path is handed out, so the reader opens a file the
// logger has finished with.
QString recordFile(const QTemporaryDir& dir, const QString& name, bool absolute) {
    CANLogger logger(nullptr);
    CANLoggerConfig config;
    config.filePath = dir.filePath(name).toStdString();
    config.absoluteTimestamps = absolute;
    config.logExtraInfo = true;
    logger.setConfig(config);
    EXPECT_EQ(logger.start(), 0);
    for (const _HxVciMessage& m : inputMessages())
        logger.log(m);
    logger.stop();
    return dir.filePath(name);
}

std::vector<Frame> expectedFrames() {
    std::vector<Frame> frames;
    const auto messages = inputMessages();
    // Times become offsets from the first message: 0, 137, 1137, 1138 and so on. inputMessages()
    // builds the same list on each call, so these frames match what recordFile and exportFile put
    // in.
    const int64_t first = int64_t(TraceText::canRecord(messages.front()).timestamp);
    for (const _HxVciMessage& m : messages)
        frames.push_back(expectedFrame(m, int64_t(TraceText::canRecord(m).timestamp) - first));
    return frames;
}

// Relative files: python-can returns each difference as written.
std::vector<Frame> asDifferences(std::vector<Frame> frames) {
    // Starting from the first frame's own time makes its difference 0. The offsets 0, 137, 1137,
    // 1138 turn into 0, 137, 1000, 1.
    int64_t previous = frames.empty() ? 0 : frames.front().micros;
    for (Frame& f : frames) {
        const int64_t t = f.micros;
        f.micros = t - previous;
        previous = t;
    }
    return frames;
}

// Undoes asDifferences for a list that begins at 0: 0, 137, 1000, 1 add up to 0, 137, 1137, 1138
// again.
std::vector<Frame> cumulative(std::vector<Frame> frames) {
    int64_t sum = 0;
    for (Frame& f : frames)
        f.micros = (sum += f.micros);
    return frames;
}

// Predicts the times asc2log prints for a relative file, given frames with offsets from the first.
// With our input the four classic frames reach 1138; the first FD frame then gets 250000 instead
// of 251138, because the FD sum starts at 0. The next classic frame continues from 1138 and gets
// 1148, so the times may run backwards.
std::vector<Frame> asc2logRelativeTimes(const std::vector<Frame>& frames) {
    std::vector<Frame> read = frames;
    const std::vector<Frame> differences = asDifferences(frames);
    int64_t classicSum = 0;
    int64_t fdSum = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        // An error frame has fd false and so adds to the classic sum.
        int64_t& sum = read[i].fd ? fdSum : classicSum;
        sum += differences[i].micros;
        read[i].micros = sum;
    }
    return read;
}

// Writes the same messages through the export path instead of the logger. Every cell's text is
// "?", so the frames can come out right only if writeAsc uses the records stored in column 0.
QString exportFile(const QTemporaryDir& dir) {
    QStandardItemModel model;
    for (const _HxVciMessage& m : inputMessages()) {
        QList<QStandardItem*> row;
        for (int column = 0; column < 12; ++column)
            row << new QStandardItem("?");
        row[0]->setData(QByteArray(reinterpret_cast<const char*>(&m), sizeof m), TraceRecordRole);
        model.appendRow(row);
    }
    QFile file(dir.filePath("export.asc"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream stream(&file);
    EXPECT_TRUE(CommonFileManager::writeAsc(&model, stream, false));
    stream.flush();
    // The stream has been flushed, and the QFile closes when it goes out of scope here, before the
    // caller starts a reader on the path.
    return file.fileName();
}

} // namespace

TEST(AscInterop, PythonCanReadsRecorderAndExportFilesToTheFramesThatWentIn) {
    if (!pythonCanAvailable())
        GTEST_SKIP() << "python3-can is not installed for " << kPython;
    QTemporaryDir dir;
    const std::vector<Frame> expected = expectedFrames();
    expectSameFrames(readWithPythonCan(recordFile(dir, "abs.asc", true)), expected, "python-can absolute", true);
    // Relative: python-can returns the differences as written.
    const std::vector<Frame> relative = readWithPythonCan(recordFile(dir, "rel.asc", false));
    // Summing up first allows the same comparison as for the absolute file.
    expectSameFrames(cumulative(relative), expected, "python-can relative", true);
    // Repeated although expectSameFrames checks it, because its ASSERT does not end this test and
    // the loop below indexes both lists.
    ASSERT_EQ(relative.size(), expected.size());
    // The raw differences are compared as well: the check above is relative to the first frame and
    // would not notice a first line that does not start at 0.
    const auto differences = asDifferences(expected);
    for (size_t i = 0; i < relative.size(); ++i)
        EXPECT_EQ(relative[i].micros, differences[i].micros) << i;
    expectSameFrames(readWithPythonCan(exportFile(dir)), expected, "python-can export", true);
}

TEST(AscInterop, Asc2logReadsRecorderAndExportFilesToTheFramesThatWentIn) {
    if (!asc2logAvailable())
        GTEST_SKIP() << "asc2log (can-utils) is not installed";
    QTemporaryDir dir;
    const std::vector<Frame> expected = expectedFrames();
    // asc2log writes a remote frame's length only when it is not 0.
    expectSameFrames(readWithAsc2log(recordFile(dir, "abs.asc", true)), expected, "asc2log absolute", true);
    // Relative: asc2log adds the differences up, but keeps one running sum
    // for classic lines (error frames included) and another for CAN FD
    // lines, each adding only the differences of its own kind. The file is
    // right (python-can reads it to the same times); expected by that rule.
    expectSameFrames(readWithAsc2log(recordFile(dir, "rel.asc", false)), asc2logRelativeTimes(expected),
                     "asc2log relative", true);
    // The export needs no special rule for its times and is held to the plain expected frames,
    // like the absolute recording.
    expectSameFrames(readWithAsc2log(exportFile(dir)), expected, "asc2log export", true);
}

TEST(CsvInterop, PythonCsvReadsTheRecorderCsv) {
    // The csv module belongs to Python's standard library, so the interpreter is enough and
    // python-can is not asked for.
    if (!QFile::exists(kPython))
        GTEST_SKIP() << kPython << " is missing";
    QTemporaryDir dir;
    CANLogger logger(nullptr);
    CANLoggerConfig config;
    config.filePath = dir.filePath("t.csv").toStdString();
    config.csvFormat = true;
    config.logExtraInfo = true;
    logger.setConfig(config);
    ASSERT_EQ(logger.start(), 0);
    const auto messages = inputMessages();
    for (const _HxVciMessage& m : messages)
        logger.log(m);
    logger.stop();
    // Prints the number of header columns, then for each data row the time, id, length, data
    // without blanks, type and extra text, joined by semicolons. A row with too few fields raises
    // an error in Python, which run() reports through the exit code.
    const QString script = "import csv,sys\n"
                           "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                           "print(len(rows[0]))\n"
                           "for r in rows[1:]: print(';'.join([r[0],r[2],r[5],r[6].replace(' ',''),r[7],r[8]]))\n";
    const QStringList lines = run(kPython, {"-c", script, dir.filePath("t.csv")}).split('\n', Qt::SkipEmptyParts);
    // One line for the header count and one per message; the loop therefore reads line i + 1 for
    // message i.
    ASSERT_EQ(lines.size(), int(messages.size()) + 1);
    EXPECT_EQ(lines[0], "8");
    const std::vector<Frame> expected = expectedFrames();
    for (size_t i = 0; i < messages.size(); ++i) {
        const QStringList c = lines[int(i) + 1].split(';');
        // split() keeps empty parts, so a frame without data still gives six fields.
        ASSERT_EQ(c.size(), 6);
        const _HxVciCanDataType can = TraceText::canRecord(messages[i]);
        // The recorder's CSV times are offsets from the first message too, so they equal the
        // expected offsets directly. The other columns are compared with the raw record, not with
        // the ASC view of it.
        EXPECT_EQ(micros(c[0]), expected[i].micros) << i;
        EXPECT_EQ(c[1].mid(2).toUInt(nullptr, 16), can.id) << i;
        EXPECT_EQ(c[2].toInt(), can.dataLength) << i;
        // A remote frame has a length but no payload, so its data column is left unchecked.
        if (!(can.flags & HxVciCanFlagRemote))
            EXPECT_EQ(QByteArray::fromHex(c[3].toLatin1()),
                      QByteArray(reinterpret_cast<const char*>(can.data), can.dataLength))
                << i;
        EXPECT_EQ(c[4].contains("EXT"), bool(can.flags & HxVciCanFlagExtended)) << i;
        EXPECT_EQ(c[5], "Index:" + QString::number(messages[i].deviceIndex)) << i;
    }
}

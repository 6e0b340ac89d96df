/*
 * Drives a channel tester from three sides: the transmit frames it builds from a script and a DBC,
 * the CAN records handed to onCanMessages(), and whole test cycles judged by their log lines and
 * status. A test fills a TestInfo, gets its tester from makeTester() and, if it needs a running
 * test, calls start(); records count only between start() and stop(). Frames and the error log's
 * file name use the zero-based channel, while log lines count from one, so key 0x0000 appears as
 * CAN1.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <chrono>

#include "DcuTesterFixture.h"
#include "dcu/MismatchLineLimiter.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciWireFrame.h"

using namespace DCUTest;

namespace {

// The subclasses add nothing; they sort the tests into suites that can be run separately.
class DcuTesterFrames : public DcuTesterFixture {};
class DcuTesterReception : public DcuTesterFixture {};
class DcuTesterCycle : public DcuTesterFixture {};

// The 80-byte record inside a transmit frame: after the 8-byte header.
_HxVciCanDataType recordOf(const Common::SendFrame& frame) {
    _HxVciCanDataType record;
    // A frame is only as long as its payload needs, so often just the front part of the record is
    // filled. Read data only up to dataLength. The frame must be at least FramingSize bytes long,
    // or the unsigned subtraction wraps.
    const size_t available = frame.data.size() - HxVciWireFrame::FramingSize;
    std::memcpy(&record, frame.data.data() + HxVciWireFrame::HeaderSize, std::min(available, sizeof record));
    return record;
}

} // namespace

TEST_F(DcuTesterFrames, FlagsOfTheFdTestFileAgreeWithItsGoldenView) {
    const QString dbc = HxTest::testDataPath(QStringLiteral("dbc/fd_test.dbc"));
    // Has to come before makeTester(): the tester builds its frame lists when it is constructed,
    // from the DBC already loaded under the script's path.
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, QString()));
    QFile golden(HxTest::testDataPath(QStringLiteral("dbc-golden/fd_test.dbc.json")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QJsonArray messages = QJsonDocument::fromJson(golden.readAll()).object().value("messages").toArray();
    ASSERT_FALSE(messages.isEmpty());

    TestInfo info;
    info.script.dbcFilePath = dbc;
    // With a period of 0 each message becomes a one-shot frame, so all of them end up in the wake
    // sequence in this order and can be compared by index.
    for (const QJsonValue& m : messages)
        info.script.wakeMessages.push_back({uint32_t(m.toObject().value("frame_id").toInt()), 0, 0,
                                            QByteArray::fromHex("0102030405060708")});
    DcuChannelTester& tester = makeTester(info, 0x0001);
    const auto& frames = tester.wakeSequenceFrameList();
    ASSERT_EQ(frames.size(), size_t(messages.size()));
    for (int i = 0; i < messages.size(); ++i) {
        const QJsonObject m = messages[i].toObject();
        const _HxVciCanDataType record = recordOf(frames[size_t(i)]);
        SCOPED_TRACE(m.value("name").toString().toStdString());
        EXPECT_EQ(record.id, uint32_t(m.value("frame_id").toInt()));
        EXPECT_EQ((record.flags & HxVciCanFlagExtended) != 0, m.value("is_extended_frame").toBool());
        EXPECT_EQ((record.flags & HxVciCanFlagFd) != 0, m.value("is_fd").toBool());
        EXPECT_EQ(record.dataLength, 8);
        EXPECT_EQ(record.kind, 0);
        EXPECT_EQ(record.timestamp, 0u);
        EXPECT_EQ(frames[size_t(i)].data[4], 1) << "the tester's channel";
        EXPECT_EQ(frames[size_t(i)].key, Common::Utils::makeUtilsKey(0x2025, 0x0001, record.id));
    }
}

TEST_F(DcuTesterFrames, FlagsDataAndKeysFromTheDbcMessage) {
    DbcMessageMap map;
    auto add = [&](uint32_t id, bool extended, bool fd, bool brs, bool remote) {
        DbcMessage m;
        m.id = id;
        m.extended = extended;
        m.canFd = fd;
        m.brs = brs;
        m.remote = remote;
        map.insert(id, m);
    };
    add(0x100, false, false, false, false);
    add(0x101, false, false, true, false); // bit-rate switch without the FD attribute
    add(0x102, true, true, false, false);
    add(0x103, false, false, false, true); // remote
    add(0x104, true, true, true, false);
    DcuChannelTester& tester = makeTester(script(), 0x0102);
    const std::vector<TestMessage> messages = {
        {0x100, 10, 3, QByteArray::fromHex("a1b2")}, {0x101, 0, 0, QByteArray::fromHex("01")},
        {0x102, 0, 0, QByteArray(12, '\x5a')},     {0x103, 0, 0, QByteArray::fromHex("11223344")},
        {0x104, 0, 0, {}},                          {0x999, 0, 0, QByteArray::fromHex("01")}, // not in the DBC
        {0x100, 20, 0, QByteArray::fromHex("ff")}};
    // The map is passed in directly, so this test needs no DBC file to be loaded.
    const auto frames = tester.buildFrames(messages, map);
    ASSERT_EQ(frames.size(), 6u) << "the message the DBC lacks is left out";
    // The flags add up from the message's attributes: extended gives 0x01, remote 0x02, bit-rate
    // switch 0x08 and FD 0x40. Message 0x101 has only the bit-rate switch and still gets 0x48, as
    // the switch brings the FD flag with it. The remote message 0x103 keeps its length of 4, but
    // its bytes are sent as zeros.
    struct Expect {
        uint32_t id;
        uint8_t flags, length;
        QByteArray data;
    } expected[] = {{0x100, 0x00, 2, QByteArray::fromHex("a1b2")},
                    {0x101, 0x48, 1, QByteArray::fromHex("01")},
                    {0x102, 0x41, 12, QByteArray(12, '\x5a')},
                    {0x103, 0x02, 4, QByteArray(4, '\0')},
                    {0x104, 0x49, 0, {}},
                    {0x100, 0x00, 1, QByteArray::fromHex("ff")}};
    // The expected rows already leave out 0x999, so both lists run on the same index.
    for (size_t i = 0; i < frames.size(); ++i) {
        const _HxVciCanDataType record = recordOf(frames[i]);
        EXPECT_EQ(record.id, expected[i].id) << i;
        EXPECT_EQ(record.flags, expected[i].flags) << i;
        EXPECT_EQ(record.dataLength, expected[i].length) << i;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(record.data), record.dataLength), expected[i].data) << i;
        EXPECT_EQ(frames[i].data[4], 2) << "0-based channel of key 0x0102";
        // Only the used data bytes are in the frame: two bytes of data make 27 bytes in all.
        EXPECT_EQ(frames[i].data.size(), 25u + record.dataLength);
        EXPECT_EQ(frames[i].key, DcuChannelTester::makeSendFrameKey(0x0102, expected[i].id));
    }
    EXPECT_EQ(frames[0].periodMs, 10u);
    EXPECT_EQ(frames[0].delayMs, 3u);
    // The key depends on channel and identifier, not on the data, which is a1b2 in one frame and
    // ff in the other.
    EXPECT_EQ(frames[0].key, frames[5].key) << "equal identifiers, equal keys";
}

TEST_F(DcuTesterFrames, ScriptSplitsPeriodicAndOneShotWakeFramesAndRefusesOversizedData) {
    TestInfo info = script();
    // A period above 0 sends a message to the periodic list, a period of 0 to the wake sequence.
    // The same identifier may stand in both, as 0x500 does. 65 bytes are one more than a CAN FD
    // frame can carry, so 0x501 gives no frame, and neither does 0x777.
    info.script.wakeMessages = {{0x500, 100, 0, QByteArray::fromHex("01")},
                                {0x500, 0, 5, QByteArray::fromHex("02")},
                                {0x501, 0, 0, QByteArray(65, '\x01')},
                                {0x777, 50, 0, {}}};
    DcuChannelTester& tester = makeTester(info);
    EXPECT_EQ(tester.periodicWakeFrameList().size(), 1u);
    EXPECT_EQ(tester.wakeSequenceFrameList().size(), 1u);
    EXPECT_EQ(tester.sleepFrameList().size(), 1u);
    m_device.reset(); // the tester keeps its share

    // No DBC loaded under the path: no frame at all.
    info.script.dbcFilePath = QStringLiteral("/not/loaded.dbc");
    // The messages are the same as before; only the DBC path differs.
    auto none = std::make_unique<DcuChannelTester>(0, info, std::make_shared<HxVciDevice>(0, 2, 0));
    EXPECT_TRUE(none->periodicWakeFrameList().empty());
    EXPECT_TRUE(none->wakeSequenceFrameList().empty());
    EXPECT_TRUE(none->sleepFrameList().empty());
}

TEST_F(DcuTesterFrames, ErrorLogFileUsesTheZeroBasedChannel) {
    DcuChannelTester& tester = makeTester(script(), 0x0000);
    const QFileInfo file(tester.errorLogPath());
    EXPECT_EQ(file.absolutePath(), QDir::current().absoluteFilePath(QStringLiteral("logs")));
    // The optional number before the extension keeps names apart when two testers of one channel
    // start within the same second.
    const QRegularExpression name(QStringLiteral("^Dev0_CAN0_Err_\\d{8}_\\d{6}(_\\d+)?\\.txt$"));
    EXPECT_TRUE(name.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
    const QString path = tester.errorLogPath();
    // A second tester of the channel within the same second writes a file of its own.
    DcuChannelTester second(0x0000, script(), m_device);
    EXPECT_NE(second.errorLogPath(), path);
    EXPECT_TRUE(name.match(QFileInfo(second.errorLogPath()).fileName()).hasMatch());
    // Destroying the tester ends its log, so the file can be judged in its final state. That is
    // why path was copied before.
    m_tester.reset();
    EXPECT_TRUE(QFile::exists(path)) << "an empty file for a tester without errors";
    EXPECT_EQ(QFileInfo(path).size(), 0);

    DcuChannelTester noDevice(0, script(), nullptr);
    EXPECT_TRUE(noDevice.errorLogPath().isEmpty());
    QString error;
    // Connected before start(), because the error is reported during that call.
    QObject::connect(&noDevice, &DcuChannelTester::sigTestError, [&](const QString& e) { error = e; });
    EXPECT_FALSE(noDevice.start());
    EXPECT_EQ(error, QStringLiteral(" Invalid device handle."));
}

TEST_F(DcuTesterReception, CountsOnlyWhatTheEcuSaysOnItsChannel) {
    // Unscaled: the 3 s online window must outlast whatever this machine
    // takes between a frame and the look at the status. The test ends the
    // long Wake itself, so nothing here waits for it.
    DcuChannelTester::setTimeScale(1.0);
    TestInfo info = script();
    info.script.steps = {{1, 600}}; // a long Wake hold; the test stops it
    info.script.wakeTimeout = 600;
    DcuChannelTester& tester = makeTester(info, 0x0001);
    tester.onCanMessages({message(1, 0x3A0, HxVciCanKindRx), message(1, 0x3A0, HxVciCanKindError)});
    EXPECT_EQ(tester.currentStatus(), ChannelStatus()) << "nothing counts before start";

    ASSERT_TRUE(tester.start());
    // One record of this batch may count: the last, an error on channel 1 with an ordinary
    // identifier. Neither the frame received on channel 0 nor the echo of a sent frame makes the
    // ECU online.
    tester.onCanMessages({message(0, 0x3A0, HxVciCanKindRx),      // another channel
                          message(0, 0x3A0, HxVciCanKindError),   // another channel
                          message(1, 0x500, HxVciCanKindTx),      // our own echo
                          message(1, 0x1FFFFFFF, HxVciCanKindError), // not counted
                          message(1, 0x123, HxVciCanKindError)});
    ChannelStatus status = tester.currentStatus();
    EXPECT_EQ(status.canErrors, 1u);
    EXPECT_FALSE(status.ecuOnline) << "no received frame of the ECU yet";

    tester.onCanMessages({message(1, 0x3A1, HxVciCanKindRx)});
    status = tester.currentStatus();
    EXPECT_TRUE(status.ecuOnline);
    EXPECT_EQ(status.state, int(Running));
    // stop() ends the run long before the 600 s are over.
    tester.stop();
    EXPECT_EQ(tester.testState(), int(Aborted));
    tester.onCanMessages({message(1, 0x123, HxVciCanKindError)});
    EXPECT_EQ(tester.currentStatus().canErrors, 1u) << "nothing counts after stop";
}

TEST_F(DcuTesterReception, MismatchingSignalsCountAndLogEachWithPlacementFromTheDbc) {
    TestInfo info = script();
    info.script.steps = {{1, 600}};
    info.script.wakeTimeout = 600;
    // Only name and expected raw value are set here. Position, size and byte order come from the
    // DBC, so a signal that the DBC lacks cannot be checked.
    DbcSignal door, lock, window, ghost;
    door.name = QStringLiteral("DoorState");
    door.rawValue = 1;
    lock.name = QStringLiteral("LockState");
    lock.rawValue = 2;
    window.name = QStringLiteral("WindowPos"); // Motorola, 23|16
    window.rawValue = 0x1234;
    ghost.name = QStringLiteral("NoSuchSignal");
    // The missing signal here and the missing message below each bring one warning, two in all.
    info.script.monitorSignals.insert(0x3A0, {door, lock, window, ghost});
    info.script.monitorSignals.insert(0x7FF, {door}); // a message the DBC lacks
    DcuChannelTester& tester = makeTester(info);
    ASSERT_TRUE(tester.start());
    // The line is awaited because it need not be there yet when start() returns.
    ASSERT_TRUE(HxTest::waitUntil([&] { return hasLine(QStringLiteral("[Dev0/CAN1] Test Started.")); }));

    // The first two bytes hold the door and the lock, 1 and 2. The next two are read with the high
    // byte first and give 0x1234 for the window.
    tester.onCanMessages({message(0, 0x3A0, HxVciCanKindRx, QByteArray::fromHex("0102123400000000"))});
    EXPECT_EQ(tester.currentStatus().crcErrors, 0u) << "every signal as expected";
    tester.onCanMessages({message(0, 0x3A0, HxVciCanKindRx, QByteArray::fromHex("0705123400000000"))});
    // Signals are counted, not frames: one frame with 07 and 05 in place of 01 and 02 adds two
    // errors.
    EXPECT_EQ(tester.currentStatus().crcErrors, 2u);
    EXPECT_TRUE(hasLine(QStringLiteral("[Dev0/CAN1] [Signal Monitor] Signal Mismatch ID:0x3a0 DoorState Exp:1 Act:7")));
    EXPECT_TRUE(hasLine(QStringLiteral("[Dev0/CAN1] [Signal Monitor] Signal Mismatch ID:0x3a0 LockState Exp:2 Act:5")));
    EXPECT_EQ(countContaining(QStringLiteral("is not in the DBC file; it is not checked.")), 2)
        << "one warning per signal that cannot be placed";
    const QString path = tester.errorLogPath();
    tester.stop();
    // The log is complete only once the tester is gone, so it is destroyed before the file is
    // read.
    m_tester.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fileLines = file.readAll().split('\n');
    int found = 0;
    for (const QByteArray& line : fileLines)
        if (line.endsWith("[Dev0/CAN1] [Signal Monitor] Signal Mismatch ID:0x3a0 DoorState Exp:1 Act:7") ||
            line.endsWith("[Dev0/CAN1] [Signal Monitor] Signal Mismatch ID:0x3a0 LockState Exp:2 Act:5")) {
            ++found;
            EXPECT_EQ(line.indexOf(" [Dev0/CAN1]"), 23) << "after the time text";
        }
    EXPECT_EQ(found, 2);
}

TEST_F(DcuTesterReception, MismatchFloodReachesTheFileWholeAndTheWindowSummarised) {
    TestInfo info = script();
    info.script.steps = {{1, 600}};
    info.script.wakeTimeout = 600;
    DbcSignal door;
    door.name = QStringLiteral("DoorState");
    door.rawValue = 1;
    info.script.monitorSignals.insert(0x3A0, {door});
    DcuChannelTester& tester = makeTester(info);
    ASSERT_TRUE(tester.start());
    constexpr int Flood = 5000;
    const auto floodStart = std::chrono::steady_clock::now();
    // One byte is enough for DoorState, so every short frame is checked and every one is a
    // mismatch.
    for (int i = 0; i < Flood; ++i)
        tester.onCanMessages({message(0, 0x3A0, HxVciCanKindRx, QByteArray::fromHex("09"))});
    EXPECT_EQ(tester.currentStatus().crcErrors, uint32_t(Flood));
    const QString path = tester.errorLogPath();
    tester.stop();
    // The summaries are counted below, so the run must have finished and written its last lines.
    ASSERT_TRUE(waitFinished());
    // At most one window's worth per window the flood lasted, however long
    // this machine took for it.
    const auto floodMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodStart).count();
    // Whole windows that fit into the time, plus one for the window that has only begun.
    const int windows = int(uint64_t(floodMs) / MismatchLineLimiter::WindowMs) + 1;
    EXPECT_LE(countContaining(QStringLiteral("Signal Mismatch ID:0x3a0")), windows * MismatchLineLimiter::LinesPerWindow);
    // The flood fills at least its first window, so fewer lines than one window allows would mean
    // that too much was held back.
    EXPECT_GE(countContaining(QStringLiteral("Signal Mismatch ID:0x3a0")), MismatchLineLimiter::LinesPerWindow);
    // The lines held back are named in summaries; together they are all.
    int summarised = 0;
    for (const QString& text : texts()) {
        const int at = text.indexOf(QStringLiteral("... "));
        // Takes the number that follows the dots: "... 40 more mismatches" gives 40.
        if (at >= 0 && text.contains(QStringLiteral("more mismatches of 0x3a0 DoorState, see error log")))
            summarised += text.mid(at + 4).section(QLatin1Char(' '), 0, 0).toInt();
    }
    // Each mismatch is either shown as a line or counted in a summary, never both and never
    // neither.
    EXPECT_EQ(summarised + countContaining(QStringLiteral("Signal Mismatch ID:0x3a0")), Flood);
    m_tester.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int fileMismatches = 0;
    // The comparison gives true or false and adds 1 or 0.
    for (const QByteArray& line : file.readAll().split('\n'))
        fileMismatches += line.endsWith("[Dev0/CAN1] [Signal Monitor] Signal Mismatch ID:0x3a0 DoorState Exp:1 Act:9");
    EXPECT_EQ(fileMismatches, Flood) << "the error log holds every mismatch";
}

// Without steps there is nothing that could fail, so each of the three cycles ends at once as a
// success.
TEST_F(DcuTesterCycle, ScriptWithoutStepsCountsEveryCycleAsSuccess) {
    TestInfo info = script();
    info.script.repeat = 3;
    DcuChannelTester& tester = makeTester(info);
    ASSERT_TRUE(tester.start());
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(hasLine(QStringLiteral("[Dev0/CAN1] Test Summary: PASSED\n    Total Cycles: 3\n    Success: 3\n"
                                       "    Fail: 0\n    CAN Errors: 0\n    CRC Errors: 0")));
    EXPECT_EQ(tester.testState(), int(Passed));
    EXPECT_TRUE(tester.isRunning()) << "running stays set until stop";
    tester.stop();
    // stop() sets Aborted even after a test that has passed, so a result has to be read before it.
    EXPECT_EQ(tester.testState(), int(Aborted));
}

TEST_F(DcuTesterCycle, StopDuringTheFirstWakeWaitAbortsWithoutCounting) {
    TestInfo info = script();
    // A repeat of 0 means no limit and is written as "Inf" in the log lines.
    info.script.repeat = 0;
    info.script.wakeTimeout = 600;
    info.script.steps = {{1, 5}};
    // Binding the test is what lets getStatuses() show this tester's state at the end.
    DcuTestDataManager::getInstance()->bindTest(0x0000, info);
    DcuChannelTester& tester = makeTester(info);
    ASSERT_TRUE(tester.start());
    // Waits until the phase has begun, so that stop() falls into the wait for an answer and not
    // before it.
    ASSERT_TRUE(HxTest::waitUntil([&] { return countContaining(QStringLiteral("Phase Started")) == 1; }));
    tester.stop();
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(hasLine(QStringLiteral("[Dev0/CAN1] [Cycle 1/Inf] [1/1 Wake] Phase Started (Duration: 5s, "
                                       "Timeout: 600s)...")));
    // The interrupted phase still writes its failure line, but neither counter moves: the cycle is
    // counted neither as failed nor as successful.
    EXPECT_TRUE(hasLine(QStringLiteral("[Dev0/CAN1] [Cycle 1/Inf] [1/1 Wake] FAILED: No ECU response within 600s.")));
    EXPECT_EQ(texts().last(), QStringLiteral("[Dev0/CAN1] Test Aborted by User."));
    EXPECT_EQ(lines().back().color, QColor(Qt::gray));
    const ChannelStatus status = tester.currentStatus();
    EXPECT_EQ(status.failCount, 0u);
    EXPECT_EQ(status.successCount, 0u);
    EXPECT_EQ(status.state, int(Aborted));
    EXPECT_EQ(DcuTestDataManager::getInstance()->getStatuses().at(0).state, int(Aborted))
        << "a run the user stops shows Aborted";
}

TEST_F(DcuTesterCycle, NoAnswerFailsTheCycleAndEndsTheTest) {
    TestInfo info = script();
    info.script.repeat = 5;
    // Two steps are planned, but the first gets no answer, so the second never starts and the text
    // stays at "1/2".
    info.script.steps = {{1, 1}, {0, 1}};
    DcuTestDataManager::getInstance()->bindTest(0x0000, info);
    DcuChannelTester& tester = makeTester(info);
    ASSERT_TRUE(tester.start());
    ASSERT_TRUE(waitFinished());
    const QStringList all = texts();
    EXPECT_TRUE(all.contains(QStringLiteral("[Dev0/CAN1] [Cycle 1/5] [1/2 Wake] FAILED: No ECU response within 2s.")));
    EXPECT_TRUE(all.contains(QStringLiteral("[Dev0/CAN1] Cycle 1/5 Failed.")));
    EXPECT_TRUE(all.contains(QStringLiteral("[Dev0/CAN1] Stopping test due to failure.")));
    // The total is the number of cycles run, 1, and not the 5 that were asked for.
    EXPECT_EQ(all.last(), QStringLiteral("[Dev0/CAN1] Test Summary: FAILED\n    Total Cycles: 1\n    Success: 0\n"
                                         "    Fail: 1\n    CAN Errors: 0\n    CRC Errors: 0"));
    EXPECT_EQ(lines().back().color, QColor("red"));
    // The final state is published when the run ends and survives the stop.
    EXPECT_EQ(DcuTestDataManager::getInstance()->getStatuses().at(0).state, int(Failed));
    tester.stop();
    EXPECT_EQ(DcuTestDataManager::getInstance()->getStatuses().at(0).state, int(Failed));
    // The two states part here: the published one keeps Failed as the result of the run, while the
    // tester's own state becomes Aborted.
    EXPECT_EQ(tester.testState(), int(Aborted));
}

// A repeat of 2^31 or more is a number of cycles, not a negative limit.
TEST_F(DcuTesterCycle, HugeRepeatRunsItsCycles) {
    TestInfo info = script();
    // Read as a signed 32-bit number this would be -1294967296. The script has no steps, so cycles
    // follow each other quickly and two successes are soon reached.
    info.script.repeat = 3000000000u;
    DcuChannelTester& tester = makeTester(info);
    ASSERT_TRUE(tester.start());
    ASSERT_TRUE(HxTest::waitUntil([&] { return tester.currentStatus().successCount >= 2; }));
    // During the run the status gives the number of cycles asked for, unlike the summary at the
    // end.
    EXPECT_EQ(tester.currentStatus().totalCycles, 3000000000u);
    EXPECT_FALSE(finished());
    tester.stop();
    // Checked without waiting: when stop() returns, the run has ended and its last line is
    // written.
    EXPECT_TRUE(finished());
    EXPECT_EQ(texts().last(), QStringLiteral("[Dev0/CAN1] Test Aborted by User."));
}

// The tester's cycles against a simulated door control unit: one scenario
// per row, each checked by state, summary and counters.

#include <QRegularExpression>
#include <chrono>

#include "DcuSimFixture.h"

using namespace DCUTest;
using HxDcuSim::CycleFault;

namespace {

// Each of these helpers describes one cycle of the unit, and a scenario lists them in cycle order.
// Cycles past the end of the list are healthy: the ContinueOnFailure row gives one fault and
// expects two successes.
CycleFault ok() { return CycleFault(); }
CycleFault noAnswer() {
    CycleFault f;
    f.neverAnswer = true;
    return f;
}
// The time is the unit's own and is not scaled. With 30 ms and a keep-alive limit of 1000 ms,
// scaled to 100 ms, the loss shows well inside the Wake phase of 3 s, which lasts 300 ms here.
CycleFault stopAfter(int ms) {
    CycleFault f;
    f.stopAfterMs = ms;
    return f;
}
CycleFault keepTalking() {
    CycleFault f;
    f.keepTalkingAfterSleep = true;
    return f;
}
CycleFault errorFrames(std::vector<uint32_t> ids) {
    CycleFault f;
    f.errorFrames = std::move(ids);
    return f;
}
// Each entry is id, start bit, size and value: 7 goes into the 8 bits from bit 0 and 5 into the 4
// bits from bit 8. These are the Act values that the mismatch row expects for DoorState and
// LockState.
CycleFault wrongDoorAndLock() {
    CycleFault f;
    f.wrongValues = {{0x3A0, 0, 8, 7}, {0x3A0, 8, 4, 5}};
    return f;
}

// The rows fill these fields by position and leave off the tail, so a new field belongs at the
// end, with a default that suits the existing rows. The defaults describe three passing cycles.
struct Scenario {
    const char* name;
    std::vector<CycleFault> faults;
    uint32_t repeat = 3;
    bool continueOnFailure = false;
    bool monitorSignals = false;
    // expected
    int state = Passed;
    uint32_t total = 3, success = 3, fail = 0, canErrors = 0;
    bool crcErrors = false; // some (always in pairs) or none
    // Used as a regular expression on the whole log joined by newlines, so brackets and dots need
    // escaping and a pattern may span several lines.
    const char* line = nullptr; // a line the log must hold
    int keepAliveMs = 0;        // the script's keep-alive limit; 0: the fixture's
};

class DcuTesterScenario : public DcuSimFixture, public ::testing::WithParamInterface<Scenario> {};

} // namespace

// Drives a single tester without the engine and compares four views of the outcome: the tester's
// status, its log, the state held by the data manager and the frames the unit counted.
TEST_P(DcuTesterScenario, EndsWithTheRightStateSummaryAndCounters) {
    const Scenario& s = GetParam();
    auto ecuPeer = startWithEcu(0, ecu(s.faults));
    openDevice();
    TestInfo info = script(s.repeat);
    info.script.continueOnFailure = s.continueOnFailure;
    if (s.keepAliveMs > 0)
        info.script.wakeKeepAliveIntervalMs = s.keepAliveMs;
    if (s.monitorSignals) {
        // The expected raw values are 1 and 2, so the 7 and 5 of wrongDoorAndLock() miss both and
        // every wrong frame counts as two mismatches.
        DbcSignal door, lock;
        door.name = QStringLiteral("DoorState");
        door.rawValue = 1;
        lock.name = QStringLiteral("LockState");
        lock.rawValue = 2;
        info.script.monitorSignals.insert(0x3A0, {door, lock});
    }
    DcuTestDataManager::getInstance()->bindTest(0x0000, info);
    Run run = makeRun(0x0000, info);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.tester->start());
    ASSERT_TRUE(waitUntil([&] { return run.done(); }, 30000)) << run.texts().join('\n').toStdString();
    const auto elapsed = std::chrono::steady_clock::now() - started;

    const ChannelStatus status = run.tester->currentStatus();
    const QString all = run.texts().join('\n');
    SCOPED_TRACE(all.toStdString());
    EXPECT_EQ(status.state, s.state);
    // The current cycle is how far the run came and the total is what the script asked for: the
    // NoAnswer row ends with 2 of 3.
    EXPECT_EQ(status.currentCycle, s.total);
    EXPECT_EQ(status.totalCycles, s.repeat);
    EXPECT_EQ(status.successCount, s.success);
    EXPECT_EQ(status.failCount, s.fail);
    EXPECT_EQ(status.canErrors, s.canErrors);
    // How many wrong frames arrive depends on timing, so only their presence and the even count
    // are fixed. The summary check below therefore takes the number from the status.
    if (s.crcErrors) {
        EXPECT_GT(status.crcErrors, 0u);
        EXPECT_EQ(status.crcErrors % 2, 0u) << "both signals of every wrong frame";
    } else {
        EXPECT_EQ(status.crcErrors, 0u);
    }
    EXPECT_TRUE(run.has(summary(QStringLiteral("[Dev0/CAN1]"), s.state == Passed, int(s.total), int(s.success),
                                int(s.fail), int(s.canErrors), int(status.crcErrors))));
    if (s.line) {
        const QRegularExpression pattern(QString::fromUtf8(s.line));
        EXPECT_TRUE(pattern.match(all).hasMatch()) << s.line;
    }
    // The failure count matters here: a run can end as Failed on CAN or CRC errors alone, with all
    // cycles successful, and then there is no stopping line.
    if (s.state == Failed && !s.continueOnFailure && s.fail > 0)
        EXPECT_TRUE(run.has(QStringLiteral("[Dev0/CAN1] Stopping test due to failure.")));
    // The data manager holds the final state the run published.
    EXPECT_EQ(DcuTestDataManager::getInstance()->getStatuses().at(0).state, s.state);
    // The interval is waited between cycles only: twice for three.
    if (s.total == 3 && s.fail == 0)
        EXPECT_GE(elapsed, std::chrono::milliseconds(int(2 * 500 * TimeScale)));
    // The unit counts one wake-up per cycle that was started, including failed ones, so this also
    // shows that no cycle ran after a stop.
    EXPECT_EQ(ecuPeer->counters().wakeUps, uint64_t(s.total));
    EXPECT_GT(ecuPeer->counters().receivedById[0x500], 0u);
    run.tester->stop();
    EXPECT_EQ(DcuTestDataManager::getInstance()->getStatuses().at(0).state, s.state)
        << "the stop after a finished run does not overwrite it";
}

// One error frame fails a run whose three cycles all succeed, while frames with id 0x1FFFFFFF are
// not counted and the run passes. In BusActiveAfterSleep either 0x3a0 or 0x3a1 may come first once
// the grace is over, so the pattern accepts both. The lambda turns the row's name into the test's
// name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cycles, DcuTesterScenario,
    ::testing::Values(
        Scenario{"ThreePassingCycles", {}},
        Scenario{"NoAnswer", {ok(), noAnswer()}, 3, false, false, Failed, 2, 1, 1, 0, false,
                 R"(\[Dev0/CAN1\] \[Cycle 2/3\] \[1/2 Wake\] FAILED: No ECU response within 20s\.)"},
        Scenario{"KeepAliveLoss", {stopAfter(30)}, 3, false, false, Failed, 1, 0, 1, 0, false,
                 R"(\[Cycle 1/3\] \[1/2 Wake\] FAILED: Signal lost! No Rx for 1000ms\.)", 1000},
        Scenario{"BusActiveAfterSleep", {keepTalking()}, 3, false, false, Failed, 1, 0, 1, 0, false,
                 R"(\[2/2 Sleep\] FAILED: Bus active! Recv: ID=0x3a(0 Data=\[01 02 12 34 7d 00 00 00\]|1 Data=\[00 00 00 00 00 00 00 00\]))"},
        Scenario{"OneErrorFrame", {ok(), errorFrames({0x123})}, 3, false, false, Failed, 3, 3, 0, 1},
        Scenario{"IgnoredErrorFrames", {errorFrames({0x1FFFFFFF, 0x1FFFFFFF})}, 3, false, false, Passed, 3, 3, 0,
                 0},
        Scenario{"TwoMismatchingSignals", {wrongDoorAndLock()}, 3, false, true, Failed, 3, 3, 0, 0, true,
                 R"(Signal Mismatch ID:0x3a0 DoorState Exp:1 Act:7(.|\n)*Signal Mismatch ID:0x3a0 LockState Exp:2 Act:5)"},
        Scenario{"FailureEndsTheTest", {noAnswer()}, 3, false, false, Failed, 1, 0, 1},
        Scenario{"ContinueOnFailure", {noAnswer()}, 3, true, false, Failed, 3, 2, 1, 0, false,
                 R"(\[Dev0/CAN1\] Cycle 1/3 Failed\.)"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// TEST_F cannot use the parameterised fixture, so the single cases get a plain one.
class DcuTesterE2e : public DcuSimFixture {};

TEST_F(DcuTesterE2e, EndlessTestCountsCyclesUntilStopped) {
    auto ecuPeer = startWithEcu(0, ecu());
    openDevice();
    Run run = makeRun(0x0000, script(0));
    ASSERT_TRUE(run.tester->start());
    ASSERT_TRUE(waitUntil([&] { return run.tester->currentStatus().successCount >= 2; }, 30000));
    run.tester->stop();
    // Asked without waiting: by the time stop() returns, the finish signal must have been sent.
    // The fixture connects it directly, so the flag is set in the emitting thread and needs no
    // event loop.
    ASSERT_TRUE(run.done());
    EXPECT_TRUE(run.has(QStringLiteral("[Dev0/CAN1] [Cycle 1/Inf] [1/2 Wake] Phase Started (Duration: 3s, "
                                       "Timeout: 20s)...")));
    EXPECT_TRUE(run.has(QStringLiteral("[Dev0/CAN1] Test Aborted by User.")));
    EXPECT_EQ(run.tester->currentStatus().state, int(Aborted));
    EXPECT_EQ(run.tester->currentStatus().totalCycles, 0u);
    EXPECT_EQ(run.tester->currentStatus().failCount, 0u);
}

TEST_F(DcuTesterE2e, StopDuringWakeAborts) {
    startWithEcu(0, ecu({noAnswer()}));
    openDevice();
    TestInfo info = script(3);
    // 600 s become 60 s at this scale, so the Wake phase cannot run out by itself before the stop
    // arrives.
    info.script.wakeTimeout = 600;
    Run run = makeRun(0x0000, info);
    ASSERT_TRUE(run.tester->start());
    ASSERT_TRUE(waitUntil([&] { return run.count(QStringLiteral("Phase Started")) == 1; }));
    run.tester->stop();
    ASSERT_TRUE(run.done());
    // Stopping in mid-wake still logs the phase as failed, but the cycle is not counted as a
    // failure and the abort line comes last.
    EXPECT_TRUE(run.has(QStringLiteral("[Dev0/CAN1] [Cycle 1/3] [1/2 Wake] FAILED: No ECU response within 600s.")));
    EXPECT_EQ(run.texts().last(), QStringLiteral("[Dev0/CAN1] Test Aborted by User."));
    EXPECT_EQ(run.tester->currentStatus().state, int(Aborted));
    EXPECT_EQ(run.tester->currentStatus().failCount, 0u);
}

// A tester on a channel without an ECU sees its own echoes and the other
// channel's traffic, and neither counts as an answer.
TEST_F(DcuTesterE2e, FramesOfAnotherChannelAndEchoesAreIgnored) {
    auto other = startWithEcu(1, ecu());
    openDevice();
    // Key 0x0000 is the channel without a unit and 0x0001 the one with it. The lonely tester has
    // to use up its wake timeout, 2 s at this scale, and fail its only cycle.
    Run lonely = makeRun(0x0000, script(1));
    Run answered = makeRun(0x0001, script(1));
    ASSERT_TRUE(answered.tester->start());
    ASSERT_TRUE(lonely.tester->start());
    ASSERT_TRUE(waitUntil([&] { return lonely.done() && answered.done(); }, 30000));
    EXPECT_TRUE(lonely.has(summary(QStringLiteral("[Dev0/CAN1]"), false, 1, 0, 1, 0, 0)))
        << lonely.texts().join('\n').toStdString();
    EXPECT_TRUE(answered.has(summary(QStringLiteral("[Dev0/CAN2]"), true, 1, 1, 0, 0, 0)))
        << answered.texts().join('\n').toStdString();
    EXPECT_EQ(other->counters().wakeUps, 1u) << "the unit on channel 2 heard only its own tester";
}

// A hand-written script may hold a grace period beyond what milliseconds in
// 32 bits can say (about 2.1 million seconds): it is waited, not skipped.
TEST_F(DcuTesterE2e, GracePeriodBeyondThirtyTwoBitMillisecondsIsWaited) {
    openDevice();
    TestInfo info = script(1);
    // 2200000 s are 2.2e9 ms, more than the 2147483647 a signed 32-bit value holds. The single
    // Sleep step is one second longer than its grace.
    info.script.sleepTimeout = 2200000;
    info.script.steps = {{0, 2200001}};
    // 2.2e9 ms scaled to 220 s: the grace is still running when the test ends.
    DcuChannelTester::setTimeScale(1e-4);
    Run run = makeRun(0x0000, info);
    ASSERT_TRUE(run.tester->start());
    // The phase must have started before the watch below begins, or its 300 ms could pass before
    // any grace was running.
    ASSERT_TRUE(waitUntil([&] {
        return run.has(QStringLiteral("[Dev0/CAN1] [Cycle 1/1] [1/1 Sleep] Phase Started (Duration: 2200001s, Grace "
                                      "Period: 2200000s)..."));
    }));
    // An overflowed grace ends at once; this one lasts: nothing may follow.
    EXPECT_FALSE(waitUntil([&] { return run.count(QStringLiteral("Grace period over")) > 0; }, 300));
    run.tester->stop();
    ASSERT_TRUE(run.done());
    EXPECT_EQ(run.count(QStringLiteral("Grace period over")), 0) << run.texts().join('\n').toStdString();
    EXPECT_EQ(run.tester->currentStatus().state, int(Aborted));
}

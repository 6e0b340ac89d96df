/*
 * Drives HxVciSendController through its public calls and checks what reaches a fake port and a
 * scripted prompt, with a fake table as the source of frames. toggleSendMode(true) starts a
 * periodic send, or a schedule table in an LDF window, toggleSendMode(false) starts a sequence,
 * and either call while sending stops it. Sequence completions and the closed-channel message pass
 * through the event queue, so tests call processEvents() before they look for the effect. Periodic
 * frames go out on their own time, so tests that need certain bytes wait for them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <set>

#include "FakeSendPort.h"
#include "HxTestSupport.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "monitor/send/HxVciSendController.h"
#include "vci/HxVciTypes.h"

using Kind = Common::UiPrompt::Kind;
using Mode = HxVciSendController::Mode;

namespace {

// Rows as ready-made frames; a row listed in `bad` fails its check.
class FakeSource : public HxVciSendSource {
public:
    // rows and checked run in parallel, index by index, and addRow() grows both; bad holds row
    // indexes, not keys.
    int device = 0;
    std::vector<Common::SendFrame> rows;
    std::vector<bool> checked;
    std::set<int> bad;
    bool channelsOpen = true;
    int ldfChannel = 0;
    std::vector<Common::SendFrame> schedule;

    int sendDeviceIndex() const override { return device; }
    QString sendDeviceText() const override { return device < 0 ? QString() : QStringLiteral("Device %1").arg(device); }
    // Stops at the first checked row listed in bad and leaves the frames gathered before it in the
    // output: with rows 0 and 1 checked and bad = {1} the caller gets false and one frame. A table
    // with no checked row also gives false.
    bool collectCheckedFrames(std::vector<Common::SendFrame>& frames) override {
        for (size_t row = 0; row < rows.size(); ++row) {
            if (!checked[row])
                continue;
            if (bad.count(int(row)))
                return false;
            frames.push_back(rows[row]);
        }
        return !frames.empty();
    }
    bool collectScheduleFrames(std::vector<Common::SendFrame>& frames) override {
        frames = schedule;
        return !frames.empty();
    }
    bool buildSendFrame(int row, Common::SendFrame& frame) override {
        // An index outside the table fails like a bad row, which keeps the access below in range.
        if (bad.count(row) || row < 0 || size_t(row) >= rows.size())
            return false;
        frame = rows[size_t(row)];
        return true;
    }
    bool areCheckedRowChannelsOpen() const override { return channelsOpen; }
    // This count and the delay below are fixed so that a test can find them again in the recorded
    // sequence start, as 3 and 250.
    uint64_t sendTimes() const override { return 3; }
    uint32_t roundDelayMs() const override { return 250; }
    int sendingKeyForStart() const override { return ldfChannel; }

    void addRow(uint32_t row, bool isChecked, uint32_t periodMs = 10, uint16_t windowType = HxVciWindowCan) {
        Common::SendFrame frame;
        // The key counts rows from 1 while the data holds the index from 0: row 2 gets 3 in its
        // key and the bytes AA 55 02. The last byte tells the rows apart among the recorded sends.
        frame.key = Common::Utils::makeUtilsKey(windowType, 0, row + 1);
        frame.data = {0xAA, 0x55, uint8_t(row)};
        frame.periodMs = periodMs;
        rows.push_back(frame);
        checked.push_back(isChecked);
    }
};

class SendController : public ::testing::Test {
protected:
    // Two checked rows and one unchecked, so a start hands over two frames and row 2 is free to be
    // checked later.
    void SetUp() override {
        source.addRow(0, true);
        source.addRow(1, true);
        source.addRow(2, false);
    }
    Common::ScriptedUiPrompt prompt;
    FakeSendPort port;
    FakeSource source;
    // Declared last and so destroyed first, while the source and the port it works with still
    // exist.
    HxVciSendController can{HxVciWindowCan, source, port, nullptr};
};

// The frame count goes 2, 1, 2 as row 0 is unchecked and row 2 checked. Row 1 is then made bad
// before it is unchecked, so its frame cannot be built and the count stays at 2.
TEST_F(SendController, PeriodicStartBindsTheDeviceAndStopReleasesIt) {
    can.toggleSendMode(true);
    EXPECT_TRUE(can.isSending());
    EXPECT_EQ(can.currentMode(), Mode::Periodic);
    EXPECT_EQ(can.boundDevice(), 0);
    EXPECT_EQ(port.clientCount(0), 1);
    EXPECT_EQ(port.periodicFrameCount(0), 2u);
    // Unchecking removes the row's frame, checking adds it; a bad row neither.
    can.onRowCheckChanged(0, false);
    EXPECT_EQ(port.periodicFrameCount(0), 1u);
    can.onRowCheckChanged(2, true);
    EXPECT_EQ(port.periodicFrameCount(0), 2u);
    source.bad = {1};
    can.onRowCheckChanged(1, false);
    EXPECT_EQ(port.periodicFrameCount(0), 2u);

    // The same call that started the send now stops it. It must give back the client entry, the
    // binding and the frames, without asking the user anything.
    can.toggleSendMode(true);
    EXPECT_FALSE(can.isSending());
    EXPECT_EQ(can.boundDevice(), -1);
    EXPECT_EQ(port.clientCount(0), 0);
    EXPECT_EQ(port.periodicFrameCount(0), 0u);
    EXPECT_TRUE(prompt.requests().empty());
}

// Walks through the ways a start can fail, one after the other on the same controller. Each step
// repairs the cause of the one before, so a binding or client count left over from an earlier
// failure would show up in the next check.
TEST_F(SendController, StartFailuresLeaveTheWindowIdleAndUnbound) {
    source.device = -1; // empty device list: nothing starts, nothing is asked
    can.toggleSendMode(true);
    EXPECT_FALSE(can.isSending());
    EXPECT_TRUE(port.clients.empty());
    source.device = 0;

    port.openDevices.clear(); // periodic start on a closed device: silent
    can.toggleSendMode(true);
    EXPECT_FALSE(can.isSending());
    EXPECT_EQ(can.boundDevice(), -1);
    EXPECT_EQ(port.clientCount(0), 0);
    EXPECT_TRUE(prompt.requests().empty());
    port.openDevices = {0};

    source.checked = {false, false, false}; // the table warns itself
    can.toggleSendMode(false);
    EXPECT_FALSE(can.isSending());
    EXPECT_EQ(port.clientCount(0), 0);

    source.checked = {true, true, false};
    // The frames are fine and the device is open, but the port refuses the sequence. This is the
    // one failure here that the controller reports itself, and the binding must be undone again.
    port.sequenceStartResult = false;
    can.toggleSendMode(false);
    ASSERT_NE(prompt.last(Kind::Critical), nullptr);
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to start sequence send"));
    EXPECT_EQ(can.boundDevice(), -1);
}

TEST_F(SendController, ADeviceInUseIsAskedForFirst) {
    port.clients[0] = 1; // another window sends on it
    // The answer is set before the toggle because the question is asked and answered inside that
    // call.
    prompt.answerButton(QMessageBox::No);
    can.toggleSendMode(true);
    EXPECT_FALSE(can.isSending());
    EXPECT_EQ(can.boundDevice(), -1);
    ASSERT_NE(prompt.last(Kind::Question), nullptr);
    EXPECT_EQ(prompt.last(Kind::Question)->text,
              QStringLiteral("Device0 is currently being used by other windows. Continue sending may affect the "
                             "data being sent. Continue sending?"));
    // Still the other window's 1: a declined start adds no client. After Yes it becomes 2, and the
    // stop takes it to 0.
    EXPECT_EQ(port.clientCount(0), 1);

    prompt.answerButton(QMessageBox::Yes);
    can.toggleSendMode(true);
    EXPECT_TRUE(can.isSending());
    EXPECT_EQ(port.clientCount(0), 2);
    // Stopping erases the user count, as the device manager does.
    can.toggleSendMode(true);
    EXPECT_EQ(port.clientCount(0), 0);
}

// Two windows of one type on one device: their rows carry the same keys
// (rows 1 and 2 on channel 0), yet each starts, changes and stops only its own.
TEST_F(SendController, TwoWindowsOfOneTypeKeepTheirOwnRows) {
    // Both windows feed the one sender of device 0, so the recorded sends are mixed. The first
    // byte is changed to 0xBB in this window's rows, since the keys cannot show which window a
    // frame came from.
    FakeSource other;
    other.addRow(0, true);
    other.addRow(1, true);
    for (Common::SendFrame& row : other.rows)
        row.data[0] = 0xBB;
    HxVciSendController second{HxVciWindowCan, other, port, nullptr};
    can.toggleSendMode(true);
    // Only the second start needs an answer; the first one found no client on the device.
    prompt.answerButton(QMessageBox::Yes);
    second.toggleSendMode(true);
    EXPECT_EQ(prompt.count(Kind::Question), 1); // the shared device is still asked for
    ASSERT_TRUE(second.isSending());
    // Two frames from each window. Had equal keys replaced each other, the count would be 2.
    EXPECT_EQ(port.periodicFrameCount(0), 4u);

    second.onRowCheckChanged(0, false);
    EXPECT_EQ(port.periodicFrameCount(0), 3u);
    // The row is changed in the source first and the controller is then told to fetch it again.
    // The new bytes reach the port only with a later periodic send, hence the wait.
    other.rows[1].data = {0xBB, 0x55, 0x99};
    second.updatePeriodicRow(1);
    ASSERT_TRUE(HxTest::waitUntil([&] {
        for (const auto& bytes : port.periodicSends())
            if (bytes == other.rows[1].data)
                return true;
        return false;
    }));

    second.toggleSendMode(true);
    EXPECT_FALSE(second.isSending());
    EXPECT_TRUE(can.isSending());
    EXPECT_EQ(can.currentMode(), Mode::Periodic);
    // The second window had one frame left of the 3, so its stop leaves the first window's 2.
    EXPECT_EQ(port.periodicFrameCount(0), 2u);
    // From here on only the first window's own two frames, with their bytes.
    const size_t stoppedAt = port.periodicSends().size();
    // Sends recorded before the stop still hold the second window's bytes, so only entries from
    // stoppedAt on count. Waiting for two different frames shows that both rows of the first
    // window go on, not just one of them.
    ASSERT_TRUE(HxTest::waitUntil([&] {
        std::set<std::vector<uint8_t>> seen;
        const auto sends = port.periodicSends();
        for (size_t i = stoppedAt; i < sends.size(); ++i)
            seen.insert(sends[i]);
        return seen.size() >= 2;
    }));
    const auto sends = port.periodicSends();
    for (size_t i = stoppedAt; i < sends.size(); ++i)
        EXPECT_TRUE(sends[i] == source.rows[0].data || sends[i] == source.rows[1].data) << i;

    can.toggleSendMode(true);
    EXPECT_EQ(port.periodicFrameCount(0), 0u);
}

// The first run ends with code 0 and the second with an error, to show that both release the
// window but only the error brings up a message.
TEST_F(SendController, SequenceCompletionIsQueuedAndReported) {
    can.toggleSendMode(false);
    ASSERT_EQ(port.sequenceStarts.size(), 1u);
    EXPECT_FALSE(port.sequenceStarts[0].periodic);
    EXPECT_EQ(port.sequenceStarts[0].count, 3u);
    EXPECT_EQ(port.sequenceStarts[0].intervalMs, 250u);
    EXPECT_EQ(port.sequenceStarts[0].frames.size(), 2u);
    EXPECT_EQ(can.currentMode(), Mode::Sequence);

    // The fake emits the completion from within this call. The controller only queues it, so it
    // still counts as sending until the events are processed.
    port.finishSequence(0);
    EXPECT_TRUE(can.isSending()); // nothing happens inside the sender's call
    QCoreApplication::processEvents();
    EXPECT_FALSE(can.isSending());
    EXPECT_EQ(can.boundDevice(), -1);
    EXPECT_TRUE(prompt.requests().empty()); // a clean end shows nothing

    can.toggleSendMode(false);
    port.finishSequence(-411);
    QCoreApplication::processEvents();
    ASSERT_NE(prompt.last(Kind::Critical), nullptr);
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Sequential send exception exit, error: -411"));
    EXPECT_FALSE(can.isSending());
}

// The completion of the first sequence is still in the event queue when the second one starts. It
// is delivered by processEvents() and has to be recognised as belonging to a send that is over.
TEST_F(SendController, AStaleCompletionDoesNotEndANewSend) {
    can.toggleSendMode(false);
    port.finishSequence(0); // queued ...
    port.sequenceRunning = false;
    // The controller has not seen the completion yet and still counts as sending, so this toggle
    // is a stop and the next one a start.
    can.toggleSendMode(false); // ... stopped by the user meanwhile
    can.toggleSendMode(false); // and started again
    QCoreApplication::processEvents();
    EXPECT_TRUE(can.isSending());
    EXPECT_EQ(can.currentMode(), Mode::Sequence);
}

// One status event and the channel state it meets. The two flags are set on the fakes after the
// start, and ends says whether the send must be over afterwards.
struct StatusCase {
    uint8_t windowType;
    int device;
    uint8_t cmd;
    bool rowChannelsOpen;
    bool busOpen;
    bool ends;
};

// A closed device ends the send even with both flags true. When the window's own bus closes, one
// false flag is enough: a checked row's channel is gone, or no channel of that bus is left. Events
// from another device, from the other bus, or about an opened channel leave the send running.
TEST_F(SendController, StatusChangesEndTheSendOnlyWhenItsChannelsClose) {
    const StatusCase cases[] = {
        {HxVciWindowCan, 0, HxVciStatusDeviceClosed, true, true, true},
        {HxVciWindowCan, 1, HxVciStatusDeviceClosed, true, true, false},  // another device
        {HxVciWindowCan, 0, HxVciStatusLinClosed, false, false, false},   // the other bus
        {HxVciWindowCan, 0, HxVciStatusCanClosed, true, true, false},     // rows' channels still open
        {HxVciWindowCan, 0, HxVciStatusCanClosed, false, true, true},     // a checked row's channel closed
        {HxVciWindowCan, 0, HxVciStatusCanClosed, true, false, true},     // no CAN channel left
        {HxVciWindowCan, 0, HxVciStatusCanOpened, false, false, false},
        {HxVciWindowLin, 0, HxVciStatusLinClosed, false, true, true},
        {HxVciWindowLin, 0, HxVciStatusCanClosed, false, false, false},
    };
    for (const StatusCase& c : cases) {
        // Prompt, port, rows and controller are new for each case, so a send that an earlier case
        // left running cannot affect the next one.
        Common::ScriptedUiPrompt local;
        FakeSendPort devicePort;
        FakeSource rows;
        rows.addRow(0, true, 10, c.windowType);
        HxVciSendController controller{c.windowType, rows, devicePort, nullptr};
        controller.toggleSendMode(true);
        ASSERT_TRUE(controller.isSending());
        // Set only after the start, which has to succeed with the channels open before the event
        // can end anything.
        rows.channelsOpen = c.rowChannelsOpen;
        // The port knows the buses by protocol number: 5 for the LIN window types, 1 for the
        // others.
        devicePort.openBus[isLinWindowType(c.windowType) ? 5 : 1] = c.busOpen;
        controller.onVciStatusChanged(c.device, c.cmd);
        EXPECT_EQ(!controller.isSending(), c.ends) << int(c.cmd) << " on device " << c.device;
        if (!c.ends)
            continue;
        // The send itself ends at once, inside the status call; only the message waits for the
        // event loop.
        EXPECT_EQ(devicePort.periodicFrameCount(0), 0u);
        EXPECT_EQ(controller.boundDevice(), -1);
        EXPECT_EQ(local.count(Kind::Critical), 0); // shown from the event loop
        QCoreApplication::processEvents();
        ASSERT_NE(local.last(Kind::Critical), nullptr);
        EXPECT_EQ(local.last(Kind::Critical)->text, QStringLiteral("Device0 is closed or select row channel is closed"));
    }
}

// Sends one row while idle, during a periodic send, with a failing port, on a closed device and
// with a bad row. The periodic send started on the way is never stopped, so the later steps run
// beside it.
TEST_F(SendController, SingleSendsGoOutInEveryState) {
    // Row 2 is unchecked; a single send does not look at the check mark.
    can.sendSingle(2);
    ASSERT_EQ(port.singleSends.size(), 1u);
    EXPECT_EQ(port.singleSends[0], source.rows[2].data);
    EXPECT_EQ(can.boundDevice(), -1); // a single send binds nothing

    can.toggleSendMode(true);
    can.sendSingle(0);
    EXPECT_EQ(port.singleSends.size(), 2u);

    // The device takes the frame but returns an error, which gives a warning with the code. The
    // closed device further down gives a critical message instead.
    port.sendResult = -411;
    can.sendSingle(0);
    ASSERT_NE(prompt.last(Kind::Warning), nullptr);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, QStringLiteral("Send Error"));
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("Failed to send message. Error code: -411"));

    port.openDevices.clear();
    can.sendSingle(0);
    EXPECT_EQ(prompt.last(Kind::Critical)->text,
              QStringLiteral("Please turn on the Device 0 first and enable send channel"));
    source.bad = {0};
    // Earlier steps have left messages behind, so the number of requests is compared before and
    // after.
    const size_t asked = prompt.requests().size();
    can.sendSingle(0); // the row's own check has spoken
    EXPECT_EQ(prompt.requests().size(), asked);
}

TEST_F(SendController, LiveDataFollowsTheRunningFrame) {
    can.toggleSendMode(true);
    // Changing the row alone does not touch the running frame; updatePeriodicRow() carries the new
    // bytes over, and they show up at the next period.
    source.rows[1].data = {0xAA, 0x55, 0x77};
    can.updatePeriodicRow(1);
    ASSERT_TRUE(HxTest::waitUntil([&] {
        for (const auto& bytes : port.periodicSends())
            if (bytes == source.rows[1].data)
                return true;
        return false;
    }));
    // No sequence is running, but the fake records the update anyway, which is enough to check
    // that it carries the key of row 1.
    can.updateScheduleRow(1);
    ASSERT_EQ(port.sequenceUpdates.size(), 1u);
    EXPECT_EQ(port.sequenceUpdates[0].first, source.rows[1].key);
}

// An LDF window keeps one send state per LIN channel.
TEST_F(SendController, LdfSchedulesAreKeptPerChannel) {
    // The source names channel 1 as the key for the start, so the state is filed under 1.
    // isSending() answers for the selected channel, while modeOf() can be asked about one that is
    // not selected.
    FakeSource ldf;
    Common::SendFrame frame;
    frame.key = Common::Utils::makeUtilsKey(17, 1, 0x10);
    frame.data = {1, 2, 3};
    ldf.schedule = {frame};
    ldf.ldfChannel = 1;
    HxVciSendController window{HxVciWindowLdf, ldf, port, nullptr};
    window.toggleSendMode(true);
    EXPECT_EQ(window.currentMode(), Mode::ScheduleTable);
    EXPECT_TRUE(port.sequenceStarts.back().periodic);
    window.selectSendingKey(0); // another channel: idle look, the send goes on
    EXPECT_FALSE(window.isSending());
    EXPECT_EQ(window.modeOf(1), Mode::ScheduleTable);
    window.selectSendingKey(1);
    EXPECT_TRUE(window.isSending());
    EXPECT_EQ(window.sendingKey(), 1);
    // The schedule ends while another channel is selected: its own state goes.
    window.selectSendingKey(0);
    // Channel 0 is selected at this point. The completion must clear the state under key 1, where
    // the schedule was started, and release the device as well.
    port.finishSequence(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.modeOf(1), Mode::Idle);
    EXPECT_EQ(window.boundDevice(), -1);
}

} // namespace

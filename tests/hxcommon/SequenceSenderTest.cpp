/*
 * Drives the sender through its callbacks and checks what was sent, in which order, and how a run
 * ends. SendLog stands in for the device: it notes one marker byte per send and chooses the result
 * code. Completion turns the completion callback into something the test thread can wait for.
 * Callbacks and configuration are set before start(), and the log is read under its mutex because
 * sends may still be going on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "hxcommon/SequenceSender.h"

using namespace Common;
using namespace std::chrono_literals;

namespace {

// The marker sits at index 2, where SendLog reads it back, so a log such as a, b, c shows the
// order of sends.
SendFrame frame(uint64_t key, uint8_t marker, uint32_t periodMs = 0, uint64_t delayMs = 0) {
    SendFrame f;
    f.key = key;
    f.data = {0xAA, 0x55, marker};
    f.periodMs = periodMs;
    f.delayMs = delayMs;
    return f;
}

// Records every send; optionally fails the n-th send.
struct SendLog {
    std::mutex mutex;
    std::vector<uint8_t> markers;
    // Zero-based index of the send to fail; -1 matches none, because the index is taken after the
    // push and is at least 0.
    int failAt = -1;
    int failCode = -411;

    // The returned function holds a pointer to this log, so the log has to outlive the sending.
    // The tests that start a sequence declare it before the sender, which destroys it afterwards.
    SendCallback callback() {
        return [this](const std::vector<uint8_t>& bytes, int frameCount) {
            EXPECT_EQ(frameCount, 1);
            std::lock_guard lock(mutex);
            markers.push_back(bytes.at(2));
            // The marker is stored before the result is chosen, so a failed send is in the log
            // too. With failAt 1, the second push makes the size 2, and 2 - 1 matches.
            return int(markers.size()) - 1 == failAt ? failCode : 0;
        };
    }
    std::vector<uint8_t> snapshot() {
        std::lock_guard lock(mutex);
        return markers;
    }
};

struct Completion {
    std::promise<int> promise;
    std::atomic<int> calls{0};
    SequenceSender::CompletionCallback callback() {
        return [this](int result) {
            // A promise takes a value only once and throws on a second try. Further calls are just
            // counted, so a test can still see a completion reported twice.
            if (calls++ == 0)
                promise.set_value(result);
        };
    }
    int wait() {
        // A promise gives out its future once, so call wait() once per Completion.
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }
};

TEST(SequenceSender, SequenceModeSendsCyclesInListOrderThenCompletes) {
    SendLog log;
    Completion done;
    SequenceSender sender;
    sender.setSendCallback(log.callback());
    sender.setCompletionCallback(done.callback());
    // The arguments are period mode, the number of rounds (0 for endless) and the interval in
    // milliseconds. Three rounds of three frames give the nine markers expected below.
    sender.setConfig(false, 3, 1);
    ASSERT_EQ(sender.start({frame(1, 'a'), frame(2, 'b', 0, 2), frame(3, 'c')}), 0);
    EXPECT_EQ(done.wait(), 0);
    EXPECT_EQ(log.snapshot(), (std::vector<uint8_t>{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}));
    EXPECT_FALSE(sender.isRunning());
    EXPECT_EQ(done.calls.load(), 1);
}

TEST(SequenceSender, PeriodModeSendsEachFrameCountTimesByItsPeriod) {
    SendLog log;
    Completion done;
    SequenceSender sender;
    sender.setSendCallback(log.callback());
    sender.setCompletionCallback(done.callback());
    // After the first sends, a's fourth is due 3 x 2 = 6 ms later and b's 3 x 5 = 15 ms later,
    // which is why b must come last.
    sender.setConfig(true, 4, 5);
    // 'a' every 2 ms, 'b' without own period uses the 5 ms interval.
    ASSERT_EQ(sender.start({frame(1, 'a', 2), frame(2, 'b', 0)}), 0);
    EXPECT_EQ(done.wait(), 0);
    const auto sent = log.snapshot();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'a'), 4);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'b'), 4);
    // The faster frame finishes first: its fourth send precedes b's fourth.
    EXPECT_EQ(sent.back(), 'b');
}

TEST(SequenceSender, AFailedSendEndsTheSequenceWithItsCode) {
    SendLog log;
    log.failAt = 1;
    log.failCode = -103;
    Completion done;
    SequenceSender sender;
    sender.setSendCallback(log.callback());
    sender.setCompletionCallback(done.callback());
    sender.setConfig(false, 0, 0); // endless, so only the failure can end it
    ASSERT_EQ(sender.start({frame(1, 'a'), frame(2, 'b'), frame(3, 'c')}), 0);
    EXPECT_EQ(done.wait(), -103);
    // b is the send that failed and is logged all the same; c shows that nothing follows a
    // failure.
    EXPECT_EQ(log.snapshot(), (std::vector<uint8_t>{'a', 'b'}));
}

TEST(SequenceSender, StopEndsAnEndlessSequenceWithoutCompletion) {
    SendLog log;
    std::atomic<int> completions{0};
    SequenceSender sender;
    sender.setSendCallback(log.callback());
    sender.setCompletionCallback([&](int) { ++completions; });
    sender.setConfig(true, 0, 0);
    ASSERT_EQ(sender.start({frame(1, 'a', 1)}), 0);
    EXPECT_EQ(sender.start({frame(1, 'a', 1)}), -1) << "second start while running";
    // Waits for a few sends, so that the stop meets a sequence in full swing.
    while (log.snapshot().size() < 3)
        std::this_thread::sleep_for(1ms);
    sender.stop();
    // Read after stop() has returned, so a send that was in progress at the stop is already
    // counted.
    const size_t sentAtStop = log.snapshot().size();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(log.snapshot().size(), sentAtStop) << "nothing is sent after stop returns";
    EXPECT_EQ(completions.load(), 0);
    EXPECT_FALSE(sender.isRunning());
    sender.stop(); // idempotent
}

TEST(SequenceSender, UpdateDataReplacesTheBytesOfThatKey) {
    SendLog log;
    SequenceSender sender;
    sender.setSendCallback(log.callback());
    sender.setConfig(true, 0, 0);
    EXPECT_EQ(sender.updateData(7, {'x'}), -1) << "no frames yet";
    ASSERT_EQ(sender.start({frame(7, 'a', 1), frame(8, 'b', 1)}), 0);
    // Empty bytes and an unknown key are both refused while the sequence runs, and the valid
    // update after them must still work.
    EXPECT_EQ(sender.updateData(7, {}), -1);
    EXPECT_EQ(sender.updateData(99, {char(0xAA), 0x55, 'z'}), -1);
    EXPECT_EQ(sender.updateData(7, {char(0xAA), 0x55, 'z'}), 0);
    // An old marker may still go out around the update, so the test polls for the new one, with a
    // limit in case it never comes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto sent = log.snapshot();
        if (std::find(sent.begin(), sent.end(), 'z') != sent.end())
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    sender.stop();
}

TEST(SequenceSender, RefusesUnusableStarts) {
    SequenceSender sender;
    EXPECT_EQ(sender.start({frame(1, 'a')}), -1) << "no send callback";
    SendLog log;
    sender.setSendCallback(log.callback());
    EXPECT_EQ(sender.start({}), -1);
    SendFrame empty;
    EXPECT_EQ(sender.start({empty}), -1);
    EXPECT_FALSE(sender.isRunning());
}

TEST(SequenceSender, CanRestartFromItsOwnCompletionCallback) {
    SendLog log;
    SequenceSender sender;
    std::promise<void> secondDone;
    std::atomic<int> completions{0};
    sender.setSendCallback(log.callback());
    sender.setCompletionCallback([&](int) {
        // The first completion starts the second run from inside the callback, so start() must
        // already accept a new sequence there. The second completion only releases the test
        // thread.
        if (++completions == 1)
            EXPECT_EQ(sender.start({frame(2, 'b')}), 0);
        else
            secondDone.set_value();
    });
    // Set once for both runs: the restarted sequence also sends one round, so it ends and reports
    // the second completion.
    sender.setConfig(false, 1, 0);
    ASSERT_EQ(sender.start({frame(1, 'a')}), 0);
    ASSERT_EQ(secondDone.get_future().wait_for(10s), std::future_status::ready);
    // The promise and the counter are declared after the sender and are destroyed before it, so
    // the sender is stopped while what its callback uses still exists.
    sender.stop();
    EXPECT_EQ(log.snapshot(), (std::vector<uint8_t>{'a', 'b'}));
}

} // namespace

namespace {

// Delays and periods come from user fields: a huge value must mean "a very
// long wait", never wrap around into "at once".
TEST(SequenceSender, HugeDelaysWaitInsteadOfWrappingToNow) {
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic ? "period mode" : "sequence mode");
        SendLog log;
        SequenceSender sender;
        sender.setSendCallback(log.callback());
        sender.setConfig(periodic, 1, 0);
        // UINT64_MAX becomes -1 when taken as signed. 2^62 ms times 1000 for microseconds is 250 x
        // 2^64, which wraps to exactly 0. Either slip would make the frame due at once.
        ASSERT_EQ(sender.start({frame(1, 'a', 0, UINT64_MAX), frame(2, 'b', 0, uint64_t(1) << 62)}), 0);
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(log.snapshot().empty());
        // An empty log alone could also mean that the sequence had ended; it must still be
        // waiting.
        EXPECT_TRUE(sender.isRunning());
        sender.stop();
    }
}

} // namespace

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "hxcommon/PeriodSender.h"
#include "hxcommon/Utils.h"

using namespace std::chrono_literals;

namespace {

// Wire-like frame: byte 2 protocol, byte 4 channel, byte 8 a tag.
Common::SendFrame frame(uint64_t key, uint8_t protocol, uint8_t channel, uint8_t tag, uint32_t periodMs,
                        uint64_t delayMs = 0) {
    Common::SendFrame f;
    f.key = key;
    f.data = {0xAA, 0x55, protocol, 0x30, channel, 0, 1, 0, tag, 0};
    f.periodMs = periodMs;
    f.delayMs = delayMs;
    return f;
}

struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<uint8_t, int> byTag;
    std::atomic<bool> forbidden[256] = {};
    std::atomic<int> violations{0};
    int onSend(const std::vector<uint8_t>& bytes, int count) {
        EXPECT_EQ(count, 1);
        const uint8_t tag = bytes.at(8);
        if (forbidden[tag].load())
            ++violations;
        std::lock_guard<std::mutex> lock(mutex);
        ++byTag[tag];
        cv.notify_all();
        return 0;
    }
    int count(uint8_t tag) {
        std::lock_guard<std::mutex> lock(mutex);
        return byTag[tag];
    }
    bool waitFor(uint8_t tag, int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return byTag[tag] >= n; });
    }
};

} // namespace

TEST(PeriodSender, RepeatsEachFrameAndSendsOneShotsOnce) {
    Recorder rec;
    Common::PeriodSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>& b, int n) { return rec.onSend(b, n); });
    EXPECT_EQ(sender.addFrames({frame(1, 1, 0, 10, 2), frame(2, 1, 0, 11, 0), frame(3, 1, 0, 12, 2, 0)}), 3);
    Common::SendFrame empty;
    empty.key = 9;
    EXPECT_FALSE(sender.addFrame(empty));
    ASSERT_TRUE(rec.waitFor(10, 5));
    ASSERT_TRUE(rec.waitFor(12, 5));
    EXPECT_EQ(rec.count(11), 1);
    EXPECT_EQ(sender.frameCount(), 2u);
}

TEST(PeriodSender, UpdateDataChangesTheRunningFrame) {
    Recorder rec;
    Common::PeriodSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>& b, int n) { return rec.onSend(b, n); });
    sender.addFrame(frame(7, 1, 0, 20, 1));
    ASSERT_TRUE(rec.waitFor(20, 1));
    EXPECT_TRUE(sender.updateData(7, frame(7, 1, 0, 21, 1).data));
    EXPECT_FALSE(sender.updateData(8, frame(8, 1, 0, 22, 1).data));
    ASSERT_TRUE(rec.waitFor(21, 2));
}

// After a clear returns, no cleared frame goes out again, while the frames
// kept keep going. Run many rounds against a 0 ms period to hit the window
// where a frame was picked just before the clear.
TEST(PeriodSender, NoClearedFrameIsSentAfterClearReturns) {
    Recorder rec;
    Common::PeriodSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>& b, int n) { return rec.onSend(b, n); });
    struct Case {
        const char* name;
        std::function<void()> clear;
        std::vector<uint8_t> clearedTags;
        std::vector<uint8_t> keptTags;
    };
    const uint64_t canKey = Common::Utils::makeUtilsKey(1, 0, 1);
    const uint64_t linKey = Common::Utils::makeUtilsKey(5, 1, 1);
    const uint64_t dbcKey = Common::Utils::makeUtilsKey(16, 0, 2);
    for (int round = 0; round < 20; ++round) {
        const std::vector<Case> cases = {
            {"all", [&] { sender.clear(); }, {30, 31, 32}, {}},
            {"protocol+channel", [&] { sender.clear(1, 0); }, {30, 32}, {31}},
            {"window type", [&] { sender.clear(16); }, {32}, {30, 31}},
            {"key", [&] { sender.removeFrame(linKey); }, {31}, {30, 32}},
            {"key bits", [&] { sender.clearKeys(0xFFFF00FF00000000ull, Common::Utils::makeUtilsKey(1, 0, 7)); },
             {30}, {31, 32}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sender.clear();
            for (auto& f : rec.forbidden)
                f = false;
            sender.addFrames({frame(canKey, 1, 0, 30, 1), frame(linKey, 5, 1, 31, 1), frame(dbcKey, 1, 0, 32, 1)});
            for (uint8_t tag : {30, 31, 32})
                ASSERT_TRUE(rec.waitFor(tag, rec.count(tag) + 1));
            c.clear();
            for (uint8_t tag : c.clearedTags)
                rec.forbidden[tag] = true;
            for (uint8_t tag : c.keptTags)
                ASSERT_TRUE(rec.waitFor(tag, rec.count(tag) + 2));
        }
    }
    sender.clear();
    EXPECT_EQ(rec.violations.load(), 0);
}

TEST(PeriodSender, ClearFromTheSendCallbackDoesNotDeadlock) {
    std::atomic<int> sends{0};
    Common::PeriodSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>&, int) {
        ++sends;
        sender.clear();
        return 0;
    });
    sender.addFrame(frame(1, 1, 0, 1, 1));
    for (int i = 0; i < 500 && sends.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(sends.load(), 1);
    EXPECT_EQ(sender.frameCount(), 0u);
}

TEST(PeriodSender, ClearingTheFrameItWaitsForLeavesTheSenderSound) {
    // The sending thread sleeps until the earliest frame is due; removing that
    // very frame must not leave it waiting on the removed frame's memory (the
    // sanitizer build sees the stale read), and the next frame still goes out.
    Recorder rec;
    Common::PeriodSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>& b, int n) { return rec.onSend(b, n); });
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(sender.addFrame(frame(1, 1, 0, 20, 1000, 30000)));
        std::this_thread::sleep_for(5ms); // the thread now waits for key 1
        sender.clear();
        ASSERT_TRUE(sender.addFrame(frame(2, 1, 0, 21, 0)));
        ASSERT_TRUE(rec.waitFor(21, round + 1));
    }
    EXPECT_EQ(rec.count(20), 0);
}

TEST(PeriodSender, ClearDuringASlowSendReturnsOnceItLeftAndCounted) {
    // A stop that comes while a frame is being written waits for it: when the
    // clear returns, that frame has left and sentCount() counts it, so a
    // caller can compare what a device took with what was sent.
    std::mutex mutex;
    std::condition_variable changed;
    bool sending = false;
    bool mayFinish = false;
    std::atomic<bool> clearReturned{false};
    std::atomic<int> finishedAfterClear{0};
    std::atomic<int> finished{0};
    Common::PeriodSender sender;
    sender.setSendCallback([&](const std::vector<uint8_t>&, int) {
        std::unique_lock<std::mutex> lock(mutex);
        sending = true;
        changed.notify_all();
        changed.wait(lock, [&] { return mayFinish; });
        if (clearReturned.load())
            ++finishedAfterClear;
        ++finished;
        return 0;
    });
    ASSERT_TRUE(sender.addFrame(frame(1, 1, 0, 40, 1)));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return sending; }));
    }
    uint64_t countAtReturn = 0;
    std::thread stop([&] {
        sender.clear();
        countAtReturn = sender.sentCount();
        clearReturned = true;
    });
    std::this_thread::sleep_for(20ms); // lets the clear reach the send in progress
    {
        std::lock_guard<std::mutex> lock(mutex);
        mayFinish = true;
    }
    changed.notify_all();
    stop.join();
    EXPECT_EQ(finishedAfterClear.load(), 0);
    EXPECT_EQ(countAtReturn, uint64_t(finished.load()));
    EXPECT_EQ(sender.sentCount(), countAtReturn);
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "HxTestSupport.h"
#include "hxcommon/CallbackTimer.h"

using Common::CallbackTimer;

TEST(CallbackTimer, TicksOnItsOwnThreadUntilStopAndNeverAfter) {
    CallbackTimer timer;
    EXPECT_FALSE(timer.start(1000)) << "no callback yet";
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::atomic<bool> tickAfterStop{false};
    std::atomic<bool> stopped{false};
    std::atomic<uint64_t> lastNumber{0};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onOwnThread{true};
    timer.setCallback([&](uint64_t number) {
        inTick = true;
        if (stopped)
            tickAfterStop = true;
        if (std::this_thread::get_id() == caller)
            onOwnThread = false;
        lastNumber = number;
        ++ticks;
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // a stop lands inside a tick
        inTick = false;
        return 0;
    });
    EXPECT_FALSE(timer.start(0));
    EXPECT_FALSE(timer.isRunning());
    ASSERT_TRUE(timer.start(500));
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(HxTest::waitUntil([&] { return ticks >= 20; }, 10000));
    timer.stop();
    stopped = true;
    EXPECT_FALSE(inTick.load());
    EXPECT_FALSE(timer.isRunning());
    const int atStop = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ticks.load(), atStop);
    EXPECT_FALSE(tickAfterStop.load());
    EXPECT_TRUE(onOwnThread.load());
    EXPECT_EQ(lastNumber.load(), uint64_t(atStop - 1)) << "ticks are numbered from 0";

    // A restart numbers its ticks from 0 again.
    stopped = false;
    ticks = 0;
    ASSERT_TRUE(timer.start(500));
    ASSERT_TRUE(HxTest::waitUntil([&] { return ticks >= 1; }, 10000));
    timer.stop();
    EXPECT_LE(lastNumber.load(), uint64_t(ticks.load()));
}

TEST(CallbackTimer, AStopFromInsideTheCallbackEndsAfterThatTick) {
    CallbackTimer timer;
    std::atomic<int> ticks{0};
    timer.setCallback([&](uint64_t) {
        if (++ticks == 3)
            timer.stop();
        return 0;
    });
    ASSERT_TRUE(timer.start(200));
    ASSERT_TRUE(HxTest::waitUntil([&] { return !timer.isRunning(); }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(ticks.load(), 3);
    // The destructor joins the finished thread.
}

// The first tick may come before start() has returned (a 20 µs period, a
// starter put off the processor right after the thread began). A stop() in
// that tick is still the stop from inside the callback: it never waits for
// or joins its own thread, and no tick follows it.
TEST(CallbackTimer, ManyStartsWhoseCallbackStopsOnTheFirstTickTickOnceEach) {
    constexpr int kStarts = 2000;
    std::atomic<int> ticks{0};
    std::atomic<int> laterTicks{0};
    std::atomic<int> runningAfterStop{0};
    {
        CallbackTimer timer;
        timer.setCallback([&](uint64_t number) {
            if (number != 0)
                ++laterTicks;
            timer.stop();
            if (timer.isRunning())
                ++runningAfterStop;
            ++ticks; // after stop(): the loop below starts again only once it returned
            return 0;
        });
        for (int i = 0; i < kStarts; ++i) {
            ASSERT_TRUE(timer.start(20));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ticks.load() <= i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_EQ(ticks.load(), i + 1) << "start " << i;
        }
    }
    EXPECT_EQ(ticks.load(), kStarts);
    EXPECT_EQ(laterTicks.load(), 0);
    EXPECT_EQ(runningAfterStop.load(), 0);
}

TEST(CallbackTimer, DestroyingARunningTimerStopsIt) {
    std::atomic<int> ticks{0};
    {
        CallbackTimer timer;
        timer.setCallback([&](uint64_t) { return ++ticks; });
        ASSERT_TRUE(timer.start(100));
        ASSERT_TRUE(HxTest::waitUntil([&] { return ticks >= 2; }, 10000));
    }
    const int after = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(ticks.load(), after);
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "HxTestSupport.h"
#include "hxcommon/CallbackTimer.h"
#include "hxcommon/CallbackTimerSeam.h"

using Common::CallbackTimer;

namespace {

// Polls until `condition` holds or `limit` has passed; the condition's last
// value. Without Qt's events, so a timer's thread may wait with it too.
bool holdsWithin(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// While set, start() is held after the timer's thread began until that
// thread's first tick has ended, for at most a second: the tick then comes
// before start() returns.
std::atomic<bool> holdStartForTheTick{false};
std::atomic<bool> tickEnded{false};

void untilTheTickEnded() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (holdStartForTheTick.load() && !tickEnded.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

class PauseAfterThreadBegan {
public:
    explicit PauseAfterThreadBegan(Common::CallbackTimerSeam::Pause pause) {
        Common::CallbackTimerSeam::setPauseAfterThreadBegan(pause);
    }
    ~PauseAfterThreadBegan() { Common::CallbackTimerSeam::setPauseAfterThreadBegan(nullptr); }
    PauseAfterThreadBegan(const PauseAfterThreadBegan&) = delete;
    PauseAfterThreadBegan& operator=(const PauseAfterThreadBegan&) = delete;
};

} // namespace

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
// or joins its own thread, and no tick follows it. Every other start is held
// until its first tick has ended, so that tick comes first whatever the
// load; the rest let it come when it does.
TEST(CallbackTimer, ManyStartsWhoseCallbackStopsOnTheFirstTickTickOnceEach) {
    constexpr int kStarts = 20;
    std::atomic<int> ticks{0};
    std::atomic<int> laterTicks{0};
    std::atomic<int> runningAfterStop{0};
    PauseAfterThreadBegan pause(untilTheTickEnded);
    {
        CallbackTimer timer;
        timer.setCallback([&](uint64_t number) {
            if (number != 0)
                ++laterTicks;
            timer.stop();
            if (timer.isRunning())
                ++runningAfterStop;
            ++ticks; // after stop(): the loop below starts again only once it returned
            tickEnded = true;
            return 0;
        });
        for (int i = 0; i < kStarts; ++i) {
            tickEnded = false;
            holdStartForTheTick = i % 2 == 0;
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

// A stop() from another thread waits for the tick in progress; a callback
// that sets the callback in that tick must not wait for the stop() in turn.
// The stop() runs on a thread of its own, waited for with a time limit, so
// a hang fails here instead of blocking the suite (the hung threads and the
// timer are then left as they are).
TEST(CallbackTimer, SettingTheCallbackInATickThatAnotherThreadStopsReturnsAndSoDoesTheStop) {
    using std::chrono::seconds;
    struct Scene {
        CallbackTimer timer;
        std::atomic<int> ticks{0};
        std::atomic<bool> stopUnderWay{false};
        std::atomic<bool> callbackSet{false};
        std::atomic<bool> stopReturned{false};
        std::atomic<bool> tickEndedBeforeStopReturned{false};
        std::atomic<int> ticksAfterStop{0};
        std::atomic<int> replacementTicks{0};
    };
    auto owned = std::make_unique<Scene>();
    Scene* scene = owned.get();
    scene->timer.setCallback([scene](uint64_t) {
        if (scene->stopReturned)
            ++scene->ticksAfterStop;
        if (++scene->ticks == 1) {
            // stop() marks the timer stopped before it waits for this tick.
            scene->stopUnderWay = holdsWithin(seconds(10), [scene] { return !scene->timer.isRunning(); });
            scene->timer.setCallback([scene](uint64_t) { return ++scene->replacementTicks; });
            scene->callbackSet = true;
        }
        return 0;
    });
    ASSERT_TRUE(scene->timer.start(200));
    ASSERT_TRUE(holdsWithin(seconds(10), [scene] { return scene->ticks >= 1; }));
    std::thread stopper([scene] {
        scene->timer.stop();
        scene->tickEndedBeforeStopReturned = scene->callbackSet.load();
        scene->stopReturned = true;
    });
    if (!holdsWithin(seconds(10), [scene] { return scene->stopReturned && scene->callbackSet; })) {
        stopper.detach();
        const bool stopReturned = scene->stopReturned, callbackSet = scene->callbackSet;
        (void)owned.release();
        FAIL() << "hung: stop() " << (stopReturned ? "returned" : "never returned") << ", setCallback() "
               << (callbackSet ? "returned" : "never returned");
    }
    stopper.join();
    EXPECT_TRUE(scene->stopUnderWay.load());
    EXPECT_TRUE(scene->tickEndedBeforeStopReturned.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(scene->ticksAfterStop.load(), 0);
    EXPECT_EQ(scene->ticks.load(), 1);

    // The callback set in that tick is the one the next start runs.
    ASSERT_TRUE(scene->timer.start(200));
    EXPECT_TRUE(holdsWithin(seconds(10), [scene] { return scene->replacementTicks >= 1; }));
    scene->timer.stop();
    EXPECT_EQ(scene->ticks.load(), 1);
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

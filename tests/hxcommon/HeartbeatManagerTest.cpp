#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "hxcommon/HeartbeatManager.h"

using namespace std::chrono_literals;

namespace {
// Counts ticks and lets a test wait for a number of them.
struct TickCounter {
    std::mutex mutex;
    std::condition_variable cv;
    int ticks = 0;
    void tick() {
        std::lock_guard<std::mutex> lock(mutex);
        ++ticks;
        cv.notify_all();
    }
    bool waitFor(int n, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return ticks >= n; });
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks;
    }
};
} // namespace

TEST(HeartbeatManager, TicksRepeatedlyAndNeverAfterStopReturns) {
    TickCounter counter;
    std::atomic<bool> stopped{false};
    std::atomic<int> callsAfterStop{0};
    Common::HeartbeatManager driver(5);
    driver.setCallback([&] {
        if (stopped.load())
            ++callsAfterStop;
        counter.tick();
        std::this_thread::sleep_for(2ms); // a callback still running while stop() is called
    });
    ASSERT_TRUE(driver.start(0));
    EXPECT_TRUE(driver.isRunning());
    ASSERT_TRUE(counter.waitFor(3));
    driver.stop();
    stopped = true;
    const int atStop = counter.count();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counter.count(), atStop);
    EXPECT_EQ(callsAfterStop.load(), 0);
    EXPECT_FALSE(driver.isRunning());
    driver.stop(); // idempotent
}

TEST(HeartbeatManager, RestartsAfterStop) {
    TickCounter counter;
    Common::HeartbeatManager driver(5);
    driver.setCallback([&] { counter.tick(); });
    ASSERT_TRUE(driver.start(0));
    ASSERT_TRUE(counter.waitFor(1));
    driver.stop();
    ASSERT_TRUE(driver.start(1));
    ASSERT_TRUE(counter.waitFor(counter.count() + 2));
}

TEST(HeartbeatManager, UpdateTimestampPostponesTheTick) {
    // A busy link (timestamp refreshed far more often than the interval)
    // gets no keep-alive at all. Without the postponement the first tick
    // would come at 200 ms; the interval is long so that a loaded machine
    // pausing this loop cannot pass for an idle link.
    TickCounter counter;
    Common::HeartbeatManager driver(1000);
    driver.setCallback([&] { counter.tick(); });
    ASSERT_TRUE(driver.start(200));
    const auto end = std::chrono::steady_clock::now() + 600ms;
    while (std::chrono::steady_clock::now() < end) {
        driver.updateTimestamp();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(counter.count(), 0);
    ASSERT_TRUE(counter.waitFor(1)); // idle again: ticks resume
    driver.stop();
}

TEST(HeartbeatManager, StopFromTheCallbackDoesNotDeadlock) {
    TickCounter counter;
    auto driver = std::make_unique<Common::HeartbeatManager>(5);
    driver->setCallback([&] {
        driver->stop();
        counter.tick();
    });
    ASSERT_TRUE(driver->start(0));
    ASSERT_TRUE(counter.waitFor(1));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(counter.count(), 1);
    driver.reset();
}

TEST(HeartbeatManager, DestroyedFromItsOwnCallbackTheThreadTouchesNothingFreed) {
    // The callback owns the last reference to the manager and lets it go.
    // The thread must then finish on state it shares, never on the freed
    // object (the sanitizer build sees any such access). The sentinel, held
    // by the callback, is released only when the thread has let go of
    // everything it still used.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto sentinel = std::make_shared<int>(round);
        std::weak_ptr<int> watched = sentinel;
        std::mutex mutex;
        std::condition_variable destroyed;
        bool done = false;
        auto* driver = new Common::HeartbeatManager(1);
        driver->setCallback([&, driver, keep = std::move(sentinel)]() mutable {
            if (!driver)
                return; // a tick that raced the deletion cannot come: see the check below
            delete driver;
            driver = nullptr;
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            destroyed.notify_all();
        });
        ASSERT_TRUE(driver->start(0));
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(destroyed.wait_for(lock, 10s, [&] { return done; }));
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!watched.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_TRUE(watched.expired()) << "the thread kept running after its manager was destroyed";
    }
}

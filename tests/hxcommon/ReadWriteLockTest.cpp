/*
 * Checks the lock from two sides: which pairs of holders may overlap, and whether plain data under
 * it stays whole while threads compete. The first test holds the lock on the main thread and lets
 * a second thread try to enter through a scoped locker. The second has writers change two counters
 * in step while readers compare them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "HxTestSupport.h"
#include "hxcommon/ReadWriteLock.h"

using Common::ReadLocker;
using Common::ReadWriteLock;
using Common::WriteLocker;

TEST(ReadWriteLock, ReadersShareAndAWriterExcludesEveryOther) {
    struct Case {
        const char* name;
        bool heldForWrite;
        bool waiterWrites;
        bool waiterEntersWhileHeld;
    };
    const Case cases[] = {
        {"two readers share", false, false, true},
        {"a writer waits for a reader", false, true, false},
        {"a reader waits for a writer", true, false, false},
        {"a writer waits for a writer", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadWriteLock lock;
        // Taken before the waiter thread exists, so the waiter always meets a lock that is already
        // held.
        c.heldForWrite ? lock.lockForWrite() : lock.lockForRead();
        std::atomic<bool> entered{false};
        std::thread waiter([&] {
            if (c.waiterWrites) {
                WriteLocker locker(lock);
                entered = true;
            } else {
                ReadLocker locker(lock);
                entered = true;
            }
        });
        if (c.waiterEntersWhileHeld) {
            EXPECT_TRUE(HxTest::waitUntil([&] { return entered.load(); }, 5000));
        } else {
            // An entry that must not happen can only be watched for a while. A waiter that starts
            // late cannot make this check fail.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(entered.load()) << "entered while the other side was held";
        }
        // The release must match the mode taken and come before the join, since a blocked waiter
        // would otherwise never finish.
        c.heldForWrite ? lock.unlockWrite() : lock.unlockRead();
        EXPECT_TRUE(HxTest::waitUntil([&] { return entered.load(); }, 5000)) << "never entered after the release";
        waiter.join();
    }
}

// Plain data under the lock, as the channel store and the pump keep theirs:
// writers lose no update and readers never see a half-done one. Under
// ThreadSanitizer this is also where a lock the checker cannot see shows up
// as a race.
TEST(ReadWriteLock, WritersLoseNoUpdateAndReadersSeeOnlyWholeOnes) {
    constexpr int Writers = 4;
    constexpr int Updates = 2000;
    ReadWriteLock lock;
    // Neither counter is atomic, so only the lock orders the accesses. Between the two increments
    // they differ by one, which is what a reader let in too early would count as torn.
    long first = 0;
    long second = 0;
    std::atomic<bool> done{false};
    std::atomic<int> tornReads{0};

    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (!done) {
                ReadLocker locker(lock);
                if (first != second)
                    ++tornReads;
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < Writers; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < Updates; ++i) {
                WriteLocker locker(lock);
                ++first;
                std::this_thread::yield(); // widens the window a reader could fall into
                ++second;
            }
        });
    for (std::thread& t : writers)
        t.join();
    // Set only after the writers are joined, so the readers compete for the whole run; their loops
    // end on nothing else.
    done = true;
    for (std::thread& t : threads)
        t.join();

    ReadLocker locker(lock);
    // 4 writers x 2000 updates make 8000; a lost increment would leave a smaller sum.
    EXPECT_EQ(first, long(Writers) * Updates);
    EXPECT_EQ(second, first);
    EXPECT_EQ(tornReads.load(), 0);
}

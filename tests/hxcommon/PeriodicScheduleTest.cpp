#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hxcommon/PeriodicSchedule.h"

using Common::PeriodicSchedule;
using Clock = PeriodicSchedule::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// A sending thread on a made-up clock: it sleeps until `due`, wakes
// `wakeDelay(k)` late for the k-th act, acts, and asks the schedule for the
// next slot. Returns the act times and the slot each act served.
struct Acts {
    std::vector<Clock::time_point> acts;
    std::vector<Clock::time_point> slots;
};

Acts simulate(Clock::duration period, size_t actsWanted, const std::function<Clock::duration(size_t)>& wakeDelay) {
    Acts run;
    const Clock::time_point start{std::chrono::seconds(1000)};
    PeriodicSchedule::Next next{start, start};
    Clock::time_point now = start;
    for (size_t k = 0; k < actsWanted; ++k) {
        now = std::max(now, next.due) + wakeDelay(k);
        run.acts.push_back(now);
        run.slots.push_back(next.slot);
        next = PeriodicSchedule::after(next.slot, period, now);
    }
    return run;
}

Clock::duration shortestGap(const Acts& run) {
    Clock::duration gap = Clock::duration::max();
    for (size_t i = 1; i < run.acts.size(); ++i)
        gap = std::min(gap, run.acts[i] - run.acts[i - 1]);
    return gap;
}

} // namespace

// Wake-ups late by less than half a period: every act serves the next slot
// of the grid and is late by its own delay only, however many came before;
// a schedule that added each delay to the next would be 10,000 x 0.3 ms off.
TEST(PeriodicSchedule, LateWakeUpsDoNotAddUpOverManyPeriods) {
    const auto period = milliseconds(1);
    const auto delay = [](size_t k) { return microseconds(k % 2 ? 300 : 20); };
    const Acts run = simulate(period, 10000, delay);
    const Clock::time_point start = run.slots.front();
    for (size_t k = 0; k < run.acts.size(); ++k) {
        ASSERT_EQ(run.slots[k], start + k * period) << k;
        ASSERT_EQ(run.acts[k], run.slots[k] + delay(k)) << k;
    }
}

// One stall of a few periods: the missed slots are all served (no send is
// lost), never closer than half a period, and the acts are back on the grid
// once the backlog is made up.
TEST(PeriodicSchedule, AStallIsMadeUpHalfAPeriodApartThenBackOnTheGrid) {
    struct Case {
        const char* name;
        Clock::duration period;
        Clock::duration stall;
    };
    const Case cases[] = {
        {"1 ms, 3.5 periods", milliseconds(1), microseconds(3500)},
        {"1 ms, 0.8 period", milliseconds(1), microseconds(800)},
        {"10 ms, 95 ms", milliseconds(10), milliseconds(95)},
        {"1 ms, just under the backlog limit", milliseconds(1), milliseconds(99)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t stalledAct = 5, acts = 400;
        const Acts run = simulate(c.period, acts, [&](size_t k) { return k == stalledAct ? c.stall : Clock::duration(); });
        const Clock::time_point start = run.slots.front();
        for (size_t k = 0; k < acts; ++k)
            ASSERT_EQ(run.slots[k], start + k * c.period) << "slot " << k << " skipped or moved";
        EXPECT_GE(shortestGap(run), c.period / 2);
        EXPECT_EQ(run.acts.back(), run.slots.back()) << "not back on the grid";
    }
}

// A stall beyond the backlog limit is not replayed: slots in the past are
// skipped by whole periods (the grid's phase stays), the first act after
// the stall comes at most half a period later, and no act comes early.
TEST(PeriodicSchedule, ABacklogBeyondTheLimitIsDroppedKeepingThePhase) {
    const auto period = milliseconds(4);
    const auto stall = milliseconds(1000) + microseconds(1300);
    const size_t stalledAct = 3;
    const Acts run = simulate(period, 50, [&](size_t k) { return k == stalledAct ? stall : Clock::duration(); });
    const Clock::time_point start = run.slots.front();
    for (size_t k = 1; k < run.slots.size(); ++k) {
        ASSERT_GT(run.slots[k], run.slots[k - 1]);
        ASSERT_EQ((run.slots[k] - start) % period, Clock::duration::zero()) << k;
        ASSERT_GE(run.acts[k], run.slots[k]) << "acted before its slot";
    }
    const size_t skipped = size_t((run.slots[stalledAct + 1] - run.slots[stalledAct]) / period) - 1;
    EXPECT_GE(skipped, size_t((stall - PeriodicSchedule::MaxBacklog) / period) - 1);
    EXPECT_LE(run.acts[stalledAct + 1] - run.acts[stalledAct], period / 2 + period);
    EXPECT_GE(shortestGap(run), period / 2);
    EXPECT_EQ(run.acts.back(), run.slots.back());
}

// Sequence steps of 0 ms (frames sent back to back by design) keep no
// spacing: the act is due at its slot, also when that slot has passed.
TEST(PeriodicSchedule, AZeroStepIsDueAtItsSlot) {
    const Clock::time_point slot{std::chrono::seconds(5)};
    for (const Clock::time_point now : {slot - milliseconds(1), slot, slot + milliseconds(500)}) {
        const auto next = PeriodicSchedule::settle(slot, Clock::duration::zero(), now);
        EXPECT_EQ(next.slot, slot);
        EXPECT_EQ(next.due, slot);
    }
}

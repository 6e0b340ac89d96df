#include <gtest/gtest.h>

#include <string>

#include "HxTestSupport.h"
#include "hxcommon/Log.h"
#include "vci/HxVciLogThrottle.h"

namespace {

using namespace std::chrono_literals;

struct FakeClock {
    HxVciLogThrottle::TimePoint now{};
    HxVciLogThrottle::Clock clock() {
        return [this] { return now; };
    }
};

// The counts of the summary lines of one kind, in order.
std::vector<int> summaryCounts(const HxTest::LogCapture& log, const std::string& kind) {
    std::vector<int> counts;
    const std::string head = kind + ": ";
    for (const auto& line : log.lines()) {
        const size_t at = line.second.find(head);
        if (at != std::string::npos && line.second.find(" more in the last ", at) != std::string::npos)
            counts.push_back(std::stoi(line.second.substr(at + head.size())));
    }
    return counts;
}

int fullLines(const HxTest::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines())
        n += line.second.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(HxVciLogThrottle, AFloodGivesOneFullLineThenOneSummaryPerPeriod) {
    HxTest::LogCapture log;
    FakeClock time;
    HxVciLogThrottle throttle(time.clock());
    int built = 0;
    // 2500 occurrences, one per millisecond.
    for (int i = 0; i < 2500; ++i) {
        throttle.report(Common::LogError, "bad report", [&] {
            ++built;
            return "bad report, bytes: 01 02";
        });
        time.now += 1ms;
    }
    EXPECT_EQ(built, 1); // the full text is only made when it is logged
    EXPECT_EQ(fullLines(log, "bad report, bytes: 01 02"), 1);
    EXPECT_EQ(summaryCounts(log, "bad report"), (std::vector<int>{999, 1000}));
    throttle.flush(); // less than a period since the last summary: nothing yet
    EXPECT_EQ(summaryCounts(log, "bad report").size(), 2u);
    time.now += 1s;
    throttle.flush();
    EXPECT_EQ(summaryCounts(log, "bad report"), (std::vector<int>{999, 1000, 500}));
    EXPECT_EQ(log.count(Common::LogError), 4);

    // Quiet for a whole period: the next one is logged in full again.
    time.now += 1s;
    throttle.report(Common::LogError, "bad report", [] { return std::string("bad report, bytes: 03"); });
    EXPECT_EQ(fullLines(log, "bad report, bytes: 03"), 1);
}

TEST(HxVciLogThrottle, KindsAreCountedApartAndFlushAllEmptiesEveryCount) {
    HxTest::LogCapture log;
    FakeClock time;
    HxVciLogThrottle throttle(time.clock());
    for (int i = 0; i < 3; ++i) {
        throttle.report(Common::LogError, "kind A", [] { return std::string("A in full"); });
        throttle.report(Common::LogWarning, "kind B", [] { return std::string("B in full"); });
    }
    EXPECT_EQ(fullLines(log, "A in full"), 1);
    EXPECT_EQ(fullLines(log, "B in full"), 1);
    throttle.flushAll();
    EXPECT_EQ(summaryCounts(log, "kind A"), (std::vector<int>{2}));
    EXPECT_EQ(summaryCounts(log, "kind B"), (std::vector<int>{2}));
    EXPECT_EQ(log.count(Common::LogWarning), 2); // each summary keeps its kind's level
    throttle.flushAll();
    EXPECT_EQ(log.lines().size(), 4u);
}

// The scan's answer tables answer as the standard maps they stand for: the
// same random runs of insertions, lookups, ordered lookups and erasures,
// over keys packed close, spread far apart and clustered at page edges.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <unordered_map>

#include "dbc/DbcScanTables.h"

namespace {

using Common::DbcHashMap;
using Common::DbcPositionMap;

struct KeySpread {
    const char* name;
    int range; // keys drawn from [0, range)
    int operations;
};

const KeySpread kSpreads[] = {
    {"packed within a few pages", 700, 20000},
    {"one in a few pages", 1 << 22, 20000},
    {"far apart, few", 1 << 30, 3000},
};

// A key near a page edge now and then, where the bitmaps' words meet.
int drawKey(std::mt19937& random, int range) {
    const int key = int(random() % unsigned(range));
    if (random() % 4 == 0)
        return (key & ~255) + int(random() % 2 ? 255 - random() % 2 : 63 + random() % 2);
    return key;
}

// Values packed in key order (pairs) and kept as a second bitmap (truths).
template <typename Value>
void expectAnswersAsAnOrderedMap(Value (*valueOf)(int operation)) {
    for (const KeySpread& spread : kSpreads) {
        SCOPED_TRACE(spread.name);
        std::mt19937 random(20261217u);
        DbcPositionMap<Value> map;
        std::map<int, Value> expected;
        for (int op = 0; op < spread.operations; ++op) {
            const int key = std::min(drawKey(random, spread.range), spread.range - 1);
            const std::string where = "operation " + std::to_string(op) + ", key " + std::to_string(key);
            switch (random() % 4) {
            case 0: {
                const Value value = valueOf(op);
                const auto [at, added] = map.emplace(key, value);
                const bool expectedAdded = expected.emplace(key, value).second;
                ASSERT_EQ(added, expectedAdded) << where;
                ASSERT_EQ(at->first, key) << where;
                ASSERT_EQ(at->second, expected.at(key)) << where;
                break;
            }
            case 1: {
                const auto found = map.find(key);
                const auto known = expected.find(key);
                ASSERT_EQ(found != map.end(), known != expected.end()) << where;
                if (known != expected.end())
                    ASSERT_EQ(found->second, known->second) << where;
                ASSERT_EQ(map.count(key), expected.count(key)) << where;
                break;
            }
            case 2: { // the walks' lookup: the last entry at or before the key
                const auto next = map.upper_bound(key);
                const auto expectedNext = expected.upper_bound(key);
                ASSERT_EQ(next == map.end(), expectedNext == expected.end()) << where;
                if (expectedNext != expected.end())
                    ASSERT_EQ(next->first, expectedNext->first) << where;
                ASSERT_EQ(next == map.begin(), expectedNext == expected.begin()) << where;
                if (expectedNext != expected.begin())
                    ASSERT_EQ(std::prev(next)->first, std::prev(expectedNext)->first) << where;
                break;
            }
            default: { // erasing the entry after the key, as a walk that reaches it merges it
                const auto next = map.upper_bound(key);
                const auto expectedNext = expected.upper_bound(key);
                if (expectedNext != expected.end()) {
                    map.erase(next);
                    expected.erase(expectedNext);
                }
                break;
            }
            }
            ASSERT_EQ(map.size(), expected.size()) << where;
        }
        // Every entry, in order, both ways.
        auto at = map.begin();
        for (const auto& [key, value] : expected) {
            ASSERT_NE(at, map.end());
            EXPECT_EQ(at->first, key);
            EXPECT_EQ(at->second, value);
            EXPECT_EQ(map.at(key), value);
            ++at;
        }
        EXPECT_EQ(at, map.end());
        for (auto known = expected.rbegin(); known != expected.rend(); ++known) {
            --at;
            EXPECT_EQ(at->first, known->first);
        }
    }
}

TEST(DbcScanTables, APositionMapAnswersAsAnOrderedMap) {
    expectAnswersAsAnOrderedMap<std::pair<int, int>>([](int op) { return std::make_pair(op, -op); });
    expectAnswersAsAnOrderedMap<bool>([](int op) { return op % 3 == 0; });
}

TEST(DbcScanTables, AHashMapAnswersAsAnUnorderedMap) {
    std::mt19937_64 random(20261217u);
    DbcHashMap<int64_t, int> map;
    std::unordered_map<int64_t, int> expected;
    for (int op = 0; op < 200000; ++op) {
        // Keys packed from a position and a state, many per position.
        const int64_t key = int64_t(random() % 5000) * 65536 + int64_t(random() % 8);
        if (random() % 2) {
            const bool added = map.emplace(key, op).second;
            ASSERT_EQ(added, expected.emplace(key, op).second) << "key " << key;
        } else {
            const auto found = map.find(key);
            const auto known = expected.find(key);
            ASSERT_EQ(found != map.end(), known != expected.end()) << "key " << key;
            if (known != expected.end())
                ASSERT_EQ(found->second, known->second) << "key " << key;
        }
    }
    EXPECT_EQ(map.size(), expected.size());
}

} // namespace

/*
 * Compares generated signal values with hand-computed ones. Each table row creates a generator by
 * type, sets its four parameters and asks for values at chosen steps, forwards and then backwards,
 * so a generator that kept a running state would be caught. Random values have no fixed answer and
 * are checked against their limits instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hxcommon/SignalGenerator.h"

using Common::SignalGenerator;
using Common::SignalType;

namespace {

struct Case {
    SignalType type;
    std::array<double, 4> params;
    std::vector<std::pair<uint64_t, double>> values; // step -> value
};

} // namespace

TEST(SignalGenerator, WaveformsAreFunctionsOfTheStep) {
    const double pi = 3.14159265358979;
    // The four parameters mean something different for each type. Sine is p3 + p0 * sin(p1 * step
    // + p2). For the triangle {4, 10, 2, 5}, a shift of half a period puts step 0 at the peak, 5 +
    // 10 = 15, and step 2 at the trough, 5 - 10 = -5. The geometric row {1, 2, 0, 100} gives 2^6 =
    // 64, then 2^7 = 128 held at 100; at step 5000 the power exceeds a double and must still come
    // out as 100.
    const std::vector<Case> cases = {
        // amplitude 100, a quarter turn per step, no phase, centre 10
        {SignalType::Sine, {100, pi / 2, 0, 10}, {{0, 10}, {1, 110}, {2, 10}, {3, -90}, {4, 10}}},
        {SignalType::Sine, {100, 2 * pi / 40, pi / 2, 0}, {{0, 100}, {20, -100}}},
        // period 4, amplitude 10, no shift, centre 0: up over two steps, down over two
        {SignalType::Triangle, {4, 10, 0, 0}, {{0, -10}, {1, 0}, {2, 10}, {3, 0}, {4, -10}, {401, 0}}},
        {SignalType::Triangle, {4, 10, 2, 5}, {{0, 15}, {2, -5}}},
        {SignalType::Triangle, {0, 10, 0, 7}, {{0, 7}, {9, 7}}},
        // period 4, duty 0.5: high, high, low, low
        {SignalType::Square, {4, 0.5, 100, -1}, {{0, 100}, {1, 100}, {2, -1}, {3, -1}, {4, 100}}},
        {SignalType::Square, {10, 0, 1, 2}, {{0, 2}, {5, 2}}},
        {SignalType::Square, {10, 1, 1, 2}, {{0, 1}, {9, 1}}},
        {SignalType::Square, {0.5, 0.5, 1, 2}, {{0, 2}}},
        // step 3 from the minimum, held at the maximum
        {SignalType::ArithmeticSequence, {3, 0, 10, 0}, {{0, 0}, {1, 3}, {3, 9}, {4, 10}, {1000, 10}}},
        {SignalType::ArithmeticSequence, {-3, 0, 10, 0}, {{0, 10}, {1, 7}, {4, 0}, {9, 0}}},
        {SignalType::ArithmeticSequence, {1, 10, 0, 0}, {{0, 0}, {20, 10}}}, // limits in any order
        {SignalType::GeometricSequence, {1, 2, 0, 100}, {{0, 1}, {3, 8}, {6, 64}, {7, 100}, {5000, 100}}},
        {SignalType::GeometricSequence, {1, 1.1, 0, 1000}, {{0, 1}, {1, 1.1}}},
        {SignalType::GeometricSequence, {0, 0, -5, 5}, {{0, 0}}}, // 0 * 0^0 = 0
    };
    for (const Case& c : cases) {
        auto generator = SignalGenerator::create(c.type);
        ASSERT_TRUE(generator);
        EXPECT_EQ(generator->type(), c.type);
        generator->setParameters(c.params[0], c.params[1], c.params[2], c.params[3]);
        for (const auto& [step, expected] : c.values)
            EXPECT_NEAR(generator->valueAt(step), expected, 1e-9) << int(c.type) << " step " << step;
        // Asking again, in any order, gives the same values.
        for (auto it = c.values.rbegin(); it != c.values.rend(); ++it)
            EXPECT_NEAR(generator->valueAt(it->first), it->second, 1e-9);
    }
}

TEST(SignalGenerator, RandomStaysWithinItsLimitsAndUnknownTypesMakeNothing) {
    auto random = SignalGenerator::create(SignalType::Random);
    ASSERT_TRUE(random);
    random->setParameter(0, 50);
    random->setParameter(1, -50); // the wrong way round
    random->setParameter(7, 1e9); // no such parameter
    EXPECT_EQ(random->parameter(7), 0.0);
    // Each starts beyond the opposite limit, so the first sample replaces both.
    double low = 1e9, high = -1e9;
    for (uint64_t i = 0; i < 10000; ++i) {
        const double v = random->valueAt(i);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -50);
    EXPECT_LE(high, 50);
    // Staying within the limits is not enough, as a constant would pass; 10,000 samples must also
    // reach the outer tenth at both ends.
    EXPECT_LT(low, -40);
    EXPECT_GT(high, 40);
    // Equal limits leave a range of zero width, so the value must be exactly 3.
    random->setParameters(3, 3, 0, 0);
    EXPECT_EQ(random->valueAt(0), 3);

    EXPECT_FALSE(SignalGenerator::create(SignalType::None));
    // Types may also arrive as plain integers; a number outside the known types yields an empty
    // pointer, which callers have to check.
    EXPECT_FALSE(SignalGenerator::create(7));
    EXPECT_FALSE(SignalGenerator::create(-1));
    EXPECT_TRUE(SignalGenerator::create(1));
}

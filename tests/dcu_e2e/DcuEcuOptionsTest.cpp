/*
 * Feeds the simulated ECU's option text to parseEcuSpec and checks that one string fills every
 * kind of setting, while malformed strings are refused with a message.
 */
#include <gtest/gtest.h>

#include "DcuEcuPeer.h"

using namespace HxDcuSim;

TEST(DcuEcuOptions, OptionsAndPerCycleFaults) {
    EcuConfig config = EcuConfig::doorUnit();
    std::string error;
    ASSERT_TRUE(parseEcuSpec("wake=510,sleep=511,delay=7,quiet=9,period=3,"
                             "faults=ok/noanswer/stop=300+talk/err=1FFFFFFF+err=123/wrong=3A0.8.4.5",
                             config, &error))
        << error;
    EXPECT_EQ(config.wakeIds, std::vector<uint32_t>{0x510});
    EXPECT_EQ(config.sleepIds, std::vector<uint32_t>{0x511});
    EXPECT_EQ(config.answerDelayMs, 7);
    EXPECT_EQ(config.quietDelayMs, 9);
    ASSERT_EQ(config.frames.size(), 2u);
    EXPECT_EQ(config.frames[0].periodMs, 3);
    ASSERT_EQ(config.faults.size(), 5u);
    EXPECT_TRUE(config.faults[0].healthy());
    EXPECT_TRUE(config.faults[1].neverAnswer);
    EXPECT_EQ(config.faults[2].stopAfterMs, 300);
    EXPECT_TRUE(config.faults[2].keepTalkingAfterSleep);
    EXPECT_EQ(config.faults[3].errorFrames, (std::vector<uint32_t>{0x1FFFFFFF, 0x123}));
    ASSERT_EQ(config.faults[4].wrongValues.size(), 1u);
    EXPECT_EQ(config.faults[4].wrongValues[0].id, 0x3A0u);
    EXPECT_EQ(config.faults[4].wrongValues[0].startBit, 8);
    EXPECT_EQ(config.faults[4].wrongValues[0].size, 4);
    EXPECT_EQ(config.faults[4].wrongValues[0].value, 5u);

    // Config and message start fresh for each text, so an earlier error cannot satisfy the check.
    // The two wrong= texts have a size of 0 and a missing value.
    for (const char* bad : {"delay", "delay=x", "colour=red", "faults=sometimes", "faults=wrong=3A0.0.0.1",
                            "faults=wrong=3A0.1.2", "faults=stop=", "period=0"}) {
        EcuConfig c;
        error.clear();
        EXPECT_FALSE(parseEcuSpec(bad, c, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

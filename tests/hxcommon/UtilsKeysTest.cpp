/*
 * Checks that device and channel survive packing into a 64-bit key and back, and that the third
 * argument's low byte ends up lowest.
 */
#include <gtest/gtest.h>

#include "hxcommon/Utils.h"

TEST(UtilsKeys, RoundTripAndRoleInLowestByte) {
    const uint64_t key = Common::Utils::makeUtilsKey(15, 3, 0x1234502);
    uint16_t device = 0, channel = 0;
    Common::Utils::parseUtilsKey(key, device, channel);
    EXPECT_EQ(device, 15);
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(key & 0xFF, 0x02u);
    EXPECT_NE(Common::Utils::makeUtilsKey(1, 2, 3), Common::Utils::makeUtilsKey(2, 1, 3));
}

#include <gtest/gtest.h>

#include "HxTestSupport.h"
#include "common/log/HxLog.h"

TEST(LogHelpers, GateByLevelBeforeFormatting) {
    HxTest::LogCapture capture;
    Common::setLogLevel(2);
    logInfo("hidden {}", 1);
    logWarning("shown {}", 2);
    logError("error {}", 3);
    EXPECT_FALSE(capture.contains("hidden"));
    EXPECT_TRUE(capture.contains("shown 2", Common::LogWarning));
    EXPECT_TRUE(capture.contains("error 3", Common::LogError));

    capture.clear();
    Common::setLogLevel(4);
    logError("nothing");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogHelpers, FormatsPlaceholders) {
    HxTest::LogCapture capture;
    logInfo("{:02X} {:.1f}", static_cast<uint8_t>(10), 12.345);
    logInfo("plain text");
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].second, "0A 12.3");
    EXPECT_EQ(capture.lines()[1].second, "plain text");
}

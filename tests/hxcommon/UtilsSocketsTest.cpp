#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "hxcommon/Utils.h"

using Common::Utils;

TEST(UtilsSockets, SendBufferSizeIsGivenInKiB) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // 1024 means 1 MiB; Linux reports twice the granted size (capped by
    // wmem_max), so anything above 1024 bytes shows the KiB reading took.
    ASSERT_NE(Utils::setSocketSendBufferSize(fd, 64), 0);
    EXPECT_GE(Utils::getSocketSendBufferSize(fd), 4096);
    EXPECT_GT(Utils::getSocketReceiveBufferSize(fd), 0);
    EXPECT_EQ(Utils::setReceiveTimeout(fd, 30), 0);
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 0);
    EXPECT_NEAR(tv.tv_usec, 30000, 4000); // kernel rounds to its tick
    close(fd);
}

TEST(UtilsSockets, InvalidSocketsFailWithTheirOwnConventions) {
    EXPECT_NE(Utils::setReceiveTimeout(-1, 30), 0);        // non-zero = failure
    EXPECT_EQ(Utils::setSocketSendBufferSize(-1, 1024), 0); // 0 = failure
    EXPECT_EQ(Utils::setSocketSendBufferSize(3000, 1024), 0);
    EXPECT_LT(Utils::getSocketSendBufferSize(-1), 0);
    EXPECT_LT(Utils::getSocketReceiveBufferSize(-1), 0);
}

TEST(UtilsSockets, SystemErrorTextPutsTheNumberBesideTheWords) {
    EXPECT_EQ(Utils::systemErrorText(ECONNREFUSED), "Connection refused (111)");
    EXPECT_EQ(Utils::systemErrorText(EINVAL), "Invalid argument (22)");
    // A number the system has no words for still reads as a number.
    const std::string unknown = Utils::systemErrorText(98765);
    EXPECT_NE(unknown.find("98765"), std::string::npos);
    EXPECT_EQ(unknown.substr(unknown.size() - 8), " (98765)");
}

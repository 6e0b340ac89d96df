// The batched read of the receive thread: a burst of datagrams waiting on the
// socket comes out of as few calls as the batch allows, every datagram in
// order, each with its real length (also an empty one, and one too long for
// the buffer). A local datagram socket pair stands in for the device link.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "vci/HxVciDatagramReader.h"

namespace {

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
        timeval timeout{0, 20000};
        ::setsockopt(fds[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void send(const std::string& datagram) { ASSERT_EQ(::send(fds[1], datagram.data(), datagram.size(), 0), ssize_t(datagram.size())); }
};

struct Seen {
    std::string bytes;
    size_t length;
};

// Reads until the socket has nothing more; the datagrams and the calls made.
std::vector<Seen> drain(HxVciDatagramReader& reader, int fd, int& calls) {
    std::vector<Seen> seen;
    calls = 0;
    for (;;) {
        const int count = reader.receive(fd);
        if (count < 0) {
            EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
            return seen;
        }
        ++calls;
        for (int i = 0; i < count; ++i)
            seen.push_back({std::string(reinterpret_cast<const char*>(reader.data(i)), reader.readBytes(i)),
                            reader.length(i)});
    }
}

TEST(HxVciDatagramReader, BurstComesOutInOrderInFewCallsWithRealLengths) {
    SocketPair pair;
    const std::vector<std::string> burst = {"a", "bb", "", "cccc", "0123456789ABCDEF", "d", "e", "f", "g", "h"};
    for (const auto& datagram : burst)
        pair.send(datagram);
    HxVciDatagramReader reader(8, 4);
    int calls = 0;
    const auto seen = drain(reader, pair.fds[0], calls);
    ASSERT_EQ(seen.size(), burst.size());
    for (size_t i = 0; i < burst.size(); ++i) {
        EXPECT_EQ(seen[i].length, burst[i].size()) << "datagram " << i;
        EXPECT_EQ(seen[i].bytes, burst[i].substr(0, 8)) << "datagram " << i << ": cut to the buffer";
    }
    EXPECT_EQ(calls, 3) << "ten waiting datagrams, four a call";
}

TEST(HxVciDatagramReader, ABatchOfOneReadsLikeRecv) {
    SocketPair pair;
    pair.send("xyz");
    pair.send("");
    HxVciDatagramReader reader(65507, 1);
    int calls = 0;
    const auto seen = drain(reader, pair.fds[0], calls);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].bytes, "xyz");
    EXPECT_EQ(seen[1].length, 0u);
    EXPECT_EQ(calls, 2);
}

} // namespace

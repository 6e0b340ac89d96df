/*
 * Sends datagrams between pairs of clients on loopback addresses and checks what arrives, then
 * checks what start, broadcast and receive refuse. A client takes its address from a config in
 * start, and the peer aims at the port read back from it afterwards. Receiving does not wait, so
 * the tests poll for arrival. The last test stops a client while a second thread is polling it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hxcommon/UDPClient.h"

using namespace Common;

namespace {

// Polls like the discovery receive loop does, bounded by a generous timeout.
bool receiveWithin(UDPClient& client, ReceivedDatagram& datagram, int timeoutMs = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    while (std::chrono::steady_clock::now() < deadline) {
        if (client.receive(datagram))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

ConnectConfig loopback(const std::string& address = "127.0.0.1") {
    ConnectConfig config;
    config.localAddress = address;
    return config;
}

TEST(UDPClient, SendsAndReceivesOnLoopbackWithSenderAddress) {
    UDPClient a, b;
    ASSERT_TRUE(a.start(loopback()));
    ASSERT_TRUE(b.start(loopback("127.0.0.2")));
    // The config sets no port, so the test needs the bound port back as the target for the other
    // client.
    ASSERT_NE(a.localPort(), 0);

    ReceivedDatagram nothing;
    EXPECT_FALSE(a.receive(nothing)) << "receive must not block or invent data";

    const std::vector<uint8_t> bytes{0xAA, 0x55, 0x00, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(b.broadcast(bytes, a.localPort(), "127.0.0.1"));
    ReceivedDatagram got;
    ASSERT_TRUE(receiveWithin(a, got));
    EXPECT_EQ(std::vector<uint8_t>(got.bytes.begin(), got.bytes.end()), bytes);
    // The two clients are bound to different addresses, so mixing up sender and receiver would
    // show here.
    EXPECT_EQ(got.senderAddress, "127.0.0.2");
    EXPECT_EQ(got.senderPort, b.localPort());
}

TEST(UDPClient, ReceivesOneDatagramPerCall) {
    UDPClient a, b;
    ASSERT_TRUE(a.start(loopback()));
    ASSERT_TRUE(b.start(loopback()));
    ASSERT_TRUE(b.broadcast({1}, a.localPort(), "127.0.0.1"));
    ASSERT_TRUE(b.broadcast({2, 2}, a.localPort(), "127.0.0.1"));
    ReceivedDatagram first, second;
    ASSERT_TRUE(receiveWithin(a, first));
    ASSERT_TRUE(receiveWithin(a, second));
    // The different sizes, 1 and 2 bytes, show that the datagrams are not merged and that they
    // come in order.
    EXPECT_EQ(first.bytes.size(), 1u);
    EXPECT_EQ(second.bytes.size(), 2u);
}

TEST(UDPClient, RefusesBadAddressesAndWorksOnlyWhileStarted) {
    UDPClient client;
    EXPECT_FALSE(client.start(loopback("not-an-address")));
    EXPECT_FALSE(client.isRunning());
    EXPECT_FALSE(client.broadcast({1}, 9, "127.0.0.1")) << "stopped client must not send";
    ReceivedDatagram d;
    EXPECT_FALSE(client.receive(d));

    ASSERT_TRUE(client.start(loopback()));
    EXPECT_FALSE(client.broadcast({}, 9, "127.0.0.1")) << "empty datagram";
    EXPECT_FALSE(client.broadcast({1}, 9, "")) << "empty target";
    EXPECT_FALSE(client.broadcast({1}, 9, "999.1.1.1"));
    client.stop();
    client.stop(); // idempotent
    EXPECT_FALSE(client.isRunning());
    EXPECT_EQ(client.localPort(), 0);
}

TEST(UDPClient, StopFromAnotherThreadEndsAPollingLoop) {
    UDPClient client;
    ASSERT_TRUE(client.start(loopback()));
    std::atomic<bool> stopped{false};
    std::atomic<int> polls{0};
    std::thread poller([&] {
        ReceivedDatagram d;
        while (!stopped.load()) {
            client.receive(d);
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The loop ends after stop() has returned, so this receive meets a stopped client.
        EXPECT_FALSE(client.receive(d));
    });
    // Three polls prove that the thread is already receiving when stop() is called.
    while (polls.load() < 3)
        std::this_thread::yield();
    client.stop();
    stopped = true;
    poller.join();
}

} // namespace

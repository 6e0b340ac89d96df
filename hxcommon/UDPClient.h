#pragma once
// A datagram socket for device discovery: bound to one local interface,
// allowed to broadcast, polled without blocking. `stop` may be called from
// another thread while a receive loop polls; the poll then reports nothing.

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Common {

struct ConnectConfig {
    std::string localAddress;   // dotted IPv4 of the interface; empty = any
    uint16_t localPort = 0;     // 0 = any free port
    std::string remoteAddress;  // empty = unconnected
    uint16_t remotePort = 0;
    bool allowBroadcast = true; // SO_BROADCAST
    bool reuseAddress = true;   // SO_REUSEADDR
};

struct ReceivedDatagram {
    std::vector<char> bytes;
    std::string senderAddress; // dotted IPv4
    uint16_t senderPort = 0;
};

class UDPClient {
public:
    // Largest datagram `receive` hands over whole; longer ones are cut.
    static constexpr size_t MaxDatagram = 65536;

    UDPClient() = default;
    ~UDPClient();
    UDPClient(const UDPClient&) = delete;
    UDPClient& operator=(const UDPClient&) = delete;

    // Opens and binds the socket (and connects it when a remote address is
    // given). False with a warning on any failure; a running client is
    // stopped first.
    bool start(const ConnectConfig& config);
    // Sends one datagram to address:port (broadcast or unicast alike).
    bool broadcast(const std::vector<uint8_t>& bytes, uint16_t port, const std::string& address);
    // At most one datagram, without waiting. False when nothing is pending
    // or the client is stopped.
    bool receive(ReceivedDatagram& datagram);
    // Closes the socket; idempotent and safe against a concurrent receive.
    void stop();

    bool isRunning() const;
    // Port the socket is bound to, 0 when stopped.
    uint16_t localPort() const;

private:
    mutable std::shared_mutex m_socketLock; // receive/broadcast shared, start/stop exclusive
    int m_socket = -1;
    std::vector<char> m_receiveBuffer;
};

} // namespace Common

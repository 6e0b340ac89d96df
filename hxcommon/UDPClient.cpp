/*
 * Wraps one IPv4 UDP socket that can be opened, polled and closed from different threads. start()
 * prepares a descriptor privately and stores it in m_socket only when every required step has
 * succeeded. Sending, receiving and the queries hold the lock shared while they use the
 * descriptor, and stop() takes it exclusively, so the descriptor cannot be closed in the middle of
 * a call. A value of -1 in m_socket means stopped, and each operation checks for it after locking.
 */
#include "hxcommon/UDPClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"

namespace Common {

namespace {

// hxcommon sits below the level helpers of common/log, so it formats here.
template <typename... Args>
void logWarning(fmt::format_string<Args...> format, Args&&... args) {
    // The level is checked first so that a suppressed warning costs no formatting.
    if (shouldLogLevel(LogWarning))
        logRawString(LogWarning, fmt::format(format, std::forward<Args>(args)...));
}

// Fills an IPv4 address in network byte order. An empty string succeeds as "any interface", so
// callers for whom an address is mandatory must test for empty themselves.
bool toSocketAddress(const std::string& address, uint16_t port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (address.empty()) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    // inet_pton takes only dotted numeric addresses and returns 1 on success; host names are
    // refused, not looked up.
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

} // namespace

UDPClient::~UDPClient() {
    stop();
}

bool UDPClient::start(const ConnectConfig& config) {
    // Must run before the lock is taken below, because stop() locks the same non-recursive mutex.
    // It also means that a failed start leaves the client stopped.
    stop();
    sockaddr_in local{};
    if (!toSocketAddress(config.localAddress, config.localPort, local)) {
        logWarning("UDP client: invalid local address '{}'", config.localAddress);
        return false;
    }
    sockaddr_in remote{};
    const bool connectRemote = !config.remoteAddress.empty();
    if (connectRemote && !toSocketAddress(config.remoteAddress, config.remotePort, remote)) {
        logWarning("UDP client: invalid remote address '{}'", config.remoteAddress);
        return false;
    }

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        logWarning("UDP client: socket() failed: {}", Utils::systemErrorText(errno));
        return false;
    }
    const int on = 1;
    // SO_REUSEADDR has to be set before bind() to have an effect on it.
    if (config.reuseAddress)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // A refusal is only logged, since the socket can still send unicast.
    if (config.allowBroadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0)
        logWarning("UDP client: SO_BROADCAST refused: {}", Utils::systemErrorText(errno));

    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        // The error text is made before close(), which could overwrite errno.
        logWarning("UDP client: bind to {}:{} failed: {}", config.localAddress, config.localPort,
                   Utils::systemErrorText(errno));
        ::close(fd);
        return false;
    }
    // Connecting a UDP socket sends nothing; it fixes the peer, and the kernel then delivers only
    // datagrams from that address and port.
    if (connectRemote && ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        logWarning("UDP client: connect to {}:{} failed: {}", config.remoteAddress, config.remotePort,
                   Utils::systemErrorText(errno));
        ::close(fd);
        return false;
    }

    // The descriptor and the buffer change under one exclusive lock, so receive() cannot see an
    // open socket with an unsized buffer.
    std::unique_lock lock(m_socketLock);
    m_socket = fd;
    m_receiveBuffer.resize(MaxDatagram);
    return true;
}

bool UDPClient::broadcast(const std::vector<uint8_t>& bytes, uint16_t port, const std::string& address) {
    sockaddr_in target{};
    // The separate empty test is needed because toSocketAddress() would accept an empty address as
    // INADDR_ANY.
    if (bytes.empty() || !toSocketAddress(address, port, target) || address.empty())
        return false;
    std::shared_lock lock(m_socketLock);
    if (m_socket < 0)
        return false;
    const ssize_t sent = ::sendto(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    if (sent != static_cast<ssize_t>(bytes.size())) {
        logWarning("UDP client: sendto {}:{} failed: {}", address, port, Utils::systemErrorText(errno));
        return false;
    }
    return true;
}

bool UDPClient::receive(ReceivedDatagram& datagram) {
    // Shared side: several pollers never block each other, and stop() waits
    // at most for one non-blocking recvfrom.
    std::shared_lock lock(m_socketLock);
    if (m_socket < 0)
        return false;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof(sender);
    // The buffer is only resized under the exclusive side, so sharing it
    // between concurrent pollers is the one thing this class does not allow.
    const ssize_t received = ::recvfrom(m_socket, m_receiveBuffer.data(), m_receiveBuffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Nothing pending and a real socket error look the same to the caller, and neither is logged.
    // An empty datagram gives 0 and counts as received, with no bytes.
    if (received < 0)
        return false;
    datagram.bytes.assign(m_receiveBuffer.data(), m_receiveBuffer.data() + received);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
    datagram.senderAddress = text;
    datagram.senderPort = ntohs(sender.sin_port);
    return true;
}

void UDPClient::stop() {
    std::unique_lock lock(m_socketLock);
    if (m_socket >= 0) {
        ::close(m_socket);
        // Marks the client as stopped, so that a second stop(), or the destructor after it, does
        // not close a descriptor number that may since have been reused.
        m_socket = -1;
    }
}

bool UDPClient::isRunning() const {
    std::shared_lock lock(m_socketLock);
    return m_socket >= 0;
}

uint16_t UDPClient::localPort() const {
    std::shared_lock lock(m_socketLock);
    if (m_socket < 0)
        return 0;
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    // Asking the kernel gives the port really assigned, even when the configuration asked for port
    // 0.
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

} // namespace Common

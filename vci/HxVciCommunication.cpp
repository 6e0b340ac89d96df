/*
 * Carries one device's datagrams over a connected UDP socket. connect() opens the socket, then
 * starts the receive thread and the keep-alive; the thread feeds each datagram to a reassembler,
 * whose batches of records go to the data callback. Both send overloads and the heartbeat end in
 * sendBytes(), which counts traffic and refreshes the keep-alive's timestamp. A link ends in one
 * of two ways: disconnect() clears m_running and joins the thread, or the thread itself sees the
 * failure, records the reason and calls the disconnect callback. Callbacks and read size must be
 * set before connect().
 */
#include "vci/HxVciCommunication.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/log/HxLog.h"
#include "hxcommon/HeartbeatManager.h"
#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciDatagramReader.h"
#include "vci/HxVciFrameReassembler.h"

namespace {
const uint8_t kKeepAlive[1] = {0xFF};

// inet_pton accepts only a dotted IPv4 address, so host names fail here. It does not set errno for
// a malformed address, which is why callers supply EINVAL themselves.
bool toSockaddr(const std::string& ip, uint16_t port, sockaddr_in& out) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    return inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1;
}
} // namespace

// The prefixes are built from m_indexText, which works because that member is declared before
// them. Device 2 logs its traffic under "2 RD:" and "2 SD:".
HxVciCommunication::HxVciCommunication(int deviceIndex, QObject* parent)
    : QObject(parent),
      m_keepAlive(std::make_unique<Common::HeartbeatManager>(KeepAliveIntervalMs)),
      m_indexText(std::to_string(deviceIndex)),
      m_receivePrefix(m_indexText + " RD:"),
      m_sendPrefix(m_indexText + " SD:") {
    m_keepAlive->setCallback([this] { sendHeartbeat(); });
}

HxVciCommunication::~HxVciCommunication() {
    // The receive thread uses the keep-alive, so it is joined first. The keep-alive then goes
    // before the other members, because its callback sends through this object's socket and lock.
    disconnect();
    m_keepAlive.reset();
}

// Silently ignored while a socket exists: the receive thread reads the callback without a lock, so
// it must not change under it.
void HxVciCommunication::setDataCallback(DataCallback callback) {
    if (m_socket.load() < 0)
        m_dataCallback = std::move(callback);
}

void HxVciCommunication::setDisconnectCallback(DisconnectCallback callback) {
    if (m_socket.load() < 0)
        m_disconnectCallback = std::move(callback);
}

void HxVciCommunication::setReadSize(size_t bytes) {
    // The value is clamped to 1..65507, so 0 becomes 1. It takes effect at the next connect(),
    // when receiveLoop() builds its reader.
    if (m_socket.load() < 0)
        m_readSize = std::clamp<size_t>(bytes, 1, ReadSize);
}

bool HxVciCommunication::connect(const HxVciConnectionConfig& config) {
    // Reconnecting joins the old receive thread, which that thread cannot do to itself.
    if (m_receiveThread.joinable() && m_receiveThread.get_id() == std::this_thread::get_id())
        return false;
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    // After this no receive thread is left, so m_config can be replaced although the loop reads it
    // without a lock, and m_receiveThread can be assigned; assigning over a joinable std::thread
    // would terminate the program.
    disconnectLocked();
    m_config = config;
    const int fd = createSocket();
    if (fd < 0)
        return false;
    {
        std::unique_lock<std::shared_mutex> lock(m_socketLock);
        m_socket.store(fd);
    }
    m_linkLost.store(false);
    {
        std::lock_guard<std::mutex> lock(m_lostReasonMutex);
        m_lostReason.clear();
    }
    // Must be set before the thread starts, or its loop could see false and end at once.
    m_running.store(true);
    m_framesSent.store(0);
    m_bytesSent.store(0);
    m_framesReceived.store(0);
    m_bytesReceived.store(0);
    // std::thread throws when the system cannot create a thread; the descriptor is then withdrawn
    // from senders before it is closed.
    try {
        m_receiveThread = std::thread([this, fd] { receiveLoop(fd); });
    } catch (const std::exception& e) {
        m_running.store(false);
        {
            std::unique_lock<std::shared_mutex> lock(m_socketLock);
            m_socket.store(-1);
        }
        ::close(fd);
        logError("Failed to start read thread: {}", e.what());
        return false;
    }
    m_keepAlive->start(KeepAliveStartMs);
    logInfo("Connected to server: {}", m_config.remoteIp);
    return true;
}

// Returns a descriptor the caller owns, or -1 with the socket already closed.
int HxVciCommunication::createSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        // The message is passed as an argument to "{}", so braces inside the text are not taken as
        // format fields.
        logError("{}", "Failed to create socket. Error: " + Common::Utils::systemErrorText(errno));
        return -1;
    }
    if (!m_config.localIp.empty()) {
        sockaddr_in local{};
        // Port 0 lets the system pick the local port.
        const bool parsed = toSockaddr(m_config.localIp, 0, local);
        if (!parsed || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            const int error = parsed ? errno : EINVAL; // not an address: errno says nothing
            logError("{}", "Failed to bind to local IP: " + m_config.localIp +
                               ". Error: " + Common::Utils::systemErrorText(error));
            ::close(fd);
            return -1;
        }
        logInfo("Bind to local IP: {}", m_config.localIp);
    }
    if (Common::Utils::setSocketSendBufferSize(fd, 1024) == 0)
        logWarning("Failed to set UDP send buffer sizes, using system default");
    // A deeper receive queue rides out scheduling hiccups of the receive
    // thread at full bus load (the system caps it; best effort).
    const int receiveBytes = ReceiveBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    logInfo("Current network card send and receive buffer: {}/{}", Common::Utils::getSocketSendBufferSize(fd),
            Common::Utils::getSocketReceiveBufferSize(fd));
    sockaddr_in remote{};
    const bool parsed = toSockaddr(m_config.remoteIp, m_config.remotePort, remote);
    // Connecting a UDP socket sends nothing, so success does not show that the device is present.
    // It fixes the peer for send() and makes the kernel drop datagrams from other addresses.
    if (!parsed || ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        const int error = parsed ? errno : EINVAL;
        logError("{}", "Failed to connect to server IP: " + m_config.remoteIp +
                           ". Error: " + Common::Utils::systemErrorText(error));
        ::close(fd);
        return -1;
    }
    return fd;
}

void HxVciCommunication::disconnect() {
    if (m_receiveThread.joinable() && m_receiveThread.get_id() == std::this_thread::get_id())
        return; // the receive thread cannot join itself; the device queues the close
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    disconnectLocked();
}

// Needs m_lifecycleMutex held. m_running is cleared first so that the woken loop sees an intended
// close and reports no lost link. After a link failure the descriptor is still open, and this is
// where it gets closed.
void HxVciCommunication::disconnectLocked() {
    m_running.store(false);
    m_keepAlive->stop();
    int fd;
    {
        std::unique_lock<std::shared_mutex> lock(m_socketLock);
        fd = m_socket.exchange(-1);
    }
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR); // wakes a blocked receive at once
        logInfo("Disconnected from server: {}", m_config.remoteIp);
    }
    if (m_receiveThread.joinable())
        m_receiveThread.join();
    if (fd >= 0)
        ::close(fd);
}

// Both tests are needed: after a link failure m_socket still holds the old descriptor while
// m_running is already false.
bool HxVciCommunication::isConnected() const { return m_running.load() && m_socket.load() >= 0; }

int HxVciCommunication::send(const std::vector<uint8_t>& frame, int frameCount) {
    return sendBytes(frame.data(), frame.size(), frameCount);
}

int HxVciCommunication::send(const QByteArray& frame) {
    return sendBytes(reinterpret_cast<const uint8_t*>(frame.constData()), static_cast<size_t>(frame.size()), 1);
}

// A frame count of 0 lets the byte counter grow without counting the keep-alive as a frame.
int HxVciCommunication::sendHeartbeat() { return sendBytes(kKeepAlive, sizeof kKeepAlive, 0); }

int HxVciCommunication::sendBytes(const uint8_t* data, size_t length, int frameCount) {
    ssize_t sent;
    int error = 0;
    {
        std::shared_lock<std::shared_mutex> lock(m_socketLock);
        const int fd = m_socket.load();
        if (length == 0 || !data || fd < 0) {
            lock.unlock();
            logError("Failed to send data: invalid socket or data");
            return HxVciErrInvalidSocket;
        }
        sent = ::send(fd, data, length, MSG_NOSIGNAL);
        // Saved at once, since releasing the lock or logging may overwrite errno.
        if (sent < 0)
            error = errno;
    }
    if (sent > 0) {
        m_framesSent.fetch_add(static_cast<uint64_t>(frameCount), std::memory_order_relaxed);
        m_bytesSent.fetch_add(static_cast<uint64_t>(sent), std::memory_order_relaxed);
    }
    if (sent < 0) {
        logError("Failed to send data. Error: {}", Common::Utils::systemErrorText(error));
        return HxVciErrSendFailed;
    }
    m_keepAlive->updateTimestamp();
    Common::logDebugHex(m_sendPrefix.c_str(), data, length);
    return HxVciOk;
}

// Runs until disconnect() clears m_running or the link fails. The timeout makes an idle read
// return about every 30 ms, so the flag is checked and held log entries are flushed even without
// traffic.
void HxVciCommunication::receiveLoop(int fd) {
    const std::string threadId = Common::Utils::getThreadIdString();
    logInfo("Start vci receive message thread(id: {})", threadId);
    if (Common::Utils::setReceiveTimeout(fd, ReceiveTimeoutMs) != 0)
        logWarning("Failed to set receive timeout.");
    HxVciFrameReassembler reassembler(m_indexText);
    const HxVciFrameReassembler::BatchSink sink = [this](const std::vector<_HxVciProtocolData>& records) {
        m_framesReceived.fetch_add(records.size(), std::memory_order_relaxed);
        if (m_dataCallback)
            m_dataCallback(records);
    };
    HxVciDatagramReader reader(m_readSize);
    std::string reason;
    while (m_running.load(std::memory_order_relaxed)) {
        m_receiveLog.flush(); // before the read: logging may change errno
        const int count = reader.receive(fd);
        // After the loop n decides what happens next: positive means keep reading, 0 a closed
        // link, -1 a failed read whose errno is still intact.
        ssize_t n = count < 0 ? -1 : 0;
        // Every datagram of a burst in the order it came, each handled as a
        // single read would; a zero-length one ends the link, and what came
        // after it is not read, as before.
        for (int i = 0; i < count; ++i) {
            n = ssize_t(reader.length(i));
            if (n == 0)
                break;
            // With a read size of 1000 and a 1400-byte datagram, n is 1400 and read is 1000; only
            // the bytes read are counted and fed.
            const size_t read = reader.readBytes(i);
            m_bytesReceived.fetch_add(read, std::memory_order_relaxed);
            Common::logDebugHex(m_receivePrefix.c_str(), reader.data(i), read);
            reassembler.feed(reader.data(i), read, sink);
            if (read < static_cast<size_t>(n)) {
                // The cut frame's start must not be joined to the next
                // datagram, where it would spoil the first frame.
                reassembler.reset();
                reportTruncated(static_cast<size_t>(n), read);
            }
        }
        if (n > 0)
            continue;
        if (!m_running.load())
            break; // closed by disconnect(): the shutdown woke us
        if (n == 0) {
            reason = fmt::format("Connection closed by server: {}", m_config.remoteIp);
            logInfo("{}", reason);
            break;
        }
        const int error = errno;
        // The receive timeout shows up as EAGAIN or EWOULDBLOCK and is the normal idle case; an
        // interrupted call is simply repeated.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            continue;
        reason = fmt::format("Failed to read data. Error: {}", Common::Utils::systemErrorText(error));
        logError("{}", reason);
        break;
    }
    // Still marked running: the link failed on its own. Mark it so the queued
    // close takes the not-connected path instead of sending requests that
    // can only time out.
    if (m_running.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(m_lostReasonMutex);
            m_lostReason = reason;
        }
        // Set after the reason is stored, so whoever sees linkLost() as true also finds the text
        // in lostReason().
        m_linkLost.store(true);
        m_keepAlive->stop();
        // Runs on the receive thread, where connect() and disconnect() return without acting, so
        // the handler has to pass the close to another thread.
        if (m_disconnectCallback)
            m_disconnectCallback();
    }
    m_receiveLog.flushAll();
    logInfo("Stopped vci receive message thread(id: {})", threadId);
}

std::string HxVciCommunication::lostReason() const {
    std::lock_guard<std::mutex> lock(m_lostReasonMutex);
    return m_lostReason;
}

void HxVciCommunication::reportTruncated(size_t datagramBytes, size_t readBytes) {
    m_receiveLog.report(Common::LogWarning, m_indexText + " Truncated datagrams", [&] {
        return fmt::format("{} Datagram truncated: {} bytes, {} read; the frame cut at its end is dropped",
                           m_indexText, datagramBytes, readBytes);
    });
}

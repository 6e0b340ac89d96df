#pragma once
// The UDP transport of one device: a socket bound to the chosen local
// address and connected to the device, a receive thread that reassembles
// frames and hands records on in batches, a send path for every sender, a
// keep-alive byte on an idle link, and four traffic counters.

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "vci/HxVciLogThrottle.h"
#include "vci/HxVciTypes.h"

namespace Common {
class HeartbeatManager;
}

struct HxVciConnectionConfig {
    std::string remoteIp;
    uint16_t remotePort = 0;
    std::string localIp; // empty: let the system choose
};

class HxVciCommunication : public QObject {
public:
    static constexpr int KeepAliveIntervalMs = 1000;
    static constexpr int KeepAliveStartMs = 2000;
    static constexpr int ReceiveTimeoutMs = 30;
    // Every datagram is read whole: the largest UDP payload. A device may
    // pack far more than a few kilobytes of reports into one datagram.
    static constexpr size_t ReadSize = 65507;
    static constexpr int ReceiveBufferBytes = 4 << 20;

    using DataCallback = std::function<void(const std::vector<_HxVciProtocolData>&)>;
    using DisconnectCallback = std::function<void()>;

    explicit HxVciCommunication(int deviceIndex, QObject* parent = nullptr);
    ~HxVciCommunication() override;

    // Only while there is no socket.
    void setDataCallback(DataCallback callback);
    void setDisconnectCallback(DisconnectCallback callback);
    // Only while there is no socket. No IPv4 datagram exceeds ReadSize, so
    // only tests shrink it, to see how a truncated datagram is handled.
    void setReadSize(size_t bytes);

    bool connect(const HxVciConnectionConfig& config);
    // Safe when not connected and more than once; never from the receive thread.
    void disconnect();
    // Connected and the link has not failed.
    bool isConnected() const;
    // True once the receive thread ended on its own (device gone, socket error).
    bool linkLost() const { return m_linkLost.load(); }
    // Why the link failed, as its log line says ("Connection closed by
    // server: ..." or "Failed to read data. Error: ..."); empty until then.
    std::string lostReason() const;

    // One datagram; frameCount is what the frames-sent counter grows by.
    // 0, -103 (no socket or nothing to send), -411 (socket error).
    int send(const std::vector<uint8_t>& frame, int frameCount);
    int send(const QByteArray& frame);
    int sendHeartbeat();

    uint64_t framesSent() const { return m_framesSent.load(); }
    uint64_t bytesSent() const { return m_bytesSent.load(); }
    uint64_t framesReceived() const { return m_framesReceived.load(); }
    uint64_t bytesReceived() const { return m_bytesReceived.load(); }
    const HxVciConnectionConfig& connectionConfig() const { return m_config; }

private:
    int createSocket();
    void disconnectLocked();
    int sendBytes(const uint8_t* data, size_t length, int frameCount);
    void receiveLoop(int socket);
    void reportTruncated(size_t datagramBytes, size_t readBytes);

    std::unique_ptr<Common::HeartbeatManager> m_keepAlive;
    std::string m_indexText;
    std::string m_receivePrefix;
    std::string m_sendPrefix;
    std::mutex m_lifecycleMutex; // serialises connect and disconnect
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_linkLost{false};
    mutable std::mutex m_lostReasonMutex;
    std::string m_lostReason;
    // Sends hold the shared side while they use the descriptor; disconnect
    // takes it exclusively to retire it, and closes it only after the
    // receive thread has been joined, so no send or read can ever land on a
    // descriptor number the system has reused.
    mutable std::shared_mutex m_socketLock;
    std::atomic<int> m_socket{-1};
    HxVciConnectionConfig m_config;
    DisconnectCallback m_disconnectCallback;
    DataCallback m_dataCallback;
    std::thread m_receiveThread;
    size_t m_readSize = ReadSize;
    HxVciLogThrottle m_receiveLog; // truncated datagrams
    std::atomic<uint64_t> m_framesSent{0};
    std::atomic<uint64_t> m_bytesSent{0};
    std::atomic<uint64_t> m_framesReceived{0};
    std::atomic<uint64_t> m_bytesReceived{0};
};

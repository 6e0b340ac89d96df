#pragma once
// Discovery on one local interface for one scan: a socket bound to the
// interface, one discovery datagram to the configured discovery address, and
// a receive thread that turns each valid reply into a stored device.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class HxVciConfigManager;
namespace Common {
class UDPClient;
}

class HxVciScanner {
public:
    // More channels than any device has; a reply beyond it is refused rather
    // than creating thousands of channel records.
    static constexpr int MaxChannelsPerBus = 32;

    struct Reply {
        int canChannels = 0;
        int linChannels = 0;
    };

    HxVciScanner(std::string interfaceAddress, HxVciConfigManager* store, std::atomic<bool>* found);
    ~HxVciScanner();
    HxVciScanner(const HxVciScanner&) = delete;
    HxVciScanner& operator=(const HxVciScanner&) = delete;

    bool start();
    void stop();
    void handleReply(const std::string& senderAddress, const std::vector<char>& datagram);

    // The 11-byte discovery datagram.
    static std::vector<uint8_t> discoveryFrame();
    // False for anything that is not a well-formed discovery reply.
    static bool parseReply(const std::vector<char>& datagram, Reply& reply);

private:
    void receiveLoop();

    std::string m_interfaceAddress;
    HxVciConfigManager* m_store;
    std::atomic<bool>* m_found;
    std::unique_ptr<Common::UDPClient> m_client;
    std::thread m_receiveThread;
    std::atomic<bool> m_stopped{true};
};

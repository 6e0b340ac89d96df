/*
 * Finds devices through one interface: start opens the UDP client, broadcasts the discovery
 * datagram and launches the receive thread, which passes each datagram to handleReply. There
 * parseReply extracts the channel counts, and the sender's address gives the index under which the
 * device is added to the store. m_stopped links the threads: start clears it, stop raises it and
 * joins. The store and the found flag are not owned and must outlive the receive thread.
 */
#include "vci/HxVciScanner.h"

#include <chrono>

#include "common/log/HxLog.h"
#include "hxcommon/UDPClient.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

// Low byte first: bytes 02 01 give 0x0102, which is 258. The casts to uint8_t keep a byte above
// 0x7F from being sign-extended where char is signed. The caller must make sure that offset + 1 is
// inside the vector.
uint16_t u16At(const std::vector<char>& bytes, size_t offset) {
    return uint16_t(uint8_t(bytes[offset]) | uint16_t(uint8_t(bytes[offset + 1])) << 8);
}

constexpr uint16_t ReplyKindDevice = 2;
constexpr uint16_t PairEnd = 0;
constexpr uint16_t PairCanChannels = 1;
constexpr uint16_t PairLinChannels = 5;

} // namespace

HxVciScanner::HxVciScanner(std::string interfaceAddress, HxVciConfigManager* store, std::atomic<bool>* found)
    : m_interfaceAddress(std::move(interfaceAddress)),
      m_store(store),
      m_found(found),
      m_client(std::make_unique<Common::UDPClient>()) {}

HxVciScanner::~HxVciScanner() {
    stop();
    m_client.reset();
}

std::vector<uint8_t> HxVciScanner::discoveryFrame() {
    return {0xAA, 0x55, 0x00, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0xFF};
}

bool HxVciScanner::parseReply(const std::vector<char>& datagram, Reply& reply) {
    if (datagram.size() < 10 || uint8_t(datagram[0]) != 0xAA || uint8_t(datagram[1]) != 0x55)
        return false;
    // The length counts the two kind bytes as well as the pairs, so less than 2 is refused. Bytes
    // after the first 8 + length are ignored.
    const size_t length = u16At(datagram, 6);
    if (length < 2 || datagram.size() < 8 + length)
        return false;
    if (u16At(datagram, 8) != ReplyKindDevice)
        return false;
    reply = Reply{};
    // Pair k ends at payload byte 6 + 4k, which must fit in the length: with length 10 the pairs
    // at offsets 10 and 14 are read and a third is not. Unknown types are skipped, and a repeated
    // type overwrites the earlier value.
    for (size_t k = 0; 6 + 4 * k <= length; ++k) {
        const size_t offset = 10 + 4 * k;
        const uint16_t type = u16At(datagram, offset);
        const uint16_t value = u16At(datagram, offset + 2);
        if (type == PairEnd)
            break;
        if (type == PairCanChannels)
            reply.canChannels = value;
        else if (type == PairLinChannels)
            reply.linChannels = value;
    }
    return true;
}

bool HxVciScanner::start() {
    if (!m_stopped.load()) {
        logWarning("Scanning device on interface {}", m_interfaceAddress);
        return true;
    }
    Common::ConnectConfig config;
    config.localAddress = m_interfaceAddress;
    if (!m_client->start(config)) {
        logWarning("Failed to start UDP client for VCI search on interface {}", m_interfaceAddress);
        return false;
    }
    const HxVciNetworkSettings& settings = HxVciNetworkSettings::getInstance();
    const std::string target = settings.discoveryAddress();
    logInfo("Broadcasting on interface {} to {}", m_interfaceAddress, target);
    if (!m_client->broadcast(discoveryFrame(), settings.discoveryPort(), target)) {
        logError("Failed to send broadcast packet on interface {}", m_interfaceAddress);
        return false;
    }
    // Cleared before the thread exists, since receiveLoop ends as soon as it sees true.
    m_stopped = false;
    m_receiveThread = std::thread(&HxVciScanner::receiveLoop, this);
    return true;
}

void HxVciScanner::stop() {
    if (m_stopped.exchange(true))
        return;
    m_client->stop();
    if (m_receiveThread.joinable())
        m_receiveThread.join();
}

void HxVciScanner::receiveLoop() {
    Common::ReceivedDatagram datagram;
    while (!m_stopped.load()) {
        if (m_client->receive(datagram)) {
            handleReply(datagram.senderAddress, datagram.bytes);
            // Replies already waiting are handled without a pause; the sleep comes only after a
            // receive that returned nothing.
            continue;
        }
        if (m_stopped.load())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HxVciScanner::handleReply(const std::string& senderAddress, const std::vector<char>& datagram) {
    Reply reply;
    if (!parseReply(datagram, reply))
        return;
    logInfo("Parsed from {}: CAN channels={}, LIN channels={}", senderAddress, reply.canChannels, reply.linChannels);
    if (reply.canChannels > MaxChannelsPerBus || reply.linChannels > MaxChannelsPerBus) {
        logWarning("Ignoring discovery reply from {}: more than {} channels per bus", senderAddress,
                   MaxChannelsPerBus);
        return;
    }
    const int index = HxVciConfigManager::deviceIndexFromIp(QString::fromStdString(senderAddress));
    if (index < 0 || !m_store)
        return;
    HxVciDeviceConfig config;
    config.canChannels.resize(size_t(reply.canChannels));
    config.linChannels.resize(size_t(reply.linChannels));
    if (m_store->addDevice(index, config) == 0) {
        if (m_found)
            *m_found = true;
        logInfo("Scan to device {}", index);
    }
}

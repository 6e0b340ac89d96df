/*
 * Answers the headers a master sends on a simulated LIN channel, using a table of responses keyed
 * by identifier. setResponse and removeResponse edit the table, attached and detached supply and
 * withdraw the port, and onLinTransmit looks up each header and sends the finished record through
 * that port. One mutex guards the table, the port and the counter. parseResponseSpec, protectedId
 * and checksum are static and touch none of this state.
 */
#include "LinSlavePeer.h"

#include <algorithm>
#include <cstdio>

namespace HxVciSim {

namespace {

// Offsets in the 24-byte record.
constexpr size_t kId = 0, kLength = 1, kChecksumType = 2, kMessageType = 3, kPid = 4, kChecksum = 5,
                 kDirection = 6, kData = 16;
constexpr uint8_t kHeaderOnly = 2;
constexpr uint8_t kHeaderAndResponse = 1;
constexpr uint8_t kMasterRead = 0x00;

bool bit(uint8_t value, int n) {
    return (value >> n) & 1;
}

} // namespace

LinSlavePeer::LinSlavePeer(bool enhancedChecksum, int responseDelayMs)
    : m_enhanced(enhancedChecksum), m_delayMs(responseDelayMs) {}

void LinSlavePeer::setResponse(uint8_t id, std::vector<uint8_t> data) {
    if (id > 0x3F)
        return;
    // Bytes past the eighth are dropped rather than refused. An empty vector is still an entry,
    // answered with length 0.
    data.resize(std::min<size_t>(data.size(), 8));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responses[id] = std::move(data);
}

void LinSlavePeer::removeResponse(uint8_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responses.erase(id);
}

uint64_t LinSlavePeer::answeredHeaders() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answered;
}

bool LinSlavePeer::parseResponseSpec(const std::string& text, ResponseSpec& spec) {
    unsigned device = 0, channel = 0, id = 0;
    int consumed = 0;
    // The %n is not counted in the result, so three conversions do not prove that the "=" was
    // there; consumed stays 0 without it. For "0:0:06=0481" it becomes 7, which leaves "0481".
    if (std::sscanf(text.c_str(), "%u:%u:%x=%n", &device, &channel, &id, &consumed) != 3 || consumed == 0 ||
        device > 15 || channel > 15 || id > 0x3F)
        return false;
    const std::string hex = text.substr(size_t(consumed));
    if (hex.size() % 2 || hex.size() > 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // spec is written only after every check has passed, so a refused text leaves it unchanged.
    spec.device = int(device);
    spec.channel = int(channel);
    spec.id = uint8_t(id);
    spec.data.clear();
    for (size_t i = 0; i < hex.size(); i += 2)
        spec.data.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return true;
}

uint8_t LinSlavePeer::protectedId(uint8_t id) {
    id &= 0x3F;
    // Identifier 0x01 gives p0 = 1 and p1 = !0 = 1, hence 0xC1.
    const uint8_t p0 = bit(id, 0) ^ bit(id, 1) ^ bit(id, 2) ^ bit(id, 4);
    const uint8_t p1 = !(bit(id, 1) ^ bit(id, 3) ^ bit(id, 4) ^ bit(id, 5));
    return uint8_t(id | (p0 << 6) | (p1 << 7));
}

uint8_t LinSlavePeer::checksum(uint8_t pid, const uint8_t* data, size_t length, bool enhanced) {
    unsigned sum = enhanced ? pid : 0;
    for (size_t i = 0; i < length; ++i) {
        sum += data[i];
        // sum is at most 0xFF before each addition and so at most 0x1FE after it; one subtraction
        // is enough. 0xFF + 0x02 = 0x101 becomes 0x02.
        if (sum > 0xFF)
            sum -= 0xFF; // the carry goes back into the sum
    }
    return uint8_t(~sum & 0xFF);
}

void LinSlavePeer::attached(BusPeerPort& port) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_port = &port;
}

void LinSlavePeer::detached() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_port = nullptr;
}

void LinSlavePeer::onLinTransmit(const SimLinRecord& header, uint64_t) {
    if (header[kMessageType] != kHeaderOnly)
        return;
    const uint8_t id = header[kId] & 0x3F;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_responses.find(id);
    if (it == m_responses.end() || !m_port)
        return;
    const std::vector<uint8_t>& data = it->second;
    const bool enhanced = m_enhanced && id != 0x3C && id != 0x3D;
    SimLinRecord response{};
    response[kId] = id;
    response[kLength] = uint8_t(data.size());
    response[kChecksumType] = enhanced ? 1 : 0;
    response[kMessageType] = kHeaderAndResponse;
    response[kPid] = protectedId(id);
    response[kChecksum] = checksum(response[kPid], data.data(), data.size(), enhanced);
    response[kDirection] = kMasterRead;
    std::copy(data.begin(), data.end(), response.begin() + kData);
    // The lock is held through sendLin so that detached cannot clear the port in between. sendLin
    // must therefore not call back into this object on the same thread.
    ++m_answered;
    m_port->sendLin(response, m_delayMs);
}

} // namespace HxVciSim

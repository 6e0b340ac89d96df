/*
 * Plays the download side of an ECU bootloader and leaves other requests to a UdsServer. A request
 * enters through the node's handler into Bootloader::handle, which picks the flash services by
 * their first byte. A transfer runs in order: 34 resets the state and opens it, 36 appends blocks
 * under a running counter, 37 closes it, and the checksum routine then compares the bytes kept.
 * Nodes and server share one Bootloader, whose mutex guards the transfer state.
 */
#include "FlashServer.h"

#include <mutex>

namespace EcuSim {

uint32_t crc32IsoHdlc(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 minus the low bit is a mask of all ones or zero, so the polynomial is applied only
        // when a 1 is shifted out. With size 0 the loops do not run and the result is 0.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The server's configuration and state, shared by the server and its nodes.
class FlashServer::Bootloader {
public:
    explicit Bootloader(FlashServerConfig config) : m_config(std::move(config)), m_uds(m_config.uds) {}

    Answer handle(const EcuRequest& request);
    FlashServerState state() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }

private:
    Answer requestDownload(const std::vector<uint8_t>& r);
    Answer transferData(const std::vector<uint8_t>& r);
    Answer transferExit();
    Answer routineControl(const std::vector<uint8_t>& r);

    // Must stay declared before m_uds, which the constructor builds from m_config.uds. It is not
    // changed after construction, so it is read without the lock.
    FlashServerConfig m_config;
    UdsServer m_uds;
    // Guards m_state and m_nextCounter.
    mutable std::mutex m_mutex;
    FlashServerState m_state;
    uint8_t m_nextCounter = 1;
};

FlashServer::FlashServer(FlashServerConfig config) : m_bootloader(std::make_shared<Bootloader>(std::move(config))) {}

std::shared_ptr<EcuNode> FlashServer::makeNode(const IsoTpParameters& transport) {
    // Copies the shared_ptr into the handler; capturing this instead would tie the node to the
    // FlashServer's lifetime.
    return std::make_shared<EcuNode>("flash", transport, [bootloader = m_bootloader](const EcuRequest& request) {
        return bootloader->handle(request);
    });
}

FlashServerState FlashServer::state() const { return m_bootloader->state(); }


Answer FlashServer::Bootloader::handle(const EcuRequest& request) {
    const std::vector<uint8_t>& r = request.data;
    // Functionally addressed requests skip the flash services, so a broadcast 34 cannot open a
    // transfer here.
    if (!r.empty() && !request.functional) {
        switch (r[0]) {
        case 0x34: return requestDownload(r);
        case 0x36: return transferData(r);
        case 0x37: return transferExit();
        case 0x31:
            // At least 4 bytes are needed to read the routine identifier, and routineControl
            // relies on this check. Other sub-functions and routines fall through to m_uds.
            if (r.size() >= 4 && r[1] == 0x01) {
                const uint16_t rid = uint16_t((r[2] << 8) | r[3]);
                if (rid == m_config.checksumRid || rid == m_config.eraseRid)
                    return routineControl(r);
            }
            break;
        default: break;
        }
    }
    return m_uds.handle(request);
}

Answer FlashServer::Bootloader::requestDownload(const std::vector<uint8_t>& r) {
    // 34, dataFormatIdentifier, addressAndLengthFormatIdentifier, address, size.
    if (r.size() < 3)
        return Answer::negative(0x34, 0x13);
    // The low half gives the address bytes, the high half the size bytes. 0x44 means 4 and 4, so
    // the request must be 3 + 4 + 4 = 11 bytes; the limit of 4 keeps both values within uint32_t.
    const size_t addressBytes = r[2] & 0x0F;
    const size_t sizeBytes = r[2] >> 4;
    if (addressBytes < 1 || addressBytes > 4 || sizeBytes < 1 || sizeBytes > 4 || r.size() != 3 + addressBytes + sizeBytes)
        return Answer::negative(0x34, 0x13);
    uint32_t address = 0;
    uint32_t length = 0;
    for (size_t i = 0; i < addressBytes; ++i)
        address = (address << 8) | r[3 + i];
    for (size_t i = 0; i < sizeBytes; ++i)
        length = (length << 8) | r[3 + addressBytes + i];
    std::lock_guard<std::mutex> lock(m_mutex);
    // Has to run before the reset below wipes the old counts. A transfer that got all its bytes
    // but no 37 is not counted as aborted.
    if (m_state.transferActive && m_state.received.size() < m_state.announced)
        ++m_state.transfersAborted;
    m_state.address = address;
    m_state.announced = length;
    m_state.received.clear();
    m_state.counters.clear();
    m_state.transferActive = true;
    m_nextCounter = 1;
    const uint32_t limit = m_config.maxBlockLength;
    if (limit == 0)
        return Answer::positive({0x74, 0x00});
    // 0x40 announces four length bytes, high byte first: a limit of 0x0FFF gives 74 40 00 00 0F
    // FF.
    return Answer::positive({0x74, 0x40, uint8_t(limit >> 24), uint8_t(limit >> 16), uint8_t(limit >> 8), uint8_t(limit)});
}

Answer FlashServer::Bootloader::transferData(const std::vector<uint8_t>& r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.transferActive)
        return Answer::negative(0x36, 0x24); // requestSequenceError
    // The limit covers the service byte and counter too, so 4095 leaves 4093 bytes of data.
    if (r.size() < 2 || (m_config.maxBlockLength != 0 && r.size() > m_config.maxBlockLength))
        return Answer::negative(0x36, 0x13); // incorrectMessageLengthOrInvalidFormat
    if (r[1] != m_nextCounter)
        return Answer::negative(0x36, 0x73); // wrongBlockSequenceCounter
    // With 10 announced and 8 received, a block of 3 is refused. Nothing has changed by then, so
    // the same counter is still expected.
    if (m_state.received.size() + (r.size() - 2) > m_state.announced)
        return Answer::negative(0x36, 0x71); // transferDataSuspended: more than announced
    m_state.received.insert(m_state.received.end(), r.begin() + 2, r.end());
    m_state.counters.push_back(r[1]);
    // Wraps from 255 to 0, not to 1.
    m_nextCounter = uint8_t(m_nextCounter + 1);
    return Answer::positive({0x76, r[1]});
}

Answer FlashServer::Bootloader::transferExit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.transferActive)
        return Answer::negative(0x37, 0x24);
    // Cleared before the length check, so a 37 that comes too early also ends the transfer and a
    // new 34 is needed.
    m_state.transferActive = false;
    if (m_state.received.size() < m_state.announced) {
        ++m_state.transfersAborted;
        return Answer::negative(0x37, 0x24);
    }
    ++m_state.transfersCompleted;
    return Answer::positive({0x77});
}

Answer FlashServer::Bootloader::routineControl(const std::vector<uint8_t>& r) {
    const uint16_t rid = uint16_t((r[2] << 8) | r[3]);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested first, so erase wins if both identifiers are configured alike. It counts the call and
    // leaves the received bytes in place.
    if (rid == m_config.eraseRid) {
        ++m_state.erases;
        Answer a = Answer::positive({0x71, 0x01, r[2], r[3], 0x00});
        a.pendingCount = m_config.erasePendingCount;
        a.pendingIntervalMs = m_config.erasePendingIntervalMs;
        return a;
    }
    if (r.size() != 8)
        return Answer::negative(0x31, 0x13);
    // The casts matter: a byte promotes to signed int, which 0x80 << 24 would not fit.
    const uint32_t wanted = (uint32_t(r[4]) << 24) | (uint32_t(r[5]) << 16) | (uint32_t(r[6]) << 8) | r[7];
    const uint32_t crc = crc32IsoHdlc(m_state.received.data(), m_state.received.size());
    ++m_state.checksumChecks;
    m_state.lastChecksumMatched = crc == wanted;
    // A mismatch is still a positive answer; only the last byte tells, 00 for a match and 01
    // otherwise.
    return Answer::positive({0x71, 0x01, r[2], r[3], uint8_t(crc == wanted ? 0x00 : 0x01)});
}

} // namespace EcuSim

#pragma once
// A simulated LIN slave node: it answers the master's header (message type
// 2) of each identifier it publishes with its response, reported to the
// host as a frame the master read, with the protected identifier and the
// checksum a real slave puts on the bus. Written from the LIN 2.x standard;
// it shares no code with the host side.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BusPeer.h"

namespace HxVciSim {

class LinSlavePeer : public BusPeer {
public:
    // Classic checksums for the diagnostic frames 0x3C and 0x3D and for
    // LIN 1.x slaves; enhanced for everything else.
    explicit LinSlavePeer(bool enhancedChecksum = true, int responseDelayMs = 0);

    // The response to a header of `id` (0..0x3F, at most 8 bytes).
    void setResponse(uint8_t id, std::vector<uint8_t> data);
    void removeResponse(uint8_t id);
    uint64_t answeredHeaders() const;

    // "D:C:ID=BYTES" (hexadecimal: "0:0:06=0481"): the response of one
    // identifier on LIN channel C of device D. False for anything else.
    struct ResponseSpec {
        int device = 0;
        int channel = 0;
        uint8_t id = 0;
        std::vector<uint8_t> data;
    };
    static bool parseResponseSpec(const std::string& text, ResponseSpec& spec);

    static uint8_t protectedId(uint8_t id);
    static uint8_t checksum(uint8_t pid, const uint8_t* data, size_t length, bool enhanced);

    void attached(BusPeerPort& port) override;
    void detached() override;
    void onLinTransmit(const SimLinRecord& record, uint64_t deviceMicros) override;

private:
    const bool m_enhanced;
    const int m_delayMs;
    mutable std::mutex m_mutex;
    BusPeerPort* m_port = nullptr;
    std::map<uint8_t, std::vector<uint8_t>> m_responses;
    uint64_t m_answered = 0;
};

} // namespace HxVciSim

#pragma once
// Every frame on a simulated bus with its time: what the tester sent and
// what the ECUs answered. Tests read flow-control contents and CF spacing
// from it; `writePcap` stores it for other tools to decode.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BusFrame.h"

namespace EcuSim {

struct LoggedFrame {
    uint64_t micros = 0;     // bus time of the frame
    bool fromTester = false; // false: sent by a simulated ECU
    BusFrame frame;
};

class BusLog {
public:
    // Bounded: the oldest frames go first once `capacity` is reached.
    explicit BusLog(size_t capacity = 1u << 20) : m_capacity(capacity) {}

    void add(uint64_t micros, bool fromTester, const BusFrame& frame);
    std::vector<LoggedFrame> frames() const;
    // The frames with this identifier, in bus order.
    std::vector<LoggedFrame> framesWithId(uint32_t id) const;
    size_t size() const;
    uint64_t dropped() const;
    void clear();

    // One line per frame: "<seconds> <Tx|Rx> <id> [FD] <hex bytes>", Tx being
    // the tester's frames.
    std::string text() const;

private:
    mutable std::mutex m_mutex;
    size_t m_capacity;
    std::vector<LoggedFrame> m_frames;
    size_t m_start = 0; // ring start once full
    uint64_t m_dropped = 0;
};

// Writes frames as a pcap file of link type LINKTYPE_CAN_SOCKETCAN (227):
// classic frames as 16-byte records, CAN FD frames as 72-byte ones, the
// identifier in network byte order with the extended/remote flag bits.
// False with a reason when the file cannot be written.
bool writePcap(const std::string& path, const std::vector<LoggedFrame>& frames, std::string* error = nullptr);

// The record of one frame as it stands in the capture (without the pcap
// record header).
std::vector<uint8_t> socketCanRecord(const BusFrame& frame);

} // namespace EcuSim

/*
 * Keeps the latest bus frames in a ring of limited size and turns them into text or a pcap
 * capture. add fills the ring under the mutex, and frames copies it out oldest first; framesWithId
 * and text work on such a copy, so they don't hold up logging while they filter or format.
 * writePcap takes a list of frames, converts each with socketCanRecord and needs no access to the
 * log.
 */
#include "BusLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace EcuSim {

void BusLog::add(uint64_t micros, bool fromTester, const BusFrame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    LoggedFrame entry{micros, fromTester, frame};
    if (m_frames.size() < m_capacity) {
        m_frames.push_back(std::move(entry));
        return;
    }
    // When full, m_start is the oldest entry and the next to be overwritten. With capacity 3, a
    // fourth frame goes into slot 0 and m_start becomes 1, so the order reads 1, 2, 0.
    m_frames[m_start] = std::move(entry);
    m_start = (m_start + 1) % m_capacity;
    ++m_dropped;
}

std::vector<LoggedFrame> BusLog::frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LoggedFrame> ordered;
    ordered.reserve(m_frames.size());
    for (size_t i = 0; i < m_frames.size(); ++i)
        ordered.push_back(m_frames[(m_start + i) % m_frames.size()]);
    return ordered;
}

std::vector<LoggedFrame> BusLog::framesWithId(uint32_t id) const {
    std::vector<LoggedFrame> matching;
    // Takes no lock here, since frames() locks the mutex itself and hands back a copy whose
    // entries can be moved from.
    for (LoggedFrame& f : frames())
        if (f.frame.id == id)
            matching.push_back(std::move(f));
    return matching;
}

size_t BusLog::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

uint64_t BusLog::dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void BusLog::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    // A start left over from a full ring would rotate the order of the refilled one.
    m_start = 0;
    m_dropped = 0;
}

std::string BusLog::text() const {
    std::string out;
    char head[64];
    for (const LoggedFrame& f : frames()) {
        // The padding keeps the fraction right: 1000005 microseconds print as 1.000005.
        std::snprintf(head, sizeof head, "%llu.%06llu %s %X%s", (unsigned long long)(f.micros / 1000000),
                      (unsigned long long)(f.micros % 1000000), f.fromTester ? "Tx" : "Rx", f.frame.id,
                      f.frame.fd() ? " FD" : "");
        out += head;
        for (uint8_t b : f.frame.data) {
            std::snprintf(head, sizeof head, " %02X", b);
            out += head;
        }
        out += '\n';
    }
    return out;
}

namespace {

void putLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

constexpr uint32_t kCanExtendedFlag = 0x80000000u;
constexpr uint32_t kCanRemoteFlag = 0x40000000u;
constexpr uint8_t kCanFdBitRateSwitch = 0x01;
constexpr uint8_t kCanFdFrame = 0x04; // marks the record as CAN FD
constexpr uint32_t kLinkTypeCanSocketCan = 227;

} // namespace

// Builds a record of fixed size, 16 bytes for classic CAN and 72 for CAN FD.
std::vector<uint8_t> socketCanRecord(const BusFrame& frame) {
    const bool fd = frame.fd();
    const size_t dataRoom = fd ? 64 : 8;
    std::vector<uint8_t> record;
    record.reserve(8 + dataRoom);
    uint32_t id = frame.extended() ? (frame.id & 0x1FFFFFFFu) | kCanExtendedFlag : frame.id & 0x7FFu;
    if (frame.flags & kFlagRemote)
        id |= kCanRemoteFlag;
    // The identifier goes out high byte first, unlike the little-endian pcap fields. Extended
    // 0x18DAF110 gains the top bit and becomes 98 DA F1 10.
    for (int shift = 24; shift >= 0; shift -= 8)
        record.push_back(uint8_t(id >> shift));
    const size_t length = std::min(frame.data.size(), dataRoom);
    record.push_back(uint8_t(length));
    record.push_back(fd ? uint8_t(kCanFdFrame | ((frame.flags & kFlagBitRateSwitch) ? kCanFdBitRateSwitch : 0)) : 0);
    record.push_back(0);
    record.push_back(0);
    record.insert(record.end(), frame.data.begin(), frame.data.begin() + long(length));
    // Pads with zeros; the length byte tells how much is real data.
    record.resize(8 + dataRoom, 0);
    return record;
}

bool writePcap(const std::string& path, const std::vector<LoggedFrame>& frames, std::string* error) {
    std::vector<uint8_t> bytes;
    putLe32(bytes, 0xA1B2C3D4u); // microsecond time stamps
    // Format version 2.4, followed by the time zone and accuracy fields, both zero.
    putLe16(bytes, 2);
    putLe16(bytes, 4);
    putLe32(bytes, 0);
    putLe32(bytes, 0);
    putLe32(bytes, 72); // snap length: the largest record
    putLe32(bytes, kLinkTypeCanSocketCan);
    for (const LoggedFrame& f : frames) {
        const std::vector<uint8_t> record = socketCanRecord(f.frame);
        putLe32(bytes, uint32_t(f.micros / 1000000));
        putLe32(bytes, uint32_t(f.micros % 1000000));
        // Captured and original length are equal, as no record is cut short.
        putLe32(bytes, uint32_t(record.size()));
        putLe32(bytes, uint32_t(record.size()));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // Temporary plus rename: a reader never sees half a capture.
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeErrno = errno;
    // Closing flushes buffered data, so a full disk may show up only here.
    if (file && std::fclose(file) != 0)
        ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        if (error)
            *error = path + ": " + std::strerror(errno ? errno : writeErrno);
        // Removes the partial file; whatever was at path before is not touched by a failed write.
        std::remove(temporary.c_str());
    }
    return ok;
}

} // namespace EcuSim

#pragma once
// The text of ASC and CSV trace files: header lines, record lines and the
// time rule, shared by the recorders, the view export and any converter
// that writes ASC. Every function appends to a caller-owned buffer, so a
// writer formats a whole batch into one reused string without allocating.

#include <cstdint>
#include <string>

#include "vci/HxVciTypes.h"

namespace Common {

// Seconds between records as trace files write them. The first record of a
// file reads 0; absolute mode counts from it, relative mode from the record
// before. Records of several devices may arrive slightly out of order: a
// difference that would be negative is written as 0 and relative mode goes
// on from the latest time seen, so no line ever carries a signed time.
class TraceTimeBase {
public:
    void setAbsolute(bool absolute) { m_absolute = absolute; }
    bool isAbsolute() const { return m_absolute; }
    void reset() { m_started = false; }
    // Microseconds to write for a record at `micros`.
    int64_t next(int64_t micros);

private:
    bool m_absolute = true;
    bool m_started = false;
    int64_t m_first = 0;
    int64_t m_latest = 0;
};

// One CAN frame as an ASC line sees it. The FD tail fields are 0 when the
// writer does not know them (our devices do not report them).
struct AscCanFrame {
    uint16_t channel = 1; // 1-based
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    bool fd = false;
    bool brs = false;
    bool esi = false;
    bool tx = false;
    bool error = false;
    uint8_t length = 0; // bytes of data, at most 64
    // CAN FD: the DLC code as stored (0..15) when it may differ from the
    // code of `length` (a logger's short object keeps DLC 15 with 48 bytes);
    // -1 takes the code of `length`.
    int8_t dlc = -1;
    const uint8_t* data = nullptr;
    // CAN FD tail, in the order readers expect it.
    uint32_t durationNs = 0;
    uint32_t bitCount = 0;
    uint32_t crc = 0;
    uint32_t bitTimings[4] = {0, 0, 0, 0};
};

namespace TraceText {

constexpr const char* AscFooter = "End TriggerBlock\n";
constexpr const char* CanCsvColumns = "Timestamp,Channel,ID,Dir,Type,DLC,Data,Flags\n";
constexpr const char* LinCsvColumns = "Timestamp,Channel,ID,PID,Dir,Type,DLC,Data,CheckSum,CheckType\n";

// "%lld.%06d": whole seconds and six digits of microseconds.
void appendSeconds(std::string& out, int64_t micros);
void appendDecimal(std::string& out, uint64_t value);
void appendHexByte(std::string& out, uint8_t value, bool upperCase);
// Bytes as two-digit hex pairs separated by one blank.
void appendHexBytes(std::string& out, const uint8_t* bytes, size_t count, bool upperCase);
// Lower-case hex, zero-padded to 8 digits when extended, else 3.
void appendCanId(std::string& out, uint32_t id, bool extended);
// Lower-case hex digits without leading zeros ("0" for 0).
void appendHex(std::string& out, uint32_t value);

// CAN FD data length code of a byte count (0..8 as is, 12..64 to 9..15,
// any other count 0).
uint8_t canFdDlc(uint8_t length);

// Headers, each line ending in "\n". `date` is the header date text.
void appendCanAscHeader(std::string& out, const std::string& date, bool absolute, bool internalEvents);
void appendLinAscHeader(std::string& out, const std::string& date, bool absolute);

// A CAN record's fields (channel from the message, error kind, flags).
AscCanFrame ascCanFrame(const _HxVciMessage& message);

// One ASC line without its line end:
//   error frame  "<t> <ch> ErrorFrame"
//   CAN FD       "<t> CANFD <ch> <Rx|Tx> <id>[x] <brs> <esi> <dlc hex> <len:2> <data> <dur> <bits> <flags hex> <crc> <4 timings>"
//   classic      "<t> <ch> <id>[x] <Rx|Tx> <d|r> <len digit>[ <data>]"
void appendAscCanLine(std::string& out, int64_t micros, const AscCanFrame& frame);
// One CSV line of a CAN record, without the extra-info cell and line end.
void appendCsvCanLine(std::string& out, int64_t micros, const _HxVciMessage& message);
// LIN lines, without the extra-info part and line end.
void appendAscLinLine(std::string& out, int64_t micros, const _HxVciMessage& message);
void appendCsvLinLine(std::string& out, int64_t micros, const _HxVciMessage& message);

// Record views (the payload area is not aligned for a direct cast).
_HxVciCanDataType canRecord(const _HxVciMessage& message);
_HxVciLinDataType linRecord(const _HxVciMessage& message);

} // namespace TraceText
} // namespace Common

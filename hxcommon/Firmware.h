#pragma once
// One firmware image loaded from a file for download to an ECU.
//
// The format is recognised by content: a file whose first non-blank
// character is ':' is read as Intel HEX (record types 00-05), one that
// starts with 'S' as Motorola S-records (S0-S3, S5-S9, also written in
// lower case), anything else as raw binary. Three kinds of file are read as
// a text format all the same, so that a text image whose first record lost
// or garbled its leading character fails on line 1 instead of passing as a
// binary: a file of text (printable ASCII and blanks) in which a line
// starts with ':', 'S', or 's' and a digit, read as the format of the
// first such line; and a file whose lines read as records of one format,
// where the first line may be a garbled record and a line may hold bytes
// that are not text (a set top bit, a NUL, a Ctrl-Z), read without them,
// as long as the lines that then read as no record are not more than the
// records; and a file in which a line holds records of one format run on
// into each other across stray bytes, where line breaks were. A file that
// starts with neither ':' nor 'S' and has no line break is a binary,
// whatever its text spells. Lines are split at LF, CRLF or a lone CR and
// stripped of blanks, as the records are read. (A binary image starting
// with the byte 0x3A or 0x53 would not load; an image's first bytes are a
// vector table or code, and a text image damaged in its first record must
// never pass as a binary.)
// Ctrl-Z or NUL bytes that end a text file after its end record (01, or
// S7 to S9) are padding of older tools: ignored, with an info log line.
// Nothing from the file is trusted: every record checksum and length is
// checked, addresses stay within 32 bits, records that overlap must carry
// the same bytes, and an image may span at most 64 MiB. Any fault makes
// load() return false and leaves no image; errorString() and one error log
// line name the file, the line and the reason.
//
// Data under an Intel HEX extended segment address (02) wraps at the end
// of its 64 KiB segment; under an extended linear address (04) it runs on.
// The image runs from the lowest to the highest data address with gaps
// filled with 0xFF. Its start address is the lowest data address for HEX
// and S-record files (start records are read and checked but not used) and
// the configured address for binaries.

#include "hxcommon/CrcConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Common {

class Firmware {
public:
    enum class Format { None, IntelHex, SRecord, Binary };

    static constexpr uint64_t kMaxImageSpan = 64ull * 1024 * 1024;

    Firmware() = default;

    // Loads the file; address is the start address of a binary image.
    bool load(const std::string& utf8Path, unsigned address);
    // The same rules for bytes already in memory; name stands for the file
    // in reasons and log lines.
    bool loadFromBytes(const std::vector<uint8_t>& content, const std::string& name, unsigned address);

    const uint8_t* getRawData() const { return m_image.empty() ? nullptr : m_image.data(); }
    uint64_t getSize() const { return m_image.size(); }
    uint32_t getStartAddress() const { return m_startAddress; }
    Format format() const { return m_format; }
    bool isLoaded() const { return m_format != Format::None; }

    // "<file>:<line>: <reason>" (binary and file faults without a line
    // number) after a failed load, empty after a good one.
    const std::string& errorString() const { return m_error; }

    // The checksum of the image under the configuration. A configuration
    // that cannot be computed logs an error and gives 0, which no ECU takes
    // for the image's CRC.
    uint32_t calculateChecksum(const CrcConfig& config) const;

private:
    bool fail(const std::string& name, int line, const std::string& reason);

    std::vector<uint8_t> m_image;
    uint32_t m_startAddress = 0;
    Format m_format = Format::None;
    std::string m_error;
};

} // namespace Common

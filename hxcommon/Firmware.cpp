#include "hxcommon/Firmware.h"

#include "hxcommon/AtomicFile.h"
#include "hxcommon/Log.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace Common {

namespace {

// A text image holds at most about three characters per image byte
// (S3 records of 16 data bytes), so a 64 MiB image never needs more.
constexpr uint64_t kMaxFileSize = 320ull * 1024 * 1024;
constexpr uint64_t kAddressSpace = 0x100000000ull;

struct DataRecord {
    uint64_t address;
    size_t poolOffset;
    size_t length;
    int line;
};

struct ParseFault {
    int line = 0;
    std::string reason;
};

// The data records of a text image in file order; the bytes of all of
// them share one pool so a 1 MiB image is not 65,000 small allocations.
struct RecordSet {
    std::vector<DataRecord> records;
    std::vector<uint8_t> pool;
    int endLine = 0; // line of the end record, 0 without one

    void add(uint64_t address, const uint8_t* bytes, size_t length, int line)
    {
        if (length == 0)
            return;
        records.push_back({address, pool.size(), length, line});
        pool.insert(pool.end(), bytes, bytes + length);
    }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string printable(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return fmt::format("'{}'", c);
    return fmt::format("byte {:#04x}", byte);
}

// Lines of a text file, numbered from 1, without their line ends and
// leading and trailing blanks. Handles LF, CRLF and lone CR.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_data(text.data()), m_size(text.size()) {}

    bool next(const char*& begin, size_t& length, int& lineNumber)
    {
        if (m_pos >= m_size)
            return false;
        const size_t start = m_pos;
        while (m_pos < m_size && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
            ++m_pos;
        size_t end = m_pos;
        if (m_pos < m_size && m_data[m_pos] == '\r')
            ++m_pos;
        if (m_pos < m_size && m_data[m_pos] == '\n')
            ++m_pos;
        while (end > start && isBlank(m_data[end - 1]))
            --end;
        size_t first = start;
        while (first < end && isBlank(m_data[first]))
            ++first;
        begin = m_data + first;
        length = end - first;
        lineNumber = ++m_line;
        return true;
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_line = 0;
};

// Decodes the hexadecimal pairs of a record after its leading characters.
bool decodeHexPairs(const char* text, size_t length, size_t firstColumn, std::vector<uint8_t>& out, std::string& reason)
{
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        if (hexValue(text[i]) < 0) {
            reason = fmt::format("bad hex digit {} at column {}", printable(text[i]), firstColumn + i);
            return false;
        }
    }
    if (length % 2 != 0) {
        reason = "odd number of hex digits (short record)";
        return false;
    }
    out.reserve(length / 2);
    for (size_t i = 0; i < length; i += 2)
        out.push_back(static_cast<uint8_t>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
    return true;
}

uint64_t bigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

bool parseIntelHex(std::string_view content, RecordSet& set, ParseFault& fault)
{
    LineReader reader(content);
    const char* text = nullptr;
    size_t length = 0;
    int line = 0;
    uint64_t base = 0;
    bool segmented = false;
    std::vector<uint8_t> bytes;
    auto failAt = [&](std::string reason) {
        fault.line = line;
        fault.reason = std::move(reason);
        return false;
    };
    while (reader.next(text, length, line)) {
        if (length == 0)
            continue;
        if (set.endLine != 0)
            return failAt("record after the end-of-file record");
        if (text[0] != ':')
            return failAt(fmt::format("record does not start with ':' but with {}", printable(text[0])));
        std::string reason;
        if (!decodeHexPairs(text + 1, length - 1, 2, bytes, reason))
            return failAt(reason);
        if (bytes.size() < 5)
            return failAt(fmt::format("short record ({} bytes, at least 5 needed)", bytes.size()));
        const size_t announced = bytes[0];
        if (bytes.size() < announced + 5)
            return failAt(fmt::format("short record ({} data bytes announced, {} present)", announced, bytes.size() - 5));
        if (bytes.size() > announced + 5)
            return failAt(fmt::format("record longer than its length byte ({} data bytes announced, {} present)", announced,
                                      bytes.size() - 5));
        uint8_t sum = 0;
        for (uint8_t b : bytes)
            sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) {
            const uint8_t stated = bytes.back();
            const uint8_t computed = static_cast<uint8_t>(stated - sum);
            return failAt(fmt::format("checksum mismatch (record says {:#04x}, computed {:#04x})", stated, computed));
        }
        const uint64_t offset = bigEndian(&bytes[1], 2);
        const uint8_t type = bytes[3];
        const uint8_t* data = &bytes[4];
        auto needLength = [&](size_t wanted) {
            if (announced == wanted)
                return true;
            failAt(fmt::format("record type {:02X} needs {} data bytes, has {}", type, wanted, announced));
            return false;
        };
        switch (type) {
        case 0x00: {
            // Under a segment address (02) the offset wraps at the end of
            // the 64 KiB segment; under a linear address (04) the data runs
            // straight on into the next 64 KiB.
            const size_t straight = segmented ? std::min<size_t>(announced, 0x10000 - offset) : announced;
            const uint64_t address = base + offset;
            if (address + straight > kAddressSpace)
                return failAt(fmt::format("data at {:#x} run beyond the 32-bit address space", address));
            set.add(address, data, straight, line);
            set.add(base, data + straight, announced - straight, line);
            break;
        }
        case 0x01:
            if (!needLength(0))
                return false;
            set.endLine = line;
            break;
        case 0x02:
            if (!needLength(2))
                return false;
            base = bigEndian(data, 2) << 4;
            segmented = true;
            break;
        case 0x04:
            if (!needLength(2))
                return false;
            base = bigEndian(data, 2) << 16;
            segmented = false;
            break;
        case 0x03:
        case 0x05:
            // Start records name the execution start; the image starts at
            // its lowest data address all the same.
            if (!needLength(4))
                return false;
            break;
        default:
            return failAt(fmt::format("unknown record type {:02X}", type));
        }
    }
    if (set.endLine == 0) {
        fault.line = line;
        fault.reason = "missing end-of-file record (type 01)";
        return false;
    }
    return true;
}

bool parseSRecords(std::string_view content, RecordSet& set, ParseFault& fault)
{
    LineReader reader(content);
    const char* text = nullptr;
    size_t length = 0;
    int line = 0;
    uint64_t dataRecords = 0;
    std::vector<uint8_t> bytes;
    auto failAt = [&](std::string reason) {
        fault.line = line;
        fault.reason = std::move(reason);
        return false;
    };
    while (reader.next(text, length, line)) {
        if (length == 0)
            continue;
        if (set.endLine != 0)
            return failAt("record after the termination record");
        if (length < 2 || (text[0] != 'S' && text[0] != 's') || text[1] < '0' || text[1] > '9')
            return failAt(fmt::format("record does not start with 'S' and a digit but with {}", printable(text[0])));
        const int type = text[1] - '0';
        static constexpr int kAddressLength[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
        if (type == 4)
            return failAt("unknown record type S4");
        std::string reason;
        if (!decodeHexPairs(text + 2, length - 2, 3, bytes, reason))
            return failAt(reason);
        const size_t addressLength = static_cast<size_t>(kAddressLength[type]);
        if (bytes.empty())
            return failAt("short record (no count byte)");
        const size_t count = bytes[0];
        if (bytes.size() - 1 < count)
            return failAt(fmt::format("short record ({} bytes announced, {} present)", count, bytes.size() - 1));
        if (bytes.size() - 1 > count)
            return failAt(fmt::format("record longer than its count byte ({} bytes announced, {} present)", count, bytes.size() - 1));
        if (count < addressLength + 1)
            return failAt(fmt::format("short record (count {} leaves no room for a {}-byte address and the checksum)", count,
                                      addressLength));
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            sum = static_cast<uint8_t>(sum + bytes[i]);
        const uint8_t computed = static_cast<uint8_t>(~sum);
        if (computed != bytes.back())
            return failAt(fmt::format("checksum mismatch (record says {:#04x}, computed {:#04x})", bytes.back(), computed));
        const uint64_t address = bigEndian(&bytes[1], addressLength);
        const uint8_t* data = &bytes[1 + addressLength];
        const size_t dataLength = count - addressLength - 1;
        switch (type) {
        case 0:
            break; // header: free text
        case 1:
        case 2:
        case 3:
            if (address + dataLength > kAddressSpace)
                return failAt(fmt::format("data at {:#x} run beyond the 32-bit address space", address));
            set.add(address, data, dataLength, line);
            ++dataRecords;
            break;
        case 5:
        case 6:
            if (dataLength != 0)
                return failAt(fmt::format("count record S{} carries {} data bytes", type, dataLength));
            if (address != dataRecords)
                return failAt(fmt::format("record count {} does not match the {} data records before it", address, dataRecords));
            break;
        default: // 7, 8, 9: termination with the execution start, not used
            if (dataLength != 0)
                return failAt(fmt::format("termination record S{} carries {} data bytes", type, dataLength));
            set.endLine = line;
            break;
        }
    }
    return true;
}

bool isTextByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || isBlank(c);
}

// The text format whose record a line (without its blanks) starts, if any.
// A lower-case 's' starts words as well, so it needs the type digit.
Firmware::Format recordStartOf(const char* line, size_t length)
{
    if (length > 0 && line[0] == ':')
        return Firmware::Format::IntelHex;
    if (length > 0 && line[0] == 'S')
        return Firmware::Format::SRecord;
    if (length > 1 && line[0] == 's' && line[1] >= '0' && line[1] <= '9')
        return Firmware::Format::SRecord;
    return Firmware::Format::None;
}

// The text format a whole line has the form of a record of (its lead and
// at least the hex digits of the shortest record; lengths and checksum are
// the parser's business), if any. Characters that stray bytes may have
// replaced count towards the shortest record.
Firmware::Format recordFormOf(const char* line, size_t length, size_t replaced = 0)
{
    const Firmware::Format format = recordStartOf(line, length);
    if (format == Firmware::Format::None)
        return format;
    const bool sRecord = format == Firmware::Format::SRecord;
    const size_t lead = sRecord ? 2 : 1;
    const size_t shortestDigits = sRecord ? 8 : 10; // S9 and HEX records without data
    if (length < lead || length + replaced < lead + shortestDigits || (sRecord && (line[1] < '0' || line[1] > '9')))
        return Firmware::Format::None;
    for (size_t i = lead; i < length; ++i) {
        if (hexValue(line[i]) < 0)
            return Firmware::Format::None;
    }
    return format;
}

// A file of text: the first line that starts a record names the format.
Firmware::Format formatOfText(std::string_view content)
{
    LineReader reader(content);
    const char* line = nullptr;
    size_t length = 0;
    int number = 0;
    while (reader.next(line, length, number)) {
        const Firmware::Format format = recordStartOf(line, length);
        if (format != Firmware::Format::None)
            return format;
    }
    return Firmware::Format::Binary;
}

size_t strayRunsIn(const char* line, size_t length)
{
    size_t runs = 0;
    bool inRun = false;
    for (size_t i = 0; i < length; ++i) {
        const bool stray = !isTextByte(line[i]);
        if (stray && !inRun)
            ++runs;
        inRun = stray;
    }
    return runs;
}

// The format of a record that picked up one run of stray bytes, read
// without them. One stray byte may have replaced a character of the record.
Firmware::Format formOfScarredRecord(const char* line, size_t length, std::string& text)
{
    text.clear();
    std::copy_if(line, line + length, std::back_inserter(text), isTextByte);
    return recordFormOf(text.data(), text.size(), 1);
}

// The format of a line in which stray bytes stand where line breaks were:
// two or more record texts of one format with a run of stray bytes between
// each two. The first record of the file's first line may have lost its
// lead or have it replaced by a stray byte, as the first line of a text
// image may.
Firmware::Format formOfMergedRecords(const char* line, size_t length, bool firstLine)
{
    size_t i = 0;
    while (i < length && !isTextByte(line[i]))
        ++i;
    if (i > 0 && !firstLine)
        return Firmware::Format::None;
    Firmware::Format found = Firmware::Format::None;
    size_t leadlessDigits = 0;
    size_t segments = 0;
    while (i < length) {
        const size_t begin = i;
        while (i < length && isTextByte(line[i]))
            ++i;
        const size_t end = i;
        while (i < length && !isTextByte(line[i]))
            ++i;
        if (i == length && end < length)
            return Firmware::Format::None; // stray bytes at the end: no record follows them
        const Firmware::Format format = recordFormOf(line + begin, end - begin);
        if (format == Firmware::Format::None) {
            if (segments > 0 || !firstLine
                || !std::all_of(line + begin, line + end, [](char c) { return hexValue(c) >= 0; }))
                return Firmware::Format::None;
            leadlessDigits = end - begin;
        } else if (found != Firmware::Format::None && format != found) {
            return Firmware::Format::None;
        } else {
            found = format;
        }
        ++segments;
    }
    if (segments < 2 || found == Firmware::Format::None)
        return Firmware::Format::None;
    if (leadlessDigits > 0 && leadlessDigits < (found == Firmware::Format::SRecord ? 8u : 10u))
        return Firmware::Format::None;
    return found;
}

// Any other file with a line break is a text image only if it is lines of
// records that picked up stray bytes (not text: a NUL, a Ctrl-Z, a set top
// bit) here and there, its lines split and stripped as the record readers
// split them:
// - a line of records that run on into each other across stray bytes (line
//   breaks that became stray bytes) makes the file a text image of their
//   format, whatever its other lines hold;
// - otherwise, a line with one run of stray bytes is a record when what is
//   left is a record's lead and hex digits, short of the shortest record by
//   at most the character one stray byte replaced; with more runs (a
//   record's text among binary bytes) or other text it is damaged;
// - the records are of one format and at least as many as the damaged
//   lines, and every line after the first that holds only text is a
//   record: the first may have lost or garbled its lead, any other plain
//   text that is no record keeps the file a binary.
Firmware::Format formatByLines(std::string_view content)
{
    LineReader reader(content);
    const char* line = nullptr;
    size_t length = 0;
    int number = 0;
    bool first = true;
    bool binary = false;
    size_t records = 0;
    size_t damaged = 0;
    std::string textOfLine;
    Firmware::Format found = Firmware::Format::None;
    while (reader.next(line, length, number)) {
        if (length == 0)
            continue;
        const bool isFirst = std::exchange(first, false);
        const size_t strayRuns = strayRunsIn(line, length);
        Firmware::Format format = Firmware::Format::None;
        if (strayRuns == 0) {
            format = recordFormOf(line, length);
            if (format == Firmware::Format::None && !isFirst)
                binary = true;
        } else {
            const Firmware::Format merged = formOfMergedRecords(line, length, isFirst);
            if (merged != Firmware::Format::None)
                return merged;
            if (strayRuns == 1)
                format = formOfScarredRecord(line, length, textOfLine);
            if (format == Firmware::Format::None)
                ++damaged;
        }
        if (format == Firmware::Format::None)
            continue;
        if (found != Firmware::Format::None && format != found)
            binary = true;
        found = format;
        ++records;
    }
    return !binary && found != Firmware::Format::None && records >= damaged ? found : Firmware::Format::Binary;
}

Firmware::Format detectFormat(std::string_view content)
{
    size_t i = 0;
    while (i < content.size() && isBlank(content[i]))
        ++i;
    if (i >= content.size())
        return Firmware::Format::Binary;
    // Any file that starts like a text image is read as one, strictly: a
    // damaged record then fails to load instead of passing as a binary.
    if (content[i] == ':')
        return Firmware::Format::IntelHex;
    if (content[i] == 'S')
        return Firmware::Format::SRecord;
    // A lower-case 's' is as likely as any byte to start a binary image, so
    // it decides only by lines: those of a text image in lower case, and
    // those around a record that lost its leading character or holds a
    // byte that is not text. Without a line break a binary stays a binary
    // whatever its text bytes spell: a text image has lines.
    if (content.find_first_of("\r\n") == std::string_view::npos)
        return Firmware::Format::Binary;
    if (std::all_of(content.begin(), content.end(), isTextByte))
        return formatOfText(content);
    return formatByLines(content);
}

// Some older tools pad a text image after its end record with Ctrl-Z or NUL
// bytes up to a block size. Where the run of them at the end of the file
// starts; the size when there is none.
size_t startOfEndPadding(std::string_view content)
{
    const size_t last = content.find_last_not_of(std::string_view("\x1A\0", 2));
    return last == std::string_view::npos ? 0 : last + 1;
}

bool parseRecords(Firmware::Format format, std::string_view content, RecordSet& set, ParseFault& fault)
{
    return format == Firmware::Format::IntelHex ? parseIntelHex(content, set, fault) : parseSRecords(content, set, fault);
}

} // namespace

bool Firmware::fail(const std::string& name, int line, const std::string& reason)
{
    m_image.clear();
    m_image.shrink_to_fit();
    m_startAddress = 0;
    m_format = Format::None;
    m_error = line > 0 ? fmt::format("{}:{}: {}", name, line, reason) : fmt::format("{}: {}", name, reason);
    if (shouldLogLevel(LogError))
        logRawString(LogError, fmt::format("[Firmware] Failed to load {}", m_error));
    return false;
}

bool Firmware::load(const std::string& utf8Path, unsigned address)
{
    if (utf8Path.empty())
        return fail("(no file)", 0, "no file name given");
    QFile file(QString::fromStdString(utf8Path));
    QString reason;
    if (!openForReading(file, &reason))
        return fail(utf8Path, 0, "cannot open: " + reason.toStdString());
    const qint64 size = file.size();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize)
        return fail(utf8Path, 0, fmt::format("file of {} bytes is larger than any image this tool loads", size));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(utf8Path, 0, "read failed: " + file.errorString().toStdString());
    return loadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), utf8Path, address);
}

bool Firmware::loadFromBytes(const std::vector<uint8_t>& content, const std::string& name, unsigned address)
{
    const std::string_view whole(reinterpret_cast<const char*>(content.data()), content.size());
    std::string_view text = whole.substr(0, startOfEndPadding(whole));
    Format format = detectFormat(text);
    RecordSet set;
    ParseFault fault;
    bool parsed = format != Format::Binary && parseRecords(format, text, set, fault);
    if (text.size() < whole.size() && !(parsed && set.endLine != 0)) {
        // Only an end record makes the bytes after it padding; without one
        // the file is judged as it stands, and may be a binary.
        text = whole;
        set = RecordSet();
        fault = ParseFault();
        format = detectFormat(whole);
        parsed = format != Format::Binary && parseRecords(format, whole, set, fault);
    }
    if (format == Format::Binary) {
        if (content.size() > kMaxImageSpan)
            return fail(name, 0, fmt::format("binary image of {} bytes is larger than 64 MiB", content.size()));
        if (address + static_cast<uint64_t>(content.size()) > kAddressSpace)
            return fail(name, 0, fmt::format("binary image of {} bytes at {:#x} runs beyond the 32-bit address space",
                                             content.size(), address));
        m_image = content;
        m_startAddress = address;
        m_format = Format::Binary;
        m_error.clear();
        return true;
    }

    if (!parsed)
        return fail(name, fault.line, fault.reason);
    const size_t padding = whole.size() - text.size();
    if (padding > 0 && shouldLogLevel(LogInfo))
        logRawString(LogInfo, fmt::format("[Firmware] {}: ignored {} bytes of padding (Ctrl-Z or NUL) after the end record of line {}",
                                          name, padding, set.endLine));

    if (set.records.empty()) {
        // A file with no data records is an empty image at the configured
        // address: RequestDownload then announces length 0.
        m_image.clear();
        m_startAddress = address;
        m_format = format;
        m_error.clear();
        return true;
    }

    std::vector<const DataRecord*> sorted;
    sorted.reserve(set.records.size());
    for (const DataRecord& record : set.records)
        sorted.push_back(&record);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DataRecord* a, const DataRecord* b) { return a->address < b->address; });

    const uint64_t lowest = sorted.front()->address;
    uint64_t highestEnd = 0;
    const DataRecord* farthest = nullptr;
    for (const DataRecord* record : sorted) {
        if (record->address + record->length > highestEnd) {
            highestEnd = record->address + record->length;
            farthest = record;
        }
    }
    if (highestEnd - lowest > kMaxImageSpan)
        return fail(name, farthest->line,
                    fmt::format("image spans {} bytes ({:#x} to {:#x}), more than 64 MiB", highestEnd - lowest, lowest,
                                highestEnd - 1));

    std::vector<uint8_t> image(static_cast<size_t>(highestEnd - lowest), 0xFF);
    uint64_t coveredEnd = lowest;
    int coveredLine = 0;
    for (const DataRecord* record : sorted) {
        const uint8_t* data = set.pool.data() + record->poolOffset;
        uint8_t* target = image.data() + (record->address - lowest);
        if (record->address < coveredEnd) {
            // Records are sorted by address, so the record that reached
            // coveredEnd starts at or before this one and holds every byte
            // of the overlap: compare against what it wrote.
            const size_t overlap = static_cast<size_t>(std::min<uint64_t>(coveredEnd, record->address + record->length) - record->address);
            for (size_t i = 0; i < overlap; ++i) {
                if (target[i] != data[i]) {
                    const int later = std::max(record->line, coveredLine);
                    const int earlier = std::min(record->line, coveredLine);
                    return fail(name, later,
                                fmt::format("overlaps the record of line {} with different data at {:#x}", earlier,
                                            record->address + i));
                }
            }
        }
        std::memcpy(target, data, record->length);
        if (record->address + record->length > coveredEnd) {
            coveredEnd = record->address + record->length;
            coveredLine = record->line;
        }
    }

    m_image = std::move(image);
    m_startAddress = static_cast<uint32_t>(lowest);
    m_format = format;
    m_error.clear();
    return true;
}

uint32_t Firmware::calculateChecksum(const CrcConfig& config) const
{
    bool ok = false;
    const uint32_t crc = computeCrc(config, getRawData(), getSize(), &ok);
    if (!ok && shouldLogLevel(LogError)) {
        std::string problem = crcConfigProblem(config);
        if (problem.empty())
            problem = fmt::format("range {:#x}+{:#x} lies outside the {}-byte image", config.rangeOffset, config.rangeLength,
                                  getSize());
        logRawString(LogError, fmt::format("[Firmware] Cannot compute the image checksum: {}", problem));
    }
    return crc;
}

} // namespace Common

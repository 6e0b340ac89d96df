/*
 * Formats frames as CSV rows or ASC lines and writes the text to disk on a second thread. A writer
 * appends to the buffer of a BLFOutputFile, which swaps a full buffer with the block its thread
 * has finished, so one block is formatted while another is written. The calls must run begin(),
 * header, frames, footer, finish(), because the CSV header fixes the column layout for the rows
 * after it. m_lock and m_changed guard the hand-over between the threads, and a write error
 * reaches the caller at a later hand-over or in finish().
 */
#include "trace/blf/BLFWriters.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#if defined(__linux__)
#include <fcntl.h>
#endif

#include "hxcommon/Utils.h"
#include "trace/TraceText.h"

namespace BLF {

namespace {

// The size is tested after a frame has been appended, so a block ends on a whole line and may run
// a little over; begin() reserves 4096 extra bytes for that.
constexpr size_t kFlushSize = 1 << 20;
constexpr qint64 kWriteBackStep = 8 << 20;

// Rounds to the nearest microsecond: 1.0000006 s becomes 1000001, where a plain cast would give
// 1000000.
int64_t microseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

// UTF-8 of the text; the texts of a trace are nearly always ASCII, copied
// without a conversion buffer.
void appendText(std::string& out, const QString& text) {
    const size_t start = out.size();
    const int length = text.size();
    // Makes room for one byte per UTF-16 unit, which is exact as long as the text is ASCII.
    out.resize(start + size_t(length));
    char* to = &out[start];
    const QChar* from = text.constData();
    for (int i = 0; i < length; ++i) {
        const ushort unit = from[i].unicode();
        if (unit >= 0x80) {
            // The first non-ASCII unit discards the partial copy, back to what `out` held on
            // entry, and the whole text is converted instead.
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            out.append(utf8.constData(), size_t(utf8.size()));
            return;
        }
        to[i] = char(unit);
    }
}

// An event text on one line: a system variable's value may hold line ends.
QString oneLine(QString text) {
    // Each character is replaced by itself, so a CR LF pair becomes two spaces.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// A CSV cell holding a comma or a quote is quoted, its quotes doubled.
void appendCsvCell(std::string& out, const QString& text) {
    const std::string cell = text.toStdString();
    // A line feed also calls for quotes and is kept, so such a row spans two lines of the file.
    // The text a"b comes out as "a""b".
    if (cell.find_first_of(",\"\n") == std::string::npos) {
        out += cell;
        return;
    }
    out.push_back('"');
    for (char c : cell) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

const uint8_t* bytesOf(const QByteArray& data) { return reinterpret_cast<const uint8_t*>(data.constData()); }

// Thirteen columns, each with its comma in front, so the string can follow "RTR" directly. The row
// format in appendFrame() and kEmptyFdCells must keep the same number and order.
constexpr const char* kFdColumns =
    ",FD,BRS,ESI,WU,NERR,FrameLength,BitCount,ArbBitCount,ArbBitrate,DataBitrate,BRS_Offset,CRC_Del_Offset,CRC";
constexpr const char* kEmptyFdCells = ",,,,,,,,,,,,,";

} // namespace

bool BLFTextWriter::writeFile(const QString& path, const std::vector<BLFFrame>& frames) {
    if (frames.empty())
        return false;
    // The CSV header comes before the first row, so the whole vector is searched for FD frames up
    // front.
    bool hasFd = false;
    for (const BLFFrame& frame : frames)
        hasFd = hasFd || frame.isFd;
    BLFOutputFile file;
    if (!file.begin(path))
        return false;
    appendHeader(file.buffer(), hasFd, Common::Utils::getASCHeaderDateString());
    for (const BLFFrame& frame : frames)
        if (!file.append(*this, frame))
            return false;
    // The footer only lands in the buffer; finish() hands it over with the remaining rows.
    appendFooter(file.buffer());
    return file.finish();
}

// ---- CSV ----

BLFCsvWriter& BLFCsvWriter::getInstance() {
    static BLFCsvWriter writer;
    return writer;
}

QString BLFCsvWriter::frameTypeName(int frameType) {
    static const char* const names[] = {"Data",    "RTR",     "Error",  "FD_Error", "Driver_Error",
                                        "Overload", "Setting", "SysVar", "Statistic"};
    // Indexed by the frame type's value, so the names must follow the order of those values, with
    // FrameStatistic as the last.
    if (frameType < 0 || frameType > FrameStatistic)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[frameType]);
}

void BLFCsvWriter::appendHeader(std::string& out, bool hasFd, const std::string&) const {
    // Latched here for the rows that follow: changing exportAdditionalInfo in the middle of a file
    // does not alter their column count.
    m_fdColumns = hasFd && exportAdditionalInfo;
    out += "Time,Channel,ID,Dir,FrameType,DLC,Data,Ext,RTR";
    if (m_fdColumns)
        out += kFdColumns;
    out += ",Description\n";
}

void BLFCsvWriter::appendFrame(std::string& out, const BLFFrame& f) const {
    if (!writes(f))
        return;
    fmt::format_to(std::back_inserter(out), "{:.6f},", f.time);
    if (!f.isDataFrame()) {
        // Three commas leave Channel, ID and Dir empty; the four after the type name do the same
        // for DLC, Data, Ext and RTR, which keeps Description in its column.
        out += ",,,";
        appendText(out, frameTypeName(f.frameType));
        out += ",,,,";
        if (m_fdColumns)
            out += kEmptyFdCells;
    } else {
        fmt::format_to(std::back_inserter(out), "{},", f.channel);
        // ID 0x1A is written as 0X0000001A when extended and as 0X01A when standard.
        if (f.isExtended)
            fmt::format_to(std::back_inserter(out), "0X{:08X},", f.id);
        else
            fmt::format_to(std::back_inserter(out), "0X{:03X},", f.id);
        appendText(out, f.dir);
        out.push_back(',');
        out += f.frameType == FrameRtr ? "RTR" : "Data";
        fmt::format_to(std::back_inserter(out), ",{},", f.dlc);
        Common::TraceText::appendHexBytes(out, bytesOf(f.data), size_t(f.data.size()), true);
        out += f.isExtended ? ",1" : ",0";
        out += f.isRemote ? ",1" : ",0";
        if (m_fdColumns) {
            // A classic frame in a file with FD columns gets empty cells, so all rows keep the
            // header's width.
            if (f.isFd)
                fmt::format_to(std::back_inserter(out), ",1,{:d},{:d},{:d},{:d},{},{},{},{},{},{},{},{}", f.brs, f.esi,
                               f.wu, f.nerr, f.frameLength, f.bitCount, f.arbBitCount, f.arbBitrate, f.dataBitrate,
                               f.brsOffset, f.crcDelOffset, f.crc);
            else
                out += kEmptyFdCells;
        }
    }
    out.push_back(',');
    appendCsvCell(out, f.description);
    out.push_back('\n');
}

QString BLFCsvWriter::buildHeader(bool hasFd) const {
    std::string out;
    // This also sets m_fdColumns on the shared writer, so it changes the layout of later rows,
    // including those of formatRow().
    appendHeader(out, hasFd, {});
    return QString::fromStdString(out);
}

QString BLFCsvWriter::formatRow(const BLFFrame& frame) const {
    std::string out;
    // Gives an empty string for an internal event while those are not exported.
    appendFrame(out, frame);
    return QString::fromStdString(out);
}

// ---- ASC ----

BLFAscWriter& BLFAscWriter::getInstance() {
    static BLFAscWriter writer;
    return writer;
}

QString BLFAscWriter::formatId(uint32_t id, bool extended) {
    std::string out;
    Common::TraceText::appendCanId(out, id, extended);
    if (extended)
        out.push_back('x');
    return QString::fromStdString(out);
}

void BLFAscWriter::appendHeader(std::string& out, bool, const std::string& date) const {
    out += "date ";
    out += date;
    out += "\nbase hex  timestamps absolute\n";
    // The same option drives writes(), so the header agrees with the lines that follow.
    out += exportInternalEvents ? "internal events logged\n" : "no internal events logged\n";
    out += "// version 7.0.0\n// generated by ";
    out += Common::traceAuthorText;
    out += "\nBegin TriggerBlock\n";
}

void BLFAscWriter::appendFooter(std::string& out) const { out += Common::TraceText::AscFooter; }

void BLFAscWriter::appendFrame(std::string& out, const BLFFrame& f) const {
    using namespace Common;
    if (!writes(f))
        return;
    const int64_t micros = microseconds(f.time);
    if (!f.isDataFrame()) {
        TraceText::appendSeconds(out, micros);
        out.push_back(' ');
        if (f.frameType == FrameError) {
            // Readers know error frames by the channel before "ErrorFrame".
            TraceText::appendDecimal(out, uint32_t(f.channel));
            out.push_back(' ');
            // Error texts are built from numbers: no line ends to replace.
            appendText(out, f.description.isEmpty() ? QStringLiteral("ErrorFrame") : f.description);
        } else if (f.frameType == FrameFdError) {
            // "CANFD <ch> <dir> ErrorFrame" and the details after the direction.
            out += "CANFD ";
            TraceText::appendDecimal(out, uint32_t(f.channel));
            out.push_back(' ');
            appendText(out, f.dir);
            out += " ErrorFrame";
            // Drops the description's first word and keeps the rest with its leading space: "Error
            // code=3" adds " code=3". Without a space nothing is added.
            const int details = f.description.indexOf(QLatin1Char(' '));
            if (details >= 0)
                appendText(out, f.description.mid(details));
        } else {
            appendText(out, f.description.isEmpty() ? QStringLiteral("InternalEvent") : oneLine(f.description));
        }
        out.push_back('\n');
        return;
    }
    AscCanFrame line;
    line.channel = static_cast<uint16_t>(f.channel);
    line.id = f.id;
    line.extended = f.isExtended;
    line.remote = f.isRemote;
    line.fd = f.isFd;
    line.brs = f.brs;
    line.esi = f.esi;
    // Any direction text other than "Tx" is written as received.
    line.tx = f.dir == QLatin1String("Tx");
    line.data = bytesOf(f.data);
    if (f.isFd) {
        // The stored DLC and the bytes held, as the CSV row writes them: a
        // DLC taken from the bytes would misstate a short object's frame.
        line.length = static_cast<uint8_t>(std::min(f.data.size(), 64));
        // The DLC is a code from 0 to 15 and not a byte count: an object with DLC 15 that holds 48
        // bytes gives length 48 and dlc 15.
        line.dlc = static_cast<int8_t>(std::clamp(f.dlc, 0, 15));
        if (exportAdditionalInfo) {
            line.durationNs = f.frameLength;
            line.bitCount = f.bitCount;
            line.crc = f.crc;
            line.bitTimings[0] = f.arbBitrate;
            line.bitTimings[1] = f.dataBitrate;
        }
    } else {
        // Remote frames keep their DLC; data frames write the bytes they hold.
        line.length = static_cast<uint8_t>(f.isRemote ? std::min(f.dlc, 8) : std::min(f.data.size(), 8));
    }
    TraceText::appendAscCanLine(out, micros, line);
    // FD frames pass their length and bit count through the line structure above; for classic
    // frames they are added as text, before the line end.
    if (!f.isFd && exportAdditionalInfo) {
        out += "  Length = ";
        TraceText::appendDecimal(out, f.frameLength);
        out += " BitCount = ";
        TraceText::appendDecimal(out, f.bitCount);
    }
    out.push_back('\n');
}

QString BLFAscWriter::formatLine(const BLFFrame& frame) const {
    std::string out;
    appendFrame(out, frame);
    return QString::fromStdString(out);
}

// ---- output file ----

BLFOutputFile::~BLFOutputFile() {
    // The thread must be joined before the members go: destroying a joinable std::thread ends the
    // program, and the loop uses the file, the lock and the pending block.
    stopWriter();
}

bool BLFOutputFile::begin(const QString& path) {
    // A writer left from an earlier begin() still uses m_file, so it has to end before the file is
    // replaced.
    stopWriter();
    m_file = std::make_unique<QSaveFile>(path);
    m_buffer.clear();
    m_buffer.reserve(kFlushSize + 4096);
    m_pending.clear();
    m_error.clear();
    m_writeBackStart = 0;
    // No writer thread exists at this point, so the flags need no lock.
    m_hasPending = m_stopWriter = m_writeFailed = false;
    if (!m_file->open(QIODevice::WriteOnly)) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    // Started last, once the file is open and the state is reset, since the thread reads both.
    m_writer = std::thread([this] { writerLoop(); });
    return true;
}

void BLFOutputFile::writerLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_hasPending || m_stopWriter; });
        // Reached with no block only when a stop was asked for. If both flags are set, the block
        // is written first and the next round returns, so stopping loses no text that was handed
        // over.
        if (!m_hasPending)
            return;
        // Writing without the lock is possible because m_pending and m_file are left alone by the
        // other thread while m_hasPending is set. Clearing that flag below gives them back.
        lock.unlock();
        const bool written = m_file->write(m_pending.data(), qint64(m_pending.size())) == qint64(m_pending.size());
        if (written)
            startWriteBack();
        const QString error = written ? QString() : m_file->errorString();
        lock.lock();
        if (!written) {
            m_writeFailed = true;
            m_error = error;
        }
        m_pending.clear();
        m_hasPending = false;
        m_changed.notify_all();
    }
}

void BLFOutputFile::stopWriter() {
    // Not joinable means never started or already joined, so finish() or cancel() followed by the
    // destructor joins once.
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock so that the change cannot fall between the writer's test of its
        // condition and its sleep, where the notification would be lost.
        m_stopWriter = true;
    }
    m_changed.notify_all();
    m_writer.join(); // after the block in its hands
}

bool BLFOutputFile::handOver() {
    if (!m_file)
        return false;
    std::unique_lock<std::mutex> lock(m_lock);
    // At most one block is in flight: when the disk is slower than the formatting, the caller
    // waits here and memory stays bounded.
    m_changed.wait(lock, [this] { return !m_hasPending; });
    // Tested before the empty check, so a failure of the previous block is reported even when no
    // text is left.
    if (m_writeFailed)
        return false;
    if (m_buffer.empty())
        return true;
    m_pending.swap(m_buffer); // the writer's emptied block comes back for reuse
    m_hasPending = true;
    m_changed.notify_all();
    return true;
}

// Runs on the writer thread after each successful write. QSaveFile buffers, so the flush must come
// first for the bytes to be in the kernel when the range is handed to the disk.
void BLFOutputFile::startWriteBack() {
#if defined(__linux__)
    // The commit waits until the whole file is on disk. Handing each written
    // stretch to the disk as the conversion goes on leaves the commit only
    // the last one to wait for, instead of a gigabyte at the end.
    if (!m_file->flush())
        return;
    const qint64 written = m_file->pos();
    // With 1 MiB blocks this lets through roughly every eighth call. At 7 MiB past the last start
    // nothing happens; at 8 MiB the stretch is handed over and the start moves up.
    if (written - m_writeBackStart < kWriteBackStep)
        return;
    ::sync_file_range(m_file->handle(), m_writeBackStart, written - m_writeBackStart, SYNC_FILE_RANGE_WRITE);
    m_writeBackStart = written;
#endif
}

// Below the threshold this is true without looking at the writer, so a failed write shows up at
// the next full block.
bool BLFOutputFile::flushIfFull() { return m_buffer.size() < kFlushSize || handOver(); }

bool BLFOutputFile::append(const BLFTextWriter& writer, const BLFFrame& frame) {
    writer.appendFrame(m_buffer, frame);
    return flushIfFull();
}

bool BLFOutputFile::finish() {
    if (!m_file)
        return false;
    const bool handed = handOver();
    // Joining waits for the last block, so m_writeFailed is final and can be read below without
    // the lock.
    stopWriter();
    if (!handed || m_writeFailed) {
        m_file->cancelWriting();
        m_file.reset();
        return false;
    }
    const bool committed = m_file->commit();
    // The text is taken before reset() destroys the file object that holds it.
    if (!committed)
        m_error = m_file->errorString();
    m_file.reset();
    return committed;
}

void BLFOutputFile::cancel() {
    // The writer may be in the middle of a block, so it is joined before the file is cancelled and
    // destroyed.
    stopWriter();
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
    m_buffer.clear();
}

} // namespace BLF

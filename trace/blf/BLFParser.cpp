/*
 * Walks a BLF file object by object. Each step peeks at the next header, lets objectKind() choose
 * between skipping and reading, decodes a read object from a stack buffer into one reused frame
 * and passes that to the sink. parseFile() runs the same loop with a sink that fills a vector,
 * while containsFdFrames() has a shorter loop that builds no frame. In both loops a BlfHandle owns
 * the open file until the function returns.
 */
#include "trace/blf/BLFParser.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <array>

#include "binlog/binlog.h"
#include "common/log/HxLog.h"
#include "trace/blf/BLFObjectDecoder.h"

namespace BLF {

namespace {

// Large enough for every handled object; 8-byte aligned for the reader.
using ObjectBuffer = std::array<uint64_t, 32>;
// 32 words of 8 bytes give 256 bytes. A newly handled type whose objectReadSize() is larger needs
// a longer array, since the reads are bounded by that size and not by the buffer.
static_assert(sizeof(ObjectBuffer) >= 152, "buffer holds the largest handled object");

// Closes the handle on every way out.
class BlfHandle {
public:
    explicit BlfHandle(const QString& path)
        : m_handle(BLCreateFile(QFile::encodeName(path).constData(), BL_GENERIC_READ)) {}
    ~BlfHandle() {
        if (valid())
            BLCloseHandle(m_handle);
    }
    // A copy would close the same handle a second time.
    BlfHandle(const BlfHandle&) = delete;
    BlfHandle& operator=(const BlfHandle&) = delete;
    bool valid() const { return m_handle != BLINVALID_HANDLE_VALUE; }
    HBLFILE get() const { return m_handle; }

private:
    HBLFILE m_handle;
};

// Returns an empty string when the reader reports no error, which BLFParseResult::damaged() takes
// as an undamaged read.
QString readErrorText(HBLFILE handle) {
    uint64_t offset = 0;
    const char* reason = nullptr;
    if (!BLGetReadError(handle, &offset, &reason))
        return {};
    return QString::fromStdString(fmt::format("BLF read stopped at offset {}: {}", offset, reason));
}

} // namespace

BLFParser::BLFParser(bool logEveryFrame, QObject* parent) : QObject(parent), m_logEveryFrame(logEveryFrame) {}

QString BLFParser::frameReport(const BLFFrame& f) {
    // The arg() overload with several strings replaces all markers in one pass, so a "%1" inside a
    // value is not expanded again.
    return QStringLiteral("Frame Parsed: Time=%1 Ch=%2 Dir=%3 Type=%4 ID=0x%5 DLC=%6 Data=%7")
        .arg(QString::number(f.time, 'f', 6), QString::number(f.channel), f.dir, QString::number(f.frameType),
             QString::number(f.id, 16).toUpper(), QString::number(f.dlc), QString::fromLatin1(f.data.toHex(' ')));
}

// Frames are added behind those already in the vector, and the ones read before a failure stay
// there when the result is false.
bool BLFParser::parseFile(const QString& path, std::vector<BLFFrame>& frames) {
    const BLFParseResult result = parse(path, [&frames](const BLFFrame& frame) {
        // The copy is needed because parse() decodes the next object into the same frame.
        frames.push_back(frame);
        return true;
    });
    return result.ok();
}

BLFParseResult BLFParser::parse(const QString& path, const FrameSink& sink, const ProgressFn& progress) {
    BLFParseResult result;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        logError("File path is empty or file doesn't exist: {}", path.toStdString());
        return result;
    }
    BlfHandle file(path);
    if (!file.valid()) {
        logError("BLCreateFile failed: {}", path.toStdString());
        return result;
    }
    result.opened = true;
    static const QMetaMethod reportSignal = QMetaMethod::fromSignal(&BLFParser::sigProcessReport);
    // Decided once per call so that the report text is not built when nobody wants it. A receiver
    // that connects during the read gets no reports unless every frame is logged.
    const bool report = m_logEveryFrame || isSignalConnected(reportSignal);

    ObjectBuffer buffer;
    auto* object = reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer.data());
    binlog::VBLObjectHeaderBase header;
    BLFFrame frame;
    frame.data.reserve(64); // kept across frames: no allocation per frame
    uint64_t objectsSinceProgress = 0;
    // The loop ends both at the end of the file and at a damaged place; readErrorText() below
    // tells the two apart.
    while (BLPeekObject(file.get(), &header)) {
        // Skipped objects count too, so progress also moves through long stretches without frames.
        // The first call comes at the 4096th object.
        if (progress && ++objectsSinceProgress >= 4096) {
            objectsSinceProgress = 0;
            uint64_t consumed = 0, total = 0;
            BLGetReadPosition(file.get(), &consumed, &total);
            // 512 of 2048 bytes gives 0.25; a total of zero counts as done instead of being
            // divided by.
            if (!progress(total ? double(consumed) / double(total) : 1.0)) {
                result.cancelled = true;
                break;
            }
        }
        const ObjectKind kind = objectKind(header.mObjectType);
        if (kind != ObjectKind::Handled) {
            // The post-increment yields 0 just for the first object of a type, so each type is
            // warned about once while the map keeps the full count.
            if (kind == ObjectKind::Unhandled && result.unhandled[header.mObjectType]++ == 0)
                logWarning("Unhandled object type: {}", header.mObjectType);
            BLSkipObject(file.get(), &header);
            continue;
        }
        const size_t size = objectReadSize(header.mObjectType);
        *object = header; // the reader zero-fills the rest up to `size`
        if (!BLReadObjectSecure(file.get(), object, size))
            continue; // the reader has moved past it
        decodeObject(reinterpret_cast<const uint8_t*>(buffer.data()), object->mObjectSize, frame);
        BLFreeObject(file.get(), object);
        // Counted before the sink sees it, so a frame the sink refuses is included.
        ++result.frames;
        if (report) {
            const QString text = frameReport(frame);
            if (m_logEveryFrame)
                logDebug("{}", text.toStdString());
            emit sigProcessReport(text, 100, frame.isErrorReport());
        }
        if (!sink(frame)) {
            result.cancelled = true;
            break;
        }
    }
    result.readError = readErrorText(file.get());
    if (result.damaged())
        logError("{}", result.readError.toStdString());
    for (const auto& [type, count] : result.unhandled)
        logInfo("Skipped {} objects of unhandled type {}", count, type);
    logInfo("Parsed {} objects from BLF file", result.frames);
    return result;
}

bool BLFParser::containsFdFrames(const QString& path) {
    BlfHandle file(path);
    // A file that cannot be opened gives the same answer as one without FD frames.
    if (!file.valid())
        return false;
    ObjectBuffer buffer;
    auto* object = reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer.data());
    binlog::VBLObjectHeaderBase header;
    while (BLPeekObject(file.get(), &header)) {
        const uint32_t type = header.mObjectType;
        if (type != 100 && type != 101) {
            BLSkipObject(file.get(), &header);
            continue;
        }
        // Clears what the previous object left, so isFdObject() cannot judge this one by old
        // bytes.
        buffer.fill(0);
        *object = header;
        if (BLReadObjectSecure(file.get(), object, objectReadSize(type)) &&
            isFdObject(reinterpret_cast<const uint8_t*>(buffer.data()), objectReadSize(type)))
            return true;
    }
    return false;
}

} // namespace BLF

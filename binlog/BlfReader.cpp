#include "binlog/BlfReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace binlog {

namespace {

constexpr size_t kFileHeaderMinimum = 8;  // signature and header size
constexpr size_t kContainerHeaderSize = 32; // base header + method, sizes
constexpr uint16_t kStored = 0;
constexpr uint16_t kZlib = 2;

uint16_t readU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VBLObjectHeaderBase baseHeader(const uint8_t* p) {
    VBLObjectHeaderBase h;
    h.mSignature = readU32(p);
    h.mHeaderSize = readU16(p + 4);
    h.mHeaderVersion = readU16(p + 6);
    h.mObjectSize = readU32(p + 8);
    h.mObjectType = readU32(p + 12);
    return h;
}

// Writers align objects to four bytes by padding each with its size modulo 4.
size_t paddingAfter(uint32_t objectSize) { return objectSize % 4; }
// Some writers pad otherwise: other readers skip up to three zero bytes
// before a signature, and so does this one.
constexpr size_t kMaxAlignmentPadding = 3;
// Zero bytes at the end of a container, fewer than this, are zero fill.
constexpr size_t kZeroFillLimit = 64;
// The reason a file cut inside an object or container stops the reading.
constexpr const char* kCutReason = "object reaches beyond the end of the file";

bool allZero(const uint8_t* p, size_t count) {
    return std::all_of(p, p + count, [](uint8_t b) { return b == 0; });
}

bool isSignature(const uint8_t* p) { return readU32(p) == kObjectSignature; }

// Zero bytes before the signature in the first `count` bytes at `p` (at most
// kMaxAlignmentPadding), or count when no signature follows them there.
size_t zerosBeforeSignature(const uint8_t* p, size_t count) {
    for (size_t zeros = 0; zeros <= kMaxAlignmentPadding && zeros + 4 <= count; ++zeros) {
        if (isSignature(p + zeros))
            return zeros;
        if (p[zeros] != 0)
            break;
    }
    return count;
}

// Compressed bytes a container may hold: its cap, compressed at worst.
const uLong kMaxContainerData = compressBound(kMaxContainerSize);

// The first step of an inflate buffer: the stated size when the compressed
// bytes could plausibly hold it, else a guess that doubles as the data
// needs. Never more than the stated size.
size_t inflateStep(size_t produced, size_t statedSize, size_t compressedSize) {
    constexpr size_t kMinimumStep = 64 * 1024;
    const size_t step = produced == 0 ? std::max(kMinimumStep, compressedSize * 4) : produced;
    return std::min(step, statedSize - produced);
}

} // namespace

// Top-level objects read ahead of the caller: enough to keep the read-ahead
// thread busy while a container is decoded, little memory (buffers hold what
// containers inflate to, in practice about 128 KiB, whatever they state).
constexpr size_t kChunksAhead = 3;

BlfReader::BlfReader(std::FILE* stream) : m_stream(stream) {}

BlfReader::~BlfReader() {
    stopReadAhead();
    if (m_stream)
        std::fclose(m_stream);
}

bool BlfReader::fail(uint64_t offset, const char* reason) {
    if (m_error.empty()) {
        m_error = reason;
        m_errorOffset = offset;
    }
    m_atEnd = true;
    m_peeked = false;
    return false;
}

bool BlfReader::readExact(void* into, size_t count) {
    if (count == 0)
        return true;
    if (std::fread(into, 1, count, m_stream) != count)
        return false;
    m_fileOffset += count;
    return true;
}

bool BlfReader::open() {
    if (std::fseek(m_stream, 0, SEEK_END) != 0)
        return fail(0, "file cannot be read");
    const long size = std::ftell(m_stream);
    if (size < 0 || std::fseek(m_stream, 0, SEEK_SET) != 0)
        return fail(0, "file cannot be read");
    m_fileSize = static_cast<uint64_t>(size);
    uint8_t head[kFileHeaderMinimum];
    if (!readExact(head, sizeof head))
        return fail(0, "file shorter than its header");
    if (readU32(head) != kFileSignature)
        return fail(0, "no \"LOGG\" file signature");
    const uint32_t headerSize = readU32(head + 4);
    if (headerSize < kFileHeaderMinimum || headerSize > m_fileSize)
        return fail(0, "impossible file header size");
    if (std::fseek(m_stream, static_cast<long>(headerSize), SEEK_SET) != 0)
        return fail(0, "file cannot be read");
    m_fileOffset = headerSize;
    m_consumed = headerSize;
    m_readAhead = std::thread([this] { readAheadLoop(); });
    return true;
}

void BlfReader::readAheadLoop() {
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_stop || mayProduce(); });
            if (m_stop)
                return;
            if (!m_spare.empty()) {
                chunk.bytes = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        produce(chunk);
        const bool last = chunk.end || chunk.error;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ready.push_back(std::move(chunk));
            m_producerDone = last;
        }
        m_changed.notify_all();
        if (last)
            return;
    }
}

// A chunk is in flight from its reading until the caller gives its buffer
// back, so that a freed place always comes with a buffer to reuse.
bool BlfReader::mayProduce() const {
    const size_t inFlight = m_ready.size() + m_handedOut;
    return m_order == ThreadOrder::CallerFirst ? inFlight == 0 : inFlight < kChunksAhead;
}

BlfReader::Chunk BlfReader::takeChunk() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] {
        if (!m_readAhead.joinable() || m_producerDone)
            return true;
        return m_order == ThreadOrder::ReadAheadFirst ? m_ready.size() >= kChunksAhead : !m_ready.empty();
    });
    if (m_ready.empty()) { // never opened, or asked again after the end
        Chunk end;
        end.end = true;
        end.fileOffset = m_consumed;
        return end;
    }
    Chunk chunk = std::move(m_ready.front());
    m_ready.pop_front();
    ++m_handedOut;
    lock.unlock();
    m_changed.notify_all();
    return chunk;
}

void BlfReader::giveBack(std::vector<uint8_t>&& buffer) {
    buffer.clear();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_spare.push_back(std::move(buffer));
        --m_handedOut;
    }
    m_changed.notify_all();
}

void BlfReader::stopReadAhead() {
    if (!m_readAhead.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_readAhead.join();
}

bool BlfReader::inflateInto(const std::vector<uint8_t>& compressed, uint32_t statedSize, bool cut, Chunk& chunk) {
    const auto failed = [&chunk](const char* reason) {
        chunk.error = reason;
        chunk.errorOffset = chunk.origin;
        return false;
    };
    std::vector<uint8_t>& out = chunk.bytes;
    const size_t start = out.size();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return failed("zlib cannot be initialised");
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    // The stated size is a limit, not a need: the buffer grows with what the
    // stream gives, so a container stating the cap costs what it holds.
    size_t produced = 0;
    const char* problem = nullptr;
    for (;;) {
        if (produced == statedSize) {
            // Full (or stated empty): the stream must end here, else it is
            // longer than stated. zlib never gets a null output buffer.
            uint8_t probe;
            zs.next_out = &probe;
            zs.avail_out = 1;
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (zs.avail_out == 0)
                problem = "container inflates beyond its stated size";
            else if (rc != Z_STREAM_END && !(cut && (rc == Z_OK || rc == Z_BUF_ERROR)))
                problem = "damaged zlib data in container";
            break;
        }
        const size_t room = inflateStep(produced, statedSize, compressed.size());
        if (out.capacity() < start + produced + room)
            out.reserve(start + produced + room); // exactly: never beyond the stated size
        out.resize(start + produced + room);
        zs.next_out = out.data() + start + produced;
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            problem = "damaged zlib data in container";
            break;
        }
        if (zs.avail_out > 0) {
            // The input ran out before the stream's end: damage, unless the
            // file ends inside the container, where what came out is kept.
            if (!cut)
                problem = "damaged zlib data in container";
            break;
        }
    }
    inflateEnd(&zs);
    if (problem) {
        out.resize(start);
        return failed(problem);
    }
    // A container stating more than its data holds is taken at its data.
    out.resize(start + produced);
    return true;
}

bool BlfReader::readNextTopLevel() {
    // Drop what was handed over before appending.
    if (m_pos > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pos));
        m_pos = 0;
    }
    for (;;) {
        if (m_damageBehind)
            return fail(m_damageBehindOffset, m_damageBehind);
        Chunk chunk = takeChunk();
        m_consumed = chunk.fileOffset;
        if (chunk.end)
            return false;
        if (chunk.error && chunk.bytes.empty())
            return fail(chunk.errorOffset, chunk.error);
        m_pendingOrigin = chunk.origin;
        if (m_pending.empty())
            m_pending.swap(chunk.bytes);
        else
            m_pending.insert(m_pending.end(), chunk.bytes.begin(), chunk.bytes.end());
        giveBack(std::move(chunk.bytes));
        if (chunk.error) {
            // The whole objects before the damage are handed over first.
            m_damageBehind = chunk.error;
            m_damageBehindOffset = chunk.errorOffset;
        }
        if (!m_pending.empty())
            return true;
    }
}

// Read-ahead thread: the next top-level object with content, the end of the
// file, or where and why reading stops.
void BlfReader::produce(Chunk& chunk) {
    chunk.bytes.clear();
    const auto stop = [&chunk, this](uint64_t offset, const char* reason) {
        chunk.error = reason;
        chunk.errorOffset = offset;
        chunk.fileOffset = m_fileOffset;
    };
    const auto endOfFile = [&chunk, this] {
        chunk.end = true;
        chunk.fileOffset = m_fileOffset;
    };
    for (;;) {
        uint64_t objectOffset = m_fileOffset;
        chunk.origin = objectOffset;
        uint64_t remaining = m_fileSize - m_fileOffset;
        if (remaining == 0)
            return endOfFile();
        uint8_t head[sizeof(VBLObjectHeaderBase)];
        if (remaining < sizeof head) {
            // Trailing alignment bytes end the file; anything else is a cut.
            if (readExact(head, static_cast<size_t>(remaining)) && allZero(head, static_cast<size_t>(remaining)))
                return endOfFile();
            return stop(objectOffset, "file ends inside an object header");
        }
        if (!readExact(head, sizeof head))
            return stop(objectOffset, "file cannot be read");
        const size_t zeros = zerosBeforeSignature(head, sizeof head);
        if (zeros == sizeof head) {
            if (allZero(head, sizeof head) && remaining <= kMaxAlignmentPadding + sizeof head)
                return endOfFile();
            return stop(objectOffset, "no \"LOBJ\" object signature");
        }
        if (zeros > 0) {
            // Alignment padding before the signature: the header is behind it.
            if (remaining < zeros + sizeof head)
                return stop(objectOffset, "file ends inside an object header");
            std::memmove(head, head + zeros, sizeof head - zeros);
            if (!readExact(head + sizeof head - zeros, zeros))
                return stop(objectOffset, "file cannot be read");
            objectOffset += zeros;
            remaining -= zeros;
            chunk.origin = objectOffset;
        }
        const VBLObjectHeaderBase h = baseHeader(head);
        if (h.mHeaderSize < sizeof head || h.mObjectSize < h.mHeaderSize)
            return stop(objectOffset, "impossible object or header size");
        const bool cut = h.mObjectSize > remaining;
        if (h.mObjectType != kLogContainer) {
            if (cut)
                return stop(objectOffset, kCutReason);
            if (h.mObjectSize > kMaxObjectSize)
                return stop(objectOffset, "object larger than any real object");
            // Kept with its padding: objects are handed over from the pending
            // bytes, which skip the padding after each object.
            const size_t padding = std::min<uint64_t>(paddingAfter(h.mObjectSize), remaining - h.mObjectSize);
            chunk.bytes.resize(h.mObjectSize + padding);
            std::memcpy(chunk.bytes.data(), head, sizeof head);
            if (!readExact(chunk.bytes.data() + sizeof head, h.mObjectSize + padding - sizeof head))
                return stop(objectOffset, "file cannot be read");
            chunk.fileOffset = m_fileOffset;
            return;
        }

        if (h.mObjectSize < kContainerHeaderSize)
            return stop(objectOffset, cut ? kCutReason : "container smaller than its header");
        if (remaining < kContainerHeaderSize)
            return stop(objectOffset, kCutReason);
        uint8_t containerHead[kContainerHeaderSize - sizeof head];
        if (!readExact(containerHead, sizeof containerHead))
            return stop(objectOffset, "file cannot be read");
        const uint16_t method = readU16(containerHead);
        const uint32_t statedSize = readU32(containerHead + 8);
        const uint64_t dataSize = h.mObjectSize - kContainerHeaderSize;
        if (statedSize > kMaxContainerSize)
            return stop(objectOffset, "container states an impossible size");
        if (dataSize > kMaxContainerData)
            return stop(objectOffset, "container larger than any real container");
        if (method != kStored && method != kZlib)
            return stop(objectOffset, "unknown container compression");
        // A container cut by the end of the file (a logger that stopped
        // writing) gives what it holds; the cut is reported after its objects.
        const size_t present = static_cast<size_t>(cut ? remaining - kContainerHeaderSize : dataSize);
        m_compressed.resize(present);
        if (!readExact(m_compressed.data(), present))
            return stop(objectOffset, "file cannot be read");
        if (method == kStored) {
            chunk.bytes.swap(m_compressed); // the chunk is empty so far
        } else if (!inflateInto(m_compressed, statedSize, cut, chunk)) {
            chunk.fileOffset = m_fileOffset;
            return;
        }
        if (cut)
            return stop(objectOffset, kCutReason); // after the recovered bytes

        const size_t padding = std::min<uint64_t>(paddingAfter(h.mObjectSize), remaining - h.mObjectSize);
        uint8_t pad[4];
        if (!readExact(pad, padding))
            return stop(objectOffset, "file cannot be read");
        chunk.fileOffset = m_fileOffset;
        if (!chunk.bytes.empty())
            return;
    }
}

// Where the next object begins: after the writer's padding (the last
// object's size % 4 bytes, whatever they hold) or after up to three zero
// bytes of alignment padding. Zero bytes that end the bytes so far are
// padding or a container's zero fill, whatever follows: dropped.
BlfReader::Start BlfReader::findObjectStart() {
    const uint8_t* at = m_pending.data() + m_pos;
    const size_t available = m_pending.size() - m_pos;
    const auto startAt = [this](size_t offset) {
        m_pos += offset;
        m_padding = 0;
        return Start::Found;
    };
    if (available >= m_padding + 4 && isSignature(at + m_padding))
        return startAt(m_padding);
    const size_t scanned = std::min(available, kZeroFillLimit);
    if (allZero(at, scanned)) {
        if (available >= kZeroFillLimit)
            return Start::Missing;
        m_pos += available;
        m_padding -= std::min(m_padding, available);
        return Start::NeedMore;
    }
    const size_t zeros = zerosBeforeSignature(at, available);
    if (zeros < available)
        return startAt(zeros);
    // A signature may begin in the last bytes so far, or the writer's
    // padding may not be complete yet.
    size_t leading = 0;
    while (at[leading] == 0)
        ++leading;
    const size_t tail = available - leading;
    if (leading <= kMaxAlignmentPadding && tail < 4 && std::memcmp(at + leading, "LOBJ", tail) == 0)
        return Start::NeedMore;
    return available < m_padding + 4 ? Start::NeedMore : Start::Missing;
}

bool BlfReader::ensureObject() {
    if (m_atEnd)
        return false;
    for (;;) {
        const Start start = findObjectStart();
        if (start == Start::Missing)
            return fail(m_pendingOrigin, "no \"LOBJ\" object signature");
        const size_t available = m_pending.size() - m_pos;
        if (start == Start::Found && available >= sizeof(VBLObjectHeaderBase)) {
            const VBLObjectHeaderBase h = baseHeader(m_pending.data() + m_pos);
            if (h.mHeaderSize < sizeof(VBLObjectHeaderBase) || h.mObjectSize < h.mHeaderSize)
                return fail(m_pendingOrigin, "impossible object or header size");
            if (h.mObjectSize > kMaxObjectSize)
                return fail(m_pendingOrigin, "object larger than any real object");
            if (available >= h.mObjectSize) {
                m_current = h;
                return true;
            }
        }
        // The object, or its start, goes on in the next container.
        if (!readNextTopLevel()) {
            if (!failed()) {
                m_atEnd = true;
                const size_t left = m_pending.size() - m_pos;
                const size_t padding = std::min(m_padding, left);
                if (!allZero(m_pending.data() + m_pos + padding, left - padding))
                    return fail(m_pendingOrigin, "file ends inside an object");
            }
            return false;
        }
    }
}

bool BlfReader::peek(VBLObjectHeaderBase& header) {
    if (!m_peeked) {
        if (!ensureObject())
            return false;
        m_peeked = true;
    }
    header = m_current;
    return true;
}

void BlfReader::consumeCurrent() {
    m_pos += m_current.mObjectSize;
    m_padding = paddingAfter(m_current.mObjectSize);
    m_peeked = false;
}

bool BlfReader::skip() {
    VBLObjectHeaderBase h;
    if (!peek(h))
        return false;
    consumeCurrent();
    return true;
}

bool BlfReader::read(VBLObjectHeaderBase& object, size_t size) {
    VBLObjectHeaderBase h;
    if (!peek(h))
        return false;
    const uint8_t* stored = m_pending.data() + m_pos;
    // Versions 1 to 3 all keep the flags at 16 and the timestamp at 24.
    const bool headerUsable = h.mHeaderVersion >= 1 && h.mHeaderVersion <= 3 && h.mHeaderSize >= kHandedHeaderSize;
    if (!headerUsable || size < kHandedHeaderSize || h.mObjectType != object.mObjectType) {
        consumeCurrent();
        return false;
    }
    const uint8_t* payload = stored + h.mHeaderSize;
    const size_t payloadSize = h.mObjectSize - h.mHeaderSize;
    auto* out = reinterpret_cast<uint8_t*>(&object);
    std::memset(out, 0, size);
    VBLObjectHeaderBase handed = h;
    handed.mHeaderSize = kHandedHeaderSize;
    handed.mHeaderVersion = 1;
    handed.mObjectSize = static_cast<uint32_t>(kHandedHeaderSize + payloadSize);
    std::memcpy(out, &handed, sizeof handed);
    std::memcpy(out + 16, stored + 16, 4);  // flags
    std::memcpy(out + 24, stored + 24, 8);  // timestamp
    if (h.mHeaderVersion == 1)
        std::memcpy(out + 22, stored + 22, 2); // object version

    if (h.mObjectType == kSystemVariable) {
        // As stored: value type, representation, 8 reserved bytes, name
        // length, data length, 8 reserved bytes (32 bytes), then the name
        // and the data. Handed over: the first 24 of them, then the pointers.
        constexpr size_t fixed = 32;
        constexpr size_t handedFields = kSystemVariableNameOffset - kHandedHeaderSize;
        if (size < kSystemVariableSize || payloadSize < fixed) {
            consumeCurrent();
            return false;
        }
        std::memcpy(out + kHandedHeaderSize, payload, handedFields);
        const uint32_t nameLength = readU32(payload + 16);
        const uint32_t dataLength = readU32(payload + 20);
        if (uint64_t(nameLength) + dataLength > payloadSize - fixed) {
            consumeCurrent();
            return false;
        }
        auto* name = new char[nameLength + 1];
        std::memcpy(name, payload + fixed, nameLength);
        name[nameLength] = '\0';
        auto* data = new uint8_t[dataLength + 1];
        std::memcpy(data, payload + fixed + nameLength, dataLength);
        data[dataLength] = 0;
        std::memcpy(out + kSystemVariableNameOffset, &name, sizeof name);
        std::memcpy(out + kSystemVariableDataOffset, &data, sizeof data);
    } else {
        std::memcpy(out + kHandedHeaderSize, payload, std::min(payloadSize, size - kHandedHeaderSize));
    }
    consumeCurrent();
    return true;
}

void BlfReader::release(VBLObjectHeaderBase& object) {
    if (object.mObjectType != kSystemVariable)
        return;
    auto* bytes = reinterpret_cast<uint8_t*>(&object);
    char* name = nullptr;
    uint8_t* data = nullptr;
    std::memcpy(&name, bytes + kSystemVariableNameOffset, sizeof name);
    std::memcpy(&data, bytes + kSystemVariableDataOffset, sizeof data);
    delete[] name;
    delete[] data;
    std::memset(bytes + kSystemVariableNameOffset, 0, 16);
}

} // namespace binlog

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

bool allZero(const uint8_t* p, size_t count) {
    return std::all_of(p, p + count, [](uint8_t b) { return b == 0; });
}

} // namespace

// Top-level objects read ahead of the caller: enough to keep the read-ahead
// thread busy while a container is decoded, little memory (a container
// inflates to at most kMaxContainerSize, in practice about 128 KiB).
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
            m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kChunksAhead; });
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
        }
        m_changed.notify_all();
        if (last)
            return;
    }
}

BlfReader::Chunk BlfReader::takeChunk() {
    if (!m_readAhead.joinable()) { // never opened
        Chunk end;
        end.end = true;
        end.fileOffset = m_fileOffset;
        return end;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return !m_ready.empty(); });
    Chunk chunk = std::move(m_ready.front());
    m_ready.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return chunk;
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

bool BlfReader::inflateInto(const std::vector<uint8_t>& compressed, uint32_t statedSize, Chunk& chunk) {
    const auto failed = [&chunk](const char* reason) {
        chunk.error = reason;
        chunk.errorOffset = chunk.origin;
        return false;
    };
    std::vector<uint8_t>& out = chunk.bytes;
    const size_t start = out.size();
    out.resize(start + statedSize);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return failed("zlib cannot be initialised");
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    zs.next_out = out.data() + start;
    zs.avail_out = statedSize;
    int rc = inflate(&zs, Z_FINISH);
    const size_t produced = statedSize - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
        // Output full: the stream must end here, else it is longer than stated.
        uint8_t probe;
        zs.next_out = &probe;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_FINISH);
        if (rc != Z_STREAM_END) {
            inflateEnd(&zs);
            out.resize(start);
            return failed("container inflates beyond its stated size");
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        out.resize(start);
        return failed("damaged zlib data in container");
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
        Chunk chunk = takeChunk();
        m_consumed = chunk.fileOffset;
        if (chunk.error)
            return fail(chunk.errorOffset, chunk.error);
        if (chunk.end)
            return false;
        m_pendingOrigin = chunk.origin;
        m_pending.insert(m_pending.end(), chunk.bytes.begin(), chunk.bytes.end());
        chunk.bytes.clear();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_spare.push_back(std::move(chunk.bytes));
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
    for (;;) {
        const uint64_t objectOffset = m_fileOffset;
        chunk.origin = objectOffset;
        const uint64_t remaining = m_fileSize - m_fileOffset;
        if (remaining == 0) {
            chunk.end = true;
            chunk.fileOffset = m_fileOffset;
            return;
        }
        uint8_t head[sizeof(VBLObjectHeaderBase)];
        if (remaining < sizeof head) {
            // Trailing alignment bytes end the file; anything else is a cut.
            if (readExact(head, static_cast<size_t>(remaining)) && allZero(head, static_cast<size_t>(remaining))) {
                chunk.end = true;
                chunk.fileOffset = m_fileOffset;
                return;
            }
            return stop(objectOffset, "file ends inside an object header");
        }
        if (!readExact(head, sizeof head))
            return stop(objectOffset, "file cannot be read");
        const VBLObjectHeaderBase h = baseHeader(head);
        if (h.mSignature != kObjectSignature) {
            if (allZero(head, sizeof head) && remaining <= 3 + sizeof head) {
                chunk.end = true;
                chunk.fileOffset = m_fileOffset;
                return;
            }
            return stop(objectOffset, "no \"LOBJ\" object signature");
        }
        if (h.mHeaderSize < sizeof head || h.mObjectSize < h.mHeaderSize)
            return stop(objectOffset, "impossible object or header size");
        if (h.mObjectSize > remaining)
            return stop(objectOffset, "object reaches beyond the end of the file");
        const size_t padding = std::min<uint64_t>(paddingAfter(h.mObjectSize), remaining - h.mObjectSize);

        if (h.mObjectType == kLogContainer) {
            if (h.mObjectSize < kContainerHeaderSize)
                return stop(objectOffset, "container smaller than its header");
            uint8_t containerHead[kContainerHeaderSize - sizeof head];
            if (!readExact(containerHead, sizeof containerHead))
                return stop(objectOffset, "file cannot be read");
            const uint16_t method = readU16(containerHead);
            const uint32_t statedSize = readU32(containerHead + 8);
            const size_t dataSize = h.mObjectSize - kContainerHeaderSize;
            if (statedSize > kMaxContainerSize)
                return stop(objectOffset, "container states an impossible size");
            m_compressed.resize(dataSize);
            if (!readExact(m_compressed.data(), dataSize))
                return stop(objectOffset, "file cannot be read");
            if (method == kStored) {
                chunk.bytes.insert(chunk.bytes.end(), m_compressed.begin(), m_compressed.end());
            } else if (method == kZlib) {
                if (!inflateInto(m_compressed, statedSize, chunk)) {
                    chunk.fileOffset = m_fileOffset;
                    return;
                }
            } else {
                return stop(objectOffset, "unknown container compression");
            }
        } else {
            if (h.mObjectSize > kMaxObjectSize)
                return stop(objectOffset, "object larger than any real object");
            // Kept with its padding: objects are handed over from the pending
            // bytes, which skip the padding after each object.
            chunk.bytes.resize(h.mObjectSize + padding);
            std::memcpy(chunk.bytes.data(), head, sizeof head);
            if (!readExact(chunk.bytes.data() + sizeof head, h.mObjectSize + padding - sizeof head))
                return stop(objectOffset, "file cannot be read");
            chunk.fileOffset = m_fileOffset;
            return;
        }
        uint8_t pad[4];
        if (!readExact(pad, padding))
            return stop(objectOffset, "file cannot be read");
        chunk.fileOffset = m_fileOffset;
        if (!chunk.bytes.empty())
            return;
    }
}

bool BlfReader::ensureObject() {
    if (m_atEnd)
        return false;
    for (;;) {
        // Padding of the previous object that lay beyond the pending bytes.
        const size_t skipNow = std::min(m_skipPending, m_pending.size() - m_pos);
        m_pos += skipNow;
        m_skipPending -= skipNow;
        const size_t available = m_pending.size() - m_pos;
        if (m_skipPending == 0 && available >= sizeof(VBLObjectHeaderBase)) {
            const VBLObjectHeaderBase h = baseHeader(m_pending.data() + m_pos);
            if (h.mSignature != kObjectSignature) {
                // Containers may end in zero fill.
                if (allZero(m_pending.data() + m_pos, available) && available < 64) {
                    m_pos = m_pending.size();
                    continue;
                }
                return fail(m_pendingOrigin, "no \"LOBJ\" object signature");
            }
            if (h.mHeaderSize < sizeof(VBLObjectHeaderBase) || h.mObjectSize < h.mHeaderSize)
                return fail(m_pendingOrigin, "impossible object or header size");
            if (h.mObjectSize > kMaxObjectSize)
                return fail(m_pendingOrigin, "object larger than any real object");
            if (available >= h.mObjectSize) {
                m_current = h;
                return true;
            }
        }
        // The object goes on in the next container.
        if (!readNextTopLevel()) {
            if (!failed()) {
                m_atEnd = true;
                const size_t left = m_pending.size() - m_pos;
                if (left > 0 && !allZero(m_pending.data() + m_pos, left))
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
    m_skipPending = paddingAfter(m_current.mObjectSize);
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
        // Fixed fields, then the name and the data bytes.
        constexpr size_t fixed = 24;
        if (size < kSystemVariableSize || payloadSize < fixed) {
            consumeCurrent();
            return false;
        }
        std::memcpy(out + kHandedHeaderSize, payload, fixed);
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

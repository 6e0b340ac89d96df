#pragma once
// Builds BLF files byte by byte for tests: objects with header versions 1 to
// 3, containers stored or zlib-compressed of any size (so objects span
// them), and the damage the reader must survive.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace BlfTest {

using Bytes = std::vector<uint8_t>;

template <typename T>
void put(Bytes& bytes, size_t offset, T value) {
    if (bytes.size() < offset + sizeof value)
        bytes.resize(offset + sizeof value);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

inline void putSignature(Bytes& bytes, size_t offset, const char* text) { std::memcpy(bytes.data() + offset, text, 4); }

// An object with a header of `version` (1: 32 bytes; 2 and 3: 40 bytes with
// the original timestamp after the timestamp) and the payload after it.
inline Bytes object(uint32_t type, const Bytes& payload, uint64_t timestamp, uint32_t flags = 2,
                    uint16_t version = 1) {
    const uint16_t headerSize = version == 1 ? 32 : 40;
    Bytes o(headerSize);
    putSignature(o, 0, "LOBJ");
    put<uint16_t>(o, 4, headerSize);
    put<uint16_t>(o, 6, version);
    put<uint32_t>(o, 8, uint32_t(headerSize + payload.size()));
    put<uint32_t>(o, 12, type);
    put<uint32_t>(o, 16, flags);
    put<uint64_t>(o, 24, timestamp);
    o.resize(headerSize + payload.size());
    if (!payload.empty())
        std::memcpy(o.data() + headerSize, payload.data(), payload.size());
    return o;
}

// Payload of a system variable (type 72) as stored: value type,
// representation, 8 reserved bytes, name length, data length, 8 reserved
// bytes, then the name and the data. The reserved bytes are filled with
// `reserved` so that a reader taking them for the name or value shows it.
inline Bytes systemVariable(uint32_t valueType, const std::string& name, const Bytes& data, uint8_t reserved = 0xEE) {
    Bytes p(32 + name.size() + data.size(), reserved);
    put<uint32_t>(p, 0, valueType);
    put<uint32_t>(p, 4, 0); // representation
    put<uint32_t>(p, 16, uint32_t(name.size()));
    put<uint32_t>(p, 20, uint32_t(data.size()));
    std::copy(name.begin(), name.end(), p.begin() + 32);
    std::copy(data.begin(), data.end(), p.begin() + 32 + long(name.size()));
    return p;
}

template <typename T>
Bytes valueBytes(std::initializer_list<T> values) {
    Bytes b(values.size() * sizeof(T));
    size_t at = 0;
    for (T v : values) {
        std::memcpy(b.data() + at, &v, sizeof v);
        at += sizeof v;
    }
    return b;
}

// Payload of a CAN message (types 1 and 86 share the first 16 bytes).
inline Bytes canMessage(uint16_t channel, uint8_t flags, uint8_t dlc, uint32_t id, const Bytes& data) {
    Bytes p(16);
    put<uint16_t>(p, 0, channel);
    p[2] = flags;
    p[3] = dlc;
    put<uint32_t>(p, 4, id);
    std::memcpy(p.data() + 8, data.data(), std::min<size_t>(8, data.size()));
    return p;
}

inline Bytes fileHeader() {
    Bytes h(144);
    putSignature(h, 0, "LOGG");
    put<uint32_t>(h, 4, 144);
    return h;
}

inline void appendPadded(Bytes& out, const Bytes& object) {
    out.insert(out.end(), object.begin(), object.end());
    out.resize(out.size() + object.size() % 4);
}

// A container around `data` as stored (compressed already when `zlib`).
inline Bytes containerOf(const Bytes& data, bool zlib, uint32_t statedSize) {
    Bytes c(32);
    putSignature(c, 0, "LOBJ");
    put<uint16_t>(c, 4, 16);
    put<uint16_t>(c, 6, 1);
    put<uint32_t>(c, 8, uint32_t(32 + data.size()));
    put<uint32_t>(c, 12, 10);
    put<uint16_t>(c, 16, zlib ? 2 : 0);
    put<uint32_t>(c, 24, statedSize);
    c.resize(32 + data.size());
    if (!data.empty())
        std::memcpy(c.data() + 32, data.data(), data.size());
    return c;
}

inline Bytes container(const Bytes& inner, bool zlib, uint32_t statedSize) {
    Bytes data = inner;
    if (zlib) {
        uLongf size = compressBound(uLong(inner.size()));
        data.resize(size);
        compress2(data.data(), &size, inner.data(), uLong(inner.size()), 6);
        data.resize(size);
    }
    return containerOf(data, zlib, statedSize);
}

// A zlib container whose stream is flushed (Z_SYNC_FLUSH) after each
// object, as a logger that writes as it goes: the bytes up to a flush
// inflate to every object before it. `flushEnds` gets, per object, the
// offset in the container just after its flush.
inline Bytes flushedContainer(const std::vector<Bytes>& objects, std::vector<size_t>& flushEnds) {
    z_stream zs{};
    deflateInit(&zs, 6);
    Bytes data;
    uint32_t inner = 0;
    flushEnds.clear();
    for (const Bytes& o : objects) {
        Bytes padded = o;
        padded.resize(o.size() + o.size() % 4);
        inner += uint32_t(padded.size());
        zs.next_in = padded.data();
        zs.avail_in = uInt(padded.size());
        do {
            uint8_t out[4096];
            zs.next_out = out;
            zs.avail_out = sizeof out;
            deflate(&zs, Z_SYNC_FLUSH);
            data.insert(data.end(), out, out + (sizeof out - zs.avail_out));
        } while (zs.avail_out == 0);
        flushEnds.push_back(32 + data.size());
    }
    uint8_t out[64];
    zs.next_out = out;
    zs.avail_out = sizeof out;
    deflate(&zs, Z_FINISH);
    data.insert(data.end(), out, out + (sizeof out - zs.avail_out));
    deflateEnd(&zs);
    return containerOf(data, true, inner);
}

// A file of the given top-level objects (containers or plain), each padded.
inline Bytes fileOf(const std::vector<Bytes>& topLevel) {
    Bytes out = fileHeader();
    for (const Bytes& o : topLevel)
        appendPadded(out, o);
    return out;
}
// A whole file: the objects, padded, cut into containers of `chunk` inner
// bytes (0: no containers, objects at the top level).
inline Bytes file(const std::vector<Bytes>& objects, size_t chunk, bool zlib = true) {
    Bytes inner;
    for (const Bytes& o : objects)
        appendPadded(inner, o);
    Bytes out = fileHeader();
    if (chunk == 0) {
        out.insert(out.end(), inner.begin(), inner.end());
        return out;
    }
    for (size_t at = 0; at < inner.size(); at += chunk) {
        const Bytes part(inner.begin() + long(at), inner.begin() + long(std::min(inner.size(), at + chunk)));
        appendPadded(out, container(part, zlib, uint32_t(part.size())));
    }
    return out;
}

inline void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace BlfTest

#pragma once
// The reader behind the BL* calls: one open BLF file, its position in the
// object stream and the inner bytes of the containers read so far.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "binlog/binlog.h"

namespace binlog {

class BlfReader {
public:
    // Takes ownership of `stream` (closed by the destructor).
    explicit BlfReader(std::FILE* stream);
    ~BlfReader();
    BlfReader(const BlfReader&) = delete;
    BlfReader& operator=(const BlfReader&) = delete;

    // Checks and skips the file header; false (with an error) when it is bad.
    bool open();
    bool peek(VBLObjectHeaderBase& header);
    bool read(VBLObjectHeaderBase& object, size_t size);
    bool skip();
    static void release(VBLObjectHeaderBase& object);

    bool failed() const { return !m_error.empty(); }
    uint64_t errorOffset() const { return m_errorOffset; }
    const char* errorText() const { return m_error.c_str(); }
    uint64_t consumed() const { return m_fileOffset; }
    uint64_t fileSize() const { return m_fileSize; }

private:
    // Makes the next whole object available at m_pos; false at the end or
    // after an error.
    bool ensureObject();
    // Appends the next top-level object (a container's inner bytes or a plain
    // object) to the pending bytes; false at the end of the file or on error.
    bool readNextTopLevel();
    bool inflateInto(const std::vector<uint8_t>& compressed, uint32_t statedSize);
    bool fail(uint64_t offset, const char* reason);
    bool readExact(void* into, size_t count);
    void consumeCurrent();

    std::FILE* m_stream = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_fileOffset = 0;
    // Inner object bytes not handed over yet; m_pos is the next object.
    std::vector<uint8_t> m_pending;
    size_t m_pos = 0;
    // File offset of the top-level object the pending bytes came from.
    uint64_t m_pendingOrigin = 0;
    // Padding after an object that lies beyond the pending bytes.
    size_t m_skipPending = 0;
    bool m_atEnd = false;
    bool m_peeked = false;
    VBLObjectHeaderBase m_current;
    std::string m_error;
    uint64_t m_errorOffset = 0;
};

} // namespace binlog

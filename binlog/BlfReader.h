#pragma once
// The reader behind the BL* calls: one open BLF file, its position in the
// object stream and the inner bytes of the containers read so far.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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

    // Checks and skips the file header; false (with an error) when it is
    // bad. On success a read-ahead thread starts taking the file's top-level
    // objects (containers inflated) one step ahead of the caller.
    bool open();
    bool peek(VBLObjectHeaderBase& header);
    bool read(VBLObjectHeaderBase& object, size_t size);
    bool skip();
    static void release(VBLObjectHeaderBase& object);

    bool failed() const { return !m_error.empty(); }
    uint64_t errorOffset() const { return m_errorOffset; }
    const char* errorText() const { return m_error.c_str(); }
    // File bytes behind the objects handed over so far (progress).
    uint64_t consumed() const { return m_consumed; }
    uint64_t fileSize() const { return m_fileSize; }

private:
    // The inner bytes of one top-level object (a container's inflated
    // contents or a plain object with its padding), or the end of the file,
    // or the reason reading stopped there.
    struct Chunk {
        std::vector<uint8_t> bytes;
        uint64_t origin = 0;    // file offset of the top-level object
        uint64_t fileOffset = 0; // file offset after it
        bool end = false;
        const char* error = nullptr;
        uint64_t errorOffset = 0;
    };

    // Makes the next whole object available at m_pos; false at the end or
    // after an error.
    bool ensureObject();
    // Appends the next top-level object's bytes to the pending bytes; false
    // at the end of the file or on error.
    bool readNextTopLevel();
    bool fail(uint64_t offset, const char* reason);
    void consumeCurrent();

    // Read-ahead thread: the file, its offset and the decompression.
    void readAheadLoop();
    void produce(Chunk& chunk);
    bool inflateInto(const std::vector<uint8_t>& compressed, uint32_t statedSize, Chunk& chunk);
    bool readExact(void* into, size_t count);
    Chunk takeChunk();
    void stopReadAhead();

    std::FILE* m_stream = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_fileOffset = 0; // read-ahead side once the thread runs
    std::vector<uint8_t> m_compressed; // read-ahead side

    std::thread m_readAhead;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Chunk> m_ready;              // produced, not taken yet
    std::vector<std::vector<uint8_t>> m_spare; // emptied buffers for reuse
    bool m_stop = false;

    uint64_t m_consumed = 0;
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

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

    // Which thread goes first where the caller takes the read-ahead's
    // chunks. Free in use; tests fix either order to repeat an interleaving
    // exactly, without sleeping. Set before open().
    enum class ThreadOrder {
        Free,
        // The read-ahead thread fills its whole queue (or reaches the end of
        // the file) before the caller takes each chunk: the first chunks go
        // into new buffers.
        ReadAheadFirst,
        // The read-ahead thread reads the next chunk only once the caller has
        // taken the last one and given its buffer back: every chunk after
        // the first goes into a reused buffer.
        CallerFirst,
    };
    void setThreadOrder(ThreadOrder order) { m_order = order; }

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
    // or the reason reading stopped there. A container cut by the end of the
    // file carries both: what could be inflated, then the reason.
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
    enum class Start { Found, NeedMore, Missing };
    // Moves m_pos to the next object's signature when the pending bytes
    // show it.
    Start findObjectStart();
    // Appends the next top-level object's bytes to the pending bytes; false
    // at the end of the file or on error.
    bool readNextTopLevel();
    bool fail(uint64_t offset, const char* reason);
    void consumeCurrent();

    // Read-ahead thread: the file, its offset and the decompression.
    void readAheadLoop();
    bool mayProduce() const;
    void produce(Chunk& chunk);
    // Inflates `compressed` after the chunk's bytes, growing them with the
    // data up to `statedSize`. `cut`: the stream may end early (the file
    // ends inside the container), and what it gave is kept.
    bool inflateInto(const std::vector<uint8_t>& compressed, uint32_t statedSize, bool cut, Chunk& chunk);
    bool readExact(void* into, size_t count);
    Chunk takeChunk();
    void giveBack(std::vector<uint8_t>&& buffer);
    void stopReadAhead();

    std::FILE* m_stream = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_fileOffset = 0; // read-ahead side once the thread runs
    std::vector<uint8_t> m_compressed; // read-ahead side

    std::thread m_readAhead;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Chunk> m_ready;              // produced, not taken yet
    size_t m_handedOut = 0;                 // taken, buffer not given back yet
    std::vector<std::vector<uint8_t>> m_spare; // emptied buffers for reuse
    bool m_stop = false;
    bool m_producerDone = false; // the last chunk (end or error) is queued
    ThreadOrder m_order = ThreadOrder::Free;

    uint64_t m_consumed = 0;
    // Inner object bytes not handed over yet; m_pos is the next object.
    std::vector<uint8_t> m_pending;
    size_t m_pos = 0;
    // File offset of the top-level object the pending bytes came from.
    uint64_t m_pendingOrigin = 0;
    // The writer's padding after the object before m_pos (its size % 4).
    size_t m_padding = 0;
    // Damage found behind the pending bytes (a container cut by the end of
    // the file): reported once they have been handed over.
    const char* m_damageBehind = nullptr;
    uint64_t m_damageBehindOffset = 0;
    bool m_atEnd = false;
    bool m_peeked = false;
    VBLObjectHeaderBase m_current;
    std::string m_error;
    uint64_t m_errorOffset = 0;
};

} // namespace binlog

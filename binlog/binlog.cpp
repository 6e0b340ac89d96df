/*
 * Puts a flat handle interface over BlfReader: a handle is the reader's own pointer passed as
 * void*. Each call that takes one turns it back through reader(), so null and the invalid value
 * give 0 before a reader is touched. A caller creates the handle, peeks and then reads or skips
 * until peek gives 0, asks for the error, and closes.
 */
#include "binlog/binlog.h"

#include "binlog/BlfReader.h"

using binlog::BlfReader;

namespace {
BlfReader* reader(HBLFILE file) {
    return file == nullptr || file == BLINVALID_HANDLE_VALUE ? nullptr : static_cast<BlfReader*>(file);
}
} // namespace

HBLFILE BLCreateFile(const char* path, uint32_t access) {
    if (path == nullptr || access != BL_GENERIC_READ)
        return BLINVALID_HANDLE_VALUE;
    std::FILE* stream = std::fopen(path, "rb");
    if (!stream)
        return BLINVALID_HANDLE_VALUE;
    // A bad file header still gives a handle: its first peek ends the
    // reading and BLGetReadError() says why.
    auto* r = new BlfReader(stream);
    r->open();
    return r;
}

int BLPeekObject(HBLFILE file, binlog::VBLObjectHeaderBase* header) {
    BlfReader* r = reader(file);
    return r && header && r->peek(*header) ? 1 : 0;
}

int BLReadObjectSecure(HBLFILE file, binlog::VBLObjectHeaderBase* object, size_t size) {
    BlfReader* r = reader(file);
    return r && object && r->read(*object, size) ? 1 : 0;
}

// The handle is only checked here; release() needs no reader and works on the object alone.
int BLFreeObject(HBLFILE file, binlog::VBLObjectHeaderBase* object) {
    if (!reader(file) || !object)
        return 0;
    BlfReader::release(*object);
    return 1;
}

int BLSkipObject(HBLFILE file, binlog::VBLObjectHeaderBase* header) {
    BlfReader* r = reader(file);
    return r && r->skip() ? 1 : 0;
}

// The handle must not be used afterwards, because reader() recognises only null and the invalid
// value.
int BLCloseHandle(HBLFILE file) {
    BlfReader* r = reader(file);
    delete r;
    return r ? 1 : 0;
}

// On 0, which also covers a bad handle, both outputs stay untouched.
int BLGetReadError(HBLFILE file, uint64_t* offset, const char** reason) {
    BlfReader* r = reader(file);
    if (!r || !r->failed())
        return 0;
    if (offset)
        *offset = r->errorOffset();
    if (reason)
        *reason = r->errorText();
    return 1;
}

int BLGetReadPosition(HBLFILE file, uint64_t* consumed, uint64_t* total) {
    BlfReader* r = reader(file);
    if (!r)
        return 0;
    if (consumed)
        *consumed = r->consumed();
    if (total)
        *total = r->fileSize();
    return 1;
}

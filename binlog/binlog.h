#pragma once
// Reading BLF trace files object by object.
//
// A BLF file is a "LOGG" file header followed by "LOBJ" objects. Most
// objects sit inside log containers (object type 10), stored or zlib
// compressed; an object may begin in one container and end in the next.
// This reader walks the containers transparently and hands every inner
// object over with a 32-byte header of version 1 (flags at 16, timestamp
// at 24), whatever header version the file used, followed by the object's
// payload and zeros up to the size the caller asks for.
//
// Objects are padded by their size modulo 4; up to three zero bytes of other
// alignment padding before a signature are skipped, as other readers do.
//
// Nothing read from the file is trusted: every size and count is checked
// against the bytes available and against fixed caps, and memory follows
// the data, not the sizes the file states. When the file is damaged the
// reader stops there, and BLGetReadError() says where and why; everything
// before that point has been handed over, also the whole objects of a
// container that the end of the file cuts (a recording that stopped).

#include <cstddef>
#include <cstdint>

namespace binlog {

constexpr uint32_t kObjectSignature = 0x4A424F4C; // "LOBJ"
constexpr uint32_t kFileSignature = 0x47474F4C;   // "LOGG"

// The header every object begins with, as stored.
struct VBLObjectHeaderBase {
    uint32_t mSignature = 0;
    uint16_t mHeaderSize = 0;
    uint16_t mHeaderVersion = 0;
    uint32_t mObjectSize = 0;
    uint32_t mObjectType = 0;
};
static_assert(sizeof(VBLObjectHeaderBase) == 16, "base header is 16 bytes");

// Size of the header objects are handed over with.
constexpr size_t kHandedHeaderSize = 32;
// Object flags (at offset 16): unit of the timestamp.
constexpr uint32_t kTimeTenMicroseconds = 0x1;
constexpr uint32_t kTimeOneNanosecond = 0x2;

// Object types the reader itself knows.
constexpr uint32_t kLogContainer = 10;
constexpr uint32_t kSystemVariable = 72;

// Caps on sizes from the file. Real objects are far smaller (a CAN FD object
// is under 200 bytes, writers use containers of about 128 KiB). A
// container's stated size is a limit, not an allocation.
constexpr uint32_t kMaxObjectSize = 16u * 1024 * 1024;
constexpr uint32_t kMaxContainerSize = 64u * 1024 * 1024;

// In a system variable handed over (type 72): value type at 32,
// representation at 36, name length at 48, data length at 52, then pointers
// to owned copies of the name (NUL-terminated) at 56 and of the data at 64.
// BLFreeObject releases them. (As stored, its fixed part is 32 bytes: the
// fields up to the data length, then 8 reserved bytes before the name.)
constexpr size_t kSystemVariableNameOffset = 56;
constexpr size_t kSystemVariableDataOffset = 64;
constexpr size_t kSystemVariableSize = 72;

} // namespace binlog

using HBLFILE = void*;
#define BLINVALID_HANDLE_VALUE (reinterpret_cast<HBLFILE>(~uintptr_t(0)))
constexpr uint32_t BL_GENERIC_READ = 0x80000000u;

// Opens a file for reading; BLINVALID_HANDLE_VALUE when it cannot be opened.
// A file without a valid file header opens, but yields no object and
// reports the reason through BLGetReadError().
HBLFILE BLCreateFile(const char* path, uint32_t access);
// Fills `header` with the next object's base header: non-zero while there is
// one, zero at the end of the file or when reading stopped.
int BLPeekObject(HBLFILE file, binlog::VBLObjectHeaderBase* header);
// Reads the peeked object into `object` (a buffer of `size` bytes whose base
// header is the peeked one). Non-zero on success. A failed read moves past
// the object too, so a caller never sees it again.
int BLReadObjectSecure(HBLFILE file, binlog::VBLObjectHeaderBase* object, size_t size);
// Releases what a read attached to an object (a system variable's buffers).
int BLFreeObject(HBLFILE file, binlog::VBLObjectHeaderBase* object);
// Moves past the peeked object without reading it.
int BLSkipObject(HBLFILE file, binlog::VBLObjectHeaderBase* header);
int BLCloseHandle(HBLFILE file);
// Non-zero when reading stopped at a damaged place: `offset` gets the file
// offset of the damaged object or container, `reason` a static English text.
int BLGetReadError(HBLFILE file, uint64_t* offset, const char** reason);
// Bytes of the file consumed so far and its total size (for progress).
int BLGetReadPosition(HBLFILE file, uint64_t* consumed, uint64_t* total);

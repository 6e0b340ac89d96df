// A BLF file as the converter reads it: the binlog reader walks it object by
// object (containers stored or zlib, objects spanning containers), every
// handled object is decoded into a frame and written as an ASC and a CSV
// line. Whatever the bytes, the walk ends, nothing is read outside a
// buffer, and the reader's figures stay consistent.

#include <array>
#include <cstdio>
#include <string>

#include "binlog/BlfReader.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "trace/blf/BLFObjectDecoder.h"
#include "trace/blf/BLFWriters.h"

namespace HxFuzz {

int blfReader(const uint8_t* data, size_t size) {
    quietLog();
    if (size == 0)
        return 0; // an empty memory stream cannot be opened
    std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    check(stream != nullptr, "open the input as a stream");
    binlog::BlfReader reader(stream);
    if (!reader.open()) {
        check(reader.failed(), "a refused file header gives a reason");
        return 0;
    }

    std::array<uint64_t, 32> buffer{}; // the parser's object buffer
    auto* object = reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer.data());
    binlog::VBLObjectHeaderBase header;
    BLF::BLFFrame frame;
    std::string text;
    while (reader.peek(header)) {
        check(header.mHeaderSize >= sizeof header && header.mObjectSize >= header.mHeaderSize,
              "an object handed over with an impossible size");
        check(header.mObjectSize <= binlog::kMaxObjectSize, "an object beyond the size cap");
        if (BLF::objectKind(header.mObjectType) != BLF::ObjectKind::Handled) {
            check(reader.skip(), "a peeked object can be skipped");
            continue;
        }
        const size_t readSize = BLF::objectReadSize(header.mObjectType);
        check(readSize >= binlog::kHandedHeaderSize && readSize <= sizeof buffer, "read size of a handled type");
        buffer.fill(0);
        *object = header;
        if (!reader.read(*object, readSize))
            continue;
        check(object->mHeaderSize == binlog::kHandedHeaderSize, "objects are handed with a 32-byte header");
        BLF::decodeObject(reinterpret_cast<const uint8_t*>(buffer.data()), object->mObjectSize, frame);
        binlog::BlfReader::release(*object);
        check(frame.data.size() <= 64, "a frame with more than 64 data bytes");
        text.clear();
        BLF::BLFAscWriter::getInstance().appendFrame(text, frame);
        BLF::BLFCsvWriter::getInstance().appendFrame(text, frame);
        check(!text.empty() || !BLF::BLFAscWriter::getInstance().writes(frame), "a written frame gives a line");
    }
    check(reader.consumed() <= reader.fileSize(), "consumed more than the file holds");
    check(!reader.failed() || reader.errorOffset() < reader.fileSize(), "an error offset inside the file");
    return 0;
}

} // namespace HxFuzz

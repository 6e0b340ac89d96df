// The BLF reader on crafted files: header versions, containers stored and
// compressed, objects spanning containers, padding, and damaged files that
// must end cleanly with a reason. Built with ASan/UBSan.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <random>

#include "BlfBuilder.h"
#include "binlog/BlfReader.h"
#include "binlog/binlog.h"

using namespace BlfTest;

// Qt's platform objects live until exit; only the reader's memory counts.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt5\nleak:libqoffscreen\n"; }
// Heap in use, from the sanitizer runtime this test is built with (absent
// in a plain build: the memory checks are then skipped).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using Order = binlog::BlfReader::ThreadOrder;
const Order kOrders[] = {Order::Free, Order::ReadAheadFirst, Order::CallerFirst};

std::string orderName(Order order) {
    switch (order) {
    case Order::Free: return "free order";
    case Order::ReadAheadFirst: return "read-ahead first";
    case Order::CallerFirst: return "caller first";
    }
    return {};
}

// The BL* calls, or the reader itself with a fixed thread order.
class Source {
public:
    Source(const std::string& path, std::optional<Order> order) {
        if (!order) {
            m_handle = BLCreateFile(path.c_str(), BL_GENERIC_READ);
            return;
        }
        if (std::FILE* stream = std::fopen(path.c_str(), "rb")) {
            m_reader = std::make_unique<binlog::BlfReader>(stream);
            m_reader->setThreadOrder(*order);
            m_reader->open();
        }
    }
    ~Source() {
        if (m_handle != BLINVALID_HANDLE_VALUE)
            BLCloseHandle(m_handle);
    }
    bool opened() const { return m_reader || m_handle != BLINVALID_HANDLE_VALUE; }
    bool peek(binlog::VBLObjectHeaderBase& h) { return m_reader ? m_reader->peek(h) : BLPeekObject(m_handle, &h); }
    bool read(binlog::VBLObjectHeaderBase& o, size_t size) {
        return m_reader ? m_reader->read(o, size) : BLReadObjectSecure(m_handle, &o, size);
    }
    void release(binlog::VBLObjectHeaderBase& o) {
        if (m_reader)
            binlog::BlfReader::release(o);
        else
            BLFreeObject(m_handle, &o);
    }
    bool error(uint64_t& offset, std::string& reason) {
        if (m_reader) {
            if (!m_reader->failed())
                return false;
            offset = m_reader->errorOffset();
            reason = m_reader->errorText();
            return true;
        }
        const char* text = nullptr;
        if (!BLGetReadError(m_handle, &offset, &text))
            return false;
        reason = text ? text : "";
        return true;
    }

private:
    HBLFILE m_handle = BLINVALID_HANDLE_VALUE;
    std::unique_ptr<binlog::BlfReader> m_reader;
};

struct ReadObject {
    uint32_t type = 0;
    uint32_t flags = 0;
    uint64_t timestamp = 0;
    uint32_t size = 0;  // as handed over
    Bytes bytes;        // the buffer the reader filled
};

struct ReadAll {
    bool opened = false;
    std::vector<ReadObject> objects;
    bool failed = false;
    uint64_t errorOffset = 0;
    std::string reason;
};

// Reads every object with a buffer of `bufferSize` bytes, through the BL*
// calls or, with an order, through the reader in that thread order.
// `heapPeak` gets the most heap in use while reading, above what was in use
// before (when the sanitizer runtime says).
ReadAll readAll(const std::string& path, size_t bufferSize = 256, std::optional<Order> order = {},
                size_t* heapPeak = nullptr) {
    ReadAll result;
    const size_t heapBefore = __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
    const auto sampleHeap = [&] {
        if (heapPeak && __sanitizer_get_current_allocated_bytes) {
            const size_t now = __sanitizer_get_current_allocated_bytes();
            *heapPeak = std::max(*heapPeak, now > heapBefore ? now - heapBefore : 0);
        }
    };
    Source file(path, order);
    if (!file.opened())
        return result;
    result.opened = true;
    binlog::VBLObjectHeaderBase header;
    std::vector<uint64_t> buffer((bufferSize + 7) / 8);
    auto* object = reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer.data());
    size_t guard = 0;
    while (file.peek(header) && ++guard < 1000000) {
        sampleHeap();
        std::fill(buffer.begin(), buffer.end(), 0);
        *object = header;
        if (!file.read(*object, bufferSize))
            continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        ReadObject r;
        r.type = object->mObjectType;
        std::memcpy(&r.flags, bytes + 16, 4);
        std::memcpy(&r.timestamp, bytes + 24, 8);
        r.size = object->mObjectSize;
        r.bytes.assign(bytes, bytes + bufferSize);
        if (r.type == binlog::kSystemVariable) {
            const char* name = nullptr;
            std::memcpy(&name, bytes + binlog::kSystemVariableNameOffset, sizeof name);
            r.bytes.insert(r.bytes.end(), name, name + std::strlen(name)); // touch the owned copy
        }
        file.release(*object);
        result.objects.push_back(std::move(r));
    }
    EXPECT_LT(guard, 1000000u) << "reader went round in circles";
    result.failed = file.error(result.errorOffset, result.reason);
    return result;
}

Bytes canObject(uint64_t timestamp, uint32_t id, uint8_t dlc = 8, uint16_t version = 1) {
    return object(1, canMessage(1, 0, dlc, id, {1, 2, 3, 4, 5, 6, 7, 8}), timestamp, 2, version);
}

// Objects of varied sizes (so padding appears) and a few hundred of them.
std::vector<Bytes> variedObjects(int count) {
    std::vector<Bytes> objects;
    for (int i = 0; i < count; ++i) {
        Bytes payload(16 + size_t(i % 7), uint8_t(i));
        put<uint32_t>(payload, 4, uint32_t(i));
        objects.push_back(object(i % 3 == 0 ? 65 : 1, payload, uint64_t(i) * 1000, 2, uint16_t(1 + i % 3)));
    }
    return objects;
}

class BinlogTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_dir.filePath(name).toStdString(); }
    std::string writeFile(const char* name, const Bytes& bytes) {
        const std::string p = path(name);
        write(p, bytes);
        return p;
    }
    QTemporaryDir m_dir;
};

// Through the BL* calls and through the reader in each thread order.
TEST_F(BinlogTest, ObjectsSpanContainersStoredAndCompressed) {
    const std::vector<Bytes> objects = variedObjects(300);
    const std::vector<std::optional<Order>> orders = {std::nullopt, Order::Free, Order::ReadAheadFirst,
                                                      Order::CallerFirst};
    for (const auto& order : orders)
    for (bool zlib : {false, true}) {
        for (size_t chunk : {size_t(0), size_t(37), size_t(100), size_t(4096), size_t(1 << 20)}) {
            SCOPED_TRACE((order ? orderName(*order) : std::string("BL* calls")) + " zlib " + std::to_string(zlib) +
                         " chunk " + std::to_string(chunk));
            const ReadAll read = readAll(writeFile("span.blf", file(objects, chunk, zlib)), 256, order);
            ASSERT_TRUE(read.opened);
            EXPECT_FALSE(read.failed) << read.reason;
            ASSERT_EQ(read.objects.size(), objects.size());
            for (size_t i = 0; i < objects.size(); ++i) {
                const ReadObject& r = read.objects[i];
                EXPECT_EQ(r.type, i % 3 == 0 ? 65u : 1u);
                EXPECT_EQ(r.timestamp, i * 1000);
                // Handed over with a 32-byte header, payload right after it.
                const size_t payload = 16 + i % 7;
                EXPECT_EQ(r.size, 32 + payload);
                uint32_t marker = 0;
                std::memcpy(&marker, r.bytes.data() + 36, 4);
                EXPECT_EQ(marker, i);
                EXPECT_EQ(r.bytes[32 + payload - 1], uint8_t(i));
                EXPECT_EQ(r.bytes[32 + payload], 0) << "zero-filled after the payload";
            }
        }
    }
}

TEST_F(BinlogTest, HeaderVersionsAndTimeUnitFlagHandedOverAsVersionOne) {
    const Bytes v1 = object(1, canMessage(1, 0, 2, 0x10, {7, 8}), 123, binlog::kTimeTenMicroseconds, 1);
    const Bytes v2 = object(1, canMessage(2, 0, 2, 0x20, {9, 10}), 456, binlog::kTimeOneNanosecond, 2);
    const Bytes v3 = object(1, canMessage(3, 0, 2, 0x30, {11, 12}), 789, binlog::kTimeOneNanosecond, 3);
    const ReadAll read = readAll(writeFile("versions.blf", file({v1, v2, v3}, 4096)));
    ASSERT_EQ(read.objects.size(), 3u);
    const uint64_t stamps[] = {123, 456, 789};
    for (size_t i = 0; i < 3; ++i) {
        const ReadObject& r = read.objects[i];
        uint16_t headerSize = 0, version = 0, channel = 0;
        std::memcpy(&headerSize, r.bytes.data() + 4, 2);
        std::memcpy(&version, r.bytes.data() + 6, 2);
        std::memcpy(&channel, r.bytes.data() + 32, 2);
        EXPECT_EQ(headerSize, 32);
        EXPECT_EQ(version, 1);
        EXPECT_EQ(r.timestamp, stamps[i]);
        EXPECT_EQ(channel, i + 1) << "payload found through the header size";
        EXPECT_EQ(r.bytes[40], 7 + 2 * i);
    }
    EXPECT_EQ(read.objects[0].flags, binlog::kTimeTenMicroseconds);
}

TEST_F(BinlogTest, ShortBufferTakesThePayloadPrefixAndTooSmallBufferMovesOn) {
    const std::string p = writeFile("short.blf", file({canObject(1, 0x1), canObject(2, 0x2)}, 4096));
    HBLFILE f = BLCreateFile(p.c_str(), BL_GENERIC_READ);
    ASSERT_NE(f, BLINVALID_HANDLE_VALUE);
    binlog::VBLObjectHeaderBase header;
    alignas(8) uint8_t small[24] = {};
    ASSERT_TRUE(BLPeekObject(f, &header));
    std::memcpy(small, &header, sizeof header);
    EXPECT_FALSE(BLReadObjectSecure(f, reinterpret_cast<binlog::VBLObjectHeaderBase*>(small), sizeof small));
    ASSERT_TRUE(BLPeekObject(f, &header)) << "the failed object was passed";
    alignas(8) uint8_t buffer[36] = {};
    std::memcpy(buffer, &header, sizeof header);
    ASSERT_TRUE(BLReadObjectSecure(f, reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer), sizeof buffer));
    uint64_t stamp = 0;
    std::memcpy(&stamp, buffer + 24, 8);
    EXPECT_EQ(stamp, 2u);
    EXPECT_FALSE(BLPeekObject(f, &header));
    EXPECT_FALSE(BLGetReadError(f, nullptr, nullptr));
    BLCloseHandle(f);
}

// A system variable as handed over: its fields, and owned copies of its name
// and data.
struct SystemVariableRead {
    uint32_t valueType = 0;
    uint32_t nameLength = 0;
    uint32_t dataLength = 0;
    std::string name;
    Bytes data;
};

std::vector<SystemVariableRead> readSystemVariables(const std::string& path, std::vector<uint32_t>* types = nullptr) {
    std::vector<SystemVariableRead> result;
    HBLFILE f = BLCreateFile(path.c_str(), BL_GENERIC_READ);
    if (f == BLINVALID_HANDLE_VALUE)
        return result;
    binlog::VBLObjectHeaderBase header;
    alignas(8) uint8_t buffer[binlog::kSystemVariableSize + 8];
    auto* object = reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer);
    while (BLPeekObject(f, &header)) {
        if (types)
            types->push_back(header.mObjectType);
        if (header.mObjectType != binlog::kSystemVariable) {
            BLSkipObject(f, &header);
            continue;
        }
        std::memset(buffer, 0xAB, sizeof buffer); // the reader zero-fills up to the size asked
        *object = header;
        if (!BLReadObjectSecure(f, object, binlog::kSystemVariableSize))
            continue;
        SystemVariableRead r;
        std::memcpy(&r.valueType, buffer + 32, 4);
        std::memcpy(&r.nameLength, buffer + 48, 4);
        std::memcpy(&r.dataLength, buffer + 52, 4);
        const char* name = nullptr;
        const uint8_t* data = nullptr;
        std::memcpy(&name, buffer + binlog::kSystemVariableNameOffset, sizeof name);
        std::memcpy(&data, buffer + binlog::kSystemVariableDataOffset, sizeof data);
        r.name = name;
        r.data.assign(data, data + r.dataLength);
        EXPECT_EQ(buffer[binlog::kSystemVariableSize], 0xAB) << "nothing written beyond the size asked";
        BLFreeObject(f, object);
        result.push_back(std::move(r));
    }
    BLCloseHandle(f);
    return result;
}

// The fixed part of a stored system variable is 32 bytes (type,
// representation, 8 reserved, name length, data length, 8 reserved): an
// integer, a double, a string and an array variable, with reserved bytes
// that are not zero, spanning containers, then a CAN message.
TEST_F(BinlogTest, SystemVariablesReadWithTheirThirtyTwoByteLayout) {
    const Bytes integer = valueBytes<int32_t>({-2});
    const Bytes real = valueBytes<double>({2.0});
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    const Bytes array = valueBytes<double>({1.5, -2.5, 4.0});
    const std::vector<Bytes> objects = {
        object(72, systemVariable(2, "Engine::Gear", integer), 1), object(72, systemVariable(1, "xyz", real), 2),
        object(72, systemVariable(3, "Driver::Name", text, 0x41), 3),
        object(72, systemVariable(4, "Cal::Table", array), 4), canObject(5, 0x123)};
    for (size_t chunk : {size_t(0), size_t(29), size_t(4096)}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        std::vector<uint32_t> types;
        const auto vars = readSystemVariables(writeFile("sysvar.blf", file(objects, chunk)), &types);
        ASSERT_EQ(vars.size(), 4u);
        EXPECT_EQ(types, (std::vector<uint32_t>{72, 72, 72, 72, 1})) << "the object after them is found";
        EXPECT_EQ(vars[0].valueType, 2u);
        EXPECT_EQ(vars[0].name, "Engine::Gear");
        EXPECT_EQ(vars[0].nameLength, 12u);
        EXPECT_EQ(vars[0].data, integer);
        EXPECT_EQ(vars[1].valueType, 1u);
        EXPECT_EQ(vars[1].name, "xyz");
        EXPECT_EQ(vars[1].data, real);
        double value = 0;
        std::memcpy(&value, vars[1].data.data(), sizeof value);
        EXPECT_EQ(value, 2.0);
        EXPECT_EQ(vars[2].valueType, 3u);
        EXPECT_EQ(vars[2].name, "Driver::Name") << "no reserved byte leaks into the name";
        EXPECT_EQ(vars[2].data, text);
        EXPECT_EQ(vars[3].valueType, 4u);
        EXPECT_EQ(vars[3].name, "Cal::Table");
        EXPECT_EQ(vars[3].dataLength, 24u);
        EXPECT_EQ(vars[3].data, array);
    }
}

TEST_F(BinlogTest, SystemVariableLongerThanItsObjectIsAFailedReadNotAnOverrun) {
    // Name and data lengths that reach past the object, and an object too
    // short for the 32 fixed bytes: each read fails, the next object is read.
    Bytes longName = systemVariable(3, "Eng::Rpm", {'h', 'i'});
    put<uint32_t>(longName, 16, 1000);
    Bytes longData = systemVariable(3, "Eng::Rpm", {'h', 'i'});
    put<uint32_t>(longData, 20, 11); // 8 + 11 > 10 bytes behind the fixed part
    const Bytes shortFixed(28, 0);
    const ReadAll read = readAll(writeFile("sysvar-bad.blf", file({object(72, longName, 5), object(72, longData, 6),
                                                                    object(72, shortFixed, 7), canObject(8, 1)},
                                                                   4096)));
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0].type, 1u);
    EXPECT_FALSE(read.failed) << read.reason;
}

TEST_F(BinlogTest, TrailingZeroPaddingEndsCleanly) {
    Bytes bytes = file({canObject(1, 1)}, 4096);
    bytes.resize(bytes.size() + 3);
    const ReadAll read = readAll(writeFile("trailing.blf", bytes));
    EXPECT_EQ(read.objects.size(), 1u);
    EXPECT_FALSE(read.failed) << read.reason;
}

struct Damage {
    const char* name;
    std::function<Bytes()> build;
    size_t objectsBefore; // objects handed over before the damage
    const char* reason;
};

TEST_F(BinlogTest, DamagedFilesEndCleanlyWithAReason) {
    const std::vector<Bytes> three = {canObject(1, 1), canObject(2, 2), canObject(3, 3)};
    const size_t headerEnd = 144;
    const std::vector<Damage> cases = {
        {"bad LOGG", [&] { Bytes b = file(three, 4096); putSignature(b, 0, "LOGX"); return b; }, 0,
         "no \"LOGG\" file signature"},
        {"file header size beyond the file", [&] { Bytes b = file(three, 4096); put<uint32_t>(b, 4, 1u << 30); return b; },
         0, "impossible file header size"},
        {"bad LOBJ of the container", [&] { Bytes b = file(three, 4096); putSignature(b, headerEnd, "XOBJ"); return b; },
         0, "no \"LOBJ\" object signature"},
        {"bad LOBJ inside", [&] { Bytes b = file({three[0], Bytes(three[1].begin(), three[1].end())}, 0);
                                  putSignature(b, headerEnd + 48, "LOBX"); return b; }, 1,
         "no \"LOBJ\" object signature"},
        {"object size 0", [&] { Bytes b = file(three, 0); put<uint32_t>(b, headerEnd + 48 + 8, 0); return b; }, 1,
         "impossible object or header size"},
        {"object size beyond the file", [&] { Bytes b = file(three, 0); put<uint32_t>(b, headerEnd + 96 + 8, 4096); return b; },
         2, "object reaches beyond the end of the file"},
        {"object size near 4 GiB", [&] { Bytes b = file(three, 0); put<uint32_t>(b, headerEnd + 8, 0xFFFFFFF0u); return b; },
         0, "object reaches beyond the end of the file"},
        {"inner object size near 4 GiB", [&] { Bytes b = file(three, 4096, false); put<uint32_t>(b, headerEnd + 32 + 48 + 8, 0xFFFFFFF0u); return b; },
         1, "object larger than any real object"},
        {"header size above object size", [&] { Bytes b = file(three, 0); put<uint16_t>(b, headerEnd + 4, 60); return b; },
         0, "impossible object or header size"},
        {"damaged zlib", [&] { Bytes b = file(three, 4096); for (size_t i = 40; i < 60; ++i) b[headerEnd + i] ^= 0x5A; return b; },
         0, "damaged zlib data in container"},
        {"container states less than it inflates to", [&] { Bytes b = file(three, 4096); put<uint32_t>(b, headerEnd + 24, 50); return b; },
         0, "container inflates beyond its stated size"},
        {"container states an impossible size", [&] { Bytes b = file(three, 4096); put<uint32_t>(b, headerEnd + 24, 0xFFFFFFFFu); return b; },
         0, "container states an impossible size"},
        {"container states 0 and inflates to objects", [&] { Bytes b = file(three, 4096); put<uint32_t>(b, headerEnd + 24, 0); return b; },
         0, "container inflates beyond its stated size"},
        {"container larger than any real container", [&] { Bytes b = file(three, 4096); put<uint32_t>(b, headerEnd + 8, 0xFFFFFFF0u); return b; },
         0, "container larger than any real container"},
        {"unknown compression", [&] { Bytes b = file(three, 4096); put<uint16_t>(b, headerEnd + 16, 7); return b; },
         0, "unknown container compression"},
        {"cut inside the second object", [&] { Bytes b = file(three, 0); b.resize(headerEnd + 48 + 20); return b; }, 1,
         "object reaches beyond the end of the file"},
        {"cut inside the last stored container's second object", [&] { Bytes b = file(three, 4096, false); b.resize(headerEnd + 32 + 48 + 20); return b; },
         1, "object reaches beyond the end of the file"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadAll read = readAll(writeFile("damaged.blf", c.build()));
        ASSERT_TRUE(read.opened);
        EXPECT_EQ(read.objects.size(), c.objectsBefore);
        EXPECT_TRUE(read.failed);
        if (c.reason)
            EXPECT_EQ(read.reason, c.reason);
    }
}

// Where each container ends, and where its padding ends.
std::vector<std::pair<size_t, size_t>> containerEnds(const Bytes& bytes) {
    std::vector<std::pair<size_t, size_t>> ends = {{144, 144}}; // the file header alone
    for (size_t at = 144; at + 16 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 8, 4);
        ends.emplace_back(at + size, at + size + size % 4);
        at += size + size % 4;
    }
    return ends;
}

// File offset of the last byte of each object of file(objects, chunk, ...)
// with containers: where its container holds it.
std::vector<size_t> lastByteOffsets(const std::vector<Bytes>& objects, size_t chunk, const Bytes& whole) {
    const auto ends = containerEnds(whole);
    std::vector<size_t> offsets;
    size_t inner = 0;
    for (const Bytes& o : objects) {
        const size_t last = inner + o.size() - 1;
        const size_t container = last / chunk;
        offsets.push_back(ends[container].second + 32 + last % chunk); // ends[k] is where container k begins
        inner += o.size() + o.size() % 4;
    }
    return offsets;
}

// Cut at every offset: the reading ends, with a reason unless the cut falls
// between containers; every object whose bytes lie before the cut is handed
// over (exactly so for stored containers, whose bytes are where they stand;
// at least those of the containers before the cut one for zlib), in order.
// The thread order changes from cut to cut.
TEST_F(BinlogTest, CutAtEveryOffsetEndsCleanly) {
    const std::vector<Bytes> objects = variedObjects(24);
    for (bool zlib : {true, false}) {
        SCOPED_TRACE(zlib ? "zlib" : "stored");
        const size_t chunk = 150;
        const Bytes whole = file(objects, chunk, zlib);
        const size_t total = readAll(writeFile("whole.blf", whole)).objects.size();
        ASSERT_EQ(total, objects.size());
        const auto ends = containerEnds(whole);
        const std::vector<size_t> lastBytes = lastByteOffsets(objects, chunk, whole);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const Bytes part(whole.begin(), whole.begin() + long(cut));
            const ReadAll read = readAll(writeFile("cut.blf", part), 256, kOrders[cut % 3]);
            ASSERT_LE(read.objects.size(), total) << cut;
            for (size_t i = 0; i < read.objects.size(); ++i)
                ASSERT_EQ(read.objects[i].timestamp, i * 1000) << "cut at " << cut;
            // Only a cut between containers may end without an error.
            const bool betweenContainers = std::any_of(ends.begin(), ends.end(), [cut](const auto& end) {
                return cut >= end.first && cut <= end.second;
            });
            if (read.objects.size() < total && !read.failed && !betweenContainers)
                ADD_FAILURE() << "cut at " << cut << " ended silently after " << read.objects.size();
            const size_t wholeBefore = size_t(std::count_if(lastBytes.begin(), lastBytes.end(),
                                                            [cut](size_t last) { return last < cut; }));
            if (!zlib) {
                EXPECT_EQ(read.objects.size(), wholeBefore) << "cut at " << cut;
                continue;
            }
            // The container the cut falls in begins at the last container end at or before it.
            size_t cutContainer = 0;
            for (const auto& end : ends)
                if (end.second <= cut)
                    cutContainer = end.second;
            const size_t inEarlierContainers = size_t(std::count_if(
                lastBytes.begin(), lastBytes.end(), [cutContainer](size_t last) { return last < cutContainer; }));
            EXPECT_GE(read.objects.size(), inEarlierContainers) << "cut at " << cut;
        }
    }
}

// A logger that died: the file ends inside a zlib container whose stream it
// flushed after each object. Every object before the cut is handed over,
// those of the containers before it and those inside it, then the cut is
// reported at the container, as any cut.
TEST_F(BinlogTest, CutInsideAContainerHandsOverTheObjectsBeforeTheCut) {
    std::vector<Bytes> objects;
    for (int i = 0; i < 30; ++i)
        objects.push_back(canObject(uint64_t(i), uint32_t(i)));
    const auto range = [&objects](int from, int to) {
        Bytes inner;
        for (int i = from; i < to; ++i)
            appendPadded(inner, objects[size_t(i)]);
        return inner;
    };
    const Bytes first = range(0, 10), second = range(10, 20);
    Bytes whole = fileOf({container(first, true, uint32_t(first.size())), container(second, false, uint32_t(second.size()))});
    const size_t lastAt = whole.size();
    std::vector<size_t> flushEnds;
    appendPadded(whole, flushedContainer(std::vector<Bytes>(objects.begin() + 20, objects.end()), flushEnds));
    ASSERT_EQ(flushEnds.size(), 10u);
    ASSERT_EQ(readAll(writeFile("whole.blf", whole)).objects.size(), 30u);
    for (Order order : kOrders) {
        for (size_t k = 0; k < flushEnds.size(); ++k) {
            SCOPED_TRACE(orderName(order) + ", cut after object " + std::to_string(20 + k));
            const Bytes cut(whole.begin(), whole.begin() + long(lastAt + flushEnds[k]));
            const ReadAll read = readAll(writeFile("cut.blf", cut), 256, order);
            ASSERT_EQ(read.objects.size(), 20 + k + 1);
            for (size_t i = 0; i < read.objects.size(); ++i)
                EXPECT_EQ(read.objects[i].timestamp, i);
            EXPECT_TRUE(read.failed);
            EXPECT_EQ(read.reason, "object reaches beyond the end of the file");
            EXPECT_EQ(read.errorOffset, lastAt);
        }
        // Cut inside the container's header, right after it, or inside the
        // zlib header: the objects of the containers before it, then the cut.
        for (size_t at : {size_t(20), size_t(32), size_t(33)}) {
            SCOPED_TRACE(orderName(order) + ", cut at " + std::to_string(at) + " into the last container");
            const ReadAll read = readAll(writeFile("cut.blf", Bytes(whole.begin(), whole.begin() + long(lastAt + at))),
                                         256, order);
            EXPECT_EQ(read.objects.size(), 20u);
            EXPECT_TRUE(read.failed);
            EXPECT_EQ(read.reason, "object reaches beyond the end of the file");
        }
    }
}

// An empty container (stated size 0 and the valid 8-byte zlib stream of
// nothing, or stored and empty) is empty in every thread order: first, last,
// between data containers, everywhere, and alone.
TEST_F(BinlogTest, EmptyContainersAreEmptyInEveryThreadOrder) {
    const Bytes emptyZlib = container({}, true, 0);
    ASSERT_EQ(emptyZlib.size(), 32u + 8u) << "the 8-byte zlib stream of nothing";
    const Bytes emptyStored = container({}, false, 0);
    std::vector<Bytes> data;
    for (int c = 0; c < 8; ++c) {
        Bytes inner;
        for (int i = 0; i < 3; ++i)
            appendPadded(inner, canObject(uint64_t(c * 3 + i), uint32_t(c)));
        data.push_back(container(inner, c % 2 == 0, uint32_t(inner.size())));
    }
    const auto layout = [&data](const std::vector<int>& picks, const Bytes& empty) {
        std::vector<Bytes> topLevel;
        for (int p : picks)
            topLevel.push_back(p < 0 ? empty : data[size_t(p)]);
        return fileOf(topLevel);
    };
    const std::vector<std::pair<std::string, std::vector<int>>> layouts = {
        {"first", {-1, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"last", {0, 1, 2, 3, 4, 5, 6, 7, -1}},
        {"between", {0, -1, 1, 2, -1, -1, 3, 4, 5, -1, 6, 7}},
        {"everywhere", {-1, 0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1}},
        {"alone", {-1}},
        {"only empty ones", {-1, -1, -1, -1, -1}},
    };
    for (const Bytes* empty : {&emptyZlib, &emptyStored}) {
        for (const auto& [name, picks] : layouts) {
            const size_t dataContainers = size_t(std::count_if(picks.begin(), picks.end(), [](int p) { return p >= 0; }));
            const std::string file = writeFile("empty.blf", layout(picks, *empty));
            std::vector<std::optional<Order>> orders = {std::nullopt};
            orders.insert(orders.end(), std::begin(kOrders), std::end(kOrders));
            for (const auto& order : orders) {
                SCOPED_TRACE(std::string(empty == &emptyZlib ? "zlib" : "stored") + ", " + name + ", " +
                             (order ? orderName(*order) : "BL* calls"));
                const ReadAll read = readAll(file, 256, order);
                EXPECT_FALSE(read.failed) << read.reason << " at " << read.errorOffset;
                EXPECT_EQ(read.objects.size(), dataContainers * 3);
                for (size_t i = 0; i + 1 < read.objects.size(); ++i)
                    EXPECT_LT(read.objects[i].timestamp, read.objects[i + 1].timestamp);
            }
        }
    }
}

// Padding other than the object's size % 4 inside containers: none, or up
// to three zero bytes (4-byte alignment), also where it spans containers.
// Four zero bytes, or a byte that is not zero, is still no signature.
TEST_F(BinlogTest, UpToThreeZeroBytesOfAlignmentPaddingBeforeASignature) {
    std::mt19937 random(25);
    std::vector<Bytes> objects;
    Bytes inner;
    for (int i = 0; i < 60; ++i) {
        objects.push_back(object(1, Bytes(16 + size_t(i % 5), uint8_t(i)), uint64_t(i)));
        inner.insert(inner.end(), objects.back().begin(), objects.back().end());
        const size_t size = objects.back().size();
        const size_t padding = i < 20 ? (4 - size % 4) % 4 : i < 40 ? 0 : random() % 4;
        inner.resize(inner.size() + padding);
    }
    const auto containers = [&inner](size_t chunk, bool zlib) {
        std::vector<Bytes> topLevel;
        for (size_t at = 0; at < inner.size(); at += chunk) {
            const Bytes part(inner.begin() + long(at), inner.begin() + long(std::min(inner.size(), at + chunk)));
            topLevel.push_back(container(part, zlib, uint32_t(part.size())));
        }
        return fileOf(topLevel);
    };
    for (Order order : kOrders) {
        for (bool zlib : {true, false}) {
            for (size_t chunk : {size_t(37), size_t(50), size_t(4096)}) {
                SCOPED_TRACE(orderName(order) + (zlib ? " zlib" : " stored") + " chunk " + std::to_string(chunk));
                const ReadAll read = readAll(writeFile("aligned.blf", containers(chunk, zlib)), 256, order);
                EXPECT_FALSE(read.failed) << read.reason;
                ASSERT_EQ(read.objects.size(), objects.size());
                for (size_t i = 0; i < objects.size(); ++i)
                    EXPECT_EQ(read.objects[i].timestamp, i);
            }
        }
    }
    // Top-level containers padded to four bytes instead of by size % 4.
    Bytes aligned = fileHeader();
    for (size_t at = 0; at < inner.size(); at += 101) {
        const Bytes part(inner.begin() + long(at), inner.begin() + long(std::min(inner.size(), at + 101)));
        const Bytes c = container(part, false, uint32_t(part.size()));
        aligned.insert(aligned.end(), c.begin(), c.end());
        aligned.resize(aligned.size() + (4 - c.size() % 4) % 4);
    }
    const ReadAll topLevel = readAll(writeFile("aligned-top.blf", aligned));
    EXPECT_FALSE(topLevel.failed) << topLevel.reason;
    EXPECT_EQ(topLevel.objects.size(), objects.size());

    for (const Bytes& between : {Bytes{0, 0, 0, 0}, Bytes{0, 7}}) {
        SCOPED_TRACE("between the first two objects: " + std::to_string(between.size()) + " bytes");
        Bytes bad = objects[0];
        bad.resize(bad.size() + bad.size() % 4);
        bad.insert(bad.end(), between.begin(), between.end());
        bad.insert(bad.end(), objects[1].begin(), objects[1].end());
        const ReadAll read = readAll(writeFile("misaligned.blf", fileOf({container(bad, true, uint32_t(bad.size()))})));
        EXPECT_EQ(read.objects.size(), 1u);
        EXPECT_TRUE(read.failed);
        EXPECT_EQ(read.reason, "no \"LOBJ\" object signature");
    }
}

// Containers that all state the reader's cap as their inflated size cost
// what they hold: the buffers grow with the data, not to the stated size.
// A container that really inflates to more than the first buffer step
// grows it as far as it needs.
TEST_F(BinlogTest, ContainersStatingTheCapCostWhatTheyHold) {
    std::vector<Bytes> topLevel;
    size_t count = 0;
    for (int c = 0; c < 16; ++c) {
        Bytes inner;
        while (inner.size() < 16 * 1024)
            appendPadded(inner, canObject(count++, uint32_t(c)));
        topLevel.push_back(container(inner, true, binlog::kMaxContainerSize));
    }
    // 2 MiB of objects that compress well: several steps of growth.
    Bytes large;
    while (large.size() < 2 * 1024 * 1024)
        appendPadded(large, object(65, Bytes(4096 - 32), count++));
    topLevel.push_back(container(large, true, uint32_t(large.size())));
    topLevel.push_back(container(large, true, binlog::kMaxContainerSize)); // the same objects again
    count += large.size() / 4096;
    const std::string path = writeFile("stated-cap.blf", fileOf(topLevel));
    for (Order order : kOrders) {
        SCOPED_TRACE(orderName(order));
        size_t heapPeak = 0;
        const ReadAll read = readAll(path, 256, order, &heapPeak);
        EXPECT_FALSE(read.failed) << read.reason;
        ASSERT_EQ(read.objects.size(), count);
        if (__sanitizer_get_current_allocated_bytes) {
            // Three containers ahead of 2 MiB each at most, the pending bytes
            // and the objects read so far (the test keeps each one's 256
            // bytes): far below one container of the cap.
            const size_t objectsKept = count * (sizeof(ReadObject) + 256 + 64);
            EXPECT_LT(heapPeak, objectsKept + 16u * 1024 * 1024) << "heap in use while reading";
        }
    }
}

// Seeded mutations of crafted and python-can files: whatever the bytes, the
// reader ends, with or without a reason, and never reads outside a buffer.
TEST_F(BinlogTest, SeededMutationsEndCleanly) {
    std::vector<Bytes> fixtures = {file(variedObjects(60), 200, true), file(variedObjects(60), 90, false),
                                   file(variedObjects(30), 0)};
    const QString python = "/usr/bin/python3";
    const QString script = QStringLiteral(HX_SOURCE_DIR "/tests/trace/blf_fixture.py");
    const QString generated = m_dir.filePath("python.blf");
    if (QProcess::execute(python, {script, generated, "6", "30"}) == 0)
        fixtures.push_back(read(generated.toStdString()));
    else
        std::cout << "python-can not available: mutating crafted files only\n";
    std::mt19937 random(20261214);
    for (const Bytes& fixture : fixtures) {
        for (int round = 0; round < 100; ++round) {
            Bytes mutated = fixture;
            const int edits = 1 + int(random() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = random() % mutated.size();
                switch (random() % 4) {
                case 0: mutated[at] ^= uint8_t(1u << (random() % 8)); break;
                case 1: mutated[at] = uint8_t(random()); break;
                case 2: if (at + 4 <= mutated.size()) put<uint32_t>(mutated, at, uint32_t(random())); break;
                case 3: mutated.resize(std::max<size_t>(at, 1)); break;
                }
            }
            readAll(writeFile("mutated.blf", mutated), 152);
        }
    }
}

TEST_F(BinlogTest, MissingFileGivesTheInvalidHandle) {
    EXPECT_EQ(BLCreateFile(path("absent.blf").c_str(), BL_GENERIC_READ), BLINVALID_HANDLE_VALUE);
    binlog::VBLObjectHeaderBase header;
    EXPECT_FALSE(BLPeekObject(BLINVALID_HANDLE_VALUE, &header));
}

} // namespace

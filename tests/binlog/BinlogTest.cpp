// The BLF reader on crafted files: header versions, containers stored and
// compressed, objects spanning containers, padding, and damaged files that
// must end cleanly with a reason. Built with ASan/UBSan.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <random>

#include "BlfBuilder.h"
#include "binlog/binlog.h"

using namespace BlfTest;

// Qt's platform objects live until exit; only the reader's memory counts.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt5\nleak:libqoffscreen\n"; }

namespace {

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

// Reads every object with a buffer of `bufferSize` bytes.
ReadAll readAll(const std::string& path, size_t bufferSize = 256) {
    ReadAll result;
    HBLFILE file = BLCreateFile(path.c_str(), BL_GENERIC_READ);
    if (file == BLINVALID_HANDLE_VALUE)
        return result;
    result.opened = true;
    binlog::VBLObjectHeaderBase header;
    std::vector<uint64_t> buffer((bufferSize + 7) / 8);
    auto* object = reinterpret_cast<binlog::VBLObjectHeaderBase*>(buffer.data());
    size_t guard = 0;
    while (BLPeekObject(file, &header) && ++guard < 1000000) {
        std::fill(buffer.begin(), buffer.end(), 0);
        *object = header;
        if (!BLReadObjectSecure(file, object, bufferSize))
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
        BLFreeObject(file, object);
        result.objects.push_back(std::move(r));
    }
    EXPECT_LT(guard, 1000000u) << "reader went round in circles";
    const char* reason = nullptr;
    result.failed = BLGetReadError(file, &result.errorOffset, &reason) != 0;
    if (reason)
        result.reason = reason;
    BLCloseHandle(file);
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

TEST_F(BinlogTest, ObjectsSpanContainersStoredAndCompressed) {
    const std::vector<Bytes> objects = variedObjects(300);
    for (bool zlib : {false, true}) {
        for (size_t chunk : {size_t(0), size_t(37), size_t(100), size_t(4096), size_t(1 << 20)}) {
            SCOPED_TRACE("zlib " + std::to_string(zlib) + " chunk " + std::to_string(chunk));
            const ReadAll read = readAll(writeFile("span.blf", file(objects, chunk, zlib)));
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

TEST_F(BinlogTest, SystemVariableNameAndDataAreOwnedCopies) {
    Bytes payload(24);
    put<uint32_t>(payload, 0, 3);  // string value
    put<uint32_t>(payload, 16, 7); // name length
    put<uint32_t>(payload, 20, 5); // data length
    for (char c : std::string("Eng::Rpm"  ).substr(0, 7))
        payload.push_back(uint8_t(c));
    for (char c : std::string("hello"))
        payload.push_back(uint8_t(c));
    const ReadAll read = readAll(writeFile("sysvar.blf", file({object(72, payload, 5)}, 4096)));
    ASSERT_EQ(read.objects.size(), 1u);
    const ReadObject& r = read.objects[0];
    EXPECT_EQ(std::string(r.bytes.begin() + 256, r.bytes.end()), "Eng::Rp");
    // A name longer than the object is a failed read, not an overrun.
    put<uint32_t>(payload, 16, 1000);
    const ReadAll bad = readAll(writeFile("sysvar-bad.blf", file({object(72, payload, 5), canObject(6, 1)}, 4096)));
    ASSERT_EQ(bad.objects.size(), 1u);
    EXPECT_EQ(bad.objects[0].type, 1u);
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
        {"unknown compression", [&] { Bytes b = file(three, 4096); put<uint16_t>(b, headerEnd + 16, 7); return b; },
         0, "unknown container compression"},
        {"cut inside the second object", [&] { Bytes b = file(three, 0); b.resize(headerEnd + 48 + 20); return b; }, 1,
         "object reaches beyond the end of the file"},
        {"cut inside a container's object", [&] { Bytes b = file(three, 60); b.resize(b.size() - (b.size() - headerEnd) / 3); return b; },
         1, nullptr},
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

TEST_F(BinlogTest, CutAtEveryOffsetEndsCleanly) {
    const Bytes whole = file(variedObjects(24), 150);
    const size_t total = readAll(writeFile("whole.blf", whole)).objects.size();
    const auto ends = containerEnds(whole);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes part(whole.begin(), whole.begin() + long(cut));
        const ReadAll read = readAll(writeFile("cut.blf", part));
        EXPECT_LE(read.objects.size(), total) << cut;
        // Only a cut between containers may end without an error.
        const bool betweenContainers = std::any_of(ends.begin(), ends.end(), [cut](const auto& end) {
            return cut >= end.first && cut <= end.second;
        });
        if (read.objects.size() < total && !read.failed && !betweenContainers)
            ADD_FAILURE() << "cut at " << cut << " ended silently after " << read.objects.size();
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

// The BLF decoder path built with the address and undefined-behaviour
// sanitizers in every run (this binary compiles the reader, the decoder, the
// parser and both writers itself): seeded mutations of the crafted objects
// and of a python-can file go through all of them. Whatever the bytes, the
// parse ends, every frame stays within its data area and gives a line, and
// nothing is read outside a buffer.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>
#include <string>

#include "BlfCraftedObjects.h"
#include "BlfTestUtil.h"
#include "trace/blf/BLFParser.h"
#include "trace/blf/BLFWriters.h"

// Qt keeps some allocations for the life of the process; only reads and
// writes outside buffers matter here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

using namespace BlfTest;
using BLF::BLFFrame;

namespace {

TEST(BlfMutation, SeededMutationsDecodeAndWriteCleanly) {
    QTemporaryDir dir;
    const auto path = [&dir](const QString& name) { return dir.filePath(name); };
    const auto writeBlf = [&](const QString& name, const Bytes& bytes) {
        write(path(name).toStdString(), bytes);
        return path(name);
    };
    std::vector<Bytes> fixtures = {file(craftedObjects(), 100), file(craftedObjects(), 0, false)};
    if (pythonCanAvailable() && writePythonCanFixture(path("python.blf"), 6, 3))
        fixtures.push_back(read(path("python.blf").toStdString()));
    BLF::BLFAscWriter asc;
    BLF::BLFCsvWriter csv;
    asc.exportInternalEvents = csv.exportInternalEvents = true;
    asc.exportAdditionalInfo = csv.exportAdditionalInfo = true;
    std::mt19937 random(20261214);
    std::string text;
    csv.appendHeader(text, true, {}); // rows with the FD columns
    for (const Bytes& fixture : fixtures) {
        for (int round = 0; round < 150; ++round) {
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
            BLF::BLFParser parser;
            size_t frames = 0;
            const BLF::BLFParseResult result = parser.parse(writeBlf("mutated.blf", mutated), [&](const BLFFrame& f) {
                EXPECT_LE(f.data.size(), 64);
                text.clear();
                asc.appendFrame(text, f);
                csv.appendFrame(text, f);
                EXPECT_FALSE(text.empty());
                return ++frames < 100000;
            });
            EXPECT_EQ(result.frames, frames);
            EXPECT_FALSE(result.cancelled) << "a mutated file never yields 100,000 frames";
        }
    }
}

} // namespace

// A thread keeps the buffers of one load for its next, so that a later load
// of the same file takes no fresh pages. What it keeps stays bounded by what
// ordinary files need, whatever larger file it loaded before: an idle thread
// does not hold the buffers of the largest file it ever read.
//
// Each case runs in a thread of its own, whose kept buffers start empty and
// are none of the other tests' loads.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <thread>
#include <vector>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "tests/support/HxTestSupport.h"

namespace {

using Common::DbcParser;

constexpr size_t kMostKeptBytes = 16 * 1000 * 1000;
const QString kOrdinaryFile = QStringLiteral(HX_TESTDATA_DIR "/dbc/vw_mlb.dbc");

// A valid file of about 10 MB: one message and a long comment on it. Read,
// its bytes, its text and the scan's words fill some 50 MB of buffers, the
// scan's alone over 16 MB.
QString largeFileText() {
    return DbcTest::head()
        + QStringLiteral("BO_ 100 M: 8 ECU1\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" ECU2\n\nCM_ BO_ 100 \"")
        + QString(10 << 20, QLatin1Char('x')) + QStringLiteral("\";\n");
}

// About 2.8 MB whose weighing keeps an answer every few characters: its
// room, some 30 MB, is within what a thread keeps for the same file's next
// load, and more than an ordinary file's next load may keep.
QString weighedFileText() {
    return DbcTest::head()
        + QStringLiteral("BO_ 100 M: 8 ECU1\n SG_ A : 0|8@1+ (1,0) [0|255] \"\" ECU2\n\nCM_ BO_ 100 \"Logs in\n")
        + QStringLiteral("C:\\logs\\\";\n").repeated(256000);
}

struct Kept {
    bool largeLoaded = false;
    size_t afterLarge = 0; // what the thread keeps after the large load
    std::vector<size_t> afterOrdinaryLoads; // what the thread keeps after each load of the ordinary file
};

Kept keptAfterLargeThenOrdinary(const std::function<bool(DbcParser&)>& loadLarge) {
    Kept kept;
    std::thread([&] {
        {
            DbcParser parser;
            kept.largeLoaded = loadLarge(parser);
        }
        kept.afterLarge = DbcParser::keptBufferBytes();
        for (int i = 0; i < 3; ++i) {
            DbcParser parser;
            if (!parser.load(kOrdinaryFile, QStringLiteral("UTF-8")))
                return;
            kept.afterOrdinaryLoads.push_back(DbcParser::keptBufferBytes());
        }
    }).join();
    return kept;
}

struct Row {
    const char* form;
    std::function<bool(DbcParser&)> loadLarge;
    bool roomKept = false; // kept for the same file's next load
};

TEST(DbcLoadBuffers, AThreadKeepsWhatAnOrdinaryFileNeedsAfterALargeOne) {
    HxTest::LogCapture quiet;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString largePath = dir.filePath(QStringLiteral("large.dbc"));
    {
        QFile file(largePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largeFileText().toUtf8());
    }
    const size_t ordinaryBytes = size_t(QFile(kOrdinaryFile).size());
    // Read from disk, a load keeps the file's bytes and text and the scan's
    // buffers; given as text, only the scan's.
    const Row rows[] = {
        {"large file read from disk",
         [&](DbcParser& parser) { return parser.load(largePath, QStringLiteral("UTF-8")); }},
        {"large text given", [](DbcParser& parser) { return parser.loadText(largeFileText()); }},
        {"text whose weighing's room is kept given",
         [](DbcParser& parser) { return parser.loadText(weighedFileText()); }, true},
    };
    DbcTest::expectEachRow(rows, [&](const Row& row) {
        const Kept kept = keptAfterLargeThenOrdinary(row.loadLarge);
        ASSERT_TRUE(kept.largeLoaded);
        if (row.roomKept)
            EXPECT_GT(kept.afterLarge, kMostKeptBytes) << "the row's room is kept, and given back after it";
        ASSERT_EQ(kept.afterOrdinaryLoads.size(), 3u) << "the ordinary file loads";
        EXPECT_LE(kept.afterOrdinaryLoads.back(), kMostKeptBytes);
        // The ordinary file's own buffers stay for its next load, unchanged by it.
        EXPECT_GE(kept.afterOrdinaryLoads.back(), ordinaryBytes);
        EXPECT_EQ(kept.afterOrdinaryLoads[2], kept.afterOrdinaryLoads[1]);
    });
}

} // namespace

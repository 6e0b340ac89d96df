/*
 * Checks the shared store of test bindings and channel statuses, and the import and export of
 * script files, against real files in a temporary folder. The store is one instance for the whole
 * program, so the fixture unbinds every key before and after each test; otherwise bindings would
 * leak into the next one. Binding tests compare getBindings() with getStatuses(), which must hold
 * the same keys. File tests create their input with write() or an export, then look at the
 * returned flag, the record passed in and the captured log lines.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "HxTestSupport.h"
#include "dcu/DcuTestDataManager.h"

using namespace DCUTest;

namespace {

class DcuDataManager : public ::testing::Test {
protected:
    void SetUp() override { clearBindings(); }
    void TearDown() override { clearBindings(); }
    static void clearBindings() {
        // The loop removes entries from the store while it walks the result of getBindings(), so
        // that result has to be a snapshot; erasing from the map being walked would invalidate the
        // iterator.
        for (const auto& binding : data()->getBindings())
            data()->unbindTest(binding.first);
    }
    static DcuTestDataManager* data() { return DcuTestDataManager::getInstance(); }

    // Creates or overwrites a file in the shared folder. The QFile is closed when it goes out of
    // scope on return, so a reader sees all the bytes. A failed open marks the test as failed but
    // the path is still returned.
    static QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Deleted with its contents when the program ends, not after each test. Files therefore stay
    // between tests, and a new test should pick names that the others do not use.
    static QTemporaryDir m_dir;
};

QTemporaryDir DcuDataManager::m_dir;

} // namespace

TEST_F(DcuDataManager, BindUpdateAndUnbindKeepBothMapsInStep) {
    EXPECT_TRUE(data()->getBindings().empty());
    TestInfo info;
    info.name = QStringLiteral("one");
    data()->bindTest(0x0001, info);
    ChannelStatus running;
    running.state = Running;
    running.currentCycle = 3;
    data()->updateStatus(0x0002, running); // not bound: ignored
    auto statuses = data()->getStatuses();
    // One entry only: a status stored for the unbound key 0x0002 would leave the two maps with
    // different keys.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.at(0x0001), ChannelStatus());

    data()->updateStatus(0x0001, running);
    EXPECT_EQ(data()->getStatuses().at(0x0001), running);

    // Binding again replaces the script and resets the status.
    info.name = QStringLiteral("two");
    data()->bindTest(0x0001, info);
    EXPECT_EQ(data()->getBindings().at(0x0001).name, QStringLiteral("two"));
    EXPECT_EQ(data()->getStatuses().at(0x0001), ChannelStatus());

    // Each binding is its own copy; the map is ordered by key.
    data()->bindTest(0x0100, info);
    // Bound after 0x0100, so the ascending order checked below cannot come from the order of
    // insertion.
    data()->bindTest(0x0000, info);
    std::vector<ChannelKey> keys;
    for (const auto& binding : data()->getBindings())
        keys.push_back(binding.first);
    EXPECT_EQ(keys, (std::vector<ChannelKey>{0x0000, 0x0001, 0x0100}));

    data()->unbindTest(0x0777); // not bound: nothing happens
    EXPECT_EQ(data()->getBindings().size(), 3u);
    data()->unbindTest(0x0001);
    EXPECT_EQ(data()->getBindings().size(), 2u);
    EXPECT_EQ(data()->getStatuses().size(), 2u);
    EXPECT_EQ(data()->getStatuses().count(0x0001), 0u);
}

// Both threads work on keys 0 to 3, so updates meet bound as well as unbound keys. A deadlock
// shows as a hang, since the test sets no time limit of its own.
TEST_F(DcuDataManager, ConcurrentBindersAndPublishersNeverDeadlock) {
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        ChannelStatus status;
        while (!stop.load()) {
            status.currentCycle++;
            data()->updateStatus(ChannelKey(status.currentCycle % 4), status);
            (void)data()->getStatuses();
        }
    });
    TestInfo info;
    for (int i = 0; i < 2000; ++i) {
        data()->bindTest(ChannelKey(i % 4), info);
        // Unbinding every third round reaches all four keys within twelve rounds: i = 0, 3, 6 and
        // 9 hit keys 0, 3, 2 and 1.
        if (i % 3 == 0)
            data()->unbindTest(ChannelKey(i % 4));
    }
    stop.store(true);
    // The join must come before the comparison, which reads the two maps in separate calls, and
    // before the thread object is destroyed while still joinable.
    publisher.join();
    // Key 2 is unbound at i = 1998 and not bound again, while keys 0, 1 and 3 stay bound. Both
    // maps should therefore hold three entries; a late status stored for key 2 would break the
    // match.
    EXPECT_EQ(data()->getBindings().size(), data()->getStatuses().size());
}

TEST_F(DcuDataManager, ImportFailuresKeepTheRecordAndLogTheirReason) {
    struct Case {
        QString path;
        const char* line;
    } cases[] = {
        {m_dir.path() + QStringLiteral("/missing.json"), "Failed to import TestInfo. Could not open file: "},
        {write(QStringLiteral("array.json"), "[1, 2]"),
         "Failed to import TestInfo. JSON root is not an object in file: "},
        {write(QStringLiteral("syntax.json"), "{\"id\": "), "Failed to import TestInfo. JSON parse error: "},
    };
    for (const Case& c : cases) {
        // A capture for each case, so a line logged by an earlier case cannot satisfy this check.
        HxTest::LogCapture logs;
        TestInfo info;
        // The name is a marker: a failed import must not have assigned it.
        info.name = QStringLiteral("untouched");
        EXPECT_FALSE(data()->importTestInfo(c.path, info)) << c.path.toStdString();
        EXPECT_EQ(info.name, QStringLiteral("untouched"));
        EXPECT_TRUE(logs.contains(std::string("DcuTestDataManager: ") + c.line, 3)) << c.line;
    }
}

TEST_F(DcuDataManager, ExportCreatesFoldersAndImportKeepsThePathAsGiven) {
    TestInfo info;
    info.name = QStringLiteral("door");
    // 4 is neither the default of a new record (1) nor the fallback of the reader (0), so finding
    // it again proves that it came from the file.
    info.script.repeat = 4;
    // The ".." is deliberate: a cleaned path would read /new/folder/script.json and fail the
    // comparison with scriptPath.
    const QString path = m_dir.path() + QStringLiteral("/new/folder/../folder/script.json");
    ASSERT_TRUE(data()->exportTestInfo(info, path));
    TestInfo back;
    ASSERT_TRUE(data()->importTestInfo(path, back));
    EXPECT_EQ(back.scriptPath, path);
    EXPECT_EQ(back.name, QStringLiteral("door"));
    EXPECT_EQ(back.script.repeat, 4u);
}

TEST_F(DcuDataManager, FailedExportIsReportedAndLeavesTheOldFile) {
    TestInfo info;
    // A plain file stands where the export needs a parent folder, so that folder cannot be
    // created.
    const QString blocker = write(QStringLiteral("plainfile"), "x");
    HxTest::LogCapture logs;
    EXPECT_FALSE(data()->exportTestInfo(info, blocker + QStringLiteral("/script.json")));
    EXPECT_TRUE(logs.contains("DcuTestDataManager: Failed to export TestInfo.", 3));

    // A folder where the file should be: nothing is written, nothing lost.
    QDir(m_dir.path()).mkpath(QStringLiteral("taken.json"));
    EXPECT_FALSE(data()->exportTestInfo(info, m_dir.path() + QStringLiteral("/taken.json")));
    EXPECT_TRUE(QFileInfo(m_dir.path() + QStringLiteral("/taken.json")).isDir());
}

// Damaged script files in many ways: the reader never crashes, either
// refuses the file or reads it with its fallbacks, and never writes to it.
TEST_F(DcuDataManager, DamagedScriptsAreReadOrRefusedButNeverWritten) {
    TestInfo good;
    good.name = QStringLiteral("seed");
    good.script.repeat = 3;
    // Steps, wake messages and signals are all filled, so the damage also lands inside nested
    // arrays and objects.
    good.script.steps = {{1, 2}, {0, 12}};
    good.script.wakeMessages = {{0x500, 100, 0, QByteArray::fromHex("0102")}};
    DbcSignal s;
    s.name = QStringLiteral("DoorState");
    s.rawValue = 1;
    good.script.monitorSignals.insert(928, {s});
    const QByteArray seed = QJsonDocument(testInfoToJson(good)).toJson();
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    QRandomGenerator random(18);
    int refused = 0, read = 0;
    for (int round = 0; round < 600; ++round) {
        // Starts from the intact text again, so damage does not pile up over the rounds.
        QByteArray bytes = seed;
        const int edits = 1 + int(random.bounded(6));
        for (int e = 0; e < edits; ++e) {
            const int at = int(random.bounded(bytes.size()));
            switch (random.bounded(4)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                bytes.remove(at, 1 + int(random.bounded(8)));
                break;
            case 2:
                // The doubled backslash puts the six characters of a JSON NUL escape into the
                // text, not a NUL byte. The quote and brackets around it upset string ends and
                // nesting.
                bytes.insert(at, "\"\\u0000{[,:");
                break;
            default:
                bytes.truncate(at);
                break;
            }
        }
        const QString path = write(QStringLiteral("damaged.json"), bytes);
        TestInfo info;
        info.name = QStringLiteral("untouched");
        HxTest::LogCapture quiet;
        if (data()->importTestInfo(path, info)) {
            ++read;
            EXPECT_EQ(info.scriptPath, path);
            for (const TestMessage& m : info.script.wakeMessages)
                EXPECT_LE(m.data.size(), 64);
        } else {
            ++refused;
            EXPECT_EQ(info.name, QStringLiteral("untouched"));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes) << "the reader never writes";
    }
    // Both outcomes must occur, or the loop would have exercised just one of the two branches.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

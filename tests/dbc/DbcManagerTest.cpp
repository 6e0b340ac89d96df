// The process-wide DBC registry and its history file (config/dbc_manager.json
// in the test's working folder).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "DbcTestUtil.h"
#include "dbc/DbcManager.h"
#include "tests/support/HxTestSupport.h"

namespace {

// The path is relative, so the helpers below and the manager meet on one file only while both run
// in the same current directory. The log texts expected later spell it exactly like this.
const QString kHistory = QStringLiteral("config/dbc_manager.json");

QString fixture(const char* name) {
    return HxTest::testDataPath(QStringLiteral("dbc/") + QLatin1String(name));
}

// A small valid file of our own at `path`.
void writeDbc(const QString& path, const QString& messageName = QStringLiteral("M")) {
    // Opening a QFile for writing creates no folders, so the parent has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper: the
    // calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // arg() applies to the second literal alone, so a percent sign in the head would not be
    // touched. The message has identifier 100, which the tests look up.
    file.write((DbcTest::head() + QStringLiteral("BO_ 100 %1: 8 ECU1\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" ECU2\n").arg(messageName))
                   .toUtf8());
}

// Takes raw bytes instead of a JSON object so that a test can also write broken text. Opening with
// WriteOnly drops what the file held before.
void writeHistory(const QByteArray& bytes) {
    QDir().mkpath(QStringLiteral("config"));
    QFile file(kHistory);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file, broken JSON and a top level that is no object end alike in an empty object, so
// callers check the values they expect, not the read itself.
QJsonObject readHistory() {
    QFile file(kHistory);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

class DbcManagerTest : public ::testing::Test {
protected:
    // The manager is one object for the whole process, so entries of an earlier test would still
    // be there. QFile::remove takes away a file but not a folder, so a test that puts a folder at
    // this path must remove it itself.
    void SetUp() override {
        DbcManager::getInstance().clearDbcFiles();
        QFile::remove(kHistory);
    }
    void TearDown() override { DbcManager::getInstance().clearDbcFiles(); }
    DbcManager& manager = DbcManager::getInstance();
};

} // namespace

TEST_F(DbcManagerTest, AddReplaceRemoveAndLimits) {
    HxTest::LogCapture logs;
    // An empty path is refused without an error line: the count of two errors further down leaves
    // no room for a third.
    EXPECT_FALSE(manager.addDbcFile(QString(), QString()));
    EXPECT_FALSE(manager.hasDbcFile(QString()));

    const QString dir = HxTest::workDir() + QStringLiteral("/limits");
    // Fills the registry to its limit with f0 to f15. Each add has to succeed, or the refusals
    // below would not come from the limit.
    for (int i = 0; i < DbcManager::kMaxFiles; ++i) {
        writeDbc(dir + QStringLiteral("/f%1.dbc").arg(i));
        ASSERT_TRUE(manager.addDbcFile(dir + QStringLiteral("/f%1.dbc").arg(i), QStringLiteral("UTF-8")));
    }
    writeDbc(dir + QStringLiteral("/extra.dbc"));
    EXPECT_FALSE(manager.addDbcFile(dir + QStringLiteral("/extra.dbc"), QString()));
    // The limit is judged before the path is looked up, so even replacing an entry is refused
    // while the registry is full.
    EXPECT_FALSE(manager.addDbcFile(dir + QStringLiteral("/f0.dbc"), QString())) << "full even for a known path";
    EXPECT_EQ(logs.count(3), 2);
    EXPECT_TRUE(logs.contains("Exceeding the number of DBC management: 16", 3));

    // Besides testing removal, this frees a place: with 16 entries the later reload of f1 would be
    // refused by the limit.
    EXPECT_TRUE(manager.removeDbcFile(dir + QStringLiteral("/f0.dbc")));
    EXPECT_FALSE(manager.removeDbcFile(dir + QStringLiteral("/f0.dbc")));
    EXPECT_TRUE(logs.contains("DBC file not found for removal:", 2));

    // Same path again: replaced, with the newer encoding and messages.
    const QString path = dir + QStringLiteral("/f1.dbc");
    writeDbc(path, QStringLiteral("Renamed"));
    ASSERT_TRUE(manager.addDbcFile(path, QStringLiteral("GBK")));
    EXPECT_TRUE(logs.contains("DBC file already exists, overwriting: " + path.toStdString(), 2));
    EXPECT_EQ(manager.getDbcFiles().value(path).encoding, QStringLiteral("GBK"));
    EXPECT_EQ(manager.getMessages(path).value(100).name, QStringLiteral("Renamed"));

    // A failing reload keeps the older entry.
    writeDbc(path, QStringLiteral("Later"));
    // Ten bytes hold no message, so the load fails after the file was opened. The name "Later" was
    // written first so that a wrongly replaced entry would differ from "Renamed".
    QFile(path).resize(10);
    EXPECT_FALSE(manager.addDbcFile(path, QString()));
    EXPECT_TRUE(logs.contains("Failed to load DBC file or file is empty: " + path.toStdString(), 3));
    EXPECT_EQ(manager.getMessages(path).value(100).name, QStringLiteral("Renamed"));
}

TEST_F(DbcManagerTest, PathsAreComparedExactly) {
    HxTest::LogCapture logs;
    const QString lower = HxTest::workDir() + QStringLiteral("/case/a.dbc");
    // Differs from the other path only in the case of one letter, and must still become an entry
    // of its own.
    const QString upper = HxTest::workDir() + QStringLiteral("/case/A.dbc");
    writeDbc(lower);
    writeDbc(upper);
    ASSERT_TRUE(manager.addDbcFile(lower, QString()));
    ASSERT_TRUE(manager.addDbcFile(upper, QString()));
    EXPECT_EQ(manager.getDbcFiles().size(), 2);
    EXPECT_TRUE(manager.getMessages(QString()).isEmpty());
    // An empty path gives an empty result silently, while an unknown one warns. This count must
    // come before the unknown path is asked for.
    EXPECT_EQ(logs.count(2), 0);
    EXPECT_TRUE(manager.getMessages(QStringLiteral("nowhere.dbc")).isEmpty());
    EXPECT_TRUE(logs.contains("DBC file not found: nowhere.dbc", 2));
}

TEST_F(DbcManagerTest, HistoryRoundTrip) {
    const QString kept = HxTest::workDir() + QStringLiteral("/history/kept.dbc");
    writeDbc(kept);
    QJsonArray files;
    files.append(QJsonObject{{"filePath", kept}});                               // no encoding: UTF-8
    files.append(QJsonObject{{"filePath", "gone.dbc"}, {"encoding", "GBK"}});    // deleted since
    // An encoding that is not a string counts like a missing one: the entry is loaded as UTF-8.
    files.append(QJsonObject{{"filePath", fixture("motohawk.dbc")}, {"encoding", 7}});
    // Of the three custom values only the non-empty string survives; the empty text and the number
    // are dropped, hence "1 custom map" in the log below.
    writeHistory(QJsonDocument(QJsonObject{{"version", "2.0"},
                                           {"dbcFiles", files},
                                           {"customFileMap", QJsonObject{{"vci_dbc_view", kept}, {"empty", ""}, {"number", 5}}}})
                     .toJson());
    HxTest::LogCapture logs;
    manager.loadHistory();
    EXPECT_TRUE(logs.contains("DBC file no longer exists: gone.dbc", 2));
    EXPECT_TRUE(logs.contains("Loaded 2 DBC history files and 1 custom map", 1));
    const auto entries = manager.getDbcFiles();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.value(kept).encoding, QStringLiteral("UTF-8"));
    EXPECT_EQ(entries.value(fixture("motohawk.dbc")).encoding, QStringLiteral("UTF-8"));
    QString value;
    EXPECT_TRUE(manager.getCustomValue(QStringLiteral("vci_dbc_view"), value));
    EXPECT_EQ(value, kept);
    // A failed lookup must leave the caller's variable alone, which a preset text makes visible.
    value = QStringLiteral("untouched");
    EXPECT_FALSE(manager.getCustomValue(QStringLiteral("empty"), value));
    EXPECT_EQ(value, QStringLiteral("untouched"));

    ASSERT_TRUE(manager.saveHistory());
    QJsonObject saved = readHistory();
    EXPECT_EQ(saved.value("version").toString(), QStringLiteral("2.0"));
    ASSERT_EQ(saved.value("dbcFiles").toArray().size(), 2) << "the deleted file is gone from the next history";
    EXPECT_EQ(saved.value("customFileMap").toObject().value("vci_dbc_view").toString(), kept);

    // There is no saveHistory() call before the file is read again. The two values are the
    // restored vci_dbc_view and this new one.
    manager.setCustomValue(QStringLiteral("dbc_import_default_directory"), QStringLiteral("/tmp"));
    EXPECT_EQ(readHistory().value("customFileMap").toObject().size(), 2) << "setCustomValue saves at once";

    // Clearing also empties the custom values, and the save then writes an empty object for them
    // instead of leaving the key out.
    manager.clearDbcFiles();
    ASSERT_TRUE(manager.saveHistory());
    saved = readHistory();
    EXPECT_TRUE(saved.value("dbcFiles").toArray().isEmpty());
    EXPECT_TRUE(saved.value("customFileMap").isObject());
    EXPECT_TRUE(saved.value("customFileMap").toObject().isEmpty());
}

TEST_F(DbcManagerTest, DamagedOrMissingHistoryLeavesTheRegistryEmpty) {
    HxTest::LogCapture logs;
    manager.loadHistory();
    // A missing history is normal on a first start, so it is logged at level 1 and not as an
    // error.
    EXPECT_TRUE(logs.contains("History file does not exist: config/dbc_manager.json", 1));

    writeHistory("{ \"dbcFiles\": [ {\"filePath\": ");
    manager.loadHistory();
    EXPECT_TRUE(logs.contains("Failed to parse history file:", 3));
    EXPECT_TRUE(manager.getDbcFiles().isEmpty());

    writeHistory("[1, 2, 3]"); // valid JSON, wrong shape
    manager.loadHistory();
    EXPECT_TRUE(manager.getDbcFiles().isEmpty());
}

TEST_F(DbcManagerTest, AnUnreadableHistoryIsKeptAsideBeforeTheNextSave) {
    const QString aside = kHistory + QStringLiteral(".damaged");
    for (const QByteArray& text : {QByteArray("{ \"dbcFiles\": [ {\"filePath\": "), QByteArray("[1, 2, 3]")}) {
        // Copies from an earlier round would occupy the plain ".damaged" name and push the new
        // copy to a numbered one.
        HxTest::removeDamagedCopies(kHistory);
        writeHistory(text);
        HxTest::LogCapture logs;
        manager.loadHistory();
        EXPECT_TRUE(logs.contains("was kept as " + aside.toStdString())) << text.toStdString();
        // This save replaces the damaged history, so from here on the original bytes exist only in
        // the copy read next.
        manager.setCustomValue(QStringLiteral("k"), QStringLiteral("v")); // saves over the original
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << text.toStdString();
        EXPECT_EQ(kept.readAll(), text);
        manager.clearDbcFiles();
    }

    // The copy itself fails (folders stand in every place): said so, not "kept".
    HxTest::removeDamagedCopies(kHistory);
    HxTest::blockDamagedCopies(kHistory);
    writeHistory("{ broken");
    HxTest::LogCapture logs;
    manager.loadHistory();
    // With each place blocked, the message names the last one tried, the suffix ".9".
    EXPECT_TRUE(logs.contains("could not be kept as " + aside.toStdString() + ".9"));
    EXPECT_FALSE(logs.contains("was kept as"));
    // The blocking folders must go before the last check, because QFile::exists() is also true for
    // a folder.
    HxTest::removeDamagedCopies(kHistory);

    // A good file leaves no copy behind.
    writeHistory("{ \"dbcFiles\": [] }");
    manager.loadHistory();
    EXPECT_FALSE(QFile::exists(aside));
}

TEST_F(DbcManagerTest, UnwritableHistoryKeepsTheRegistry) {
    QDir().mkpath(kHistory); // a folder where the file should be
    HxTest::LogCapture logs;
    writeDbc(HxTest::workDir() + QStringLiteral("/w/a.dbc"));
    ASSERT_TRUE(manager.addDbcFile(HxTest::workDir() + QStringLiteral("/w/a.dbc"), QString()));
    EXPECT_FALSE(manager.saveHistory());
    EXPECT_EQ(manager.getDbcFiles().size(), 1);
    // SetUp() removes only a file here, so a folder left behind would block the history of the
    // tests that follow.
    QDir().rmdir(kHistory);
}

TEST_F(DbcManagerTest, LoaderStartsOnceAndIsJoined) {
    writeHistory(QJsonDocument(QJsonObject{{"dbcFiles", QJsonArray{QJsonObject{{"filePath", fixture("ford_lincoln_base_pt.dbc")}}}}})
                     .toJson());
    HxTest::LogCapture logs;
    manager.startHistoryLoading();
    manager.startHistoryLoading();
    manager.stopHistoryLoading(); // waits for a load in progress; safe at exit
    manager.stopHistoryLoading();
    int loaderLines = 0;
    for (const auto& [level, text] : logs.lines())
        loaderLines += text.find("DBC history files") != std::string::npos ? 1 : 0;
    // Zero is accepted too, since the stop may come before the loader has reported its result.
    EXPECT_LE(loaderLines, 1);
    manager.startHistoryLoading(); // already started once: nothing new
    manager.stopHistoryLoading();
}

TEST_F(DbcManagerTest, StoppingTheLoaderDoesNotDisableLaterHistoryReads) {
    // Stopping first is the point: a stop request that stayed in force would make the direct load
    // below end without entries.
    manager.stopHistoryLoading();
    const QString kept = HxTest::workDir() + QStringLiteral("/after-stop/kept.dbc");
    writeDbc(kept);
    writeHistory(QJsonDocument(QJsonObject{{"dbcFiles", QJsonArray{QJsonObject{{"filePath", kept}}}}}).toJson());
    HxTest::LogCapture logs;
    manager.loadHistory();
    EXPECT_TRUE(manager.hasDbcFile(kept));
    EXPECT_TRUE(logs.contains("Loaded 1 DBC history files and 0 custom map", 1));
}

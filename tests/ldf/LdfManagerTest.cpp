// The LDF manager: file limit, bindings and their role filter, the
// configuration file and loads racing lookups.

#include "LdfTestText.h"

#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace LdfTest;

namespace {

// Severities as LogCapture takes them in contains and count, so a message logged at another level
// does not satisfy a check that passes one of these.
constexpr int Info = 1, Warning = 2, Error = 3;

// M publishes FA and FC, S1 publishes FB. The role test counts on this split, and the racing test
// on FA holding the single signal A in 2 bytes.
const std::string kTwoMasterFrames =
    "FA: 0x10, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }\nFC: 0x12, M, 1 { C, 0; }";

// Creates the parent folders first, so a test can write a configuration into a folder that is not
// there yet. Existing content is replaced, which is how the tests change a file under a loaded
// manager. The file is closed when the function returns, so the text can be read back at once.
// Returns an empty string if the file cannot be opened.
QString writeFile(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text.toUtf8());
    return path;
}

// A complete description in which only the channel name varies, so a test can tell by
// data.channelName which file a snapshot came from. The order Main, InitTable, Diag matters: the
// schedule table test expects it back for type 0.
QString managerText(const std::string& channel = "Body") {
    return ldfText({{"header", "LIN_protocol_version = \"2.1\";\nLIN_speed = 10.4 kbps;\nChannel_name = \"" + channel +
                                   "\";\n"},
                    {"Signals", "A: 8, 0, M, S1;\nB: 4, 0, S1, M;\nErr: 1, 0, S1, M;\nC: 8, 0, M, S1;"},
                    {"Frames", kTwoMasterFrames},
                    {"Diagnostic_signals", "Q0: 8, 0;"},
                    {"Diagnostic_frames", "MasterReq: 0x3C { Q0, 0; }"},
                    {"Schedule_tables", "Main { FA delay 10 ms; FB delay 10 ms; }\nInitTable { FC delay 5 ms; }\n"
                                        "Diag { MasterReq delay 10 ms; }"}});
}

// Gives each test its own folder with one valid file, body.ldf, in it. The config folder is not
// created here, so a test that saves also relies on saveConfig to make it.
class LdfManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests of this fixture do not see each
        // other's files.
        dir = QDir::current().absoluteFilePath(
            QStringLiteral("mgr_%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an earlier run left behind; an old configuration or damaged copy would
        // otherwise change the results.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        file = writeFile(dir + QStringLiteral("/body.ldf"), managerText());
    }
    QString configPath() const { return dir + QStringLiteral("/config/ldf_manager.json"); }

    QString dir;
    QString file;
};

// The role fills the low 32 bits and the channel starts right above it: key(0, 1, 1) is
// 0x100000001 and key(0, 2, 2) is 0x200000002, the numbers the binding test looks for in the log.
LdfBindKey key(uint16_t device, uint16_t channel, uint32_t role) {
    return Common::Utils::makeUtilsKey(device, channel, role);
}

TEST(LdfBindKeys, RoleIsTheLowestByte) {
    EXPECT_EQ(ldfBindKeyRole(key(1, 2, 1)), 1);
    EXPECT_EQ(ldfBindKeyRole(key(1, 2, 2)), 2);
    EXPECT_EQ(ldfBindKeyRole(key(1, 2, 0)), 0);
    // Role values other than 1 and 2 read as 0, the role that filters nothing out.
    EXPECT_EQ(ldfBindKeyRole(key(1, 2, 3)), 0);
    // 0x101 has 0x01 in its lowest byte, so the higher bits of the role part do not count.
    EXPECT_EQ(ldfBindKeyRole(key(1, 2, 0x101)), 1);
    EXPECT_TRUE(isLdfMasterKey(key(0, 0, 1)));
    EXPECT_TRUE(isLdfSlaveKey(key(0, 3, 2)));
    EXPECT_FALSE(isLdfSlaveKey(key(0, 3, 1)));
}

// Fills the manager to its limit, checks that further adds are refused with an error, then frees
// one place.
TEST_F(LdfManagerTest, HoldsAtMostSixteenFiles) {
    LdfManager manager(configPath());
    for (int i = 0; i < LdfManager::maxFiles; ++i) {
        // Numbers are padded to two digits, giving f00 to f15, so that path order equals the order
        // of adding and f00 is the first path listed.
        const QString path = writeFile(dir + QStringLiteral("/f%1.ldf").arg(i, 2, 10, QLatin1Char('0')), managerText());
        ASSERT_TRUE(manager.addLdfFile(path, QString())) << i;
    }
    EXPECT_FALSE(manager.canAddFile());
    HxTest::LogCapture capture;
    EXPECT_FALSE(manager.addLdfFile(file, QString()));
    EXPECT_FALSE(manager.addLdfFile(dir + QStringLiteral("/f00.ldf"), QString())); // even a loaded path
    // One error for each of the two refused adds. A full manager refuses before it looks at
    // whether the path is known, so a loaded file cannot be reloaded at the limit.
    EXPECT_EQ(capture.count(Error), 2);
    EXPECT_TRUE(capture.contains("Maximum LDF files limit reached: 16", Error));
    EXPECT_EQ(manager.getLdfFilePaths().size(), 16);
    EXPECT_EQ(manager.getLdfFilePaths().first(), dir + QStringLiteral("/f00.ldf"));
    ASSERT_TRUE(manager.removeLdfFile(dir + QStringLiteral("/f03.ldf")));
    EXPECT_TRUE(manager.canAddFile());
    // There is room again after the removal, so this refusal comes from the empty path and not
    // from the limit.
    EXPECT_FALSE(manager.addLdfFile(QString(), QString()));
}

// A reload must replace the entry only after the new text has been read successfully; until then
// lookups go on with the old snapshot.
TEST_F(LdfManagerTest, AFailedReloadKeepsThePreviousData) {
    LdfManager manager(configPath());
    ASSERT_TRUE(manager.addLdfFile(file, QStringLiteral("UTF-8")));
    // Holds on to the snapshot from before the reload, to compare it with the one found
    // afterwards.
    const LdfFileSnapshot before = manager.findEntry(file);
    writeFile(file, QStringLiteral("not an LDF file at all"));
    HxTest::LogCapture capture;
    EXPECT_FALSE(manager.addLdfFile(file, QString()));
    // The overwrite warning is logged before the load is tried, so it appears even though nothing
    // gets overwritten in the end.
    EXPECT_TRUE(capture.contains("LDF file already exists, overwriting: " + file.toStdString(), Warning));
    EXPECT_TRUE(capture.contains("Failed to load LDF file: " + file.toStdString(), Error));
    const LdfFileSnapshot after = manager.findEntry(file);
    ASSERT_TRUE(after);
    // The same snapshot is expected, not merely one with equal content.
    EXPECT_EQ(after, before);
    EXPECT_EQ(after->data.channelName, "Body");
    // The failed call passed an empty encoding; the one given with the successful load must
    // survive it.
    EXPECT_EQ(after->fileEncoding, "UTF-8");
    EXPECT_DOUBLE_EQ(manager.getLinSpeed(file), 10.4);
    // A path that is not loaded gives the default speed of 19.2 kbps instead of an error, so a
    // caller cannot tell from the value that the file is missing.
    EXPECT_DOUBLE_EQ(manager.getLinSpeed(dir + QStringLiteral("/other.ldf")), 19.2);
    EXPECT_FALSE(manager.hasLdfFile(QString()));
    EXPECT_FALSE(manager.findEntry(QString()));
}

// Covers the life of a binding: made only to a loaded file, kept when a later bind fails, and
// dropped by unbindKey or together with its file.
TEST_F(LdfManagerTest, BindingsFollowTheirFile) {
    LdfManager manager(configPath());
    ASSERT_TRUE(manager.addLdfFile(file, QString()));
    const QString second = writeFile(dir + QStringLiteral("/second.ldf"), managerText("Second"));
    ASSERT_TRUE(manager.addLdfFile(second, QString()));
    const LdfBindKey master = key(0, 1, 1);
    const LdfBindKey slave = key(0, 2, 2);

    HxTest::LogCapture capture;
    EXPECT_FALSE(manager.bindKey(master, QString()));
    ASSERT_TRUE(manager.bindKey(master, file));
    EXPECT_TRUE(capture.contains("Bound key 0x100000001 to LDF file: " + file.toStdString(), Info));
    // The path is checked before the binding is touched, so the key stays with its earlier file.
    EXPECT_FALSE(manager.bindKey(master, dir + QStringLiteral("/never.ldf")));
    EXPECT_TRUE(capture.contains("LDF file not found: " + dir.toStdString() + "/never.ldf", Error));
    EXPECT_EQ(manager.getBoundFile(master), file); // the earlier binding stays
    ASSERT_TRUE(manager.bindKey(slave, second));
    // A second key for the same file, so that removing the file later has two bindings to drop.
    ASSERT_TRUE(manager.bindKey(key(1, 0, 2), file));
    EXPECT_EQ(manager.getBindings().size(), 3u);
    EXPECT_EQ(manager.entryForKey(slave)->data.channelName, "Second");

    EXPECT_FALSE(manager.unbindKey(key(5, 5, 0)));
    // This warning gives the key in decimal, while the messages for binding and unbinding give it
    // in hexadecimal.
    EXPECT_TRUE(capture.contains("Key " + std::to_string(key(5, 5, 0)) + " not bound", Warning));
    ASSERT_TRUE(manager.unbindKey(slave));
    EXPECT_TRUE(capture.contains("Unbound key: 0x200000002 from LDF file: " + second.toStdString(), Info));
    EXPECT_TRUE(manager.getBoundFile(slave).isEmpty());

    // The slave key was unbound above, so the two keys on this file are the last ones and the map
    // must be empty afterwards, although the second file is still loaded.
    ASSERT_TRUE(manager.removeLdfFile(file)); // drops both keys bound to it
    EXPECT_TRUE(manager.getBindings().empty());
    EXPECT_TRUE(manager.getBoundFile(master).isEmpty());
    EXPECT_FALSE(manager.entryForKey(master));
    EXPECT_FALSE(manager.removeLdfFile(file));
    EXPECT_TRUE(capture.contains("LDF file not found for removal: " + file.toStdString(), Warning));
}

// Binds three keys that differ only in role to one file, so any difference in what they return
// comes from the role filter.
TEST_F(LdfManagerTest, LookupsThroughAKeyFilterByRole) {
    LdfManager manager(configPath());
    ASSERT_TRUE(manager.addLdfFile(file, QString()));
    for (uint32_t role : {0u, 1u, 2u})
        ASSERT_TRUE(manager.bindKey(key(0, 0, role), file));

    const LdfFrameMap all = manager.getFramesForKey(key(0, 0, 0));
    EXPECT_EQ(all.size(), 5); // FA, FB, FC, MasterReq, SlaveResp
    // Role 1 sees what the master publishes: FA, FC and MasterReq.
    const LdfFrameMap masterFrames = manager.getFramesForKey(key(0, 0, 1));
    EXPECT_EQ(masterFrames.size(), 3);
    for (const LdfFrame& f : masterFrames)
        EXPECT_TRUE(f.publishedByMaster) << f.name.toStdString();
    const LdfFrameMap slaveFrames = manager.getFramesForKey(key(0, 0, 2));
    EXPECT_EQ(slaveFrames.size(), 2);
    // The map is keyed by frame id: 0x11 is FB and 0x3D is SlaveResp, the two frames the master
    // does not publish.
    EXPECT_TRUE(slaveFrames.contains(0x11) && slaveFrames.contains(0x3D));
    // A key without a binding gives an empty map, the same answer as for an empty path below.
    EXPECT_TRUE(manager.getFramesForKey(key(9, 9, 1)).isEmpty());
    EXPECT_EQ(manager.getFrames(file).size(), 5);
    EXPECT_TRUE(manager.getFrames(QString()).isEmpty());

    const auto fa = manager.findFrame(key(0, 0, 1), QStringLiteral("FA"));
    ASSERT_TRUE(fa);
    EXPECT_EQ(fa->id, 0x10);
    // The period is the delay of FA's own slot in Main, 10 ms, not the 20 ms that a full round of
    // the table takes.
    EXPECT_DOUBLE_EQ(fa->periodMs, 10.0);
    uint8_t bytes[8];
    EXPECT_EQ(fa->encodeInto(bytes, 8), 0);
    // Diagnostic frames are found by name through the same call as ordinary ones.
    ASSERT_TRUE(manager.findFrame(key(0, 0, 1), QStringLiteral("MasterReq")));
    EXPECT_FALSE(manager.findFrame(key(0, 0, 1), QString()));
    EXPECT_FALSE(manager.findFrame(key(7, 0, 1), QStringLiteral("FA")));
    EXPECT_FALSE(manager.findFrame(key(0, 0, 1), QStringLiteral("Nope")));

    const auto table = manager.findScheduleTable(key(0, 0, 1), QStringLiteral("InitTable"));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->entries.front().frameName, "FC");
    EXPECT_DOUBLE_EQ(table->entries.front().delayMs, 5.0);
    EXPECT_FALSE(manager.findScheduleTable(key(0, 0, 1), QString()));

    // Type 0 leaves the tables in file order. Asking for Init moves InitTable to the front and
    // keeps the others in their order: Main, then Diag.
    EXPECT_EQ(manager.getScheduleTableNames(key(0, 0, 1), 0), (QStringList{"Main", "InitTable", "Diag"}));
    EXPECT_EQ(manager.getScheduleTableNames(key(0, 0, 1), LdfScheduleTable::Init),
              (QStringList{"InitTable", "Main", "Diag"}));
    // This key is bound to the same file, so the empty list is due to its slave role and not to a
    // missing binding.
    EXPECT_TRUE(manager.getScheduleTableNames(key(0, 0, 2), 0).isEmpty());
}

// Saves two files and two custom values, checks the JSON itself, then loads it into a second
// manager and finally clears and saves again.
TEST_F(LdfManagerTest, ConfigurationRoundTrip) {
    // The name sorts before body.ldf although the file is added second, which lets the test tell
    // path order from order of adding.
    const QString latin = writeFile(dir + QStringLiteral("/a_latin.ldf"), managerText("Latin"));
    {
        LdfManager manager(configPath());
        ASSERT_TRUE(manager.addLdfFile(file, QStringLiteral("UTF-8")));
        ASSERT_TRUE(manager.addLdfFile(latin, QStringLiteral("ISO-8859-1")));
        ASSERT_TRUE(manager.bindKey(key(0, 0, 1), file));
        manager.setCustomValue(QStringLiteral("vci_ldf_view"), file); // saves
        manager.setCustomValue(QStringLiteral("ldf_import_default_directory"), dir);
    }
    QFile saved(configPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    // The same QFile is opened again further down, and open fails on a file that is still open.
    saved.close();
    EXPECT_EQ(root.value(QStringLiteral("version")).toString(), "2.0");
    const QJsonArray files = root.value(QStringLiteral("ldfFiles")).toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("filePath")).toString(), latin); // path order
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("fileEncoding")).toString(), "ISO-8859-1");
    EXPECT_EQ(files[1].toObject().value(QStringLiteral("filePath")).toString(), file);
    EXPECT_EQ(root.value(QStringLiteral("customFileMap")).toObject().value(QStringLiteral("vci_ldf_view")).toString(), file);
    // A key is bound above, yet nothing about it may reach the file.
    EXPECT_FALSE(root.contains(QStringLiteral("bindings")));

    LdfManager reloaded(configPath());
    HxTest::LogCapture capture;
    reloaded.loadConfig();
    EXPECT_EQ(reloaded.getLdfFilePaths(), (QStringList{latin, file}));
    EXPECT_EQ(reloaded.findEntry(latin)->fileEncoding, "ISO-8859-1");
    QString value;
    ASSERT_TRUE(reloaded.getCustomValue(QStringLiteral("ldf_import_default_directory"), value));
    EXPECT_EQ(value, dir);
    EXPECT_TRUE(reloaded.getBindings().empty()); // bindings live in memory only
    EXPECT_TRUE(capture.contains("Loaded 2 LDF history files and 2 custom map", Info));

    // Clearing the files drops the custom values too, in memory at once and on disk with the next
    // save.
    reloaded.clearLdfFiles();
    EXPECT_FALSE(reloaded.getCustomValue(QStringLiteral("vci_ldf_view"), value));
    ASSERT_TRUE(reloaded.saveConfig());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject cleared = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_TRUE(cleared.value(QStringLiteral("customFileMap")).toObject().isEmpty());
    EXPECT_TRUE(cleared.value(QStringLiteral("ldfFiles")).toArray().isEmpty());
}

// One bad entry must not cost the good ones: each is skipped on its own and loading goes on.
TEST_F(LdfManagerTest, ConfigurationWithMissingOrOddEntries) {
    // With the paths filled in, the list holds a file that is gone, body.ldf without an encoding,
    // a number in place of an object, and a path ending in body.ldfx that does not exist and has a
    // number as its encoding. Only body.ldf can be loaded.
    const QString json = QStringLiteral(
        "{ \"ldfFiles\": [ {\"filePath\": \"%1/gone.ldf\", \"fileEncoding\": \"UTF-8\"},"
        " {\"filePath\": \"%2\"}, 42, {\"filePath\": \"%2x\", \"fileEncoding\": 7} ],"
        "  \"customFileMap\": { \"empty\": \"\", \"n\": 5, \"kept\": \"yes\" } }")
                             .arg(dir, file);
    writeFile(configPath(), json);
    LdfManager manager(configPath());
    HxTest::LogCapture capture;
    manager.loadConfig();
    EXPECT_TRUE(capture.contains("LDF file no longer exists: " + dir.toStdString() + "/gone.ldf", Warning));
    EXPECT_EQ(manager.getLdfFilePaths(), QStringList{file});
    EXPECT_EQ(manager.findEntry(file)->fileEncoding, "UTF-8"); // none given
    QString value;
    EXPECT_TRUE(manager.getCustomValue(QStringLiteral("kept"), value));
    // An empty text and a value that is not text are both dropped on loading, so asking for them
    // fails as for an unknown name.
    EXPECT_FALSE(manager.getCustomValue(QStringLiteral("empty"), value));
    EXPECT_FALSE(manager.getCustomValue(QStringLiteral("n"), value));

    writeFile(configPath(), QStringLiteral("{ this is not json"));
    LdfManager broken(configPath());
    broken.loadConfig();
    EXPECT_TRUE(broken.getLdfFilePaths().isEmpty());

    LdfManager none(dir + QStringLiteral("/nowhere/ldf_manager.json"));
    // Messages captured so far are discarded, so the next check can only be met by this manager.
    capture.clear();
    none.loadConfig();
    // A missing configuration is logged as information and not as an error, as on a first start.
    EXPECT_TRUE(capture.contains("Config file does not exist: " + dir.toStdString() + "/nowhere/ldf_manager.json", Info));

    // The config folder cannot be made where a plain file stands.
    writeFile(dir + QStringLiteral("/blocker"), QStringLiteral("x"));
    // The parent of this path is the plain file written above, so creating the folder fails on any
    // platform and saveConfig must report it.
    LdfManager blocked(dir + QStringLiteral("/blocker/ldf_manager.json"));
    capture.clear();
    EXPECT_FALSE(blocked.saveConfig());
    EXPECT_TRUE(capture.contains("Failed to create config directory", Error));
}

// Saving writes over the configuration, so content that could not be read has to be copied away
// before that or it would be lost.
TEST_F(LdfManagerTest, AnUnreadableConfigurationIsKeptAsideBeforeTheNextSave) {
    const QString aside = configPath() + QStringLiteral(".damaged");
    // Two ways to be unreadable: text that is not JSON, and valid JSON whose top level is an array
    // where an object is needed.
    for (const QString& text : {QStringLiteral("{ this is not json"), QStringLiteral("[1, 2, 3]")}) {
        // Frees the first name for a copy. Without this, the copy from the first pass would still
        // hold that name in the second.
        HxTest::removeDamagedCopies(configPath());
        writeFile(configPath(), text);
        LdfManager manager(configPath());
        HxTest::LogCapture capture;
        manager.loadConfig();
        EXPECT_TRUE(capture.contains("was kept as " + aside.toStdString())) << text.toStdString();
        manager.setCustomValue(QStringLiteral("k"), QStringLiteral("v")); // saves over the original
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << text.toStdString();
        // Compared after the save, so this proves that the copy holds the original text and not
        // the new configuration.
        EXPECT_EQ(QString::fromUtf8(kept.readAll()), text);
    }

    // The copy itself fails (folders stand in every place): said so, not "kept".
    HxTest::removeDamagedCopies(configPath());
    HxTest::blockDamagedCopies(configPath());
    writeFile(configPath(), QStringLiteral("{ broken"));
    LdfManager manager(configPath());
    HxTest::LogCapture capture;
    manager.loadConfig();
    // The message names the last place tried, which ends in .9, after the names before it were
    // found blocked too.
    EXPECT_TRUE(capture.contains("could not be kept as " + aside.toStdString() + ".9"));
    EXPECT_FALSE(capture.contains("was kept as"));
    // The blocking folders must go, because QFile::exists is also true for a folder and the last
    // check would then fail.
    HxTest::removeDamagedCopies(configPath());

    writeFile(configPath(), QStringLiteral("{ \"ldfFiles\": [] }"));
    LdfManager good(configPath());
    good.loadConfig();
    // A configuration that reads well leaves no copy behind.
    EXPECT_FALSE(QFile::exists(aside));
}

// However often loading is started, during the first load or after it, the configuration is read
// once per manager.
TEST_F(LdfManagerTest, BackgroundLoadingStartsOnce) {
    {
        LdfManager writer(configPath());
        ASSERT_TRUE(writer.addLdfFile(file, QString()));
        ASSERT_TRUE(writer.saveConfig());
    }
    HxTest::LogCapture capture;
    {
        LdfManager manager(configPath());
        manager.startConfigLoading();
        manager.startConfigLoading();
        // Loading runs in the background; without the wait the file might not be there yet when
        // the next line asks for it.
        manager.waitForConfigLoading();
        EXPECT_TRUE(manager.hasLdfFile(file));
        manager.startConfigLoading();
    } // the destructor joins a loader that may still run
    // Counted after the manager is gone, so a second load, had one been started, would have
    // finished and logged its line by now.
    int loads = 0;
    for (const auto& line : capture.lines())
        loads += line.second.find("Loaded 1 LDF history files") != std::string::npos ? 1 : 0;
    EXPECT_EQ(loads, 1);
}

// One thread keeps reloading the bound file and adding and removing another, while this one looks
// things up through a key. Every lookup must see a complete snapshot, old or new.
TEST_F(LdfManagerTest, ReloadsRacingLookupsKeepSnapshotsIntact) {
    LdfManager manager(configPath());
    const QString other = writeFile(dir + QStringLiteral("/other.ldf"), managerText("Other"));
    ASSERT_TRUE(manager.addLdfFile(file, QString()));
    const LdfBindKey master = key(0, 0, 1);
    ASSERT_TRUE(manager.bindKey(master, file));

    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < 60; ++i) {
            // The binding goes by path, so it outlives the replacement and the lookups go on
            // finding FA.
            manager.addLdfFile(file, QString()); // replaces the snapshot
            manager.addLdfFile(other, QString());
            manager.removeLdfFile(other);
        }
        done = true;
    });
    int lookups = 0;
    // Runs for as long as the loader does, and for at least 100 lookups even if the loader
    // finishes first.
    while (!done || lookups < 100) {
        const auto frame = manager.findFrame(master, QStringLiteral("FA"));
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->frameSignals.size(), 1);
        ASSERT_EQ(LdfFrame::encode(*frame).size(), 2);
        ASSERT_EQ(manager.getFramesForKey(master).size(), 3);
        const LdfFileSnapshot entry = manager.entryForKey(master);
        ASSERT_TRUE(entry);
        // The other file comes and goes under the name Other; the key must not lead to it at any
        // moment.
        ASSERT_EQ(entry->data.channelName, "Body");
        manager.getLdfFilePaths();
        ++lookups;
    }
    loader.join();
    // The loader's last step removed the other file, so after the join only the bound one is left.
    EXPECT_EQ(manager.getLdfFilePaths(), QStringList{file});
}

TEST(LdfManagerInstance, IsOneObject) {
    EXPECT_EQ(&LdfManager::getInstance(), &LdfManager::getInstance());
    // The shared instance uses a relative path, so its configuration depends on the working
    // directory. The tests above pass their own path and stay clear of it.
    EXPECT_EQ(LdfManager::getInstance().configPath(), "config/ldf_manager.json");
}

} // namespace

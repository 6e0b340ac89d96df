/*
 * Exercises loading and saving of the log settings through the real file at configFilePath(), from
 * a missing file to randomly damaged text. The tests share that one path, so the fixture deletes
 * it before and after each test and a test that needs content writes it first. Results are read
 * from the public fields, the return value and lastError(), which can be filled even when a load
 * succeeds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <random>

#include "HxTestSupport.h"
#include "hxcommon/ConfigManager.h"

namespace {

// ASSERT_TRUE in this helper leaves the helper, not the calling test. The QFile closes when it
// goes out of scope, so the text is on disk before the caller loads it.
void writeFile(const QByteArray& text) {
    QDir().mkpath("config");
    QFile file(Common::ConfigManager::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class ConfigManagerTest : public ::testing::Test {
protected:
    // Removing a file that does not exist just returns false, so the result is ignored.
    void SetUp() override { QFile::remove(Common::ConfigManager::configFilePath()); }
    void TearDown() override { QFile::remove(Common::ConfigManager::configFilePath()); }
};

} // namespace

TEST_F(ConfigManagerTest, MissingFileMeansDefaults) {
    Common::ConfigManager config;
    // A value other than the default 1, so the check below shows that loading resets the field
    // instead of leaving it alone.
    config.logLevel = 3;
    EXPECT_TRUE(config.loadConfig());
    EXPECT_FALSE(config.consoleOnly);
    EXPECT_EQ(config.logLevel, 1);
    EXPECT_EQ(config.logFileSizeMb, 5);
    EXPECT_EQ(config.maxLogFiles, 5);
    EXPECT_EQ(config.getLogFilePath(), QStringLiteral("logs/HXMaster.log"));
}

TEST_F(ConfigManagerTest, SaveAndLoadRoundTrip) {
    Common::ConfigManager config;
    // Each value differs from its default, so a field that save or load dropped would show. 4 and
    // 20 are upper limits and 1 is a lower one, which must still be accepted.
    config.consoleOnly = true;
    config.logLevel = 4;
    config.logFileSizeMb = 20;
    config.maxLogFiles = 1;
    config.logFilePath = QStringLiteral("/var/tmp/hx/HXMaster.log");
    ASSERT_TRUE(config.saveConfig());

    Common::ConfigManager loaded;
    ASSERT_TRUE(loaded.loadConfig());
    EXPECT_TRUE(loaded.lastError().isEmpty()) << loaded.lastError().toStdString();
    EXPECT_TRUE(loaded.consoleOnly);
    EXPECT_EQ(loaded.logLevel, 4);
    EXPECT_EQ(loaded.logFileSizeMb, 20);
    EXPECT_EQ(loaded.maxLogFiles, 1);
    EXPECT_EQ(loaded.getLogFilePath(), QStringLiteral("/var/tmp/hx/HXMaster.log"));
}

TEST_F(ConfigManagerTest, BadFieldsKeepDefaultsAndDamagedFileIsReported) {
    // Each field is wrong in its own way: a string for a bool, 9 above the limit of 4, 0 below the
    // minimum of 1, a fraction, and a number for a path.
    writeFile(R"({"consoleOnly": "yes", "logLevel": 9, "logFileSizeMb": 0, "maxLogFiles": 2.5,
                  "logFilePath": 7})");
    Common::ConfigManager config;
    EXPECT_TRUE(config.loadConfig());
    EXPECT_FALSE(config.consoleOnly);
    EXPECT_EQ(config.logLevel, 1);
    EXPECT_EQ(config.logFileSizeMb, 5);
    EXPECT_EQ(config.maxLogFiles, 5);
    EXPECT_EQ(config.getLogFilePath(), QStringLiteral("logs/HXMaster.log"));
    for (const char* key : {"consoleOnly", "logLevel", "logFileSizeMb", "maxLogFiles", "logFilePath"})
        EXPECT_TRUE(config.lastError().contains(QLatin1String(key))) << key;

    // The object is never closed, so parsing fails. Level 0 would be valid by itself; finding 1
    // afterwards shows that nothing was taken from the broken text.
    writeFile("{\"logLevel\": 0,");
    EXPECT_FALSE(config.loadConfig());
    EXPECT_EQ(config.logLevel, 1);
    EXPECT_TRUE(config.lastError().contains(QLatin1String("config/log_config.json.damaged")));
    // Saving the defaults over it later loses none of the user's text.
    QFile aside(Common::ConfigManager::configFilePath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"logLevel\": 0,"));
}

TEST_F(ConfigManagerTest, FailedSaveIsReported) {
    QDir().mkpath(Common::ConfigManager::configFilePath()); // a folder in the file's place
    Common::ConfigManager config;
    HxTest::LogCapture capture;
    EXPECT_FALSE(config.saveConfig());
    EXPECT_FALSE(config.lastError().isEmpty());
    EXPECT_EQ(capture.count(3), 1);
    // The fixture's QFile::remove does not delete a folder, and one left here would block the file
    // in later tests.
    QDir(Common::ConfigManager::configFilePath()).removeRecursively();
}

// Damaged or hand-edited log settings: never a crash, every value taken lies
// in the range the log back-end and the dialog accept, a refused file means
// all defaults, and what was taken survives a save and a reload.
TEST_F(ConfigManagerTest, MutatedFilesGiveUsableSettings) {
    Common::ConfigManager source;
    source.consoleOnly = true;
    source.logLevel = 0;
    source.logFileSizeMb = 12;
    source.maxLogFiles = 3;
    source.logFilePath = QStringLiteral("logs/run/HXMaster.log");
    ASSERT_TRUE(source.saveConfig());
    QFile fixtureFile(Common::ConfigManager::configFilePath());
    ASSERT_TRUE(fixtureFile.open(QIODevice::ReadOnly));
    const QByteArray fixture = fixtureFile.readAll();
    fixtureFile.close();

    // Pieces that break JSON structure, numbers on both sides of the limits, 1e400 beyond the
    // range of a double, a lone surrogate and a byte that is never valid UTF-8.
    static const char* const tokens[] = {"\"", "{", "}", ",", ":", "-1", "0", "4", "5", "21", "255", "256", "1e400",
                                         "2.5", "null", "true", "false", "\"\"", "\"\\u0000\"", "\"\\ud800\"",
                                         "[]", "{}", "\xff", "\\"};
    auto describe = [](const Common::ConfigManager& c) {
        return QStringLiteral("%1 %2 %3 %4 [%5]").arg(c.consoleOnly).arg(c.logLevel).arg(c.logFileSizeMb)
            .arg(c.maxLogFiles).arg(c.getLogFilePath());
    };
    const QString defaults = describe(Common::ConfigManager());
    std::mt19937 random(1102);
    for (int round = 0; round < 1500; ++round) {
        QByteArray text = fixture;
        // One to three changes per round. The loop stops once the text is empty, because the
        // position is drawn modulo its size.
        for (int m = 1 + static_cast<int>(random() % 3); m > 0 && !text.isEmpty(); --m) {
            const int at = static_cast<int>(random() % static_cast<unsigned>(text.size()));
            switch (random() % 3) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.remove(at, 1 + static_cast<int>(random() % 12)); break;
            default: text.insert(at, tokens[random() % (sizeof tokens / sizeof tokens[0])]); break;
            }
        }
        // Percent encoding keeps NUL and unprintable bytes readable in a failure message.
        const std::string shown = text.toPercentEncoding().toStdString();
        writeFile(text);

        Common::ConfigManager config;
        config.logLevel = 3;
        if (!config.loadConfig()) {
            ASSERT_EQ(describe(config), defaults) << shown;
            ASSERT_FALSE(config.lastError().isEmpty()) << shown;
        }
        ASSERT_LE(config.logLevel, 4) << shown;
        ASSERT_GE(config.logFileSizeMb, 1) << shown;
        ASSERT_LE(config.logFileSizeMb, 20) << shown;
        ASSERT_GE(config.maxLogFiles, 1) << shown;
        ASSERT_LE(config.maxLogFiles, 20) << shown;
        ASSERT_FALSE(config.getLogFilePath().trimmed().isEmpty()) << shown;

        // Rounds 0, 40, and so on up to 1480 go on, 38 in total.
        if (round % 40 != 0)
            continue; // saving syncs to disk: a sample of the rounds keeps the test quick
        ASSERT_TRUE(config.saveConfig()) << shown;
        Common::ConfigManager reloaded;
        ASSERT_TRUE(reloaded.loadConfig()) << shown;
        ASSERT_EQ(describe(reloaded), describe(config)) << shown;
    }
}

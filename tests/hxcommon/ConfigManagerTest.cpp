#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "HxTestSupport.h"
#include "hxcommon/ConfigManager.h"

namespace {

void writeFile(const QByteArray& text) {
    QDir().mkpath("config");
    QFile file(Common::ConfigManager::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class ConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(Common::ConfigManager::configFilePath()); }
    void TearDown() override { QFile::remove(Common::ConfigManager::configFilePath()); }
};

} // namespace

TEST_F(ConfigManagerTest, MissingFileMeansDefaults) {
    Common::ConfigManager config;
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

    writeFile("{\"logLevel\": 0,");
    EXPECT_FALSE(config.loadConfig());
    EXPECT_EQ(config.logLevel, 1);
    EXPECT_FALSE(config.lastError().isEmpty());
}

TEST_F(ConfigManagerTest, FailedSaveIsReported) {
    QDir().mkpath(Common::ConfigManager::configFilePath()); // a folder in the file's place
    Common::ConfigManager config;
    HxTest::LogCapture capture;
    EXPECT_FALSE(config.saveConfig());
    EXPECT_FALSE(config.lastError().isEmpty());
    EXPECT_EQ(capture.count(3), 1);
    QDir(Common::ConfigManager::configFilePath()).removeRecursively();
}

/*
 * Checks how flash settings are read from and written to a JSON file on disk, and what becomes of
 * a file that cannot be used as it stands. The fixture clears the config directory around each
 * test, puts raw text in place with write and parses saved files with readBack. Each test then
 * judges the return value of a load, the settings held afterwards, and where it matters the log or
 * the copy set aside under a ".damaged" name.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "HxTestSupport.h"
#include "hxcommon/Log.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"

namespace {

class FlashConfigFile : public ::testing::Test {
protected:
    // The path is relative, so this deletes the config directory of whatever working directory the
    // tests run in.
    void SetUp() override { QDir("config").removeRecursively(); }
    void TearDown() override { QDir("config").removeRecursively(); }

    // ASSERT needs a function that returns void. A failure here leaves only write, not the test
    // that called it.
    static void write(const QByteArray& text) {
        QDir().mkpath("config/vci");
        QFile file(ecuFlashConfigPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Text that
    // does not parse yields an empty object, which the callers' check for four entries then
    // catches.
    static QJsonObject readBack() {
        QFile file(ecuFlashConfigPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace

TEST_F(FlashConfigFile, NoFileGivesDefaultsAndSavingCreatesAllFourObjects) {
    EXPECT_EQ(ecuFlashConfigPath, "config/vci/ecu_flash_config.json");
    HxTest::LogCapture log;
    EcuCanFlashUiConfiguration config;
    EXPECT_FALSE(config.loadSettings());
    EXPECT_TRUE(log.contains("Flash config file not found: config/vci/ecu_flash_config.json. Using defaults.",
                             Common::LogWarning));
    EXPECT_TRUE(config.getFlashConfig().steps.empty());
    EXPECT_EQ(config.getFlashConfig().blockSize, 4096);

    FlashStepConfig step;
    step.desc = "Session Control";
    step.payload = {0x10, 0x03};
    step.rid = 0x0202;
    config.getFlashConfig().steps.push_back(step);
    ASSERT_TRUE(config.saveSettings());
    EXPECT_TRUE(log.contains("Flash settings saved to config/vci/ecu_flash_config.json", Common::LogInfo));
    const QJsonObject root = readBack();
    for (const char* key : {"session", "security", "flash", "uiLog"})
        EXPECT_TRUE(root.value(key).isObject()) << key;
    // With the four keys above present, a size of 4 proves that nothing else was written.
    EXPECT_EQ(root.size(), 4);
    EXPECT_FALSE(QFile::exists(ecuFlashConfigPath + ".damaged"));

    // A fresh object has never seen the step, so finding it here proves that it came from the
    // file.
    EcuCanFlashUiConfiguration again;
    EXPECT_TRUE(again.loadSettings());
    ASSERT_EQ(again.getFlashConfig().steps.size(), 1u);
    EXPECT_EQ(again.getFlashConfig().steps[0], step);
    EXPECT_TRUE(log.contains("Flash configuration loaded from config/vci/ecu_flash_config.json", Common::LogInfo));
}

TEST_F(FlashConfigFile, OnlyFlashSetsTheStepsAndKeepsTheOtherDefaults) {
    // Address and routine identifiers are hex text, here with an upper-case 0X. The second step
    // leaves out suppress and delay, and the root has no session, security or uiLog object.
    write(R"({"flash": {"appPath": "app.hex", "appAddr": "0X8000", "blockSize": 4095,
              "steps": [{"desc": "Wait", "action": 6, "payload": "", "suppress": false, "delay": 1000, "rid": "0X0202"},
                        {"desc": "Verify", "action": 5, "payload": "", "rid": "0XFF01"}]}})");
    EcuCanFlashUiConfiguration config;
    const UdsSessionConfig defaultSession = config.getSessionConfig();
    ASSERT_TRUE(config.loadSettings());
    const UdsFlashConfig& flash = config.getFlashConfig();
    EXPECT_EQ(flash.appPath, "app.hex");
    EXPECT_EQ(flash.appAddr, 0x8000u);
    EXPECT_EQ(flash.blockSize, 4095);
    ASSERT_EQ(flash.steps.size(), 2u);
    EXPECT_EQ(flash.steps[0].delay, 1000);
    EXPECT_EQ(flash.steps[1].action, 5);
    EXPECT_EQ(flash.steps[1].rid, 0xFF01);
    EXPECT_EQ(config.getSessionConfig().request_id, defaultSession.request_id);
    EXPECT_EQ(config.getSessionConfig().response_id, defaultSession.response_id);
    EXPECT_EQ(config.getUiLogConfig().maxLogRows, 10000);
}

TEST_F(FlashConfigFile, ANonObjectFileIsKeptAsideAndSavingAfterwardsWritesEverything) {
    // An array is valid JSON, but the root has to be an object.
    const QByteArray original = R"([{"flash": {"steps": []}}])";
    write(original);
    HxTest::LogCapture log;
    EcuCanFlashUiConfiguration config;
    // Differs from the default 4096, so a load that fell back to defaults would show up as a
    // change.
    config.getFlashConfig().blockSize = 1234;
    EXPECT_FALSE(config.loadSettings());
    EXPECT_TRUE(log.contains("Invalid JSON format in: config/vci/ecu_flash_config.json", Common::LogError));
    EXPECT_EQ(config.getFlashConfig().blockSize, 1234); // nothing changed
    QFile aside(ecuFlashConfigPath + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), original);

    ASSERT_TRUE(config.saveSettings());
    const QJsonObject root = readBack();
    EXPECT_EQ(root.size(), 4);
    EXPECT_EQ(root.value("flash").toObject().value("blockSize").toInt(), 1234);

    // Broken text is kept the same way, beside the first copy.
    write("{\"flash\": ");
    EcuCanFlashUiConfiguration broken;
    EXPECT_FALSE(broken.loadSettings());
    QFile brokenAside(ecuFlashConfigPath + ".damaged.1");
    ASSERT_TRUE(brokenAside.open(QIODevice::ReadOnly));
    EXPECT_EQ(brokenAside.readAll(), QByteArray("{\"flash\": "));
    // The earlier readAll left the position at the end of the file.
    aside.seek(0);
    EXPECT_EQ(aside.readAll(), original) << "the first copy stays";
}

TEST_F(FlashConfigFile, AFileWithARefusedStepPayloadIsKeptAsideBeforeTheNextSave) {
    // The payload ends in half a byte, so it is refused, while the step itself is kept and the
    // load still succeeds.
    const QByteArray original = R"({"flash": {"steps": [{"desc": "VIN", "action": 0, "payload": "22 F1 9"}]}})";
    write(original);
    QFile::remove(ecuFlashConfigPath + ".damaged");
    EcuCanFlashUiConfiguration config;
    EXPECT_TRUE(config.loadSettings());
    ASSERT_EQ(config.getFlashConfig().steps.size(), 1u);
    EXPECT_TRUE(config.getFlashConfig().steps[0].payload.empty());
    // The save writes the step without its payload; the user's text stays in the copy.
    QFile aside(ecuFlashConfigPath + ".damaged");
    // No save has run yet, so the copy must have been made by the load.
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), original);
}

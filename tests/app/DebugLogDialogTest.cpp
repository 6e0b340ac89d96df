/*
 * Drives DebugLogDialog through its widgets and checks what it stores in the shared ConfigManager,
 * how it restarts the process-wide log and what it reports on failure. The fixture resets the
 * configuration around each test and puts the log back afterwards, while its ScriptedUiPrompt
 * answers the folder picker and records error boxes. The two failure tests block a path on disk
 * with the wrong kind of object: a file where a folder is needed, or a folder where a file is
 * needed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "HxTestSupport.h"
#include "app/DebugLogDialog.h"
#include "hxcommon/ConfigManager.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"

using Kind = Common::UiPrompt::Kind;

namespace {

class DebugLogDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Common::ConfigManager::getInstance().resetToDefaults(); }
    // A test may have restarted the log with its own settings, so it is stopped before it is set
    // up again.
    void TearDown() override {
        Common::ConfigManager::getInstance().resetToDefaults();
        Common::logStop();
        Common::logInit("", Common::LogInfo, 5, 5);
        Common::logStart(true);
    }
    Common::ScriptedUiPrompt prompt;
};

TEST_F(DebugLogDialogTest, ControlsFollowTheConfiguration) {
    DebugLogDialog dialog(QStringLiteral("HXMaster"), QStringLiteral("v1.6.0"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Debug Log Settings"));
    EXPECT_EQ(dialog.levelBox()->count(), 5);
    EXPECT_EQ(dialog.fileSizeBox()->minimum(), 1);
    EXPECT_EQ(dialog.fileCountBox()->maximum(), 20);
    dialog.logToFileBox()->setChecked(false);
    EXPECT_FALSE(dialog.fileSettingsGroup()->isEnabled());
    dialog.logToFileBox()->setChecked(true);
    EXPECT_TRUE(dialog.fileSettingsGroup()->isEnabled());

    // The picker yields a folder, to which the dialog adds the application name and ".log". Only
    // one answer is scripted, so the second click below finds none.
    prompt.answer(QStringLiteral("/tmp/logs-here"));
    dialog.browseButton()->click();
    EXPECT_EQ(dialog.pathEdit()->text(), QStringLiteral("/tmp/logs-here/HXMaster.log"));
    EXPECT_EQ(prompt.last(Kind::ExistingDirectory)->title, QStringLiteral("Select Log Directory"));
    dialog.browseButton()->click(); // cancelled: unchanged
    EXPECT_EQ(dialog.pathEdit()->text(), QStringLiteral("/tmp/logs-here/HXMaster.log"));
}

TEST_F(DebugLogDialogTest, OkSavesAndRestartsConsoleOnlyWithoutTheSoftwareLine) {
    DebugLogDialog dialog(QStringLiteral("HXMaster"), QStringLiteral("v1.6.0"));
    dialog.levelBox()->setCurrentIndex(4);
    dialog.logToFileBox()->setChecked(false);
    // Created just before the click, so it sees the messages of the restart and none from earlier.
    HxTest::LogCapture capture;
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Common::ConfigManager::getInstance().logLevel, 4);
    EXPECT_TRUE(Common::ConfigManager::getInstance().consoleOnly);
    EXPECT_FALSE(capture.contains("v1.6.0"));
}

TEST_F(DebugLogDialogTest, AFailedRestartShowsTheReasonAndKeepsTheSavedValues) {
    QFile blocker(QStringLiteral("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DebugLogDialog dialog(QStringLiteral("HXMaster"), QStringLiteral("v1.6.0"));
    dialog.logToFileBox()->setChecked(true);
    // The parent of the log file is the plain file made above, so the log cannot be opened there.
    dialog.pathEdit()->setText(QDir::current().absoluteFilePath(QStringLiteral("not-a-folder/x.log")));
    dialog.fileCountBox()->setValue(7);
    dialog.show();
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error"));
    EXPECT_FALSE(prompt.last(Kind::Critical)->text.isEmpty());
    // The values are saved before the restart is tried, so the 7 stays although the log could not
    // start.
    EXPECT_EQ(Common::ConfigManager::getInstance().maxLogFiles, 7);
    EXPECT_TRUE(Common::currentLogFilePath().empty()); // console, not a half-open file
}

TEST_F(DebugLogDialogTest, AFailedSaveNamesTheFileAndKeepsTheDialogOpen) {
    // A folder where the file should be: the write cannot replace it.
    const QString path = Common::ConfigManager::configFilePath();
    // A configuration file left here would make mkpath() fail, as a folder cannot be made under a
    // file.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));
    DebugLogDialog dialog(QStringLiteral("HXMaster"), QStringLiteral("v1.6.0"));
    dialog.logToFileBox()->setChecked(false);
    dialog.fileCountBox()->setValue(9);
    dialog.show();
    dialog.okButton()->click();
    // Cleared away before the checks, so a failed ASSERT cannot leave the folder in the way of
    // later tests.
    QDir(path).removeRecursively();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Error"));
    EXPECT_TRUE(prompt.last(Kind::Critical)->text.contains(path)) << prompt.last(Kind::Critical)->text.toStdString();
    // The entered value is still there for another try.
    EXPECT_EQ(dialog.fileCountBox()->value(), 9);
}

} // namespace

/*
 * Drives the plot settings through the three places they live in: the PlotConfig singleton, the
 * ini file under config and the dialog that edits them. Hand-written files go through loadSettings
 * into the singleton, and the limits applied on the way are checked. The dialog tests press the
 * real buttons, then look at the singleton, the file and the dialog's result. Singleton and folder
 * outlive a test, so the fixture clears both before and after it, and a test starts from the
 * defaults 10, 30.0 and 50000.
 */
#include "plot/PlotConfig.h"
#include "plot/RTPlotConfigDialog.h"

#include "hxcommon/UiPrompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <gtest/gtest.h>

using RealTimePlot::PlotConfig;
using RealTimePlot::RTPlotConfigDialog;

namespace {

// The folder is relative to the working directory, so two runs in the same directory at once would
// delete each other's files.
class PlotConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir("config").removeRecursively();
        PlotConfig::instance().resetToDefaults();
    }
    void TearDown() override {
        QDir("config").removeRecursively();
        PlotConfig::instance().resetToDefaults();
    }

    // A failed ASSERT here leaves this helper but not the calling test, which then goes on without
    // the file.
    static void writeSettings(const QByteArray& body) {
        QDir().mkpath("config");
        QFile file(RealTimePlot::plotSettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // QSettings keeps what it read while a file's size and time stamp
        // stay the same, and rewrites here come within one time stamp: a
        // comment pads every rewrite to a size of its own.
        static int edits = 0;
        // The body's length cancels out, so the file is 116 + edits bytes long: an 11-byte body on
        // the first edit gets 90 pad characters and makes 117 bytes, a 14-byte body on the second
        // gets 88 and makes 118. This holds for bodies up to about 100 bytes, because padding
        // cannot shrink below zero.
        const int padding = 100 - body.size() + ++edits;
        file.write("; " + QByteArray(padding, 'x') + "\n[PlotConfig]\n" + body);
    }
    // click() runs the connected slots before it returns, so the dialog is never shown and its
    // result can be read on the next line.
    static void clickButton(QDialog& dialog, QDialogButtonBox::StandardButton which) {
        dialog.findChild<QDialogButtonBox*>()->button(which)->click();
    }
};

TEST_F(PlotConfigTest, DefaultsWithoutAFile) {
    RTPlotConfigDialog::loadSettings();
    const PlotConfig& config = PlotConfig::instance();
    EXPECT_EQ(config.maxYAxis, 10);
    EXPECT_DOUBLE_EQ(config.timeWindow, 30.0);
    EXPECT_EQ(config.maxPoints.load(), 50000);
}

TEST_F(PlotConfigTest, LoadClampsEveryValue) {
    struct Case {
        QByteArray line;
        int maxYAxis;
        double timeWindow;
        int maxPoints;
    };
    // The first seven rows set one key each, and the other two columns must then show the
    // defaults. Text that is no number ends at the lower limit 5, not at the default 10.
    const Case cases[] = {
        {"maxYAxis=3\n", 5, 30.0, 50000},
        {"maxYAxis=1000\n", 500, 30.0, 50000},
        {"maxYAxis=abc\n", 5, 30.0, 50000},
        {"timeWindow=0.5\n", 10, 1.0, 50000},
        {"timeWindow=120\n", 10, 60.0, 50000},
        {"maxPoints=5000\n", 10, 30.0, 10000},
        {"maxPoints=20000000\n", 10, 30.0, 10000000},
        {"maxYAxis=42\ntimeWindow=12.5\nmaxPoints=123456\n", 42, 12.5, 123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Keys missing from a file keep their current value, so without this reset the 500 from
        // the second row would still stand in the timeWindow rows.
        PlotConfig::instance().resetToDefaults();
        writeSettings(c.line);
        RTPlotConfigDialog::loadSettings();
        EXPECT_EQ(PlotConfig::instance().maxYAxis, c.maxYAxis);
        EXPECT_DOUBLE_EQ(PlotConfig::instance().timeWindow, c.timeWindow);
        EXPECT_EQ(PlotConfig::instance().maxPoints.load(), c.maxPoints);
    }
}

TEST_F(PlotConfigTest, MissingKeysKeepCurrentValues) {
    // 33 differs from the default 10, so a load that fell back to defaults for a missing key would
    // show.
    PlotConfig::instance().maxYAxis = 33;
    writeSettings("maxPoints=20000\n");
    RTPlotConfigDialog::loadSettings();
    EXPECT_EQ(PlotConfig::instance().maxYAxis, 33);
    EXPECT_EQ(PlotConfig::instance().maxPoints.load(), 20000);
}

TEST_F(PlotConfigTest, SignalKeyIsLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(PlotConfig::signalKey(0xABCDE, "Speed"), "0xabcde_Speed");
    EXPECT_EQ(PlotConfig::signalKey(0x1A5, "EngSpeed"), "0x1a5_EngSpeed");
    EXPECT_EQ(PlotConfig::signalKey(0x05, "LinSig"), "0x5_LinSig");
    EXPECT_EQ(PlotConfig::signalKey(0, "Zero"), "0x0_Zero");
}

TEST_F(PlotConfigTest, DialogShowsCurrentValues) {
    // The values are set before the dialog exists because its constructor fills the spin boxes.
    // These are found by object name, so the names must stay in step with the dialog.
    PlotConfig::instance().maxYAxis = 20;
    PlotConfig::instance().timeWindow = 7.5;
    PlotConfig::instance().maxPoints.store(70000);
    RTPlotConfigDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Plot Configuration");
    EXPECT_EQ(dialog.findChild<QSpinBox*>("maxYAxisSpinBox")->value(), 20);
    EXPECT_DOUBLE_EQ(dialog.findChild<QDoubleSpinBox*>("timeWindowSpinBox")->value(), 7.5);
    EXPECT_EQ(dialog.findChild<QSpinBox*>("maxPointsSpinBox")->value(), 70000);
}

TEST_F(PlotConfigTest, AcceptCreatesTheFolderAppliesAtOnceAndReloadClamps) {
    // Makes sure that it is the Ok button, not an earlier step, that creates the folder.
    ASSERT_FALSE(QDir("config").exists());
    RTPlotConfigDialog dialog;
    dialog.findChild<QSpinBox*>("maxYAxisSpinBox")->setValue(7);
    // The spin box takes 120, above the 60 that loading allows. The value is applied and stored as
    // entered, and the reload at the end cuts it to 60.
    dialog.findChild<QDoubleSpinBox*>("timeWindowSpinBox")->setValue(120.0);
    dialog.findChild<QSpinBox*>("maxPointsSpinBox")->setValue(12000);
    clickButton(dialog, QDialogButtonBox::Ok);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(PlotConfig::instance().maxYAxis, 7);
    EXPECT_DOUBLE_EQ(PlotConfig::instance().timeWindow, 120.0);
    EXPECT_EQ(PlotConfig::instance().maxPoints.load(), 12000);

    QSettings stored(RealTimePlot::plotSettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("PlotConfig/maxYAxis").toInt(), 7);
    EXPECT_DOUBLE_EQ(stored.value("PlotConfig/timeWindow").toDouble(), 120.0);
    EXPECT_EQ(stored.value("PlotConfig/maxPoints").toInt(), 12000);

    RTPlotConfigDialog::loadSettings();
    EXPECT_DOUBLE_EQ(PlotConfig::instance().timeWindow, 60.0);
}

TEST_F(PlotConfigTest, CancelChangesNothing) {
    {
        // The inner scope destroys the dialog before the checks, so they also cover anything its
        // destructor might do.
        RTPlotConfigDialog dialog;
        dialog.findChild<QSpinBox*>("maxYAxisSpinBox")->setValue(99);
        clickButton(dialog, QDialogButtonBox::Cancel);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(PlotConfig::instance().maxYAxis, 10);
    EXPECT_FALSE(QFile::exists(RealTimePlot::plotSettingsPath()));
}

// A settings file that cannot be written must not pass for saved.
TEST_F(PlotConfigTest, FailedWriteShowsConfigurationErrorAndKeepsDialogOpen) {
    QDir().mkpath(RealTimePlot::plotSettingsPath()); // a folder where the file belongs
    // Must exist before the click, so that it is in place to record the error box.
    Common::ScriptedUiPrompt prompt;
    RTPlotConfigDialog dialog;
    dialog.findChild<QSpinBox*>("maxYAxisSpinBox")->setValue(8);
    clickButton(dialog, QDialogButtonBox::Ok);

    ASSERT_EQ(prompt.count(Common::UiPrompt::Kind::Critical), 1);
    const auto* box = prompt.last(Common::UiPrompt::Kind::Critical);
    EXPECT_EQ(box->title, "Configuration Error");
    EXPECT_TRUE(box->text.startsWith("Failed to save configuration: ")) << box->text.toStdString();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The 8 from the spin box must not reach the singleton when the write fails.
    EXPECT_EQ(PlotConfig::instance().maxYAxis, 10);

    // The values that were not written never come back from a later load.
    QDir(RealTimePlot::plotSettingsPath()).removeRecursively();
    // 20 is neither the rejected 8 nor the default 10, so it can come from this file alone.
    writeSettings("maxYAxis=20\n");
    RTPlotConfigDialog::loadSettings();
    EXPECT_EQ(PlotConfig::instance().maxYAxis, 20);
}

} // namespace

/*
 * Exercises the DCU test window from start to close: which channels get a box, what its settings
 * file restores and stores, when Start refuses, and how the log is drawn, trimmed and exported.
 * The window reads its settings when it is built and writes them when it is closed, so tests
 * prepare the file first and often confine the window to a block before reading the result. Log
 * lines are buffered until a timer slot moves them to the view, and the helpers call that slot
 * directly instead of waiting. The channel store, the script bindings and the settings path are
 * shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

#include "HxTestSupport.h"
#include "dcu/DcuTestDataManager.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuDashboardWindow.h"
#include "dcu/ui/DcuTestConfigDialog.h"
#include "dcu/ui/DcuTestWindow.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"

using namespace DCUTest;
using Kind = Common::UiPrompt::Kind;

namespace {

// Gives each test two devices with three CAN channels, three of the six open, and a script file
// whose name contains a space. The channel store and the data manager are singletons, so what a
// test leaves there has to be removed by hand.
class DcuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings path does not lie in the temporary folder, so a file written by an earlier
        // window would otherwise set this test's script and ticks. The same goes for a leftover
        // ".damaged" copy.
        QFile::remove(DcuTestWindow::configFilePath());
        QFile::remove(DcuTestWindow::configFilePath() + QStringLiteral(".damaged"));
        store().clear();
        // Device 0: CAN1 and CAN3 open; device 1: CAN2 open.
        for (int device : {0, 1}) {
            HxVciDeviceConfig config;
            config.canChannels.resize(3);
            ASSERT_EQ(store().addDevice(device, config), 0);
        }
        // The third argument counts channels from 0, while the labels count from 1: index 2 on
        // device 0 is shown as CAN3.
        store().setChannelStatus(0, 1, 0, 1);
        store().setChannelStatus(0, 1, 2, 1);
        store().setChannelStatus(1, 1, 1, 1);
        m_script = m_dir.path() + QStringLiteral("/door script.json");
        TestInfo info;
        info.script.repeat = 2;
        ASSERT_TRUE(DcuTestDataManager::getInstance()->exportTestInfo(info, m_script));
    }
    // Bindings outlive the window that made them. Left in place, they would upset later tests that
    // check the number of bindings.
    void TearDown() override {
        store().clear();
        for (const auto& binding : DcuTestDataManager::getInstance()->getBindings())
            DcuTestDataManager::getInstance()->unbindTest(binding.first);
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    static QPushButton* button(DcuTestWindow& w, const char* name) {
        return w.findChild<QPushButton*>(QLatin1String(name));
    }
    // Calls the slot by name through the meta-object system, so renaming it breaks this at run
    // time and not at compile time. The direct connection runs it before returning, so the view is
    // up to date afterwards.
    static void flush(DcuTestWindow& w) {
        QMetaObject::invokeMethod(&w, "onUiUpdateTimerOut", Qt::DirectConnection);
    }
    // An empty view yields one empty string and not an empty list, because that is how split
    // treats an empty text.
    static QStringList logLines(DcuTestWindow& w) {
        flush(w);
        return w.logView()->toPlainText().split(QLatin1Char('\n'));
    }
    // Compares the whole line after the time. "[12:34:56] " is 1 + 8 + 2 = 11 characters, so
    // mid(11) starts at the message.
    static bool logHas(DcuTestWindow& w, const QString& text) {
        for (const QString& line : logLines(w))
            if (line.mid(11) == text) // after "[HH:mm:ss] "
                return true;
        return false;
    }
    void writeConfig(const QByteArray& bytes) {
        // Opening a file for writing does not create its folder, so the folder has to come first.
        QDir().mkpath(QStringLiteral("config/vci"));
        QFile file(DcuTestWindow::configFilePath());
        // A failed ASSERT leaves this helper only, and the calling test goes on. The file is
        // closed on return, so a window built next reads all the bytes.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_script;
    Common::ScriptedUiPrompt prompt;
};

} // namespace

TEST_F(DcuWindow, ChannelBoxesForOpenCanChannelsAndTheConfigFileRoundTrip) {
    // A channel key is the device number times 256 plus the channel index: 2 is Dev0/CAN3, 257 = 1
    // * 256 + 1 is Dev1/CAN2, and 513 = 2 * 256 + 1 would be a device 2 that does not exist.
    writeConfig(QStringLiteral(R"({"script_path": "%1", "selected_channels": [2, 257, 513]})")
                    .arg(m_script)
                    .toUtf8());
    QStringList texts;
    {
        DcuTestWindow window;
        EXPECT_EQ(window.windowTitle(), QStringLiteral("DCU Durability Test"));
        // The star marks a ticked box, so one list comparison covers order, labels and ticks.
        for (QCheckBox* box : window.channelCheckBoxes())
            texts << box->text() + (box->isChecked() ? QStringLiteral("*") : QString());
        EXPECT_EQ(texts, (QStringList{"Dev0/CAN1", "Dev0/CAN3*", "Dev1/CAN2*"}));
        EXPECT_EQ(window.channelCheckBoxes()[2]->property("channelKey").toInt(), 257);
        EXPECT_EQ(window.scriptPath(), m_script);
        const QStringList lines = logLines(window);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0].mid(11), QStringLiteral("Welcome to DCU Durability Test."));
        EXPECT_EQ(lines[1].mid(11), QStringLiteral("Global script selected: door script.json"));
        // Swaps the ticks on device 0, so the saved list must change from key 2 to key 0 while 257
        // stays.
        window.channelCheckBoxes()[0]->setChecked(true);
        window.channelCheckBoxes()[1]->setChecked(false);
        window.close();
    }
    QFile file(DcuTestWindow::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(saved.value("script_path").toString(), m_script);
    EXPECT_EQ(saved.value("selected_channels").toArray(), (QJsonArray{0, 257})) << "513 has no box: dropped";
}

// A close whose save fails says so with the file and the reason (the log
// has it too), still closes, and leaves what stood in the file's way as it
// was.
TEST_F(DcuWindow, AFailedSaveOnCloseIsShown) {
    for (auto kind : {HxTest::SaveBlock::FolderIsAFile, HxTest::SaveBlock::FileIsAFolder}) {
        SCOPED_TRACE(HxTest::SaveBlock::name(kind));
        HxTest::LogCapture log;
        DcuTestWindow window;
        window.channelCheckBoxes()[1]->setChecked(true);
        // Put in place after the window has read its settings, so the obstacle affects the close
        // and not the start. Being declared last, it is also the first of the three locals to be
        // destroyed.
        HxTest::SaveBlock block(DcuTestWindow::configFilePath(), kind);
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(HxTest::criticalWithReason(
            prompt, "Unable to save the test settings to " + DcuTestWindow::configFilePath() + ": "));
        EXPECT_TRUE(log.contains(DcuTestWindow::configFilePath().toStdString(), Common::LogError));
        EXPECT_TRUE(block.intact());
    }
}

TEST_F(DcuWindow, AFailedLogExportIsShown) {
    DcuTestWindow window;
    flush(window);
    const QString exported = m_dir.path() + QStringLiteral("/export/log.txt");
    for (auto kind : {HxTest::SaveBlock::FolderIsAFile, HxTest::SaveBlock::FileIsAFolder}) {
        SCOPED_TRACE(HxTest::SaveBlock::name(kind));
        HxTest::SaveBlock block(exported, kind);
        // The answer is queued again in each round, since each click asks for a file name.
        prompt.answer(exported);
        button(window, "exportLogButton")->click();
        EXPECT_TRUE(HxTest::criticalWithReason(prompt, "Unable to save the log to " + exported + ": "));
        // A failed export must not also leave the success line in the log.
        EXPECT_FALSE(logHas(window, QStringLiteral("Log saved to %1").arg(exported)));
        EXPECT_TRUE(block.intact());
    }
}

TEST_F(DcuWindow, DamagedConfigFileIsKeptAsideBeforeTheCloseWritesANewOne) {
    // The object ends after a comma, so the text is not valid JSON although its first pair is
    // complete. The script path "x" must not be picked up from it.
    writeConfig("{\"script_path\": \"x\", ");
    {
        DcuTestWindow window;
        EXPECT_TRUE(window.scriptPath().isEmpty());
        for (QCheckBox* box : window.channelCheckBoxes())
            EXPECT_FALSE(box->isChecked());
        window.close();
    }
    QFile damaged(DcuTestWindow::configFilePath() + QStringLiteral(".damaged"));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    // The copy has to match byte for byte, so that a user can still recover settings from it by
    // hand.
    EXPECT_EQ(damaged.readAll(), QByteArray("{\"script_path\": \"x\", "));
    QFile rewritten(DcuTestWindow::configFilePath());
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(rewritten.readAll()).isObject());

    // An empty script path names no file.
    writeConfig(R"({"script_path": ""})");
    DcuTestWindow window;
    // With an empty path the message ends in a blank. logHas compares whole lines, so that blank
    // must stay in the expected text.
    EXPECT_TRUE(logHas(window, QStringLiteral("Script file not found: ")));
}

// Goes through the refusals in the order Start meets them: no script, a script that cannot be
// parsed, no ticked channel, and at last an engine that does not start.
TEST_F(DcuWindow, StartRefusesWhatCannotRun) {
    DcuTestWindow window;
    flush(window); // as the window's timer does
    QPushButton* start = button(window, "startStopButton");
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("No test script imported."));

    // A script that vanished after it was selected cannot be parsed.
    const QString gone = m_dir.path() + QStringLiteral("/gone.json");
    // The file has to exist while it is imported and is removed afterwards, so the failure arises
    // when Start reads the script again.
    QFile::copy(m_script, gone);
    prompt.answer(gone);
    window.findChild<QPushButton*>(QStringLiteral("importScriptButton"))->click();
    EXPECT_EQ(window.scriptPath(), gone);
    EXPECT_EQ(prompt.last(Kind::OpenFile)->filter, QStringLiteral("JSON Files (*.json)"));
    QFile::remove(gone);
    // A marker binding for device 0, channel index 7, which has no box. It survives the parse
    // failure because old bindings are dropped later than the parse, and the "No channels
    // selected." case below finds it gone.
    DcuTestDataManager::getInstance()->bindTest(0x0007, TestInfo());
    start->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to parse script."));
    EXPECT_EQ(DcuTestDataManager::getInstance()->getBindings().size(), 1u) << "bindings untouched";

    prompt.answer(m_script);
    window.findChild<QPushButton*>(QStringLiteral("importScriptButton"))->click();
    start->click();
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("No channels selected."));
    EXPECT_TRUE(DcuTestDataManager::getInstance()->getBindings().empty());

    // Ticked channels of devices that are not open: bound, but the engine refuses.
    window.channelCheckBoxes()[0]->setChecked(true);
    window.channelCheckBoxes()[2]->setChecked(true);
    start->click();
    EXPECT_FALSE(window.isTestRunning());
    // Both ticked channels stay bound although the engine refused, so a failed start does not undo
    // the bindings.
    EXPECT_EQ(DcuTestDataManager::getInstance()->getBindings().size(), 2u);
    // Polls because the engine's own lines may reach the window after the click has returned.
    // logHas flushes on each try, so the window's timer is not needed.
    ASSERT_TRUE(HxTest::waitUntil([&] {
        return logHas(window, QStringLiteral("Engine failed to start. (Check if devices are open)")) &&
               logHas(window, QStringLiteral("Device 0 or its sender is not available."));
    }));
    EXPECT_TRUE(logHas(window, QStringLiteral("Script 'door script.json' bound to Dev0/CAN1.")));
    EXPECT_TRUE(logHas(window, QStringLiteral("Script 'door script.json' bound to Dev1/CAN2.")));
    EXPECT_FALSE(logHas(window, QStringLiteral("Welcome to DCU Durability Test."))) << "the start clears the log";
    EXPECT_EQ(start->text(), QStringLiteral("Start Test"));
}

TEST_F(DcuWindow, LogShowsMarkupAsTextFollowsTheBottomAndKeepsTwoThousandBlocks) {
    DcuTestWindow window;
    window.resize(900, 700);
    window.show();
    window.appendLog(QStringLiteral("<b>Dev0</b> & \"x\" <span style='color:red'>y</span>"), Qt::red);
    window.appendLog(QStringLiteral("two\n    lines"), Qt::blue);
    const QStringList lines = logLines(window);
    // Four lines: the welcome, the markup line, and two from the message with a line break. Its
    // second half carries no time and keeps its four leading blanks.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].mid(11), QStringLiteral("<b>Dev0</b> & \"x\" <span style='color:red'>y</span>"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1Char('[')));
    // The time is added at the flush and not at appendLog, so lines that wait together share one
    // stamp.
    EXPECT_EQ(lines[1].left(11), lines[2].left(11)) << "one time for one flush";
    EXPECT_EQ(lines[3], QStringLiteral("    lines"));
    // Block 0 is the welcome line, so block 1 is the markup line. It is made of two fragments, the
    // time in black and then the message in the colour given to appendLog.
    const QTextBlock red = window.logView()->document()->findBlockByNumber(1);
    EXPECT_EQ(red.begin().fragment().charFormat().foreground().color(), QColor(Qt::black)) << "the time";
    EXPECT_EQ((++red.begin()).fragment().charFormat().foreground().color(), QColor(Qt::red));

    for (int i = 0; i < 2600; ++i)
        window.appendLog(QStringLiteral("line %1").arg(i), Qt::black);
    flush(window);
    QTextDocument* document = window.logView()->document();
    EXPECT_EQ(document->blockCount(), 2000);
    EXPECT_EQ(document->lastBlock().text().mid(11), QStringLiteral("line 2599"));
    EXPECT_EQ(document->firstBlock().text().mid(11), QStringLiteral("line 600"));

    // Below the trimming line nothing goes; above it the view is cut back.
    for (int i = 0; i < 400; ++i)
        window.appendLog(QStringLiteral("more %1").arg(i), Qt::black);
    flush(window);
    // 2000 + 400 = 2400 blocks are left alone, so trimming does not happen at each flush above
    // 2000 but waits for a higher mark.
    EXPECT_EQ(document->blockCount(), 2400);
    for (int i = 0; i < 200; ++i)
        window.appendLog(QStringLiteral("last %1").arg(i), Qt::black);
    flush(window);
    EXPECT_EQ(document->blockCount(), 2000);
    EXPECT_EQ(document->lastBlock().text().mid(11), QStringLiteral("last 199"));
    // Another 200 make 2600, which is over the mark, and the view is cut to 2000 again. The newest
    // 600 are the "last" and "more" lines, so 1400 "line" entries remain: 1200 to 2599.
    EXPECT_EQ(document->firstBlock().text().mid(11), QStringLiteral("line 1200"));

    button(window, "clearLogButton")->click();
    EXPECT_TRUE(window.logView()->toPlainText().isEmpty());
}

TEST_F(DcuWindow, ExportLogFolderDashboardAndConfigureGoThroughThePrompt) {
    DcuTestWindow window;
    flush(window);
    const QString exported = m_dir.path() + QStringLiteral("/log.txt");
    prompt.answer(exported);
    button(window, "exportLogButton")->click();
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exported text ends with the last message, without a newline after it.
    EXPECT_TRUE(file.readAll().endsWith("Welcome to DCU Durability Test."));
    EXPECT_TRUE(logHas(window, QStringLiteral("Log saved to %1").arg(exported)));

    button(window, "logDirButton")->click();
    ASSERT_NE(prompt.last(Kind::OpenUrl), nullptr);
    EXPECT_EQ(QUrl(prompt.last(Kind::OpenUrl)->text).toLocalFile(), QDir::currentPath() + QStringLiteral("/logs"));
    // The click also has to create the folder, so that the file manager has something to open.
    EXPECT_TRUE(QDir(QStringLiteral("logs")).exists());

    button(window, "dashboardButton")->click();
    ASSERT_NE(window.dashboardWindow(), nullptr);
    EXPECT_TRUE(window.dashboardWindow()->isVisible());
    DcuDashboardWindow* dashboard = window.dashboardWindow();
    button(window, "dashboardButton")->click();
    EXPECT_EQ(window.dashboardWindow(), dashboard) << "one dashboard per window";

    prompt.answer(m_script);
    window.findChild<QPushButton*>(QStringLiteral("importScriptButton"))->click();
    bool loaded = false;
    // The handler runs inside the Configure click and writes to loaded by reference. If no dialog
    // opened, loaded would stay false and the check below would fail.
    prompt.onDialog([&](QDialog& d) {
        auto& config = dynamic_cast<DcuTestConfigDialog&>(d);
        loaded = config.heldScript().scriptPath == m_script;
        return int(QDialog::Rejected);
    });
    window.findChild<QPushButton*>(QStringLiteral("configureButton"))->click();
    EXPECT_TRUE(loaded);
    window.close();
    // Closing the window hides the dashboard but must not delete it, since this line still uses
    // the pointer.
    EXPECT_FALSE(dashboard->isVisible());
}

// Damaged settings files, many times over: the window always comes up, reads
// what it can, and what it cannot read survives as ".damaged" when the close
// writes a new file.
TEST_F(DcuWindow, DamagedConfigFilesNeverCrashAndAreKept) {
    const QByteArray seed = QStringLiteral(R"({"script_path": "%1", "selected_channels": [0, 2, 257]})")
                                .arg(m_script)
                                .toUtf8();
    // A fixed start value makes the damage the same on each run, so a failing round can be
    // repeated.
    uint32_t state = 18;
    // A linear congruential generator whose unsigned overflow wraps as intended. The low eight
    // bits are dropped because they repeat after short cycles. From 18 the first state is
    // 1043865673, shifted 4077600, and modulo 4 that is 0, so round 0 makes 1 + 0 = 1 edit.
    auto next = [&](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    int kept = 0;
    for (int round = 0; round < 150; ++round) {
        QByteArray bytes = seed;
        // The number of edits, 1 to 4, is drawn once per round. The loop stops on empty bytes,
        // because next(0) would divide by zero.
        for (int e = 0, edits = 1 + int(next(4)); e < edits && !bytes.isEmpty(); ++e) {
            const int at = int(next(uint32_t(bytes.size())));
            switch (next(4)) {
            case 0:
                bytes[at] = char(next(256));
                break;
            case 1:
                // Takes out 1 to 6 bytes. Near the end fewer are left, and remove() then stops at
                // the last one.
                bytes.remove(at, 1 + int(next(6)));
                break;
            case 2:
                bytes.insert(at, "\"[{:,-9e99");
                break;
            default:
                // A cut at position 0 leaves an empty file, which is not a JSON object and so
                // counts as damaged.
                bytes.truncate(at);
                break;
            }
        }
        // Otherwise a copy from an earlier round would make a valid file look as if it had been
        // set aside.
        QFile::remove(DcuTestWindow::configFilePath() + QStringLiteral(".damaged"));
        writeConfig(bytes);
        // Decides what to expect from the same bytes the window will read. Text that is
        // well-formed but not an object counts as damaged too, while an object with odd values
        // must not be set aside.
        const bool valid = QJsonDocument::fromJson(bytes).isObject();
        {
            DcuTestWindow window;
            window.close();
        }
        QFile damaged(DcuTestWindow::configFilePath() + QStringLiteral(".damaged"));
        if (!valid) {
            ASSERT_TRUE(damaged.open(QIODevice::ReadOnly)) << bytes.constData();
            EXPECT_EQ(damaged.readAll(), bytes);
            ++kept;
        } else {
            EXPECT_FALSE(damaged.exists());
        }
        // Whatever the damage was, the close has to leave a readable object behind for the next
        // start.
        QFile rewritten(DcuTestWindow::configFilePath());
        ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QJsonDocument::fromJson(rewritten.readAll()).isObject());
    }
    // Guards the test itself: if no round produced a damaged file, the check of the kept copy
    // would never have run.
    EXPECT_GT(kept, 0);
}

/*
 * Drives the signal analysis window as a user would and checks what it plots, what it asks and
 * which selection it saves. The fixture clears the config folder and makes two CAN databases
 * available; a test usually writes a saved selection first and then opens the window, since the
 * signals are restored during opening. Dialogs and message boxes are answered by a scripted
 * prompt, whose answers must be queued before the call that needs them. Frames go in through
 * appendMessages and reach the graphs later, so tests wait for a data count instead of reading it
 * at once.
 */
#include "plot/HxSignalAnalysisWindow.h"

#include "HxTestSupport.h"
#include "dbc/DbcManager.h"
#include "dbc/ui/DbcMessageSelectDialog.h"
#include "ldf/LdfManager.h"
#include "plot/LdfSelectDialog.h"
#include "hxcommon/UiPrompt.h"
#include "plot/PlotConfig.h"
#include "plot/RemoveSignalDialog.h"
#include "plot/RtPlot.h"
#include "plot/RtPlotSignalManager.h"
#include "plot/RtPlotSignalProcessor.h"

#include <qcustomplot.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace RealTimePlot;

namespace {

// Runs `action` when the watched object's deferred deletion is delivered,
// before any destructor of it runs.
class DeferredDeleteHook : public QObject {
public:
    // The hook has no parent, so it stays owned by its creator, and Qt drops the filter by itself
    // if the hook is destroyed first.
    DeferredDeleteHook(QObject* watched, std::function<void()> action) : m_action(std::move(action)) {
        watched->installEventFilter(this);
    }
    // An event filter sees the event before the watched object does, so the action has finished
    // before the deletion begins. An empty action is skipped, because calling an empty
    // std::function throws.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DeferredDelete && m_action)
            m_action();
        // False passes the event on to the watched object. With true the deferred deletion would
        // be swallowed and closeWindow would wait for a window that never goes away.
        return false;
    }

private:
    // Runs on the watched object's thread. Whatever it captures by reference has to live until the
    // watched object is gone.
    std::function<void()> m_action;
};

// Picks the CAN form of the window, which is titled "CAN Signal Analysis" and saves to
// config/can_analysis.json.
constexpr uint8_t CanType = 1;

// A database of twelve 4-bit signals S0..S11 in message 0x100.
QString writeWideDbc() {
    // DBC files give message ids in decimal, so 256 is the 0x100 used by the tests. The 8 bytes
    // hold 64 bits, of which the twelve signals take 48.
    QString text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: SIM\n\nBO_ 256 Wide: 8 SIM\n";
    // Signal i starts at bit 4 * i: S0 covers bits 0 to 3, S1 bits 4 to 7 and S11 bits 44 to 47,
    // so none overlap.
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral(" SG_ S%1 : %2|4@1+ (1,0) [0|15] \"\" Vector__XXX\n").arg(i).arg(i * 4);
    const QString path = QDir("plotdata").absoluteFilePath("wide.dbc");
    // The folder has to exist before the open, because QFile creates a file but not its parent
    // folders.
    QDir().mkpath("plotdata");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    // The file object is destroyed on return, which flushes and closes it, so the caller can load
    // the database from this path straight away.
    return path;
}

// Fixture around at most one window at a time. The database manager is shared by the tests and
// keeps its databases, while the config folder and the plot settings are put back before and after
// each test.
class AnalysisWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without this a selection left by an earlier run would be restored into the window of a
        // test that expects an empty plot.
        QDir("config").removeRecursively();
        PlotConfig::instance().resetToDefaults();
        streamDbc = HxTest::testDataPath("plot/plot_stream.dbc");
        wideDbc = writeWideDbc();
        // A database loaded by an earlier test is accepted as it is, and only a missing one is
        // added. The assertion stops the setup if neither holds, since the tests look up signals
        // in both databases.
        for (const QString& path : {streamDbc, wideDbc})
            ASSERT_TRUE(DbcManager::getInstance().hasDbcFile(path) ||
                        DbcManager::getInstance().addDbcFile(path, "UTF-8"));
    }
    void TearDown() override {
        // Deletes the window of a test that did not close it. After closeWindow the pointer is
        // null and this does nothing. The folder is cleared afterwards, so nothing the window
        // writes up to then reaches the next test.
        delete window;
        QDir("config").removeRecursively();
        PlotConfig::instance().resetToDefaults();
    }

    // Writes the file that the window reads while it opens, so it has to be called before open().
    // Ids are hexadecimal text without a prefix, in either letter case: "1a0" and "1A0" both mean
    // 0x1A0.
    static void saveSelection(const QString& dbc, const std::vector<std::pair<QString, QString>>& entries) {
        QJsonArray array;
        for (const auto& [id, name] : entries)
            array.append(QJsonObject{{"id", id}, {"signalName", name}});
        QDir().mkpath("config");
        QFile file("config/can_analysis.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"filePath", dbc}, {"signals", array}}).toJson());
    }
    static std::vector<QString> savedNames() {
        QFile file("config/can_analysis.json");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so works only in
        // void functions. If the open fails, the returned list is empty.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<QString> names;
        for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("signals").toArray())
            names.push_back(v.toObject().value("signalName").toString());
        // Sorted so that comparisons do not depend on the order in which the window saved the
        // signals.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The window lives on the heap because closing makes it delete itself. The pointer is simply
    // overwritten, so a second open() in one test needs a closeWindow() before it.
    void open(uint8_t type = CanType) {
        window = new HxSignalAnalysisWindow(type);
        window->show();
    }
    // Closes as the user does; the window deletes itself.
    void closeWindow() {
        // The guard turns null when the window is destroyed, whereas the raw pointer would keep
        // the old address.
        QPointer<HxSignalAnalysisWindow> guard(window);
        window->close();
        ASSERT_TRUE(HxTest::waitUntil([&] {
            // Without a running event loop, ordinary event processing does not deliver deferred
            // deletions, so they are sent explicitly each time the condition is checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return guard.isNull();
        }));
        // Reached only once the window is gone. On a timeout the assertion returns first, and the
        // pointer stays set for TearDown to delete.
        window = nullptr;
    }
    // Searches by object name, not by caption, and gives null if there is no such button.
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    size_t plotted() const { return window->plot()->currentSignals().size(); }
    // Ticks signals of the wide database in the open selection dialog.
    static Common::ScriptedUiPrompt::DialogHandler tick(std::vector<SelectedSignal> signalsToTick) {
        // The list is captured by value, because the handler runs later, when the dialog comes up,
        // and the caller's list may be gone by then.
        return [signalsToTick](QDialog& dialog) {
            // Casting to a reference throws when another kind of dialog appears, so the handler
            // cannot go on with the wrong one.
            dynamic_cast<DbcMessageSelectDialog&>(dialog).setSelectedSignals(signalsToTick);
            return static_cast<int>(QDialog::Accepted);
        };
    }

    QString streamDbc;
    QString wideDbc;
    // Null while no window is open, which both TearDown and closeWindow rely on.
    HxSignalAnalysisWindow* window = nullptr;
};

TEST_F(AnalysisWindowTest, RestoresTheSavedSelectionAndDropsMissingSignals) {
    // Three entries name signals that exist in message 0x1A0, written in both letter cases. Gone
    // has no match, so it is logged and left out of the plot.
    saveSelection(streamDbc, {{"1a0", "Counter"}, {"1A0", "Ramp"}, {"1a0", "Wave"}, {"1a0", "Gone"}});
    HxTest::LogCapture log;
    open();
    EXPECT_EQ(window->windowTitle(), "CAN Signal Analysis(" + streamDbc + ")");
    EXPECT_EQ(plotted(), 3u);
    EXPECT_TRUE(log.contains("CAN signal not found: Gone (0x1A0)", 2));
    // Graph keys are "0x", the id in lower-case hex without padding, an underscore and the signal
    // name.
    const QColor counter = window->plot()->graphOf("0x1a0_Counter")->pen().color();
    EXPECT_NE(counter, QColor(Qt::black));
    closeWindow();
    // The close writes back what was plotted, so Gone has left the file and the next open restores
    // the same three signals.
    EXPECT_EQ(savedNames(), (std::vector<QString>{"Counter", "Ramp", "Wave"}));

    open();
    EXPECT_EQ(plotted(), 3u);
}

// Saved signals whose database file is not loaded wait for it. Closing then
// still saves the window, and the waiting signals stay in the file exactly
// as they were read (an id form the reader does not take included).
TEST_F(AnalysisWindowTest, ClosingWhileSignalsWaitSavesAndKeepsThemAsRead) {
    const QString notLoaded = QDir("plotdata").absoluteFilePath("not_loaded.dbc");
    // The test depends on this: with the database loaded, the signals would be looked up at once
    // instead of waiting.
    ASSERT_FALSE(DbcManager::getInstance().hasDbcFile(notLoaded));
    // The second id is the number 416, which is 0x1A0, where the reader expects text. The saved
    // array is compared as a whole, so order, value types and letter case all have to survive.
    const QJsonArray waiting{QJsonObject{{"id", "1A0"}, {"signalName", "Counter"}},
                             QJsonObject{{"id", 416}, {"signalName", "Wave"}}};
    QDir().mkpath("config");
    {
        // The inner block ends the file's life, which flushes and closes it before the window
        // reads it.
        QFile file("config/can_analysis.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"filePath", notLoaded}, {"signals", waiting}}).toJson());
    }
    open();
    ASSERT_EQ(window->pendingSignals().size(), 2u);
    // The close writes what the window holds, whatever the folder holds by then.
    ASSERT_TRUE(QFile::remove("config/can_analysis.json"));
    closeWindow();

    QFile file("config/can_analysis.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the close saved nothing";
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(saved.value("filePath").toString(), notLoaded);
    EXPECT_EQ(saved.value("signals").toArray(), waiting);
}

// A close whose save fails says so, naming the file: the selection is not
// silently lost.
TEST_F(AnalysisWindowTest, ASaveThatFailsAtCloseIsShown) {
    Common::ScriptedUiPrompt prompt;
    open();
    // Made after open(), so only the save meets the obstacle. The inner folder keeps it from being
    // empty, and a folder with content cannot simply be replaced by a file.
    ASSERT_TRUE(QDir().mkpath("config/can_analysis.json/blocker")); // a folder where the file goes
    closeWindow();
    // Only the start of the text is compared; the reason after the colon is left open.
    ASSERT_EQ(prompt.count(Common::UiPrompt::Kind::Warning), 1);
    EXPECT_TRUE(prompt.last(Common::UiPrompt::Kind::Warning)->text.startsWith(
        "Unable to save the signal selection to config/can_analysis.json: "));
    QDir("config/can_analysis.json").removeRecursively();
}

TEST_F(AnalysisWindowTest, AddRespectsTheSignalLimit) {
    Common::ScriptedUiPrompt prompt;
    saveSelection(wideDbc, {{"100", "S0"}, {"100", "S1"}, {"100", "S2"}});
    open();
    ASSERT_EQ(plotted(), 3u);

    // Nine more than the three plotted, with room for seven.
    std::vector<SelectedSignal> nine;
    for (int i = 3; i < 12; ++i)
        nine.push_back({0x100, QStringLiteral("S%1").arg(i)});
    prompt.onDialog(tick(nine));
    // The handler above is already queued, because onAddSignal shows its dialog and returns only
    // after the answer has been dealt with.
    window->onAddSignal();
    ASSERT_EQ(prompt.count(Common::UiPrompt::Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Warning)->text,
              "Only 7 out of 9 signals will be added due to the limit of 10 signals.");
    EXPECT_EQ(plotted(), 10u);
    // The free places go to the signals in list order: 3 plotted plus S3 to S9 make 10, so S10 and
    // S11 are left out.
    EXPECT_NE(window->plot()->graphOf("0x100_S9"), nullptr);
    EXPECT_EQ(window->plot()->graphOf("0x100_S10"), nullptr);

    // Full: the maximum box, and no dialog.
    window->onAddSignal();
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Warning)->text, "Maximum number of signals (10) reached.");
    // Still the dialog of the first call, since the prompt counts over its whole life.
    EXPECT_EQ(prompt.count(Common::UiPrompt::Kind::Dialog), 1);
}

TEST_F(AnalysisWindowTest, AddOnlyAddsAndUncheckingKeepsPlottedSignals) {
    Common::ScriptedUiPrompt prompt;
    saveSelection(wideDbc, {{"100", "S0"}, {"100", "S1"}});
    open();
    prompt.onDialog([](QDialog& dialog) {
        auto& select = dynamic_cast<DbcMessageSelectDialog&>(dialog);
        EXPECT_EQ(select.getSelectedSignals().size(), 2u); // pre-checked with the plotted ones
        // Works on the tree itself rather than through setSelectedSignals, in order to untick S0
        // and S1 as a user would.
        for (QTreeWidget* tree : select.findChildren<QTreeWidget*>()) {
            // The wide database has a single message, so the first row is that message and its
            // children are the signals.
            QTreeWidgetItem* message = tree->topLevelItem(0);
            for (int c = 0; c < message->childCount(); ++c) {
                const QString name = message->child(c)->text(0);
                message->child(c)->setCheckState(0, name == "S5" ? Qt::Checked : Qt::Unchecked);
            }
        }
        return static_cast<int>(QDialog::Accepted);
    });
    window->onAddSignal();
    EXPECT_EQ(prompt.count(Common::UiPrompt::Kind::Warning), 0);
    // S0 and S1 stay although they were unticked, and S5 joins them: 2 + 1 = 3. Taking signals off
    // the plot is left to the remove dialog.
    EXPECT_EQ(plotted(), 3u);
    EXPECT_NE(window->plot()->graphOf("0x100_S0"), nullptr);
    EXPECT_NE(window->plot()->graphOf("0x100_S5"), nullptr);
}

TEST_F(AnalysisWindowTest, RemoveDialogStatesAndRemoval) {
    Common::ScriptedUiPrompt prompt;
    open();
    // Nothing is plotted yet, so an information box comes up in place of the dialog, and no
    // handler needs to be queued.
    window->onRemoveSignal();
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Information)->text, "No signals to remove.");
    // No selection was saved, so the database is loaded by hand before signals from it can be
    // added.
    window->manager()->loadDatabase(wideDbc);
    ASSERT_TRUE(window->addCanSignal(0x100, "S0"));
    ASSERT_TRUE(window->addCanSignal(0x100, "S1"));

    prompt.onDialog([](QDialog& dialog) {
        auto& remove = dynamic_cast<RemoveSignalDialog&>(dialog);
        // This dialog pads the id to eight hex digits, unlike the graph keys, where the same
        // message is 0x100.
        EXPECT_EQ(remove.tree()->topLevelItem(0)->text(1), "0x00000100");
        EXPECT_FALSE(remove.removeButton()->isEnabled());
        // The button follows the ticks: one tick enables it, and taking away the last tick
        // disables it again.
        remove.tree()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(remove.removeButton()->isEnabled());
        remove.tree()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        EXPECT_FALSE(remove.removeButton()->isEnabled());
        remove.tree()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        remove.removeButton()->click();
        // The result comes from the dialog itself, so the removal below also shows that the
        // button's click accepted it.
        return remove.result();
    });
    window->onRemoveSignal();
    EXPECT_EQ(plotted(), 1u);
    EXPECT_EQ(window->plot()->graphOf("0x100_S1"), nullptr);
    // A removal has to reach the manager's selection as well as the plot, or the two would
    // disagree about which signals are in use.
    EXPECT_FALSE(window->manager()->selection().value(0x100).contains("S1"));
}

TEST_F(AnalysisWindowTest, RefusedSignalsLeaveNoSelectionEntryBehind) {
    open();
    window->manager()->loadDatabase(wideDbc);
    ASSERT_TRUE(window->addCanSignal(0x100, "S0"));
    EXPECT_FALSE(window->addCanSignal(0x100, "S0")); // already plotted: the entry stays
    EXPECT_TRUE(window->manager()->selection().value(0x100).contains("S0"));
    // With the limit lowered to 1, S0 alone fills the plot and S1 is refused for lack of room.
    // TearDown restores the default for the tests that follow.
    PlotConfig::instance().maxYAxis = 1;
    EXPECT_FALSE(window->addCanSignal(0x100, "S1"));
    // The refusal must leave no entry for S1, unlike the repeated S0 above, whose entry belongs to
    // a signal that is really plotted.
    EXPECT_FALSE(window->manager()->selection().value(0x100).contains("S1"));
}

TEST_F(AnalysisWindowTest, ImportCancelledChangesNothing) {
    Common::ScriptedUiPrompt prompt;
    saveSelection(streamDbc, {{"1a0", "Counter"}});
    open();
    prompt.onDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    window->onImportFile();
    EXPECT_EQ(plotted(), 1u);
    EXPECT_EQ(window->windowTitle(), "CAN Signal Analysis(" + streamDbc + ")");
}

// Import through the DBC import dialog: the chosen database replaces the
// plotted signals, retitles the window and is the one the selection file
// names from then on; its signals can be added at once.
TEST_F(AnalysisWindowTest, ImportedDatabaseClearsThePlotAndRetitles) {
    Common::ScriptedUiPrompt prompt;
    saveSelection(streamDbc, {{"1a0", "Counter"}, {"1a0", "Ramp"}});
    open();
    ASSERT_EQ(plotted(), 2u);
    const QString simDbc = HxTest::testDataPath("plot/sim_stream.dbc");
    // The prompt is captured by reference, because the handler queues one more answer while the
    // import dialog is up.
    prompt.onDialog([&prompt, simDbc](QDialog& dialog) {
        const auto click = [&dialog](const QString& text) {
            // Finds the button by its caption and stops at the first match. The failure after the
            // loop is reached only if no caption matched.
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text() == text)
                    return b->click();
            ADD_FAILURE() << "no button " << text.toStdString();
        };
        // Has to be queued before the click on Browse, which asks for the file. Import comes last,
        // because it needs the path chosen there.
        prompt.answer(simDbc); // the file chooser behind Browse
        click("Browse");
        click("Import");
        return dialog.result();
    });
    window->onImportFile();
    EXPECT_EQ(plotted(), 0u);
    EXPECT_EQ(window->windowTitle(), "CAN Signal Analysis(" + simDbc + ")");
    // Goes in without another load, which shows that the import has already made the new database
    // the current one.
    EXPECT_TRUE(window->addCanSignal(0x100, "Sine"));
    EXPECT_FALSE(window->addCanSignal(0x1A0, "Counter")) << "a signal of the old database is gone";
    closeWindow();
    QFile file("config/can_analysis.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(saved.value("filePath").toString(), simDbc);
    EXPECT_EQ(savedNames(), std::vector<QString>{"Sine"});
}

TEST_F(AnalysisWindowTest, ExportAppendsTheExtension) {
    Common::ScriptedUiPrompt prompt;
    saveSelection(streamDbc, {{"1a0", "Counter"}});
    open();
    QDir().mkpath("plotdata");
    const QString base = QDir("plotdata").absoluteFilePath("out");
    prompt.answer(base);
    // Two answers are queued for one export: the file name for the chooser, and the button for the
    // question asked once the file is written.
    prompt.answerButton(QMessageBox::No);
    window->onExportToCsv();
    EXPECT_TRUE(QFile::exists(base + ".csv"));
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::SaveFile)->title, "Export CSV");
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Question)->title, "Export Complete");

    // The check for the extension ignores case, so out2.CSV keeps its name and does not become
    // out2.CSV.csv.
    prompt.answer(base + "2.CSV");
    prompt.answerButton(QMessageBox::Yes);
    window->onExportToCsv();
    EXPECT_TRUE(QFile::exists(base + "2.CSV"));
    // After Yes the window asks to open the exported file, passed as a file URL rather than a
    // plain path.
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::OpenUrl)->text, QUrl::fromLocalFile(base + "2.CSV").toString());
}

TEST_F(AnalysisWindowTest, TimeRangeAnswers) {
    Common::ScriptedUiPrompt prompt;
    open();
    window->plot()->setTimeRange(1, 2);
    // Among the refused answers are bounds in the wrong order, three numbers instead of two, and
    // text that is not a number. Each has to leave the range at 1 to 2.
    for (const char* answer : {"5,2", "1,2,3", "a,2", ""}) {
        SCOPED_TRACE(answer);
        prompt.answer(QString(answer));
        window->onSetXAxisRange();
        EXPECT_DOUBLE_EQ(window->plot()->timeAxisInfo().axisLower, 1.0);
        EXPECT_DOUBLE_EQ(window->plot()->timeAxisInfo().axisUpper, 2.0);
    }
    prompt.answer(QString("0,10"));
    window->onSetXAxisRange();
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::InputText)->title, "Set X-Axis Range");
    // The box still offers [1,2] as the current range, so the refused answers have left no trace.
    // The new range 0 to 10 applies only after this answer.
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::InputText)->text, "Enter range (min,max)\nCurrent range: [1,2]");
    EXPECT_DOUBLE_EQ(window->plot()->timeAxisInfo().axisLower, 0.0);
    EXPECT_DOUBLE_EQ(window->plot()->timeAxisInfo().axisUpper, 10.0);
}

TEST_F(AnalysisWindowTest, ZoomAndClearSwitchAutoScroll) {
    Common::ScriptedUiPrompt prompt;
    saveSelection(streamDbc, {{"1a0", "Counter"}});
    open();
    // Wheel zoom and auto scroll exclude each other here: switching zoom on stops the scrolling,
    // and switching it off brings the scrolling back.
    button("Zoom")->setChecked(true);
    EXPECT_FALSE(button("AScroll")->isChecked());
    EXPECT_FALSE(window->plot()->isAutoScroll());
    EXPECT_TRUE(window->plot()->isWheelZoom());
    button("Zoom")->setChecked(false);
    EXPECT_TRUE(window->plot()->isAutoScroll());
    EXPECT_FALSE(window->plot()->isWheelZoom());

    // Auto scroll is switched off first, so that its return after the clear can be seen. The
    // question is answered with No, and scrolling is expected back all the same.
    button("AScroll")->setChecked(false);
    prompt.answerButton(QMessageBox::No);
    window->onClearPlot();
    EXPECT_EQ(prompt.count(Common::UiPrompt::Kind::Question), 1);
    EXPECT_TRUE(window->plot()->isAutoScroll());
}

TEST_F(AnalysisWindowTest, ContextMenuShowsSignalEntriesOnlyWithASelection) {
    saveSelection(streamDbc, {{"1a0", "Counter"}});
    open();
    const auto texts = [&] {
        // The caller owns the returned menu. A new one is built on each call, so its entries show
        // the state at that moment.
        std::unique_ptr<QMenu> menu(window->createContextMenu());
        QStringList list;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                list << a->text();
        return list;
    };
    QStringList plain = texts();
    // Without a selected signal the entries must match exactly, order included. Separators have
    // been dropped by the helper above.
    EXPECT_EQ(plain, (QStringList{"Import File", "Save", "Add Signal", "Remove Signal", "Edit Y-Axis",
                                  "Set X-Axis Range", "Reset Range", "Show Y-Axis", "Not Auto Scroll", "Enable Zoom",
                                  "Clear All", "Plot Configuration"}));
    ASSERT_TRUE(window->plot()->selectSignal("0x1a0_Counter"));
    // The plot's selection handler is called directly, so that the menu built next already knows
    // the selected signal.
    window->plot()->onSelectionChanged();
    EXPECT_TRUE(texts().contains("Adjust Counter"));
    EXPECT_TRUE(texts().contains("Remove Counter"));
}

// Samples pushed by another thread reach the plot through the processor.
TEST_F(AnalysisWindowTest, PushedFramesReachThePlot) {
    saveSelection(streamDbc, {{"1a0", "Counter"}});
    open();
    std::vector<_HxVciMessage> batch;
    // Frame i carries the number i in its first four data bytes, and the timestamps are 1000
    // apart, so the samples run from 0 to 99000.
    for (uint32_t i = 0; i < 100; ++i) {
        _HxVciCanDataType frame;
        frame.id = 0x1A0;
        frame.kind = 2;
        frame.dataLength = 8;
        std::memcpy(frame.data, &i, 4);
        _HxVciMessage message;
        message.timestamp = i * 1000;
        // The message carries its frame as raw bytes, so the frame is copied in rather than
        // assigned.
        std::memcpy(message.payload, &frame, sizeof frame);
        batch.push_back(message);
    }
    window->appendMessages(batch);
    // The call takes over the content of the batch and leaves the caller's vector empty, so a
    // batch cannot be pushed twice.
    EXPECT_TRUE(batch.empty());
    ASSERT_TRUE(HxTest::waitUntil([&] { return window->plot()->graphOf("0x1a0_Counter")->dataCount() == 100; }));
}

// The pump keeps pushing from its thread until the window is destroyed and
// its pointer cleared; closing must never apply a batch to a dead plot.
TEST_F(AnalysisWindowTest, ClosingWhilePushingAtFullRate) {
    saveSelection(streamDbc, {{"1a0", "Counter"}});
    // Several rounds let the close fall at different moments of the pushing.
    for (int round = 0; round < 5; ++round) {
        open();
        // Guards both the use of the pointer and its clearing. The hook has to wait for a running
        // appendMessages before the deletion can go on, and afterwards the pump finds null.
        std::mutex lock;
        HxSignalAnalysisWindow* target = window;
        // As the pump does, the pointer goes before the window's destructor
        // runs: `destroyed` comes from ~QObject, when the window part is
        // already gone and a call into it is undefined.
        DeferredDeleteHook clearTarget(window, [&] {
            std::lock_guard<std::mutex> guard(lock);
            target = nullptr;
        });
        std::atomic<bool> stop{false};
        std::thread pump([&] {
            uint32_t counter = 0;
            while (!stop.load()) {
                // Each pass needs a new batch, because appendMessages empties it. It is filled
                // outside the lock, so the closing thread waits for the append only.
                std::vector<_HxVciMessage> batch(2000);
                for (auto& message : batch) {
                    _HxVciCanDataType frame;
                    frame.id = 0x1A0;
                    frame.kind = 2;
                    frame.dataLength = 8;
                    std::memcpy(frame.data, &counter, 4);
                    // The value was copied before this increment, so the first frame carries 0
                    // with timestamp 1, the next 1 with timestamp 2.
                    message.timestamp = ++counter;
                    std::memcpy(message.payload, &frame, sizeof frame);
                }
                std::lock_guard<std::mutex> guard(lock);
                if (target)
                    target->appendMessages(batch);
            }
        });
        // Waits for data to flow, so that the close happens in the middle of the pushing. The
        // result is not checked: if the wait gives up, the close goes ahead anyway.
        HxTest::waitUntil([&] { return window->plot()->graphOf("0x1a0_Counter")->dataCount() > 0; }, 2000);
        closeWindow();
        // The pump is stopped only after the window is gone. It must be joined within the round,
        // since it uses lock, target and stop by reference and a joinable thread must not be
        // destroyed.
        stop.store(true);
        pump.join();
    }
}

TEST_F(AnalysisWindowTest, LinWindowRestoresAddsAndDecodesFrameSignals) {
    const QString ldf = HxTest::testDataPath("ldf/lin22.ldf");
    ASSERT_TRUE(LdfManager::getInstance().hasLdfFile(ldf) || LdfManager::getInstance().addLdfFile(ldf, "UTF-8"));
    QDir().mkpath("config");
    QFile file("config/lin_analysis.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"filePath", ldf},
                                         {"signals", QJsonArray{QJsonObject{{"id", "2"},
                                                                            {"signalName", "LeftIntLightsSwitch"}}}}})
                   .toJson());
    // The file object lives until the end of the test, so it is closed by hand to have the content
    // on disk before the window opens.
    file.close();

    Common::ScriptedUiPrompt prompt;
    // This type gives the LIN form of the window, which restores from config/lin_analysis.json.
    open(5);
    EXPECT_EQ(window->windowTitle(), "LIN Signal Analysis(" + ldf + ")");
    ASSERT_EQ(plotted(), 1u);

    prompt.onDialog([](QDialog& dialog) {
        auto& select = dynamic_cast<LdfSelectDialog&>(dialog);
        EXPECT_EQ(select.selectedSignals().size(), 1u); // pre-checked
        // Only the low byte of the id counts: 0x104 selects frame 0x04, whose graph key is then
        // 0x4_RightIntLightsSwitch.
        select.setSelectedSignals({{0x104, "RightIntLightsSwitch"}});
        return static_cast<int>(QDialog::Accepted);
    });
    window->onAddSignal();
    ASSERT_EQ(plotted(), 2u);
    ASSERT_NE(window->plot()->graphOf("0x4_RightIntLightsSwitch"), nullptr);

    std::vector<_HxVciMessage> batch;
    // Three frames that differ only in direction. Two samples are expected from them, so one of
    // the directions must not be plotted.
    for (uint8_t direction : {0x00, 0x10, 0x01}) {
        _HxVciLinDataType frame;
        frame.id = 0x04;
        frame.dataLength = 2;
        frame.direction = direction;
        frame.data[1] = 7;
        _HxVciMessage message;
        std::memcpy(message.payload, &frame, sizeof frame);
        batch.push_back(message);
    }
    window->appendMessages(batch);
    QCPGraph* graph = window->plot()->graphOf("0x4_RightIntLightsSwitch");
    ASSERT_TRUE(HxTest::waitUntil([&] { return graph->dataCount() == 2; }));
    EXPECT_DOUBLE_EQ(graph->data()->constBegin()->value, 107.0); // LightEncoding: raw 7 x 1 + 100 lux
}

// Offscreen, the window's grab shows each plotted graph drawn in its colour.
TEST_F(AnalysisWindowTest, GrabbedWindowShowsTheGraphs) {
    saveSelection(streamDbc, {{"1a0", "Counter"}, {"1a0", "Ramp"}, {"1a0", "Wave"}});
    open();
    window->resize(1000, 700);
    std::vector<_HxVciMessage> batch;
    // The 500 frames span 4.99 seconds. Byte 4 climbs from 0 to 199 and starts again, and byte 5
    // moves in steps of 7 modulo 256, so at i = 37 it is 259 - 256 = 3.
    for (uint32_t i = 0; i < 500; ++i) {
        _HxVciCanDataType frame;
        frame.id = 0x1A0;
        frame.kind = 2;
        frame.dataLength = 8;
        std::memcpy(frame.data, &i, 4);
        frame.data[4] = static_cast<uint8_t>(i % 200);
        frame.data[5] = static_cast<uint8_t>((i * 7) % 256);
        _HxVciMessage message;
        message.timestamp = i * 10000; // 10 ms apart
        std::memcpy(message.payload, &frame, sizeof frame);
        batch.push_back(message);
    }
    window->appendMessages(batch);
    ASSERT_TRUE(HxTest::waitUntil([&] { return window->plot()->graphOf("0x1a0_Wave")->dataCount() == 500; }));
    // Updates and redraws by hand, so that the grab shows all the samples without waiting for the
    // next refresh.
    window->plot()->onUpdatePlot();
    window->plot()->customPlot()->replot();
    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    for (const char* key : {"0x1a0_Counter", "0x1a0_Ramp", "0x1a0_Wave"}) {
        SCOPED_TRACE(key);
        // Pixels are compared exactly with the opaque pen colour. Blended pixels at the edge of a
        // line do not count, which is one reason to ask for only a few.
        const QRgb colour = window->plot()->graphOf(key)->pen().color().rgb();
        int pixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                pixels += image.pixel(x, y) == colour ? 1 : 0;
        EXPECT_GT(pixels, 10); // a flat line may lie under the axis rect's edge
    }
}

} // namespace

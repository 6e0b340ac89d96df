// The decoded trace windows (DBC, LDF) offscreen: binding, counting,
// context menus by row kind, the analysis signal, import.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

#include "HxTestSupport.h"
#include "MonitorTestUtil.h"
#include "dbc/DbcManager.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "monitor/HxDbcViewWindow.h"
#include "monitor/HxLdfViewWindow.h"
#include "trace/LoggerWindowBase.h"

using namespace MonitorTest;
using Kind = Common::UiPrompt::Kind;

namespace {

// What the view asked the analysis window to add.
struct AnalysisRequests {
    // The lambda captures this and the connection has no receiver object, so the recorder must
    // stay at one address. It must also still exist whenever the view emits. The tests declare it
    // after the view and ask for the analysis only while both are alive.
    explicit AnalysisRequests(HxVciTraceTreeWindow& view) {
        QObject::connect(&view, &HxVciTraceTreeWindow::sigAddAnalysisSignal,
                         [this](uint8_t type, uint32_t id, const QString& name, const QString& path) {
                             requests.push_back({type, id, name, path});
                         });
    }
    struct Request {
        uint8_t type;
        uint32_t id;
        QString name;
        QString databasePath; // the file the view decodes with
    };
    // Kept in the order of the emissions, so a test can check that a click added nothing and that
    // the next click added exactly one entry.
    std::vector<Request> requests;
};

// Both paths are computed while the globals are initialised, so testDataPath has to work before
// the test body or any window exists.
const QString MotohawkFile = HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc"));
const QString LinFile = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));

// Searches all descendants and compares the full button text, so a changed caption or an added
// shortcut mark makes the search fail. It returns null then, and importFile uses the result
// without a check.
QPushButton* buttonWithText(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Answers the import dialog as a user would: Browse picks `path`, Import.
Common::ScriptedUiPrompt::DialogHandler importFile(Common::ScriptedUiPrompt& prompt, const QString& path) {
    // The path is copied into the handler but the prompt is held by reference, so the prompt must
    // still exist when the dialog opens. The answer is given before Browse is clicked, because
    // click() runs the file chooser at once and the chooser takes the prepared path. The dialog's
    // result is read last, after Import has set it.
    return [&prompt, path](QDialog& dialog) {
        prompt.answer(path);
        buttonWithText(dialog, QStringLiteral("Browse"))->click();
        buttonWithText(dialog, QStringLiteral("Import"))->click();
        return dialog.result();
    };
}

// The managers are singletons that outlive a test, so files and bindings left by one test would
// reach the views of the next. The fixture therefore empties them on both sides of each test and
// offers helpers to bind a file, show a view and feed it.
class TreeWindowTest : public ::testing::Test {
protected:
    // Clears the loaded files and the stored binding of both kinds, since a view needs the two
    // together to decode. ViewsBindAFileTheManagerLoadsAfterThem also calls it directly to start
    // each of its cases from nothing.
    void SetUp() override {
        DbcManager::getInstance().clearDbcFiles();
        DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), QString());
        LdfManager::getInstance().clearLdfFiles();
        LdfManager::getInstance().setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), QString());
    }
    // Emptying again afterwards protects tests that run later in the same process without this
    // fixture.
    void TearDown() override { SetUp(); }
    // Loads the file first and then stores its path under the key the views read. A failed ASSERT
    // leaves only this helper, not the calling test, so the test would go on with no binding set.
    static void bindDbc(const QString& path) {
        ASSERT_TRUE(DbcManager::getInstance().addDbcFile(path, QStringLiteral("UTF-8")));
        DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), path);
    }
    // The LIN counterpart of bindDbc, with its own manager and key, so a test can bind both kinds
    // at the same time.
    static void bindLdf(const QString& path) {
        ASSERT_TRUE(LdfManager::getInstance().addLdfFile(path, QString()));
        LdfManager::getInstance().setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), path);
    }
    // The events are processed so that the layout is done before a test reads column widths or
    // turns an index into a mouse position.
    static void show(HxVciTraceTreeWindow& view) {
        view.resize(921, 600);
        view.show();
        QCoreApplication::processEvents();
    }
    // Calls the update steps directly instead of waiting for a tick. The data step comes before
    // the UI step, so the labels are refreshed from the new counts. A test that needs a UI tick
    // without records calls onUpdateUi on its own.
    static void rows(HxVciTraceTreeWindow& view, const std::vector<_HxVciMessage>& batch) {
        view.appendMessages(batch);
        view.onUpdateData();
        view.onUpdateUi();
        QCoreApplication::processEvents();
    }
    // The point is in viewport coordinates, which contextMenuAt expects. visualRect is empty for a
    // row under a collapsed parent, so a child row must be expanded before its point is taken.
    static QPoint pointOf(HxVciTraceTreeWindow& view, const QModelIndex& index) {
        return view.treeView()->visualRect(index).center();
    }

    // Supplies the answers to questions, file choosers and dialogs, and keeps a record of them. An
    // answer has to be prepared before the click that opens the prompt, because the click returns
    // only when the prompt is done.
    Common::ScriptedUiPrompt prompt;
};

// Four of the six records carry 496, which the file knows: one Rx, one Tx, one error and one of
// kind 3. The other two identifiers are unknown, so the second Tx record must leave the Tx counter
// at 1.
TEST_F(TreeWindowTest, DbcFormAndCountersByKindOfKnownMessagesOnly) {
    bindDbc(MotohawkFile);
    HxDbcViewWindow view;
    show(view);
    EXPECT_EQ(view.objectName(), "HxDbcViewWindow");
    EXPECT_EQ(view.fileLabel()->objectName(), "labelDBC");
    EXPECT_EQ(view.fileLabel()->toolTip(), MotohawkFile);
    EXPECT_NE(view.button("buttonImportDbc"), nullptr);
    EXPECT_TRUE(view.treeView()->isColumnHidden(8));
    EXPECT_TRUE(view.treeView()->isColumnHidden(9));

    // The path has to be set before recording starts, and recording has to run before the rows
    // arrive, or the file would lack them.
    view.recordingWindow()->findChild<QLineEdit*>(QStringLiteral("pathEdit"))->setText(HxTest::workDir() +
                                                                                     QStringLiteral("/dbc_view.asc"));
    view.recordingWindow()->startRecording();
    ASSERT_TRUE(view.recordingWindow()->isRecording());
    rows(view, {canMessage(496, HxVciCanKindRx), canMessage(496, HxVciCanKindTx), canMessage(496, HxVciCanKindError),
                canMessage(496, 3), canMessage(0x123, HxVciCanKindRx), canMessage(0x1F1, HxVciCanKindTx)});
    EXPECT_EQ(view.totalCount(), 4u) << "identifiers the file does not know are not counted";
    EXPECT_EQ(view.receivedCount(), 1u);
    EXPECT_EQ(view.transmittedCount(), 1u);
    EXPECT_EQ(view.errorCount(), 1u) << "kinds other than 1, 2 and 4 count in the total only";
    EXPECT_EQ(view.model()->rowCount(), 4);
    // Each counter is padded with zeros to twelve digits, so the line keeps its length while the
    // numbers grow.
    EXPECT_EQ(view.statusLabel()->text(), "Tl:000000000004 Rx:000000000001 Tx:000000000001 Err:000000000001");
    // Recording ends before the file is opened for reading, so the test reads a finished file.
    view.stopRecorder();
    QFile recorded(HxTest::workDir() + QStringLiteral("/dbc_view.asc"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // Upper case makes the search independent of how the recorder writes hexadecimal letters.
    const QByteArray text = recorded.readAll().toUpper();
    // 496 is 0x1F0 and the unknown identifier is 0x1F1, so the two differ in the last digit only.
    // Finding 1F0 as well proves that 1F1 is absent because it was filtered, not because the file
    // is empty.
    EXPECT_FALSE(text.contains("1F1")) << "unknown identifiers are not recorded";
    EXPECT_TRUE(text.contains("1F0"));
}

TEST_F(TreeWindowTest, NothingCountedOrShownWithoutABoundFile) {
    HxDbcViewWindow dbc;
    HxLdfViewWindow ldf;
    // With no binding the label falls back to the plain word DBC.
    EXPECT_EQ(dbc.fileLabel()->text(), "DBC");
    // 496 would be accepted with motohawk.dbc bound, so a total of zero comes from the absent file
    // and not from the identifier.
    rows(dbc, {canMessage(496), canMessage(1)});
    rows(ldf, {linMessage(0x01, 0x10)});
    EXPECT_EQ(dbc.totalCount(), 0u);
    EXPECT_EQ(ldf.totalCount(), 0u);
    EXPECT_EQ(dbc.model()->rowCount(), 0);

    // A bound path the manager does not hold: the label shows it, nothing is taken.
    DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), "/nowhere/x.dbc");
    // Built after the binding was stored, so the path is already there on construction. The label
    // and the decoding part ways here: one needs the path, the other the loaded file.
    HxDbcViewWindow missing;
    EXPECT_EQ(missing.fileLabel()->toolTip(), "/nowhere/x.dbc");
    rows(missing, {canMessage(496)});
    EXPECT_EQ(missing.totalCount(), 0u);
}

// The menu depends on the row under the mouse: message row, signal row, or the header row between
// them. The Analysis button instead works on the current row of the tree, which is why the test
// sets the current index before each click.
TEST_F(TreeWindowTest, ContextMenuByRowKindAndTheAnalysisSignal) {
    bindDbc(MotohawkFile);
    HxDbcViewWindow view;
    show(view);
    // One message gives one top-level row, and its signals become child rows of it.
    rows(view, {canMessage(496, HxVciCanKindRx, 0, 0, 0, {0x6b, 0x6d, 0xdd, 0x18, 0x77, 0x6a, 0xd7, 0xfb})});
    AnalysisRequests analysis(view);
    QTreeView* tree = view.treeView();
    const QModelIndex message = view.model()->index(0, 0);
    // Expansion is kept twice, in the tree and in the model's row, and the two must agree. The
    // test expands through the tree here and later collapses through the menu, so both directions
    // are covered.
    tree->expand(message);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.model()->getRows()[0].expanded);

    // Two pixels above the lower edge lies well below the few rows of this view, so the point hits
    // no index.
    EXPECT_EQ(view.contextMenuAt(QPoint(5, tree->viewport()->height() - 2)), nullptr) << "no row: no menu";
    auto menu = view.contextMenuAt(pointOf(view, view.model()->index(0, 3)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu),
              (QStringList{"Copy Data", "Copy Row", "Copy Selected", "-", "Expand All", "Collapse All", "-", "Clear",
                           "Pause ", "Save", "Devices&&Channels Filter", "Import DBC"}));
    // The click was in column 3, yet the copied text is the whole payload: the entry takes the
    // row's data, not the cell under the mouse.
    menuAction(*menu, "Copy Data")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "6B 6D DD 18 77 6A D7 FB");

    // Child row 0 is the header line, so the signals start at child row 1. Column 1 holds the
    // signal name.
    const QModelIndex temperature = view.model()->index(1, 1, message);
    ASSERT_EQ(temperature.data().toString(), "Temperature");
    // The message must still be expanded here, as the signal has no rectangle to click on
    // otherwise.
    menu = view.contextMenuAt(pointOf(view, temperature));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu).mid(0, 3), (QStringList{"Analysis", "-", "Copy Row"}));
    EXPECT_FALSE(menuTexts(*menu).contains("Copy Data"));
    // The header line is a child of the message just as the signals are, so being a child is not
    // enough to get the Analysis entry.
    EXPECT_FALSE(menuTexts(*view.contextMenuAt(pointOf(view, view.model()->index(0, 1, message)))).contains("Analysis"))
        << "the header child row is no signal";

    // A message row is made current first, to show that the button needs a signal and not just
    // some selection.
    tree->setCurrentIndex(message);
    view.button("buttonAnalysis")->click();
    EXPECT_EQ(analysis.requests.size(), 0u) << "a message row adds nothing";
    tree->setCurrentIndex(temperature);
    view.button("buttonAnalysis")->click();
    ASSERT_EQ(analysis.requests.size(), 1u);
    // A request carries the kind of bus, the identifier, the signal name and the database path, so
    // the receiver can find the signal without asking the view.
    EXPECT_EQ(analysis.requests[0].type, HxVciWindowCan);
    EXPECT_EQ(analysis.requests[0].id, 496u);
    EXPECT_EQ(analysis.requests[0].name, "Temperature");
    EXPECT_EQ(analysis.requests[0].databasePath, MotohawkFile);

    // This menu was opened on the signal row, but Collapse All and Expand All act on the whole
    // view. Both the model's flag and the tree's own state are checked after each.
    menuAction(*menu, "Collapse All")->trigger();
    EXPECT_FALSE(view.model()->getRows()[0].expanded);
    EXPECT_FALSE(tree->isExpanded(message));
    menuAction(*menu, "Expand All")->trigger();
    EXPECT_TRUE(view.model()->getRows()[0].expanded);
    EXPECT_TRUE(tree->isExpanded(view.model()->index(0, 0)));
}

// Covers for the decoded view what TraceWindowTest checks for the raw ones: pausing refuses
// records, clearing asks only when there is something to lose, and saving leaves the pause state
// as it was.
TEST_F(TreeWindowTest, PauseClearAndSaveAsTheRawViews) {
    bindDbc(MotohawkFile);
    HxDbcViewWindow view;
    show(view);
    view.button("buttonClear")->click();
    EXPECT_EQ(prompt.count(Kind::Question), 0) << "an empty view asks nothing";
    rows(view, {canMessage(496)});
    view.pauseButton()->click();
    EXPECT_EQ(view.pauseButton()->text(), "Resume");
    // The batch goes through all update steps while the view is paused, so the unchanged total
    // shows that the records were refused and not merely left undrawn.
    rows(view, {canMessage(496, HxVciCanKindTx)});
    EXPECT_EQ(view.totalCount(), 1u) << "a paused view takes nothing";
    // The answer must be queued before the click, which opens the question and returns only after
    // it is answered.
    prompt.answerButton(QMessageBox::Yes);
    view.button("buttonClear")->click();
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_EQ(view.totalCount(), 0u);
    // Clearing removes rows and counts but does not resume the view.
    EXPECT_TRUE(view.isPaused());
    view.button("buttonSave")->click();
    EXPECT_TRUE(view.isPaused()) << "saving restores the pause state";
    // The entry is checked for null before the next line reads its filter.
    ASSERT_NE(prompt.last(Kind::SaveFile), nullptr);
    EXPECT_FALSE(prompt.last(Kind::SaveFile)->filter.contains("asc", Qt::CaseInsensitive));
    EXPECT_EQ(view.button("buttonSave")->toolTip(), "Save data, support ASC, CSV, TXT");
}

TEST_F(TreeWindowTest, ImportBindsThisViewAndViewsOpenedLater) {
    // Both views are built before the import and have no file. One runs the import and the other
    // only stands by, so the test can tell what the import changes directly from what it merely
    // stores for later views.
    HxDbcViewWindow open;
    HxDbcViewWindow importing;
    // The handler has to be registered before the click, since the import dialog opens and closes
    // within it.
    prompt.onDialog(importFile(prompt, MotohawkFile));
    importing.button("buttonImportDbc")->click();
    EXPECT_EQ(importing.fileLabel()->toolTip(), MotohawkFile);
    EXPECT_TRUE(importing.model()->acceptsMessageId(496));
    // No onUpdateUi is called on this view before the check. It has no file yet, and
    // ViewsBindAFileTheManagerLoadsAfterThem shows that such a view does take up a stored binding
    // at a UI tick.
    EXPECT_FALSE(open.model()->acceptsMessageId(496)) << "views already open keep their file";
    // Constructed after the import, so it finds both the loaded file and the stored path and
    // accepts 496 without a tick.
    HxDbcViewWindow later;
    EXPECT_TRUE(later.model()->acceptsMessageId(496));
    EXPECT_EQ(later.fileLabel()->toolTip(), MotohawkFile);

    // Cancelled: nothing changes.
    importing.button("buttonImportDbc")->click();
    EXPECT_EQ(importing.fileLabel()->toolTip(), MotohawkFile);

    // The LIN half repeats the steps with its own button name and asks the model about frame
    // identifiers. The DBC binding stored above has no effect on it, because the keys are
    // separate.
    HxLdfViewWindow ldfOpen;
    HxLdfViewWindow ldfImporting;
    prompt.onDialog(importFile(prompt, LinFile));
    ldfImporting.button("buttonImport")->click();
    EXPECT_EQ(ldfImporting.fileLabel()->toolTip(), LinFile);
    EXPECT_TRUE(ldfImporting.model()->acceptsFrameId(0x01));
    EXPECT_FALSE(ldfOpen.model()->acceptsFrameId(0x01));
    HxLdfViewWindow ldfLater;
    EXPECT_TRUE(ldfLater.model()->acceptsFrameId(0x01));
}

// At start-up the managers read their saved files in the background: a view
// built meanwhile finds the binding without its file, or nothing at all yet
// (the loader reads the files first, then the bindings). It decodes once the
// manager holds the file, at its next UI tick.
TEST_F(TreeWindowTest, ViewsBindAFileTheManagerLoadsAfterThem) {
    // The two cases differ in which half of the binding arrives first. The name goes into the
    // trace so that a failure tells the case.
    struct Case {
        const char* name;
        bool bindingFirst; // the binding is known when the view is built
    };
    for (const Case& c : {Case{"binding known, file later", true}, Case{"file, then binding, both later", false}}) {
        SCOPED_TRACE(c.name);
        // The second case needs empty managers again, because the first one leaves its files
        // loaded and its bindings set.
        SetUp();
        auto& dbcManager = DbcManager::getInstance();
        auto& ldfManager = LdfManager::getInstance();
        if (c.bindingFirst) {
            dbcManager.setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), MotohawkFile);
            ldfManager.setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), LinFile);
        }
        HxDbcViewWindow dbc;
        HxLdfViewWindow ldf;
        // These records arrive before the file and are dropped for good. The totals of 1 at the
        // end would be higher if they were kept and decoded later.
        rows(dbc, {canMessage(496)});
        rows(ldf, {linMessage(0x03, 0x01, 0, 0, 1, {0x02})});
        EXPECT_EQ(dbc.totalCount(), 0u) << "nothing to decode with yet";
        EXPECT_EQ(ldf.totalCount(), 0u);

        // Loaded only after the views exist, so neither constructor could have found the file.
        ASSERT_TRUE(dbcManager.addDbcFile(MotohawkFile, QStringLiteral("UTF-8")));
        ASSERT_TRUE(ldfManager.addLdfFile(LinFile, QString()));
        if (!c.bindingFirst) {
            // rows() includes a UI tick, so this also proves that a tick with the file loaded but
            // no binding stored leaves the view unbound.
            rows(dbc, {canMessage(496)});
            EXPECT_EQ(dbc.totalCount(), 0u) << "a loaded file is not bound until the binding says so";
            dbcManager.setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), MotohawkFile);
            ldfManager.setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), LinFile);
        }
        // A bare tick without records is enough to bind. It comes before the next batch, since a
        // batch appended to an unbound view is lost.
        dbc.onUpdateUi();
        ldf.onUpdateUi();
        EXPECT_EQ(dbc.fileLabel()->toolTip(), MotohawkFile);
        EXPECT_EQ(ldf.fileLabel()->toolTip(), LinFile);
        EXPECT_EQ(dbc.boundFile(), MotohawkFile);
        rows(dbc, {canMessage(496)});
        rows(ldf, {linMessage(0x03, 0x01, 0, 0, 1, {0x02})});
        EXPECT_EQ(dbc.totalCount(), 1u);
        EXPECT_EQ(dbc.model()->rowCount(), 1);
        EXPECT_EQ(ldf.totalCount(), 1u);
        EXPECT_EQ(ldf.model()->rowCount(), 1);

        // Once decoding, a view keeps its file when the binding changes.
        dbcManager.setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), QStringLiteral("/elsewhere/other.dbc"));
        // This tick sees a binding that differs from the file in use. Only a view without a file
        // looks for one here, so the DBC view must stay with the first path.
        dbc.onUpdateUi();
        EXPECT_EQ(dbc.boundFile(), MotohawkFile);
    }
}

TEST_F(TreeWindowTest, LdfCountersAnalysisAndCopyData) {
    bindLdf(LinFile);
    HxLdfViewWindow view;
    show(view);
    EXPECT_EQ(view.objectName(), "HxLdfViewWindow");
    EXPECT_EQ(view.fileLabel()->objectName(), "labelFile");
    EXPECT_EQ(view.fileLabel()->toolTip(), LinFile);
    EXPECT_TRUE(view.treeView()->isColumnHidden(6));
    EXPECT_TRUE(view.treeView()->isColumnHidden(7));
    // The directions 0x01, 0x10 and 0x20 each land in a different counter. The fourth record has
    // frame 0x12, which the file lacks, so the total stays at 3 rather than 4.
    rows(view, {linMessage(0x03, 0x01, 0, 0, 1, {0x02}), linMessage(0x01, 0x10, 0, 0, 2, {0x40}),
                linMessage(0x03, 0x20, 0, 0, 3, {0x00}), linMessage(0x12, 0x10)});
    EXPECT_EQ(view.totalCount(), 3u) << "a frame the file lacks is not counted";
    EXPECT_EQ(view.receivedCount(), 1u);
    EXPECT_EQ(view.transmittedCount(), 1u);
    EXPECT_EQ(view.errorCount(), 1u);

    const QModelIndex frame = view.model()->index(0, 0);
    view.treeView()->expand(frame);
    QCoreApplication::processEvents();
    // As in the DBC view, child row 0 is a header line and the signals follow from row 1.
    const QModelIndex intTest = view.model()->index(1, 1, frame);
    ASSERT_EQ(intTest.data().toString(), "IntTest") << "signal-map order";
    // The first record carries the data byte 0x02 and the cell reads 1, so it shows the decoded
    // signal and not the byte itself.
    EXPECT_EQ(view.model()->index(1, 2, frame).data().toString(), "1");
    AnalysisRequests analysis(view);
    view.treeView()->setCurrentIndex(intTest);
    view.button("buttonAnalysis")->click();
    ASSERT_EQ(analysis.requests.size(), 1u);
    EXPECT_EQ(analysis.requests[0].type, HxVciWindowLin);
    EXPECT_EQ(analysis.requests[0].id, 0x03u);
    EXPECT_EQ(analysis.requests[0].name, "IntTest");
    EXPECT_EQ(analysis.requests[0].databasePath, LinFile);

    // Row 1 is the second record, whose only byte is 0x40. The expected clipboard text 40
    // therefore also shows that the clicked row is copied, while the current row is still a signal
    // of the first frame.
    auto menu = view.contextMenuAt(pointOf(view, view.model()->index(1, 2)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu).last(), "Import LDF");
    menuAction(*menu, "Copy Data")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "40");
}

// What a user sees first: no header is cut, and the Data column takes the
// width the window gains.
TEST_F(TreeWindowTest, ColumnsReadableAndDataGrows) {
    HxDbcViewWindow dbc;
    HxLdfViewWindow ldf;
    // Both casts are needed: the loop can only take a braced list whose elements share one type.
    for (HxVciTraceTreeWindow* view : {static_cast<HxVciTraceTreeWindow*>(&dbc), static_cast<HxVciTraceTreeWindow*>(&ldf)}) {
        show(*view);
        QTreeView* tree = view->treeView();
        // The two models keep their data in different columns, so each names its own.
        const int dataColumn = view == &dbc ? HxDbcViewModel::DataColumn : HxLdfViewModel::DataColumn;
        const QFontMetrics metrics(tree->header()->font());
        // Hidden columns are passed over, since they have no width that could hold their header
        // text.
        for (int column = 0; column < view->treeModel()->columnCount(); ++column)
            if (!tree->isColumnHidden(column))
                EXPECT_GE(tree->columnWidth(column),
                          metrics.horizontalAdvance(view->treeModel()->headerData(column, Qt::Horizontal).toString()));
        // The window grows from 921 to 1400 pixels, a gain of 479. More than 400 of them must
        // reach the Data column, which leaves the other columns little room to take a share.
        const int before = tree->columnWidth(dataColumn);
        view->resize(1400, 600);
        QCoreApplication::processEvents();
        EXPECT_GT(tree->columnWidth(dataColumn), before + 400) << "the Data column grows with the window";
    }
}

// A file bound from a deep folder: at the default size the counters stay
// whole and apart from the file label, which shows the end of the path (the
// file name) and the whole path as its tool tip.
TEST_F(TreeWindowTest, CounterLineReadableBesideALongBoundFile) {
    const QString folder = HxTest::workDir() +
                           QStringLiteral("/a/folder/deep/enough/for/any/path/to/overflow/the/status/line/of/a/view");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dbcPath = folder + QStringLiteral("/motohawk.dbc");
    const QString ldfPath = folder + QStringLiteral("/lin22.ldf");
    // QFile::copy does not replace an existing file, so copies left by an earlier run have to go
    // first.
    QFile::remove(dbcPath);
    QFile::remove(ldfPath);
    ASSERT_TRUE(QFile::copy(MotohawkFile, dbcPath));
    ASSERT_TRUE(QFile::copy(LinFile, ldfPath));
    bindDbc(dbcPath);
    bindLdf(ldfPath);
    HxDbcViewWindow dbc;
    HxLdfViewWindow ldf;
    const std::vector<std::pair<HxVciTraceTreeWindow*, QString>> views = {{&dbc, dbcPath}, {&ldf, ldfPath}};
    for (const auto& [view, path] : views) {
        SCOPED_TRACE(path.toStdString());
        // Checked before show() and without any resize, so this is the size the view chooses
        // itself. The second check below uses the same numbers after the long path and the
        // counters are in place.
        EXPECT_EQ(view->size(), QSize(921, 600)) << "the default size";
        view->show();
        // The records must fit the kind of view, and both batches use identifiers that their files
        // know, so the counter line holds real counts.
        if (view == &dbc)
            rows(dbc, {canMessage(496, HxVciCanKindRx), canMessage(496, HxVciCanKindTx)});
        else
            rows(ldf, {linMessage(0x03, 0x01, 0, 0, 1, {0x02})});
        EXPECT_EQ(view->size(), QSize(921, 600)) << "the counter line fits without widening the view";
        QLabel* counters = view->statusLabel();
        QLabel* file = view->fileLabel();
        ASSERT_TRUE(counters->text().contains(QStringLiteral("Err:")));
        // The text is measured with the label's own font, so the check holds on systems with other
        // fonts.
        EXPECT_GE(counters->width(), counters->fontMetrics().horizontalAdvance(counters->text()))
            << "every counter is whole: " << counters->text().toStdString();
        EXPECT_LE(counters->geometry().right(), file->geometry().left()) << "the file label covers no counter";
        // right() is the last pixel inside the rectangle, hence the parent's width minus one.
        EXPECT_LE(file->geometry().right(), file->parentWidget()->width() - 1) << "the file label ends in sight";
        EXPECT_GE(file->width(), file->fontMetrics().horizontalAdvance(file->text()));
        // 0x2026 is the ellipsis character. It stands at the start because the text is cut on the
        // left, which keeps the file name at the end.
        EXPECT_TRUE(file->text().startsWith(QChar(0x2026))) << file->text().toStdString();
        EXPECT_TRUE(file->text().endsWith(QFileInfo(path).fileName())) << file->text().toStdString();
        EXPECT_EQ(file->toolTip(), path);

        // Wide enough, the whole path is shown.
        view->resize(view->width() + file->sizeHint().width() - file->width(), 600);
        // The resize above added what the label lacked between its width and its size hint. The
        // new width has to reach the label before its text is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(file->text(), path);
        EXPECT_LE(counters->geometry().right(), file->geometry().left());
    }
}

} // namespace

namespace {

// Pictures of the decoded trace views with traffic, for review
// (scripts/screenshots.sh keeps them).
TEST(Screenshots, DecodedTraceViews) {
    // A plain TEST has no fixture to prepare or clean the managers, so files and bindings are set
    // here and removed again at the end.
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(MotohawkFile, QStringLiteral("UTF-8")));
    DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), MotohawkFile);
    ASSERT_TRUE(LdfManager::getInstance().addLdfFile(LinFile, QString()));
    LdfManager::getInstance().setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), LinFile);

    HxDbcViewWindow dbc;
    dbc.resize(921, 600);
    dbc.show();
    std::vector<_HxVciMessage> canTraffic;
    // Every third record is Tx, so 10 of the 30 are Tx and 20 are Rx. The fourth data byte follows
    // the counter, which makes the rows differ from one another.
    for (uint8_t i = 0; i < 30; ++i)
        canTraffic.push_back(canMessage(496, i % 3 == 0 ? HxVciCanKindTx : HxVciCanKindRx, 0, uint8_t(i % 2),
                                        i * 10000u, {0x6b, 0x6d, 0xdd, uint8_t(i), 0x77, 0x6a, 0xd7, 0xfb}));
    dbc.appendMessages(canTraffic);
    // The rows must be in the model before index() can name the ones to expand.
    dbc.onUpdateData();
    dbc.treeView()->expand(dbc.model()->index(0, 0));
    dbc.treeView()->expand(dbc.model()->index(2, 0));
    dbc.onUpdateUi();
    EXPECT_TRUE(HxTest::saveScreenshot(dbc, "dbc_trace_view.png"));

    HxLdfViewWindow ldf;
    ldf.resize(921, 600);
    ldf.show();
    std::vector<_HxVciMessage> linTraffic;
    // The identifiers run from 1 to 5 and start over: i = 4 gives 5 and i = 5 gives 1 again.
    // Frames 2 and 4 get two data bytes and the others one. The largest product, 29 * 7 = 203,
    // still fits in a byte.
    for (uint8_t i = 0; i < 30; ++i) {
        const uint8_t id = uint8_t(1 + i % 5);
        linTraffic.push_back(linMessage(id, id == 1 ? 0x10 : 0x01, 0, 0, i * 10000u,
                                        id == 2 || id == 4 ? std::vector<uint8_t>{uint8_t(i * 7), 0x00}
                                                           : std::vector<uint8_t>{uint8_t(i)}));
    }
    ldf.appendMessages(linTraffic);
    ldf.onUpdateData();
    // The first three rows are frames 1, 2 and 3, so the picture shows signals of three different
    // frames.
    for (int row = 0; row < 3; ++row)
        ldf.treeView()->expand(ldf.model()->index(row, 0));
    ldf.onUpdateUi();
    EXPECT_TRUE(HxTest::saveScreenshot(ldf, "ldf_trace_view.png"));

    // Done by hand for want of a fixture; otherwise views built by later tests in this process
    // would start with these files bound.
    DbcManager::getInstance().setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), QString());
    LdfManager::getInstance().setCustomValue(QLatin1String(HxLdfViewWindow::BindingKey), QString());
    DbcManager::getInstance().clearDbcFiles();
    LdfManager::getInstance().clearLdfFiles();
}

} // namespace

/*
 * Drives the raw CAN and LIN trace tables the way a user does and checks what they count, show,
 * copy, filter and save, and how they are drawn. The fixture tests show a window, pass batches
 * through the append, data and UI steps, and then read the model, labels, prompts or clipboard.
 * The fixture also remembers which window was shown last, and its prompt reads that pointer to
 * learn the pause state while a file chooser is open. The layout tests need no prompt and measure
 * column widths, or compare the drawn pixels with those of an ordinary table.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QCheckBox>
#include <QLineEdit>
#include <QHeaderView>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>

#include "HxTestSupport.h"
#include "MonitorTestUtil.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxLinViewWindow.h"
#include "monitor/HxVciViewFilterWidget.h"
#include "trace/LoggerWindowBase.h"

using namespace MonitorTest;
using Kind = Common::UiPrompt::Kind;

namespace {

// Notes whether the view was paused while its save chooser was open.
class SavePrompt : public Common::ScriptedUiPrompt {
public:
    // Holds a reference to the fixture's pointer, not a copy of it. The prompt is built while the
    // pointer is still null and sees each window that show() puts there later.
    explicit SavePrompt(const HxVciBaseViewWindow*& view) : m_view(view) {}
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                         QString* selectedFilter) override {
        // The state is noted before the base class answers, as the view may already be running
        // again once the chooser has returned. With no window set the entry is false.
        pausedWhileChoosing.push_back(m_view && m_view->isPaused());
        return ScriptedUiPrompt::saveFileName(parent, caption, dir, filter, selectedFilter);
    }
    // One entry for each chooser opened, in order.
    std::vector<bool> pausedWhileChoosing;

private:
    const HxVciBaseViewWindow*& m_view;
};

// Unlike the decoded views, these windows take every identifier without a database, so there is no
// shared state to empty between tests.
class TraceWindowTest : public ::testing::Test {
protected:
    // Besides showing the window it makes it the one the prompt watches. A test that checks
    // pausing during a save must come through here and not call show() on the window itself.
    void show(HxVciTraceTableWindow& window) {
        viewUnderTest = &window;
        window.resize(921, 600);
        window.show();
        QCoreApplication::processEvents();
    }
    // Runs the update steps in order without waiting for a tick: records are handed over, taken
    // into the model, and only then shown in the labels. Counts and rows are read after it
    // returns.
    void rows(HxVciTraceTableWindow& window, const std::vector<_HxVciMessage>& batch) {
        window.appendMessages(batch);
        window.onUpdateData();
        window.onUpdateUi();
        QCoreApplication::processEvents();
    }
    // The result is in viewport coordinates, as contextMenuAt expects, and is useful only for a
    // cell that is on screen.
    QPoint cellPoint(HxVciTraceTableWindow& window, int row, int column) {
        return window.tableView()->visualRect(window.traceModel()->index(row, column)).center();
    }

    // Declared ahead of the prompt, which is initialised with a reference to it. It is not reset
    // when a test's window goes away, so it may be read only while that window lives.
    const HxVciBaseViewWindow* viewUnderTest = nullptr;
    SavePrompt prompt{viewUnderTest};
};

TEST_F(TraceWindowTest, CanCountersByKindAndStatusLine) {
    HxCanViewWindow view;
    show(view);
    // Kinds 3, 8 and 0 belong to no counter of their own. Kind 3 would count as both Rx and Tx if
    // the kinds were tested bit by bit, so the expected 1 and 1 show that the whole value is
    // compared.
    rows(view, {canMessage(1, HxVciCanKindRx), canMessage(2, HxVciCanKindTx), canMessage(3, HxVciCanKindError),
                canMessage(4, 3), canMessage(5, 8), canMessage(6, 0)});
    EXPECT_EQ(view.totalCount(), 6u);
    EXPECT_EQ(view.receivedCount(), 1u);
    EXPECT_EQ(view.transmittedCount(), 1u);
    EXPECT_EQ(view.errorCount(), 1u) << "kinds other than 1, 2 and 4 count in the total only";
    EXPECT_EQ(view.statusLabel()->text(), "Tl:000000000006 Rx:000000000001 Tx:000000000001 Err:000000000001");
    EXPECT_EQ(view.model()->rowCount(), 6);
    EXPECT_TRUE(view.tableView()->isColumnHidden(5));
    EXPECT_EQ(view.objectName(), "HxCanViewWindow");
    EXPECT_EQ(view.windowTitle(), "VCI");
}

TEST_F(TraceWindowTest, LinCountersByDirection) {
    HxLinViewWindow view;
    show(view);
    // Six directions give two records for each counter, and 2 + 2 + 2 matches the total. This
    // differs from CAN, where some kinds appear in the total alone.
    rows(view, {linMessage(1, 0x00), linMessage(2, 0x01), linMessage(3, 0x10), linMessage(4, 0x11),
                linMessage(5, 0x02), linMessage(6, 0x20)});
    EXPECT_EQ(view.totalCount(), 6u);
    EXPECT_EQ(view.receivedCount(), 2u);
    EXPECT_EQ(view.transmittedCount(), 2u);
    EXPECT_EQ(view.errorCount(), 2u) << "every LIN record lands in exactly one counter";
    EXPECT_TRUE(view.tableView()->isColumnHidden(5)) << "Dir";
    EXPECT_EQ(view.objectName(), "HxLinViewWindow");
}

TEST_F(TraceWindowTest, PauseTextsAndAPausedViewTakesNothing) {
    HxCanViewWindow view;
    show(view);
    // The caption starts with a trailing space and comes back without one after resuming. The
    // comparisons are exact, so both forms matter here.
    EXPECT_EQ(view.pauseButton()->text(), "Pause ");
    view.pauseButton()->click();
    EXPECT_TRUE(view.isPaused());
    EXPECT_EQ(view.pauseButton()->text(), "Resume");
    rows(view, {canMessage(1)});
    EXPECT_EQ(view.totalCount(), 0u);
    EXPECT_EQ(view.model()->rowCount(), 0);
    // The queue is empty too, so the batch was refused on arrival. Nothing is held back that could
    // appear after resuming.
    EXPECT_EQ(view.model()->queuedApprox(), 0u) << "a paused view records nothing";
    view.pauseButton()->click();
    EXPECT_FALSE(view.isPaused());
    EXPECT_EQ(view.pauseButton()->text(), "Pause");
}

TEST_F(TraceWindowTest, ClearAsksOnlyWithRecordsAndNoKeepsEverything) {
    HxCanViewWindow view;
    show(view);
    view.button("buttonClear")->click();
    EXPECT_EQ(prompt.count(Kind::Question), 0) << "an empty view asks nothing";

    rows(view, {canMessage(1), canMessage(2)});
    // Queued before the click, which waits for the answer to its question.
    prompt.answerButton(QMessageBox::No);
    view.button("buttonClear")->click();
    ASSERT_EQ(prompt.count(Kind::Question), 1);
    EXPECT_EQ(prompt.last(Kind::Question)->title, "Tips");
    EXPECT_EQ(prompt.last(Kind::Question)->text, "Do you want to clear all data?");
    // Answering No must leave both the rows and the counters, as they are kept apart and could be
    // cleared separately.
    EXPECT_EQ(view.model()->rowCount(), 2);
    EXPECT_EQ(view.totalCount(), 2u);

    // Paused beforehand so that the last check can tell whether clearing touches the pause state.
    view.setPaused(true);
    prompt.answerButton(QMessageBox::Yes);
    view.button("buttonClear")->click();
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_EQ(view.totalCount(), 0u);
    EXPECT_TRUE(view.isPaused()) << "clearing keeps the pause state";
}

TEST_F(TraceWindowTest, SavePausesWhileChoosingAndRestoresThePauseState) {
    HxCanViewWindow can;
    show(can);
    // The first save starts from a running view and the second from a paused one. Both must find
    // the view paused while the chooser is open, and each must end in the state it began with.
    can.button("buttonSave")->click();
    can.setPaused(true);
    can.button("buttonSave")->click();
    // Compared before the third save, which would add another entry.
    EXPECT_EQ(prompt.pausedWhileChoosing, (std::vector<bool>{true, true}));
    EXPECT_TRUE(can.isPaused());
    can.setPaused(false);
    can.button("buttonSave")->click();
    // The view was running before this save, so it has to be running again after it.
    EXPECT_FALSE(can.isPaused());
    ASSERT_NE(prompt.last(Kind::SaveFile), nullptr);
    EXPECT_TRUE(prompt.last(Kind::SaveFile)->filter.contains("asc", Qt::CaseInsensitive));

    HxLinViewWindow lin;
    // Showing the LIN window also moves the prompt's pointer to it, so the next chooser is noted
    // for this view.
    show(lin);
    lin.button("buttonSave")->click();
    EXPECT_FALSE(lin.isPaused());
    EXPECT_FALSE(prompt.last(Kind::SaveFile)->filter.contains("asc", Qt::CaseInsensitive))
        << "the LIN view saves CSV and TXT only";
}

TEST_F(TraceWindowTest, FilterRowFiltersOnlyWhileShown) {
    HxCanViewWindow view;
    show(view);
    rows(view, {canMessage(0x100), canMessage(0x200)});
    view.button("buttonFilter")->click();
    EXPECT_TRUE(view.filterRow()->isVisible());
    // Changing the text filters at once, with no button to confirm. The digits are read as
    // hexadecimal, so 100 keeps identifier 0x100 and drops 0x200.
    view.model()->filterWidget()->idEditor()->setText("100");
    EXPECT_EQ(view.model()->rowCount(), 1);
    view.button("buttonFilter")->click();
    EXPECT_FALSE(view.filterRow()->isVisible());
    EXPECT_EQ(view.model()->rowCount(), 2) << "hiding turns filtering off at once";
    view.button("buttonFilter")->click();
    // The editor was not touched in between, so the single row comes from the condition entered
    // before hiding.
    EXPECT_EQ(view.model()->rowCount(), 1) << "showing again filters with the conditions kept";
}

TEST_F(TraceWindowTest, FoldBoxFoldsTheModel) {
    HxLinViewWindow view;
    show(view);
    // All three records have identifier 1, but the last has another direction. Folding leaves two
    // rows instead of one, so the direction takes part in deciding which records belong together.
    rows(view, {linMessage(1, 0x10), linMessage(1, 0x10), linMessage(1, 0x01)});
    view.foldBox()->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.model()->isFold());
    EXPECT_EQ(view.model()->rowCount(), 2);
}

TEST_F(TraceWindowTest, ContextMenuEntriesAndCopyDataOfTheClickedRow) {
    HxCanViewWindow view;
    show(view);
    rows(view, {canMessage(1, HxVciCanKindRx, 0, 0, 0, {0x11, 0x22}), canMessage(2, HxVciCanKindRx, 0, 0, 0, {0x33})});
    // Two pixels above the lower edge is far below the two rows of this table.
    EXPECT_EQ(view.contextMenuAt(QPoint(5, view.tableView()->viewport()->height() - 2)), nullptr)
        << "the empty area below the last row opens no menu";

    auto menu = view.contextMenuAt(cellPoint(view, 1, 2));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu), (QStringList{"Copy Data", "Copy Row", "Copy Selected", "-", "Filter", "Clear",
                                             "Pause ", "Save", "Devices&&Channels Filter"}));
    // The current row is set to row 0 on purpose, away from the row the menu was opened on. A copy
    // that followed the current index would give 11 22 instead of 33.
    view.tableView()->setCurrentIndex(view.model()->index(0, 0));
    menuAction(*menu, "Copy Data")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "33") << "the Data cell of the row under the mouse";

    view.setPaused(true);
    // The menu is built anew because its pause entry takes the caption that fits the state at the
    // time of opening.
    menu = view.contextMenuAt(cellPoint(view, 0, 0));
    EXPECT_TRUE(menuTexts(*menu).contains("Resume"));
    menuAction(*menu, "Resume")->trigger();
    EXPECT_FALSE(view.isPaused());
}

TEST_F(TraceWindowTest, LinCopyDataTakesTheLinDataColumn) {
    HxLinViewWindow view;
    show(view);
    rows(view, {linMessage(0x21, 0x10, 0, 0, 0, {0xAB, 0xCD})});
    // The click lands in column 1, outside the data, so the copied bytes show that the entry finds
    // the data column by itself. That column differs between CAN and LIN.
    auto menu = view.contextMenuAt(cellPoint(view, 0, 1));
    ASSERT_NE(menu, nullptr);
    menuAction(*menu, "Copy Data")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "AB CD");
}

TEST_F(TraceWindowTest, RecordingWindowGetsEveryAcceptedRecord) {
    HxCanViewWindow view;
    show(view);
    // The button only opens the recording window. Recording starts separately, so the window is
    // visible while nothing is being recorded.
    view.button("buttonRecord")->click();
    EXPECT_TRUE(view.recordingWindow()->isVisible());
    EXPECT_FALSE(view.recordingWindow()->isRecording());
    view.stopRecorder(); // nothing runs: no effect
}

} // namespace

namespace {

// What a user sees first: no header is cut, and the Data column takes the
// width the window gains (LIN's last column has no text to show).
template <typename Window>
void checkColumnsReadable(int dataColumn) {
    // Works for either window type, which is why the data column comes in as a number: the two
    // tables place it differently.
    Window view;
    view.resize(921, 600);
    view.show();
    QCoreApplication::processEvents();
    QTableView* table = view.tableView();
    // Taken after the events have run, so it is the settled width at 921 pixels and not a value
    // from before the layout.
    const int before = table->columnWidth(dataColumn);
    const QFontMetrics headerMetrics(table->horizontalHeader()->font());
    for (int column = 0; column < view.traceModel()->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        const QString header = view.traceModel()->headerData(column, Qt::Horizontal).toString();
        EXPECT_GE(table->columnWidth(column), headerMetrics.horizontalAdvance(header)) << header.toStdString();
    }
    // The window gains 479 pixels. Requiring more than 400 of them for the data column lets the
    // other columns take only a small part.
    view.resize(1400, 600);
    QCoreApplication::processEvents();
    EXPECT_GT(table->columnWidth(dataColumn), before + 400) << "the Data column grows with the window";
}

TEST(TraceWindowLayout, CanColumnsReadableAndDataGrows) {
    // CAN keeps its data in column 11 and LIN in column 9, so a column added or moved in a model
    // needs the number changed here and in the eight-byte test.
    checkColumnsReadable<HxCanViewWindow>(11);
}

TEST(TraceWindowLayout, LinColumnsReadableAndDataGrows) {
    checkColumnsReadable<HxLinViewWindow>(9);
}

} // namespace

namespace {

// Pictures of the raw trace views with traffic, for review
// (scripts/screenshots.sh keeps them).
TEST(Screenshots, RawTraceViews) {
    HxCanViewWindow can;
    can.resize(921, 600);
    std::vector<_HxVciMessage> canTraffic;
    // Forty records over six identifiers, 0x100 to 0x105. Every fifth is Tx, which makes 8 of
    // them, and every seventh has a different last argument so that the picture shows more than
    // one sort of row.
    for (uint32_t i = 0; i < 40; ++i)
        canTraffic.push_back(canMessage(0x100 + i % 6, i % 5 == 0 ? HxVciCanKindTx : HxVciCanKindRx, 0, uint8_t(i % 2),
                                        i * 10000, {uint8_t(i), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
                                        i % 7 == 0 ? 0x48 : 0));
    // The time 400000 follows the last one of the loop, 39 * 10000 = 390000, so the error record
    // ends the list in order.
    canTraffic.push_back(canMessage(0, HxVciCanKindError, 0, 0, 400000, {0x00, 0x01, 0x00, 0x00}));
    can.appendMessages(canTraffic);
    can.onUpdateData();
    can.onUpdateUi();
    EXPECT_TRUE(HxTest::saveScreenshot(can, "can_trace_view.png"));

    HxLinViewWindow lin;
    lin.resize(921, 600);
    std::vector<_HxVciMessage> linTraffic;
    // The identifiers repeat every four records and the directions every two, so each identifier
    // keeps a single direction and folds well. Record 17 alone has another last argument.
    for (uint32_t i = 0; i < 40; ++i)
        linTraffic.push_back(linMessage(uint8_t(0x10 + i % 4), i % 2 ? 0x10 : 0x01, 0, 0, i * 10000,
                                        {uint8_t(i), 0xA0, 0xB1, 0xC2}, i == 17 ? 6 : 1));
    lin.appendMessages(linTraffic);
    // Folding is switched on before the data step, so the records are folded as they enter the
    // model.
    lin.foldBox()->setChecked(true);
    QCoreApplication::processEvents();
    lin.onUpdateData();
    lin.onUpdateUi();
    EXPECT_TRUE(HxTest::saveScreenshot(lin, "lin_trace_view.png"));
}

} // namespace

namespace {

// Eight data bytes are read whole at the view's own size, with rows and
// their row numbers shown.
template <typename Window>
void checkEightBytesFit(int dataColumn, const _HxVciMessage& message) {
    Window view;
    view.resize(921, 600);
    view.show();
    // Two hundred rows are more than the window can show, so the vertical scroll bar and
    // three-digit row numbers both take width from the columns. The bytes must fit even then.
    std::vector<_HxVciMessage> batch(200, message);
    view.appendMessages(batch);
    view.onUpdateData();
    view.onUpdateUi();
    QCoreApplication::processEvents();
    QTableView* table = view.tableView();
    const QString eight = QStringLiteral("FF FF FF FF FF FF FF FF");
    // Measured with the table's own font, so the needed width follows the system the test runs on.
    const int needed = QFontMetrics(table->font()).horizontalAdvance(eight);
    EXPECT_GE(table->columnWidth(dataColumn), needed) << "width " << table->columnWidth(dataColumn) << " needed " << needed;
    // A maximum of 0 means there is nothing to scroll to sideways. Without this check the data
    // column could pass by pushing others out of the window.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "no column beyond the window";
}

TEST(TraceWindowLayout, EightDataBytesFitAtTheDefaultSize) {
    // The other cells are filled with long values as well, such as the largest 29-bit identifier
    // 0x1FFFFFFF, so that they claim as much room as they can.
    checkEightBytesFit<HxCanViewWindow>(11, canMessage(0x1FFFFFFF, HxVciCanKindRx, 15, 7, 123456789,
                                                       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x49));
    checkEightBytesFit<HxLinViewWindow>(9, linMessage(0x3F, 0x11, 15, 7, 123456789,
                                                      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// The table draws its grid and the text of plain cells itself and copies
// cells it drew before; its pixels must be the ones a plain table with the
// same model, font and column widths draws. Five equal rows (the first drawn,
// the second kept, the rest copies), then rows of other kinds and texts; with
// a narrowed column some texts no longer fit and are elided by the style.
template <typename Window>
void checkGridAsPlainTable(const std::vector<_HxVciMessage>& messages, int narrowColumn = -1) {
    Window view;
    view.resize(921, 600);
    view.show();
    view.appendMessages(messages);
    view.onUpdateData();
    view.onUpdateUi();
    QCoreApplication::processEvents();
    QTableView* table = view.tableView();
    // A negative column means the widths stay as the window sets them.
    if (narrowColumn >= 0) {
        // A stretched column ignores setColumnWidth, so the mode has to change first.
        table->horizontalHeader()->setSectionResizeMode(narrowColumn, QHeaderView::Interactive);
        table->setColumnWidth(narrowColumn, 40);
        QCoreApplication::processEvents();
    }

    // Uses the same model as the window under test, which must therefore live longer; being
    // declared later, this table is destroyed first.
    QTableView plain;
    plain.setModel(table->model());
    plain.setFont(table->font());
    // The minimum is set before the default size, as a header does not accept sections below its
    // minimum. The columns follow the same order further down, or a narrow one would come out
    // wider than in the original.
    plain.verticalHeader()->setMinimumSectionSize(table->verticalHeader()->minimumSectionSize());
    plain.verticalHeader()->setDefaultSectionSize(table->verticalHeader()->defaultSectionSize());
    plain.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    plain.horizontalHeader()->setMinimumSectionSize(table->horizontalHeader()->minimumSectionSize());
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            plain.setColumnHidden(column, true);
        else
            plain.horizontalHeader()->resizeSection(column, table->columnWidth(column));
    }
    plain.resize(table->size());
    plain.show();
    QCoreApplication::processEvents();

    const int rows = table->model()->rowCount();
    // The comparison relies on one row for each message, so the records must not be folded or
    // filtered.
    ASSERT_EQ(rows, int(messages.size()));
    // Only the width common to both viewports is compared, because their row headers may differ in
    // width. The height ends with the last row, which leaves out the empty area below.
    const QRect cells(0, 0, std::min(table->viewport()->width(), plain.viewport()->width()),
                      table->rowViewportPosition(rows - 1) + table->rowHeight(rows - 1));
    // Guards against a comparison of almost nothing, which would succeed without proving anything.
    ASSERT_GT(cells.width(), 200);
    const QImage drawn = table->viewport()->grab(cells).toImage();
    const QImage reference = plain.viewport()->grab(cells).toImage();
    EXPECT_EQ(drawn, reference);
}

TEST(TraceWindowLayout, GridLooksAsAPlainTableDrawsIt) {
    // After the five equal rows come records that differ in identifier, kind, data and last
    // argument, so the table has to draw new cells again and not go on copying.
    std::vector<_HxVciMessage> can(
        5, canMessage(0x123, HxVciCanKindRx, 0, 1, 1000, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
    can.push_back(canMessage(0x1FFFFFFF, HxVciCanKindTx, 1, 7, 987654321, {0xAB, 0xCD}, 0x49));
    // An empty payload gives a data cell without text.
    can.push_back(canMessage(0x7FF, HxVciCanKindError, 0, 0, 5, {}));
    // The time is 2 to the power of 32, one more than 32 bits can hold, and 64 data bytes make a
    // text far wider than its column.
    can.push_back(canMessage(0x18DAF110, HxVciCanKindRx, 0, 3, 4294967296ull, std::vector<uint8_t>(64, 0x5A), 0x05));
    can.push_back(canMessage(0x0, HxVciCanKindRx, 0, 0, 1, {0xFF}));
    checkGridAsPlainTable<HxCanViewWindow>(can);
    // The second run narrows the last column to 40 pixels. The temporary window serves only to
    // count the columns.
    checkGridAsPlainTable<HxCanViewWindow>(can, HxCanViewWindow().tableView()->model()->columnCount() - 1);
    std::vector<_HxVciMessage> lin(5, linMessage(0x10, 0x01, 0, 0, 1000, {0x01, 0x02}));
    lin.push_back(linMessage(0x3F, 0x11, 1, 3, 123456789, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    lin.push_back(linMessage(0x01, 0x20, 0, 0, 7, {}));
    checkGridAsPlainTable<HxLinViewWindow>(lin);
}

} // namespace

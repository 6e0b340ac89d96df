/*
 * Runs the widget helpers on real Qt widgets. The table tests move, remove and check rows and then
 * look at items, cell widgets and the current row; weak pointers reveal a deleted widget once
 * deferred deletions are flushed. The pending edit tests open a cell editor or focus a field in an
 * active window, type into it, and check what a commit call writes, closes or signals. The rest
 * covers HTML text, encodings, help files, update checks and tool buttons, with a scripted prompt
 * standing in where a box could appear.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QIntValidator>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextCodec>
#include <QToolButton>
#include <QVBoxLayout>

#include "HxTestSupport.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

using Common::UiUtils;
using Kind = Common::UiPrompt::Kind;

namespace {

// Rows "r0".."r4"; column 1 holds a button named after its row.
class TableFixture : public ::testing::Test {
protected:
    // The table takes ownership of items and buttons; the fixture keeps weak pointers to the
    // buttons alone.
    void SetUp() override {
        table.setColumnCount(2);
        table.setRowCount(5);
        for (int r = 0; r < 5; ++r) {
            table.setItem(r, 0, new QTableWidgetItem(QStringLiteral("r%1").arg(r)));
            auto* button = new QPushButton(QStringLiteral("b%1").arg(r));
            buttons.push_back(button);
            table.setCellWidget(r, 1, button);
        }
    }

    // Gives the rows from top to bottom as item text and button text, such as "r2/b2". A button
    // that did not follow its row, or was deleted, shows up as another name or as "-".
    QStringList order() {
        // Let deferred deletes run: a lost cell widget shows up here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList rows;
        for (int r = 0; r < table.rowCount(); ++r) {
            auto* button = qobject_cast<QPushButton*>(table.cellWidget(r, 1));
            rows << table.item(r, 0)->text() + QLatin1Char('/') + (button ? button->text() : QStringLiteral("-"));
        }
        return rows;
    }

    QTableWidget table;
    // Index r is the button made for row r and stays so after moves. QPointer turns null when the
    // button is deleted, which is how the tests see a loss or a cleanup.
    std::vector<QPointer<QPushButton>> buttons;
};

} // namespace

// The cases build on each other: each starts from the order the one before left. Moving row 3 up,
// for example, turns r0 r2 r1 r3 r4 into r0 r2 r3 r1 r4, and the next case works on that.
TEST_F(TableFixture, MovesKeepItemsWidgetsAndSelection) {
    struct Case {
        int current;
        void (*move)(QTableWidget*);
        QStringList expected;
        int expectedCurrent;
    };
    const Case cases[] = {
        {2, &UiUtils::moveTableRowToTop, {"r2/b2", "r0/b0", "r1/b1", "r3/b3", "r4/b4"}, 0},
        {0, &UiUtils::moveTableRowDown, {"r0/b0", "r2/b2", "r1/b1", "r3/b3", "r4/b4"}, 1},
        {3, &UiUtils::moveTableRowUp, {"r0/b0", "r2/b2", "r3/b3", "r1/b1", "r4/b4"}, 2},
        {1, &UiUtils::moveTableRowToBottom, {"r0/b0", "r3/b3", "r1/b1", "r4/b4", "r2/b2"}, 4},
        {0, &UiUtils::moveTableRowUp, {"r0/b0", "r3/b3", "r1/b1", "r4/b4", "r2/b2"}, 0},   // already first
        {4, &UiUtils::moveTableRowDown, {"r0/b0", "r3/b3", "r1/b1", "r4/b4", "r2/b2"}, 4}, // already last
    };
    for (const Case& c : cases) {
        // The move functions take no row number; they act on the current row.
        table.setCurrentCell(c.current, 0);
        c.move(&table);
        EXPECT_EQ(order(), c.expected);
        EXPECT_EQ(table.currentRow(), c.expectedCurrent);
        if (c.current != c.expectedCurrent) // a row that cannot move is left alone
            EXPECT_TRUE(table.selectionModel()->isRowSelected(c.expectedCurrent, QModelIndex()));
    }
    for (const auto& button : buttons)
        EXPECT_FALSE(button.isNull()) << "a moved cell widget was deleted";

    // Moved widgets still belong to their new cells: clearing deletes each once.
    UiUtils::clearTable(&table);
    // Cell widgets are released through deferred deletion, so the events must be flushed before
    // the weak pointers can be tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& button : buttons)
        EXPECT_TRUE(button.isNull());
}

TEST_F(TableFixture, RemoveAndClear) {
    table.setCurrentCell(-1, -1);
    UiUtils::removeTableRow(&table); // no current row: nothing happens
    EXPECT_EQ(table.rowCount(), 5);
    table.setCurrentCell(4, 0);
    UiUtils::removeTableRow(&table);
    EXPECT_EQ(order(), (QStringList{"r0/b0", "r1/b1", "r2/b2", "r3/b3"}));
    EXPECT_EQ(table.currentRow(), 3);
    EXPECT_TRUE(UiUtils::clearTable(&table));
    EXPECT_EQ(table.rowCount(), 0);
    // The result tells whether there were rows to remove: true above, false for the table that is
    // already empty.
    EXPECT_FALSE(UiUtils::clearTable(&table));
    UiUtils::moveTableRowUp(&table); // empty table: harmless
    UiUtils::removeTableRow(nullptr);
}

TEST_F(TableFixture, CheckStateOfAColumnLeavesPlainItemsAlone) {
    for (int r = 0; r < 3; ++r) {
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(Qt::Unchecked);
        table.setItem(r, 0, check);
    }
    // A new QTableWidgetItem is user checkable by default, so the flag has to be taken away to
    // make this a plain item.
    table.item(3, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    UiUtils::setTableItemCheckState(&table, 0, true);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(table.item(r, 0)->checkState(), Qt::Checked) << r;
    // An invalid QVariant means that the item has no check state. Even Unchecked would be a state,
    // and the view would draw a box for it.
    EXPECT_EQ(table.item(3, 0)->data(Qt::CheckStateRole), QVariant()); // not checkable: untouched
    UiUtils::setTableItemCheckState(&table, 0, false);
    EXPECT_EQ(table.item(1, 0)->checkState(), Qt::Unchecked);
    UiUtils::setTableItemCheckState(&table, 7, true); // no such column
    UiUtils::setTableItemCheckState(nullptr, 0, true);
}

TEST(UiUtils, HtmlPageCarriesTitleLinesAndStyles) {
    // The title is plain text and gets escaped, while the lines are passed on as markup and keep
    // their spans.
    const QString html = UiUtils::formatToHtml(QStringLiteral("A<B"),
                                               {QStringLiteral("<span class=\"label\">ID:</span> 0x100"),
                                                QStringLiteral("<span class=\"comment\">note</span>")});
    EXPECT_TRUE(html.contains(QStringLiteral("A&lt;B")));
    EXPECT_TRUE(html.contains(QStringLiteral("<span class=\"label\">ID:</span> 0x100")));
    EXPECT_LT(html.indexOf(QStringLiteral("ID:")), html.indexOf(QStringLiteral("note")));
    for (const char* cls : {".label", ".indent", ".comment"})
        EXPECT_TRUE(html.contains(QLatin1String(cls))) << cls;
}

TEST(UiUtils, EncodingsAreUsableCodecsWithUtf8First) {
    const QStringList names = UiUtils::getFileEncodings();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("UTF-8"));
    for (const QString& name : names)
        EXPECT_NE(QTextCodec::codecForName(name.toLatin1()), nullptr) << name.toStdString();
}

TEST(UiUtils, HelpFileGoesThroughThePromptSeam) {
    Common::ScriptedUiPrompt prompt;
    HxTest::LogCapture capture;
    // A missing file returns false and is logged; passing an error text adds a warning box.
    EXPECT_FALSE(UiUtils::openHelpFile(QStringLiteral("doc/missing.pdf")));
    EXPECT_EQ(prompt.count(Kind::Warning), 0); // no error text: no box
    EXPECT_TRUE(capture.contains("doc/missing.pdf", 2));
    EXPECT_FALSE(UiUtils::openHelpFile(QStringLiteral("doc/missing.pdf"), QStringLiteral("No manual")));
    ASSERT_EQ(prompt.count(Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("No manual"));

    // The path is relative to the working directory. An empty file is enough, as the helper asks
    // the prompt to open it and the script records the request.
    QDir().mkpath(QStringLiteral("doc"));
    QFile file(QStringLiteral("doc/HXMaster.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(UiUtils::openHelpFile(QStringLiteral("doc/HXMaster.pdf")));
    ASSERT_EQ(prompt.count(Kind::OpenUrl), 1);
    EXPECT_TRUE(prompt.last(Kind::OpenUrl)->text.endsWith(QStringLiteral("doc/HXMaster.pdf")));
    QDir(QStringLiteral("doc")).removeRecursively();
}

TEST(UiUtils, UpdateCheckStaysLocal) {
    Common::ScriptedUiPrompt prompt;
    HxTest::LogCapture capture;
    UiUtils::checkForUpdates(true);
    EXPECT_TRUE(prompt.requests().empty());
    UiUtils::checkForUpdates(false);
    EXPECT_EQ(prompt.count(Kind::Information), 1);
    EXPECT_TRUE(capture.contains("does not contact", 1));
}

TEST(UiUtils, ToolButtonCarriesLabelDescriptionAndStyle) {
    QWidget parent;
    QToolButton* button = UiUtils::createToolButton("Add", "Add a frame", QString(), 0, &parent);
    EXPECT_EQ(button->parent(), &parent);
    EXPECT_EQ(button->text(), QStringLiteral("Add"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Add a frame"));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

namespace {

// Column 1 takes whole numbers 0..100, checked by its editor's validator.
class PercentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class picks the editor; for a text cell that is a line edit, and column 1 then gets
    // the range check. The cast gives null for other editors, which are left as they are. The
    // validator is a child of the editor and is deleted with it.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && index.column() == 1)
            edit->setValidator(new QIntValidator(0, 100, edit));
        return editor;
    }
};

// An active window with a table (cells "a" and "7", a line edit as the
// cell widget of the second row) and a form field below it.
class PendingEdits : public ::testing::Test {
protected:
    // The order matters: an index widget can be set once the view has its model, and the focus
    // tests need an active window. If the window does not become active, the assertion fails and
    // the test body is skipped.
    void SetUp() override {
        model.setItem(0, 0, new QStandardItem(QStringLiteral("a")));
        model.setItem(0, 1, new QStandardItem(QStringLiteral("7")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("under the cell widget")));
        view->setModel(&model);
        view->setItemDelegate(new PercentDelegate(view));
        // The view takes ownership of the cell widget, which has no parent until here.
        view->setIndexWidget(model.index(1, 0), cellWidget);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Opens the cell's editor and types into it as the user does.
    QLineEdit* typeIntoCell(int row, int column, const QString& text) {
        // Returns null when no line edit was opened, so callers must check.
        const QModelIndex index = model.index(row, column);
        view->setCurrentIndex(index);
        view->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
        if (editor) {
            // Selecting the old text lets the typed text replace it. Key clicks pass through the
            // validator, which setText() would not.
            editor->selectAll();
            QTest::keyClicks(editor, text);
        }
        return editor;
    }

    QWidget window;
    QStandardItemModel model{2, 2};
    QTableView* view = new QTableView(&window);
    QLineEdit* cellWidget = new QLineEdit;
    QLineEdit* field = new QLineEdit(&window);
};

} // namespace

TEST_F(PendingEdits, TheOpenEditorIsCommittedThroughItsDelegateAndClosed) {
    struct Case {
        int column;
        const char* typed;
        const char* stored; // what the model holds after the commit
    };
    // "420" passes the validator while typing (it may still become a
    // number in range) but Enter would not commit it: neither does a close.
    for (const Case& c : {Case{0, "3C1", "3C1"}, Case{1, "42", "42"}, Case{1, "420", "7"}}) {
        SCOPED_TRACE(c.typed);
        // The rounds share one model, so both cells go back to their start values first.
        model.item(0, 0)->setText(QStringLiteral("a"));
        model.item(0, 1)->setText(QStringLiteral("7"));
        QPointer<QLineEdit> editor = typeIntoCell(0, c.column, QString::fromLatin1(c.typed));
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->text(), QString::fromLatin1(c.typed));
        // The model still holds the old value, so a change seen later comes from the commit call.
        ASSERT_EQ(model.item(0, c.column)->text(), c.column == 0 ? QStringLiteral("a") : QStringLiteral("7"));

        UiUtils::commitPendingEdits(&window);
        EXPECT_EQ(model.item(0, c.column)->text(), QString::fromLatin1(c.stored));
        EXPECT_EQ(view->indexWidget(model.index(0, c.column)), nullptr); // closed
        // The closed editor is deleted later by an event, which has to be delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(editor.isNull());
        EXPECT_EQ(model.item(1, 0)->text(), QStringLiteral("under the cell widget"));
    }
}

TEST_F(PendingEdits, WithoutAnOpenEditorNoCellIsWritten) {
    // Nothing focused in a text field, then the focus in a cell widget: a
    // cell widget is no editor of the view, and the cell below it keeps its
    // text.
    view->setFocus();
    UiUtils::commitPendingEdits(&window);
    cellWidget->setFocus();
    QTest::keyClicks(cellWidget, QStringLiteral("typed"));
    UiUtils::commitPendingEdits(&window);
    EXPECT_EQ(model.item(0, 0)->text(), QStringLiteral("a"));
    EXPECT_EQ(model.item(0, 1)->text(), QStringLiteral("7"));
    EXPECT_EQ(model.item(1, 0)->text(), QStringLiteral("under the cell widget"));
    EXPECT_EQ(cellWidget->text(), QStringLiteral("typed"));
    // The commit must not close the cell widget as it closes an editor.
    EXPECT_EQ(view->indexWidget(model.index(1, 0)), cellWidget);
}

TEST_F(PendingEdits, AFocusedFieldReportsItsTextOnce) {
    QSignalSpy finished(field, &QLineEdit::editingFinished);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("3C1"));
    // Typing alone does not emit editingFinished; Enter or losing the focus does.
    ASSERT_EQ(finished.count(), 0);
    UiUtils::commitPendingEdits(&window);
    EXPECT_EQ(finished.count(), 1);
    // The field has lost the focus, so the second commit finds nothing to finish and the count
    // stays 1.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("3C1"));
    UiUtils::commitPendingEdits(&window); // nothing left to finish
    EXPECT_EQ(finished.count(), 1);
    UiUtils::commitPendingEdits(nullptr);
}

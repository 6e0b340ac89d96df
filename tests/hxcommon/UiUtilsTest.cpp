#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCodec>
#include <QToolButton>

#include "HxTestSupport.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

using Common::UiUtils;
using Kind = Common::UiPrompt::Kind;

namespace {

// Rows "r0".."r4"; column 1 holds a button named after its row.
class TableFixture : public ::testing::Test {
protected:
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
    std::vector<QPointer<QPushButton>> buttons;
};

} // namespace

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
    table.item(3, 0)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    UiUtils::setTableItemCheckState(&table, 0, true);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(table.item(r, 0)->checkState(), Qt::Checked) << r;
    EXPECT_EQ(table.item(3, 0)->data(Qt::CheckStateRole), QVariant()); // not checkable: untouched
    UiUtils::setTableItemCheckState(&table, 0, false);
    EXPECT_EQ(table.item(1, 0)->checkState(), Qt::Unchecked);
    UiUtils::setTableItemCheckState(&table, 7, true); // no such column
    UiUtils::setTableItemCheckState(nullptr, 0, true);
}

TEST(UiUtils, HtmlPageCarriesTitleLinesAndStyles) {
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
    EXPECT_FALSE(UiUtils::openHelpFile(QStringLiteral("doc/missing.pdf")));
    EXPECT_EQ(prompt.count(Kind::Warning), 0); // no error text: no box
    EXPECT_TRUE(capture.contains("doc/missing.pdf", 2));
    EXPECT_FALSE(UiUtils::openHelpFile(QStringLiteral("doc/missing.pdf"), QStringLiteral("No manual")));
    ASSERT_EQ(prompt.count(Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("No manual"));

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

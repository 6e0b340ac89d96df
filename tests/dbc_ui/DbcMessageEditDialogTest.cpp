// The DCU message list editor: loading, adding through the selection dialog,
// row buttons, signal edits flowing into the row, reading the list back.

#include "DbcSelectTestData.h"

#include "dbc/ui/DbcMessageEditDialog.h"
#include "dbc/ui/DbcSignalEditWidget.h"
#include "hxcommon/UiPrompt.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using Common::ScriptedUiPrompt;
using DCUTest::TestMessage;

namespace {

// Gives the map's signal a value that differs from the row data used in the tests, so a result
// shows whether it came from the map or from the row.
DbcMessageMap editMap() {
    DbcMessageMap map = DbcSelectTest::smallMap();
    map[0x10].signalList[0].rawValue = 0x1234; // EngineSpeed, bits 0..15
    return map;
}

// The member order matters: the dialog takes a pointer to the map, and the table and editor are
// looked up inside the dialog. Members are initialised in the order they are declared, so moving
// one up would use something not yet built.
class DbcMessageEditDialogTest : public ::testing::Test {
protected:
    DbcMessageMap map = editMap();
    DbcMessageEditDialog dialog{&map};
    QTableWidget* table = dialog.findChild<QTableWidget*>(QStringLiteral("messageTable"));
    DbcSignalEditWidget* editor = dialog.findChild<DbcSignalEditWidget*>();

    // Searches by type alone, which works as long as the apply button is the first QPushButton
    // found. The row actions are QToolButtons and do not match.
    QPushButton* apply() { return dialog.findChild<QPushButton*>(); }
    QToolButton* tool(const QString& text) {
        for (QToolButton* b : dialog.findChildren<QToolButton*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no tool " << text.toStdString();
        return nullptr;
    }
    // Reads one column from top to bottom, so a single comparison checks both the content and the
    // order of the rows.
    QStringList column(int c) {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, c)->text();
        return texts;
    }
};

TEST_F(DbcMessageEditDialogTest, LoadsKnownMessagesAndReadsThemBack) {
    EXPECT_EQ(dialog.windowTitle(), "DBC Message Editor");
    EXPECT_FALSE(apply()->isEnabled());
    // The identifier 0x777 is not in the map, so its entry gets no row. Two rows remain, and
    // reading back returns the first and third entries unchanged.
    const QList<TestMessage> list = {{0x10, 50, 5, QByteArray::fromHex("0102030405060708")},
                                     {0x777, 10, 0, QByteArray::fromHex("00")},
                                     {0x1A0, 20, 1, QByteArray::fromHex("AABB")}};
    dialog.setMessages(list);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(apply()->isEnabled());
    EXPECT_EQ(column(0), QStringList({"10", "1A0"}));
    EXPECT_EQ(column(1), QStringList({"Engine", "Status"}));
    EXPECT_EQ(column(4), QStringList({"8", "2"}));
    EXPECT_EQ(column(5), QStringList({"01 02 03 04 05 06 07 08", "AA BB"}));
    EXPECT_TRUE(table->item(0, 0)->toolTip().contains(QStringLiteral("Engine")));
    EXPECT_EQ(dialog.getMessages(), QList<TestMessage>({list[0], list[2]}));

    // Neither text is a valid unsigned number, so both read back as 0. The "50" in "50ms" is not
    // picked out, and the previous period of 50 is not kept. The identifier is unaffected.
    table->item(0, 2)->setText(QStringLiteral("50ms"));
    table->item(1, 3)->setText(QStringLiteral("-3"));
    const QList<TestMessage> read = dialog.getMessages();
    EXPECT_EQ(read[0].period, 0u);
    EXPECT_EQ(read[1].delay, 0u);
    EXPECT_EQ(read[1].id, 0x1A0u);

    apply()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DbcMessageEditDialogTest, AddingTwiceGivesTwoEqualRows) {
    ScriptedUiPrompt prompt;
    // Plays the user inside the selection dialog: it ticks one message and returns the code with
    // which the dialog is to close.
    auto tickEngine = [](QDialog& select) {
        auto* tree = select.findChild<QTreeWidget*>();
        DbcSelectTest::messageItem(tree, QStringLiteral("Engine"))->setCheckState(0, Qt::Checked);
        return int(QDialog::Accepted);
    };
    // The handlers are used in order, one per opened dialog. The third ticks a message as well but
    // returns Rejected, so a tick without acceptance must add nothing.
    prompt.onDialog(tickEngine);
    prompt.onDialog(tickEngine);
    prompt.onDialog([](QDialog& select) {
        DbcSelectTest::messageItem(select.findChild<QTreeWidget*>(), QStringLiteral("Gear"))->setCheckState(0, Qt::Checked);
        return int(QDialog::Rejected);
    });
    tool(QStringLiteral("Add"))->click();
    tool(QStringLiteral("Add"))->click();
    tool(QStringLiteral("Add"))->click(); // cancelled: nothing added
    // No handler is left over, which proves that the third click really opened a dialog and was
    // not simply ignored.
    EXPECT_EQ(prompt.pendingDialogHandlers(), 0u);
    ASSERT_EQ(table->rowCount(), 2);
    const QList<TestMessage> read = dialog.getMessages();
    // The data is built from the map's signal values. 0x1234 in bits 0 to 15 is stored low byte
    // first as 34 12, and the other six bytes are zero.
    const TestMessage expected{0x10, 100, 0, QByteArray::fromHex("3412000000000000")};
    EXPECT_EQ(read, QList<TestMessage>({expected, expected}));
    EXPECT_TRUE(apply()->isEnabled());
}

TEST_F(DbcMessageEditDialogTest, RowButtonsFollowSelectionAndApplyFollowsRows) {
    // The periods 1, 2 and 3 act as labels, which shows later whether a moved row took its own
    // cells along.
    dialog.setMessages({{0x10, 1, 0, QByteArray(8, 0)}, {0x9, 2, 0, QByteArray(8, 0)}, {0x100, 3, 0, QByteArray(1, 0)}});
    for (const char* name : {"Delete", "Top", "Up", "Down", "Bottom"})
        EXPECT_FALSE(tool(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(tool(QStringLiteral("Add"))->isEnabled());
    EXPECT_TRUE(tool(QStringLiteral("Clear"))->isEnabled());

    // One selected row enables the whole group. Top and Up are enabled on the first row too, so
    // the buttons follow the selection and not the position.
    table->selectRow(0);
    for (const char* name : {"Delete", "Top", "Up", "Down", "Bottom"})
        EXPECT_TRUE(tool(QLatin1String(name))->isEnabled()) << name;
    EXPECT_EQ(editor->message().name, "Engine");

    // The moves that follow do not select again, so the selection must travel with the row. Engine
    // goes from row 0 to row 2, then up to row 1, then back to row 0.
    tool(QStringLiteral("Bottom"))->click();
    EXPECT_EQ(column(1), QStringList({"Brake", "Gear", "Engine"}));
    EXPECT_EQ(column(2), QStringList({"2", "3", "1"})); // each row keeps its own cells
    tool(QStringLiteral("Up"))->click();
    EXPECT_EQ(column(1), QStringList({"Brake", "Engine", "Gear"}));
    EXPECT_EQ(column(4), QStringList({"8", "8", "1"}));
    tool(QStringLiteral("Top"))->click();
    EXPECT_EQ(column(1), QStringList({"Engine", "Brake", "Gear"}));

    // The selection is still on Engine, so that row is deleted. Two rows remain, which keeps the
    // apply button enabled until Clear empties the table.
    tool(QStringLiteral("Delete"))->click();
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(apply()->isEnabled());
    tool(QStringLiteral("Clear"))->click();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(apply()->isEnabled());
    // The editor must let go of the last message too, or it would go on offering signals of a row
    // that is gone.
    EXPECT_TRUE(editor->message().signalList.empty());
}

TEST_F(DbcMessageEditDialogTest, SignalEditsReachTheRowData) {
    dialog.setMessages({{0x9, 100, 0, QByteArray::fromHex("0000000000000000")},
                        {0x10, 100, 0, QByteArray::fromHex("0102030405060708")}});
    table->selectRow(1);
    ASSERT_EQ(editor->message().id, 0x10u);
    // The row starts with the bytes 01 02, which read low byte first give 0x0201. The map holds
    // 0x1234 for the same signal.
    EXPECT_EQ(editor->message().signalList[0].rawValue, 0x0201u); // decoded from the row, not the map

    auto* table2 = editor->findChild<QTableWidget*>();
    auto* speed = qobject_cast<QLineEdit*>(table2->cellWidget(0, 2));
    ASSERT_NE(speed, nullptr);
    // Setting the text from code does not emit editingFinished, so the signal is sent by hand. The
    // value 255 is 0x00FF in 16 bits and is stored as FF 00, while the other six bytes of the row
    // stay as they were.
    speed->setText(QStringLiteral("255"));
    emit speed->editingFinished();
    EXPECT_EQ(table->item(1, 5)->text(), "FF 00 03 04 05 06 07 08");
    EXPECT_EQ(table->item(0, 5)->text(), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(dialog.getMessages()[1].data, QByteArray::fromHex("FF00030405060708"));

    // Data for another identifier than the current row's is ignored.
    emit editor->messageDataChanged(0x9, QByteArray(8, '\x11'));
    // Row 0 does hold identifier 0x9, yet it stays unchanged because row 1 is the current one.
    // Incoming data is matched against the current row, not searched for in the table.
    EXPECT_EQ(table->item(0, 5)->text(), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(table->item(1, 5)->text(), "FF 00 03 04 05 06 07 08");
}

} // namespace

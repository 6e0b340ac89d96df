// The message and signal selection dialog: sorting, check propagation,
// filters, results and pre-ticking, over a small map and a real file.

#include "DbcSelectTestData.h"
#include "HxTestSupport.h"

#include "dbc/ui/DbcMessageSelectDialog.h"

#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace DbcSelectTest;

namespace {

// Searches the whole widget tree under parent and returns the first button whose caption equals
// text exactly, or null if there is none. The tests click the result without a check, so a changed
// caption has to be changed here too.
QPushButton* button(QWidget& parent, const QString& text) {
    for (QPushButton* b : parent.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Members initialise in the order they are declared, and that order matters: the dialog is given a
// pointer to map, and tree and confirm are looked up inside the finished dialog. Moving map below
// dialog would hand over a pointer to an object not yet built. Each test gets a new fixture, so
// ticks and filters do not carry over.
class DbcMessageSelectDialogTest : public ::testing::Test {
protected:
    DbcMessageMap map = smallMap();
    DbcMessageSelectDialog dialog{&map};
    QTreeWidget* tree = dialog.findChild<QTreeWidget*>();
    QPushButton* confirm = button(dialog, QStringLiteral("Confirm"));

    // Fields are found by object name, since a line edit has no caption to search for.
    QLineEdit* filter(const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
    QTreeWidgetItem* item(const QString& name) { return messageItem(tree, name); }
};

// The ID column must sort by number: 0x9, 0x10, 0x100 and 0x1A0 are 9, 16, 256 and 416. Sorted as
// text, "0X9" would come last, because the character 9 follows 1.
TEST_F(DbcMessageSelectDialogTest, OpensSortedByIdAndSortsByNumberOrText) {
    EXPECT_EQ(dialog.windowTitle(), "Select DBC Messages and Signals");
    EXPECT_EQ(dialog.minimumSize(), QSize(640, 480));
    EXPECT_EQ(tree->headerItem()->text(1), "ID");
    EXPECT_EQ(topLevelTexts(tree, 1), QStringList({"0X9", "0X10", "0X100", "0X1A0"}));
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_TRUE(confirm->isDefault());
    EXPECT_EQ(item("Engine")->text(2), "ECU1");
    EXPECT_EQ(item("Engine")->childCount(), 4);
    // Signals keep the record's order while the ID column sorts; by text, a "Dup" entry would come
    // first.
    EXPECT_EQ(item("Engine")->child(0)->text(0), "EngineSpeed"); // no unit in this dialog

    tree->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(topLevelTexts(tree), QStringList({"Brake", "Engine", "Gear", "Status"}));
    // The record holds GearReq before GearPos, so GearPos in front shows that the sort reached the
    // children.
    EXPECT_EQ(item("Gear")->child(0)->text(0), "GearPos"); // children sort by text too
    tree->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(topLevelTexts(tree, 1), QStringList({"0X1A0", "0X100", "0X10", "0X9"}));
}

// Ticks travel both ways: a signal's tick recomputes its message, and a message's tick is written
// to its signals. Gear has two signals, so one tick gives a partial state and the second a full
// one.
TEST_F(DbcMessageSelectDialogTest, SignalTicksDriveTheMessageState) {
    QTreeWidgetItem* gear = item("Gear");
    gear->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(gear->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(confirm->isEnabled());
    gear->child(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(gear->checkState(0), Qt::Checked);
    gear->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(gear->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(gear->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(confirm->isEnabled());

    item("Brake")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(item("Brake")->child(0)->checkState(0), Qt::Checked);
    item("Engine")->child(0)->setCheckState(0, Qt::Checked);
    // A partly ticked message counts as selected: Engine has one of four signals ticked, and 0x10
    // is still reported.
    EXPECT_EQ(dialog.getSelectedMessageIds(), std::vector<uint32_t>({0x9, 0x10}));
    EXPECT_EQ(dialog.getSelectedSignals(),
              std::vector<SelectedSignal>({{0x9, "BrakePressure"}, {0x10, "EngineSpeed"}}));
}

// With no child to derive a state from, the message's own tick decides. Confirm is enabled
// although the list of selected signals is empty.
TEST_F(DbcMessageSelectDialogTest, AMessageWithoutSignalsCanBeTicked) {
    item("Status")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(item("Status")->checkState(0), Qt::Checked);
    EXPECT_TRUE(confirm->isEnabled());
    EXPECT_EQ(dialog.getSelectedMessageIds(), std::vector<uint32_t>({0x1A0}));
    EXPECT_TRUE(dialog.getSelectedSignals().empty());
}

// Each filter looks for a part of the text and ignores case. The ID filter works on the shown
// text, so "x10" finds 0X10 and 0X100 but not 0X1A0. Expected names stand in tree order, by
// ascending identifier.
TEST_F(DbcMessageSelectDialogTest, FiltersHideMessagesAndSelectAllReachesHiddenOnes) {
    struct Case {
        const char* field;
        QString text;
        QStringList shown;
    };
    const Case cases[] = {
        {"nameFilter", "ENG", {"Engine"}},
        {"idFilter", "0x1a", {"Status"}},
        {"idFilter", "1A0", {"Status"}},
        {"idFilter", "x10", {"Engine", "Gear"}},
        {"transmitterFilter", "ecu2", {"Brake", "Status"}},
        {"signalFilter", "gear", {"Gear"}},
        {"signalFilter", "rpm", {}}, // units are not searched
        {"signalFilter", "e", {"Brake", "Engine", "Gear"}}, // no message without signals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        filter(c.field)->setText(c.text);
        EXPECT_EQ(shownTopLevel(tree), c.shown);
        // Emptied so that the next case, which may use another field, is judged by its own text
        // alone.
        filter(c.field)->clear();
    }
    EXPECT_EQ(shownTopLevel(tree).size(), 4);

    filter("signalFilter")->setText(QStringLiteral("GearPos"));
    EXPECT_FALSE(item("Gear")->child(0)->isHidden()); // a shown message shows all its signals
    EXPECT_FALSE(item("Gear")->child(1)->isHidden());
    button(dialog, QStringLiteral("Select All"))->click();
    EXPECT_EQ(dialog.getSelectedMessageIds(), std::vector<uint32_t>({0x9, 0x10, 0x100, 0x1A0}));
    // Brake has 1 signal, Engine 4, Gear 2 and Status 0, which makes 7, although only Gear is
    // visible at this point.
    EXPECT_EQ(dialog.getSelectedSignals().size(), 7u);
    EXPECT_TRUE(confirm->isEnabled());
    button(dialog, QStringLiteral("Deselect All"))->click();
    EXPECT_TRUE(dialog.getSelectedMessageIds().empty());
    EXPECT_FALSE(confirm->isEnabled());
}

// Engine's children are EngineSpeed, EngineTemp, Dup and Dup, so index 2 is the first Dup. A
// request names a signal by message and name only and cannot tell the two apart; one entry ticks
// one of them. The unknown message 0x77 and the unknown signal "Missing" are passed over.
TEST_F(DbcMessageSelectDialogTest, PreTickingTicksTheFirstOfEqualNames) {
    dialog.setSelectedSignals({{0x10, "Dup"}, {0x10, "EngineTemp"}, {0x77, "EngineTemp"}, {0x9, "Missing"}});
    QTreeWidgetItem* engine = item("Engine");
    EXPECT_EQ(engine->child(2)->checkState(0), Qt::Checked);
    EXPECT_EQ(engine->child(3)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(engine->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(item("Brake")->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(confirm->isEnabled());
    // The result follows the order of the tree, not of the request, which named Dup first.
    EXPECT_EQ(dialog.getSelectedSignals(), std::vector<SelectedSignal>({{0x10, "EngineTemp"}, {0x10, "Dup"}}));
}

TEST_F(DbcMessageSelectDialogTest, CancelAndCloseReject) {
    button(dialog, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The second dialog is shown and closed as a window, with no button involved, and must end
    // with the same result.
    DbcMessageSelectDialog closed(&map);
    closed.show();
    closed.close();
    EXPECT_EQ(closed.result(), QDialog::Rejected);
}

TEST(DbcMessageSelectDialogRealFile, LargeFileFillsSortsAndCompletes) {
    const DbcMessageMap map =
        loadDbcMessageMap(HxTest::testDataPath(QStringLiteral("dbc/ford_lincoln_base_pt.dbc")), QStringLiteral("UTF-8"));
    // Has to stop the test on failure: firstKey() below needs a map with at least one entry.
    ASSERT_FALSE(map.isEmpty());
    DbcMessageSelectDialog dialog(&map);
    auto* tree = dialog.findChild<QTreeWidget*>();
    ASSERT_EQ(tree->topLevelItemCount(), map.size());
    uint32_t previous = 0;
    int signalItems = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        // The number is read from the item's user data, so this check does not depend on how the
        // identifier is written in the column.
        const uint32_t id = tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt();
        EXPECT_LE(previous, id);
        previous = id;
        signalItems += tree->topLevelItem(i)->childCount();
    }
    // Counted from the map on its own, to compare with the children found in the tree and later
    // with what "Select All" returns.
    int signalCount = 0;
    for (const DbcMessage& message : map)
        signalCount += int(message.signalList.size());
    EXPECT_EQ(signalItems, signalCount);

    auto* idFilter = dialog.findChild<QLineEdit*>(QStringLiteral("idFilter"));
    ASSERT_NE(idFilter->completer(), nullptr);
    const QString firstId = QStringLiteral("0x%1").arg(map.firstKey(), 0, 16);
    idFilter->completer()->setCompletionPrefix(firstId);
    EXPECT_GE(idFilter->completer()->completionCount(), 1);
    EXPECT_EQ(idFilter->completer()->filterMode(), Qt::MatchContains);

    // The order matters: "Deselect All" has something to clear only because "Select All" ran just
    // before it.
    const std::pair<const char*, int> ticks[] = {{"Select All", signalCount}, {"Deselect All", 0}};
    for (const auto& tick : ticks) {
        button(dialog, QLatin1String(tick.first))->click();
        EXPECT_EQ(int(dialog.getSelectedSignals().size()), tick.second);
    }
}

} // namespace

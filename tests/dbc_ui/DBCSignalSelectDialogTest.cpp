// The signal selection dialog: layout columns, multi- and single-message
// ticking, filters that search names but not units, results as full record
// copies and pre-ticking.

#include "DbcSelectTestData.h"
#include "HxTestSupport.h"

#include "dbc/ui/DBCSignalSelectDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace DbcSelectTest;

namespace {

// These tests drive the dialog through its own widgets: each builds a dialog over a message map,
// changes check states, filter boxes or a preselection, and reads back the tree, the count label
// and the returned selection. No event loop runs between a change and its check, so the dialog has
// to update during the call itself. Most of the tests share a small hand-made map whose row order
// and signal counts the expected values rely on; the last one uses a real DBC file.
class DBCSignalSelectDialogTest : public ::testing::Test {
protected:
    DbcMessageMap map = smallMap();

    // Holds one dialog and finds its widgets anew on each call. The map goes in by address, so it
    // is declared before the View and outlives it. The second argument is 1 for multi-message
    // ticking and 0 for single-message.
    struct View {
        explicit View(const DbcMessageMap& map, int multi) : dialog(&map, multi) {}
        DBCSignalSelectDialog dialog;
        QTreeWidget* tree() { return dialog.findChild<QTreeWidget*>(); }
        QString count() { return dialog.findChild<QLabel*>(QStringLiteral("countLabel"))->text(); }
        // Looked up by type alone, so the confirm button has to be the first push button the
        // search meets.
        bool confirmEnabled() { return dialog.findChild<QPushButton*>()->isEnabled(); }
        QTreeWidgetItem* item(const QString& name) { return messageItem(tree(), name); }
        // Sets both boxes, so an empty argument also clears what an earlier call left there.
        void filter(const QString& message, const QString& signal) {
            dialog.findChild<QLineEdit*>(QStringLiteral("messageFilter"))->setText(message);
            dialog.findChild<QLineEdit*>(QStringLiteral("signalFilter"))->setText(signal);
        }
    };
};

TEST_F(DBCSignalSelectDialogTest, OpensWithLayoutColumnsSortedById) {
    View v(map, 1);
    EXPECT_EQ(v.dialog.windowTitle(), "Select DBC Signals");
    // Sorted by value: as text, 0X10 would come before 0X9.
    EXPECT_EQ(topLevelTexts(v.tree(), 1), QStringList({"0X9", "0X10", "0X100", "0X1A0"}));
    EXPECT_EQ(topLevelTexts(v.tree(), 2), QStringList({"8", "8", "1", "2"}));
    EXPECT_EQ(v.count(), "Selected: 0");
    EXPECT_FALSE(v.confirmEnabled());
    const QTreeWidgetItem* speed = v.item("Engine")->child(0);
    const QStringList texts = {speed->text(0), speed->text(2), speed->text(3), speed->text(4), speed->text(5)};
    EXPECT_EQ(texts, QStringList({"EngineSpeed [rpm]", "16", "0", "Unsigned", "Little-Endian"}));
    EXPECT_EQ(v.item("Engine")->child(2)->text(0), "Dup");

    // Signals sort their size and start bit as numbers.
    v.tree()->sortByColumn(2, Qt::AscendingOrder);
    // Sorting moves rows without recreating them, so this pointer holds across both sorts while
    // the child indexes change meaning.
    QTreeWidgetItem* engine = v.item("Engine");
    // Text order would put 16 before 4.
    EXPECT_EQ(engine->child(0)->text(2), "4");
    EXPECT_EQ(engine->child(3)->text(2), "16");
    v.tree()->sortByColumn(3, Qt::DescendingOrder);
    EXPECT_EQ(engine->child(0)->text(3), "28");
    EXPECT_EQ(engine->child(3)->text(3), "0");
}

TEST_F(DBCSignalSelectDialogTest, MultiMessageModeKeepsOtherMessages) {
    View v(map, 1);
    v.item("Engine")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(v.count(), "Selected: 4");
    EXPECT_TRUE(v.confirmEnabled());
    // Child 1 is EngineTemp; three of the four Engine signals stay ticked.
    v.item("Engine")->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(v.item("Engine")->checkState(0), Qt::PartiallyChecked);
    v.item("Gear")->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(v.item("Engine")->checkState(0), Qt::PartiallyChecked);
    // Three from Engine plus one from Gear.
    EXPECT_EQ(v.count(), "Selected: 4");

    const DbcSignalSelection selection = v.dialog.getSelectedSignals();
    ASSERT_EQ(selection.size(), 2);
    std::vector<QString> engineNames;
    for (const DbcSignal& s : selection.value(0x10))
        engineNames.push_back(s.name);
    // Signals that share a name are both returned, in the order of the message.
    EXPECT_EQ(engineNames, std::vector<QString>({"EngineSpeed", "Dup", "Dup"}));
    EXPECT_EQ(selection.value(0x10).front().unit, "rpm"); // whole records
    EXPECT_EQ(selection.value(0x10).front().size, 16);
    EXPECT_EQ(selection.value(0x100).front().name, "GearReq");

    v.item("Gear")->child(0)->setCheckState(0, Qt::Unchecked);
    // A message with no ticked signal has no key at all, rather than an empty list.
    EXPECT_FALSE(v.dialog.getSelectedSignals().contains(0x100));
}

TEST_F(DBCSignalSelectDialogTest, SingleMessageModeUnticksOtherMessages) {
    View v(map, 0);
    v.item("Engine")->child(0)->setCheckState(0, Qt::Checked);
    v.item("Engine")->child(1)->setCheckState(0, Qt::Checked);
    v.item("Brake")->child(0)->setCheckState(0, Qt::Checked);
    // The tick on Brake clears both Engine ticks and the Engine row with them.
    EXPECT_EQ(v.item("Engine")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(v.item("Engine")->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(v.count(), "Selected: 1");
    v.item("Gear")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(v.item("Brake")->checkState(0), Qt::Unchecked);
    // Ticking the Gear row ticks its two signals, and the one from Brake drops out.
    EXPECT_EQ(v.count(), "Selected: 2");
    EXPECT_EQ(v.dialog.getSelectedSignals().keys(), QList<uint32_t>({0x100}));

    // A preselection is ticked in full even here.
    View pre(map, 0);
    // One signal from each of two messages, which ticking by hand would not allow in this mode.
    pre.dialog.setSelectedSignals({{0x10, {"EngineTemp"}}, {0x9, {"BrakePressure"}}});
    EXPECT_EQ(pre.count(), "Selected: 2");
}

TEST_F(DBCSignalSelectDialogTest, FiltersSearchNamesNotUnits) {
    View v(map, 1);
    // The unit is part of the row's text, "EngineSpeed [rpm]", so a search over the shown text
    // would wrongly find it.
    v.filter(QString(), QStringLiteral("rpm"));
    EXPECT_TRUE(shownTopLevel(v.tree()).isEmpty());
    v.filter(QString(), QStringLiteral("speed"));
    EXPECT_EQ(shownTopLevel(v.tree()), QStringList({"Engine"}));
    QTreeWidgetItem* engine = v.item("Engine");
    EXPECT_TRUE(engine->isExpanded());
    EXPECT_FALSE(engine->child(0)->isHidden());
    EXPECT_TRUE(engine->child(1)->isHidden());

    struct Case {
        QString message;
        QString signal;
        QStringList shown;
    };
    // The message filter matches part of the name or of the id, ignoring case: 0x10 finds both
    // 0X10 and 0X100. With both filters set, a message has to satisfy both.
    const Case cases[] = {
        {"1a0", "", {}}, // Status has no signals
        {"0x10", "", {"Engine", "Gear"}},
        {"gear", "", {"Gear"}},
        {"", "", {"Brake", "Engine", "Gear"}}, // messages without signals stay gone
        {"eng", "dup", {"Engine"}},
    };
    // All cases run on one dialog, so the empty pair also proves that rows hidden earlier come
    // back.
    for (const Case& c : cases) {
        v.filter(c.message, c.signal);
        EXPECT_EQ(shownTopLevel(v.tree()), c.shown) << c.message.toStdString() << "/" << c.signal.toStdString();
    }

    // Hidden ticks still count and are returned.
    v.item("Brake")->setCheckState(0, Qt::Checked);
    // Brake was already hidden by the last case when it was ticked, and this filter hides it too.
    v.filter(QStringLiteral("gear"), QString());
    EXPECT_EQ(v.count(), "Selected: 1");
    EXPECT_TRUE(v.dialog.getSelectedSignals().contains(0x9));
}

TEST_F(DBCSignalSelectDialogTest, PreselectionMatchesBareNames) {
    View v(map, 1);
    // Id 0x777 is not in the map and is passed over. Dup ticks both signals of that name, so the
    // count is 1 + 2 = 3.
    v.dialog.setSelectedSignals({{0x10, {"EngineSpeed", "Dup"}}, {0x777, {"EngineSpeed"}}, {0x9, {"brakepressure"}}});
    EXPECT_EQ(v.item("Engine")->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(v.item("Engine")->child(2)->checkState(0), Qt::Checked);
    EXPECT_EQ(v.item("Engine")->child(3)->checkState(0), Qt::Checked);
    EXPECT_EQ(v.item("Engine")->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(v.item("Brake")->checkState(0), Qt::Unchecked); // names compare case-sensitively
    EXPECT_EQ(v.count(), "Selected: 3");
    EXPECT_TRUE(v.confirmEnabled());
}

TEST_F(DBCSignalSelectDialogTest, ClosingRejects) {
    View v(map, 1);
    // QDialog turns a close into a reject only while it is visible.
    v.dialog.show();
    v.dialog.close();
    EXPECT_EQ(v.dialog.result(), QDialog::Rejected);
    DbcMessageMap empty;
    View none(empty, 1);
    EXPECT_EQ(none.tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(none.confirmEnabled());
}

} // namespace

namespace {

// Ticks every signal of a real file through the preselection and compares the result with the map,
// record by record.
TEST(DBCSignalSelectDialogRealFile, ResultCopiesTheRecordsOfTheMap) {
    const DbcMessageMap map =
        loadDbcMessageMap(HxTest::testDataPath(QStringLiteral("dbc/ford_lincoln_base_pt.dbc")), QStringLiteral("UTF-8"));
    // With an empty map the loops below would compare nothing and still pass.
    ASSERT_FALSE(map.isEmpty());
    DBCSignalSelectDialog dialog(&map, 1);
    auto* tree = dialog.findChild<QTreeWidget*>();
    ASSERT_EQ(tree->topLevelItemCount(), map.size());

    DbcSignalPreselection everything;
    int total = 0;
    for (const DbcMessage& message : map)
        for (const DbcSignal& signal : message.signalList) {
            // Messages without signals never get a key here.
            everything[message.id] << signal.name;
            ++total;
        }
    dialog.setSelectedSignals(everything);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("countLabel"))->text(), QStringLiteral("Selected: %1").arg(total));
    const DbcSignalSelection selection = dialog.getSelectedSignals();
    int returned = 0;
    for (auto it = selection.constBegin(); it != selection.constEnd(); ++it) {
        // On a const Qt map, [] returns a copy and inserts nothing; binding it to a reference
        // keeps the copy alive for this pass.
        const DbcMessage& message = map[it.key()];
        // Stops before the indexing below could run past the shorter list. Records are paired by
        // position, since names may repeat within a message.
        ASSERT_EQ(it.value().size(), message.signalList.size());
        for (size_t i = 0; i < it.value().size(); ++i) {
            const DbcSignal& copy = it.value()[i];
            const DbcSignal& original = message.signalList[i];
            EXPECT_EQ(copy.name, original.name);
            EXPECT_EQ(copy.unit, original.unit);
            EXPECT_EQ(copy.startBit, original.startBit);
            EXPECT_EQ(copy.factor, original.factor);
            EXPECT_EQ(copy.valueDescriptions, original.valueDescriptions);
        }
        returned += int(it.value().size());
    }
    // The loop visits only returned messages, so a message left out shows up here: one with 3
    // signals would leave the sum 3 short.
    EXPECT_EQ(returned, total);
}

} // namespace

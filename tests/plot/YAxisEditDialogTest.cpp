/*
 * Checks how YAxisEditDialog turns a map of signal configurations into two editable tables and
 * back again. The dialog is not shown: the tests set cells, check boxes and combo boxes directly,
 * call the slots, and read the outcome from signalConfigs. A signal joins a merge axis when its
 * row's combo box names that axis, and it takes at least two signals to make the axis truly
 * shared. Rows follow the key order of the map, so row 0 is A, row 1 is B and row 2 is C.
 */
#include "plot/YAxisEditDialog.h"

#include "hxcommon/UiPrompt.h"

#include <QColorDialog>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using RealTimePlot::SignalConfig;

namespace {

SignalConfig config(uint32_t id, const QString& name, double yMin, double yMax, bool visible = true) {
    SignalConfig c;
    c.name = c.signalName = name;
    c.messageId = id;
    c.yMin = yMin;
    c.yMax = yMax;
    c.visible = visible;
    c.color = Qt::green;
    return c;
}

// B starts hidden, and A's lower limit has one decimal more than a cell displays.
YAxisEditDialog::ConfigMap threeSignals() {
    return {{"0x1_A", config(1, "A", 0.1234567, 10)},
            {"0x2_B", config(2, "B", -5, 5, false)},
            {"0x3_C", config(3, "C", 0, 100)}};
}

TEST(YAxisEditDialog, RowsShowTheConfigurationsAndRoundRanges) {
    YAxisEditDialog dialog(threeSignals());
    EXPECT_EQ(dialog.windowTitle(), "Y Axis Editor");
    QTableWidget* table = dialog.signalTable();
    ASSERT_EQ(table->rowCount(), 3);
    // The signal table columns used in these tests are 0 for the visibility check box, 2 for the
    // id, 4 and 5 for the lower and upper limit, and 6 for the colour button.
    EXPECT_EQ(table->item(0, 2)->text(), "0x1");
    EXPECT_EQ(table->item(0, 4)->text(), "0.123457");
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dialog.axisNameCombo(0)->currentText(), "A");

    const auto result = dialog.signalConfigs(); // nothing edited
    // The result matches the displayed text, so the seventh decimal is lost even when nobody edits
    // the cell.
    EXPECT_DOUBLE_EQ(result.at("0x1_A").yMin, 0.123457);
    EXPECT_FALSE(result.at("0x2_B").visible);
}

TEST(YAxisEditDialog, AddCreatesTheFirstFreeNameWithTheDefaultRange) {
    auto configs = threeSignals();
    configs["0x1_A"].merged = true;
    configs["0x1_A"].name = "YAxis_1";
    configs["0x3_C"].merged = true;
    configs["0x3_C"].name = "YAxis_3";
    // The merge table is filled from the configurations flagged as merged; a single flagged signal
    // is enough to list its axis.
    YAxisEditDialog dialog(configs);
    EXPECT_EQ(dialog.mergeAxisNames(), (QStringList{"YAxis_1", "YAxis_3"}));
    dialog.onAddMergeAxis();
    // The gap between 1 and 3 is filled first, but the new axis is appended at the end, not sorted
    // in.
    EXPECT_EQ(dialog.mergeAxisNames().last(), "YAxis_2");
    QTableWidget* merge = dialog.mergeTable();
    EXPECT_EQ(merge->item(2, 1)->text(), "0");
    EXPECT_EQ(merge->item(2, 2)->text(), "65535");
    EXPECT_EQ(dialog.axisNameCombo(1)->findText("YAxis_2"), 3); // B's combo: B, YAxis_1, YAxis_3, YAxis_2
}

TEST(YAxisEditDialog, TwoSignalsOnOneMergeAxisShareItsRangeAndOneVisibleAxis) {
    YAxisEditDialog dialog(threeSignals());
    dialog.onAddMergeAxis(); // YAxis_1
    dialog.mergeTable()->item(0, 1)->setText("-20");
    dialog.mergeTable()->item(0, 2)->setText("20");
    dialog.axisNameCombo(1)->setCurrentText("YAxis_1"); // B (hidden)
    dialog.axisNameCombo(2)->setCurrentText("YAxis_1"); // C
    dialog.signalTable()->item(2, 0)->setCheckState(Qt::Unchecked);

    const auto result = dialog.signalConfigs();
    for (const char* key : {"0x2_B", "0x3_C"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(result.at(key).name, "YAxis_1");
        EXPECT_TRUE(result.at(key).merged);
        EXPECT_DOUBLE_EQ(result.at(key).yMin, -20.0);
        EXPECT_DOUBLE_EQ(result.at(key).yMax, 20.0);
    }
    // B came in hidden and C was unchecked above, yet a shared axis must stay visible through one
    // of its signals, here the first in key order.
    EXPECT_TRUE(result.at("0x2_B").visible);
    EXPECT_FALSE(result.at("0x3_C").visible);
    EXPECT_FALSE(result.at("0x1_A").merged);
}

TEST(YAxisEditDialog, OneSignalOnAMergeAxisOnlyRenamesIt) {
    YAxisEditDialog dialog(threeSignals());
    dialog.onAddMergeAxis();
    dialog.axisNameCombo(1)->setCurrentText("YAxis_1");
    // This text is not in the list, so it takes hold only because the combo box is editable.
    dialog.axisNameCombo(2)->setCurrentText("Typed Name");
    const auto result = dialog.signalConfigs();
    EXPECT_EQ(result.at("0x2_B").name, "YAxis_1");
    // A lone signal takes over the name only: it keeps its own range of -5 to 5 instead of the
    // merge axis default, and it stays hidden.
    EXPECT_FALSE(result.at("0x2_B").merged);
    EXPECT_FALSE(result.at("0x2_B").visible);
    EXPECT_DOUBLE_EQ(result.at("0x2_B").yMin, -5.0);
    EXPECT_EQ(result.at("0x3_C").name, "Typed Name");
    EXPECT_EQ(result.at("0x1_A").name, "A");
}

TEST(YAxisEditDialog, RemovingAMergeAxisResetsItsSignals) {
    auto configs = threeSignals();
    for (const char* key : {"0x1_A", "0x2_B"}) {
        configs[key].merged = true;
        configs[key].name = "Shared";
    }
    YAxisEditDialog dialog(configs);
    ASSERT_EQ(dialog.mergeAxisNames(), QStringList{"Shared"});
    // Removal works on the current row, so one has to be chosen first.
    dialog.mergeTable()->setCurrentCell(0, 0);
    dialog.onRemoveMergeAxis();
    EXPECT_TRUE(dialog.mergeAxisNames().isEmpty());
    EXPECT_EQ(dialog.mergeTable()->rowCount(), 0);
    EXPECT_EQ(dialog.axisNameCombo(0)->currentText(), "A");
    const auto result = dialog.signalConfigs();
    // The configuration arrived with the name Shared, so the restored A can only come from the
    // signal name.
    EXPECT_EQ(result.at("0x1_A").name, "A");
    EXPECT_FALSE(result.at("0x1_A").merged);
    EXPECT_EQ(result.at("0x2_B").name, "B");
    EXPECT_FALSE(result.at("0x2_B").merged);
}

TEST(YAxisEditDialog, ColourAndRangeEdits) {
    Common::ScriptedUiPrompt prompt;
    YAxisEditDialog dialog(threeSignals());
    // The handler must be in place before the click, because the colour dialog opens and is
    // answered within it.
    prompt.onDialog([](QDialog& shown) {
        auto& colours = dynamic_cast<QColorDialog&>(shown);
        EXPECT_EQ(colours.windowTitle(), "Select Color");
        EXPECT_EQ(colours.currentColor(), QColor(Qt::green));
        colours.setCurrentColor(QColor(10, 20, 30));
        return static_cast<int>(QDialog::Accepted);
    });
    qobject_cast<QPushButton*>(dialog.signalTable()->cellWidget(0, 6))->click();
    dialog.signalTable()->item(0, 5)->setText("abc");
    dialog.signalTable()->item(1, 0)->setCheckState(Qt::Checked);

    // From here on dialogs are cancelled, and C must keep its green.
    prompt.onDialog([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    dialog.onColorButtonClicked(dialog.signalTable(), 2);

    const auto result = dialog.signalConfigs();
    EXPECT_EQ(result.at("0x1_A").color, QColor(10, 20, 30));
    // Text that is not a number reads as 0; the former limit of 10 does not come back.
    EXPECT_DOUBLE_EQ(result.at("0x1_A").yMax, 0.0);
    EXPECT_TRUE(result.at("0x2_B").visible);
    EXPECT_EQ(result.at("0x3_C").color, QColor(Qt::green));
}

} // namespace

/*
 * Checks the dialog for picking LIN signals against a table of four frames: the rows it shows, the
 * rows its filters hide and the signals its ticks yield. Each fixture test gets its own dialog,
 * which is never shown; helpers find rows, filter fields and buttons by their text, and the
 * outcome is read back through selectedSignals. Filters change only which rows are visible, while
 * the ticks behind them stay.
 */
#include "plot/LdfSelectDialog.h"

#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// The frames differ in what the filters look at: 0x05 and 0x22 share a publisher, 0x01 and 0x10
// share the digit 1, and 0x22 has no signals at all.
LdfFrameMap makeFrames() {
    LdfFrameMap frames;
    const auto add = [&](uint8_t id, const QString& name, const QString& publisher, QStringList signalNames) {
        LdfFrame frame;
        frame.id = id;
        frame.name = name;
        frame.publisher = publisher;
        frame.length = 8;
        for (const QString& signalName : signalNames) {
            LdfSignal signal;
            signal.name = signalName;
            signal.size = 8;
            frame.frameSignals.insert(signalName, signal);
        }
        frames.insert(id, frame);
    };
    add(0x01, "MotorStatus", "Motor", {"MotorTemp", "MotorCurrent"});
    add(0x05, "Vehicle", "Master", {"VehicleSpeed", "Odometer"});
    add(0x10, "Door", "DoorNode", {"DoorOpen"});
    add(0x22, "Empty", "Master", {});
    return frames;
}

class LdfSelectDialogTest : public ::testing::Test {
protected:
    LdfSelectDialogTest() : dialog(&frames) {}

    // Column 1 holds the id as text with two hex digits, so callers ask for "0x05", not "0x5".
    // Gives null if no row matches exactly.
    QTreeWidgetItem* frameRow(const QString& id) const {
        const auto found = dialog.tree()->findItems(id, Qt::MatchExactly, 1);
        return found.isEmpty() ? nullptr : found.first();
    }
    QTreeWidgetItem* signalRow(const QString& frameId, const QString& name) const {
        QTreeWidgetItem* frame = frameRow(frameId);
        // The frame is tested in the loop condition, so an unknown frame id ends in null just like
        // an unknown signal name.
        for (int c = 0; frame && c < frame->childCount(); ++c)
            if (frame->child(c)->text(0) == name)
                return frame->child(c);
        return nullptr;
    }
    QLineEdit* filter(const char* placeholder) const {
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
            if (edit->placeholderText() == placeholder)
                return edit;
        return nullptr;
    }
    QPushButton* button(const QString& text) const {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Lists ids in tree order, so comparisons with it also check the order of the rows.
    std::vector<QString> visibleFrames() const {
        std::vector<QString> ids;
        for (int i = 0; i < dialog.tree()->topLevelItemCount(); ++i)
            if (!dialog.tree()->topLevelItem(i)->isHidden())
                ids.push_back(dialog.tree()->topLevelItem(i)->text(1));
        return ids;
    }

    // Has to stay declared before the dialog. Members are built in this order and destroyed in
    // reverse, so the table is filled before the dialog gets its address and outlives the dialog.
    LdfFrameMap frames = makeFrames();
    LdfSelectDialog dialog;
};

TEST_F(LdfSelectDialogTest, TreeRowsAndCompletion) {
    EXPECT_EQ(dialog.windowTitle(), "Select LDF Frames and Signals");
    ASSERT_EQ(dialog.tree()->topLevelItemCount(), 4);
    QTreeWidgetItem* vehicle = frameRow("0x05");
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->text(0), "Vehicle");
    EXPECT_EQ(vehicle->text(2), "Master");
    EXPECT_EQ(vehicle->text(3), "8");
    EXPECT_EQ(vehicle->child(0)->text(0), "Odometer"); // ascending by name
    // A signal row carries the id of its frame as a number in its user data, here 5 for 0x05.
    EXPECT_EQ(vehicle->child(1)->data(0, Qt::UserRole).toInt(), 5);

    const auto* model = qobject_cast<QStringListModel*>(filter("Filter by frame ID (hex)")->completer()->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->stringList(), (QStringList{"0x01", "0x05", "0x10", "0x22"}));
    EXPECT_FALSE(button("Add Selected Signals")->isEnabled());
}

TEST_F(LdfSelectDialogTest, Filters) {
    struct Case {
        const char* placeholder;
        const char* text;
        std::vector<QString> visible;
    };
    // Matching ignores case and works anywhere in the text: "or" is found in MotorStatus and in
    // Door. For ids, "1" fits both 0x01 and 0x10, while "0x1" fits only 0x10.
    const Case cases[] = {
        {"Filter by signal name", "SPEED", {"0x05"}},
        {"Filter by frame ID (hex)", "1", {"0x01", "0x10"}},
        {"Filter by frame ID (hex)", "0x1", {"0x10"}},
        {"Filter by publisher", "master", {"0x05", "0x22"}},
        {"Filter by frame name", "or", {"0x01", "0x10"}},
        {"Filter by signal name", "o", {"0x01", "0x05", "0x10"}}, // a frame without signals never matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.placeholder) + " " + c.text);
        filter(c.placeholder)->setText(c.text);
        EXPECT_EQ(visibleFrames(), c.visible);
        // Cleared before the next case, so that each case is judged by its own filter alone.
        filter(c.placeholder)->clear();
    }
}

TEST_F(LdfSelectDialogTest, SelectAllActsOnVisibleFramesOnly) {
    // Only 0x01 is published by Motor, so it is the one visible frame when Select All is clicked.
    filter("Filter by publisher")->setText("Motor");
    button("Select All")->click();
    filter("Filter by publisher")->clear();
    EXPECT_EQ(frameRow("0x01")->checkState(0), Qt::Checked);
    EXPECT_EQ(frameRow("0x05")->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(button("Add Selected Signals")->isEnabled());
    const auto selected = dialog.selectedSignals();
    // Ticking the frame took both of its signals along, MotorTemp and MotorCurrent.
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].messageId, 1u);
    button("Deselect All")->click();
    EXPECT_TRUE(dialog.selectedSignals().empty());
    EXPECT_FALSE(button("Add Selected Signals")->isEnabled());
}

TEST_F(LdfSelectDialogTest, CheckingFramesAndSignals) {
    QTreeWidgetItem* speed = signalRow("0x05", "VehicleSpeed");
    speed->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(button("Add Selected Signals")->isEnabled());
    EXPECT_EQ(frameRow("0x05")->checkState(0), Qt::Unchecked); // the frame does not follow
    speed->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(button("Add Selected Signals")->isEnabled());

    frameRow("0x01")->setCheckState(0, Qt::Checked);
    // Takes back one of the two signals ticked through their frame. The frame stays ticked, yet
    // only MotorTemp is returned, so the result follows the ticks of the signals.
    signalRow("0x01", "MotorCurrent")->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(frameRow("0x01")->checkState(0), Qt::Checked);
    auto selected = dialog.selectedSignals();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].signalName, "MotorTemp");

    // Hidden rows still count.
    filter("Filter by frame name")->setText("Door");
    selected = dialog.selectedSignals();
    ASSERT_EQ(selected.size(), 1u);
}

TEST_F(LdfSelectDialogTest, PreCheckingByLowByteAndName) {
    // 0x105 has the low byte 0x05 and finds VehicleSpeed. Frame 0x10 has no signal called Unknown,
    // and DoorOpen belongs to 0x10 rather than 0x22, so these two tick nothing.
    dialog.setSelectedSignals({{0x105, "VehicleSpeed"}, {0x10, "Unknown"}, {0x22, "DoorOpen"}});
    const auto selected = dialog.selectedSignals();
    ASSERT_EQ(selected.size(), 1u);
    // The id comes back as that of the frame in the table, 5, and not as the 0x105 passed in.
    EXPECT_EQ(selected[0].messageId, 5u);
    EXPECT_EQ(selected[0].signalName, "VehicleSpeed");
    EXPECT_TRUE(button("Add Selected Signals")->isEnabled());
}

TEST(LdfSelectDialogEmpty, EmptyTableGivesAnEmptyTree) {
    LdfFrameMap none;
    LdfSelectDialog dialog(&none);
    EXPECT_EQ(dialog.tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.selectedSignals().empty());
}

} // namespace

/*
 * Checks the channel selection dialog in its two modes: picking one opened channel, and editing a
 * filter of many channels. Each test fills the shared store with devices and their opened flags
 * before it builds the dialog, which takes its tree from there. Choices are made on the buttons or
 * device items, and the result is read from the signal that the confirm button emits. Buttons are
 * addressed by their position among the shown ones, which in pick mode can differ from the channel
 * number.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

// Lets the filter travel in a QVariant, which the signal spy stores and filterOf unpacks. The
// macro specialises a Qt template and so must stand outside any namespace.
Q_DECLARE_METATYPE(HxVciChannelFilter)

namespace {

using Dialog = HxVciChannelSelectDialog;

class ChannelSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The spy needs the type known at run time to record the signal's argument. Registering it
        // again for each test does no harm.
        qRegisterMetaType<HxVciChannelFilter>();
        store().clear();
    }
    void TearDown() override { store().clear(); }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    // Channels start closed, and openCan lists the CAN channels to mark open, counted from 0. The
    // device's own flag is set apart from them, so a device can be open with no open channel.
    static void addDevice(int index, int can, int lin, bool opened = false, std::initializer_list<int> openCan = {}) {
        HxVciDeviceConfig device;
        device.canChannels.resize(size_t(can));
        device.linChannels.resize(size_t(lin));
        ASSERT_EQ(store().addDevice(index, device), 0);
        store().setDeviceOpened(index, opened);
        for (int channel : openCan)
            store().setChannelStatus(index, HxVciProtocolCan, channel, 1);
    }
    // Takes the oldest emission out of the spy, so each call reads the next one. The spy must hold
    // at least one.
    static HxVciChannelFilter filterOf(QSignalSpy& spy) {
        return spy.takeFirst().at(0).value<HxVciChannelFilter>();
    }
};

TEST_F(ChannelSelectTest, PickModeEmitsTheLastChoiceOnce) {
    addDevice(0, 4, 0, true, {0, 1});
    addDevice(1, 4, 0, true, {0, 2});
    addDevice(2, 4, 0, false);
    Dialog dialog(HxVciWindowCan, Dialog::PickOpenedChannel, {});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select an Opened CAN Channel"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dialog.selectAllButton()->isHidden());
    EXPECT_EQ(dialog.tree()->topLevelItemCount(), 2); // the closed device is absent
    ASSERT_EQ(dialog.channelButtons(1).size(), 2u);   // only open channels: CAN1, CAN3
    EXPECT_EQ(dialog.channelButtons(1)[1]->text(), QStringLiteral("CAN3"));

    QSignalSpy spy(&dialog, &Dialog::sigChannelSelected);
    // Position 1 on device 0 is channel 1, but on device 1 it is channel 2, because only channels
    // 0 and 2 are open there. The signal must carry the channel number, so 1 and 2 are expected
    // below.
    dialog.channelButtons(0)[1]->setChecked(true);
    dialog.channelButtons(1)[1]->setChecked(true); // a later choice on another device wins
    EXPECT_FALSE(dialog.channelButtons(0)[1]->isChecked());
    dialog.confirmButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The choice is one channel or none: clicking the chosen channel again keeps
// it, and OK is offered only while a channel is chosen, so the dialog never
// reports a channel the screen does not show as ticked.
TEST_F(ChannelSelectTest, PickModeReportsOnlyTheTickedChannel) {
    addDevice(0, 2, 0, true, {0, 1});
    addDevice(1, 2, 0, true, {0});
    Dialog dialog(HxVciWindowCan, Dialog::PickOpenedChannel, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.confirmButton()->isEnabled()); // nothing chosen yet
    QAbstractButton* chosen = dialog.channelButtons(0)[1];
    // A real mouse click takes the path a user takes, including the toggle on a second click,
    // which setChecked above does not exercise.
    QTest::mouseClick(chosen, Qt::LeftButton);
    EXPECT_TRUE(chosen->isChecked());
    EXPECT_TRUE(dialog.confirmButton()->isEnabled());
    QTest::mouseClick(chosen, Qt::LeftButton); // again: still the choice
    EXPECT_TRUE(chosen->isChecked());
    QTest::mouseClick(dialog.channelButtons(1)[0], Qt::LeftButton); // another device's channel
    EXPECT_FALSE(chosen->isChecked());
    EXPECT_TRUE(dialog.channelButtons(1)[0]->isChecked());

    QSignalSpy spy(&dialog, &Dialog::sigChannelSelected);
    dialog.confirmButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 0);
}

TEST_F(ChannelSelectTest, EmptyListsShowTheHintAndDisableConfirm) {
    struct Case {
        int mode;
        bool withClosedDevice;
        const char* hint;
    };
    // An open device is not enough for pick mode, which needs an open channel. Filter mode also
    // lists closed devices, so it is empty only when the store is.
    const Case cases[] = {
        {Dialog::PickOpenedChannel, true,
         "<b>No opened channels available.</b><br>Please open a device channel first."},
        {Dialog::FilterEditor, false, "<b>No devices found.</b>"},
    };
    for (const Case& c : cases) {
        store().clear();
        if (c.withClosedDevice)
            addDevice(0, 2, 0, true); // open device, no open channel
        Dialog dialog(HxVciWindowCan, c.mode, {});
        // isHidden() tells whether the widget itself was hidden. The dialog is never shown here,
        // so isVisible() would be false for the hint as well.
        EXPECT_TRUE(dialog.tree()->isHidden());
        EXPECT_FALSE(dialog.hintLabel()->isHidden());
        EXPECT_EQ(dialog.hintLabel()->text(), QLatin1String(c.hint));
        EXPECT_FALSE(dialog.confirmButton()->isEnabled());
    }
}

TEST_F(ChannelSelectTest, FilterRoundTripUntickAndSelectNone) {
    addDevice(0, 4, 0, true, {1});
    addDevice(1, 2, 0, false);
    // The filter maps a device index to its chosen channels, here channel 1 of device 0.
    Dialog dialog(HxVciWindowCan, Dialog::FilterEditor, HxVciChannelFilter{{0, {1}}});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Device/Channel Filter"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("Apply"));
    // One ticked channel out of four is enough for the device to show as fully checked; there is
    // no partial state. Only the device with a choice opens expanded.
    EXPECT_EQ(dialog.deviceItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(dialog.deviceItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(dialog.deviceItem(0)->isExpanded());
    EXPECT_FALSE(dialog.deviceItem(1)->isExpanded());
    const auto buttons = dialog.channelButtons(0);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(std::vector<bool>({buttons[0]->isChecked(), buttons[1]->isChecked(), buttons[2]->isChecked(),
                                 buttons[3]->isChecked()}),
              std::vector<bool>({false, true, false, false}));
    // Closed channels are grey in filter mode.
    EXPECT_EQ(buttons[0]->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::gray));

    QSignalSpy spy(&dialog, &Dialog::sigUpdateFilters);
    // Apply still works on the same dialog after it has been accepted, so this test presses it
    // three times and reads one emission each time.
    dialog.confirmButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(filterOf(spy), (HxVciChannelFilter{{0, {1}}}));

    // Ticking a device ticks all its channels; unticking the last channel
    // unticks the device.
    dialog.deviceItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(dialog.channelButtons(1)[1]->isChecked());
    // Channel 1 was the only one ticked on device 0. The device then drops out of the filter
    // entirely instead of staying with an empty list.
    buttons[1]->setChecked(false);
    EXPECT_EQ(dialog.deviceItem(0)->checkState(0), Qt::Unchecked);
    dialog.confirmButton()->click();
    EXPECT_EQ(filterOf(spy), (HxVciChannelFilter{{1, {0, 1}}}));

    // Everything is ticked first, so that selecting none has something to clear. An empty filter
    // can still be applied.
    dialog.selectAllButton()->click();
    dialog.selectNoneButton()->click();
    dialog.confirmButton()->click();
    EXPECT_TRUE(filterOf(spy).empty());
}

TEST_F(ChannelSelectTest, LinFamilyListsLinChannelsAndTenChannelsMakeTwoRows) {
    addDevice(0, 10, 3, false);
    {
        // The window type decides the family: this one lists the device's three LIN channels and
        // none of its ten CAN channels.
        Dialog dialog(HxVciWindowLdf, Dialog::FilterEditor, {});
        const auto buttons = dialog.channelButtons(0);
        ASSERT_EQ(buttons.size(), 3u);
        EXPECT_EQ(buttons[2]->text(), QStringLiteral("LIN3"));
    }
    Dialog dialog(HxVciWindowCan, Dialog::FilterEditor, {});
    const auto buttons = dialog.channelButtons(0);
    ASSERT_EQ(buttons.size(), 10u);
    EXPECT_EQ(buttons[8]->text(), QStringLiteral("CAN9"));
    // Row 2 starts with channel 9: same x as channel 1, lower y.
    dialog.show();
    EXPECT_EQ(buttons[8]->geometry().x(), buttons[0]->geometry().x());
    EXPECT_GT(buttons[8]->geometry().y(), buttons[0]->geometry().y());
    // A row holds eight buttons: position 7 (CAN8) still sits level with the first, and position 8
    // (CAN9) begins the next row.
    EXPECT_EQ(buttons[7]->geometry().y(), buttons[0]->geometry().y());
}

} // namespace

/*
 * Checks the device list widget: adding by form, removing, clearing, scanning, and how a device's
 * state is drawn. The widget works on the shared store, and its questions, messages and add form
 * go through a scripted prompt. A test therefore sets the answer or the form handler first, then
 * clicks, then reads the store, the list and the recorded prompts. Devices put straight into the
 * store reach the list only through refreshDeviceList().
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciTypes.h"
#include "resource/HxResources.h"
#include "vci/ui/HxVciDeviceWidget.h"

using Kind = Common::UiPrompt::Kind;

namespace {

class DeviceWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        HxResources::initialize();
        store().clear();
    }
    void TearDown() override { store().clear(); }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    // Writes to the store only and does not tell the widget.
    static void addDevice(int index, int can = 2, int lin = 1) {
        HxVciDeviceConfig device;
        device.canChannels.resize(size_t(can));
        device.linChannels.resize(size_t(lin));
        ASSERT_EQ(store().addDevice(index, device), 0);
    }
    // Fills the add form and presses OK.
    void addByForm(int index, int can, int lin, int* proposed = nullptr) {
        // The handler runs inside the click below, while the form is open, so it must be set
        // first. It finds the boxes by object name, which ties these names to the form. The
        // captured pointer is written during that click and has to stay valid until then.
        prompt.onDialog([=](QDialog& dialog) {
            auto* indexBox = dialog.findChild<QSpinBox*>(QStringLiteral("deviceIndexBox"));
            if (proposed)
                *proposed = indexBox->value();
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Virtual Device"));
            // A negative index leaves the form's own proposal in place.
            if (index >= 0)
                indexBox->setValue(index);
            dialog.findChild<QSpinBox*>(QStringLiteral("canChannelsBox"))->setValue(can);
            dialog.findChild<QSpinBox*>(QStringLiteral("linChannelsBox"))->setValue(lin);
            return int(QDialog::Accepted);
        });
        widget.addButton()->click();
    }
    Common::ScriptedUiPrompt prompt;
    // Built before SetUp runs, so it has not seen what a test adds later. Being declared after the
    // prompt, it is also destroyed before it.
    HxVciDeviceWidget widget;
};

TEST_F(DeviceWidgetTest, AddProposesTheFirstFreeIndex) {
    struct Case {
        std::vector<int> present;
        int proposed;
    };
    // The lowest gap wins: with 0, 1 and 3 present it is 2, and with only 1 present it is 0.
    const Case cases[] = {{{}, 0}, {{0, 1, 3}, 2}, {{1}, 0}};
    for (const Case& c : cases) {
        store().clear();
        for (int index : c.present)
            addDevice(index);
        EXPECT_EQ(HxVciDeviceWidget::proposedDeviceIndex(store()), c.proposed);
    }
    store().clear();
    // With indexes 0 to 15 all taken there is no gap. The form then proposes 15, and accepting it
    // must end in a warning, not in a replaced device.
    for (int index = 0; index < 16; ++index)
        addDevice(index);
    widget.refreshDeviceList();
    int proposed = -1;
    addByForm(-1, 8, 8, &proposed);
    EXPECT_EQ(proposed, 15);
    ASSERT_EQ(prompt.count(Kind::Warning), 1);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, QStringLiteral("Add Failed"));
    EXPECT_EQ(prompt.last(Kind::Warning)->text, QStringLiteral("Device with index 15 already exists."));
}

TEST_F(DeviceWidgetTest, AddedDevicesGetTheirChannelsAndAreSelected) {
    QSignalSpy selected(&widget, &HxVciDeviceWidget::deviceSelected);
    // Zero channels of either kind is a valid device.
    addByForm(4, 0, 0);
    ASSERT_TRUE(store().hasDevice(4));
    EXPECT_EQ(store().canChannelCount(4), 0);
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Virtual device 4 added."));
    EXPECT_EQ(widget.selectedDeviceIndex(), 4);
    ASSERT_FALSE(selected.isEmpty());
    // Only the last emission matters, as rebuilding the list may change the selection more than
    // once.
    EXPECT_EQ(selected.last().at(0).toInt(), 4);
    // Empty channel rows in the tooltip, the address from the settings.
    const QString tip = widget.deviceList()->item(0)->toolTip();
    EXPECT_TRUE(tip.contains(QString::fromStdString(HxVciNetworkSettings::getInstance().deviceAddress(4))));
    EXPECT_TRUE(tip.contains(QStringLiteral("<span class='label'>CAN:</span></div>")));

    addByForm(5, 1, 2);
    // The first LIN channel of a new device becomes the master and the second a slave.
    EXPECT_EQ(store().channelConfig(5, HxVciProtocolLin, 0)->type, QStringLiteral("Master"));
    EXPECT_EQ(store().channelConfig(5, HxVciProtocolLin, 1)->type, QStringLiteral("Slave"));

    // Cancel adds nothing.
    prompt.onDialog([](QDialog&) { return int(QDialog::Rejected); });
    widget.addButton()->click();
    EXPECT_EQ(store().deviceIndexes().size(), 2u);
}

TEST_F(DeviceWidgetTest, RemoveAndClearAskFirst) {
    // Has to come first in this test, because the prompt keeps its requests and the check below
    // wants none at all.
    widget.clearButton()->click(); // empty list: nothing asked
    EXPECT_TRUE(prompt.requests().empty());

    addDevice(2);
    widget.refreshDeviceList();
    widget.selectRow(0);
    // Created after the row is selected, so that selection is not counted. The single emission
    // expected below is the -1 that removal sends for "no device".
    QSignalSpy selected(&widget, &HxVciDeviceWidget::deviceSelected);
    widget.removeButton()->click(); // default answer: No
    EXPECT_TRUE(store().hasDevice(2));
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Remove Device"));
    EXPECT_EQ(prompt.last(Kind::Question)->text,
              QStringLiteral("Are you sure you want to remove Device 2?\nIf it is running, it will be closed."));

    // The unanswered question above counted as No, so the removal needs an explicit Yes.
    prompt.answerButton(QMessageBox::Yes);
    widget.removeButton()->click();
    EXPECT_FALSE(store().hasDevice(2));
    EXPECT_EQ(widget.deviceList()->count(), 0);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), -1);
    EXPECT_TRUE(QFile::exists(HxVciConfigManager::configFilePath()));

    addDevice(1);
    addDevice(3);
    widget.refreshDeviceList();
    prompt.answerButton(QMessageBox::Yes);
    widget.clearButton()->click();
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Clear Devices"));
    EXPECT_TRUE(store().deviceIndexes().empty());
    EXPECT_EQ(selected.last().at(0).toInt(), -1);
}

TEST_F(DeviceWidgetTest, RemoveAndClearShowAFailedSave) {
    const QString file = HxVciConfigManager::configFilePath();
    QFile::remove(file);
    // Puts a folder with something in it where the configuration file belongs, so saving fails.
    // The file is removed first because a folder cannot be made under the same name.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocker"))); // the write cannot replace a folder
    addDevice(1);
    addDevice(2);
    widget.refreshDeviceList();
    widget.selectRow(0);
    prompt.answerButton(QMessageBox::Yes);
    widget.removeButton()->click();
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_TRUE(prompt.last(Kind::Critical)->text.contains(file)) << prompt.last(Kind::Critical)->text.toStdString();
    // The failed save is reported with the file's path, but the removal itself stands: one of the
    // two devices is left in the list.
    EXPECT_EQ(widget.deviceList()->count(), 1);

    prompt.answerButton(QMessageBox::Yes);
    widget.clearButton()->click();
    EXPECT_EQ(prompt.count(Kind::Critical), 2);
    EXPECT_TRUE(prompt.last(Kind::Critical)->text.contains(file));
    // Frees the path again, so that later tests can save.
    QDir(file).removeRecursively();
}

TEST_F(DeviceWidgetTest, LampsAndTextColoursFollowTheOpenedFlag) {
    addDevice(0);
    widget.refreshDeviceList();
    // Kept across the update below: updateDeviceItem() changes the existing item, so the same
    // pointer shows the new colour, lamp and tooltip.
    QListWidgetItem* item = widget.deviceList()->item(0);
    EXPECT_EQ(item->text(), QStringLiteral("Device 0"));
    EXPECT_EQ(item->foreground().color(), QColor(Qt::gray));
    const qint64 offKey = item->icon().pixmap(12, 12).toImage().cacheKey();
    store().setDeviceOpened(0, true);
    widget.updateDeviceItem(0);
    EXPECT_EQ(item->foreground().color(), QColor(Qt::black));
    EXPECT_NE(item->icon().pixmap(12, 12).toImage().cacheKey(), offKey);
    EXPECT_TRUE(item->toolTip().contains(QStringLiteral("Opened")));
}

TEST_F(DeviceWidgetTest, ScanFindingNothingSaysSo) {
    // Discovery on an address nobody answers (loopback only).
    HxVciNetworkSettings& net = HxVciNetworkSettings::getInstance();
    ASSERT_TRUE(net.setDiscoveryAddress("127.0.0.1"));
    ASSERT_TRUE(net.setDiscoveryPort(9));
    ASSERT_TRUE(net.setDiscoveryInterfaces({"127.0.0.1"}));
    // The scan has finished when click() returns, so its result can be checked right away.
    widget.scanButton()->click();
    // Drops the discovery settings made above before the first check that could end the test, as
    // the settings object is shared by the whole process.
    net.reloadFromEnvironment();
    ASSERT_EQ(prompt.count(Kind::Information), 1);
    EXPECT_EQ(prompt.last(Kind::Information)->title, QStringLiteral("Scan Result"));
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("No new devices were found."));
    // The widget must be usable again after the scan, also when nothing was found.
    EXPECT_TRUE(widget.isEnabled());
}

} // namespace

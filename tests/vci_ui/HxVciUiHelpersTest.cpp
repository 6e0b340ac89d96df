/*
 * Checks the combo boxes and the tooltip used to pick devices, channels and frame types. What they
 * offer follows from the shared configuration store: which devices exist, how many channels they
 * have and which are open. The device picker also asks HxVciDeviceManager who is using a device,
 * and prefers one without clients. The fixture therefore clears both singletons, and its parent
 * widget owns the boxes that the tests create.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>

#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HxVciUiHelpers.h"

namespace {

// Writes each item as text=data so that a whole box can be compared in one step. Items without
// data become "none", because toInt would turn them into 0 and make them look like a real value.
QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        items << (data.isValid() ? QStringLiteral("%1=%2").arg(combo->itemText(i)).arg(data.toInt())
                                 : QStringLiteral("%1=none").arg(combo->itemText(i)));
    }
    return items;
}

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override { store().clear(); }
    void TearDown() override {
        store().clear();
        // Clients are counted in a singleton; one left on device 0 would change the preselected
        // device in later tests. All 16 indexes are cleared, whichever the test used.
        for (int i = 0; i < 16; ++i)
            HxVciDeviceManager::getInstance().removeClient(i);
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    // Returns void because ASSERT_EQ needs that. A failure ends only this helper, not the test
    // that called it.
    static void addDevice(int index, int can, int lin) {
        HxVciDeviceConfig config;
        config.canChannels.resize(size_t(can));
        config.linChannels.resize(size_t(lin));
        ASSERT_EQ(store().addDevice(index, config), 0);
    }
    // Qt deletes child widgets with their parent, so the boxes live as long as the fixture and no
    // test has to free them.
    QWidget parent;
};

TEST_F(PickerTest, ProtocolNames) {
    // Only 5 and 17 are LIN; other numbers fall back to CAN, even one like 99 that is not a known
    // type.
    for (uint8_t type : {5, 17})
        EXPECT_EQ(protocolName(type), "LIN");
    for (uint8_t type : {0, 1, 15, 16, 99})
        EXPECT_EQ(protocolName(type), "CAN");
}

TEST_F(PickerTest, FrameTypeAndIdFormatItems) {
    // The item data is the CAN flags value itself: 64 is 0x40 for FD, and 72 adds 0x08 for bit
    // rate switching.
    EXPECT_EQ(itemsOf(createFrameTypeComboBox(1, false, &parent)), QStringList({"CAN=0", "CANFD=64", "CANFDBRS=72"}));
    // The second argument adds a first item with no text and no data, a choice that stands for no
    // type at all.
    EXPECT_EQ(itemsOf(createFrameTypeComboBox(16, true, &parent)),
              QStringList({"=none", "CAN=0", "CANFD=64", "CANFDBRS=72"}));
    EXPECT_EQ(itemsOf(createFrameTypeComboBox(17, true, &parent)), QStringList({"=none", "Standard=0", "Enhanced=1"}));
    EXPECT_EQ(itemsOf(createFrameTypeComboBox(15, false, &parent)), QStringList());
    EXPECT_EQ(itemsOf(createIdFormatComboBox(1, false, &parent)), QStringList({"Standard=0", "Extend=1"}));
    // LIN has no identifier format to choose from, so only the blank item remains.
    EXPECT_EQ(itemsOf(createIdFormatComboBox(5, true, &parent)), QStringList({"=none"}));
}

TEST_F(PickerTest, EmptyStoreGivesEmptyPickers) {
    QComboBox* devices = createDeviceComboBox(15, &parent);
    EXPECT_EQ(devices->count(), 0);
    // With no items nothing is selected, so callers must be ready for an index of -1.
    EXPECT_EQ(devices->currentIndex(), -1);
    EXPECT_EQ(createChannelComboBox(1, 0, &parent)->count(), 0);
}

TEST_F(PickerTest, ChannelItemsAndSelection) {
    addDevice(0, 4, 2);
    QComboBox* can = createChannelComboBox(1, 0, &parent);
    EXPECT_EQ(itemsOf(can), QStringList({"CAN1=0", "CAN2=1", "CAN3=2", "CAN4=3"}));
    EXPECT_EQ(itemsOf(createChannelComboBox(17, 0, &parent)), QStringList({"LIN1=0", "LIN2=1"}));

    // The last argument is the channel index stored as item data, while the label counts from one:
    // 2 selects CAN3.
    selectChannelComboItem(can, 1, 2);
    EXPECT_EQ(can->currentText(), "CAN3");
    // Channel 8 is not in the list of four, so an item for it is appended and selected. This keeps
    // a saved channel visible even when the device has fewer.
    selectChannelComboItem(can, 1, 8);
    EXPECT_EQ(can->count(), 5);
    EXPECT_EQ(can->currentText(), "CAN9");
    EXPECT_EQ(can->currentData().toInt(), 8);
    // Values outside 0 to 8 are ignored: nothing is appended and the previous selection stays.
    for (int outside : {9, -1}) {
        selectChannelComboItem(can, 1, outside);
        EXPECT_EQ(can->count(), 5);
        EXPECT_EQ(can->currentText(), "CAN9");
    }
    selectChannelComboItem(nullptr, 1, 0); // harmless
}

TEST_F(PickerTest, DeviceListFollowsOpenChannelsAndPrefersUnusedDevices) {
    addDevice(0, 2, 1);
    addDevice(3, 2, 1);
    addDevice(5, 2, 1);
    // Arguments are device, protocol, channel and status. Devices 0 and 3 get an open CAN channel,
    // device 5 only an open LIN channel, so each bus has its own list of candidates.
    store().setChannelStatus(0, 1, 1, 1);
    store().setChannelStatus(3, 1, 0, 1);
    store().setChannelStatus(5, 5, 0, 1);

    EXPECT_EQ(itemsOf(createDeviceComboBox(1, &parent)), QStringList({"Device 0=0", "Device 3=3"}));
    EXPECT_EQ(itemsOf(createDeviceComboBox(16, &parent)), QStringList({"Device 0=0", "Device 3=3"}));
    EXPECT_EQ(itemsOf(createDeviceComboBox(5, &parent)), QStringList({"Device 5=5"}));
    // Type 15 accepts an open channel on either bus, so all three devices appear; type 2 on the
    // next line matches none.
    EXPECT_EQ(itemsOf(createDeviceComboBox(15, &parent)), QStringList({"Device 0=0", "Device 3=3", "Device 5=5"}));
    EXPECT_EQ(createDeviceComboBox(2, &parent)->count(), 0);

    // A device with a client counts as in use, so the preselection moves on to device 3, although
    // device 0 still comes first in the list.
    HxVciDeviceManager::getInstance().addClient(0);
    QComboBox* combo = createDeviceComboBox(1, &parent);
    EXPECT_EQ(combo->currentText(), "Device 3") << "the first device without users is preselected";
    EXPECT_TRUE(combo->toolTip().isEmpty()) << "the first fill sets no tooltip";
    // Moves from the second item to the first, a real change of index; that is what fills in the
    // tooltip.
    combo->setCurrentIndex(0);
    EXPECT_EQ(combo->toolTip(), HxVciConfigManager::deviceIp(0));

    HxVciDeviceManager::getInstance().addClient(3);
    EXPECT_EQ(createDeviceComboBox(1, &parent)->currentText(), "Device 0") << "all used: the first one";
}

TEST_F(PickerTest, DeviceTooltip) {
    addDevice(2, 4, 2);
    // Opens the second CAN channel only. The device itself stays closed, so the tooltip shows
    // Closed in the status row and still marks channel [2] as opened.
    store().setChannelStatus(2, 1, 1, 1);
    const QString ip = HxVciConfigManager::deviceIp(2);
    const QString html = deviceToolTipHtml(2);
    EXPECT_TRUE(html.startsWith("<html><head><style>body { font-family: Arial; padding: 5px; }"));
    EXPECT_TRUE(html.contains("<div class='title'>Device 2 (<span class='ip'>" + ip + "</span>)</div>"));
    EXPECT_TRUE(html.contains("<span class='label'>Status:</span><span class='closed'>Closed</span>"));
    EXPECT_TRUE(html.contains("<div class='row'><span class='label'>CAN:</span>"
                              "<span class='channel closed'> [1]</span><span class='channel opened'> [2]</span>"
                              "<span class='channel closed'> [3]</span><span class='channel closed'> [4]</span></div>"));
    EXPECT_TRUE(html.contains("<div class='row'><span class='label'>LIN:</span>"
                              "<span class='channel closed'> [1]</span><span class='channel closed'> [2]</span></div>"));
    EXPECT_TRUE(html.endsWith("</div></body></html>"));

    // A device missing from the store still gets a complete tooltip: both bus rows are there, but
    // without channels.
    const QString unknown = deviceToolTipHtml(7);
    EXPECT_TRUE(unknown.contains("Device 7 ("));
    EXPECT_TRUE(unknown.contains("<span class='label'>CAN:</span></div><div class='row'><span class='label'>LIN:</span></div>"));
}

} // namespace

/*
 * Drives the device dialogs against a simulated device on the loopback network, from a button
 * click down to the simulator and back. A test fills the configuration store, builds a dialog or
 * view, works its widgets, then compares the widgets, the store and the simulator's own state. The
 * store, the device manager, the network settings and the request timeout are process-wide, so the
 * fixture sets them before a test and puts them back after it. Message boxes go to a scripted
 * prompt, whose counts grow over the whole test. Store entries have to exist before the dialog
 * that shows them is built, or its list needs a refresh.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "hxcommon/UiPrompt.h"
#include "tests/live_e2e/LiveTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciScanManager.h"
#include "vci/ui/HxVciBusLoadView.h"
#include "vci/ui/HxVciConfigDialog.h"
#include "vci/ui/HxVciDeviceWidget.h"
#include "vci/ui/HxVciVersionDialog.h"

using Kind = Common::UiPrompt::Kind;
using LiveTest::waitUntil;

namespace {

// Writes the value least significant byte first: 1000000 is 0x000F4240 and becomes 40 42 0F 00. A
// write past the end throws, because at() checks the range.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + size_t(i)) = uint8_t(value >> (8 * i));
}

// The simulator and the program's network settings both take their addresses from net, which is
// how the two find each other.
class DeviceDialogSim : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body but still run TearDown, so sim
    // is created before anything can fail.
    void SetUp() override {
        HxVciDevice::setRequestTimeoutMs(5000);
        net.apply();
        store().clear();
        HxVciSim::Options options;
        options.deviceCount = 2;
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress = net.discoveryAddress;
        options.discoveryPort = net.discoveryPort;
        options.canChannels = 2;
        options.linChannels = 2;
        options.firmwareVersion = 0x02010007;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
    }
    // Devices are closed while the simulator still runs, so their close requests can be answered
    // instead of running into the timeout.
    void TearDown() override {
        manager().closeAllDevices();
        sim->stop();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
        HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs);
        // Some tests save the settings; a file left behind could be loaded or mistaken for a fresh
        // save by a later test.
        QFile::remove(HxVciConfigManager::configFilePath());
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    static HxVciDeviceManager& manager() { return HxVciDeviceManager::getInstance(); }
    // Only enters a device with two CAN and two LIN channels of default settings in the store; it
    // opens nothing. A failed assertion in here ends this helper, not the test that called it.
    static void addDevice(int index) {
        HxVciDeviceConfig device;
        device.canChannels.resize(2);
        device.linChannels.resize(2);
        ASSERT_EQ(store().addDevice(index, device), 0);
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    std::unique_ptr<HxVciSim::Simulator> sim;
    Common::ScriptedUiPrompt prompt;
};

TEST_F(DeviceDialogSim, ScanAddsTheSimulatedDevicesAndSelectsOne) {
    HxVciDeviceWidget widget;
    widget.refreshDeviceList();
    widget.scanButton()->click();
    // The first scan raises no information box, so the one read after the second scan must come
    // from that second scan.
    EXPECT_EQ(prompt.count(Kind::Information), 0);
    // Fatal, because the next line dereferences the first list item.
    ASSERT_EQ(widget.deviceList()->count(), 2);
    EXPECT_EQ(widget.deviceList()->item(0)->text(), QStringLiteral("Device 0"));
    EXPECT_GE(widget.selectedDeviceIndex(), 0);
    // A second scan finds nothing new.
    widget.scanButton()->click();
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("No new devices were found."));
}

TEST_F(DeviceDialogSim, OpenDeviceAndChannelsFromTheDialog) {
    addDevice(0);
    HxVciConfigDialog dialog;
    ASSERT_EQ(dialog.selectedDevice(), 0);
    // Selecting a configured device enables the group, while the table inside it stays disabled
    // until the device is open.
    EXPECT_TRUE(dialog.canGroup()->isEnabled());
    EXPECT_FALSE(dialog.canTable()->isEnabled());
    EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Open"));
    EXPECT_EQ(dialog.canTable()->rowCount(), 2);
    EXPECT_EQ(dialog.linTable()->rowCount(), 2);
    EXPECT_TRUE(dialog.localIpEdit()->placeholderText().endsWith(QStringLiteral(".199")));

    // The open runs to its end inside click(): the results are checked right away, without
    // waiting.
    dialog.toggleButton()->click();
    ASSERT_TRUE(store().isDeviceOpened(0));
    EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(dialog.versionLabel()->text(), QStringLiteral("v2.1.0.7"));
    EXPECT_TRUE(dialog.canTable()->isEnabled());
    EXPECT_EQ(dialog.deviceWidget()->deviceList()->item(0)->foreground().color(), QColor(Qt::black));

    // Type and rate from the lists reach the store.
    dialog.canTypeBox(0)->setCurrentText(QStringLiteral("CANFDBRS"));
    QComboBox* baud = dialog.canBaudBox(0);
    // A missing entry would give index -1, which clears the selection, and the rate check below
    // would then fail.
    baud->setCurrentIndex(baud->findText(QStringLiteral("500 kbit/s")));
    // Points at the store's own entry, so the checks after later edits read the current values
    // through the same pointer. The cast relies on the CAN protocol argument giving a CAN channel.
    auto* can0 = static_cast<HxVciCanChannelConfig*>(store().channelConfig(0, HxVciProtocolCan, 0));
    EXPECT_EQ(can0->type, QStringLiteral("CANFDBRS"));
    EXPECT_EQ(can0->baudRate, 500000u);
    EXPECT_EQ(baud->currentText(), QStringLiteral("500 kbit/s"));

    // Typed rates: stored within bounds, refused (and shown again) outside.
    QComboBox* fd = dialog.canFdBaudBox(0);
    // Setting the text from code does not emit editingFinished, so the test emits it to stand for
    // Enter or a loss of focus.
    fd->setEditText(QStringLiteral("4000000"));
    emit fd->lineEdit()->editingFinished();
    EXPECT_EQ(can0->fdBaudRate, 4000000u);
    QComboBox* lin = dialog.linBaudBox(0);
    lin->setEditText(QStringLiteral("9600"));
    emit lin->lineEdit()->editingFinished();
    EXPECT_EQ(store().channelConfig(0, HxVciProtocolLin, 0)->baudRate, 9600u);
    // setText() is not held back by a validator, and the signal is emitted by hand, so the dialog
    // itself has to notice that 30000 is unacceptable. It keeps 9600 in the store and puts it back
    // in the box.
    lin->lineEdit()->setText(QStringLiteral("30000")); // beyond the validator: not acceptable
    emit lin->lineEdit()->editingFinished();
    EXPECT_EQ(store().channelConfig(0, HxVciProtocolLin, 0)->baudRate, 9600u);
    EXPECT_EQ(lin->currentText(), QStringLiteral("9600"));

    // Start and stop CAN1.
    dialog.canChannelButton(0)->click();
    EXPECT_EQ(store().channelStatus(0, HxVciProtocolCan, 0), 1);
    EXPECT_TRUE(sim->isChannelOpen(0, HxVciProtocolCan, 0));
    EXPECT_EQ(dialog.canChannelButton(0)->toolTip(), QStringLiteral("Stop CAN1"));
    dialog.canChannelButton(0)->click();
    EXPECT_EQ(store().channelStatus(0, HxVciProtocolCan, 0), 0);
    EXPECT_EQ(dialog.canChannelButton(0)->toolTip(), QStringLiteral("Start CAN1"));

    // Reselecting reloads the rows: the rate shows as digits.
    addDevice(1);
    // Device 1 entered the store after the dialog was built, so the list must be refreshed before
    // it can be selected.
    dialog.deviceWidget()->refreshDeviceList();
    // Moving to device 1 and back makes the selection really change, which reloads the rows of
    // device 0 from the store. The rate picked as "500 kbit/s" then returns as 500000.
    dialog.deviceWidget()->selectDevice(1);
    dialog.deviceWidget()->selectDevice(0);
    EXPECT_EQ(dialog.canBaudBox(0)->currentText(), QStringLiteral("500000"));
    EXPECT_EQ(dialog.canTypeBox(0)->currentText(), QStringLiteral("CANFDBRS"));

    // The same button closes an open device; the rows are locked again and the list entry turns
    // from black to gray.
    dialog.toggleButton()->click();
    EXPECT_FALSE(store().isDeviceOpened(0));
    EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Open"));
    EXPECT_FALSE(dialog.canTable()->isEnabled());
    EXPECT_EQ(dialog.deviceWidget()->deviceList()->item(0)->foreground().color(), QColor(Qt::gray));
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
}

// Boxes are counted from the start of the test, so the three faults must bring the count to 1, 2
// and 3.
TEST_F(DeviceDialogSim, DeviceFaultsShowTheirBoxes) {
    addDevice(0);
    HxVciConfigDialog dialog;
    dialog.toggleButton()->click();
    ASSERT_TRUE(store().isDeviceOpened(0));

    // The simulator answers the CAN open request with status 1. The box shows the program's own
    // code -602, not that status.
    HxVciSim::FaultRule refuse;
    refuse.protocol = HxVciProtocolCan;
    refuse.command = HxVciCmdOpenChannel;
    refuse.action = HxVciSim::FaultRule::Status;
    refuse.value = 1;
    sim->addFault(0, refuse);
    dialog.canChannelButton(1)->click();
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    const auto* box = prompt.last(Kind::Critical);
    EXPECT_EQ(box->title, QStringLiteral("Open CAN Error"));
    EXPECT_EQ(box->text, QStringLiteral("Error code -602, Please check whether the baud rate is set correctly or "
                                        "whether the network is connected."));
    // A refused open leaves the button offering a start, so the user can try again.
    EXPECT_EQ(dialog.canChannelButton(1)->toolTip(), QStringLiteral("Start CAN2"));
    sim->clearFaults(0);

    // A close the device refuses: the channel is closed all the same.
    dialog.linChannelButton(0)->click();
    // Fatal, because the next click on this button is a close only if the channel is open now.
    ASSERT_EQ(store().channelStatus(0, HxVciProtocolLin, 0), 1);
    HxVciSim::FaultRule refuseClose;
    refuseClose.protocol = HxVciProtocolLin;
    refuseClose.command = HxVciCmdCloseChannel;
    refuseClose.action = HxVciSim::FaultRule::Status;
    refuseClose.value = 1;
    sim->addFault(0, refuseClose);
    // The refusal is reported with code -603, yet the button returns to "Start LIN1": the local
    // state does not wait for the device's consent.
    dialog.linChannelButton(0)->click();
    ASSERT_EQ(prompt.count(Kind::Critical), 2);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Close LIN Error"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Close LIN channel error code -603."));
    EXPECT_EQ(dialog.linChannelButton(0)->toolTip(), QStringLiteral("Start LIN1"));
    sim->clearFaults(0);

    dialog.toggleButton()->click(); // close
    // Added after the close above, so that close still got its answers. No protocol or command is
    // named, unlike in the two earlier rules.
    HxVciSim::FaultRule silent;
    silent.action = HxVciSim::FaultRule::Drop;
    sim->addFault(0, silent);
    // Without an answer the open waits for the whole timeout, so it is cut from 5000 ms to 100 ms.
    // TearDown restores the normal value.
    HxVciDevice::setRequestTimeoutMs(100);
    dialog.toggleButton()->click();
    ASSERT_EQ(prompt.count(Kind::Critical), 3);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("Open Device Error"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text,
              QStringLiteral("Please check whether the IP corresponding to the index can be pinged successfully."));
    // A click flips a checkable button before its handler runs, so a failed open has to flip it
    // back.
    EXPECT_FALSE(dialog.toggleButton()->isChecked());
    EXPECT_EQ(dialog.toggleButton()->text(), QStringLiteral("Open"));
}

TEST_F(DeviceDialogSim, CloseButtonSavesAndEscapeDoesNot) {
    addDevice(0);
    const QString file = HxVciConfigManager::configFilePath();
    // With the file gone at the start, its existence later proves that a save took place.
    QFile::remove(file);
    {
        // The inner scope destroys this dialog before the file is looked for, so its destructor is
        // covered as well as reject().
        HxVciConfigDialog dialog;
        dialog.show();
        dialog.reject(); // Escape
    }
    EXPECT_FALSE(QFile::exists(file));
    HxVciConfigDialog dialog;
    dialog.show();
    // Takes the way of the window's close button, which saves, unlike reject().
    dialog.close();
    EXPECT_TRUE(QFile::exists(file));
}

// A rate still being typed into a rate box (its entry not ended) when the
// dialog closes by its close button: the saved settings keep it.
TEST_F(DeviceDialogSim, ARateStillBeingTypedIsSavedOnClose) {
    // dataPhase picks the CAN FD rate and must be false for LIN: the read-back below casts to a
    // CAN channel on this flag alone.
    struct Case {
        int protocol;
        bool dataPhase;
        const char* typed;
    };
    for (const Case& c : {Case{HxVciProtocolCan, true, "4000000"}, Case{HxVciProtocolLin, false, "9600"}}) {
        SCOPED_TRACE(c.typed);
        // Each case starts without a file and with default settings, so the first case's save
        // cannot make the second one pass.
        QFile::remove(HxVciConfigManager::configFilePath());
        store().clear();
        addDevice(0);
        {
            HxVciConfigDialog dialog;
            dialog.show();
            dialog.activateWindow();
            // Keyboard focus needs an active window; the wait fails the test if the window never
            // becomes active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            dialog.toggleButton()->click();
            ASSERT_TRUE(store().isDeviceOpened(0));
            // LIN is tested first, then the data phase; the last choice, the plain CAN rate, is
            // used by neither case.
            QComboBox* box = c.protocol == HxVciProtocolLin ? dialog.linBaudBox(0)
                             : c.dataPhase                  ? dialog.canFdBaudBox(0)
                                                            : dialog.canBaudBox(0);
            box->setFocus();
            // Selecting the old text makes the typed digits replace it; otherwise they would be
            // added to the rate already there.
            box->lineEdit()->selectAll();
            // No Enter follows and the focus stays in the box, so at close the rate exists only as
            // text in the editor.
            QTest::keyClicks(box->lineEdit(), QString::fromLatin1(c.typed));
            EXPECT_TRUE(dialog.close());
        }
        // The store is emptied and the device added again with defaults before loading, so the
        // typed rate can come only from the file.
        manager().closeAllDevices();
        store().clear();
        addDevice(0);
        ASSERT_TRUE(store().loadConfig());
        const HxVciChannelConfig* saved = store().channelConfig(0, c.protocol, 0);
        ASSERT_NE(saved, nullptr);
        const uint32_t rate =
            c.dataPhase ? static_cast<const HxVciCanChannelConfig*>(saved)->fdBaudRate : saved->baudRate;
        EXPECT_EQ(rate, QByteArray(c.typed).toUInt());
    }
    EXPECT_EQ(prompt.count(Kind::Critical), 0);
}

TEST_F(DeviceDialogSim, AFailedSaveOnCloseIsShownAndTheDialogStays) {
    addDevice(0);
    const QString file = HxVciConfigManager::configFilePath();
    QFile::remove(file);
    // The subfolder also keeps the folder from being empty, so a plain folder removal would not
    // clear the way either.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocker"))); // the write cannot replace a folder
    HxVciConfigDialog dialog;
    dialog.show();
    dialog.localIpEdit()->setText(QStringLiteral("127.0.0.1"));
    // close() returns false when the dialog ignores its close event, which is how a failed save
    // keeps the window open.
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_TRUE(prompt.last(Kind::Critical)->text.contains(file)) << prompt.last(Kind::Critical)->text.toStdString();
    EXPECT_EQ(dialog.localIpEdit()->text(), QStringLiteral("127.0.0.1"));

    // With the folder gone the same dialog can save. TearDown could not clean this up, since
    // QFile::remove() does not delete folders.
    QDir(file).removeRecursively();
    EXPECT_TRUE(dialog.close());
    EXPECT_TRUE(QFile::exists(file));
    // Still the one box from the failed attempt: the successful close is silent.
    EXPECT_EQ(prompt.count(Kind::Critical), 1);
}

TEST_F(DeviceDialogSim, EmptyStoreDisablesEverything) {
    HxVciConfigDialog dialog;
    EXPECT_EQ(dialog.deviceWidget()->deviceList()->count(), 0);
    EXPECT_FALSE(dialog.deviceControlGroup()->isEnabled());
    EXPECT_FALSE(dialog.canGroup()->isEnabled());
    EXPECT_FALSE(dialog.linGroup()->isEnabled());
    EXPECT_TRUE(dialog.localIpEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.versionLabel()->text().isEmpty());
}

TEST_F(DeviceDialogSim, VersionDialogAsksTheOpenDevice) {
    addDevice(0);
    addDevice(1);
    // Opened through the manager, without the settings dialog. Device 0 stays closed, so the
    // answer must come from the selected device.
    ASSERT_EQ(manager().openDevice(1), 0);
    HxVciVersionDialog dialog;
    // Looks the entry up by the device index stored as its data, not by its position in the list.
    dialog.deviceBox()->setCurrentIndex(dialog.deviceBox()->findData(1));
    dialog.queryButton()->click();
    ASSERT_EQ(prompt.count(Kind::Information), 1);
    EXPECT_EQ(prompt.last(Kind::Information)->title, QStringLiteral("Version"));
    EXPECT_EQ(prompt.last(Kind::Information)->text, QStringLiteral("Device 1 Firmware version: v2.1.0.7"));
}

TEST_F(DeviceDialogSim, BusLoadViewShowsTheLatestReport) {
    addDevice(0);
    HxVciBusLoadView view;
    // Device 0 is configured but not open, and the view lists open devices only.
    EXPECT_EQ(view.deviceList()->count(), 0);
    EXPECT_EQ(view.pcCounterLabel()->text(), QStringLiteral("- / -"));
    EXPECT_EQ(view.channelTable()->rowCount(), 0);

    ASSERT_EQ(manager().openDevice(0), 0);
    // Only the second CAN channel is opened, so the table gets a single row, labelled CAN2,
    // although the report has room for more.
    ASSERT_EQ(manager().openChannel(0, HxVciProtocolCan, 1), 0);
    // A report: period 1 s, CAN2 busy 125 ms of it.
    std::vector<uint8_t> payload(8 * 2 + 16, 0);
    // Times are in microseconds: 1000000 is shown as 1000.0 ms, and 125000 / 1000000 gives the
    // 12.50% awaited below. The 42 at offset 12 appears unchanged in the second column.
    putU32(payload, 0, 1000000);
    putU32(payload, 12, 42);
    putU32(payload, 16, 125000);
    // Device frame: 55 AA, protocol, command, channel, 0, length (LE),
    // payload, one trailing byte.
    std::vector<uint8_t> frame(8 + payload.size() + 1, 0);
    // The payload has 8 * 2 + 16 = 32 bytes, so its length fits the low byte and the high byte can
    // be a fixed 0. The whole frame is 8 + 32 + 1 = 41 bytes.
    const uint8_t header[] = {0x55, 0xAA, 0x01, 0x70, 0x00, 0x00, uint8_t(payload.size()), 0x00};
    std::copy(std::begin(header), std::end(header), frame.begin());
    std::copy(payload.begin(), payload.end(), frame.begin() + 8);
    ASSERT_TRUE(sim->injectDatagram(0, frame));

    // The view was built before the device was opened; the refresh brings it into the list.
    view.refreshButton()->click();
    ASSERT_EQ(view.deviceList()->count(), 1);
    EXPECT_EQ(view.deviceList()->item(0)->text(), QStringLiteral("Device 0"));
    // The datagram arrives at some later time, so the view is updated on each try. A cell without
    // content gives a null item, which the condition tests first.
    ASSERT_TRUE(waitUntil(
        [&] {
            view.updateBusLoadInfo();
            return view.channelTable()->item(0, 2) &&
                   view.channelTable()->item(0, 2)->text() == QStringLiteral("12.50%");
        },
        5000));
    EXPECT_EQ(view.channelTable()->rowCount(), 1);
    EXPECT_EQ(view.channelTable()->item(0, 0)->text(), QStringLiteral("CAN2"));
    EXPECT_EQ(view.channelTable()->item(0, 1)->text(), QStringLiteral("42"));
    EXPECT_EQ(view.channelTable()->item(0, 3)->text(), QStringLiteral("1000.0 ms"));
    EXPECT_NE(view.pcCounterLabel()->text(), QStringLiteral("- / -"));

    // Closing the device keeps the last figures until a refresh.
    manager().closeDevice(0);
    view.updateBusLoadInfo();
    EXPECT_EQ(view.channelTable()->item(0, 2)->text(), QStringLiteral("12.50%"));
    // With no device open, the refresh returns the view to its starting state.
    view.refreshButton()->click();
    EXPECT_EQ(view.channelTable()->rowCount(), 0);
    EXPECT_EQ(view.deviceCounterLabel()->text(), QStringLiteral("- / -"));
}

} // namespace

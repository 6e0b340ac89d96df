// The SENT window and its panels offscreen: the tree follows the record, the
// pages edit the record in place, every box goes through the scripted
// prompt, and "Configure All Channels" reaches the simulated gateway.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>

#include "BridgeTestSupport.h"
#include "GatewayPeer.h"
#include "SentGatewayCheck.h"
#include "SimFixture.h"
#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "bridges/sent/ui/SentBridgeWidgets.h"
#include "bridges/sent/ui/SentCanBridgeWindow.h"
#include "bridges/sent/ui/SentCanManualWindow.h"
#include "bridges/sent/ui/SentCanPanels.h"
#include "bridges/sent/ui/SentCanSignalGenerator.h"
#include "hxcommon/SignalGenerator.h"
#include "bridges/sent/ui/SentCanWindow.h"
#include "hxcommon/UiPrompt.h"
#include "resource/HxResources.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

using namespace vci::sent;
using Common::ScriptedUiPrompt;
using Kind = Common::UiPrompt::Kind;

namespace {

// Each test starts in a folder of its own: the window reads and writes
// config/can_sent/sent_can_config.json under the working directory.
class SentWindow : public SimFixture {
protected:
    // The working directory is noted before it is changed, for TearDown to restore. Relative names
    // such as "other.json" in the tests below therefore land in a folder named after the running
    // test.
    void SetUp() override {
        SimFixture::SetUp();
        m_previous = QDir::currentPath();
        const QString dir = HxTest::workDir() + "/sent_window_" +
                            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A configuration left by an earlier run would be loaded by the window and would replace
        // the defaults the tests start from.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QDir::setCurrent(dir);
    }
    void TearDown() override {
        // Devices are opened through a process-wide instance, so they are closed here, ahead of
        // the base fixture's TearDown, and do not carry over into the next test.
        HxVciDeviceManager::getInstance().closeAllDevices();
        QDir::setCurrent(m_previous);
        SimFixture::TearDown();
    }
    // Prepares the answer to the next dialog, so it has to be called before the action that opens
    // one. Both numbers count from 0.
    static void chooseChannel(ScriptedUiPrompt& prompt, int device, int channel) {
        // The numbers are captured by value, because the handler runs after this function has
        // returned.
        prompt.onDialog([device, channel](QDialog& dialog) {
            emit static_cast<HxVciChannelSelectDialog&>(dialog).sigChannelSelected(device, channel);
            return int(QDialog::Accepted);
        });
    }
    QString m_previous;
};

// Looks the item up afresh on each call. Imports and changed sensor counts replace tree items, so
// a pointer kept across them could dangle. Both positions must exist, as topLevelItem() returns
// null beyond the end.
QTreeWidgetItem* sensorItem(SentCanWindow& window, int channel, int sensor) {
    return window.leftWidget()->tree()->topLevelItem(channel)->child(sensor);
}

} // namespace

TEST_F(SentWindow, TitleTreeAndToolBarBoxes) {
    ScriptedUiPrompt prompt;
    SentCanWindow window;
    EXPECT_EQ(window.windowTitle(), "SENT CAN Configuration Tool");
    QTreeWidget* tree = window.leftWidget()->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 4) << "no file: the defaults";
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Channel 1 [Normal]");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(window.rightWidget()->title(), "Properties");

    // Without a channel nothing is sent, whichever action.
    window.configSysAction()->trigger();
    window.configAllAction()->trigger();
    EXPECT_EQ(prompt.count(Kind::Warning), 2);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, "Warning");
    EXPECT_EQ(prompt.last(Kind::Warning)->text, "Please select a CAN channel first.");
    // The test for a channel comes before the confirmation, so neither action got as far as
    // asking.
    EXPECT_EQ(prompt.count(Kind::Question), 0);

    chooseChannel(prompt, 0, 0);
    window.selectChannelAction()->trigger();
    // The channel is shown counting from 1, so index 0 reads "Channel 1", while the device number
    // is shown as it is.
    EXPECT_EQ(window.windowTitle(), "SENT CAN Configuration Tool - Device 0 : Channel 1");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Selected Device 0, Channel 1");
    prompt.answerButton(QMessageBox::No);
    window.configAllAction()->trigger();
    EXPECT_EQ(prompt.last(Kind::Question)->title, "Confirm");
    EXPECT_EQ(prompt.count(Kind::Critical), 0) << "No sends nothing";

    // Selection: channel page, sensor page, then nothing.
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(window.rightWidget()->title(), "Channel 3 Properties");
    EXPECT_EQ(window.rightWidget()->pages()->currentWidget(), window.rightWidget()->channelPropertiesWidget());
    tree->setCurrentItem(sensorItem(window, 1, 0));
    EXPECT_EQ(window.rightWidget()->title(), "Channel 2 - Sensor 1 Properties");
    EXPECT_EQ(window.rightWidget()->pages()->currentWidget(), window.rightWidget()->sensorPropertiesWidget());

    // Failed import: record, tree and panel stay; export elsewhere moves the
    // file the close writes.
    prompt.answer(QString("missing.json"));
    // No file of that name exists in the test's folder, so the import fails before it can touch
    // the record.
    window.importAction()->trigger();
    EXPECT_EQ(prompt.last(Kind::Warning)->title, "Import Failed");
    EXPECT_EQ(window.rightWidget()->title(), "Channel 2 - Sensor 1 Properties");
    prompt.answer(QString("other.json"));
    window.exportAction()->trigger();
    EXPECT_EQ(window.statusBar()->currentMessage(), "Configuration exported to other.json");
    // 777 is a marker put straight into the record. Finding it in other.json, with no default file
    // beside it, shows that the close saved once and to the exported path.
    window.dataManager()->config().channels[3].sent_tick = 777;
    window.close();
    EXPECT_FALSE(QFile::exists("config/can_sent/sent_can_config.json"));
    EXPECT_TRUE(BridgeTest::readFile("other.json").contains("777"));

    // A valid import rebuilds the tree and clears the panel.
    window.dataManager()->setSensorCount(0, 1);
    // The mode is set before the count, because a channel in TIME_MSGCNT carries a single sensor.
    window.dataManager()->config().channels[0].spc_mode = TRIGER_ID;
    window.dataManager()->setSensorCount(0, 3);
    window.dataManager()->config().sys_config.chanl_mode[0] = 9;
    // close() only hid the window, which lives on the stack, so its record, actions and tree can
    // still be used.
    ASSERT_TRUE(window.dataManager()->saveSettings("three.json"));
    prompt.answer(QString("three.json"));
    window.importAction()->trigger();
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Channel 1 []") << "a mode outside 0..3 has no name";
    // The rebuilt tree has no selection, so the right side goes back to its neutral title instead
    // of describing a sensor that may be gone.
    EXPECT_EQ(window.rightWidget()->title(), "Properties");
}

// A close whose save fails says so with the file it writes (the one an
// export chose, once there was one) and the reason, still closes, and
// leaves what stood in the file's way as it was.
TEST_F(SentWindow, AFailedSaveOnCloseIsShown) {
    struct Case {
        const char* exportedTo; // empty: no export, the default file
        const char* file;
        HxTest::SaveBlock::Kind kind;
    };
    // The third case blocks the exported path rather than the default one, so the message must
    // name the file that the close really writes.
    const Case cases[] = {
        {"", "config/can_sent/sent_can_config.json", HxTest::SaveBlock::FolderIsAFile},
        {"", "config/can_sent/sent_can_config.json", HxTest::SaveBlock::FileIsAFolder},
        {"chosen/other.json", "chosen/other.json", HxTest::SaveBlock::FolderIsAFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + HxTest::SaveBlock::name(c.kind));
        ScriptedUiPrompt prompt;
        SentCanWindow window;
        if (*c.exportedTo) {
            prompt.answer(QString(c.exportedTo));
            window.exportAction()->trigger();
            // A successful export moves configPath(). If it had not moved, the case would test the
            // default file a second time, so the test stops here.
            ASSERT_EQ(window.dataManager()->configPath(), c.exportedTo);
        }
        // Blocks the path only after the window has loaded and the export has succeeded, which
        // leaves the save on close as the one step that fails.
        HxTest::SaveBlock block(c.file, c.kind);
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(HxTest::criticalWithReason(
            prompt, QString("Unable to save the SENT configuration to %1: ").arg(c.file)));
        EXPECT_TRUE(block.intact());
    }
}

TEST_F(SentWindow, ChannelPageEditsAndTheSensorCountRule) {
    ScriptedUiPrompt prompt;
    SentCanWindow window;
    DataManager& manager = *window.dataManager();
    QTreeWidget* tree = window.leftWidget()->tree();
    SentCanChannelPropertiesWidget* page = window.rightWidget()->channelPropertiesWidget();
    EXPECT_FALSE(page->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(1));
    ASSERT_TRUE(page->isEnabled());
    EXPECT_FALSE(page->sensorCountSpin()->isEnabled()) << "TIME_MSGCNT carries one sensor";

    // The tick is kept as an integer in tenths: 12.3 becomes 123 and 90.0 becomes 900. The last
    // value, 30.0, stays in the record and is read back further down.
    for (const auto& [shown, stored] : {std::pair{12.3, 123}, {90.0, 900}, {30.0, 300}}) {
        page->tickSpin()->setValue(shown);
        EXPECT_EQ(manager.config().channels[1].sent_tick, stored) << shown;
    }

    // TRIGER_SEQ allows several sensors, so the count is released, with 4 as its upper end. The
    // enumerator serves as the combo index as well.
    page->spcCombo()->setCurrentIndex(TRIGER_SEQ);
    ASSERT_TRUE(page->sensorCountSpin()->isEnabled());
    EXPECT_EQ(page->sensorCountSpin()->maximum(), 4);
    page->sensorCountSpin()->setValue(3);
    EXPECT_EQ(manager.config().channels[1].sensors.size(), 3u);
    // The tree is not told by the test: raising the count on the page has to change the record and
    // the tree's children in one go.
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);

    // The spy is attached only now, so the raise to 3 is not counted. Going back to TIME_MSGCNT
    // cuts three sensors to one and must announce that once.
    QSignalSpy counts(page, &SentCanChannelPropertiesWidget::sensorCountChanged);
    page->spcCombo()->setCurrentIndex(TIME_MSGCNT);
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(page->sensorCountSpin()->value(), 1);
    EXPECT_FALSE(page->sensorCountSpin()->isEnabled());
    EXPECT_EQ(manager.config().channels[1].sensors.size(), 1u);
    // The count is kept twice, as the length of the list and as total_sensor_num, and the two must
    // agree after the cut.
    EXPECT_EQ(manager.config().channels[1].total_sensor_num, 1);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 1);

    page->modeCombo()->setCurrentIndex(Brige);
    // The mode is held in sys_config, indexed by channel, and not in the channel's own entry,
    // although the channel page edits it.
    EXPECT_EQ(manager.config().sys_config.chanl_mode[1], Brige);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Channel 2 [Brige]");

    // Loading another channel writes nothing.
    const QByteArray before = gatewayConfigToJson(manager.config());
    // Filling the editors changes their values and so emits their change signals. Comparing the
    // whole record as text catches a write to any field, including those without an editor here.
    tree->setCurrentItem(tree->topLevelItem(2));
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(gatewayConfigToJson(manager.config()), before);
    EXPECT_DOUBLE_EQ(page->tickSpin()->value(), 30.0);

    // Channel 2 exported, then imported into channel 1 with three sensors.
    manager.config().channels[1].spc_mode = TRIGER_ID;
    manager.setSensorCount(1, 3);
    prompt.answer(QString("ch2.json"));
    // The page exports the channel it shows, which is index 1 at this point.
    page->exportButton()->click();
    EXPECT_EQ(prompt.last(Kind::Information)->text, "Channel configuration exported successfully!");
    tree->setCurrentItem(tree->topLevelItem(0));
    prompt.answer(QString("ch2.json"));
    // The import goes into the channel shown now, index 0. Its sensor count and spc mode are
    // replaced, so the tree and the page must both follow.
    page->importButton()->click();
    EXPECT_EQ(prompt.last(Kind::Information)->text, "Channel configuration imported successfully!");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
    // The mode travels with the channel file even though it is held in sys_config: channel 1 takes
    // over "Brige" from channel 2.
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Channel 1 [Brige]");
    EXPECT_EQ(page->spcCombo()->currentIndex(), TRIGER_ID);
    prompt.answer(QString("nothing.json"));
    page->importButton()->click();
    EXPECT_EQ(prompt.last(Kind::Critical)->text, "Failed to import configuration!");
    // A failed import leaves the channel as the successful one before it had left it.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
}

TEST_F(SentWindow, SensorPageSplitsTheTimeAndResizesTheLists) {
    ScriptedUiPrompt prompt;
    DataManager manager;
    Device device(&manager);
    // Set up directly in the record, mode first and count second, since this page edits sensors
    // but neither of these two.
    manager.config().channels[2].spc_mode = TRIGER_SEQ;
    manager.setSensorCount(2, 2);
    SentCanSensorPropertiesWidget page(&manager, &device);
    EXPECT_EQ(page.currentSensorConfig(), nullptr);
    EXPECT_FALSE(page.messageLengthRow()->isEnabled());
    EXPECT_FALSE(page.pulseWidthRow()->isEnabled());

    // The position is followed by the spc mode and the channel mode. The spc mode decides which of
    // the two time rows is open: pulse width for TRIGER_SEQ, message length for TIME_MSGCNT.
    page.setSensor(2, 1, TRIGER_SEQ, Normal);
    EXPECT_FALSE(page.messageLengthRow()->isEnabled());
    EXPECT_TRUE(page.pulseWidthRow()->isEnabled());
    page.pulseWidthSpin()->setValue(3);
    page.delayOutputSpin()->setValue(200);
    const SensorConfig& sensor = manager.config().channels[2].sensors[1];
    // One field holds both parts: the pulse width in the high byte and the delay in the low byte.
    // 3 and 200 (0xC8) give 0x03C8.
    EXPECT_EQ(sensor.msg_time_par, 0x03C8);
    page.setSensor(2, 1, TIME_MSGCNT, Normal);
    EXPECT_TRUE(page.messageLengthRow()->isEnabled());
    // The same field read as one number: 3 * 256 + 200 = 968. Switching the mode changes only how
    // it is shown, as the unchanged record below confirms.
    EXPECT_EQ(page.messageLengthSpin()->value(), 968);
    EXPECT_EQ(sensor.msg_time_par, 968);

    page.fsMsgNumSpin()->setValue(2);
    ASSERT_EQ(sensor.fs_data_list.size(), 2u);
    // Marks the second entry, so that the growth from 2 to 4 can be seen to keep old entries
    // instead of rebuilding the list.
    manager.config().channels[2].sensors[1].fs_data_list[1].d3 = 7;
    page.fsMsgNumSpin()->setValue(4);
    ASSERT_EQ(sensor.fs_data_list.size(), 4u);
    EXPECT_EQ(sensor.fs_msg_num, 4);
    EXPECT_EQ(sensor.fs_data_list[1].d3, 7) << "the first entries kept";
    // Added entries take their position as slot_index and start with zero data.
    EXPECT_EQ(sensor.fs_data_list[2].slot_index, 2);
    EXPECT_EQ(sensor.fs_data_list[3].slot_index, 3);
    EXPECT_EQ(sensor.fs_data_list[3].d0, 0);
    page.fsMsgNumSpin()->setValue(0);
    EXPECT_TRUE(sensor.fs_data_list.empty());
    page.slMsgNumSpin()->setValue(2);
    EXPECT_EQ(sensor.sl_data_list.size(), 2u);
    EXPECT_EQ(sensor.sl_data_list[1].slot_index, 1);

    // A sensor the record lacks: editors write nothing.
    page.setSensor(2, 3, TIME_MSGCNT, Normal);
    // The channel has two sensors, so index 3 is beyond its list and the page holds no sensor.
    EXPECT_EQ(page.currentSensorConfig(), nullptr);
    page.nbNumSpin()->setValue(9);
    // The sensor shown before still has its 6: the page must let go of the old sensor, or the 9
    // would have landed there.
    EXPECT_EQ(sensor.nb_num, 6);
}

TEST_F(SentWindow, ConfigureAllChannelsReachesTheGateway) {
    startSim();
    auto gateway = std::make_shared<GatewaySim::GatewayPeer>();
    // The peer has the same numbers as the first channel opened below, and the window later
    // selects device 0, channel 0, so its frames arrive there.
    m_sim->addPeer(0, 1, 0, gateway);
    HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
    ASSERT_EQ(devices.openDevice(0), 0);
    ASSERT_EQ(devices.openChannel(0, 1, 0), 0);
    ASSERT_EQ(devices.openChannel(0, 1, 1), 0);

    ScriptedUiPrompt prompt;
    SentCanWindow window;
    QTreeWidget* tree = window.leftWidget()->tree();
    tree->setCurrentItem(tree->topLevelItem(1));
    SentCanChannelPropertiesWidget* page = window.rightWidget()->channelPropertiesWidget();
    page->modeCombo()->setCurrentIndex(Brige);
    // The spc mode has to come before the count, because the count is locked at one sensor until
    // then.
    page->spcCombo()->setCurrentIndex(TRIGER_SEQ);
    page->sensorCountSpin()->setValue(2);
    // Looked up only after the count was raised: sensor index 1 has no tree item before that.
    tree->setCurrentItem(sensorItem(window, 1, 1));
    window.rightWidget()->sensorPropertiesWidget()->pulseWidthSpin()->setValue(5);

    chooseChannel(prompt, 0, 0);
    window.selectChannelAction()->trigger();
    prompt.answerButton(QMessageBox::Yes);
    window.configAllAction()->trigger();
    // The sequence runs on after the trigger. An error box ends the wait as well, so a failure is
    // reported at once and not after 15 seconds.
    ASSERT_TRUE(HxTest::waitUntil(
        [&] { return window.statusBar()->currentMessage() == "Configuration sequence completed." ||
                     prompt.count(Kind::Critical) > 0; },
        15000));
    // The text behind << is evaluated only if the check fails, so last() is not followed through a
    // null pointer when there was no error box.
    ASSERT_EQ(prompt.count(Kind::Critical), 0) << prompt.last(Kind::Critical)->text.toStdString();
    // The status text tells only that the window is done; the gateway's record is compared once
    // its count has reached all 12 frames.
    ASSERT_TRUE(HxTest::waitUntil([&] { return gateway->framesSeen() == 12; }));
    BridgeTest::expectGatewayHolds(gateway->sent(), window.dataManager()->config());
    // The field starts at 1000, which is 0x03E8. Setting the pulse width to 5 replaces the high
    // byte and keeps 0xE8 as the delay, so 0x05E8 arrives.
    EXPECT_EQ(gateway->sent().sensors.at({1, 1}).timePar, 0x0500 | 0xE8) << "pulse width 5, delay from 1000";
}

TEST_F(SentWindow, GeneratorWindowLoadsTheSensorsSettings) {
    ScriptedUiPrompt prompt;
    DataManager manager;
    Device device(&manager);
    manager.config().channels[0].spc_mode = TRIGER_SEQ;
    manager.setSensorCount(0, 3);
    // The reference holds because the sensor count is not changed again in this test; resizing the
    // list could move its elements.
    std::vector<SensorConfig>& sensors = manager.config().channels[0].sensors;
    // A plain SensorConfig differs from the sensors that setSensorCount creates: its signal
    // settings are all zero, and the window has to put start values in their place.
    sensors[1] = SensorConfig{}; // as read from a file without "signal_config"
    sensors[2].signal_config = {int(Common::SignalType::Triangle), {200, 80, 0, 0}, 1, 0};

    SentCanSignalGenerator fresh(0, 0, &device, &manager);
    EXPECT_EQ(fresh.windowTitle(), "Bridge Offset Generator - Channel1 Sensor1");
    EXPECT_EQ(fresh.typeCombo()->currentData().toInt(), 1) << "a new sensor opens on Sine";
    EXPECT_EQ(fresh.pages()->currentIndex(), 0);
    EXPECT_EQ(fresh.descriptionLabel()->text(), "y = Offset + Amplitude * sin(2 * pi * t / Period + Phase)");
    // Pages differ in how many fields they have. field() returns null for a missing one, which is
    // recorded as -1 so that the four results keep their places.
    const auto fields = [](SentCanSignalGenerator& w) {
        std::vector<double> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(w.field(i) ? w.field(i)->value() : -1);
        return v;
    };
    // These values come from the new sensor's own settings: 20 and an interval of 100, against the
    // page's start values of 40 and 50 in the next case.
    EXPECT_EQ(fields(fresh), (std::vector<double>{100, 20, 0, 0}));
    EXPECT_EQ(fresh.intervalSpin()->value(), 100);
    EXPECT_EQ(fresh.toggleButton()->text(), "Start Generation");

    SentCanSignalGenerator read(0, 1, &device, &manager);
    EXPECT_EQ(fields(read), (std::vector<double>{100, 40, 0, 0})) << "all zero: the page's start values";
    EXPECT_EQ(read.intervalSpin()->value(), 50);

    SentCanSignalGenerator triangle(0, 2, &device, &manager);
    EXPECT_EQ(triangle.pages()->currentIndex(), 1);
    EXPECT_EQ(fields(triangle), (std::vector<double>{200, 80, 0, 0}));
    EXPECT_EQ(triangle.targetCombo()->currentIndex(), 1);
    EXPECT_EQ(triangle.intervalSpin()->value(), 50) << "an interval below 1 reads as 50";
    // Loading fills only the page of the stored type, so the Sine page shows 40 and not the
    // Triangle's 80.
    triangle.typeCombo()->setCurrentIndex(0);
    EXPECT_EQ(fields(triangle), (std::vector<double>{100, 40, 0, 0})) << "the Sine page keeps its start values";
    triangle.typeCombo()->setCurrentIndex(5);
    // The page at index 5 has two fields, hence the two -1 marks.
    EXPECT_EQ(fields(triangle), (std::vector<double>{0, 100, -1, -1}));
    triangle.field(1)->setValue(7);
    triangle.close();
    EXPECT_EQ(sensors[2].signal_config.type, int(Common::SignalType::Random));
    // close() writes the page back: 0 and the edited 7 come from the two fields, while the last
    // two numbers have no field here and keep what the record held.
    EXPECT_EQ(sensors[2].signal_config.params, (std::array<double, 4>{0, 7, 0, 0})) << "missing fields keep theirs";

    // The window is closed but still exists, so its button can be clicked.
    triangle.saveButton()->click();
    EXPECT_EQ(prompt.last(Kind::Information)->text, "Configuration saved successfully!");
}

TEST_F(SentWindow, GeneratorParametersFollowTheWaveform) {
    // Four different numbers, so that a swapped, dropped or converted parameter cannot pass
    // unnoticed.
    const std::array<double, 4> page{40, 0.25, 3, 9};
    struct Case {
        Common::SignalType type;
        std::array<double, 4> want;
    } cases[] = {
        {Common::SignalType::Sine, {40, 6.2831853 / 0.25, 3, 9}},
        {Common::SignalType::Triangle, {0.25, 40, 3, 9}},
        {Common::SignalType::Square, {40, 0.25, 3, 9}},
        {Common::SignalType::ArithmeticSequence, {40, 0.25, 3, 0}},
        {Common::SignalType::GeometricSequence, {40, 0.25, 3, 9}},
        {Common::SignalType::Random, {40, 0.25, 0, 0}},
    };
    for (const Case& c : cases) {
        // The type is passed as the plain number that the record stores, not as the enumerator.
        auto generator = createBridgeGenerator(int(c.type), page);
        ASSERT_NE(generator, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(generator->parameter(i), c.want[size_t(i)]) << int(c.type) << " " << i;
    }
    // 6.2831853 / 40 is 0.1570796325. The comparison allows only a few units in the last place, so
    // a more exact value of pi would give 0.15707963268 and fail.
    EXPECT_DOUBLE_EQ(createBridgeGenerator(1, {100, 40, 0, 0})->parameter(1), 0.1570796325);
    // A period of 0 must give frequency 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(createBridgeGenerator(1, {100, 0, 0, 0})->parameter(1), 0);
    // Neither 0 nor 7 is a type number, and for both the result is null, which a caller has to
    // test for. A record filled with zeros holds just such a type 0.
    EXPECT_EQ(createBridgeGenerator(0, page), nullptr);
    EXPECT_EQ(createBridgeGenerator(7, page), nullptr);
}

TEST_F(SentWindow, GeneratorWindowStartsAndStops) {
    startSim();
    m_sim->addPeer(0, 1, 0, std::make_shared<GatewaySim::GatewayPeer>());
    ASSERT_EQ(HxVciDeviceManager::getInstance().openDevice(0), 0);
    ASSERT_EQ(HxVciDeviceManager::getInstance().openChannel(0, 1, 0), 0);
    ScriptedUiPrompt prompt;
    // The device works on the manager and the window on both, so they are declared in this order
    // and destroyed in the reverse one.
    DataManager manager;
    Device device(&manager);
    manager.config().channels[1].spc_mode = TRIGER_SEQ;
    manager.setSensorCount(1, 2);
    SentCanSignalGenerator window(1, 1, &device, &manager);
    // Combo index 3 stands for type number 4, as the types count from 1; the record is checked for
    // that 4 below.
    window.typeCombo()->setCurrentIndex(3);
    window.intervalSpin()->setValue(20);
    window.toggleButton()->click();
    ASSERT_TRUE(device.isSignalGenerationRunning(1, 1)) << prompt.requests().size();
    EXPECT_EQ(window.toggleButton()->text(), "Stop Generation");
    // Type and interval are locked while the generator runs, whereas saving stays possible.
    EXPECT_FALSE(window.typeCombo()->isEnabled());
    EXPECT_FALSE(window.intervalSpin()->isEnabled());
    EXPECT_TRUE(window.saveButton()->isEnabled());
    // The click stores the editors in the record before it starts the generator, so nothing had to
    // be saved by hand.
    EXPECT_EQ(manager.config().channels[1].sensors[1].signal_config.type, 4) << "stored before the start";
    EXPECT_EQ(manager.config().channels[1].sensors[1].signal_config.interval_ms, 20);

    // The handler is called directly with sensor 0 of the same channel. The window belongs to
    // sensor 1, so it has to compare both numbers before it changes its button.
    window.onDeviceSignalStateChanged(1, 0, false);
    EXPECT_EQ(window.toggleButton()->text(), "Stop Generation") << "another sensor's change";
    window.toggleButton()->click();
    EXPECT_FALSE(device.isSignalGenerationRunning(1, 1));
    EXPECT_EQ(window.toggleButton()->text(), "Start Generation");
    EXPECT_TRUE(window.typeCombo()->isEnabled());
}

TEST_F(SentWindow, ManualWindowCells) {
    struct Case {
        const char* text;
        // The prefix may be missing or written with a capital X, and plain digits are read as hex,
        // so "FF" is 255. Empty text, a bare prefix and invalid digits all count as 0.
        uint32_t value;
    } cases[] = {{"0xB", 11}, {"", 0}, {"0x", 0}, {"0X1f", 31}, {"FF", 255}, {"0xzz", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(parseHexCell(c.text), c.value) << c.text;

    // The editor is created without a parent, so the caller owns it. Inside a table the cell takes
    // it over instead.
    std::unique_ptr<QLineEdit> data(SentCanManualWindow::createHexEdit(0xFFFF));
    EXPECT_EQ(data->text(), "0x0");
    EXPECT_EQ(data->placeholderText(), "0x0~0xFFFF");
    data->clear();
    // The keys are typed one by one, so the limit acts on each of them: 0xFFFF leaves room for
    // four digits and the 5 has no effect. The clear() before it removes the initial "0x0".
    QTest::keyClicks(data.get(), "0x12345");
    EXPECT_EQ(data->text(), "0x1234") << "a fifth digit is refused";
    std::unique_ptr<QLineEdit> nibble(SentCanManualWindow::createHexEdit(15));
    EXPECT_EQ(nibble->placeholderText(), "0x0~0xF");
    nibble->clear();
    QTest::keyClicks(nibble.get(), "0xAB");
    EXPECT_EQ(nibble->text(), "0xA");

    ScriptedUiPrompt prompt;
    DataManager manager;
    Device device(&manager);
    SensorConfig& sensor = manager.config().channels[0].sensors[0];
    sensor.fs_data_list.resize(2);
    sensor.fs_data_list[0].d0 = 10;
    sensor.sl_data_list.resize(1);
    // The numbers show up column by column: 0 is the index, 1 selects "Enhance", 15 reads "0x0F"
    // with two digits and 255 reads "0x00FF" with four. The fast table does not pad: its 10 reads
    // "0xA".
    sensor.sl_data_list[0] = {0, 1, 15, 255};
    SentCanManualWindow window(0, 0, &manager, &device);
    EXPECT_EQ(window.windowTitle(), "Manual Data Configuration - Channel1 Sensor1");
    ASSERT_EQ(window.fsTable()->rowCount(), 2);
    // Columns with data hold editor widgets, not items, so they are reached through cellWidget();
    // only the index column is a plain item.
    const auto cell = [](QTableWidget* table, int row, int column) {
        return qobject_cast<QLineEdit*>(table->cellWidget(row, column));
    };
    EXPECT_EQ(cell(window.fsTable(), 0, 2)->text(), "0xA");
    EXPECT_EQ(cell(window.slTable(), 0, 2)->text(), "0x0F");
    EXPECT_EQ(cell(window.slTable(), 0, 3)->text(), "0x00FF");
    EXPECT_EQ(qobject_cast<QComboBox*>(window.slTable()->cellWidget(0, 1))->currentText(), "Enhance");
    EXPECT_EQ(window.fsTable()->item(1, 0)->text(), "1");

    // Column 5 belongs to d3 and column 2 to d0. Emptying the second one covers the rule that an
    // empty cell is stored as 0.
    cell(window.fsTable(), 0, 5)->setText("0xB");
    cell(window.fsTable(), 0, 2)->setText("");
    EXPECT_EQ(sensor.fs_data_list[0].d3, 0) << "the record changes only on configure, save or close";
    window.close();
    EXPECT_EQ(sensor.fs_data_list[0].d3, 11);
    EXPECT_EQ(sensor.fs_data_list[0].d0, 0);

    // An empty fast list cannot be configured.
    sensor.fs_data_list.clear();
    // The record was changed behind the window's back, so the tables have to be told to read it
    // again.
    window.reloadTables();
    EXPECT_EQ(window.fsTable()->rowCount(), 0);
    EXPECT_FALSE(window.configureFsButton()->isEnabled());
    // Called directly, because the disabled button would swallow a click. The slot has to guard
    // against the empty list itself.
    window.onConfigureFsDataClicked();
    EXPECT_EQ(prompt.last(Kind::Warning)->title, "No Data");
}

TEST_F(SentWindow, ManualWindowFollowsTheSensorPageAndTheRecord) {
    ScriptedUiPrompt prompt;
    DataManager manager;
    Device device(&manager);
    manager.config().sys_config.chanl_mode[1] = Manual;
    manager.config().channels[1].spc_mode = TRIGER_SEQ;
    manager.setSensorCount(1, 2);
    SentCanSensorPropertiesWidget page(&manager, &device);
    page.setSensor(1, 1, TRIGER_SEQ, Normal);
    // isHidden() is asked and not isVisible(): the page itself is never shown, so isVisible()
    // would be false in every mode.
    EXPECT_TRUE(page.configureManualButton()->isHidden()) << "Normal mode";
    page.setSensor(1, 1, TRIGER_SEQ, Manual);
    EXPECT_FALSE(page.configureManualButton()->isHidden());
    page.fsMsgNumSpin()->setValue(2);
    page.configureManualButton()->click();
    SentCanManualWindow* window = page.manualWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Looks the editor up on each call, since a reload builds new cell widgets and an old pointer
    // would no longer be valid.
    const auto cell = [&](int row, int column) {
        return qobject_cast<QLineEdit*>(window->fsTable()->cellWidget(row, column));
    };
    cell(0, 1)->setText("0x7"); // not saved
    // The count changed on the page reaches the open window, which rebuilds its rows from the
    // record. The 7 typed above was never stored, so it disappears.
    page.fsMsgNumSpin()->setValue(3);
    ASSERT_EQ(window->fsTable()->rowCount(), 3);
    EXPECT_EQ(window->fsTable()->item(2, 0)->text(), "2");
    EXPECT_EQ(cell(2, 3)->text(), "0x0");
    EXPECT_EQ(cell(0, 1)->text(), "0x0") << "unsaved edits are lost on a resize";

    // A replaced record is read again: closing writes no older values over it.
    cell(0, 1)->setText("0x7");
    window->close();
    EXPECT_EQ(manager.config().channels[1].sensors[1].fs_data_list[0].d_st, 7);
    SensorConfig imported = manager.config().channels[1].sensors[1];
    imported.fs_data_list[0].d_st = 3;
    manager.config().channels[1].sensors[1] = imported;
    // From here three different values are in play: the file holds 3, the record gets 9
    // afterwards, and the import has to bring back the 3.
    ASSERT_TRUE(manager.exportChannel(1, "ch.json", true));
    manager.config().channels[1].sensors[1].fs_data_list[0].d_st = 9;
    page.configureManualButton()->click();
    cell(0, 1)->setText("0x9");
    ASSERT_TRUE(manager.importChannel(1, "ch.json", true));
    // The import replaced the sensor while the window was open, so the window has to reload.
    // Otherwise the close below would write the typed 9 over the imported 3.
    EXPECT_EQ(cell(0, 1)->text(), "0x3");
    window->close();
    EXPECT_EQ(manager.config().channels[1].sensors[1].fs_data_list[0].d_st, 3);

    // Its sensor removed: hidden without writing, and it refuses to act.
    page.configureManualButton()->click();
    // A value different from the default 0, placed in the sensor that is about to go, so that a
    // late write by the old window could be noticed.
    manager.config().channels[1].sensors[1].fs_data_list[0].d_st = 5;
    // Cutting the count to 1 removes index 1, the very sensor the window edits.
    manager.setSensorCount(1, 1);
    EXPECT_TRUE(window->isDetached());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->configureFsButton()->isEnabled());
    // Both slots are called directly, past the disabled button. Each has to raise the warning
    // itself, which makes the two counted below.
    window->onConfigureFsDataClicked();
    window->onSaveClicked();
    EXPECT_EQ(prompt.count(Kind::Warning), 2);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, "Sensor Removed");
    EXPECT_EQ(prompt.count(Kind::Information), 0) << "nothing saved";
    // A new sensor now stands at the same position. The window was bound to the old one and must
    // stay detached, although its numbers are valid again.
    manager.setSensorCount(1, 2);
    EXPECT_EQ(manager.config().channels[1].sensors[1].fs_data_list.size(), 1u) << "a new default sensor";
    window->close();
    EXPECT_EQ(manager.config().channels[1].sensors[1].fs_data_list[0].d_st, 0) << "the old window wrote nothing";

    // The button then brings a window for the sensor shown.
    page.configureManualButton()->click();
    // The page is asked for its window again; the pointer from before belongs to the detached
    // window and is not used from here on.
    EXPECT_NE(page.manualWindow(), nullptr);
    EXPECT_FALSE(page.manualWindow()->isDetached());
}

TEST_F(SentWindow, BitSelectorGeometryAndDrag) {
    SentVisualBitSelector selector;
    EXPECT_EQ(selector.sizeHint(), QSize(621, 112));
    EXPECT_EQ(selector.minimumSizeHint(), QSize(621, 112));
    // The cells come in groups of four, 21 pixels from cell to cell and 86 from group to group.
    // Cell 5 is thus the second cell of the second group, and cell 27 the last cell of the
    // seventh.
    EXPECT_EQ(SentVisualBitSelector::cellRect(0), QRect(12, 50, 18, 18));
    EXPECT_EQ(SentVisualBitSelector::cellRect(5), QRect(12 + 86 + 21, 50, 18, 18));
    EXPECT_EQ(SentVisualBitSelector::cellRect(27), QRect(12 + 6 * 86 + 3 * 21, 50, 18, 18));
    EXPECT_EQ(SentVisualBitSelector::cellAt({10, 49}), 0) << "2 px margin";
    EXPECT_EQ(SentVisualBitSelector::cellAt({9, 49}), -1);
    // x = 31 lies in the gap between cell 0 (up to 29) and cell 1 (from 33), and the 2 px margins
    // of both reach it. The lower index is taken, so the result is definite.
    EXPECT_EQ(SentVisualBitSelector::cellAt({12 + 18 + 1, 55}), 0) << "the first cell in index order wins";
    // Group 0 is ST and groups 1 to 6 are D0 to D5, so group 1 gives D0 and group 7 has no name.
    EXPECT_EQ(SentVisualBitSelector::cellLabel(1, 3), "D0:3");
    EXPECT_EQ(SentVisualBitSelector::cellLabel(7, 0), "N/A");

    selector.resize(selector.sizeHint());
    QSignalSpy changed(&selector, &SentVisualBitSelector::selectionChanged);
    // Within a group the bits run from 3 down to 0. Cell 2 * 4 + 3 = 11 is therefore bit 0 of D1,
    // and cell 0 is bit 3 of ST.
    const QPoint d1bit0 = SentVisualBitSelector::cellRect(2 * 4 + 3).center();
    const QPoint stBit3 = SentVisualBitSelector::cellRect(0).center();
    QTest::mousePress(&selector, Qt::LeftButton, Qt::NoModifier, d1bit0);
    // The event is built by hand to look like a drag: a move has no button of its own, but the
    // left one is reported as held.
    QMouseEvent move(QEvent::MouseMove, stBit3, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&selector, &move);
    QTest::mouseRelease(&selector, Qt::LeftButton, Qt::NoModifier, stBit3);
    // The drag is announced once as a whole, not for the press and the move as well.
    ASSERT_EQ(changed.count(), 1);
    // The order is start group, start bit, stop group, stop bit. The drag ran from right to left,
    // from cell 11 to cell 0, and is still reported with the lower cell first.
    EXPECT_EQ(changed.at(0), (QList<QVariant>{0, 3, 2, 0}));
    EXPECT_EQ(selector.firstCell(), 0);
    EXPECT_EQ(selector.lastCell(), 11);

    QTest::mouseClick(&selector, Qt::LeftButton, Qt::NoModifier, SentVisualBitSelector::cellRect(9).center());
    // Cell 9 is group 2 (9 / 4), bit 2 (3 - 9 % 4), and it is both start and stop.
    EXPECT_EQ(changed.at(1), (QList<QVariant>{2, 2, 2, 2})) << "one cell: a single bit";
    QTest::mouseClick(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(changed.count(), 2) << "beside the cells nothing happens";
    // Both ends are limited to groups 0 to 6 and bits 0 to 3, then put in order: (9, 7) becomes
    // (6, 3), cell 24, and (-1, -4) becomes (0, 0), cell 3.
    selector.setSelection(9, 7, -1, -4);
    EXPECT_EQ(selector.firstCell(), 3) << "ST bit 0 (clamped from -1, -4)";
    EXPECT_EQ(selector.lastCell(), 24) << "D5 bit 3 (clamped from 9, 7)";
    EXPECT_FALSE(selector.grab().isNull());
}

TEST_F(SentWindow, FilterBitStatesAndCodes) {
    DataManager manager;
    BridgeConfig& bridge = manager.config().channels[0].sensors[0].brige_config;
    // 0x5a is 0101 1010. Button 0 stands for bit 7 and button 7 for bit 0, so buttons 0 and 1 read
    // "0" and "1". The mask of 0xff makes all eight bits count, so none shows "X".
    bridge.change_accept_code = 0x5a;
    bridge.change_mask_code = 0xff;
    bridge.brige_crc_type = 2;
    SentGlobalFilterWidget loaded(&manager, 0, 0);
    EXPECT_EQ(loaded.acceptDisplay()->text(), "0X5A");
    EXPECT_EQ(loaded.maskDisplay()->text(), "0XFF");
    EXPECT_EQ(loaded.crcType(), 2);
    EXPECT_EQ(loaded.bitButton(1)->text(), "1") << "bit 6 of 0x5a";
    EXPECT_EQ(loaded.bitButton(0)->text(), "0");

    SentGlobalFilterWidget filter(&manager, 3, 2); // no such sensor: codes 0
    EXPECT_EQ(filter.maskDisplay()->text(), "0X00");
    // The spy stores the signal's argument in a QVariant and needs the type registered under this
    // name, so the registration comes before the spy is made.
    qRegisterMetaType<uint8_t>("uint8_t");
    QSignalSpy masks(&filter, &SentGlobalFilterWidget::maskChanged);
    ASSERT_TRUE(masks.isValid());
    // A button starts at "X" and goes through "0" and "1" back to "X". After three clicks both
    // codes must be 0 again.
    const char* cycle[] = {"0", "1", "X"};
    for (const char* state : cycle) {
        filter.bitButton(3)->click();
        EXPECT_EQ(filter.bitButton(3)->text(), state);
    }
    EXPECT_EQ(filter.maskCode(), 0);
    EXPECT_EQ(filter.acceptCode(), 0);
    filter.bitButton(0)->click();
    filter.bitButton(7)->click();
    filter.bitButton(7)->click();
    // One click puts button 0 at "0", which sets mask bit 7 and leaves the accept bit clear. Two
    // clicks put button 7 at "1", which sets bit 0 in both codes. Together that is mask 0x81 and
    // accept 0x01.
    EXPECT_EQ(filter.maskCode(), 0x81);
    EXPECT_EQ(filter.acceptCode(), 0x01);
    EXPECT_EQ(filter.maskDisplay()->text(), "0X81");
    EXPECT_EQ(filter.acceptDisplay()->text(), "0X01");
    // Six clicks so far, three on button 3, one on button 0 and two on button 7, and one signal
    // for each, even where a step from "0" to "1" leaves the mask unchanged.
    EXPECT_EQ(masks.count(), 6);
    filter.resetButton()->click();
    EXPECT_EQ(filter.maskCode(), 0);
    EXPECT_EQ(filter.bitButton(7)->text(), "X");
    // The reset clears several bits but counts as one change.
    EXPECT_EQ(masks.count(), 7);
}

TEST_F(SentWindow, BridgeWindowEditsTheSensorsBridge) {
    ScriptedUiPrompt prompt;
    DataManager manager;
    Device device(&manager);
    manager.config().sys_config.chanl_mode[2] = Brige;
    manager.config().channels[2].spc_mode = TRIGER_SEQ;
    manager.setSensorCount(2, 2);
    // This reference points into the sensor list and is used only until the import and the count
    // changes further down; after those the sensor is reached through the manager again.
    BridgeConfig& bridge = manager.config().channels[2].sensors[1].brige_config;
    bridge.data_a_format = 1;
    // The multiplier is stored as an integer in thousandths, so 1500 is shown as 1.500.
    bridge.data_a_multi = 1500;
    bridge.data_b_offset = -20;
    bridge.data_a_start_byte = 1;
    bridge.data_a_start_bit = 3;
    bridge.data_a_stop_byte = 3;
    bridge.data_a_stop_bit = 0;
    SentCanSensorPropertiesWidget sensorPage(&manager, &device);
    sensorPage.setSensor(2, 1, TRIGER_SEQ, Brige);
    EXPECT_FALSE(sensorPage.configureBridgeButton()->isHidden());
    EXPECT_TRUE(sensorPage.configureManualButton()->isHidden());
    sensorPage.configureBridgeButton()->click();
    SentCanBridgeWindow* window = sensorPage.bridgeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Bridge Configuration - Channel3 Sensor2");
    const SentCanBridgeWindow::DataPage& a = window->page(0);
    const SentCanBridgeWindow::DataPage& b = window->page(1);
    EXPECT_EQ(a.multiplier->text(), "1.500");
    EXPECT_EQ(b.offset->value(), -20);
    // Byte 0 is ST in the record as on the strip, so byte 1 is D0 and byte 3 is D2.
    EXPECT_EQ(a.rangeLabel->text(), "Start: D0:3   End: D2:0");
    EXPECT_TRUE(a.parameterGroup->isEnabled());
    EXPECT_FALSE(b.rangeGroup->isEnabled()) << "format Disable";

    // Both directions of rounding trouble are covered: 1.001 must not be cut to 1000, and 0.0005
    // is rounded up to 0.001 and stored as 1. -32768 is the lowest value that 16 signed bits can
    // hold.
    for (const auto& [shown, stored] : {std::pair{1.001, 1001}, {-32.768, -32768}, {0.0005, 1}}) {
        a.multiplier->setValue(shown);
        window->saveToConfig();
        EXPECT_EQ(bridge.data_a_multi, stored) << shown;
    }

    // A drag on the Data A strip: D1 bit 0 to ST bit 3.
    a.selector->resize(a.selector->sizeHint());
    QTest::mousePress(a.selector, Qt::LeftButton, Qt::NoModifier, SentVisualBitSelector::cellRect(11).center());
    QMouseEvent move(QEvent::MouseMove, SentVisualBitSelector::cellRect(0).center(), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(a.selector, &move);
    QTest::mouseRelease(a.selector, Qt::LeftButton, Qt::NoModifier, SentVisualBitSelector::cellRect(0).center());
    EXPECT_EQ(a.rangeLabel->text(), "Start: ST:3   End: D1:0");
    // The page holds the range as start byte, start bit, stop byte and stop bit, the same order in
    // which the strip reports it.
    EXPECT_EQ(a.range, (std::array<int, 4>{0, 3, 2, 0}));
    // One click takes button 0 from "X" to "0", which sets bit 7 of the mask; the close then
    // stores it as 0x80.
    window->filter()->bitButton(0)->click();
    a.format->setCurrentIndex(0);
    EXPECT_FALSE(a.parameterGroup->isEnabled());
    window->close();
    EXPECT_EQ(bridge.data_a_format, 0);
    // Disabling the format locks the fields, yet the close still stores their values, so enabling
    // it again finds the dragged range.
    EXPECT_EQ(bridge.data_a_start_byte, 0) << "values kept while disabled";
    EXPECT_EQ(bridge.data_a_stop_byte, 2);
    EXPECT_EQ(bridge.change_mask_code, 0x80);
    // Opening again must bring back the same window: the references a and b point into it and are
    // used to the end of the test.
    sensorPage.configureBridgeButton()->click();
    EXPECT_EQ(sensorPage.bridgeWindow(), window) << "reused";
    EXPECT_EQ(a.rangeLabel->text(), "Start: ST:3   End: D1:0");

    // The generator window opens once, as the bridge window's child.
    window->onSignalGeneratorClicked();
    SentCanSignalGenerator* generator = window->generatorWindow();
    ASSERT_NE(generator, nullptr);
    window->onSignalGeneratorClicked();
    EXPECT_EQ(window->generatorWindow(), generator);

    // A replaced record is read again; closing then writes nothing older.
    b.offset->setValue(77);
    // The export takes the record, not the editors, so the file holds -20 while the spin box shows
    // the unsaved 77.
    ASSERT_TRUE(manager.exportChannel(2, "ch3.json", true));
    ASSERT_TRUE(manager.importChannel(2, "ch3.json", true));
    // The import makes the open window reload, which drops the 77. Without that, the close would
    // write 77 over the imported value.
    EXPECT_EQ(b.offset->value(), -20);
    window->close();
    EXPECT_EQ(manager.config().channels[2].sensors[1].brige_config.data_b_offset, -20);

    // Its sensor removed: hidden, refuses, writes nothing.
    sensorPage.configureBridgeButton()->click();
    b.offset->setValue(55);
    // Removes sensor index 1 while the window still holds an unsaved 55, the value that must not
    // reach the sensor created below.
    manager.setSensorCount(2, 1);
    EXPECT_TRUE(window->isDetached());
    EXPECT_FALSE(window->isVisible());
    window->onConfigureClicked();
    window->onSaveClicked();
    EXPECT_EQ(prompt.count(Kind::Warning), 2);
    EXPECT_EQ(prompt.last(Kind::Warning)->title, "Sensor Removed");
    // The position is valid again but belongs to a new sensor with offset 0. The detached window
    // must not attach itself to it.
    manager.setSensorCount(2, 2);
    window->close();
    EXPECT_EQ(manager.config().channels[2].sensors[1].brige_config.data_b_offset, 0) << "a new sensor, untouched";
    sensorPage.configureBridgeButton()->click();
    // The button has to supply a window bound to the present sensor instead of showing the
    // detached one again.
    EXPECT_FALSE(sensorPage.bridgeWindow()->isDetached());
}

// Offscreen in the suite (the picture is checked); scripts/screenshots.sh
// runs it under Xvfb and keeps the PNGs.
TEST_F(SentWindow, Screenshots) {
    HxResources::initialize(); // the icons
    startSim();
    m_sim->addPeer(0, 1, 0, std::make_shared<GatewaySim::GatewayPeer>());
    ASSERT_EQ(HxVciDeviceManager::getInstance().openDevice(0), 0);
    ASSERT_EQ(HxVciDeviceManager::getInstance().openChannel(0, 1, 0), 0);
    ScriptedUiPrompt prompt;
    SentCanWindow window;
    window.resize(900, 620);
    chooseChannel(prompt, 0, 0);
    window.selectChannelAction()->trigger();
    QTreeWidget* tree = window.leftWidget()->tree();
    tree->setCurrentItem(tree->topLevelItem(1));
    SentCanChannelPropertiesWidget* page = window.rightWidget()->channelPropertiesWidget();
    page->modeCombo()->setCurrentIndex(Brige);
    page->spcCombo()->setCurrentIndex(TRIGER_SEQ);
    page->sensorCountSpin()->setValue(3);
    tree->setCurrentItem(sensorItem(window, 1, 1));
    EXPECT_TRUE(HxTest::saveScreenshot(window, "sent_can_window.png"));

    // Taken only after the count was raised to 3, since growing the list could move its elements
    // and leave an earlier reference dangling.
    BridgeConfig& record = window.dataManager()->config().channels[1].sensors[1].brige_config;
    // These fields are set before the bridge window is opened, because it reads the record at that
    // point. Format 1 also enables the range group, so the strip is drawn with a selection from
    // D0:3 to D2:0.
    record.data_a_format = 1;
    record.data_a_start_byte = 1;
    record.data_a_start_bit = 3;
    record.data_a_stop_byte = 3;
    record.data_a_stop_bit = 0;
    SentCanSensorPropertiesWidget* sensorPage = window.rightWidget()->sensorPropertiesWidget();
    sensorPage->configureBridgeButton()->click();
    SentCanBridgeWindow* bridge = sensorPage->bridgeWindow();
    ASSERT_NE(bridge, nullptr);
    // One click gives "0" and two give "1", while the untouched buttons stay at "X", so the
    // picture shows all three states.
    bridge->filter()->bitButton(0)->click();
    bridge->filter()->bitButton(4)->click();
    bridge->filter()->bitButton(4)->click();
    EXPECT_TRUE(HxTest::saveScreenshot(*bridge, "sent_bridge_window.png"));
}

// The PSI5 window and its panels offscreen: the tree follows the record's
// lists, the panels edit the record in place, every box goes through the
// scripted prompt, and a slot configured from the window reaches the
// simulated gateway.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "BridgeTestSupport.h"
#include "GatewayPeer.h"
#include "SimFixture.h"
#include "bridges/psi5/Psi5DataManager.h"
#include "bridges/psi5/Psi5Device.h"
#include "bridges/psi5/ui/Psi5CanPanels.h"
#include "bridges/psi5/ui/Psi5CanWindow.h"
#include "hxcommon/UiPrompt.h"
#include "resource/HxResources.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

using namespace vci::psi5;
using Common::ScriptedUiPrompt;
using Kind = Common::UiPrompt::Kind;

namespace {

// Each test starts in a folder of its own: the window reads and writes
// config/can_psi5/psi5_can_config.json under the working directory.
class Psi5Window : public SimFixture {
protected:
    // The current directory is noted before anything changes, because TearDown goes back to it.
    // The folder carries the running test's name, so tests of this fixture do not find each
    // other's saved configuration.
    void SetUp() override {
        SimFixture::SetUp();
        m_previous = QDir::currentPath();
        const QString dir = HxTest::workDir() + "/psi5_window_" +
                            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run go first: a configuration found here would be loaded in
        // place of the defaults (four channels) that several tests count on.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QDir::setCurrent(dir);
    }
    void TearDown() override {
        // The device manager is one instance for the whole process, so a device left open would
        // reach into the next test. It is closed before the base fixture takes its own part down.
        HxVciDeviceManager::getInstance().closeAllDevices();
        QDir::setCurrent(m_previous);
        SimFixture::TearDown();
    }
    // The path is relative, so this works only once SetUp has changed the directory. Call it
    // before constructing the window, whose constructor already reads the file.
    static void writeConfig(const QByteArray& json) {
        QDir().mkpath("config/can_psi5");
        BridgeTest::writeFile("config/can_psi5/psi5_can_config.json", json);
    }
    QString m_previous;
};

// Changing an item's text makes the table emit itemChanged, as a finished edit does, so the panel
// treats the text as typed. The cell must already have an item, since item() is null for a cell
// without one.
void setCell(QTableWidget* table, int row, int column, const QString& text) { table->item(row, column)->setText(text); }

} // namespace

TEST_F(Psi5Window, TreeTitlesAndBoxes) {
    ScriptedUiPrompt prompt;
    Psi5CanWindow window;
    EXPECT_EQ(window.windowTitle(), "PSI5 CAN Configuration Tool");
    QTreeWidget* tree = window.leftWidget()->tree();
    // An ASSERT, because the next lines go through topLevelItem(1), which would be null if the
    // tree came up short.
    ASSERT_EQ(tree->topLevelItemCount(), 4) << "no file: the defaults";
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Channel 2");
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 4);
    EXPECT_EQ(tree->topLevelItem(1)->child(2)->text(0), "Slot 3");
    EXPECT_EQ(window.rightWidget()->title(), "Properties");

    // Labels count from 1, positions from 0: child 2 of top-level item 1 is channel index 1 and
    // slot index 2, shown as "Channel 2 - Slot 3".
    tree->setCurrentItem(tree->topLevelItem(1)->child(2));
    EXPECT_EQ(window.rightWidget()->title(), "Channel 2 - Slot 3 Properties");
    EXPECT_EQ(window.rightWidget()->pages()->currentWidget(), window.rightWidget()->slotPanel());
    EXPECT_EQ(window.rightWidget()->slotPanel()->channelIndex(), 1);
    EXPECT_EQ(window.rightWidget()->slotPanel()->slotIndex(), 2);
    tree->setCurrentItem(tree->topLevelItem(3));
    EXPECT_EQ(window.rightWidget()->title(), "Channel 4 Properties");

    // The test's folder is still empty, so the load fails; the record must keep the four default
    // channels it had.
    window.loadAction()->trigger();
    // last() gives null when no box of that kind was raised, so this is settled before its text is
    // read.
    ASSERT_NE(prompt.last(Kind::Critical), nullptr);
    EXPECT_EQ(prompt.last(Kind::Critical)->text, "Failed to load default configuration.");
    EXPECT_EQ(window.dataManager()->config().channels.size(), 4u);

    // Answering No to the EEPROM question sends nothing (and raises no error).
    prompt.answerButton(QMessageBox::No);
    window.writeEepAction()->trigger();
    EXPECT_EQ(prompt.last(Kind::Question)->title, "Confirm Write to EEPROM");
    // The one counted is the failed load above; a second would mean that answering No raised an
    // error.
    EXPECT_EQ(prompt.count(Kind::Critical), 1);

    window.settingsAction()->trigger();
    EXPECT_EQ(prompt.last(Kind::Information)->text, "This feature will be implemented soon.");

    // The channel dialog through the prompt: device 0, channel index 1.
    prompt.onDialog([](QDialog& dialog) {
        // The type is tested before the signal is emitted through the pointer. An ASSERT cannot
        // stand here, as it returns without a value and this lambda has to return an int.
        auto* select = qobject_cast<HxVciChannelSelectDialog*>(&dialog);
        EXPECT_NE(select, nullptr);
        if (select)
            emit select->sigChannelSelected(0, 1);
        return int(QDialog::Accepted);
    });
    window.selectChannelAction()->trigger();
    EXPECT_EQ(window.windowTitle(), "PSI5 CAN Configuration Tool (Device0-Channel2)");
    EXPECT_EQ(window.dataManager()->getVciChannelIndex(), 1);
    window.selectChannelAction()->trigger(); // no handler: cancelled
    // The handler served just the first dialog. Cancelling the second must leave the earlier
    // choice, index 1, in force.
    EXPECT_EQ(window.dataManager()->getVciChannelIndex(), 1);

    window.saveAction()->trigger();
    EXPECT_EQ(prompt.last(Kind::Information)->text, "Configuration saved successfully.");
    // Nothing in this test creates config/can_psi5, so the folder has to come from the program's
    // own code.
    EXPECT_TRUE(QFile::exists("config/can_psi5/psi5_can_config.json"));
}

TEST_F(Psi5Window, TreeFollowsTheListsOfTheFile) {
    ScriptedUiPrompt prompt;
    // An empty object still counts as one slot, while an empty list gives a channel without
    // children. Both counts differ from the defaults of four, so a file that was ignored would
    // show.
    writeConfig(R"({"channels":[{"slot_list":[{}]},{"slot_list":[]}]})");
    Psi5CanWindow window;
    QTreeWidget* tree = window.leftWidget()->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);
    // A panel asked for a position the record lacks shows nothing.
    window.rightWidget()->displaySlotConfig(1, 0);
    // Channel index 1 exists, but its slot list is empty, so even slot 0 is out of range.
    EXPECT_FALSE(window.rightWidget()->slotPanel()->isEnabled());
    // Two channels make 0 and 1 the valid indexes. For 3 the panel drops its position to -1, which
    // stands for no channel.
    window.rightWidget()->displayChannelConfig(3);
    EXPECT_FALSE(window.rightWidget()->channelPanel()->isEnabled());
    EXPECT_EQ(window.rightWidget()->channelPanel()->channelIndex(), -1);
}

TEST_F(Psi5Window, PanelsEditTheRecordInPlace) {
    ScriptedUiPrompt prompt;
    DataManager manager;
    Psi5CanChannelPropertiesWidget channel(&manager);
    EXPECT_FALSE(channel.isEnabled());
    channel.setChannel(2);
    EXPECT_TRUE(channel.isEnabled());
    channel.quiescentCurrentSpin()->setValue(12.3);
    // The record keeps the value as an integer in tenths, so 12.3 is stored as 123.
    EXPECT_EQ(manager.config().channels[2].analog_config.quiescent_current, 123);
    channel.modeCombo()->setCurrentIndex(1);
    EXPECT_EQ(manager.config().channels[2].chanl_mode, 1);
    // Going to channel 0 and back makes the panel reload from the record: 123 must come back as
    // 12.3, and showing channel 0 must not have written its values into channel 2.
    channel.setChannel(0);
    channel.setChannel(2);
    EXPECT_DOUBLE_EQ(channel.quiescentCurrentSpin()->value(), 12.3);
    QSignalSpy configure(&channel, &Psi5CanChannelPropertiesWidget::configureChannelClicked);
    channel.configureButton()->click();
    ASSERT_EQ(configure.count(), 1);
    EXPECT_EQ(configure.at(0).at(0).toInt(), 2);
    // The four default channels end at index 3, so 4 is the first position without a record.
    channel.setChannel(4);
    EXPECT_FALSE(channel.isEnabled());

    Psi5CanSlotPropertiesWidget slot(&manager);
    slot.setSlot(1, 2);
    QTableWidget* table = slot.initTable();
    slot.initIdNumsSpin()->setValue(3);
    // A reference into the record, not a copy, so each later edit shows through it. The count
    // changes below resize init_datas inside this slot and leave slot_list alone.
    const SlotConfig& record = manager.config().channels[1].slot_list[2];
    ASSERT_EQ(record.init_datas.size(), 3u);
    // Entries added by raising the count carry the panel's own position, channel 1 and slot 2.
    EXPECT_EQ(record.init_datas[2].channel, 1);
    EXPECT_EQ(record.init_datas[2].slot, 2);
    // With a count of 3, rows 0 to 2 can be edited, while the rows after them are blank, without
    // flags and grey; rows 3 and 15 are the samples.
    EXPECT_TRUE(table->item(2, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(table->item(2, 1)->text(), "0x0");
    EXPECT_EQ(table->item(3, 0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(table->item(3, 0)->text(), "");
    EXPECT_EQ(table->item(15, 1)->background().color(), QColor(0xF0, 0xF0, 0xF0));

    // The order counts, because a refused text falls back to the value stored by the row before.
    // Column 0 takes up to 31: "32" is refused and shows "31", while "017" is read as octal 15.
    // Column 1 takes up to 15: "A" becomes "0xA", and "16" is refused, being too large as decimal
    // 16 and as hex 22 alike. A refused text is replaced by the stored value, in decimal for
    // column 0 and in hex for column 1.
    const struct {
        int column;
        const char* typed;
        int stored;
        const char* shown;
    } cells[] = {
        {0, "0x1f", 31, "0x1f"}, {0, "32", 31, "31"}, {0, "017", 15, "017"}, {0, "x", 15, "15"},
        {1, "0xa", 10, "0xa"},   {1, "A", 10, "0xA"}, {1, "16", 10, "0xA"},  {1, "7", 7, "7"},
    };
    for (const auto& c : cells) {
        setCell(table, 0, c.column, c.typed);
        const InitData& init = record.init_datas[0];
        EXPECT_EQ(c.column == 0 ? init.init_index : init.init_data, c.stored) << c.typed;
        EXPECT_EQ(table->item(0, c.column)->text(), c.shown) << c.typed;
    }

    // Growing to 5 and cutting to 2 must leave the list and its count field equal.
    slot.initIdNumsSpin()->setValue(5);
    slot.initIdNumsSpin()->setValue(2);
    EXPECT_EQ(record.init_datas.size(), 2u);
    EXPECT_EQ(record.init_id_nums, 2);

    // "Confirm Reset": No keeps the slot, Yes resets it.
    slot.messageLengthSpin()->setValue(30);
    prompt.answerButton(QMessageBox::No);
    slot.resetButton()->click();
    EXPECT_EQ(record.message_len, 30);
    prompt.answerButton(QMessageBox::Yes);
    slot.resetButton()->click();
    // 24 is the default length; the 30 set above differs from it, so a kept slot and a reset one
    // can be told apart.
    EXPECT_EQ(record.message_len, 24);
    EXPECT_TRUE(record.init_datas.empty());
    EXPECT_EQ(slot.initIdNumsSpin()->value(), 0);
    EXPECT_EQ(prompt.last(Kind::Question)->title, "Confirm Reset");

    QSignalSpy configureSlot(&slot, &Psi5CanSlotPropertiesWidget::configureSlotClicked);
    QSignalSpy sendData(&slot, &Psi5CanSlotPropertiesWidget::configureSlotDataClicked);
    slot.configureButton()->click();
    slot.sendDataButton()->click();
    ASSERT_EQ(configureSlot.count(), 1);
    EXPECT_EQ(configureSlot.at(0).at(1).toInt(), 2);
    EXPECT_EQ(sendData.count(), 1);
}

// An initial-data cell still being typed in (its editor open, no Enter)
// when the window closes by its own close button: the saved file keeps it.
TEST_F(Psi5Window, AnInitialDataCellStillBeingTypedIsSavedOnClose) {
    ScriptedUiPrompt prompt;
    {
        // The inner scope destroys this window before the second one is built, so the second can
        // know the cell only from the saved file.
        Psi5CanWindow window;
        QTreeWidget* tree = window.leftWidget()->tree();
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        Psi5CanSlotPropertiesWidget* panel = window.rightWidget()->slotPanel();
        // The count comes before the edit: row 1 becomes editable only once there are two entries.
        panel->initIdNumsSpin()->setValue(2);
        panel->tabs()->setCurrentIndex(1);
        window.show();
        window.activateWindow();
        // The cell editor depends on keyboard focus, which needs an active window, so the test
        // stops here if activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTableWidget* table = panel->initTable();
        table->setCurrentCell(1, 1);
        table->editItem(table->item(1, 1));
        // While a cell is being edited, the view returns its open editor as the index widget; null
        // means that editing did not start.
        auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(1, 1)));
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("0xB"));
        // No Enter was pressed, so "0xB" exists only in the editor at this point. The close has to
        // commit the editor first and write the file after that.
        window.close();
    }
    Psi5CanWindow window;
    const SlotConfig& slot = window.dataManager()->config().channels[0].slot_list[1];
    ASSERT_EQ(slot.init_datas.size(), 2u);
    EXPECT_EQ(int(slot.init_datas[1].init_data), 0xB);
}

// A close whose save fails says so with the file and the reason, still
// closes, and leaves what stood in the file's way as it was.
TEST_F(Psi5Window, AFailedSaveOnCloseIsShown) {
    for (auto kind : {HxTest::SaveBlock::FolderIsAFile, HxTest::SaveBlock::FileIsAFolder}) {
        SCOPED_TRACE(HxTest::SaveBlock::name(kind));
        ScriptedUiPrompt prompt;
        Psi5CanWindow window;
        // The obstacle goes up after the window has been built, so loading is undisturbed and only
        // the save runs into it.
        HxTest::SaveBlock block("config/can_psi5/psi5_can_config.json", kind);
        // close() returns true when the close event was accepted, so a failed save does not hold
        // the window open.
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(HxTest::criticalWithReason(
            prompt, "Unable to save the PSI5 configuration to config/can_psi5/psi5_can_config.json: "));
        EXPECT_TRUE(block.intact());
    }
}

TEST_F(Psi5Window, ConfigureSlotFromTheWindowReachesTheGateway) {
    startSim();
    auto gateway = std::make_shared<GatewaySim::GatewayPeer>();
    // The same numbers 0, 1, 0 open a channel below, which puts the simulated gateway on the
    // channel the window will choose.
    m_sim->addPeer(0, 1, 0, gateway);
    HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
    ASSERT_EQ(devices.openDevice(0), 0);
    ASSERT_EQ(devices.openChannel(0, 1, 0), 0);
    ASSERT_EQ(devices.openChannel(0, 1, 1), 0);

    ScriptedUiPrompt prompt;
    Psi5CanWindow window;
    prompt.onDialog([](QDialog& dialog) {
        emit static_cast<HxVciChannelSelectDialog&>(dialog).sigChannelSelected(0, 0);
        return int(QDialog::Accepted);
    });
    window.selectChannelAction()->trigger();
    QTreeWidget* tree = window.leftWidget()->tree();
    tree->setCurrentItem(tree->topLevelItem(0)->child(1));
    Psi5CanSlotPropertiesWidget* panel = window.rightWidget()->slotPanel();
    panel->initIdNumsSpin()->setValue(2);
    // Only row 1 is edited. Row 0 keeps index 0 and data 0 and is sent as well, which the last
    // check relies on.
    panel->initTable()->item(1, 0)->setText("9");
    panel->initTable()->item(1, 1)->setText("0xC");
    panel->configureButton()->click();
    // The sequence finishes some time after the click. Waiting for either box lets a failure end
    // the wait at once instead of after 15 seconds.
    ASSERT_TRUE(HxTest::waitUntil([&] { return prompt.count(Kind::Information) + prompt.count(Kind::Critical) > 0; },
                                  15000));
    ASSERT_NE(prompt.last(Kind::Information), nullptr);
    EXPECT_EQ(prompt.last(Kind::Information)->title, "Success");
    EXPECT_EQ(prompt.last(Kind::Information)->text, "Configuration sequence completed successfully.");
    // The box reports the window's side; the gateway's own count is awaited separately before its
    // record is read.
    ASSERT_TRUE(HxTest::waitUntil([&] { return gateway->framesSeen() == 4; }));
    const SlotConfig& slot = window.dataManager()->config().channels[0].slot_list[1];
    const GatewaySim::Psi5Record got = gateway->psi5();
    // The expected values come from the record, so a changed default does not break the test. A
    // slot that never arrived makes at() throw, which fails the test too.
    EXPECT_TRUE(GatewaySim::sameFields(got.slotConfigs.at({0, 1}),
                                       GatewaySim::Psi5Slot{slot.slot_index, slot.slot_enable, slot.check_type,
                                                            slot.message_len, slot.data_len, slot.init_cycles,
                                                            slot.init_id_nums, slot.output_delay_by_sync}));
    // The key is channel, slot and initial-data index: the 9 typed in column 0 became part of the
    // key, the 0xC from column 1 the value.
    EXPECT_EQ(got.initData.at({0, 1, 9}), 0xC);
    EXPECT_EQ(got.initData.at({0, 1, 0}), 0);
}

// Offscreen in the suite (the picture is checked); scripts/screenshots.sh
// runs it under Xvfb and keeps the PNG.
TEST_F(Psi5Window, Screenshots) {
    HxResources::initialize(); // the icons
    startSim();
    m_sim->addPeer(0, 1, 0, std::make_shared<GatewaySim::GatewayPeer>());
    ASSERT_EQ(HxVciDeviceManager::getInstance().openDevice(0), 0);
    ASSERT_EQ(HxVciDeviceManager::getInstance().openChannel(0, 1, 0), 0);
    ScriptedUiPrompt prompt;
    Psi5CanWindow window;
    window.resize(900, 620);
    prompt.onDialog([](QDialog& dialog) {
        emit static_cast<HxVciChannelSelectDialog&>(dialog).sigChannelSelected(0, 0);
        return int(QDialog::Accepted);
    });
    window.selectChannelAction()->trigger();
    QTreeWidget* tree = window.leftWidget()->tree();
    tree->setCurrentItem(tree->topLevelItem(1)->child(2));
    // Four entries leave the later rows grey, so the picture holds both kinds of row.
    window.rightWidget()->slotPanel()->initIdNumsSpin()->setValue(4);
    window.rightWidget()->slotPanel()->tabs()->setCurrentIndex(1);
    EXPECT_TRUE(HxTest::saveScreenshot(window, "psi5_can_window.png"));
}

/*
 * Exercises the collector's dialogs, panels and window without an opened device, and checks the
 * outcome in the data manager, the settings, the widgets and the saved files. Message boxes and
 * dialogs go through the scripted prompt, so a test queues its answers before the action that
 * opens them and afterwards reads which texts were shown. All windows share one settings instance
 * and one default module file; the fixture swaps the settings in before each test, restores them
 * afterwards and removes the files. Records changed behind the window's back show up only after
 * populateTree or updatePanel.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "CollectorTestSupport.h"
#include "HxTestSupport.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorHelper.h"
#include "collector/CANCollectorSettings.h"
#include "collector/ui/CANCollectorBindDialogs.h"
#include "collector/ui/CANCollectorChannelWidget.h"
#include "collector/ui/CANCollectorConfigDialog.h"
#include "collector/ui/CANCollectorCurveDialog.h"
#include "collector/ui/CANCollectorModulePanels.h"
#include "collector/ui/CANCollectorSignalWidget.h"
#include "collector/ui/CANCollectorWindow.h"
#include "hxcommon/UiPrompt.h"
#include "resource/HxResources.h"

using namespace VCITool;
using Common::ScriptedUiPrompt;
using Common::UiPrompt;
using CollectorTest::lastText;
using CollectorTest::lastTitle;

namespace {
// The process-wide settings point at scratch templates; the default module
// file starts absent in every test.
class CollectorUi : public ::testing::Test {
protected:
    CollectorTest::TemplateFolder folder;
    // Taken during construction, before SetUp replaces the shared instance.
    CANCollectorSettings saved = CANCollectorSettings::getInstance();
    ScriptedUiPrompt prompt;

    void SetUp() override {
        HxResources::initialize();
        CANCollectorSettings::getInstance() = folder.settings;
        QFile::remove(CANCollectorDataManager::defaultModulesPath());
    }
    // The settings file is removed as well, because confirming the pre-configuration dialog writes
    // it and a later test must not find it.
    void TearDown() override {
        CANCollectorSettings::getInstance() = saved;
        QFile::remove(CANCollectorDataManager::defaultModulesPath());
        QFile::remove(CANCollectorSettings::defaultFilePath());
    }
    static CANCollectorSettings& settings() { return CANCollectorSettings::getInstance(); }

    // The next pre-configuration dialog switches to CAN FD and confirms.
    void answerCanFdConfiguration() {
        // Only queues the handler; it runs when the dialog opens. Where modules exist, the test
        // must also queue the answer to the question that follows.
        prompt.onDialog([](QDialog& dialog) {
            auto& config = dynamic_cast<CANCollectorConfigDialog&>(dialog);
            config.canTypeGroup()->button(1)->setChecked(true);
            // Clicks Ok instead of calling accept(), so the dialog's own checks and the question
            // about existing modules run. The returned result is therefore whatever the dialog
            // decided.
            config.buttonBox()->button(QDialogButtonBox::Ok)->click();
            return config.result();
        });
    }
};

// Looks the item up anew on each call. Use it again after populateTree, which rebuilds the tree
// and its items.
QTreeWidgetItem* moduleItem(CANCollectorWindow& window, int id) {
    return window.leftPanel()->findItemByModuleId(id);
}
} // namespace

// The same serial is written in three ways: upper-case 0X with eight digits in the bind table, 0x
// without padding in the candidate text, and bare digits in the discovery table.
TEST_F(CollectorUi, SerialTextFormats) {
    EXPECT_EQ(CANCollectorTypeBindDialog::bindTableSerialText(0x12ABCD), "0X0012ABCD");
    EXPECT_EQ(CANCollectorTypeBindDialog::candidateText(0x12ABCD, 8), "SN: 0x12ABCD, Channels: 8");
    CANCollectorDataManager manager;
    manager.addDiscoveredDevice(0x12ABCD, {1, 8});
    CANCollectorDiscoveryDialog dialog(&manager, nullptr);
    dialog.fillTable();
    ASSERT_EQ(dialog.table()->rowCount(), 1);
    EXPECT_EQ(dialog.table()->item(0, 0)->text(), "12ABCD");
    EXPECT_EQ(dialog.table()->item(0, 1)->text(), "Temperature");
    // The double-click lands in column 2, yet the serial of the row is what gets copied.
    dialog.onItemDoubleClicked(dialog.table()->item(0, 2));
    EXPECT_EQ(QApplication::clipboard()->text(), "12ABCD");
    EXPECT_EQ(dialog.statusLabel()->text(), "Serial number '12ABCD' copied to clipboard!");
    // Without a manager or helper the call returns 0 instead of opening a dialog.
    EXPECT_EQ(CANCollectorDiscoveryDialog::execDiscovery(nullptr, nullptr, nullptr), 0);
}

// The buttons depend on two things: whether the current row is bound, and whether any module or
// device of the type is still free or already bound.
TEST_F(CollectorUi, TypeBindButtonStates) {
    CANCollectorDataManager manager;
    // The helper gets no device, so everything here works on the manager's records alone.
    CANCollectorHelper helper(&manager, nullptr);
    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeTemperature);
    manager.addDiscoveredDevice(0x10, {1, 8});
    manager.addDiscoveredDevice(0x20, {1, 8});
    // Type 2, so it must not appear in the Temperature dialog; the row count of 2 below checks
    // that.
    manager.addDiscoveredDevice(0x30, {2, 8});

    // With 0x1001 bound to 0x10, row 0 offers Unbind and row 1 offers Bind, while both All buttons
    // are enabled because one pair is free and one is bound. Once both pairs are bound, Bind All
    // goes off.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> bindings; // module, serial
        int selectRow;                                       // -1: none
        bool stop, bind, unbind, bindAll, unbindAll;
    } cases[] = {
        {"none bound, nothing current", {}, -1, false, false, false, true, false},
        {"none bound, row 0", {}, 0, true, true, false, true, false},
        {"one bound, bound row", {{0x1001, 0x10}}, 0, true, false, true, true, true},
        {"one bound, free row", {{0x1001, 0x10}}, 1, true, true, false, true, true},
        {"all bound", {{0x1001, 0x10}, {0x1002, 0x20}}, 1, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        // The manager outlives the cases, so both bindings are cleared before those of the current
        // case are made.
        manager.unbindModule(0x1001);
        manager.unbindModule(0x1002);
        for (const auto& [module, serial] : c.bindings)
            manager.bindModule(module, serial);
        CANCollectorTypeBindDialog dialog(&manager, &helper);
        dialog.setModuleType(ModuleTypeTemperature);
        EXPECT_EQ(dialog.windowTitle(), "Bind Modules - Temperature");
        ASSERT_EQ(dialog.table()->rowCount(), 2) << c.name;
        // Selecting a row also starts identifying its device, which the timer checks below rely
        // on.
        if (c.selectRow >= 0)
            dialog.table()->selectRow(c.selectRow);
        EXPECT_EQ(dialog.stopIdentifyButton()->isEnabled(), c.stop) << c.name;
        EXPECT_EQ(dialog.bindButton()->isEnabled(), c.bind) << c.name;
        EXPECT_EQ(dialog.unbindButton()->isEnabled(), c.unbind) << c.name;
        EXPECT_EQ(dialog.bindAllButton()->isEnabled(), c.bindAll) << c.name;
        EXPECT_EQ(dialog.unbindAllButton()->isEnabled(), c.unbindAll) << c.name;
        EXPECT_EQ(dialog.table()->item(0, 1)->text(), "0X00000010");
        if (c.selectRow >= 0) {
            EXPECT_TRUE(dialog.identifyTimer().isActive()) << c.name;
            // Stopping ends the timer and resets the serial to 0, but the button follows the
            // current row and not the timer, so it stays enabled.
            dialog.onStopIdentify();
            EXPECT_FALSE(dialog.identifyTimer().isActive());
            EXPECT_EQ(dialog.identifyingSerial(), 0u);
            EXPECT_TRUE(dialog.stopIdentifyButton()->isEnabled()) << "the row stays current";
        }
    }
    // No Current device was discovered: the dialog tells the user, and with no rows neither All
    // button has anything to work on.
    CANCollectorTypeBindDialog empty(&manager, &helper);
    empty.setModuleType(ModuleTypeCurrent);
    EXPECT_EQ(lastTitle(prompt, UiPrompt::Kind::Information), "No Devices Found");
    EXPECT_FALSE(empty.bindAllButton()->isEnabled());
    EXPECT_FALSE(empty.unbindAllButton()->isEnabled());
}

// The number of unbound devices of the module's type decides the path: none gives a warning, one
// gives a yes or no question, several give a pick list.
TEST_F(CollectorUi, BindModuleAutoAsksWithOneCandidate) {
    CANCollectorDataManager manager;
    CANCollectorHelper helper(&manager, nullptr);
    helper.addModule(ModuleTypeVoltage);
    CANCollectorTypeBindDialog::bindModuleAuto(0x2001, &manager, &helper, nullptr);
    EXPECT_EQ(lastTitle(prompt, UiPrompt::Kind::Warning), "No Devices Found");
    manager.addDiscoveredDevice(0x12ABCD, {2, 8});
    // A Temperature device; it must not count as a candidate for the Voltage module, or the
    // single-device question would not appear.
    manager.addDiscoveredDevice(0x1, {1, 8});
    prompt.answerButton(QMessageBox::No);
    CANCollectorTypeBindDialog::bindModuleAuto(0x2001, &manager, &helper, nullptr);
    EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Question),
              "Found one matching unbound device:\nSN: 0x12ABCD, Channels: 8\n\nDo you want to bind it to module "
              "'Voltage_1'?");
    EXPECT_FALSE(manager.isModuleBound(0x2001));
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 0) << "No binds nothing and shows nothing more";

    // Several candidates: the pick list runs through the prompt.
    manager.addDiscoveredDevice(0x12ABCE, {2, 8});
    prompt.onDialog([](QDialog& dialog) {
        auto& picker = dynamic_cast<CANCollectorDeviceSelectDialog&>(dialog);
        // Two and not three, since the Temperature device with serial 0x1 is left out.
        EXPECT_EQ(picker.listWidget()->count(), 2);
        picker.reject();
        return int(QDialog::Rejected);
    });
    CANCollectorTypeBindDialog::bindModuleAuto(0x2001, &manager, &helper, nullptr);
    // Shows that the pick list really opened and used up its handler.
    EXPECT_EQ(prompt.pendingDialogHandlers(), 0u);
    EXPECT_FALSE(manager.isModuleBound(0x2001));
}

// Both widgets write through pointers into the signal and configuration below, so the checks read
// these local objects directly.
TEST_F(CollectorUi, PropertyAndChannelWidgetsWriteBack) {
    DbcSignal signal;
    signal.name = "V1";
    signal.factor = 0.5;
    signal.unit = "mV";
    // After the name come channel 0, range index 3 and voltage index 2, which the channel widget
    // later shows as CH1's neighbours in its lists: 0~7.5V and 12V.
    CANCollectorSignalConfig config{"V1", 0, 3, 2};
    const SelectedSignalPointers selection{&signal, &config};

    CANCollectorSignalWidget properties;
    properties.setSignal(selection, ModuleTypeVoltage);
    EXPECT_EQ(properties.factorEdit()->text(), "0.5");
    // Clearing the factor writes nothing by itself; the edit that ends on the unit field writes
    // all fields, the empty factor included.
    properties.factorEdit()->clear();
    properties.unitEdit()->setText("V");
    // setText does not emit editingFinished, so the test emits it in place of the user leaving the
    // field.
    emit properties.unitEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(signal.factor, 0) << "an empty factor reads as 0";
    EXPECT_EQ(signal.unit, "V");
    // A new name goes into the configuration only. The signal keeps its template name, which still
    // identifies it.
    properties.nameEdit()->setText("Battery");
    emit properties.nameEdit()->editingFinished();
    EXPECT_EQ(config.new_name, "Battery");
    EXPECT_EQ(signal.name, "V1") << "the template name stays";
    // validate() takes both arguments by non-const reference, so they need to be variables.
    int position = 0;
    QString comma = "1,5";
    EXPECT_NE(properties.factorEdit()->validator()->validate(comma, position), QValidator::Acceptable)
        << "the C locale: a comma is no decimal point";

    CANCollectorChannelWidget channels;
    channels.setSignal(selection);
    EXPECT_EQ(channels.measureRangeBox()->currentText(), "0~7.5V");
    EXPECT_EQ(channels.outputVoltageBox()->currentText(), "12V");
    // The index counts from 0 and the label from 1: index 15 is stored and shown as CH16.
    channels.channelBox()->setCurrentIndex(15);
    EXPECT_EQ(channels.channelBox()->currentText(), "CH16");
    EXPECT_EQ(config.channel, 15);
    // After this the widget must have let go of the configuration; the index change that follows
    // would otherwise write channel 2 into it.
    channels.clearSignal();
    EXPECT_EQ(channels.channelBox()->currentIndex(), -1);
    channels.channelBox()->setCurrentIndex(2);
    EXPECT_EQ(config.channel, 15) << "no selection: nothing written";
}

TEST_F(CollectorUi, CurveDialogComputesAndWritesOnOk) {
    DbcSignal signal;
    signal.name = "F1";
    signal.unit = "Hz";
    // An unusual factor, so that an unwanted write by the cancelled dialog would show.
    signal.factor = 7;
    {
        CANCollectorCurveDialog dialog(ModuleTypeVoltage, signal);
        EXPECT_EQ(dialog.windowTitle(), "Curve Configuration Plot (F1)");
        // The dialog opens with its own starting line, factor 1 and maximum 100, and not with the
        // signal's factor of 7.
        EXPECT_DOUBLE_EQ(dialog.conversion().factor, 1);
        EXPECT_DOUBLE_EQ(dialog.conversion().maximum, 100);
        EXPECT_EQ(dialog.horizontalAxisTitle(), "Voltage (mV)");
        EXPECT_EQ(dialog.verticalAxisTitle(), "Hz");
        dialog.startXEdit()->setText("500");
        dialog.endXEdit()->setText("4500");
        dialog.endYEdit()->setText("10");
        // Text that is no number leaves the start at its last value of 0, so the factor stays (10
        // - 0) / (4500 - 500) = 0.0025.
        dialog.startYEdit()->setText("abc"); // incomplete input keeps the last values
        EXPECT_DOUBLE_EQ(dialog.conversion().factor, 10.0 / 4000);
        dialog.startYEdit()->setText("0");
        dialog.reject();
    }
    EXPECT_DOUBLE_EQ(signal.factor, 7) << "cancel leaves the signal";

    CANCollectorSignalWidget properties;
    CANCollectorSignalConfig config{"F1", 0, 0, 0};
    // The horizontal axis title follows the module type passed here: Frequency gives Hz where
    // Voltage gave mV.
    properties.setSignal({&signal, &config}, ModuleTypeFrequency);
    prompt.onDialog([](QDialog& dialog) {
        auto& curve = dynamic_cast<CANCollectorCurveDialog&>(dialog);
        EXPECT_EQ(curve.horizontalAxisTitle(), "Frequency (Hz)");
        curve.startXEdit()->setText("500");
        curve.endXEdit()->setText("4500");
        curve.endYEdit()->setText("10");
        EXPECT_TRUE(HxTest::saveScreenshot(curve, "collector_curve_dialog.png"));
        // Only accepting writes to the signal; the reject above left it untouched.
        curve.accept();
        return int(QDialog::Accepted);
    });
    properties.curveButton()->click();
    EXPECT_DOUBLE_EQ(signal.factor, 0.0025);
    // The line has to give 0 at 500, so the offset is 0 - 500 * 0.0025 = -1.25. Minimum and
    // maximum are the two Y ends, 0 and 10.
    EXPECT_DOUBLE_EQ(signal.offset, -1.25);
    EXPECT_DOUBLE_EQ(signal.minimum, 0);
    EXPECT_DOUBLE_EQ(signal.maximum, 10);
    EXPECT_EQ(properties.factorEdit()->text(), "0.0025") << "the edits show the new values";
}

// The dialog edits one module type at a time, while the discovery time-out applies to all of them.
TEST_F(CollectorUi, PreConfigurationSavesTheShownTypeOnly) {
    CANCollectorDataManager manager;
    CANCollectorConfigDialog dialog(&manager);
    EXPECT_EQ(dialog.windowTitle(), "Pre-configuration");
    // Identifiers are shown in hexadecimal without a prefix, so this text means 0x101.
    EXPECT_EQ(dialog.startIdEdit()->text(), "101");
    dialog.startIdEdit()->setText("2AB");
    // The box counts from 0 and typeSettings from 1, so index 1 is Voltage and its values land in
    // typeSettings[2].
    dialog.moduleTypeBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.startIdEdit()->text(), "301") << "the edit is discarded";
    dialog.frequencyBox()->setValue(250);
    dialog.discoveryTimeoutBox()->setValue(1500);
    dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The 2AB typed before the switch must not have reached the Temperature settings.
    EXPECT_EQ(settings().typeSettings[1].startMessageId, 0x101u);
    EXPECT_EQ(settings().typeSettings[2].frequency, 250);
    EXPECT_EQ(settings().discoveryTimeout, 1500u);
    EXPECT_TRUE(QFile::exists(CANCollectorSettings::defaultFilePath()));

    uint32_t id = 0;
    // 1FFFFFFF is the largest 29-bit identifier; one more is refused, as are empty text and text
    // that is not hexadecimal.
    EXPECT_TRUE(CANCollectorConfigDialog::parseStartId("1FFFFFFF", id));
    EXPECT_FALSE(CANCollectorConfigDialog::parseStartId("20000000", id));
    EXPECT_FALSE(CANCollectorConfigDialog::parseStartId("", id));
    EXPECT_FALSE(CANCollectorConfigDialog::parseStartId("G1", id));
}

// Follows one window through adding, binding, renumbering and changing the CAN type; later steps
// use the modules made by earlier ones.
TEST_F(CollectorUi, WindowTreePanelAndCanTypeChange) {
    CANCollectorWindow window;
    EXPECT_EQ(window.windowTitle(), "CAN Collector");
    QTreeWidget* tree = window.leftPanel()->tree();
    // One top-level item for each module type, present even while no modules exist.
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_EQ(window.menuButtons().size(), 4);

    window.leftPanel()->onAddModule();
    EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Warning), "Please select a module type first.");
    // Top-level items count from 0, so item 1 is Voltage. Add Module takes its type from this
    // selection.
    tree->setCurrentItem(tree->topLevelItem(1));
    window.action("Add Module")->trigger();
    QTreeWidgetItem* voltage = moduleItem(window, 0x2001);
    ASSERT_NE(voltage, nullptr);
    EXPECT_EQ(tree->currentItem(), voltage);
    EXPECT_EQ(window.rightPanel()->currentModuleId(), 0x2001);
    EXPECT_TRUE(window.rightPanel()->isEnabled());
    EXPECT_EQ(window.rightPanel()->startIdEdit()->text(), "301");
    EXPECT_EQ(window.rightPanel()->channelList()->count(), 6);
    EXPECT_TRUE(window.rightPanel()->channelWidget()->isEnabled());
    EXPECT_EQ(voltage->toolTip(0), "Module ID: 0x2001");

    window.dataManager()->addDiscoveredDevice(0xABC, {2, 8});
    window.dataManager()->bindModule(0x2001, 0xABC);
    // Binding through the manager does not touch the tree; the rebuild brings the device serial
    // into the tool tip.
    window.leftPanel()->populateTree();
    voltage = moduleItem(window, 0x2001);
    EXPECT_EQ(voltage->toolTip(0), "Module ID: 0x2001 -> Device SN: 0xABC");
    EXPECT_EQ(tree->currentItem(), voltage) << "the selection survives a rebuild";

    // The start identifier edit renumbers; text that is not hexadecimal is ignored.
    window.rightPanel()->startIdEdit()->setText("G1");
    // setText bypasses typing, so the end of the edit is emitted by hand.
    emit window.rightPanel()->startIdEdit()->editingFinished();
    EXPECT_EQ(window.dataManager()->findModule(0x2001)->messages[0].id, 0x301u);
    window.rightPanel()->startIdEdit()->setText("200");
    emit window.rightPanel()->startIdEdit()->editingFinished();
    // The messages are numbered on from the new start, so the second one becomes 0x201.
    EXPECT_EQ(window.dataManager()->findModule(0x2001)->messages[1].id, 0x201u);

    tree->setCurrentItem(tree->topLevelItem(0));
    window.action("Add Module")->trigger();
    EXPECT_FALSE(window.rightPanel()->channelWidget()->isEnabled()) << "Temperature: no channel settings";
    EXPECT_FALSE(window.rightPanel()->signalWidget()->curveButton()->isEnabled());
    EXPECT_TRUE(HxTest::saveScreenshot(window, "collector_window.png"));

    // Switching to CAN FD with modules: No keeps everything, Yes clears them.
    prompt.onDialog([](QDialog& dialog) {
        auto& config = dynamic_cast<CANCollectorConfigDialog&>(dialog);
        config.canTypeGroup()->button(1)->setChecked(true);
        config.buttonBox()->button(QDialogButtonBox::Ok)->click();
        // The question was answered with No inside the Ok click, so the dialog is still open and
        // the handler has to end it itself.
        EXPECT_TRUE(config.result() != QDialog::Accepted) << "No keeps the dialog open";
        return int(QDialog::Rejected);
    });
    // Queued after the dialog handler but used within it, when Ok brings up the question.
    prompt.answerButton(QMessageBox::No);
    window.action("PreConfiguration")->trigger();
    EXPECT_TRUE(window.dataManager()->hasModules());
    EXPECT_EQ(settings().canType, 0);
    answerCanFdConfiguration();
    prompt.answerButton(QMessageBox::Yes);
    window.action("PreConfiguration")->trigger();
    EXPECT_FALSE(window.dataManager()->hasModules());
    EXPECT_EQ(settings().canType, 1);
    EXPECT_EQ(window.statusBar()->currentMessage(), "All modules have been cleared due to CAN type change.");
    // With the modules gone nothing is selected, so the right panel is disabled.
    EXPECT_FALSE(window.rightPanel()->isEnabled());
}

TEST_F(CollectorUi, CanTypeChangeSaysHowManySkippedModulesWereKept) {
    // Written before the window exists because the window loads this file when it is constructed.
    // ID 4097 is 0x1001 and loads; type 7 has no template and is skipped.
    ASSERT_TRUE(CollectorTest::writeText(CANCollectorDataManager::defaultModulesPath(), R"({
        "used_module_types": [1, 7], "modules": [
        {"id": 4097, "name": "Temperature_1", "type": 1, "messages": []},
        {"id": 99, "name": "Odd", "type": 7, "messages": []}]})"));
    CANCollectorWindow window;
    ASSERT_TRUE(window.dataManager()->hasModule(0x1001));
    answerCanFdConfiguration();
    prompt.answerButton(QMessageBox::Yes);
    window.action("PreConfiguration")->trigger();
    EXPECT_FALSE(window.dataManager()->hasModules());
    // Clearing removes the loaded module only; the skipped entry is kept and reported.
    EXPECT_EQ(window.statusBar()->currentMessage(), "All modules have been cleared due to CAN type change. "
                                                    "1 module(s) skipped at load (no DBC template) were kept.");
}

TEST_F(CollectorUi, FilesThroughTheWindow) {
    const QString file = folder.path("chosen.json");
    {
        CANCollectorWindow window;
        // No answer is queued, which the prompt treats as a cancelled file dialog, so neither a
        // save nor an error follows.
        window.action("Save Config File")->trigger(); // cancelled
        EXPECT_EQ(prompt.count(UiPrompt::Kind::Critical), 0);
        prompt.answer(file);
        window.action("Save Config File")->trigger();
        // With no modules to write, saving to a chosen file counts as a failure and names the
        // file.
        EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Critical), "Failed to save configuration to " + file + ".");

        window.helper()->addModule(ModuleTypeTemperature);
        window.helper()->addModule(ModuleTypeVoltage);
        prompt.answer(file);
        window.action("Save Config File")->trigger();
        EXPECT_EQ(window.statusBar()->currentMessage(), "Configuration saved to " + file);

        // Select Voltage_1, then load a file that holds it again: the panel
        // shows the new records.
        window.leftPanel()->populateTree();
        window.leftPanel()->tree()->setCurrentItem(moduleItem(window, 0x2001));
        ASSERT_EQ(window.rightPanel()->currentModuleId(), 0x2001);
        // Changed in the record only, to a value the saved file does not hold, so the 100 seen
        // after loading can only come from the file.
        window.dataManager()->findModule(0x2001)->frequency = 999;
        window.rightPanel()->updatePanel(0x2001);
        EXPECT_EQ(window.rightPanel()->frequencyEdit()->text(), "999");
        prompt.answer(file);
        window.action("Open Config File")->trigger();
        EXPECT_EQ(window.rightPanel()->frequencyEdit()->text(), "100");
        EXPECT_EQ(window.statusBar()->currentMessage(), "Configuration loaded from " + file);

        // Valid JSON but an array, not the object a module file needs. The failed load must leave
        // the present modules in place.
        CollectorTest::writeText(folder.path("bad.json"), "[]");
        prompt.answer(folder.path("bad.json"));
        window.action("Open Config File")->trigger();
        EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Critical),
                  "Failed to load configuration from " + folder.path("bad.json") + ".");
        EXPECT_TRUE(window.dataManager()->hasModule(0x1001));

        // Closing writes to the default path, independent of the file chosen earlier.
        window.close();
        QFile saved(CANCollectorDataManager::defaultModulesPath());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(saved.readAll()).object().value("modules").toArray().size(), 2);
    }
    // A new window loads the default file.
    CANCollectorWindow window;
    EXPECT_NE(moduleItem(window, 0x2001), nullptr);
    // No device is open in this test, so the broadcast cannot be sent and the status bar reports
    // it.
    window.action("Start Working")->trigger();
    EXPECT_EQ(window.statusBar()->currentMessage(), "Device start working broadcast failed");
}

// A close whose save fails says so with the file and the reason, still
// closes, and leaves what stood in the file's way as it was.
TEST_F(CollectorUi, AFailedSaveOnCloseIsShown) {
    for (auto kind : {HxTest::SaveBlock::FolderIsAFile, HxTest::SaveBlock::FileIsAFolder}) {
        SCOPED_TRACE(HxTest::SaveBlock::name(kind));
        // Created before the block, so loading the default file is not disturbed and only the save
        // on closing fails.
        CANCollectorWindow window;
        window.helper()->addModule(ModuleTypeVoltage);
        // Declared after the window and therefore destroyed first: the obstacle is gone again
        // before the window itself is destroyed.
        HxTest::SaveBlock block(CANCollectorDataManager::defaultModulesPath(), kind);
        EXPECT_TRUE(window.close());
        EXPECT_TRUE(HxTest::criticalWithReason(
            prompt, "Unable to save the modules to " + CANCollectorDataManager::defaultModulesPath() + ": "));
        EXPECT_TRUE(block.intact());
    }
}

// A field still being typed in (its entry not ended) when the window closes
// by its own close button: the module file keeps the typed value.
TEST_F(CollectorUi, AFieldStillBeingTypedIsSavedOnClose) {
    // The edit is given as a function and not as a pointer, because it is fetched twice: from the
    // window being typed in and from the new window that loads the file.
    struct Case {
        const char* field;
        std::function<QLineEdit*(CANCollectorRightWidget&)> edit;
        const char* typed;
    };
    const Case cases[] = {
        {"frequency", [](CANCollectorRightWidget& panel) { return panel.frequencyEdit(); }, "250"},
        {"start identifier", [](CANCollectorRightWidget& panel) { return panel.startIdEdit(); }, "4A0"},
        {"signal name", [](CANCollectorRightWidget& panel) { return panel.signalWidget()->nameEdit(); }, "Battery"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Each case starts without a module file, so the value read back cannot stem from the case
        // before.
        QFile::remove(CANCollectorDataManager::defaultModulesPath());
        {
            CANCollectorWindow window;
            window.helper()->addModule(ModuleTypeVoltage);
            window.leftPanel()->populateTree();
            window.leftPanel()->tree()->setCurrentItem(moduleItem(window, 0x2001));
            ASSERT_EQ(window.rightPanel()->currentModuleId(), 0x2001);
            window.show();
            window.activateWindow();
            // Key events and focus need an active window; without it the field would not be in the
            // middle of an edit.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            QLineEdit* edit = c.edit(*window.rightPanel());
            edit->setFocus();
            // With everything selected, the typed text replaces the old value instead of being
            // added to it.
            edit->selectAll();
            // Neither Enter nor a change of focus follows, so the entry has not ended when the
            // window closes. Closing has to commit it before saving.
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            window.close();
        }
        // A fresh window can only know the value from the saved file.
        CANCollectorWindow window;
        window.leftPanel()->tree()->setCurrentItem(moduleItem(window, 0x2001));
        ASSERT_EQ(window.rightPanel()->currentModuleId(), 0x2001);
        EXPECT_EQ(c.edit(*window.rightPanel())->text().toStdString(), c.typed);
    }
}

TEST_F(CollectorUi, TreeDeleteAndUnbindRules) {
    CANCollectorWindow window;
    QTreeWidget* tree = window.leftPanel()->tree();
    // Nothing is selected yet, so the panel warns instead of deleting.
    window.leftPanel()->onDeleteModule();
    EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Warning), "Please select a module or module type to delete.");

    // A type without modules: nothing at all.
    const size_t asked = prompt.requests().size();
    tree->setCurrentItem(tree->topLevelItem(2));
    window.action("Delete Module")->trigger();
    EXPECT_EQ(prompt.requests().size(), asked);

    window.helper()->addModule(ModuleTypeVoltage);
    window.helper()->addModule(ModuleTypeVoltage);
    window.leftPanel()->populateTree();

    // "Unbind Module" on the type with nothing bound still asks and reports 0.
    tree->setCurrentItem(tree->topLevelItem(1));
    prompt.answerButton(QMessageBox::Yes);
    window.action("Unbind Module")->trigger();
    EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Information), "0 module(s) of type 'Voltage' have been unbound.");

    // A bound module: the toggle asks with "id(name)" and unbinds.
    window.dataManager()->addDiscoveredDevice(0x77, {2, 8});
    window.dataManager()->bindModule(0x2002, 0x77);
    window.leftPanel()->populateTree();
    tree->setCurrentItem(window.leftPanel()->findItemByModuleId(0x2002));
    // The button changes its role with the selected module: Unbind Device for a bound one, Bind
    // Device once it is free.
    EXPECT_EQ(window.leftPanel()->bindToggleButton()->toolTip(), "Unbind Device");
    prompt.answerButton(QMessageBox::Yes);
    window.leftPanel()->onToggleBindUnbind();
    // The module ID appears in hexadecimal without a prefix, followed by the name in brackets.
    EXPECT_EQ(lastText(prompt, UiPrompt::Kind::Question), "Are you sure you want to unbind module '2002(Voltage_2)'?");
    EXPECT_FALSE(window.dataManager()->isModuleBound(0x2002));
    EXPECT_EQ(window.leftPanel()->bindToggleButton()->toolTip(), "Bind Device");

    // Deleting a module item asks nothing and leaves no item selected.
    const int questions = prompt.count(UiPrompt::Kind::Question);
    window.action("Delete Module")->trigger();
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Question), questions);
    EXPECT_FALSE(window.dataManager()->hasModule(0x2002));
    EXPECT_EQ(tree->currentItem(), nullptr);
    EXPECT_FALSE(window.rightPanel()->isEnabled());
    EXPECT_FALSE(window.leftPanel()->bindToggleButton()->isEnabled());

    // Deleting the type's modules: No keeps them, still nothing selected.
    tree->setCurrentItem(tree->topLevelItem(1));
    prompt.answerButton(QMessageBox::No);
    window.action("Delete Module")->trigger();
    // Deleting a whole type does ask first, unlike deleting a single module.
    EXPECT_EQ(lastTitle(prompt, UiPrompt::Kind::Question), "Confirm Delete");
    EXPECT_TRUE(window.dataManager()->hasModule(0x2001));
    EXPECT_EQ(tree->currentItem(), nullptr);
}

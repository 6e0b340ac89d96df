// The collector as a user drives it from the main window: CAN Collector,
// Select CAN, Discover, Auto Create, Auto Bind and Export DBC against
// simulated modules; the modules then hold the written settings and the
// exported file decodes as the templates say.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "CollectorGolden.h"
#include "CollectorSimFixture.h"
#include "HxTestSupport.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowForm.h"
#include "collector/CANCollectorSettings.h"
#include "collector/ui/CANCollectorBindDialogs.h"
#include "collector/ui/CANCollectorCurveDialog.h"
#include "collector/ui/CANCollectorModulePanels.h"
#include "collector/ui/CANCollectorSignalWidget.h"
#include "collector/ui/CANCollectorWindow.h"
#include "dbc/DbcParser.h"
#include "resource/HxResources.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

using namespace VCITool;
using CollectorSim::ModuleSpec;
using Common::UiPrompt;

namespace {

// Finds a button by its tool tip and returns the first match. ADD_FAILURE marks the test as failed
// but does not stop it, so the nullptr still reaches the caller.
QToolButton* toolButton(QWidget& parent, const QString& toolTip) {
    for (QToolButton* button : parent.findChildren<QToolButton*>())
        if (button->toolTip() == toolTip)
            return button;
    ADD_FAILURE() << "no tool button " << toolTip.toStdString();
    return nullptr;
}

// The process-wide collector settings point at testdata templates for the
// length of a test.
class CollectorMainWindow : public CollectorSimFixture {
protected:
    // Copied while the fixture is constructed, before SetUp changes the shared instance, so
    // TearDown can put the old values back.
    CANCollectorSettings saved = CANCollectorSettings::getInstance();

    // The windows read the process-wide settings and not folder.settings, so the templates and
    // short time-outs set by startModules have to be set here again. The module file is removed
    // first because a new collector window loads it.
    void SetUp() override {
        CollectorSimFixture::SetUp();
        HxResources::initialize();
        QFile::remove(CANCollectorDataManager::defaultModulesPath());
        CANCollectorSettings& settings = CANCollectorSettings::getInstance();
        // Defaults come first, since loading them later would overwrite the paths and time-outs
        // below.
        settings.loadDefaults();
        settings.typeSettings[ModuleTypeTemperature].canDbcPath = HxTest::testDataPath("dbc/motohawk.dbc");
        settings.typeSettings[ModuleTypeVoltage].canDbcPath = HxTest::testDataPath("dbc/floating_point.dbc");
        settings.discoveryTimeout = 300;
        settings.requestResponseTimeout = 1000;
    }
    // The window goes first, while the settings and the open device it works with are still in
    // place. The module file is removed after that, because closing a collector window writes it.
    void TearDown() override {
        delete window;
        window = nullptr;
        CANCollectorSettings::getInstance() = saved;
        QFile::remove(CANCollectorDataManager::defaultModulesPath());
        CollectorSimFixture::TearDown();
    }
    // Needs window to be set; gives nullptr when the main window returns no collector window.
    CANCollectorWindow* collector() { return dynamic_cast<CANCollectorWindow*>(window->collectorWindow()); }

    // Owned by the fixture and deleted in TearDown, so a test that ends early at an ASSERT still
    // cleans up.
    HXMasterWindow* window = nullptr;
};
} // namespace

// Each step builds on the one before: the channel for the discovery, the found devices for the
// modules, the modules for the bindings and the export.
TEST_F(CollectorMainWindow, DiscoverCreateBindAndExportFromTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1B, 1, 8), moduleSpec(0x0A, 1, 8), moduleSpec(0x2C, 2, 16)}));
    window = new HXMasterWindow;
    window->form().actionCAN_Collector->trigger();
    CANCollectorWindow* tool = collector();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isVisible());
    // Closing only hides the tool. The second trigger must bring back the same object, or its
    // modules and channel choice would be lost between openings.
    tool->close();
    window->form().actionCAN_Collector->trigger();
    EXPECT_EQ(collector(), tool) << "built once, shown again";
    EXPECT_TRUE(tool->isVisible());

    // Select CAN: the opened channel 0 of device 0.
    prompt.onDialog([](QDialog& dialog) {
        auto& select = dynamic_cast<HxVciChannelSelectDialog&>(dialog);
        const auto buttons = select.channelButtons(0);
        // An ASSERT cannot be used here because the lambda returns a value, so the empty case is
        // reported and then left by hand before front() is called.
        EXPECT_FALSE(buttons.empty());
        if (buttons.empty())
            return int(QDialog::Rejected);
        buttons.front()->click();
        select.confirmButton()->click();
        return int(QDialog::Accepted);
    });
    // The dialog runs inside trigger(), which is why its handler had to be queued beforehand.
    tool->action("Select CAN")->trigger();
    EXPECT_EQ(tool->dataManager()->channelIndex(), 0);
    EXPECT_EQ(tool->dataManager()->deviceIndex(), 0);

    // Discover: the result list shows the three modules.
    int listed = -1;
    prompt.onDialog([&](QDialog& dialog) {
        // A row count of 0 would mean an empty list, while -1 would mean that the dialog never
        // opened.
        listed = dynamic_cast<CANCollectorDiscoveryDialog&>(dialog).table()->rowCount();
        return int(QDialog::Rejected);
    });
    tool->action("Discover")->trigger();
    EXPECT_EQ(listed, 3);

    QToolButton* create = toolButton(*tool, "Auto Create Modules");
    ASSERT_NE(create, nullptr);
    create->click();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "Automatically created 3 module(s) based on 3 discovered device(s).");
    QToolButton* bind = toolButton(*tool, "Auto Bind Modules");
    ASSERT_NE(bind, nullptr);
    bind->click();
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::Information), "Auto-Bind Result");
    // Pairs follow ascending serials within a type: 0x0A was started after 0x1B but belongs to the
    // first Temperature module.
    const std::pair<uint32_t, uint32_t> pairs[] = {{0x1001, 0x0A}, {0x1002, 0x1B}, {0x2001, 0x2C}};
    for (const auto& [module, serial] : pairs) {
        uint32_t bound = 0;
        ASSERT_TRUE(tool->dataManager()->deviceOfModule(module, bound));
        EXPECT_EQ(bound, serial);
        const CollectorSim::ModuleSettings held = modules->settings(serial);
        EXPECT_EQ(held.firstMessageId, int(tool->dataManager()->findModule(module)->messages[0].id));
        // Frequency 100 and CAN type 0 were not set by the test; they come from loadDefaults.
        EXPECT_EQ(held.frequency, 100);
        EXPECT_EQ(held.canType, 0);
        EXPECT_EQ(held.closeWrites, 1);
        EXPECT_TRUE(held.working);
    }
    QTreeWidgetItem* item = tool->leftPanel()->findItemByModuleId(0x2001);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->toolTip(0), "Module ID: 0x2001 -> Device SN: 0x2C");

    const QString file = HxTest::workDir() + "/collector_export.dbc";
    // Queued as the answer to the file dialog that the export opens.
    prompt.answer(file);
    tool->action("Export DBC File")->trigger();
    // An ASSERT, since the rest of the test reads the file back.
    ASSERT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information), "DBC file exported successfully\n");
    Common::DbcParser reader;
    ASSERT_TRUE(reader.load(file, "UTF-8"));
    size_t messages = 0;
    // Compares in both directions: each message of the modules must be in the export, and the
    // count after the loop shows that the export holds no others.
    for (const auto& [id, module] : tool->dataManager()->modules()) {
        const QJsonObject view =
            CollectorTest::golden(module.type == ModuleTypeTemperature ? "motohawk.dbc" : "floating_point.dbc");
        for (const CANCollectorMessage& message : module.messages) {
            const DbcMessage* exported = reader.database().findMessage(message.id);
            ASSERT_NE(exported, nullptr);
            ++messages;
            // The name joins the module name and the identifier in hexadecimal, so message 0x101
            // of Temperature_1 becomes Temperature_1_101. This keeps names apart when two modules
            // share a template.
            EXPECT_EQ(exported->name, QStringLiteral("%1_%2").arg(module.name, QString::number(message.id, 16)));
            EXPECT_TRUE(exported->extended);
            // Looked up by the template's message name, because the exported name no longer
            // matches the golden data.
            const QJsonObject expected = CollectorTest::goldenMessage(view, message.name);
            for (const QJsonValue& value : expected.value("signals").toArray()) {
                const DbcSignal* signal =
                    reader.database().findSignal(message.id, value.toObject().value("name").toString());
                ASSERT_NE(signal, nullptr);
                CollectorTest::expectSignalAsGolden(*signal, value.toObject(), exported->name);
            }
        }
    }
    EXPECT_EQ(messages, reader.database().messages.size());
    QFile::remove(file);
}

// Pictures for the developers' screenshot script (and drawn offscreen in CI):
// the collector window with bound modules and the curve dialog.
TEST_F(CollectorMainWindow, ScreenshotsOfBoundModulesAndTheCurveDialog) {
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1A, 1, 8), moduleSpec(0x2B, 2, 16), moduleSpec(0x3C, 2, 16)}));
    // A collector window of its own, without the main window; the fixture's window pointer stays
    // null and deleting it does nothing.
    CANCollectorWindow tool;
    tool.show();
    // No channel is selected first: with a single open CAN channel the discovery takes that one.
    toolButton(tool, "Auto Create Modules")->click();
    toolButton(tool, "Auto Bind Modules")->click();
    // 0x2002 is the second Voltage module; the picture needs it bound.
    ASSERT_TRUE(tool.dataManager()->isModuleBound(0x2002));
    tool.leftPanel()->tree()->setCurrentItem(tool.leftPanel()->findItemByModuleId(0x2001));
    tool.rightPanel()->channelList()->setCurrentRow(1);
    EXPECT_TRUE(HxTest::saveScreenshot(tool, "collector_window_bound.png"));

    prompt.onDialog([](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast if some other dialog opens, so the wrong
        // dialog cannot go unnoticed.
        auto& curve = dynamic_cast<CANCollectorCurveDialog&>(dialog);
        curve.startXEdit()->setText("500");
        curve.endXEdit()->setText("4500");
        curve.endYEdit()->setText("10");
        EXPECT_TRUE(HxTest::saveScreenshot(curve, "collector_curve_dialog_live.png"));
        // Rejected, so the picture leaves the signal's conversion as it was.
        return int(QDialog::Rejected);
    });
    tool.rightPanel()->signalWidget()->curveButton()->click();
    // A handler still pending would mean that the button opened no dialog and no picture was
    // taken.
    EXPECT_EQ(prompt.pendingDialogHandlers(), 0u);
    tool.close();
}

TEST_F(CollectorMainWindow, WindowDestroyedDuringADiscovery) {
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1A, 1, 8)}));
    auto* tool = new CANCollectorWindow;
    tool->dataManager()->setChannel(0, 0);
    // Started on the device directly rather than through the Discover action, so no dialog opens
    // and the test gets control back while the worker runs.
    ASSERT_GT(tool->device()->startDiscovery(), 0u);
    ASSERT_TRUE(HxTest::waitUntil([&] { return modules->settings(0x1A).identifies > 0; }));
    QElapsedTimer timer;
    // Measures the destructor alone, which has to end the worker instead of sitting out the
    // remaining rounds and the listening time.
    timer.start();
    delete tool; // the worker still sleeps between its rounds
    EXPECT_LT(timer.elapsed(), 1000);
}

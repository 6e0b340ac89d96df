/*
 * Exercises HXMasterWindow by triggering its actions and buttons and checks the windows, dialogs
 * and texts that result. The fixture registers the icons and clears the shared HxVciConfigManager
 * around each test, and its ScriptedUiPrompt answers questions and records dialogs. Device states
 * are written to that store, after which a test emits the helper's sigVciStatusChanged itself to
 * make the window read them. Where the order of closing or the arrival of a status matters,
 * StandInSendWindow replaces the real send window. Windows that delete themselves on close go when
 * a test sends the DeferredDelete events, since the test does not return to an event loop.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "HxTestSupport.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "bridges/sent/ui/SentCanWindow.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "resource/HxResources.h"
#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciBusLoadView.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxLinViewWindow.h"
#include "plot/HxSignalAnalysisWindow.h"

using Kind = Common::UiPrompt::Kind;

// A send window as the main window sees one: deletes itself on close, has
// the status slot, and notes what it saw when it closed.
class StandInSendWindow : public QMainWindow {
    Q_OBJECT
public:
    // Both pointers are borrowed and may be null: without events nothing is noted, and without an
    // area the count is 0. When given, they must still exist when the window closes.
    StandInSendWindow(uint8_t windowType, QWidget* parent, std::vector<std::string>* events, QMdiArea* area)
        : QMainWindow(parent), type(windowType), m_events(events), m_area(area) {}
    uint8_t type;
    int statusCalls = 0;

public slots:
    // Counts arrivals and ignores the arguments. Having Q_OBJECT in a .cpp file is why the moc
    // output is included near the end of this file.
    void onVciStatusChanged(int, uint8_t) { ++statusCalls; }

protected:
    // Notes the number of views at the moment of closing, so one open view gives "views open: 1".
    // The close test compares this text literally.
    void closeEvent(QCloseEvent* event) override {
        if (m_events)
            m_events->push_back("send window saved, views open: " +
                                std::to_string(m_area ? m_area->subWindowList().size() : 0));
        QMainWindow::closeEvent(event);
    }

private:
    std::vector<std::string>* m_events;
    QMdiArea* m_area;
};

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // The icons must be registered before a window is built, as the tests require icons that are
    // not null. The store is a singleton, so devices left by an earlier test would otherwise show
    // up here.
    void SetUp() override {
        HxResources::initialize();
        HxVciConfigManager::getInstance().clear();
    }
    void TearDown() override { HxVciConfigManager::getInstance().clear(); }
    template <typename T>
    static T* find(HXMasterWindow& window, const char* name) {
        // ASSERT cannot be used in a function that returns a value, so a missing object is
        // reported here and the null still reaches the caller.
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The factory refers to the window and to events of this fixture, so neither may go away while
    // it can still be called. The area is asked for when a send window is made, not when the
    // factory is set.
    void useStandInSendWindows(HXMasterWindow& window) {
        window.setSendWindowFactory([this, &window](uint8_t type, QWidget* parent) -> QMainWindow* {
            return new StandInSendWindow(type, parent, &events, window.mdiArea());
        });
    }
    Common::ScriptedUiPrompt prompt;
    std::vector<std::string> events;
};

TEST_F(MainWindowTest, FormObjectsTextsAndStates) {
    HXMasterWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("   Halvex Master"));
    EXPECT_EQ(window.objectName(), QStringLiteral("HXMasterWindow"));
    EXPECT_FALSE(window.windowIcon().isNull());
    ASSERT_NE(window.mdiArea(), nullptr);
    EXPECT_EQ(window.mdiArea()->objectName(), QStringLiteral("areaVCI"));
    EXPECT_TRUE(window.form().menuBar->isHidden());

    auto* tabs = find<QTabWidget>(window, "tabWidget");
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::East);
    // The position in this list is the tab index, so moving a tab fails here as well as renaming
    // one.
    const QStringList tabTexts = {"VCI", "ETH", "PSI5", "SENT", "More"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->tabText(i), tabTexts[i]);
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
    }

    // The name is the object name used for the lookup. Leading spaces in the text belong to the
    // label and are compared too.
    struct Button {
        const char* name;
        const char* text;
        const char* menu; // null: plain button
    };
    const Button buttons[] = {
        {"toolVCIDevice", " Open", nullptr},         {"toolVCIView", " View", "menuVCI_View"},
        {"toolVCISend", " Send", "menuVCI_Send"},     {"toolVCIDiagnose", "Diagnose", "menuVCI_Diagnose"},
        {"toolVCIAnalysis", "Analysis", "menuVCI_Analysis"}, {"toolVCITester", "Tester", "menuVCI_Test"},
        {"toolVCITools", "Tools", "menuVCI_Tools"},   {"toolVCISettings", "Settings", "menuVCI_Settings"},
    };
    for (const Button& b : buttons) {
        auto* button = find<QToolButton>(window, b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QLatin1String(b.text));
        EXPECT_FALSE(button->icon().isNull()) << b.name;
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        if (b.menu) {
            // In this mode the arrow opens the menu while a click on the button itself still
            // triggers the button's own action, as the settings button shows in a later test.
            EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
            ASSERT_NE(button->menu(), nullptr) << b.name;
            EXPECT_EQ(button->menu()->objectName(), QLatin1String(b.menu));
        } else {
            EXPECT_EQ(button->menu(), nullptr);
        }
    }
    auto* device = find<QToolButton>(window, "toolVCIDevice");
    EXPECT_FALSE(device->isCheckable());
    EXPECT_EQ(device->toolTip(), QStringLiteral("Quickly open HXVCI device"));

    struct Action {
        const char* name;
        const char* text;
        const char* tip; // null: the text (Qt's default tooltip)
        bool enabled;
    };
    // Two entries are expected to be present but disabled: ASC Send and ECU Flash(CAN).
    const Action actions[] = {
        {"actionNew_CAN_View", "New CAN View", nullptr, true},
        {"actionNew_DBC_View", "New DBC View", nullptr, true},
        {"actionNew_LIN_View", "New LIN View", nullptr, true},
        {"actionNew_LDF_View", "New LDF View", nullptr, true},
        {"actionBusLoad_View", "BusLoad View", "View device channel load rate", true},
        {"actionReset_View", "Reset View", nullptr, true},
        {"actionClose_View", "Close View", nullptr, true},
        {"actionCAN_Send", "CAN Send", nullptr, true},
        {"actionDBC_Send", "DBC Send", nullptr, true},
        {"actionLIN_Send", "LIN Send", nullptr, true},
        {"actionLDF_Send", "LDF Send", nullptr, true},
        {"actionASC_Send", "ASC Send", nullptr, false},
        {"actionCAN_Signal", "CAN Signal", "Support DBC signal analysis", true},
        {"actionLIN_Signal", "LIN Signal", "Support  LDF signal analysis", true},
        {"actionUDSonCAN", "UDSonCAN", "CAN protocol UDS diagnosis", true},
        {"actionOBD_Diagnose", "OBD Diagnose", "OBD Diagnose by CAN", true},
        {"actionDCU_Test", "DCU Test", "Door Control Unit Test", true},
        {"actionBLF_Converter", "BLF Converter", "BLF Converter", true},
        {"actionSwitch_Test", "Switch Test", nullptr, true},
        {"actionECU_CAN_Flash", "ECU Flash(CAN)", "ECU Flash(CAN)", false},
        {"actionCAN_Collector", "CAN Collector", nullptr, true},
        {"actionPSI5_CAN_Config", "PSI5 Config (CAN)", "PSI5 config over CAN", true},
        {"actionSENT_CAN_Config", "SENT Config (CAN)", "SENT config over CAN", true},
        {"actionDevice_Settings", "Device Settings", "Device Settings", true},
        {"actionDisplayTime_Settings", "Display Time Settings", "Display Time Settings", true},
        {"actionDebugLog_Settings", "Debug Log Settings", "Debug Log Settings", true},
        {"actionDevice_Version", "Device Version", nullptr, true},
    };
    for (const Action& a : actions) {
        auto* action = find<QAction>(window, a.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QLatin1String(a.text));
        EXPECT_EQ(action->toolTip(), QLatin1String(a.tip ? a.tip : a.text)) << a.name;
        EXPECT_EQ(action->isEnabled(), a.enabled) << a.name;
        EXPECT_FALSE(action->icon().isNull()) << a.name;
    }
    // Exact counts catch an entry added without a row above; separators would count as well. The
    // seven are the rows from New CAN View to Close View, and the six those from BLF Converter to
    // SENT Config (CAN).
    EXPECT_EQ(window.form().menuVCI_View->actions().size(), 7);
    EXPECT_EQ(window.form().menuVCI_Tools->actions().size(), 6);
    EXPECT_EQ(window.form().menuVCI->actions().size(), 8);
}

TEST_F(MainWindowTest, ToolWindowsAreSingleInstances) {
    HXMasterWindow window;
    window.form().actionUDSonCAN->trigger();
    QMainWindow* uds = window.udsWindow();
    ASSERT_NE(uds, nullptr);
    EXPECT_TRUE(uds->isVisible());
    EXPECT_EQ(uds->windowTitle(), QStringLiteral("UDS on CAN Diagnostics"));
    // The window must survive this: the same pointer is compared and used again below, which holds
    // only if close() merely hides it.
    uds->close();
    window.form().actionUDSonCAN->trigger();
    EXPECT_EQ(window.udsWindow(), uds);
    EXPECT_TRUE(uds->isVisible());

    for (QAction* action : {window.form().actionOBD_Diagnose, window.form().actionCAN_Collector,
                            window.form().actionPSI5_CAN_Config, window.form().actionSENT_CAN_Config})
        action->trigger();
    EXPECT_EQ(window.obdWindow()->windowTitle(), QStringLiteral("OBD-II Diagnostics Tool"));
    EXPECT_NE(window.collectorWindow(), nullptr);
    EXPECT_NE(window.psi5Window(), nullptr);
    EXPECT_NE(window.sentWindow(), nullptr);
    // With this attribute set, closing would delete the window and the next trigger would have to
    // build another one.
    EXPECT_FALSE(window.sentWindow()->testAttribute(Qt::WA_DeleteOnClose));
    QMainWindow* sent = window.sentWindow();
    EXPECT_NE(qobject_cast<SentCanWindow*>(sent), nullptr);
    EXPECT_EQ(sent->windowTitle(), QStringLiteral("SENT CAN Configuration Tool"));
    // Hidden first, so the visibility check after the trigger proves that the action shows the
    // existing window again.
    sent->hide();
    window.form().actionSENT_CAN_Config->trigger();
    EXPECT_EQ(window.sentWindow(), sent);
    EXPECT_TRUE(sent->isVisible());

    window.form().actionBusLoad_View->trigger();
    HxVciBusLoadView* load = window.busLoadView();
    ASSERT_NE(load, nullptr);
    // Same rule as for the tool windows: closing hides the view, and the action brings the same
    // object back.
    load->close();
    window.form().actionBusLoad_View->trigger();
    EXPECT_EQ(window.busLoadView(), load);
    EXPECT_TRUE(load->isVisible());
}

// Buttons, group boxes, tabs and menu entries take a single "&" for a
// mnemonic; a text meant to show an ampersand ("A & B") doubles it. Swept
// over the main window with its views, send and tool windows open.
TEST_F(MainWindowTest, NoTextShowsAnAmpersandAsAnUnderline) {
    HXMasterWindow window;
    // The four kinds of view are opened because the sweep can only read texts of widgets that
    // exist at that moment.
    for (uint8_t type : {HxVciWindowCan, HxVciWindowLin, HxVciWindowDbc, HxVciWindowLdf})
        ASSERT_NE(window.helper()->openViewWindow(type), nullptr);
    for (QAction* action :
         {window.form().actionCAN_Send, window.form().actionLIN_Send, window.form().actionDBC_Send,
          window.form().actionLDF_Send, window.form().actionUDSonCAN, window.form().actionOBD_Diagnose,
          window.form().actionCAN_Collector, window.form().actionPSI5_CAN_Config, window.form().actionSENT_CAN_Config,
          window.form().actionBusLoad_View})
        action->trigger();
    ASSERT_NE(window.busLoadView(), nullptr);
    QStringList stray;
    // Starting from the top-level widgets reaches the main window with the views inside it as well
    // as the send and tool windows, without naming them one by one.
    for (const QWidget* top : QApplication::topLevelWidgets())
        stray << HxTest::strayMnemonics(*top);
    // The same text can turn up in several windows, and one mention in the failure message is
    // enough.
    stray.removeDuplicates();
    EXPECT_TRUE(stray.isEmpty()) << stray.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(MainWindowTest, ModalDialogsRunThroughThePrompt) {
    HXMasterWindow window;
    struct Case {
        QAction* action;
        const char* title;
    };
    // Three titles differ from the menu text on purpose of this table: Display Time Settings,
    // Device Version and BLF Converter open dialogs with titles of their own.
    const Case cases[] = {
        {window.form().actionDevice_Settings, "Device Settings"},
        {window.form().actionDisplayTime_Settings, "Device Time Settings"},
        {window.form().actionDebugLog_Settings, "Debug Log Settings"},
        {window.form().actionDevice_Version, "HXMaster Version Information"},
        {window.form().actionBLF_Converter, "BLF File Converter"},
    };
    for (const Case& c : cases) {
        c.action->trigger();
        // The prompt records the dialog before trigger() returns, so the last request is the one
        // just made. The ASSERT stops the loop when some other kind of box came up.
        ASSERT_EQ(prompt.requests().back().kind, Kind::Dialog);
        EXPECT_EQ(prompt.requests().back().title, QLatin1String(c.title));
    }
    // Clicks the button itself and not its menu, which has to lead to the first of these dialogs.
    find<QToolButton>(window, "toolVCISettings")->click();
    EXPECT_EQ(prompt.requests().back().title, QStringLiteral("Device Settings"));
}

TEST_F(MainWindowTest, SwitchTestNamesAMissingDocument) {
    HXMasterWindow window;
    // The path is relative to the working directory. The first half of the test means nothing if
    // the document is already there.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("doc/Switch_CAN.pdf")));
    window.form().actionSwitch_Test->trigger();
    ASSERT_EQ(prompt.count(Kind::Warning), 1);
    EXPECT_TRUE(prompt.last(Kind::Warning)->text.contains(QStringLiteral("doc/Switch_CAN.pdf")))
        << prompt.last(Kind::Warning)->text.toStdString();
    // The missing document must be noticed before anything is handed to the desktop.
    EXPECT_EQ(prompt.count(Kind::OpenUrl), 0);

    // Present: handed to the desktop, no box.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("doc")));
    QFile document(QStringLiteral("doc/Switch_CAN.pdf"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.close();
    window.form().actionSwitch_Test->trigger();
    EXPECT_EQ(prompt.count(Kind::OpenUrl), 1);
    // Counts add up over the whole test, so 1 is still the warning from the first trigger and no
    // second one has come.
    EXPECT_EQ(prompt.count(Kind::Warning), 1);
    // Removes the folder made above, so that a later run again starts without the document.
    QDir(QStringLiteral("doc")).removeRecursively();
}

TEST_F(MainWindowTest, SeventeenSendWindowsAtMost) {
    HXMasterWindow window;
    // The actions make the real send windows, which leave the set when closed.
    for (QAction* action : {window.form().actionCAN_Send, window.form().actionLIN_Send,
                            window.form().actionDBC_Send, window.form().actionLDF_Send})
        action->trigger();
    ASSERT_EQ(window.sendWindows().size(), 4);
    // A set, so two actions that opened the same type would leave fewer than four entries and fail
    // the comparison below.
    QSet<uint8_t> types;
    for (QMainWindow* send : window.sendWindows()) {
        auto* real = qobject_cast<HxVciSendWindow*>(send);
        ASSERT_NE(real, nullptr);
        types.insert(real->windowType());
        // With this attribute close() only posts the deletion, so the window pointer stays valid
        // for the rest of the loop body.
        EXPECT_TRUE(real->testAttribute(Qt::WA_DeleteOnClose));
        send->close();
    }
    EXPECT_EQ(types, (QSet<uint8_t>{HxVciWindowCan, HxVciWindowLin, HxVciWindowDbc, HxVciWindowLdf}));
    // Carries out the posted deletions, which would otherwise wait for an event loop. The set is
    // expected to be empty only after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.sendWindows().isEmpty());

    useStandInSendWindows(window);
    std::vector<QMainWindow*> opened;
    // Even numbers open CAN and odd ones LIN, which makes nine and eight windows. Several windows
    // of one type are thus allowed, and the limit counts the types together.
    for (int i = 0; i < 17; ++i)
        opened.push_back(window.openSendWindow(i % 2 ? HxVciWindowLin : HxVciWindowCan));
    EXPECT_EQ(window.sendWindows().size(), 17);
    window.form().actionLDF_Send->trigger(); // the 18th
    EXPECT_EQ(window.sendWindows().size(), 17);
    // At the limit the caller gets null and not one of the open windows, and this holds for a
    // direct call as well as for the action.
    EXPECT_EQ(window.openSendWindow(HxVciWindowDbc), nullptr);

    // Emitted by hand in place of a real device. The first window must get it exactly once, so a
    // double connection would fail here.
    emit window.helper()->sigVciStatusChanged(0, HxVciStatusCanClosed);
    EXPECT_EQ(static_cast<StandInSendWindow*>(opened[0])->statusCalls, 1);

    // Closing one of the 17 frees one place. The pointer at index 3 dangles after the next line
    // and must not be used again.
    opened[3]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.sendWindows().size(), 16);
    auto* again = static_cast<StandInSendWindow*>(window.openSendWindow(HxVciWindowLdf));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->type, HxVciWindowLdf);
}

TEST_F(MainWindowTest, DeviceButtonFollowsOpenChannels) {
    HXMasterWindow window;
    auto* device = find<QToolButton>(window, "toolVCIDevice");
    device->click(); // nothing open: the device settings dialog
    EXPECT_EQ(prompt.last(Kind::Dialog)->title, QStringLiteral("Device Settings"));

    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    HxVciDeviceConfig config;
    // One CAN channel, addressed as device 0 and channel 0 in the calls below.
    config.canChannels.resize(1);
    ASSERT_EQ(store.addDevice(0, config), 0);
    store.setDeviceOpened(0, true);
    emit window.helper()->sigVciStatusChanged(0, HxVciStatusDeviceOpened);
    EXPECT_FALSE(device->isCheckable()); // a device without an open channel
    // The refreshed text has a space on both sides, unlike the " Open" a new window starts with.
    EXPECT_EQ(device->text(), QStringLiteral(" Open "));

    // Marks the channel as open with 1; further down, 0 marks it closed. The store is written
    // before the signal goes out, because the window reads the new state while handling it.
    store.setChannelStatus(0, HxVciProtocolCan, 0, 1);
    emit window.helper()->sigVciStatusChanged(0, HxVciStatusCanOpened);
    EXPECT_TRUE(device->isCheckable());
    EXPECT_EQ(device->text(), QStringLiteral("Close"));
    EXPECT_EQ(device->toolTip(), QStringLiteral("Quickly close HXVCI device"));

    device->click(); // default answer No: nothing happens
    const auto* asked = prompt.last(Kind::Question);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->title, QStringLiteral("Warnning"));
    EXPECT_EQ(asked->text, QStringLiteral("Are you sure to close all devices and corresponding channels?"));
    EXPECT_EQ(asked->parent, nullptr);
    // The unchanged status is the proof that the answer No left the channel alone.
    EXPECT_EQ(store.channelStatus(0, HxVciProtocolCan, 0), 1);

    // With the last open channel gone, the button has to return to its opening role although the
    // device itself is still marked as opened.
    store.setChannelStatus(0, HxVciProtocolCan, 0, 0);
    emit window.helper()->sigVciStatusChanged(0, HxVciStatusCanClosed);
    EXPECT_FALSE(device->isCheckable());
    EXPECT_EQ(device->toolTip(), QStringLiteral("Quickly open HXVCI device"));
}

TEST_F(MainWindowTest, CloseNoKeepsEverythingYesClosesSendWindowsFirst) {
    // Made on the heap so the test decides when the window goes: after it was closed and the
    // posted deletions were carried out.
    auto* window = new HXMasterWindow;
    useStandInSendWindows(*window);
    window->show();
    ASSERT_NE(window->helper()->openViewWindow(HxVciWindowCan), nullptr);
    QMainWindow* send = window->openSendWindow(HxVciWindowCan);
    ASSERT_NE(send, nullptr);

    // The answer has to be scripted before close(), which asks the question and returns only after
    // it is answered.
    prompt.answerButton(QMessageBox::No);
    // close() returns false when the close event is refused. The checks below make sure that the
    // refusal came before anything was closed.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(send->isVisible());
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(prompt.last(Kind::Question)->title, QStringLiteral("Tips"));
    EXPECT_EQ(prompt.last(Kind::Question)->text, QStringLiteral("Are you sure to close the program?"));
    EXPECT_EQ(prompt.last(Kind::Question)->parent, window);

    prompt.answerButton(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    // The send window saved while the views (and devices) were still up.
    EXPECT_EQ(events, (std::vector<std::string>{"send window saved, views open: 1"}));
    EXPECT_TRUE(window->sendWindows().isEmpty());
    // Lets windows that deleted themselves on close finish while the main window still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window;
}

// Quitting closes a send window through its own close: a cell still being
// typed there (here the quit question does not take the focus) is saved.
TEST_F(MainWindowTest, QuittingSavesACellStillBeingTypedInASendWindow) {
    const QString file = QStringLiteral("config/vci/can_send.json");
    // Rows saved by an earlier run could be loaded into the new window, and the new row would then
    // not be row 0.
    QFile::remove(file);
    auto* window = new HXMasterWindow;
    window->show();
    auto* send = qobject_cast<HxVciSendWindow*>(window->openSendWindow(HxVciWindowCan));
    ASSERT_NE(send, nullptr);
    send->activateWindow();
    // A widget in an inactive window does not hold the keyboard focus that a cell editor has while
    // someone types, so the test waits for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(send));
    QTableWidget* table = send->helper()->table();
    ASSERT_EQ(send->helper()->addRow(), 0);
    table->setCurrentCell(0, HxVciSendWindowHelper::ColId);
    table->editItem(table->item(0, HxVciSendWindowHelper::ColId));
    auto* editor =
        qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(0, HxVciSendWindowHelper::ColId)));
    ASSERT_NE(editor, nullptr);
    // Selects what the cell holds, so the typed text replaces it and is not added to it.
    editor->selectAll();
    // No Enter follows, so the text exists only in the editor. It reaches the file only if closing
    // the window commits the open cell first.
    QTest::keyClicks(editor, QStringLiteral("3C1"));

    prompt.answerButton(QMessageBox::Yes);
    EXPECT_TRUE(window->close());
    QFile saved(file);
    // The file is read right after close(), so the saving must be complete before close() returns.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonArray rows = QJsonDocument::fromJson(saved.readAll()).object().value("rows").toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toObject().value("id").toString().toStdString(), "3C1");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window;
}

TEST_F(MainWindowTest, ViewFilterButtonRunsTheChannelSelection) {
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    HxVciDeviceConfig config;
    // Two channels, so the filter has something to select and clear.
    config.canChannels.resize(2);
    ASSERT_EQ(store.addDevice(0, config), 0);
    HXMasterWindow window;
    HxVciBaseViewWindow* view = window.helper()->openViewWindow(HxVciWindowCan);
    ASSERT_NE(view, nullptr);
    // Registered before the dialog opens: the callback then operates the dialog in place of a
    // user.
    prompt.onDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Device/Channel Filter"));
        // Two passes, because "Select None" has to be clicked before "Apply" and the order in
        // which findChildren() lists the buttons should not matter.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Select None"))
                button->click();
        }
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Apply"))
                button->click();
        }
        // Passes on what the click on "Apply" made of the dialog, so the view sees the same
        // outcome as with a real user.
        return dialog.result();
    });
    view->openChannelFilterDialog();
    EXPECT_EQ(prompt.count(Kind::Dialog), 1);
    // Empty shows that the cleared selection was taken over into the view.
    EXPECT_TRUE(view->deviceFilter().empty());
}

// Run under the sanitizers: views that leave while the window is destroyed
// are re-tiled by the helper, which must then still find a whole view area.
TEST_F(MainWindowTest, DestroyedWithOpenViewsWhileTheAreaIsWhole) {
    // Deleted below without close(), so no question is asked and the windows are still open when
    // the destructor runs.
    auto* window = new HXMasterWindow;
    useStandInSendWindows(*window);
    window->show();
    ASSERT_NE(window->helper()->openViewWindow(HxVciWindowCan), nullptr);
    // The second view is needed: when the first one leaves, another must remain for the helper to
    // arrange.
    ASSERT_NE(window->helper()->openViewWindow(HxVciWindowCan), nullptr);
    ASSERT_NE(window->openSendWindow(HxVciWindowCan), nullptr);
    ASSERT_EQ(window->mdiArea()->subWindowList().size(), 2);
    delete window;
}

// "CAN Signal" and "LIN Signal" open the real analysis window of their bus,
// one per bus; a closed one leaves the pump and is made anew.
TEST_F(MainWindowTest, SignalActionsOpenOneAnalysisWindowPerBus) {
    HXMasterWindow window;
    // Gives null both when the bus has no analysis window and when its window is of another class.
    const auto analysis = [&](uint8_t type) -> HxSignalAnalysisWindow* {
        HxAnalysisWindowLink* link = window.helper()->analysisWindow(type);
        return link ? qobject_cast<HxSignalAnalysisWindow*>(link->window()) : nullptr;
    };
    window.form().actionCAN_Signal->trigger();
    HxSignalAnalysisWindow* can = analysis(HxVciWindowCan);
    ASSERT_NE(can, nullptr);
    EXPECT_EQ(can->windowType(), HxVciWindowCan);
    EXPECT_TRUE(can->isVisible());
    window.form().actionCAN_Signal->trigger();
    // A second trigger must lead to the same window and not to a new one.
    EXPECT_EQ(analysis(HxVciWindowCan), can);

    window.form().actionLIN_Signal->trigger();
    HxSignalAnalysisWindow* lin = analysis(HxVciWindowLin);
    ASSERT_NE(lin, nullptr);
    EXPECT_EQ(lin->windowType(), HxVciWindowLin);
    EXPECT_NE(static_cast<QWidget*>(lin), static_cast<QWidget*>(can));

    // This window is expected to delete itself on close, unlike the tool windows, so can must not
    // be used after the next line.
    can->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(analysis(HxVciWindowCan), nullptr);
    // Closing the window of one bus must leave the other bus alone.
    EXPECT_EQ(analysis(HxVciWindowLin), lin);
    window.form().actionCAN_Signal->trigger();
    // Asks only for a window and does not compare it with can, because a new object may be given
    // the address of the deleted one.
    EXPECT_NE(analysis(HxVciWindowCan), nullptr);
}

} // namespace

#include "HXMasterWindowTest.moc"
// Runs without the fixture, so there is no scripted prompt and the store is not cleared. It opens
// the views and closes them through the helper.
TEST(HXMasterWindow, ViewFactoryMakesTheRawTraceViews) {
    HXMasterWindow window;
    auto* can = window.helper()->openViewWindow(HxVciWindowCan);
    auto* lin = window.helper()->openViewWindow(HxVciWindowLin);
    // The cast gives null for a view of another class and also for a view that was not opened, so
    // one check covers both.
    EXPECT_NE(qobject_cast<HxCanViewWindow*>(can), nullptr);
    EXPECT_NE(qobject_cast<HxLinViewWindow*>(lin), nullptr);
    window.helper()->closeAllViewWindows();
}

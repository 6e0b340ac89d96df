/*
 * Ties the tool strip and menus to the windows they open, and shuts those windows down in order.
 * Trace views, the DCU test window and signal analysis go through HxMasterWindowHelper, which gets
 * factories for them; send windows are built and tracked here in a locked set; the other tool
 * windows are created on first use and kept. The helper's status signal drives the device button
 * and is passed on to each send window. Closing runs from the tool windows through the send
 * windows and the DCU engine to the helper's shutdown, so that senders stop while the devices are
 * still open.
 */
#include "app/HXMasterWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QThread>
#include <QToolButton>

#include "app/AppInfo.h"
#include "app/DebugLogDialog.h"
#include "app/HXMasterWindowHelper.h"
#include "app/HxSignalAnalysisLink.h"
#include "app/HxToolWindowCloser.h"
#include "app/StartupServices.h"
#include "diag/udscan/UdsCanWindow.h"
#include "collector/ui/CANCollectorWindow.h"
#include "bridges/psi5/ui/Psi5CanWindow.h"
#include "bridges/sent/ui/SentCanWindow.h"
#include "common/log/HxLog.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuTestWindow.h"
#include "diag/flash/EcuCanFlashWindow.h"
#include "diag/obd/ObdCanWindow.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxDbcViewWindow.h"
#include "monitor/HxLdfViewWindow.h"
#include "monitor/HxLinViewWindow.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "monitor/send/HxVciSendWindow.h"
#include "trace/blf/BLFConverterDialog.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/ui/HXVciTimeDialog.h"
#include "vci/ui/HxVciBusLoadView.h"
#include "vci/ui/HxVciChannelSelectDialog.h"
#include "vci/ui/HxVciConfigDialog.h"
#include "vci/ui/HxVciVersionDialog.h"

namespace {

// The trace views' device/channel filter button runs the channel selection
// dialog in filter mode.
bool editChannelFilter(uint8_t windowType, const HxVciChannelFilter& current, HxVciChannelFilter& edited) {
    // Returns true only if the dialog sent its filter, and writes edited only then; after a cancel
    // the caller's object is unchanged. The lambda captures locals by reference, which holds
    // because the dialog, being both sender and context, ends with this call.
    HxVciChannelSelectDialog dialog(windowType, HxVciChannelSelectDialog::FilterEditor, current);
    bool confirmed = false;
    QObject::connect(&dialog, &HxVciChannelSelectDialog::sigUpdateFilters, &dialog,
                     [&](const HxVciChannelFilter& filter) {
                         edited = filter;
                         confirmed = true;
                     });
    Common::UiPrompt::instance().execDialog(dialog);
    return confirmed;
}

} // namespace

HXMasterWindow::HXMasterWindow(QWidget* parent)
    : QMainWindow(parent),
      m_manager(HxVciDeviceManager::getInstance()),
      m_store(HxVciConfigManager::getInstance()),
      m_form(std::make_unique<HXMasterWindowForm>()) {
    m_helper = new HxMasterWindowHelper(this);
    m_form->setupUi(this);
    m_helper->setViewFactory([](uint8_t windowType, QWidget* parent) -> HxVciBaseViewWindow* {
        switch (windowType) {
        case HxVciWindowCan:
            return new HxCanViewWindow(parent);
        case HxVciWindowLin:
            return new HxLinViewWindow(parent);
        case HxVciWindowDbc:
            return new HxDbcViewWindow(parent);
        case HxVciWindowLdf:
            return new HxLdfViewWindow(parent);
        default:
            return nullptr;
        }
    });
    // A new DCU test window each time; it lives until the main window goes.
    m_helper->setDcuWindowFactory([](QWidget* parent) -> QWidget* { return new DcuTestWindow(parent); });
    m_helper->setAnalysisWindowFactory(HxSignalAnalysisLink::factory());
    m_helper->initializeForm(*m_form);
    // Set on the class rather than on one view, so it serves the views of every type. A plain
    // function without captured state stays valid after this window is gone.
    HxVciBaseViewWindow::setChannelFilterEditor(&editChannelFilter);
    // The default factory; setSendWindowFactory() can replace it. Whatever it returns must have
    // the slot that openSendWindow() connects by name.
    m_sendWindowFactory = [](uint8_t windowType, QWidget* parent) -> QMainWindow* {
        return new HxVciSendWindow(windowType, parent);
    };
    connect(m_helper, &HxMasterWindowHelper::sigVciStatusChanged, this, &HXMasterWindow::onVciStatusChanged);
    // Connects slots named on_<object>_<signal> to child objects of that name, for example
    // on_toolVCISend_clicked() to the clicked signal of toolVCISend. The children must exist by
    // now, so this follows setupUi(). Renaming a widget or slot on one side still compiles but
    // loses the connection.
    QMetaObject::connectSlotsByName(this);
}

HXMasterWindow::~HXMasterWindow() {
    // The views go while the view area and their sub-windows are still
    // whole: the helper re-tiles the area as each view leaves, which must not
    // reach an area or a sub-window that the widget tree is taking apart.
    if (QMdiArea* area = m_form->areaVCI)
        for (QMdiSubWindow* sub : area->subWindowList())
            delete sub->widget();
    // Send windows are our children: their removal must not run while this
    // object is half destroyed.
    Common::WriteLocker lock(m_sendWindowLock);
    // The set and its lock are members and are gone by the time the base class deletes the child
    // windows; a connection left in place would call removeSendWindow() on them.
    for (QMainWindow* window : m_sendWindows)
        disconnect(window, &QObject::destroyed, this, nullptr);
    m_sendWindows.clear();
}

void HXMasterWindow::onStarted() {
    HxApp::openStartupCanView(*this);
    HxApp::runStartupDeviceDialog();
}

// ---- send windows -----------------------------------------------------------

QMainWindow* HXMasterWindow::openSendWindow(uint8_t windowType) {
    {
        // With 16 windows open a 17th is allowed; with 17 the call returns null. The inner scope
        // ends the read lock here, so the factory and showNormal() run without it.
        Common::ReadLocker lock(m_sendWindowLock);
        if (m_sendWindows.size() >= MaxSendWindows)
            return nullptr;
    }
    if (!m_sendWindowFactory) {
        logInfo("Send windows are not available in this build (window type {})", int(windowType));
        return nullptr;
    }
    QMainWindow* window = m_sendWindowFactory(windowType, this);
    if (!window)
        return nullptr;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showNormal();
    // The text form of connect is needed because the factory returns a plain QMainWindow, which
    // does not declare this slot. A wrong signature shows up only as a warning at run time.
    connect(m_helper, SIGNAL(sigVciStatusChanged(int, uint8_t)), window, SLOT(onVciStatusChanged(int, uint8_t)));
    // Deletion on close is what takes a window out of the set, so a slot is freed for the limit
    // when the object is destroyed, not when it is hidden.
    connect(window, &QObject::destroyed, this, [this](QObject* gone) { removeSendWindow(gone); });
    Common::WriteLocker lock(m_sendWindowLock);
    m_sendWindows.insert(window);
    return window;
}

QSet<QMainWindow*> HXMasterWindow::sendWindows() const {
    Common::ReadLocker lock(m_sendWindowLock);
    // Returns a copy, so callers can loop over it without the lock while windows come and go.
    return m_sendWindows;
}

// Reached from the destroyed signal and from onCloseSendWindow(). A window that is reported twice
// is simply not found the second time.
void HXMasterWindow::removeSendWindow(QObject* window) {
    Common::WriteLocker lock(m_sendWindowLock);
    disconnect(m_helper, nullptr, window, nullptr);
    // The object is being destroyed: compare addresses only.
    for (auto it = m_sendWindows.begin(); it != m_sendWindows.end(); ++it) {
        if (static_cast<QObject*>(*it) == window) {
            // The loop must stop here, as the erased iterator can no longer be advanced; a set
            // holds the window once at most.
            m_sendWindows.erase(it);
            break;
        }
    }
}

void HXMasterWindow::onCloseSendWindow(QMainWindow* sendWindow) {
    removeSendWindow(sendWindow);
}

// ---- device button ------------------------------------------------------------

void HXMasterWindow::onVciStatusChanged(int, uint8_t) {
    // Both arguments are ignored: the state is read afresh from the store, so repeated or late
    // signals still leave the button right.
    const bool open = m_store.hasOpenChannel(-1);
    QToolButton* button = m_form->toolVCIDevice;
    // The checkable flag doubles as the memory of this state, and on_toolVCIDevice_clicked() reads
    // it. Text, icon and tooltip name the action a click will take: with a channel open they say
    // "Close" and use vci_close.png.
    button->setCheckable(open);
    button->setText(open ? tr("Close") : tr(" Open "));
    const QString state = open ? QStringLiteral("close") : QStringLiteral("open");
    button->setIcon(QIcon(QStringLiteral(":/resource/vci/vci_%1.png").arg(state)));
    button->setToolTip(tr("Quickly %1 HXVCI device").arg(state));
}

void HXMasterWindow::on_toolVCIDevice_clicked() {
    // Not checkable means that no channel was open at the last status change, so the click leads
    // to the settings instead of the closing question.
    if (!m_form->toolVCIDevice->isCheckable()) {
        runDeviceSettingsDialog();
        return;
    }
    const auto answer = Common::UiPrompt::question(nullptr, tr("Warnning"),
                                                   tr("Are you sure to close all devices and corresponding channels?"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        m_manager.closeAllDevices();
}

void HXMasterWindow::runDeviceSettingsDialog() {
    HxVciConfigDialog dialog;
    Common::UiPrompt::instance().execDialog(dialog);
}

// ---- close --------------------------------------------------------------------

void HXMasterWindow::closeEvent(QCloseEvent* event) {
    // Asked before anything is stopped, so an answer other than Yes leaves every window and device
    // as it was.
    const auto answer = Common::UiPrompt::question(this, tr("Tips"), tr("Are you sure to close the program?"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Tool windows save and stop their services through their own close,
    // while the devices are still open; the send windows follow below.
    QSet<const QWidget*> sendWindows;
    // A set of QMainWindow pointers does not convert to one of const QWidget pointers, so they are
    // copied over one at a time.
    for (QMainWindow* window : this->sendWindows())
        sendWindows.insert(window);
    HxToolWindowCloser::closeAll(this, sendWindows);
    {
        // Send windows stop their senders and save their tables as they
        // close; that must happen while the devices are still open.
        Common::WriteLocker lock(m_sendWindowLock);
        for (QMainWindow* window : m_sendWindows) {
            // Cut before close(), because the removal connected to this signal takes the lock held
            // here and would change the set during the loop.
            disconnect(window, &QObject::destroyed, nullptr, nullptr);
            // Stops status signals to a window that is closing, including those sent while the
            // helper shuts down below.
            disconnect(m_helper, nullptr, window, nullptr);
            window->close();
        }
        m_sendWindows.clear();
    }
    // DCU testers send through the devices and log to their files: they
    // stop, and their loggers close, before the devices do.
    DCUTest::DcuTestEngine::getInstance()->stop();
    m_helper->shutdown();
    event->accept();
    // The loop ends here even when a window refused its close (it would
    // otherwise keep the program alive with no main window).
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

// ---- single-instance windows --------------------------------------------------

template <typename Window>
void HXMasterWindow::showSingleInstance(Window*& member) {
    // The pointer is kept after the user closes the window, so the next call shows the same object
    // with its state. This requires that Window does not delete itself on close, or the pointer
    // would dangle. The main window is the parent and deletes it in the end.
    if (!member)
        member = new Window(this);
    member->showNormal();
    member->raise();
}

// These getters are defined here because turning the pointer into a QMainWindow* needs the full
// class, which the header only forward-declares. They return null until the tool is first opened.
QMainWindow* HXMasterWindow::udsWindow() const {
    return m_udsWindow;
}
QMainWindow* HXMasterWindow::obdWindow() const {
    return m_obdWindow;
}
QMainWindow* HXMasterWindow::collectorWindow() const {
    return m_collectorWindow;
}
QMainWindow* HXMasterWindow::psi5Window() const {
    return m_psi5Window;
}
QMainWindow* HXMasterWindow::sentWindow() const {
    return m_sentWindow;
}

// ---- slots connected by name --------------------------------------------------

void HXMasterWindow::on_toolVCIView_clicked() {
    // The tool button and the "New CAN View" menu entry take the same path.
    m_helper->openViewWindow(HxVciWindowCan);
}
void HXMasterWindow::on_actionNew_CAN_View_triggered() {
    m_helper->openViewWindow(HxVciWindowCan);
}
void HXMasterWindow::on_actionNew_DBC_View_triggered() {
    m_helper->openViewWindow(HxVciWindowDbc);
}
void HXMasterWindow::on_actionNew_LIN_View_triggered() {
    m_helper->openViewWindow(HxVciWindowLin);
}
void HXMasterWindow::on_actionNew_LDF_View_triggered() {
    m_helper->openViewWindow(HxVciWindowLdf);
}
void HXMasterWindow::on_actionBusLoad_View_triggered() {
    showSingleInstance(m_busLoadView);
}
void HXMasterWindow::on_actionReset_View_triggered() {
    m_helper->tileViewWindows();
}
void HXMasterWindow::on_actionClose_View_triggered() {
    m_helper->closeAllViewWindows();
}
// The result can be ignored: at the window limit nothing opens.
void HXMasterWindow::on_toolVCISend_clicked() {
    openSendWindow(HxVciWindowCan);
}
void HXMasterWindow::on_actionCAN_Send_triggered() {
    openSendWindow(HxVciWindowCan);
}
void HXMasterWindow::on_actionDBC_Send_triggered() {
    openSendWindow(HxVciWindowDbc);
}
void HXMasterWindow::on_actionLIN_Send_triggered() {
    openSendWindow(HxVciWindowLin);
}
void HXMasterWindow::on_actionLDF_Send_triggered() {
    openSendWindow(HxVciWindowLdf);
}
void HXMasterWindow::on_actionCAN_Signal_triggered() {
    m_helper->showSignalAnalysisWindow(HxVciWindowCan);
}
void HXMasterWindow::on_actionLIN_Signal_triggered() {
    m_helper->showSignalAnalysisWindow(HxVciWindowLin);
}
void HXMasterWindow::on_actionUDSonCAN_triggered() {
    showSingleInstance(m_udsWindow);
}
void HXMasterWindow::on_actionOBD_Diagnose_triggered() {
    showSingleInstance(m_obdWindow);
}
void HXMasterWindow::on_actionDCU_Test_triggered() {
    m_helper->openDcuTestWindow(HxVciWindowCan);
}
void HXMasterWindow::on_actionBLF_Converter_triggered() {
    // Lives on the stack for this one call, so each opening starts with a fresh dialog, unlike the
    // single-instance windows.
    BLFConverterDialog dialog;
    Common::UiPrompt::instance().execDialog(dialog);
}
void HXMasterWindow::on_actionSwitch_Test_triggered() {
    const QString document = QStringLiteral("doc/Switch_CAN.pdf");
    Common::UiUtils::openHelpFile(document, Common::UiUtils::helpFileErrorText(document));
}
void HXMasterWindow::on_actionECU_CAN_Flash_triggered() {
    // This window has no getter, unlike the other tool windows kept in a member.
    showSingleInstance(m_ecuFlashWindow);
}
void HXMasterWindow::on_actionCAN_Collector_triggered() {
    showSingleInstance(m_collectorWindow);
}
void HXMasterWindow::on_actionPSI5_CAN_Config_triggered() {
    showSingleInstance(m_psi5Window);
}
void HXMasterWindow::on_actionSENT_CAN_Config_triggered() {
    showSingleInstance(m_sentWindow);
}
void HXMasterWindow::on_toolVCISettings_clicked() {
    runDeviceSettingsDialog();
}
void HXMasterWindow::on_actionDevice_Settings_triggered() {
    runDeviceSettingsDialog();
}
void HXMasterWindow::on_actionDisplayTime_Settings_triggered() {
    HXVciTimeDialog dialog;
    Common::UiPrompt::instance().execDialog(dialog);
}
void HXMasterWindow::on_actionDebugLog_Settings_triggered() {
    // The name passed here also becomes the file name the dialog proposes after Browse,
    // HXMaster.log.
    DebugLogDialog dialog(QString::fromLatin1(HxApp::kSoftwareName), QString::fromLatin1(HxApp::kSoftwareVersion),
                          this);
    Common::UiPrompt::instance().execDialog(dialog);
}
void HXMasterWindow::on_actionDevice_Version_triggered() {
    HxVciVersionDialog dialog;
    Common::UiPrompt::instance().execDialog(dialog);
}

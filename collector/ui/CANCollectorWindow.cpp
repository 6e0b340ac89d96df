/*
 * Builds the collector's main window and joins the module tree, the property panel, the data
 * manager, the device and the helper. One list of actions feeds the drop-down menus of the tool
 * strip, and each action calls a slot here or one of the left panel. A tree selection passes
 * through this window to the right panel, which shows that module or is disabled. While the helper
 * waits or a discovery runs, setBusy locks the actions, buttons and panels. Closing the window
 * ends pending edits and saves the modules.
 */
#include "collector/ui/CANCollectorWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"
#include "collector/ui/CANCollectorBindDialogs.h"
#include "collector/ui/CANCollectorConfigDialog.h"
#include "collector/ui/CANCollectorModulePanels.h"
#include "dbc/ui/DbcMergeDialog.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

using Common::UiPrompt;

// The device, helper and panels are handed the data manager, and the helper also the device.
// Members are initialised in the order of their declaration in the class, so that order must keep
// the data manager first, then the device, then the helper.
CANCollectorWindow::CANCollectorWindow(QWidget* parent)
    : QMainWindow(parent),
      m_dataManager(new VCITool::CANCollectorDataManager(this)),
      m_device(new VCITool::CANCollectorDevice(m_dataManager, this)),
      m_helper(new VCITool::CANCollectorHelper(m_dataManager, m_device, this)),
      m_left(new CANCollectorLeftWidget(m_dataManager, m_helper, this)),
      m_right(new CANCollectorRightWidget(m_dataManager, m_helper, this)) {
    // Registration lets the type travel by name, for instance as an argument of a queued signal.
    qRegisterMetaType<VCITool::SelectedSignalPointers>("VCITool::SelectedSignalPointers");
    setWindowTitle(tr("CAN Collector"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/collector.png")));
    resize(640, 480);

    // The helper gets its merge files through this callback and so needs no dialog of its own.
    // False means the user cancelled, and the target is then left as it was passed in.
    m_helper->setMergeTargetChooser([](QWidget* owner, VCITool::CANCollectorHelper::MergeTarget& target) {
        DbcMergeDialog dialog(owner);
        if (UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
            return false;
        target.source = dialog.getSourceFilePath();
        target.destination = dialog.getDestinationFilePath();
        target.encoding = dialog.getSourceEncoding();
        return true;
    });

    // Must run before createToolStrip, which looks the actions up by name to fill its menus.
    createActions();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    layout->addWidget(createToolStrip());
    auto* splitter = new QSplitter(Qt::Horizontal, central);
    splitter->addWidget(m_left);
    splitter->addWidget(m_right);
    // The stretch factors apply to widgets already in the splitter, so both panels are added
    // first. They share extra width by these factors, while setSizes gives the starting widths.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({180, 400});
    layout->addWidget(splitter);
    setCentralWidget(central);
    statusBar()->showMessage(tr("Ready"));

    connect(m_left, &CANCollectorLeftWidget::moduleSelectionChanged, this,
            &CANCollectorWindow::onModuleTreeSelectionChanged);
    connect(m_helper, &VCITool::CANCollectorHelper::waitStateChanged, this, &CANCollectorWindow::setBusy);
}

CANCollectorWindow::~CANCollectorWindow() {
    // Children go in the order they were made, the data manager first; a
    // discovery or configuration still running uses it, so the device (which
    // ends and joins its worker) goes before anything else.
    delete m_device;
    // Deleting a child also takes it off its parent's list, so the base class destructor does not
    // delete the device a second time.
    m_device = nullptr;
}

// Makes one action for each row of the table and keeps them in m_actions, where action() finds
// them and setBusy disables them. A new command needs a row here and the same text in a menu list
// of createToolStrip.
void CANCollectorWindow::createActions() {
    struct Entry {
        const char* text;
        const char* icon;
        std::function<void()> run;
    };
    const Entry entries[] = {
        {"Open Config File", ":/resource/file.png", [this] { onOpenFile(); }},
        {"Save Config File", ":/resource/save.png", [this] { onSaveFile(); }},
        {"Export DBC File", ":/resource/dbc_file.png", [this] { m_left->onExportDbc(); }},
        {"Merge DBC File", ":/resource/merge_document.png", [this] { onMergeDbc(); }},
        {"Add Module", ":/resource/add.png", [this] { m_left->onAddModule(); }},
        {"Delete Module", ":/resource/delete.png", [this] { m_left->onDeleteModule(); }},
        {"Bind Module", ":/resource/lock.png", [this] { m_left->onBindDevice(); }},
        {"Unbind Module", ":/resource/unlock.png", [this] { m_left->onUnbindDevice(); }},
        {"Assign IDs", ":/resource/id.png", [this] { onAssignAllIds(); }},
        {"Discover", ":/resource/search.png", [this] { onDiscoverDevices(); }},
        {"Start Working", ":/resource/start_square.png", [this] { onStartWorking(); }},
        {"Stop Working", ":/resource/stop_square.png", [this] { onStopWorking(); }},
        {"Select CAN", ":/resource/select.png", [this] { onSelectChannel(); }},
        {"PreConfiguration", ":/resource/settings.png", [this] { onPreConfiguration(); }},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(QIcon(QString::fromLatin1(entry.icon)), tr(entry.text), this);
        // The untranslated text serves as the key. A lookup for "Discover" therefore works in
        // whatever language the visible text appears.
        action->setObjectName(QString::fromLatin1(entry.text));
        // The connection stores its own copy of the function, so it stays valid after the local
        // table is gone.
        connect(action, &QAction::triggered, this, entry.run);
        m_actions << action;
    }
}

// The match is exact and case-sensitive, and a text without an action gives null.
QAction* CANCollectorWindow::action(const QString& text) const {
    for (QAction* action : m_actions)
        if (action->objectName() == text)
            return action;
    return nullptr;
}

QList<QToolButton*> CANCollectorWindow::menuButtons() const {
    return m_buttons;
}

QWidget* CANCollectorWindow::createToolStrip() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("customToolBar"));
    strip->setMaximumHeight(50);
    strip->setStyleSheet(QStringLiteral(
        "QWidget#customToolBar { background-color:#f0f0f0; border-bottom: 1px solid #d0d0d0; }QToolButton { border: "
        "none; font-size: 9pt; }QToolButton:hover { border: 1px solid lightblue; background-color: #e0e8f0; "
        "border-radius: 4px; }QToolButton:pressed { background-color: lightblue; }QToolButton::menu-button { border: "
        "none; width: 16px; }"));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->setSpacing(10);
    struct Button {
        const char* text;
        const char* icon;
        QStringList entries; // empty text: a separator
    };
    // The entries must repeat the action texts of createActions letter for letter. The Device row,
    // for example, gives Discover, a separator, then Start Working and Stop Working.
    const Button buttons[] = {
        {"File",
         ":/resource/file.png",
         {"Open Config File", "Save Config File", "", "Export DBC File", "Merge DBC File"}},
        {"Module",
         ":/resource/flow_chart.png",
         {"Add Module", "Delete Module", "", "Bind Module", "Unbind Module", "", "Assign IDs"}},
        {"Device", ":/resource/device.png", {"Discover", "", "Start Working", "Stop Working"}},
        {"Settings", ":/resource/settings.png", {"Select CAN", "PreConfiguration"}},
    };
    for (const Button& spec : buttons) {
        // A tool button does not take ownership of its menu, so the window is made the parent.
        auto* menu = new QMenu(this);
        for (const QString& entry : spec.entries) {
            if (entry.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(action(entry));
        }
        auto* button = new QToolButton(strip);
        button->setText(tr(spec.text));
        button->setIcon(QIcon(QString::fromLatin1(spec.icon)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setMenu(menu);
        // In MenuButtonPopup mode only the arrow opens the menu by itself. This connection makes a
        // click on the button's main part open it too.
        connect(button, &QToolButton::clicked, button, &QToolButton::showMenu);
        layout->addWidget(button);
        m_buttons << button;
    }
    layout->addStretch();
    return strip;
}

// Calls are not counted: a single false unlocks everything, however many times true came before.
// The right panel is not simply enabled again, since with no module selected it has to stay
// disabled.
void CANCollectorWindow::setBusy(bool busy) {
    for (QAction* action : m_actions)
        action->setEnabled(!busy);
    for (QToolButton* button : m_buttons)
        button->setEnabled(!busy);
    m_left->setEnabled(!busy);
    if (busy)
        m_right->setEnabled(false);
    else
        m_left->refreshSelection(); // the panel comes back as the tree's selection says
}

void CANCollectorWindow::onOpenFile() {
    const QString path = UiPrompt::instance().openFileName(this, tr("Open Module Configuration"), QString(),
                                                           tr("JSON Files (*.json);;All Files (*)"));
    // An empty path means that the file dialog was cancelled, which is not an error.
    if (path.isEmpty())
        return;
    if (!m_dataManager->loadModules(path)) {
        UiPrompt::critical(this, tr("Error"), tr("Failed to load configuration from %1.").arg(path));
        return;
    }
    // The tree is rebuilt before the refresh, because refreshSelection goes by the tree's current
    // item. The right panel then shows the loaded records and not the ones they replaced.
    m_left->populateTree();
    m_left->refreshSelection();
    statusBar()->showMessage(tr("Configuration loaded from %1").arg(path), 5000);
}

void CANCollectorWindow::onSaveFile() {
    const QString path = UiPrompt::instance().saveFileName(this, tr("Save Module Configuration"), QString(),
                                                           tr("JSON Files (*.json);;All Files (*)"));
    if (path.isEmpty())
        return;
    if (!m_dataManager->saveModules(path)) {
        UiPrompt::critical(this, tr("Error"), tr("Failed to save configuration to %1.").arg(path));
        return;
    }
    statusBar()->showMessage(tr("Configuration saved to %1").arg(path), 5000);
}

void CANCollectorWindow::onMergeDbc() {
    m_helper->mergeDbc();
}

void CANCollectorWindow::onPreConfiguration() {
    CANCollectorConfigDialog dialog(m_dataManager, this);
    connect(&dialog, &CANCollectorConfigDialog::canTypeChanged, this, [this] {
        // The records go first, since the tree is filled from them. This runs when the dialog
        // reports the change, not when it closes.
        m_dataManager->clearAllModules();
        m_left->populateTree();
        QString text = tr("All modules have been cleared due to CAN type change.");
        // Modules skipped at load stay in the module file: say so, or the
        // user believes the file empty.
        if (const int kept = m_dataManager->skippedModuleCount(); kept > 0)
            text += tr(" %1 module(s) skipped at load (no DBC template) were kept.").arg(kept);
        statusBar()->showMessage(text, 5000);
    });
    UiPrompt::instance().execDialog(dialog);
}

void CANCollectorWindow::onDiscoverDevices() {
    // A wait already in progress has its own busy state, which the setBusy(false) below would end
    // too early.
    if (m_helper->isWaiting())
        return;
    setBusy(true);
    CANCollectorDiscoveryDialog::execDiscovery(m_dataManager, m_device, this);
    // Unlocking also refreshes the right panel from the tree's current item.
    setBusy(false);
}

void CANCollectorWindow::onStartWorking() {
    // The status bar reports just the result of the call, for three seconds; a failure raises no
    // message box.
    const bool sent = m_device->broadcastStartWorking(VCITool::BroadcastSerial);
    statusBar()->showMessage(QStringLiteral("Device start working broadcast %1").arg(sent ? "successful" : "failed"),
                             3000);
}

void CANCollectorWindow::onStopWorking() {
    const bool sent = m_device->broadcastStopWorking(VCITool::BroadcastSerial);
    statusBar()->showMessage(QStringLiteral("Device stop working broadcast %1").arg(sent ? "successful" : "failed"),
                             3000);
}

void CANCollectorWindow::onSelectChannel() {
    HxVciChannelSelectDialog dialog(1, HxVciChannelSelectDialog::PickOpenedChannel, HxVciChannelFilter(), this);
    // The choice takes effect when the signal arrives, so the result of execDialog is not needed.
    // Indexes are stored as received, but the channel is shown counting from one: channel index 0
    // reads "Channel 1".
    connect(&dialog, &HxVciChannelSelectDialog::sigChannelSelected, this, [this](int deviceIndex, int channelIndex) {
        m_dataManager->setChannel(deviceIndex, channelIndex);
        statusBar()->showMessage(
            tr("Selected CAN Channel: Device %1, Channel %2").arg(deviceIndex).arg(channelIndex + 1), 5000);
    });
    UiPrompt::instance().execDialog(dialog);
}

void CANCollectorWindow::onAssignAllIds() {
    m_helper->assignAllIds();
    // The new identifiers are in the records only, so the field of the module on display has to be
    // read again.
    m_right->updateIdEdit();
}

void CANCollectorWindow::onModuleTreeSelectionChanged(QTreeWidgetItem* current) {
    // Top-level items stand for module types and have no module to show. Only an item with a
    // parent carries a module id, kept in column 0 under Qt::UserRole.
    if (!current || !current->parent()) {
        m_right->clearAndDisablePanel();
        return;
    }
    m_right->updatePanel(current->data(0, Qt::UserRole).toInt());
}

void CANCollectorWindow::closeEvent(QCloseEvent* event) {
    // The module fields take their text when an entry ends: one still being
    // typed ends here, before the save.
    Common::UiUtils::commitPendingEdits(this);
    // Also with no module, so that modules the user deleted stay deleted.
    QString reason;
    // A failed save is reported with its reason, but the event still goes on to the base class, so
    // the failure does not keep the window open.
    if (!m_dataManager->saveModules(QString(), true, &reason))
        UiPrompt::critical(this, tr("Error"),
                           tr("Unable to save the modules to %1: %2")
                               .arg(VCITool::CANCollectorDataManager::defaultModulesPath(), reason));
    QMainWindow::closeEvent(event);
}

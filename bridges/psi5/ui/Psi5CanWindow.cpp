/*
 * Wires a tree of channels and slots to a stack of property pages, and tool bar actions to a data
 * manager and a device object. A tree item carries its zero-based indexes in a map; when the
 * current item changes, the window reads that map and tells the right side which page to fill and
 * show. Requests from the property pages go straight to the device, whose results come back as
 * message boxes. The tree has to be rebuilt after each load, because its items mirror the
 * configuration lists at the moment populateTree() ran.
 */
#include "Psi5CanWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bridges/common/ui/CanChannelChooser.h"
#include "bridges/psi5/Psi5DataManager.h"
#include "bridges/psi5/Psi5Device.h"
#include "bridges/psi5/ui/Psi5CanPanels.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

using namespace vci::psi5;

// The tree is created without a parent; adding it to the layout hands its ownership to this group
// box. The lambda drops the previous item and forwards the current one, which is null when the
// tree has no current item.
Psi5CanLeftWidget::Psi5CanLeftWidget(DataManager* dataManager, QWidget* parent)
    : QGroupBox(tr("PSI5"), parent), m_dataManager(dataManager), m_tree(new QTreeWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { emit selectionChanged(current); });
}

// Rebuilds all items from the data manager's configuration. Item pointers obtained earlier are
// invalid afterwards, since clear() deletes the items.
void Psi5CanLeftWidget::populateTree() {
    m_tree->clear();
    // The tree follows the lists as read, whatever their lengths.
    const GatewayConfig& config = m_dataManager->config();
    for (size_t c = 0; c < config.channels.size(); ++c) {
        auto* channel = new QTreeWidgetItem(m_tree, {tr("Channel %1").arg(c + 1)});
        channel->setIcon(0, QIcon(QStringLiteral(":/resource/device.png")));
        // Labels count from 1 but the stored indexes from 0: "Slot 3" under "Channel 2" carries
        // channel_index 1 and slot_index 2. The keys must match those read in
        // Psi5CanWindow::onTreeSelectionChanged().
        channel->setData(0, Qt::UserRole, QVariantMap{{"is_channel", true}, {"channel_index", int(c)}});
        for (size_t s = 0; s < config.channels[c].slot_list.size(); ++s) {
            auto* slot = new QTreeWidgetItem(channel, {tr("Slot %1").arg(s + 1)});
            slot->setIcon(0, QIcon(QStringLiteral(":/resource/detector.png")));
            slot->setData(0, Qt::UserRole,
                          QVariantMap{{"is_channel", false}, {"channel_index", int(c)}, {"slot_index", int(s)}});
        }
    }
    m_tree->expandAll();
}

Psi5CanRightWidget::Psi5CanRightWidget(DataManager* dataManager, QWidget* parent)
    : QGroupBox(parent), m_dataManager(dataManager), m_pages(new QStackedWidget),
      m_channelPanel(new Psi5CanChannelPropertiesWidget(dataManager)),
      m_slotPanel(new Psi5CanSlotPropertiesWidget(dataManager)) {
    auto* placeholder = new QLabel(tr("Select a Channel or Slot to see its properties."));
    placeholder->setAlignment(Qt::AlignCenter);
    // The placeholder must be added first, because clearPanel() selects it by index 0; the other
    // two pages are selected by pointer.
    m_pages->addWidget(placeholder);
    m_pages->addWidget(m_channelPanel);
    m_pages->addWidget(m_slotPanel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    clearPanel();
}

void Psi5CanRightWidget::clearPanel() {
    setTitle(tr("Properties"));
    m_pages->setCurrentIndex(0);
}

// Takes a zero-based index. The panel is filled before its page is raised, so the earlier
// channel's values don't show.
void Psi5CanRightWidget::displayChannelConfig(int channel_index) {
    setTitle(tr("Channel %1 Properties").arg(channel_index + 1));
    m_channelPanel->setChannel(channel_index);
    m_pages->setCurrentWidget(m_channelPanel);
}

void Psi5CanRightWidget::displaySlotConfig(int channel_index, int slot_index) {
    setTitle(tr("Channel %1 - Slot %2 Properties").arg(channel_index + 1).arg(slot_index + 1));
    m_slotPanel->setSlot(channel_index, slot_index);
    m_pages->setCurrentWidget(m_slotPanel);
}

// The data manager and the device are children of the window and are deleted with it. The device
// works on the same data manager as both panels, so an edit made there is what it finds.
Psi5CanWindow::Psi5CanWindow(QWidget* parent)
    : QMainWindow(parent), m_dataManager(new DataManager(this)), m_device(new Device(m_dataManager, this)) {
    m_left = new Psi5CanLeftWidget(m_dataManager);
    m_right = new Psi5CanRightWidget(m_dataManager);
    setWindowTitle(tr("PSI5 CAN Configuration Tool"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/psi5_can.png")));
    resize(640, 480);

    // Passing the window as parent makes it the owner of the actions.
    const auto action = [this](const QString& icon, const QString& text) {
        return new QAction(QIcon(icon), text, this);
    };
    m_load = action(QStringLiteral(":/resource/file.png"), tr("&Load Config"));
    m_save = action(QStringLiteral(":/resource/save.png"), tr("&Save Config"));
    m_selectChannel = action(QStringLiteral(":/resource/select.png"), tr("Select &CAN Channel"));
    m_writeEep = action(QStringLiteral(":/resource/edit_finished.png"), tr("Write configuration to EEP"));
    m_settings = action(QStringLiteral(":/resource/settings.png"), tr("Settings"));
    QToolBar* toolBar = addToolBar(tr("Main"));
    toolBar->setIconSize(QSize(16, 16));
    toolBar->addAction(m_load);
    toolBar->addAction(m_save);
    toolBar->addSeparator();
    toolBar->addAction(m_selectChannel);
    toolBar->addSeparator();
    toolBar->addAction(m_writeEep);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_left);
    splitter->addWidget(m_right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    // 160 and 480 add up to the initial window width of 640 and match the 1:3 stretch factors, so
    // the proportion holds when the window grows.
    splitter->setSizes({160, 480});
    layout->addWidget(splitter);
    setCentralWidget(central);

    connect(m_load, &QAction::triggered, this, &Psi5CanWindow::onLoadFile);
    connect(m_save, &QAction::triggered, this, &Psi5CanWindow::onSaveFile);
    connect(m_selectChannel, &QAction::triggered, this, &Psi5CanWindow::onSelectCanChannel);
    connect(m_settings, &QAction::triggered, this, &Psi5CanWindow::onSettings);
    connect(m_writeEep, &QAction::triggered, this, &Psi5CanWindow::onWriteEep);
    connect(m_left, &Psi5CanLeftWidget::selectionChanged, this, &Psi5CanWindow::onTreeSelectionChanged);
    // The panel signals connect directly to the device; the window takes no part in building these
    // commands.
    connect(m_right->channelPanel(), &Psi5CanChannelPropertiesWidget::configureChannelClicked, m_device,
            &Device::configureChannel);
    connect(m_right->slotPanel(), &Psi5CanSlotPropertiesWidget::configureSlotClicked, m_device,
            &Device::configureSlot);
    connect(m_right->slotPanel(), &Psi5CanSlotPropertiesWidget::configureSlotDataClicked, m_device,
            &Device::configureSlotData);
    connect(m_device, &Device::autoConnected, this, &Psi5CanWindow::showChannelInTitle);
    connect(m_device, &Device::errorOccurred, this,
            [this](const QString& message) { Common::UiPrompt::critical(this, tr("Device Error"), message); });
    connect(m_device, &Device::commandSucceeded, this,
            [this](const QString& message) { Common::UiPrompt::information(this, tr("Success"), message); });

    // Runs after the connections are made. The tree is then filled from whatever lists the data
    // manager holds, so it doesn't depend on the load's result.
    m_dataManager->loadSettings();
    m_left->populateTree();
}

// The device number is shown as given while the channel is shown from 1: device 0, channel 0 reads
// "Device0-Channel1".
void Psi5CanWindow::showChannelInTitle(int device_index, int channel_index) {
    setWindowTitle(tr("PSI5 CAN Configuration Tool (Device%1-Channel%2)").arg(device_index).arg(channel_index + 1));
}

void Psi5CanWindow::onLoadFile() {
    if (m_dataManager->loadSettings()) {
        // The old items die here, so the right side goes back to the placeholder instead of
        // showing a page for an item that is gone.
        m_left->populateTree();
        m_right->clearPanel();
        return;
    }
    Common::UiPrompt::critical(this, tr("Error"), tr("Failed to load default configuration."));
}

void Psi5CanWindow::onSaveFile() {
    if (m_dataManager->saveSettings())
        Common::UiPrompt::information(this, tr("Success"), tr("Configuration saved successfully."));
    else
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to save configuration."));
}

void Psi5CanWindow::onSelectCanChannel() {
    int device = -1, channel = -1;
    // A false return leaves the stored device, the stored channel and the title as they were.
    if (!bridges::chooseCanChannel(this, device, channel))
        return;
    m_dataManager->setVciDeviceIndex(device);
    m_dataManager->setVciChannelIndex(channel);
    showChannelInTitle(device, channel);
}

void Psi5CanWindow::onWriteEep() {
    const auto answer = Common::UiPrompt::question(
        this, tr("Confirm Write to EEPROM"),
        tr("This will permanently overwrite the configuration stored on the hardware.\nAre you sure you want to "
           "continue?"),
        QMessageBox::Yes | QMessageBox::No);
    // Only an explicit Yes starts the write; any other answer ends here with nothing sent.
    if (answer == QMessageBox::Yes)
        m_device->writeConfigToEep();
}

void Psi5CanWindow::onSettings() {
    Common::UiPrompt::information(this, tr("Settings"), tr("This feature will be implemented soon."));
}

// Clearing first means that a null item or one without a map leaves the placeholder on show.
void Psi5CanWindow::onTreeSelectionChanged(QTreeWidgetItem* current) {
    m_right->clearPanel();
    if (!current)
        return;
    const QVariantMap map = current->data(0, Qt::UserRole).toMap();
    if (map.isEmpty())
        return;
    const int channel = map.value("channel_index").toInt();
    if (map.value("is_channel").toBool())
        m_right->displayChannelConfig(channel);
    else
        m_right->displaySlotConfig(channel, map.value("slot_index").toInt());
}

// Saves on each close. Pending edits are committed before the save, or a value still in an open
// editor would be missing from the file. A failed save is reported, and the window closes all the
// same.
void Psi5CanWindow::closeEvent(QCloseEvent* event) {
    // An initial-data cell reaches the record when its editor commits.
    Common::UiUtils::commitPendingEdits(this);
    QString reason;
    if (!m_dataManager->saveSettings(&reason))
        Common::UiPrompt::critical(this, tr("Error"),
                                   tr("Unable to save the PSI5 configuration to %1: %2")
                                       .arg(m_dataManager->configPath(), reason));
    event->accept();
}

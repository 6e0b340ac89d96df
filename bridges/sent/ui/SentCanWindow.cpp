/*
 * Ties a tree of channels and sensors to a stacked property editor, with one data manager and one
 * device object behind both. Each tree item carries its kind and indices in its user-role data,
 * and the selection slot reads these to choose the page. Edits travel the other way: the channel
 * page signals a new sensor count or mode, and the window refreshes the tree or the sensor page
 * from the data manager. Construction connects the signals, loads the settings and then fills the
 * tree. Closing the window saves the settings back.
 */
#include "SentCanWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "bridges/common/ui/CanChannelChooser.h"
#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "bridges/sent/ui/SentCanPanels.h"
#include "hxcommon/UiPrompt.h"

using namespace vci::sent;

namespace {
// Shared by the import and export dialogs, so both offer the same file types.
const QString FileFilter = QStringLiteral("JSON Files (*.json);;All Files (*)");

// The mode value is the index into the table, so the order of the names matters: 1 gives
// "Collect". A value of 4 or more gives an empty string, and the channel then reads "Channel 1
// []".
QString modeName(uint8_t mode) {
    static const char* const names[] = {"Normal", "Collect", "Manual", "Brige"};
    return mode < 4 ? QString::fromLatin1(names[mode]) : QString();
}
} // namespace

// The tree starts without a parent and gets one when the layout takes it in, so Qt deletes it with
// this box.
SentCanLeftWidget::SentCanLeftWidget(DataManager* manager, QWidget* parent)
    : QGroupBox(tr("SENT Channels"), parent), m_manager(manager), m_tree(new QTreeWidget) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    m_tree->setHeaderHidden(true);
    m_tree->setExpandsOnDoubleClick(false);
    layout->addWidget(m_tree);
    // Qt also reports the previous item; the lambda drops it. The current item can be null, and
    // receivers must allow for that.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { emit selectionChanged(current); });
}

// Indices count from 0 but the text counts from 1: channel 0 in mode 1 becomes "Channel 1
// [Collect]".
QString SentCanLeftWidget::channelText(int channel) const {
    return QStringLiteral("Channel %1 [%2]").arg(channel + 1).arg(modeName(m_manager->channelMode(channel)));
}

QTreeWidgetItem* SentCanLeftWidget::createChannelItem(int channel) const {
    auto* item = new QTreeWidgetItem({channelText(channel)});
    item->setIcon(0, QIcon(QStringLiteral(":/resource/device.png")));
    // onTreeSelectionChanged reads back these exact keys and the type word, so a change here must
    // be made there too. The index stays zero-based.
    item->setData(0, Qt::UserRole, QVariantMap{{"type", "channel"}, {"channel_index", channel}});
    return item;
}

QTreeWidgetItem* SentCanLeftWidget::createSensorItem(int channel, int sensor) const {
    auto* item = new QTreeWidgetItem({tr("Sensor %1").arg(sensor + 1)});
    item->setIcon(0, QIcon(QStringLiteral(":/resource/detector.png")));
    // A sensor item stores its channel index as well, so a selection can be resolved without
    // asking the parent item.
    item->setData(0, Qt::UserRole,
                  QVariantMap{{"type", "sensor"}, {"channel_index", channel}, {"sensor_index", sensor}});
    return item;
}

// Indexes the channel list without a check, so the caller must pass an existing channel:
// populateTree loops within the list and refreshChannelSensors tests hasChannel first.
void SentCanLeftWidget::addSensorItems(QTreeWidgetItem* channelItem, int channel) const {
    const size_t count = m_manager->config().channels[size_t(channel)].sensors.size();
    for (size_t s = 0; s < count; ++s)
        channelItem->addChild(createSensorItem(channel, int(s)));
}

void SentCanLeftWidget::populateTree() {
    // clear() deletes the old items, so a pointer to an item from an earlier build must not be
    // used after this.
    m_tree->clear();
    const int channels = int(m_manager->config().channels.size());
    for (int c = 0; c < channels; ++c) {
        QTreeWidgetItem* item = createChannelItem(c);
        m_tree->addTopLevelItem(item);
        addSensorItems(item, c);
    }
    m_tree->expandAll();
}

// Replaces only the children. The channel item itself stays, so a selection on it survives a
// change of its sensor count.
void SentCanLeftWidget::refreshChannelSensors(int channel_index) {
    // topLevelItem gives null for an index outside the tree, which covers a call made before the
    // tree is filled.
    QTreeWidgetItem* item = m_tree->topLevelItem(channel_index);
    if (!m_manager->hasChannel(channel_index) || !item)
        return;
    // takeChildren detaches the items and hands them to the caller, so they have to be deleted
    // here or they would leak.
    qDeleteAll(item->takeChildren());
    addSensorItems(item, channel_index);
    item->setExpanded(true);
}

// Rewrites the label alone, so the sensor items, the selection and the expanded state are left as
// they are. An index without an item is ignored.
void SentCanLeftWidget::updateChannelText(int channel_index) {
    QTreeWidgetItem* item = m_tree->topLevelItem(channel_index);
    if (DataManager::isValidChannelIndex(channel_index) && item)
        item->setText(0, channelText(channel_index));
}

// Both editors are created without a parent; the page stack adopts them when they are added, and
// the layout does the same for the stack.
SentCanRightWidget::SentCanRightWidget(DataManager* manager, Device* device, QWidget* parent)
    : QGroupBox(tr("Properties"), parent), m_manager(manager), m_pages(new QStackedWidget),
      m_channelPage(new SentCanChannelPropertiesWidget(manager, device)),
      m_sensorPage(new SentCanSensorPropertiesWidget(manager, device)) {
    auto* placeholder = new QLabel(tr("Select a Channel or Sensor to view its properties."));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    placeholder->setStyleSheet(QStringLiteral("color: gray; font-style: italic; font-size: 11pt;"));
    // The placeholder must be added first, because clearPanel goes back to it as page 0.
    m_pages->addWidget(placeholder);
    m_pages->addWidget(m_channelPage);
    m_pages->addWidget(m_sensorPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->addWidget(m_pages);
}

void SentCanRightWidget::displayChannelConfig(int channel_index) {
    // Forgets any sensor shown before, so that refreshCurrentSensor does not switch away from the
    // channel page.
    m_showsSensor = false;
    m_channel = -1;
    m_sensor = -1;
    setTitle(tr("Channel %1 Properties").arg(channel_index + 1));
    m_channelPage->setChannel(channel_index);
    m_pages->setCurrentWidget(m_channelPage);
}

// Shows one sensor and remembers which, so that refreshCurrentSensor can repeat the call. An
// unknown channel returns before anything changes, leaving the page, the title and the remembered
// indices as they were.
void SentCanRightWidget::displaySensorConfig(int channel_index, int sensor_index) {
    if (!m_manager->hasChannel(channel_index))
        return;
    m_showsSensor = true;
    m_channel = channel_index;
    m_sensor = sensor_index;
    // Safe to index only after the hasChannel test above.
    const uint8_t spcMode = m_manager->config().channels[size_t(channel_index)].spc_mode;
    setTitle(tr("Channel %1 - Sensor %2 Properties").arg(channel_index + 1).arg(sensor_index + 1));
    // The sensor page is handed the channel's two mode values as arguments, so a mode change is
    // passed on by displaying the sensor again.
    m_sensorPage->setSensor(channel_index, sensor_index, spcMode, m_manager->channelMode(channel_index));
    m_pages->setCurrentWidget(m_sensorPage);
}

// Repeats the last sensor display with values read afresh from the data manager. It does nothing
// while the channel page or the placeholder is shown, since both reset the flag and the indices.
void SentCanRightWidget::refreshCurrentSensor() {
    if (m_showsSensor && m_channel >= 0 && m_sensor >= 0)
        displaySensorConfig(m_channel, m_sensor);
}

void SentCanRightWidget::clearPanel() {
    m_showsSensor = false;
    m_channel = -1;
    m_sensor = -1;
    setTitle(tr("Properties"));
    m_pages->setCurrentIndex(0);
}

// The data manager is created before the device, which takes it as an argument. Both are children
// of the window and are deleted with it.
SentCanWindow::SentCanWindow(QWidget* parent)
    : QMainWindow(parent), m_dataManager(new DataManager(this)), m_device(new Device(m_dataManager, this)) {
    m_left = new SentCanLeftWidget(m_dataManager, this);
    m_right = new SentCanRightWidget(m_dataManager, m_device, this);
    setWindowIcon(QIcon(QStringLiteral(":/resource/ev_car.png")));
    resize(800, 600);

    // Makes an action owned by the window, so the pointers kept in the members stay usable as long
    // as the window lives.
    const auto action = [this](const QString& icon, const QString& text, const QString& toolTip) {
        auto* a = new QAction(QIcon(icon), text, this);
        a->setToolTip(toolTip);
        return a;
    };
    m_import = action(QStringLiteral(":/resource/file.png"), tr("&Import Config"),
                      tr("Import configuration from a file (Ctrl+O)"));
    m_import->setShortcut(QKeySequence::Open);
    m_export = action(QStringLiteral(":/resource/save.png"), tr("&Export Config"),
                      tr("Export configuration to a file (Ctrl+S)"));
    m_export->setShortcut(QKeySequence::Save);
    m_selectChannel = action(QStringLiteral(":/resource/select.png"), tr("Select CAN Channel"),
                             tr("Select CAN device and channel"));
    m_configSys = action(QStringLiteral(":/resource/settings.png"), tr("Configure System"),
                         tr("Send system level configuration to device"));
    m_configAll = action(QStringLiteral(":/resource/start_square.png"), tr("Configure All Channels"),
                         tr("Configure all 4 channels at once"));
    QToolBar* toolBar = addToolBar(tr("Main Toolbar"));
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setMovable(false);
    toolBar->addAction(m_import);
    toolBar->addAction(m_export);
    toolBar->addSeparator();
    toolBar->addAction(m_selectChannel);
    toolBar->addSeparator();
    toolBar->addAction(m_configSys);
    toolBar->addAction(m_configAll);
    toolBar->addSeparator();

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_left);
    splitter->addWidget(m_right);
    // Neither pane can be dragged down to nothing, so the tree and the editor both stay reachable.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    // The two widths add up to the 800 pixels set above. When the window grows, the stretch
    // factors give the editor three parts of the extra width for each one the tree gets.
    splitter->setSizes({250, 550});
    layout->addWidget(splitter);
    setCentralWidget(central);
    statusBar()->showMessage(tr("Ready"), 3000);

    // The connections are made before loadSettings, so a signal raised while loading already finds
    // its slot.
    connect(m_import, &QAction::triggered, this, &SentCanWindow::onImportFile);
    connect(m_export, &QAction::triggered, this, &SentCanWindow::onExportFile);
    connect(m_selectChannel, &QAction::triggered, this, &SentCanWindow::onSelectCanChannel);
    connect(m_configSys, &QAction::triggered, this, &SentCanWindow::onConfigureSysConfig);
    connect(m_configAll, &QAction::triggered, this, &SentCanWindow::onConfigureAllChannels);
    connect(m_left, &SentCanLeftWidget::selectionChanged, this, &SentCanWindow::onTreeSelectionChanged);
    SentCanChannelPropertiesWidget* channelPage = m_right->channelPropertiesWidget();
    connect(channelPage, &SentCanChannelPropertiesWidget::sensorCountChanged, this,
            &SentCanWindow::onSensorCountChanged);
    connect(channelPage, &SentCanChannelPropertiesWidget::channelModeChanged, this,
            &SentCanWindow::onChannelModeChanged);
    connect(m_device, &Device::autoConnected, this, &SentCanWindow::onDeviceAutoConnected);
    connect(m_device, &Device::errorOccurred, this, &SentCanWindow::onDeviceError);
    connect(m_device, &Device::commandSucceeded, this, &SentCanWindow::onDeviceCommandSucceeded);

    // The order matters: the tree reads the configuration and the title reads the CAN channel, so
    // both must follow the load.
    m_dataManager->loadSettings();
    m_left->populateTree();
    updateWindowTitle();
}

// Builds the title from the data manager, so it must be called after the channel choice is stored.
// The device number is shown as stored and the channel counts from 1: device 0, channel 0 gives "
// - Device 0 : Channel 1". Without a choice the plain title remains.
void SentCanWindow::updateWindowTitle() {
    QString title = tr("SENT CAN Configuration Tool");
    if (m_dataManager->hasVciChannel())
        title += tr(" - Device %1 : Channel %2")
                     .arg(m_dataManager->getVciDeviceIndex())
                     .arg(m_dataManager->getVciChannelIndex() + 1);
    setWindowTitle(title);
}

// Guards the actions that send to the device. It tells the user itself, so a caller has nothing to
// do but return on false.
bool SentCanWindow::requireChannel() {
    if (m_dataManager->hasVciChannel())
        return true;
    Common::UiPrompt::warning(this, tr("Warning"), tr("Please select a CAN channel first."));
    return false;
}

void SentCanWindow::onSelectCanChannel() {
    int device = -1, channel = -1;
    // A cancelled choice returns before the setters, so the previous device and channel stay in
    // force.
    if (!bridges::chooseCanChannel(this, device, channel))
        return;
    m_dataManager->setVciDeviceIndex(device);
    m_dataManager->setVciChannelIndex(channel);
    updateWindowTitle();
    statusBar()->showMessage(tr("Selected Device %1, Channel %2").arg(device).arg(channel + 1), 3000);
}

// Reports no outcome here; the device's success and error texts arrive through the slots connected
// in the constructor.
void SentCanWindow::onConfigureSysConfig() {
    if (requireChannel())
        m_device->configureSysConfig();
}

void SentCanWindow::onConfigureAllChannels() {
    if (!requireChannel())
        return;
    // Asked after the channel check, so nobody confirms a send that could not start. No is the
    // default button, so pressing Enter by habit sends nothing.
    const auto answer = Common::UiPrompt::question(
        this, tr("Confirm"), tr("This will configure all 4 SENT channels and their sensors. Continue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        m_device->configureAllChannels();
}

void SentCanWindow::onImportFile() {
    const QString path =
        Common::UiPrompt::instance().openFileName(this, tr("Import Configuration"), QString(), FileFilter);
    // An empty path means the dialog was cancelled; nothing has been stopped or replaced yet.
    if (path.isEmpty())
        return;
    // The running generators drive sensors the load replaces.
    m_device->stopChannelSignalGeneration(-1);
    // On failure the tree and the editor are left as they were, but generators stopped above are
    // not started again here.
    if (!m_dataManager->loadSettings(path)) {
        Common::UiPrompt::warning(this, tr("Import Failed"), tr("Failed to load configuration from selected file."));
        return;
    }
    // The tree is rebuilt from the new configuration first. Clearing the panel afterwards drops
    // the remembered channel and sensor, which may not exist in the imported file.
    m_left->populateTree();
    m_right->clearPanel();
    statusBar()->showMessage(tr("Configuration imported from %1").arg(path), 3000);
}

// Writes a copy of the current settings to the chosen path. Cancelling the dialog writes nothing,
// and a failure is shown in a box instead of the status bar.
void SentCanWindow::onExportFile() {
    const QString path =
        Common::UiPrompt::instance().saveFileName(this, tr("Export Configuration"), QString(), FileFilter);
    if (path.isEmpty())
        return;
    if (m_dataManager->saveSettings(path))
        statusBar()->showMessage(tr("Configuration exported to %1").arg(path), 3000);
    else
        Common::UiPrompt::critical(this, tr("Export Failed"), tr("Failed to save configuration to file."));
}

void SentCanWindow::onTreeSelectionChanged(QTreeWidgetItem* current) {
    // A null item and an item without data both give an empty map, so one test below covers them.
    // This happens when the tree loses its current item.
    const QVariantMap map = current ? current->data(0, Qt::UserRole).toMap() : QVariantMap();
    if (map.isEmpty()) {
        m_right->clearPanel();
        return;
    }
    const QString type = map.value("type").toString();
    const int channel = map.value("channel_index").toInt();
    if (type == QLatin1String("channel"))
        m_right->displayChannelConfig(channel);
    else if (type == QLatin1String("sensor"))
        m_right->displaySensorConfig(channel, map.value("sensor_index").toInt());
}

// The tree takes the number of sensors from the data manager, so the new count must be stored
// there before this signal arrives.
void SentCanWindow::onSensorCountChanged(int channel_index) {
    m_left->refreshChannelSensors(channel_index);
    statusBar()->showMessage(tr("Channel %1 sensor count updated.").arg(channel_index + 1), 2000);
}

// Both the tree label and the sensor page depend on the channel mode, so both are refreshed; the
// second call has no effect unless a sensor is shown.
void SentCanWindow::onChannelModeChanged(int channel_index) {
    m_left->updateChannelText(channel_index);
    m_right->refreshCurrentSensor();
    statusBar()->showMessage(tr("Channel %1 mode changed.").arg(channel_index + 1), 2000);
}

void SentCanWindow::onDeviceAutoConnected(int device_index, int channel_index) {
    // The title comes from the data manager and not from the arguments, so it shows the new
    // channel only if that was stored before the signal.
    updateWindowTitle();
    const QString text = tr("Auto-connected to Device %1, Channel %2").arg(device_index).arg(channel_index + 1);
    statusBar()->showMessage(text, 5000);
    Common::UiPrompt::information(this, tr("Auto Connected"), text);
}

// Shown twice on purpose of reach: the status bar text fades after five seconds, while the box
// asks for attention.
void SentCanWindow::onDeviceError(const QString& message) {
    statusBar()->showMessage(tr("Error: %1").arg(message), 5000);
    Common::UiPrompt::critical(this, tr("Device Error"), message);
}

void SentCanWindow::onDeviceCommandSucceeded(const QString& message) {
    statusBar()->showMessage(message, 3000);
}

// Saves to the default location, named by the empty path. The event is accepted either way, so a
// failed save is reported but does not keep the window open.
void SentCanWindow::closeEvent(QCloseEvent* event) {
    QString reason;
    // The message fills both places in one arg call, so a "%2" that happens to occur in the path
    // is not taken for a placeholder.
    if (!m_dataManager->saveSettings(QString(), &reason))
        Common::UiPrompt::critical(this, tr("Error"),
                                   tr("Unable to save the SENT configuration to %1: %2")
                                       .arg(m_dataManager->configPath(), reason));
    event->accept();
}

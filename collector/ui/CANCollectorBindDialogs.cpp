/*
 * Runs device discovery and ties logical modules to physical devices through modal dialogs.
 * Discovery leaves its result in the data manager, and the bind dialogs read their devices from
 * there, so they have nothing to offer until a discovery has found some. The data manager also
 * holds the bindings, and the tables and buttons are refreshed from it after a change. A binding
 * is recorded only after the helper has configured the device, while unbinding changes just the
 * data manager. The pick lists return a key, or a reserved value when the user cancels.
 */
#include "collector/ui/CANCollectorBindDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"
#include "collector/CANCollectorSettings.h"
#include "hxcommon/UiPrompt.h"

using Common::UiPrompt;
using VCITool::CANCollectorSettings;

namespace {
// Upper-case digits without prefix or padding: 0x0012ABCD becomes 12ABCD. The discovery table
// shows this form and a double-click copies it.
QString hex(uint32_t value) {
    return QString::number(value, 16).toUpper();
}

QTableWidgetItem* centred(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A pick list: one item per entry in key order, the key as user data, the
// first row current, OK and Cancel below.
template <typename Key>
void fillPickList(QDialog* dialog, QListWidget* list, const QMap<Key, QString>& entries) {
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // Passing the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(it.value(), list);
        // The variant keeps the key's own type, so an unsigned serial above 0x7FFFFFFF comes back
        // unchanged through toUInt().
        item->setData(Qt::UserRole, QVariant::fromValue(it.key()));
    }
    // With a row preselected, OK works at once. An empty list has no current item, and the getters
    // of the dialogs then report that nothing was chosen.
    if (list->count() > 0)
        list->setCurrentRow(0);
}
} // namespace

// ---- discovery -------------------------------------------------------------

CANCollectorDiscoveryDialog::CANCollectorDiscoveryDialog(VCITool::CANCollectorDataManager* dataManager,
                                                         VCITool::CANCollectorDevice* device, QWidget* parent)
    : QDialog(parent), m_dataManager(dataManager), m_device(device), m_table(new QTableWidget(0, 3, this)),
      m_statusLabel(new QLabel(QStringLiteral(" "), this)) {
    setWindowTitle(tr("Discovered Devices"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Double-click a row to copy the Serial Number."), this));
    m_table->setHorizontalHeaderLabels({tr("Serial Number (Hex)"), tr("Module Type"), tr("Channels")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double-click copies the serial number, so it must not open a cell editor as well.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table);
    layout->addWidget(m_statusLabel);
    connect(m_table, &QTableWidget::itemDoubleClicked, this, &CANCollectorDiscoveryDialog::onItemDoubleClicked);
}

// Starts a discovery, waits for its end in a local event loop so the window keeps repainting, and
// shows the table only if the run succeeded. The result is 0 when no table was shown, otherwise
// the dialog's own result code.
int CANCollectorDiscoveryDialog::execDiscovery(VCITool::CANCollectorDataManager* dataManager,
                                               VCITool::CANCollectorDevice* device, QWidget* parent) {
    if (!dataManager || !device)
        return 0;
    CANCollectorDiscoveryDialog dialog(dataManager, device, parent);
    bool found = false;
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        // Stays 0 until startDiscovery() returns the number of its run; 0 also means that no run
        // was started.
        quint64 run = 0;
        // Ends the wait if no matching end signal arrives. found is then still false, so a timeout
        // is reported in the same way as a failed run.
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Connected before the start, so an end that comes quickly is not missed. The loop is the
        // context object: a signal emitted in another thread is queued and handled in this thread
        // once the loop runs, when run is already set.
        const QMetaObject::Connection finished =
            QObject::connect(device, &VCITool::CANCollectorDevice::discoveryFinished, &loop,
                             [&](bool isSuccess, quint64 finishedRun) {
                                 // If run is 7, a late end signal of run 6 is dropped here and the
                                 // wait goes on.
                                 if (finishedRun != run)
                                     return; // the end of an earlier run
                                 limit.stop();
                                 found = isSuccess;
                                 loop.quit();
                             });
        limit.start(VCITool::CANCollectorDevice::discoveryWaitMs(dataManager->settings()));
        run = device->startDiscovery();
        // A refused start has no end signal to wait for; entering the loop would block until the
        // limit expired.
        if (run != 0)
            loop.exec();
        // The handler refers to local variables of this block, so it is cut off before they go out
        // of scope.
        QObject::disconnect(finished);
        dialog.m_statusLabel->clear();
        // Restored before a message box or the table opens, so that the user does not face a wait
        // cursor there.
        QGuiApplication::restoreOverrideCursor();
        if (run == 0) {
            UiPrompt::warning(parent, tr("Operation Running"),
                              tr("Another discovery or module configuration is still running. Please wait until it "
                                 "has finished."));
            return 0;
        }
    }
    if (!found) {
        // A run also ends without success when no channel is chosen, and the user then needs a
        // different hint than for an empty bus.
        if (dataManager->hasChannel())
            UiPrompt::information(parent, tr("Discovery Result"),
                                  tr("No devices were found on the selected CAN channel."));
        else
            UiPrompt::warning(parent, tr("Channel Not Selected"), tr("Please select a CAN channel first."));
        return 0;
    }
    dialog.fillTable();
    return UiPrompt::instance().execDialog(dialog);
}

void CANCollectorDiscoveryDialog::fillTable() {
    // A local copy, so the rows come from one state of the device list.
    const auto devices = m_dataManager->discoveredDevices();
    m_table->setRowCount(0);
    for (const auto& [serial, info] : devices) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, centred(hex(serial)));
        m_table->setItem(row, 1, centred(CANCollectorSettings::typeName(info.type)));
        m_table->setItem(row, 2, centred(QString::number(info.channelCount)));
    }
}

// Whichever cell of the row is hit, the text copied is the one in column 0.
void CANCollectorDiscoveryDialog::onItemDoubleClicked(QTableWidgetItem* item) {
    if (!item)
        return;
    const QTableWidgetItem* serial = m_table->item(item->row(), 0);
    const QString text = serial ? serial->text() : QString();
    QApplication::clipboard()->setText(text);
    m_statusLabel->setText(tr("Serial number '%1' copied to clipboard!").arg(text));
    // The label is the context of the timer, so the call is dropped if the dialog is closed and
    // destroyed within the 2.5 seconds.
    QTimer::singleShot(2500, m_statusLabel, &QLabel::clear);
}

namespace VCITool {

// ---- pick lists ------------------------------------------------------------

CANCollectorModuleSelectDialog::CANCollectorModuleSelectDialog(const QMap<int, QString>& modules, QWidget* parent)
    : QDialog(parent), m_listWidget(new QListWidget(this)), m_modules(modules) {
    setWindowTitle(tr("Select Module to Bind"));
    setMinimumSize(300, 250);
    fillPickList(this, m_listWidget, modules);
}

// The current row remains set after Cancel, so the dialog result has to be checked too. -1 means
// no choice.
int CANCollectorModuleSelectDialog::selectedModuleId() const {
    const QListWidgetItem* item = m_listWidget->currentItem();
    if (!item || result() != QDialog::Accepted)
        return -1;
    return item->data(Qt::UserRole).toInt();
}

CANCollectorDeviceSelectDialog::CANCollectorDeviceSelectDialog(const QMap<uint32_t, QString>& devices, QWidget* parent)
    : QDialog(parent), m_listWidget(new QListWidget(this)), m_devices(devices) {
    setWindowTitle(tr("Select Physical Device to Bind"));
    setMinimumSize(350, 250);
    fillPickList(this, m_listWidget, devices);
}

// Works like selectedModuleId(), but the type is unsigned and 0 stands for no choice. Callers
// therefore cannot tell a device with serial 0 from a cancelled dialog.
uint32_t CANCollectorDeviceSelectDialog::selectedSerialNumber() const {
    const QListWidgetItem* item = m_listWidget->currentItem();
    if (!item || result() != QDialog::Accepted)
        return 0;
    return item->data(Qt::UserRole).toUInt();
}

// ---- type bind -------------------------------------------------------------

CANCollectorTypeBindDialog::CANCollectorTypeBindDialog(CANCollectorDataManager* dataManager,
                                                       CANCollectorHelper* helper, QWidget* parent)
    : QDialog(parent),
      m_dataManager(dataManager),
      m_helper(helper),
      m_table(new QTableWidget(0, 4, this)),
      m_stopIdentifyButton(new QPushButton(tr("Stop Identify"), this)),
      m_bindButton(new QPushButton(tr("Bind"), this)),
      m_unbindButton(new QPushButton(tr("Unbind"), this)),
      m_bindAllButton(new QPushButton(tr("Bind All"), this)),
      m_unbindAllButton(new QPushButton(tr("Unbind All"), this)) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    m_table->setHorizontalHeaderLabels({tr("Bound Module"), tr("Serial Number (Hex)"), tr("Type"), tr("Channels")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    QHeaderView* header = m_table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_stopIdentifyButton);
    buttons->addStretch();
    for (QPushButton* button : {m_bindButton, m_unbindButton, m_bindAllButton, m_unbindAllButton})
        buttons->addWidget(button);
    layout->addLayout(buttons);

    connect(m_stopIdentifyButton, &QPushButton::clicked, this, &CANCollectorTypeBindDialog::onStopIdentify);
    connect(m_bindButton, &QPushButton::clicked, this, &CANCollectorTypeBindDialog::onBind);
    connect(m_unbindButton, &QPushButton::clicked, this, &CANCollectorTypeBindDialog::onUnbind);
    connect(m_bindAllButton, &QPushButton::clicked, this, &CANCollectorTypeBindDialog::onQuickBind);
    connect(m_unbindAllButton, &QPushButton::clicked, this, &CANCollectorTypeBindDialog::onQuickUnbind);
    // Both user clicks and clearSelection() arrive through this signal, so starting and stopping
    // the identify requests is handled in one place.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CANCollectorTypeBindDialog::onSelectionChanged);
    // The identify request is repeated once a second for as long as a device stays selected.
    m_identifyTimer.setInterval(1000);
    connect(&m_identifyTimer, &QTimer::timeout, this, &CANCollectorTypeBindDialog::onIdentifyTimeout);
    if (m_helper)
        connect(m_helper, &CANCollectorHelper::waitStateChanged, this, &CANCollectorTypeBindDialog::onWaitStateChanged);
    // The table is still empty, so this disables the buttons until setModuleType() has filled it.
    updateButtons();
}

CANCollectorTypeBindDialog::~CANCollectorTypeBindDialog() {
    m_identifyTimer.stop();
    m_identifyingSerial = 0;
    m_rowOfDevice.clear();
}

// Pads to eight digits, and toUpper() covers the prefix as well: 0x12ABCD becomes 0X0012ABCD.
QString CANCollectorTypeBindDialog::bindTableSerialText(uint32_t serial) {
    return QStringLiteral("0x%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

QString CANCollectorTypeBindDialog::candidateText(uint32_t serial, int channelCount) {
    return tr("SN: 0x%1, Channels: %2").arg(hex(serial)).arg(channelCount);
}

// Rebuilds the table for one module type and has to be called before the dialog is of use, since
// the constructor adds no rows. m_moduleType is kept because freeModulesOfType() later matches
// modules against it.
void CANCollectorTypeBindDialog::setModuleType(int type) {
    m_moduleType = type;
    setWindowTitle(tr("Bind Modules - %1").arg(CANCollectorSettings::typeName(type)));
    {
        // Without the blocker, clearing the table would call onSelectionChanged() while rows and
        // m_rowOfDevice no longer agree. The buttons are therefore updated by hand at the end of
        // the block.
        const QSignalBlocker blocker(m_table->selectionModel());
        m_table->clearSelection();
        m_table->setRowCount(0);
        m_rowOfDevice.clear();
        if (m_dataManager) {
            for (const auto& [serial, info] : m_dataManager->discoveredDevices()) {
                if (info.type != type)
                    continue;
                const int row = m_table->rowCount();
                m_table->insertRow(row);
                // Has to come before fillRow(), which finds its row through this map and does
                // nothing for a serial that is not in it.
                m_rowOfDevice[serial] = row;
                fillRow(serial);
            }
        }
        updateButtons();
    }
    if (m_table->rowCount() == 0)
        UiPrompt::information(this, tr("No Devices Found"),
                              tr("No devices of this type were found in the current device list.\nPlease use the "
                                 "'Discover' button on the main window to scan for devices."));
}

// Writes the four cells of one device anew from the data manager. It is used for the first fill
// and again after each bind or unbind; setItem() deletes the item it replaces.
void CANCollectorTypeBindDialog::fillRow(uint32_t serial) {
    const auto row = m_rowOfDevice.find(serial);
    if (row == m_rowOfDevice.end() || !m_dataManager)
        return;
    const auto devices = m_dataManager->discoveredDevices();
    const auto info = devices.find(serial);
    uint32_t moduleId = 0;
    QTableWidgetItem* bound;
    if (m_dataManager->moduleOfDevice(serial, moduleId)) {
        // A binding can name a module that the data manager does not find; the row then still
        // shows the lock, with a substitute text.
        const CANCollectorModule* module = m_dataManager->findModule(moduleId);
        bound = new QTableWidgetItem(QIcon(QStringLiteral(":/resource/lock.png")),
                                     module ? module->name : tr("Bound to Unknown Module"));
    } else {
        bound = new QTableWidgetItem(QIcon(QStringLiteral(":/resource/unlock.png")), tr("Unbound"));
    }
    m_table->setItem(row->second, 0, bound);
    m_table->setItem(row->second, 1, new QTableWidgetItem(bindTableSerialText(serial)));
    // A device that has left the discovered list keeps its row, shown with the name of an unknown
    // type and 0 channels.
    const int type = info == devices.end() ? 0 : info->second.type;
    const int channels = info == devices.end() ? 0 : info->second.channelCount;
    m_table->setItem(row->second, 2, new QTableWidgetItem(CANCollectorSettings::typeName(type)));
    m_table->setItem(row->second, 3, new QTableWidgetItem(QString::number(channels)));
}

// Goes from the selected row back to the serial by searching m_rowOfDevice, so the displayed text
// never has to be parsed. When nothing is selected, serial is left untouched and the result is
// false.
bool CANCollectorTypeBindDialog::selectedDevice(uint32_t& serial) const {
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty())
        return false;
    const int row = items.first()->row();
    for (const auto& [device, deviceRow] : m_rowOfDevice) {
        if (deviceRow == row) {
            serial = device;
            return true;
        }
    }
    return false;
}

void CANCollectorTypeBindDialog::updateButtons() {
    const bool hasCurrent = m_table->currentRow() >= 0;
    uint32_t serial = 0;
    const bool selectedBound = selectedDevice(serial) && m_dataManager && m_dataManager->isDeviceBound(serial);
    // The two buttons for the whole table depend on its rows and not on the selection. With three
    // devices of which one is bound, both flags become true and both buttons are enabled.
    bool anyFree = false;
    bool anyBound = false;
    for (const auto& entry : m_rowOfDevice) {
        const bool bound = m_dataManager && m_dataManager->isDeviceBound(entry.first);
        anyBound |= bound;
        anyFree |= !bound;
    }
    m_stopIdentifyButton->setEnabled(hasCurrent);
    m_bindButton->setEnabled(hasCurrent && !selectedBound);
    m_unbindButton->setEnabled(hasCurrent && selectedBound);
    m_bindAllButton->setEnabled(anyFree);
    m_unbindAllButton->setEnabled(anyBound);
}

void CANCollectorTypeBindDialog::onSelectionChanged() {
    // Stopped first, so that no request for the previous device follows the change of selection.
    m_identifyTimer.stop();
    uint32_t serial = 0;
    if (selectedDevice(serial)) {
        m_identifyingSerial = serial;
        // The first request goes out at once, as the timer would let a full second pass before the
        // device reacts.
        if (m_helper)
            m_helper->identifyDevice(serial);
        m_identifyTimer.start();
    } else {
        m_identifyingSerial = 0;
    }
    updateButtons();
}

void CANCollectorTypeBindDialog::onIdentifyTimeout() {
    if (m_identifyingSerial != 0 && m_helper)
        m_helper->identifyDevice(m_identifyingSerial);
}

void CANCollectorTypeBindDialog::onStopIdentify() {
    // Clearing a selection triggers onSelectionChanged(), which finds no device, stops the timer
    // and resets the serial. Nothing is sent to the device from here.
    m_table->clearSelection();
}

// Pauses the periodic requests while the helper is waiting. m_identifyingSerial is kept during the
// pause, so the same device is resumed afterwards, with the next request one full interval later.
void CANCollectorTypeBindDialog::onWaitStateChanged(bool waiting) {
    if (waiting)
        m_identifyTimer.stop();
    else if (m_identifyingSerial != 0)
        m_identifyTimer.start();
}

// Collects the ids in the order of modules(). Bind offers them for choice, and Bind All takes them
// from the front.
std::vector<uint32_t> CANCollectorTypeBindDialog::freeModulesOfType() const {
    std::vector<uint32_t> ids;
    if (!m_dataManager)
        return ids;
    for (const auto& [id, module] : m_dataManager->modules())
        if (module.type == m_moduleType && !m_dataManager->isModuleBound(id))
            ids.push_back(id);
    return ids;
}

// Configures the device first and records the binding after that, so a failure leaves the bindings
// as they were. The callers have already checked m_dataManager; a missing helper counts as a
// failure.
bool CANCollectorTypeBindDialog::configureAndBind(uint32_t moduleId, uint32_t serial) {
    if (!m_helper || !m_helper->configureDeviceBlocking(int(moduleId), serial))
        return false;
    m_dataManager->bindModule(moduleId, serial);
    fillRow(serial);
    return true;
}

void CANCollectorTypeBindDialog::onBind() {
    uint32_t serial = 0;
    if (!selectedDevice(serial) || !m_dataManager)
        return;
    if (m_dataManager->isDeviceBound(serial)) {
        UiPrompt::warning(this, tr("Warning"), tr("This device is already bound. Please unbind it first."));
        return;
    }
    QMap<int, QString> choices;
    // The ids were just read from modules(), so each lookup is expected to find its module and the
    // pointer is not checked.
    for (uint32_t id : freeModulesOfType())
        choices.insert(int(id), m_dataManager->findModule(id)->name);
    if (choices.isEmpty()) {
        UiPrompt::information(this, tr("No Modules"), tr("There are no available unbound modules of this type."));
        return;
    }
    CANCollectorModuleSelectDialog picker(choices, this);
    // Accepting without a current item also gives -1, which must not be cast to an unsigned module
    // id.
    if (UiPrompt::instance().execDialog(picker) != QDialog::Accepted || picker.selectedModuleId() == -1)
        return;
    if (configureAndBind(uint32_t(picker.selectedModuleId()), serial))
        UiPrompt::information(this, tr("Success"), tr("Device bound successfully."));
    else
        UiPrompt::critical(this, tr("Error"),
                           tr("Failed to configure and bind the device. Check connection or logs for details."));
    updateButtons();
}

void CANCollectorTypeBindDialog::onUnbind() {
    uint32_t serial = 0;
    if (!selectedDevice(serial) || !m_dataManager)
        return;
    // Set by moduleOfDevice() below; unbindModule() takes the module id and not the serial shown
    // in the row.
    uint32_t moduleId = 0;
    if (!m_dataManager->moduleOfDevice(serial, moduleId)) {
        UiPrompt::warning(this, tr("Warning"), tr("This device is not bound."));
        return;
    }
    if (UiPrompt::question(this, tr("Confirm Unbind"), tr("Are you sure you want to unbind this device?"))
        != QMessageBox::Yes)
        return;
    // Removes the recorded binding; no command goes to the device here. The row is refreshed
    // afterwards, because fillRow() reads the binding back from the data manager.
    m_dataManager->unbindModule(moduleId);
    fillRow(serial);
    UiPrompt::information(this, tr("Success"), tr("Device unbound successfully."));
    updateButtons();
}

void CANCollectorTypeBindDialog::onQuickBind() {
    if (!m_dataManager)
        return;
    // Both lists are complete before the first device is configured, so the bindings made in the
    // loop do not shift the pairs.
    std::vector<uint32_t> devices;
    for (const auto& entry : m_rowOfDevice)
        if (!m_dataManager->isDeviceBound(entry.first))
            devices.push_back(entry.first);
    const std::vector<uint32_t> modules = freeModulesOfType();
    if (devices.empty() || modules.empty()) {
        UiPrompt::information(this, tr("Information"), tr("No available devices or modules to perform quick bind."));
        return;
    }
    int count = 0;
    // Pairs the lists by position up to the shorter one. Five free devices and three free modules
    // give three bindings, and two devices stay unbound.
    for (size_t k = 0; k < std::min(devices.size(), modules.size()); ++k) {
        if (!configureAndBind(modules[k], devices[k])) {
            UiPrompt::warning(this, tr("Bind Error"),
                              tr("Failed to bind device 0x%1. Aborting quick bind.").arg(hex(devices[k])));
            // Ends at the first failure but keeps the earlier bindings. If the third pair fails,
            // the closing message reports 2 devices.
            break;
        }
        ++count;
    }
    UiPrompt::information(this, tr("Complete"), tr("%1 device(s) have been bound.").arg(count));
    updateButtons();
}

void CANCollectorTypeBindDialog::onQuickUnbind() {
    if (!m_dataManager)
        return;
    if (UiPrompt::question(this, tr("Confirm Quick Unbind"),
                           tr("Are you sure you want to unbind all devices of this type?"))
        != QMessageBox::Yes)
        return;
    int count = 0;
    // fillRow() just looks up m_rowOfDevice and never changes it, so it can be called while the
    // map is being iterated.
    for (const auto& entry : m_rowOfDevice) {
        uint32_t moduleId = 0;
        if (!m_dataManager->moduleOfDevice(entry.first, moduleId))
            continue;
        m_dataManager->unbindModule(moduleId);
        fillRow(entry.first);
        ++count;
    }
    UiPrompt::information(this, tr("Complete"), tr("%1 device(s) have been unbound.").arg(count));
    updateButtons();
}

// Binds starting from a module instead of a device, without opening the table dialog. It looks for
// unbound discovered devices of the module's type, lets the user confirm or choose one, and then
// configures before binding, as configureAndBind() does.
void CANCollectorTypeBindDialog::bindModuleAuto(int moduleId, CANCollectorDataManager* dataManager,
                                                CANCollectorHelper* helper, QWidget* parent) {
    if (!dataManager || !helper)
        return;
    const CANCollectorModule* module = dataManager->findModule(uint32_t(moduleId));
    if (!module)
        return;
    // A copy for the messages, so the text shown after the blocking configuration does not depend
    // on the module pointer.
    const QString name = module->name;
    uint32_t boundSerial = 0;
    if (dataManager->deviceOfModule(uint32_t(moduleId), boundSerial)) {
        UiPrompt::information(parent, tr("Already Bound"),
                              tr("Module '%1' is already bound to device with SN: 0x%2.").arg(name, hex(boundSerial)));
        return;
    }
    QMap<uint32_t, QString> candidates;
    for (const auto& [serial, info] : dataManager->discoveredDevices())
        if (info.type == module->type && !dataManager->isDeviceBound(serial))
            candidates.insert(serial, candidateText(serial, info.channelCount));
    if (candidates.isEmpty()) {
        UiPrompt::warning(parent, tr("No Devices Found"),
                          tr("No matching and unbound physical devices were found in the current list.\nPlease use the "
                             "'Discover' button on the main toolbar to scan for devices first."));
        return;
    }
    uint32_t chosen = 0;
    // A single candidate needs just a yes or no; two or more are offered in a pick list.
    if (candidates.size() == 1) {
        if (UiPrompt::question(parent, tr("Confirm Automatic Binding"),
                               tr("Found one matching unbound device:\n%1\n\nDo you want to bind it to module '%2'?")
                                   .arg(candidates.first(), name))
            == QMessageBox::Yes)
            chosen = candidates.firstKey();
    } else {
        CANCollectorDeviceSelectDialog picker(candidates, parent);
        if (UiPrompt::instance().execDialog(picker) == QDialog::Accepted)
            chosen = picker.selectedSerialNumber();
    }
    // Covers a declined question as well as a cancelled list, since both leave the serial at 0.
    if (chosen == 0)
        return;
    if (helper->configureDeviceBlocking(moduleId, chosen)) {
        dataManager->bindModule(uint32_t(moduleId), chosen);
        UiPrompt::information(parent, tr("Success"),
                              tr("Module '%1' has been successfully bound to device 0x%2.").arg(name, hex(chosen)));
    } else {
        UiPrompt::critical(parent, tr("Error"),
                           tr("Failed to configure and bind the device. Check connection or logs for details."));
    }
}

} // namespace VCITool

/*
 * Shows the configured devices as a list and turns the user's clicks into changes of the channel
 * store. Adding, removing and clearing change the store first, then rebuild the list from it and
 * pick a row. Each item carries its device index under Qt::UserRole, because row numbers and
 * device indexes differ as soon as there are gaps. The rebuild runs with the list's signals
 * blocked, so whoever triggers it must afterwards select a row or emit deviceSelected, or
 * listeners keep the old selection.
 */
#include "vci/ui/HxVciDeviceWidget.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciScanManager.h"
#include "vci/ui/HxVciUiHelpers.h"

namespace {

QPushButton* toolButton(const QString& text, const QString& icon, QSize minimum, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setIcon(QIcon(icon));
    button->setMinimumSize(minimum);
    button->setToolTip(tip);
    return button;
}

// The range starts at 0, so the add dialog also accepts a device without CAN or without LIN
// channels.
QSpinBox* countBox(const QString& name, int maximum, int value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, maximum);
    box->setValue(value);
    return box;
}

} // namespace

// The list starts out empty; it shows nothing until refreshDeviceList is called.
HxVciDeviceWidget::HxVciDeviceWidget(QWidget* parent)
    : QGroupBox(tr("Device List"), parent), m_store(HxVciConfigManager::getInstance()) {
    setMaximumWidth(140);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(12, 12));
    layout->addWidget(m_list);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    m_scan = toolButton(tr("Scan"), QStringLiteral(":/resource/search.png"), QSize(50, 24),
                        tr("Scan for devices (timeout 2 seconds)"), this);
    m_add = toolButton(QString(), QStringLiteral(":/resource/add.png"), QSize(24, 24), tr("Add device manually"), this);
    m_remove = toolButton(QString(), QStringLiteral(":/resource/delete.png"), QSize(24, 24),
                          tr("Remove selected device"), this);
    m_clear =
        toolButton(QString(), QStringLiteral(":/resource/clear.png"), QSize(24, 24), tr("Clear all devices"), this);
    for (QPushButton* button : {m_scan, m_add, m_remove, m_clear})
        row->addWidget(button);
    layout->addLayout(row);

    // Following the current row instead of clicks means that keyboard moves and selections made in
    // code reach deviceSelected too.
    connect(m_list, &QListWidget::currentRowChanged, this, &HxVciDeviceWidget::onDeviceListCurrentRowChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &HxVciDeviceWidget::onDeviceListItemDoubleClicked);
    connect(m_scan, &QPushButton::clicked, this, &HxVciDeviceWidget::onScanDeviceClicked);
    connect(m_add, &QPushButton::clicked, this, &HxVciDeviceWidget::onAddDeviceClicked);
    connect(m_remove, &QPushButton::clicked, this, &HxVciDeviceWidget::onDeleteDeviceClicked);
    connect(m_clear, &QPushButton::clicked, this, &HxVciDeviceWidget::onClearDevicesClicked);
}

// Rebuilds all items from the store and leaves no row selected. Callers that need a selection
// restore it themselves.
void HxVciDeviceWidget::refreshDeviceList() {
    // Clearing a list with a current row would otherwise emit currentRowChanged, and listeners
    // would see a passing deviceSelected(-1) in the middle of the rebuild.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (int device : m_store.deviceIndexes()) {
        // Passing the list as parent appends the item and makes the list its owner, so clear()
        // deletes it.
        auto* item = new QListWidgetItem(tr("Device %1").arg(device), m_list);
        item->setData(Qt::UserRole, device);
    }
    updateDeviceItems();
}

// An index that is not listed leaves the selection as it is. Selecting the row that is already
// current emits nothing, since the current row does not change.
void HxVciDeviceWidget::selectDevice(int deviceIndex) {
    if (QListWidgetItem* item = itemOf(deviceIndex))
        m_list->setCurrentItem(item);
}

void HxVciDeviceWidget::selectRow(int row) {
    if (row >= 0 && row < m_list->count())
        m_list->setCurrentRow(row);
}

// Returns -1 when no row is current, the same value deviceSelected uses for "no device".
int HxVciDeviceWidget::selectedDeviceIndex() const {
    const QListWidgetItem* item = m_list->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// Searches by stored index, not by row: with devices 0 and 3 configured, device 3 sits in row 1.
QListWidgetItem* HxVciDeviceWidget::itemOf(int deviceIndex) const {
    for (int row = 0; row < m_list->count(); ++row)
        if (m_list->item(row)->data(Qt::UserRole).toInt() == deviceIndex)
            return m_list->item(row);
    return nullptr;
}

// Brings lamp, text colour and tooltip in line with the store's open state. Call it after a device
// was opened or closed; an index that is not listed is ignored.
void HxVciDeviceWidget::updateDeviceItem(int deviceIndex) {
    QListWidgetItem* item = itemOf(deviceIndex);
    if (!item)
        return;
    const bool opened = m_store.isDeviceOpened(deviceIndex);
    item->setIcon(Common::UiUtils::sharedIcon(opened ? m_lampOn : m_lampOff));
    item->setForeground(QBrush(opened ? Qt::black : Qt::gray));
    item->setToolTip(deviceToolTipHtml(deviceIndex));
}

void HxVciDeviceWidget::updateDeviceItems() {
    for (int row = 0; row < m_list->count(); ++row)
        updateDeviceItem(m_list->item(row)->data(Qt::UserRole).toInt());
}

// Counts up from 0 to the first gap: with 0, 1 and 3 in use it gives 2. When all are used the loop
// ends at MaxDevices, and the minimum brings that back to the last valid index, which is then a
// taken one; the add handler checks for this.
int HxVciDeviceWidget::proposedDeviceIndex(const HxVciConfigManager& store) {
    int index = 0;
    while (index < HxVciConfigManager::MaxDevices && store.hasDevice(index))
        ++index;
    return std::min(index, HxVciConfigManager::MaxDevices - 1);
}

// Runs the scan on the UI thread, so the window does not react until scanSync returns. If nothing
// is found the list and its selection stay untouched.
void HxVciDeviceWidget::onScanDeviceClicked() {
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the disabled look and the wait cursor be painted before the blocking call starts.
    QApplication::processEvents();
    const bool found = HxVciScanManager::getInstance().scanSync(ScanBudgetMs);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    if (!found) {
        Common::UiPrompt::information(this, tr("Scan Result"), tr("No new devices were found."));
        return;
    }
    refreshDeviceList();
    if (m_list->count() > 0) {
        // The store's current device is preferred. It may not be in the list, in which case no row
        // is current yet and the first one is taken.
        selectDevice(m_store.currentDeviceIndex());
        if (m_list->currentRow() < 0)
            m_list->setCurrentRow(0);
    }
}

// Adds a device to the store only; unlike removal, this does not write the file.
void HxVciDeviceWidget::onAddDeviceClicked() {
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Add Virtual Device"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* form = new QFormLayout;
    auto* indexBox = countBox(QStringLiteral("deviceIndexBox"), HxVciConfigManager::MaxDevices - 1,
                              proposedDeviceIndex(m_store), &dialog);
    auto* canBox = countBox(QStringLiteral("canChannelsBox"), 8, 8, &dialog);
    auto* linBox = countBox(QStringLiteral("linChannelsBox"), 8, 8, &dialog);
    form->addRow(tr("Device Index:"), indexBox);
    form->addRow(tr("CAN Channels:"), canBox);
    form->addRow(tr("LIN Channels:"), linBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
        return;

    // The dialog is closed but still alive until this method returns, so its boxes can be read
    // here.
    const int index = indexBox->value();
    // The proposed index can be overtyped, or be a used one when no index is free, so it is
    // checked again before anything is stored.
    if (m_store.hasDevice(index)) {
        Common::UiPrompt::warning(this, tr("Add Failed"), tr("Device with index %1 already exists.").arg(index));
        return;
    }
    HxVciDeviceConfig config;
    // The channel counts are expressed only by the vector sizes; the new channels keep their
    // default settings.
    config.canChannels.resize(size_t(canBox->value()));
    config.linChannels.resize(size_t(linBox->value()));
    if (m_store.addDevice(index, config) != 0) {
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to add virtual device."));
        return;
    }
    Common::UiPrompt::information(this, tr("Success"), tr("Virtual device %1 added.").arg(index));
    refreshDeviceList();
    selectDevice(index);
}

// Shared by the remove button and the double click. The device is closed while its record is still
// in the store, then the record is dropped and the store saved.
void HxVciDeviceWidget::removeDevice(int deviceIndex) {
    const auto answer = Common::UiPrompt::question(
        this, tr("Remove Device"),
        tr("Are you sure you want to remove Device %1?\nIf it is running, it will be closed.").arg(deviceIndex),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    HxVciDeviceManager::getInstance().closeDevice(deviceIndex);
    m_store.removeDevice(deviceIndex);
    saveStore();
    refreshDeviceList();
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    else
        emit deviceSelected(-1);
}

void HxVciDeviceWidget::onDeleteDeviceClicked() {
    if (m_list->currentItem())
        removeDevice(selectedDeviceIndex());
}

void HxVciDeviceWidget::onDeviceListItemDoubleClicked(QListWidgetItem* item) {
    // The index is passed by value because the rebuild inside removeDevice deletes this item.
    if (item)
        removeDevice(item->data(Qt::UserRole).toInt());
}

void HxVciDeviceWidget::onClearDevicesClicked() {
    if (m_list->count() == 0)
        return;
    const auto answer = Common::UiPrompt::question(
        this, tr("Clear Devices"), tr("Are you sure you want to clear all devices?\nAny opened devices will be closed."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    // All devices are closed before the store forgets them, since the loop takes its indexes from
    // the store.
    for (int device : m_store.deviceIndexes())
        manager.closeDevice(device);
    m_store.clear();
    saveStore();
    refreshDeviceList();
    emit deviceSelected(-1);
}

void HxVciDeviceWidget::saveStore() {
    QString error;
    if (!m_store.saveConfig(&error))
        Common::UiPrompt::critical(this, tr("Save Failed"),
                                   tr("The device list could not be saved.\n%1").arg(error));
}

// Translates the row into a device index; Qt reports row -1 when nothing is current, which goes
// out as device -1.
void HxVciDeviceWidget::onDeviceListCurrentRowChanged(int row) {
    const QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr;
    emit deviceSelected(item ? item->data(Qt::UserRole).toInt() : -1);
}

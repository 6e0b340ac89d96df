/*
 * Lets the user pick a device, open or close it and its CAN and LIN channels, and edit channel
 * settings, which go straight into the shared configuration store as they change. Selecting a
 * device sets m_selectedDevice and fits the two tables to its channel counts;
 * refreshDeviceControls then copies the store's state into the widgets, as it also does after an
 * open or close. Row n of a table stands for channel n, and row handlers look up the device when
 * they fire, so m_selectedDevice must be right before a field changes. Opening and closing go
 * through the device manager, while status is read back from the store. The constructor loads the
 * store and closeEvent saves it.
 */
#include "vci/ui/HxVciConfigDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciTypes.h"
#include "vci/ui/HxVciBaudRates.h"
#include "vci/ui/HxVciCanConfigDialog.h"
#include "vci/ui/HxVciDeviceWidget.h"
#include "vci/ui/HxVciLdfBindWidget.h"
#include "vci/ui/HxVciUiHelpers.h"
#include "vci/ui/HxVciVersionDialog.h"

namespace {

// Chooses the preset list and the limits of a rate field. The two CAN kinds have different presets
// but share one pair of bounds; Lin has its own of both.
enum BaudKind { CanNominal, CanData, Lin };

// Style sheets cascade through parents, so these rules also reach the table cells and the dialogs
// opened with this one as parent.
const char* const kStyleSheet =
    "HxVciConfigDialog, HxVciConfigDialog QWidget { background-color: #f0f0f0; }"
    "QPushButton { margin-left: 2px; border: none; background-color: transparent; padding: 2px; }"
    "QPushButton:hover { border: 1px solid lightblue; font-weight: bold; }"
    "QPushButton:pressed { background-color: lightblue; }"
    "QListWidget, QTableWidget { border: none; }"
    "QHeaderView::section { background-color: transparent; border: none; border-bottom: 1px solid #c0c0c0; "
    "padding: 4px; }"
    "QListWidget::item:selected { background-color: lightblue; color: black; }"
    "QComboBox { border: none; background-color: transparent; padding-left: 5px; }"
    "QComboBox::drop-down { border: none; width: 18px; }"
    "QComboBox::down-arrow { image: url(:/resource/expand.png); width: 12px; height: 12px; }"
    "QComboBox QAbstractItemView { border: 1px solid #c0c0c0; background-color: white; "
    "selection-background-color: lightblue; selection-color: black; }";

// Makes a table without rows, with one column per title. It starts disabled, and
// refreshDeviceControls enables it while the device is open.
QTableWidget* channelTable(const QStringList& titles, const QList<int>& widths, QWidget* parent) {
    auto* table = new QTableWidget(0, titles.size(), parent);
    table->setHorizontalHeaderLabels(titles);
    for (int column = 0; column < widths.size(); ++column)
        table->setColumnWidth(column, widths[column]);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    // The last column takes the remaining width, so the final entry in widths gives way whenever
    // the table is wider than the sum.
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEnabled(false);
    return table;
}

// Returns null when the row is out of range, the cell is empty or it holds another widget type, so
// a caller can probe a row without checking it first.
template <typename T>
T* cellWidget(const QTableWidget* table, int row, int column) {
    if (row < 0 || row >= table->rowCount())
        return nullptr;
    return qobject_cast<T*>(table->cellWidget(row, column));
}

// Shows a rate without storing it. The index is cleared first because clearing it also empties the
// edit text. With no entry current, picking a preset later is a real index change and is reported,
// even if it is the preset picked last time.
void showRate(QComboBox* combo, uint32_t rate) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(-1);
    combo->setEditText(QString::number(rate));
}

// Finds a channel button by its pointer in column 0, so both channel tables must keep their
// buttons there. Gives -1 for an object that is not in the table.
int rowOfButton(const QTableWidget* table, const QObject* button) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->cellWidget(row, 0) == button)
            return row;
    return -1;
}

} // namespace

// The order matters: the widgets must exist before the list is filled, and the store must be
// loaded before its current device is asked for, since selecting a device fills the rows from the
// store.
HxVciConfigDialog::HxVciConfigDialog(QWidget* parent)
    : QDialog(parent), m_store(HxVciConfigManager::getInstance()), m_manager(HxVciDeviceManager::getInstance()) {
    setupUi();
    m_deviceWidget->refreshDeviceList();
    // Connected after the list is filled, so selection changes during the fill do not reach
    // onDeviceSelected, but before selectDevice, whose selection has to.
    connect(m_deviceWidget, &HxVciDeviceWidget::deviceSelected, this, &HxVciConfigDialog::onDeviceSelected);
    m_store.loadConfig();
    m_deviceWidget->selectDevice(m_store.currentDeviceIndex());
    // No row is current when the remembered device is not in the list; the first device is taken
    // instead.
    if (m_deviceWidget->deviceList()->currentRow() < 0)
        m_deviceWidget->selectRow(0);
    // Covers an empty list too: nothing is selected then, and the three groups are disabled.
    setDeviceControlsEnabled(m_deviceWidget->selectedDeviceIndex() >= 0);
}

// Builds the fixed frame only. The tables stay without rows and the toggle button without text or
// icon until a device is selected.
void HxVciConfigDialog::setupUi() {
    setWindowTitle(tr("Device Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/vci_open.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(640, 480);
    setStyleSheet(QLatin1String(kStyleSheet));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    m_deviceWidget = new HxVciDeviceWidget(this);
    layout->addWidget(m_deviceWidget);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    layout->addLayout(right, 1);

    m_deviceGroup = new QGroupBox(tr("Device Control"), this);
    m_deviceGroup->setMaximumHeight(50);
    auto* control = new QHBoxLayout(m_deviceGroup);
    control->setContentsMargins(16, 3, 3, 3);
    m_toggleButton = new QPushButton(m_deviceGroup);
    // A checkable button flips its state before clicked is emitted, so onToggleDeviceClicked reads
    // isChecked() as the state the user wants.
    m_toggleButton->setCheckable(true);
    m_toggleButton->setMinimumSize(60, 24);
    m_toggleButton->setStyleSheet(QStringLiteral("text-align: left"));
    control->addWidget(m_toggleButton);
    control->addSpacing(10);
    control->addWidget(new QLabel(tr("Local IP:"), m_deviceGroup));
    m_localIpEdit = new QLineEdit(m_deviceGroup);
    // A placeholder is not part of the field's text, so this suggestion does not reach the store.
    m_localIpEdit->setPlaceholderText(
        QString::fromStdString(HxVciNetworkSettings::getInstance().deviceSegment()) + QStringLiteral(".199"));
    m_localIpEdit->setToolTip(tr("When multiple device index numbers (IPs) are the same, you need to enter the IP of "
                                 "the local network card connected to the operating device."));
    control->addWidget(m_localIpEdit);
    control->addSpacing(15);
    m_versionLabel = new QLabel(m_deviceGroup);
    m_versionLabel->setStyleSheet(QStringLiteral("color: #333333; font-weight: bold;"));
    m_versionLabel->setMinimumWidth(120);
    m_versionLabel->setFixedHeight(24);
    m_versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    control->addWidget(m_versionLabel);
    control->addStretch();
    right->addWidget(m_deviceGroup);

    m_canGroup = new QGroupBox(tr("CAN Channel"), this);
    auto* canLayout = new QVBoxLayout(m_canGroup);
    canLayout->setContentsMargins(3, 3, 3, 3);
    canLayout->setSpacing(0);
    m_canTable = channelTable({tr("CH"), tr("Type"), tr("Baud"), tr("FD"), tr("Cfg")}, {80, 90, 105, 105, 80},
                              m_canGroup);
    canLayout->addWidget(m_canTable);
    right->addWidget(m_canGroup);

    m_linGroup = new QGroupBox(tr("LIN Channel"), this);
    auto* linLayout = new QVBoxLayout(m_linGroup);
    linLayout->setContentsMargins(3, 3, 3, 3);
    linLayout->setSpacing(0);
    m_linTable = channelTable({tr("CH"), tr("Type"), tr("Baud"), tr("LDF")}, {80, 90, 105, 180}, m_linGroup);
    linLayout->addWidget(m_linTable);
    right->addWidget(m_linGroup);

    connect(m_toggleButton, &QPushButton::clicked, this, &HxVciConfigDialog::onToggleDeviceClicked);
    // textChanged also fires when code sets the text. onDeviceSelected therefore updates
    // m_selectedDevice before it fills the field; otherwise the new device's address would be
    // stored under the previous one.
    connect(m_localIpEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_selectedDevice >= 0)
            m_store.setLocalIp(m_selectedDevice, text);
    });
}

// These accessors look the widget up in its table at each call instead of keeping pointers, so
// they stay right after the rows are rebuilt. They give null for a row that does not exist.
QPushButton* HxVciConfigDialog::canChannelButton(int row) const {
    return cellWidget<QPushButton>(m_canTable, row, CanChannelColumn);
}
QComboBox* HxVciConfigDialog::canTypeBox(int row) const {
    return cellWidget<QComboBox>(m_canTable, row, CanTypeColumn);
}
QComboBox* HxVciConfigDialog::canBaudBox(int row) const {
    return cellWidget<QComboBox>(m_canTable, row, CanBaudColumn);
}
QComboBox* HxVciConfigDialog::canFdBaudBox(int row) const {
    return cellWidget<QComboBox>(m_canTable, row, CanFdColumn);
}
QPushButton* HxVciConfigDialog::canConfigureButton(int row) const {
    return cellWidget<QPushButton>(m_canTable, row, CanConfigColumn);
}
QPushButton* HxVciConfigDialog::linChannelButton(int row) const {
    return cellWidget<QPushButton>(m_linTable, row, LinChannelColumn);
}
QComboBox* HxVciConfigDialog::linTypeBox(int row) const {
    return cellWidget<QComboBox>(m_linTable, row, LinTypeColumn);
}
QComboBox* HxVciConfigDialog::linBaudBox(int row) const {
    return cellWidget<QComboBox>(m_linTable, row, LinBaudColumn);
}
HxVciLdfBindWidget* HxVciConfigDialog::ldfBindWidget(int row) const {
    return cellWidget<HxVciLdfBindWidget>(m_linTable, row, LinLdfColumn);
}

// Each entry carries its rate as a uint in the item data, which connectBaudField reads back; the
// text is only for display. NoInsert keeps typed rates from being added to the list.
QComboBox* HxVciConfigDialog::createBaudRateComboBox(int kind, QTableWidget* table) {
    auto* combo = new QComboBox(table);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    const HxVciBaudRateItems& items =
        kind == CanNominal ? canBaudRateItems() : kind == CanData ? canFdBaudRateItems() : linBaudRateItems();
    for (const auto& [text, rate] : items)
        combo->addItem(text, uint(rate));
    // Adding the first entry to an empty combo makes it current; this undoes that, so no preset
    // appears chosen before a stored rate is shown.
    combo->setCurrentIndex(-1);
    const HxVciBaudBounds bounds = kind == Lin ? HxVciLinBaudBounds : HxVciCanBaudBounds;
    // The validator filters typing only, so letters cannot be typed, while preset texts set by the
    // combo are not held to it. The combo owns it.
    combo->lineEdit()->setValidator(new QIntValidator(int(bounds.minimum), int(bounds.maximum), combo));
    return combo;
}

// Points into the store's entry for the device selected now, or gives null when there is no such
// channel. Callers fetch it anew for each edit, since the selection may have changed in between.
uint32_t* HxVciConfigDialog::storedRate(int protocol, int row, bool dataPhase) {
    HxVciChannelConfig* config = m_store.channelConfig(m_selectedDevice, protocol, row);
    if (!config)
        return nullptr;
    // The cast holds only for CAN entries, so dataPhase may be true only together with
    // HxVciProtocolCan.
    if (dataPhase)
        return &static_cast<HxVciCanChannelConfig*>(config)->fdBaudRate;
    return &config->baudRate;
}

// Stores a rate by two routes: picking a preset and finishing a typed entry. The lambdas copy the
// row and the bounds but not the device, which storedRate takes from m_selectedDevice at the time
// of the edit.
void HxVciConfigDialog::connectBaudField(QComboBox* combo, int protocol, int row, bool dataPhase,
                                         const HxVciBaudBounds& bounds) {
    // Index -1 means that no preset is current and carries no rate, so it is ignored.
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [=](int index) {
        uint32_t* rate = storedRate(protocol, row, dataPhase);
        if (index >= 0 && rate)
            *rate = combo->itemData(index).toUInt();
    });
    connect(combo->lineEdit(), &QLineEdit::editingFinished, this, [=]() {
        uint32_t* rate = storedRate(protocol, row, dataPhase);
        if (!rate)
            return;
        const QString text = combo->currentText();
        if (combo->findText(text, Qt::MatchExactly) >= 0)
            return; // an entry's own text: stored when it was picked
        // A rejected text is replaced by the stored rate so that field and store agree: with
        // 500000 stored, the field returns to 500000.
        if (const auto typed = parseTypedBaudRate(text, bounds))
            *rate = *typed;
        else
            showRate(combo, *rate);
    });
}

// Expects an emptied table. Labels count from 1 and channels from 0, so row 0 is CAN1. The
// handlers capture the row alone, which lets the rows serve another device with the same number of
// channels. The table owns the cell widgets.
void HxVciConfigDialog::buildCanRows(int count) {
    m_canTable->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        auto* channel = new QPushButton(QStringLiteral("CAN%1").arg(row + 1), m_canTable);
        connect(channel, &QPushButton::clicked, this, &HxVciConfigDialog::onCanChannelClicked);
        m_canTable->setCellWidget(row, CanChannelColumn, channel);

        QComboBox* type = createFrameTypeComboBox(HxVciWindowCan, false, m_canTable);
        // Connected after the box is created with its entries, so filling it does not write a type
        // to the store.
        connect(type, &QComboBox::currentTextChanged, this, [this, row](const QString& text) {
            if (HxVciChannelConfig* config = m_store.channelConfig(m_selectedDevice, HxVciProtocolCan, row))
                config->type = text;
        });
        m_canTable->setCellWidget(row, CanTypeColumn, type);

        QComboBox* baud = createBaudRateComboBox(CanNominal, m_canTable);
        connectBaudField(baud, HxVciProtocolCan, row, false, HxVciCanBaudBounds);
        m_canTable->setCellWidget(row, CanBaudColumn, baud);
        QComboBox* fd = createBaudRateComboBox(CanData, m_canTable);
        connectBaudField(fd, HxVciProtocolCan, row, true, HxVciCanBaudBounds);
        m_canTable->setCellWidget(row, CanFdColumn, fd);

        auto* configure = new QPushButton(QIcon(QStringLiteral(":/resource/settings.png")), tr("Configure"), m_canTable);
        // onAdvancedButtonClicked reads this property from its sender to learn which channel to
        // configure.
        configure->setProperty("row", row);
        connect(configure, &QPushButton::clicked, this, &HxVciConfigDialog::onAdvancedButtonClicked);
        m_canTable->setCellWidget(row, CanConfigColumn, configure);
    }
}

// Works like buildCanRows under the same conditions, but a LIN row has a single rate and a binding
// widget in place of the data rate and configure button.
void HxVciConfigDialog::buildLinRows(int count) {
    m_linTable->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        auto* channel = new QPushButton(QStringLiteral("LIN%1").arg(row + 1), m_linTable);
        connect(channel, &QPushButton::clicked, this, &HxVciConfigDialog::onLinChannelClicked);
        m_linTable->setCellWidget(row, LinChannelColumn, channel);

        auto* type = new QComboBox(m_linTable);
        // Filled before the connection below; otherwise the first entry becoming current would
        // store Master for the channel.
        type->addItems({QStringLiteral("Master"), QStringLiteral("Slave")});
        connect(type, &QComboBox::currentTextChanged, this, [this, row](const QString& text) {
            if (HxVciChannelConfig* config = m_store.channelConfig(m_selectedDevice, HxVciProtocolLin, row))
                config->type = text;
        });
        m_linTable->setCellWidget(row, LinTypeColumn, type);

        QComboBox* baud = createBaudRateComboBox(Lin, m_linTable);
        connectBaudField(baud, HxVciProtocolLin, row, false, HxVciLinBaudBounds);
        m_linTable->setCellWidget(row, LinBaudColumn, baud);

        auto* bind = new HxVciLdfBindWidget(m_linTable);
        // Only the display follows the reported rate: showRate blocks the combo's signals, so
        // connectBaudField's handler does not run.
        connect(bind, &HxVciLdfBindWidget::sigUpdateLinBaudRate, this,
                [baud](uint32_t rate) { showRate(baud, rate); });
        connect(bind, &HxVciLdfBindWidget::sigConfigureSlaveFinished, this, [this](int err) {
            if (err != 0)
                Common::UiPrompt::critical(this, tr("System exception"), tr("Failed to configure LIN slave responses"));
        });
        m_linTable->setCellWidget(row, LinLdfColumn, bind);
    }
}

// Copies the store into the existing rows with signals blocked, so that loading is not taken for
// an edit. A row without a stored channel is skipped.
void HxVciConfigDialog::loadCanRows() {
    for (int row = 0; row < m_canTable->rowCount(); ++row) {
        auto* config =
            static_cast<HxVciCanChannelConfig*>(m_store.channelConfig(m_selectedDevice, HxVciProtocolCan, row));
        if (!config)
            continue;
        setChannelButtonState(canChannelButton(row), config->status, QStringLiteral("CAN%1").arg(row + 1));
        QComboBox* type = canTypeBox(row);
        // A stored type that the box does not offer gives -1; the box is then left alone and the
        // stored text is kept.
        const int typeIndex = type->findText(config->type, Qt::MatchExactly);
        if (typeIndex >= 0) {
            const QSignalBlocker blocker(type);
            type->setCurrentIndex(typeIndex);
        }
        showRate(canBaudBox(row), config->baudRate);
        showRate(canFdBaudBox(row), config->fdBaudRate);
    }
}

// The LIN counterpart of loadCanRows. The binding widget is told its device and channel last,
// after the stored rate is shown.
void HxVciConfigDialog::loadLinRows() {
    for (int row = 0; row < m_linTable->rowCount(); ++row) {
        HxVciChannelConfig* config = m_store.channelConfig(m_selectedDevice, HxVciProtocolLin, row);
        if (!config)
            continue;
        setChannelButtonState(linChannelButton(row), config->status, QStringLiteral("LIN%1").arg(row + 1));
        QComboBox* type = linTypeBox(row);
        const int typeIndex = type->findText(config->type, Qt::MatchExactly);
        if (typeIndex >= 0) {
            const QSignalBlocker blocker(type);
            type->setCurrentIndex(typeIndex);
        }
        showRate(linBaudBox(row), config->baudRate);
        HxVciLdfBindWidget* bind = ldfBindWidget(row);
        // Without the blocker, a rate reported during setChannel would replace the stored one just
        // shown in the baud field.
        const QSignalBlocker blocker(bind);
        bind->setChannel(m_selectedDevice, row);
    }
}

// The icon and tooltip name the action a click will take, not the present state: with status 0,
// CAN1 gets the start icon and "Start CAN1". A nonzero status counts as open.
void HxVciConfigDialog::setChannelButtonState(QPushButton* button, int status, const QString& text) {
    if (!button)
        return;
    const bool open = status != 0;
    button->setIcon(Common::UiUtils::sharedIcon(open ? QStringLiteral(":/resource/channel_stop.png")
                                                     : QStringLiteral(":/resource/channel_start.png")));
    button->setText(text);
    button->setToolTip(tr("%1 %2").arg(open ? tr("Stop") : tr("Start"), text));
}

// A negative index means no selection: the groups are disabled and the tables keep their rows.
// Otherwise the device becomes current in the dialog and in the store before a field is filled.
void HxVciConfigDialog::onDeviceSelected(int deviceIndex) {
    if (deviceIndex < 0) {
        m_selectedDevice = -1;
        setDeviceControlsEnabled(false);
        return;
    }
    setDeviceControlsEnabled(true);
    m_selectedDevice = deviceIndex;
    m_store.setCurrentDeviceIndex(deviceIndex);
    // Fires textChanged when the text differs, which writes the same address back to this device's
    // own entry.
    m_localIpEdit->setText(m_store.localIp(deviceIndex));
    {
        // Rows find their channel through the selected device at the time of
        // a change, so a device with as many channels reuses them (building
        // and styling the row widgets is most of a switch's cost).
        const QSignalBlocker blocker(m_canTable);
        const int count = m_store.canChannelCount(deviceIndex);
        // Going from a device with 4 channels to another with 4 keeps the rows; going to one with
        // 2 drops them all and builds 2.
        if (m_canTable->rowCount() != count) {
            m_canTable->clearContents();
            m_canTable->setRowCount(0);
            buildCanRows(count);
        }
    }
    {
        // Silences the table itself only; the widgets in its cells still emit, which is why the
        // load methods block those one by one.
        const QSignalBlocker blocker(m_linTable);
        const int count = m_store.linChannelCount(deviceIndex);
        if (m_linTable->rowCount() != count) {
            m_linTable->clearContents();
            m_linTable->setRowCount(0);
            buildLinRows(count);
        }
    }
    refreshDeviceControls(); // loads the rows
}

// Brings the whole right side in line with the store. It runs after a device is selected and after
// each open or close attempt, so the widgets show the outcome rather than what was requested.
void HxVciConfigDialog::refreshDeviceControls() {
    if (m_selectedDevice < 0) {
        setDeviceControlsEnabled(false);
        return;
    }
    const bool open = m_store.isDeviceOpened(m_selectedDevice);
    {
        // setChecked emits toggled, not clicked, so restoring the state cannot start another open
        // or close; the blocker silences toggled as well.
        const QSignalBlocker blocker(m_toggleButton);
        m_toggleButton->setChecked(open);
    }
    m_toggleButton->setText(open ? tr("Close") : tr("Open"));
    m_toggleButton->setIcon(Common::UiUtils::sharedIcon(open ? QStringLiteral(":/resource/close_window.png")
                                                             : QStringLiteral(":/resource/open_window.png")));
    // Cleared first so that a closed device, or one the manager does not hold, does not keep the
    // previous version text.
    m_versionLabel->clear();
    if (open) {
        if (const std::shared_ptr<HxVciDevice> device = m_manager.getDevice(m_selectedDevice))
            m_versionLabel->setText(HxVciVersionDialog::firmwareText(device->readFirmwareVersion()));
    }
    // Channels can be changed only while the device is open, but the rows are loaded either way so
    // that a closed device still shows its settings.
    m_canTable->setEnabled(open);
    m_linTable->setEnabled(open);
    loadCanRows();
    loadLinRows();
    m_deviceWidget->updateDeviceItem(m_selectedDevice);
}

// Enabling the groups does not enable the tables: a child disabled by itself stays so until
// refreshDeviceControls enables it.
void HxVciConfigDialog::setDeviceControlsEnabled(bool enabled) {
    for (QGroupBox* group : {m_deviceGroup, m_canGroup, m_linGroup})
        group->setEnabled(enabled);
    if (enabled)
        return;
    // Without the blocker, clearing the field could store an empty address for the selected
    // device.
    const QSignalBlocker blocker(m_localIpEdit);
    m_localIpEdit->clear();
    m_versionLabel->clear();
}

// The button already shows the wanted state: unchecked means close, checked means open. In the
// open branch the comma operator runs reopenAfterLostLink first, and only the result of openDevice
// decides whether the error appears.
void HxVciConfigDialog::onToggleDeviceClicked() {
    if (m_selectedDevice < 0)
        return;
    if (!m_toggleButton->isChecked()) {
        m_manager.closeDevice(m_selectedDevice);
    } else if (reopenAfterLostLink(), m_manager.openDevice(m_selectedDevice) != 0) {
        Common::UiPrompt::critical(this, tr("Open Device Error"),
                                   tr("Please check whether the IP corresponding to the index can be pinged "
                                      "successfully."));
        const QSignalBlocker blocker(m_toggleButton);
        m_toggleButton->setChecked(false);
    }
    refreshDeviceControls();
}

void HxVciConfigDialog::reopenAfterLostLink() {
    // A device whose link failed on its own stays in the manager's table,
    // closed, and the manager reports it as already open: close it through
    // the manager first so the open makes a new link.
    const std::shared_ptr<HxVciDevice> held = m_manager.getDevice(m_selectedDevice);
    // A device that is not held, or whose link is still up, is left alone, so a working connection
    // is not dropped.
    if (held && !held->isOpen())
        m_manager.closeDevice(m_selectedDevice);
}

// Relies on sender(), so it must run inside a slot invoked by the channel button's own signal. The
// row found for that button is the channel index passed to the manager and the store.
void HxVciConfigDialog::toggleChannel(QTableWidget* table, int protocol, const QString& name) {
    const int row = rowOfButton(table, sender());
    if (row < 0 || m_selectedDevice < 0)
        return;
    // The status before the click picks the action. It is read again afterwards, so if opening
    // fails with code 5 and the status is still 0, the button keeps offering Start.
    const bool wasOpen = m_store.channelStatus(m_selectedDevice, protocol, row) != 0;
    const int result = wasOpen ? m_manager.closeChannel(m_selectedDevice, protocol, row)
                               : m_manager.openChannel(m_selectedDevice, protocol, row);
    if (result != 0)
        showChannelError(wasOpen ? tr("Close") : tr("Open"), name, result);
    const int status = m_store.channelStatus(m_selectedDevice, protocol, row);
    setChannelButtonState(qobject_cast<QPushButton*>(table->cellWidget(row, 0)), status,
                          QStringLiteral("%1%2").arg(name).arg(row + 1));
    // The binding controls are usable only while the channel is closed. applyBinding gets the
    // state actually reached, so it also runs after a failed attempt.
    if (protocol == HxVciProtocolLin) {
        if (HxVciLdfBindWidget* bind = ldfBindWidget(row)) {
            bind->setControlsEnabled(status == 0);
            bind->applyBinding(status != 0);
        }
    }
    m_deviceWidget->updateDeviceItem(m_selectedDevice);
}

// Connected directly to the buttons so that sender() in toggleChannel is the clicked one; calling
// it from elsewhere would find no row.
void HxVciConfigDialog::onCanChannelClicked() {
    toggleChannel(m_canTable, HxVciProtocolCan, QStringLiteral("CAN"));
}

void HxVciConfigDialog::onLinChannelClicked() {
    toggleChannel(m_linTable, HxVciProtocolLin, QStringLiteral("LIN"));
}

// The action arrives as translated text and is compared with tr("Open"), so toggleChannel must
// pass exactly that word to get the open message. Close, LIN and 3 give "Close LIN channel error
// code 3." under the title "Close LIN Error".
void HxVciConfigDialog::showChannelError(const QString& action, const QString& protocolName, int code) {
    const QString text = action == tr("Open")
                             ? tr("Error code %1, Please check whether the baud rate is set correctly or whether "
                                  "the network is connected.")
                                   .arg(code)
                             : tr("%1 %2 channel error code %3.").arg(action, protocolName).arg(code);
    Common::UiPrompt::critical(this, tr("%1 %2 Error").arg(action, protocolName), text);
}

void HxVciConfigDialog::onAdvancedButtonClicked() {
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button || m_selectedDevice < 0)
        return;
    HxVciCanConfigDialog dialog(m_selectedDevice, button->property("row").toInt(), this);
    // If the dialog could not load its channel, it is dropped without being shown.
    if (dialog.isLoaded())
        Common::UiPrompt::instance().execDialog(dialog);
}

// Pending edits must be committed before the save, or a rate still being typed would be left out
// of the saved settings.
void HxVciConfigDialog::closeEvent(QCloseEvent* event) {
    // A typed rate reaches the store when its entry ends.
    Common::UiUtils::commitPendingEdits(this);
    QString error;
    if (!m_store.saveConfig(&error)) {
        // The settings stay in effect; the dialog stays so that the user
        // knows they are not kept (Escape leaves without saving).
        Common::UiPrompt::critical(this, tr("Save Failed"),
                                   tr("The device settings could not be saved.\n%1").arg(error));
        // Ignoring the event cancels the close, so the user can try again.
        event->ignore();
        return;
    }
    event->accept();
}

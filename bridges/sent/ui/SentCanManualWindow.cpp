/*
 * Edits the manual fast and slow channel messages of one sensor in two tables, one row per list
 * entry. loadTables builds the rows from the record, with the values held by line edits and combo
 * boxes set into the cells, and saveFsTable and saveSlTable read them back by column number. The
 * user cannot add rows here; their number comes from the record. Edits reach the record on
 * Configure, Save or close, always through sensorRecord, which gives null once the sensor is gone
 * and so turns later writes into nothing.
 */
#include "SentCanManualWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "hxcommon/UiPrompt.h"

namespace vci::sent {

// Reads hex with or without the prefix: " 0x1F " gives 31. Empty text, a bare "0x" and a number
// over 32 bits all give 0. The first two do occur, since a validator lets half-typed text stand in
// the field.
uint32_t parseHexCell(const QString& text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace vci::sent

using namespace vci::sent;

namespace {

// A limit of 15 gives 1 digit, 255 gives 2 and 65535 gives 4. Anything from 256 up gets 4, so a
// limit above 0xFFFF would not fit.
int hexDigits(int max) {
    return max < 16 ? 1 : max < 256 ? 2 : 4;
}

// Pads to the width of the limit: 10 with a limit of 255 becomes "0x0A". Only the digits are put
// in upper case, because the validator in createHexEdit accepts just a small x.
QString hexText(uint32_t value, int max) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(hexDigits(max), QLatin1Char('0'));
}

QTableWidget* createTable(const QStringList& headers) {
    auto* table = new QTableWidget(0, headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the line above, which sets the mode of all columns and would undo this
    // exception.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    return table;
}

QWidget* tabPage(QTableWidget* table) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    layout->addWidget(table);
    return page;
}

// The number shown counts from 0 and equals the slot_index that saving writes for the row.
void setRowNumber(QTableWidget* table, int row) {
    auto* item = new QTableWidgetItem(QString::number(row));
    item->setTextAlignment(Qt::AlignCenter);
    // Clears only the edit flag, so the row can still be selected by its number.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, 0, item);
}

// The value lives in the line edit, not in a table item, so it has to be read through cellWidget,
// as hexCell does. The table takes ownership of the edit.
void setHexCell(QTableWidget* table, int row, int column, uint32_t value, int max) {
    QLineEdit* edit = SentCanManualWindow::createHexEdit(max);
    edit->setText(hexText(value, max));
    table->setCellWidget(row, column, edit);
}

void setComboCell(QTableWidget* table, int row, int column, const QStringList& items, int index) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    combo->setCurrentIndex(index);
    table->setCellWidget(row, column, combo);
}

// The cast gives null for a cell with no widget or with one of another kind, and the cell then
// counts as 0.
uint32_t hexCell(const QTableWidget* table, int row, int column) {
    const auto* edit = qobject_cast<const QLineEdit*>(table->cellWidget(row, column));
    return edit ? parseHexCell(edit->text()) : 0;
}

// Falls back to index 0, the first choice, when the cell holds no combo box.
int comboCell(const QTableWidget* table, int row, int column) {
    const auto* combo = qobject_cast<const QComboBox*>(table->cellWidget(row, column));
    return combo ? combo->currentIndex() : 0;
}

QPushButton* boldButton(const QString& icon, const QString& text) {
    auto* button = new QPushButton(QIcon(icon), text);
    button->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return button;
}

// The position in each list is the number stored in d_crc_type or slow_id_type, so new names
// belong at the end and the order must stay.
const QStringList CrcTypes = {"CRC_NOST_5", "CRC_ST_5", "CRC_NOST_F", "CRC_ST_F"};
const QStringList IdTypes = {"Stand", "Enhance"};
// These limits set how many digits a cell shows and accepts: 1, 2 and 4. That also keeps the
// values within the uint8_t and uint16_t fields they are cast to on saving.
constexpr int NibbleMax = 15, IdMax = 255, DataMax = 0xFFFF;

} // namespace

SentCanManualWindow::SentCanManualWindow(int channel, int sensor, DataManager* manager, Device* device,
                                         QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_sensor(sensor), m_manager(manager), m_device(device) {
    setWindowTitle(tr("Manual Data Configuration - Channel%1 Sensor%2").arg(channel + 1).arg(sensor + 1));
    resize(560, 450);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    // The column order is shared with the fill and save methods, which use bare numbers: here 0 is
    // the slot, 1 to 7 the nibbles and 8 the CRC type; in the slow table 1 is the ID type, 2 the
    // ID and 3 the data.
    m_fsTable = createTable({tr("Slot"), tr("ST"), tr("D0"), tr("D1"), tr("D2"), tr("D3"), tr("D4"), tr("D5"),
                             tr("CRC Type")});
    m_fsTable->horizontalHeader()->setSectionResizeMode(8, QHeaderView::ResizeToContents);
    m_fsTable->setColumnWidth(8, 120);
    m_slTable = createTable({tr("Slot"), tr("ID Type"), tr("ID"), tr("Data")});
    m_tabs = new QTabWidget;
    m_tabs->addTab(tabPage(m_fsTable), tr("Fast Channel"));
    m_tabs->addTab(tabPage(m_slTable), tr("Slow Channel"));
    layout->addWidget(m_tabs);

    m_configureFs = boldButton(QStringLiteral(":/resource/start_square.png"), tr("Configure FS"));
    m_configureSl = boldButton(QStringLiteral(":/resource/start_square.png"), tr("Configure SL"));
    m_save = boldButton(QStringLiteral(":/resource/save.png"), tr("Save"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_configureFs);
    buttons->addWidget(m_configureSl);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    setCentralWidget(central);

    connect(m_configureFs, &QPushButton::clicked, this, &SentCanManualWindow::onConfigureFsDataClicked);
    connect(m_configureSl, &QPushButton::clicked, this, &SentCanManualWindow::onConfigureSlDataClicked);
    connect(m_save, &QPushButton::clicked, this, &SentCanManualWindow::onSaveClicked);
    // A value of -1 applies to this window whatever its channel; otherwise the channels must
    // match.
    connect(m_manager, &DataManager::recordReplaced, this, [this](int replaced) {
        if (replaced == -1 || replaced == m_channel)
            onRecordReplaced();
    });
    connect(m_manager, &DataManager::sensorsChanged, this, &SentCanManualWindow::onSensorsChanged);
    // Needs both tables and all three buttons, since it ends by setting the buttons' states.
    reloadTables();
}

// Every read and write of the record passes through here, so the null result is the one place that
// stops a detached window. Fetch the pointer anew for each use, as the sensor can go away between
// two events.
SensorConfig* SentCanManualWindow::sensorRecord() {
    if (m_detached || !m_manager->hasSensor(m_channel, m_sensor))
        return nullptr;
    return &m_manager->config().channels[size_t(m_channel)].sensors[size_t(m_sensor)];
}

// A detached window stays detached, even if the new record has a sensor with this index.
void SentCanManualWindow::onRecordReplaced() {
    if (m_detached)
        return;
    if (m_manager->hasSensor(m_channel, m_sensor))
        reloadTables(); // no older values are written over the new record
    else
        detach();
}

void SentCanManualWindow::onSensorsChanged(int channel) {
    // A resize that keeps the sensor leaves the editors as they are.
    if (channel == m_channel && !m_detached && !m_manager->hasSensor(m_channel, m_sensor))
        detach();
}

// The flag must be set before updateButtonStates, which reads it and then disables all three
// buttons.
void SentCanManualWindow::detach() {
    m_detached = true;
    hide(); // without writing: the sensor is gone
    updateButtonStates();
}

// Returns true when the caller must stop. Setting the flag here also keeps a later close from
// writing into a sensor that has since been added at the same index.
bool SentCanManualWindow::refuseWhenDetached() {
    if (sensorRecord())
        return false;
    m_detached = true;
    Common::UiPrompt::warning(this, tr("Sensor Removed"),
                              tr("Sensor %1 of channel %2 no longer exists.").arg(m_sensor + 1).arg(m_channel + 1));
    return true;
}

// The order matters: the button states depend on the row counts that loadTables leaves.
void SentCanManualWindow::reloadTables() {
    loadTables();
    updateButtonStates();
}

// Clears the rows before looking for the record, so without a sensor both tables end up empty.
// Clearing also deletes the cell widgets, and with them any unsaved edits.
void SentCanManualWindow::loadTables() {
    m_fsTable->setRowCount(0);
    m_slTable->setRowCount(0);
    const SensorConfig* sensor = sensorRecord();
    if (!sensor)
        return;
    for (size_t i = 0; i < sensor->fs_data_list.size(); ++i) {
        // The row must exist before it is filled, because items and cell widgets can only be set
        // in existing rows.
        m_fsTable->insertRow(int(i));
        fillFsRow(int(i), sensor->fs_data_list[i]);
    }
    for (size_t i = 0; i < sensor->sl_data_list.size(); ++i) {
        m_slTable->insertRow(int(i));
        fillSlRow(int(i), sensor->sl_data_list[i]);
    }
}

// The validator limits the number of digits, not the value. With 15, 255 and 65535 that is the
// same thing, but a limit of 100 would still let 0xFF through.
QLineEdit* SentCanManualWindow::createHexEdit(int max) {
    auto* edit = new QLineEdit;
    edit->setAlignment(Qt::AlignCenter);
    edit->setFrame(false);
    // For a limit of 255 the pattern ends in {1,2}. The edit is the validator's parent and deletes
    // it.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("0x[0-9A-Fa-f]{1,%1}").arg(hexDigits(max))), edit));
    edit->setText(QStringLiteral("0x0"));
    edit->setPlaceholderText(QStringLiteral("0x0~0x%1").arg(QString::number(max, 16).toUpper()));
    return edit;
}

void SentCanManualWindow::fillFsRow(int row, const FastChannelEntry& entry) {
    setRowNumber(m_fsTable, row);
    // Array order is column order, shifted by one for the slot: d2 is element 3 and goes to column
    // 4.
    const uint8_t nibbles[] = {entry.d_st, entry.d0, entry.d1, entry.d2, entry.d3, entry.d4, entry.d5};
    for (int i = 0; i < 7; ++i)
        setHexCell(m_fsTable, row, 1 + i, nibbles[i], NibbleMax);
    setComboCell(m_fsTable, row, 8, CrcTypes, entry.d_crc_type);
}

// The limits decide the padding: ID 5 shows as 0x05 and data 0x1A as 0x001A.
void SentCanManualWindow::fillSlRow(int row, const SlowChannelEntry& entry) {
    setRowNumber(m_slTable, row);
    setComboCell(m_slTable, row, 1, IdTypes, entry.slow_id_type);
    setHexCell(m_slTable, row, 2, entry.slow_id, IdMax);
    setHexCell(m_slTable, row, 3, entry.slow_data, DataMax);
}

// The table decides the length of the list. Entries are changed in place after the resize, so
// fields not shown in the table keep their values.
void SentCanManualWindow::saveFsTable() {
    SensorConfig* sensor = sensorRecord();
    if (!sensor)
        return;
    const int rows = m_fsTable->rowCount();
    sensor->fs_data_list.resize(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        FastChannelEntry& e = sensor->fs_data_list[size_t(i)];
        e.slot_index = uint8_t(i);
        // Pointers to the fields in the same order as in fillFsRow; the two arrays must be changed
        // together, or values would move to other nibbles on each save.
        uint8_t* nibbles[] = {&e.d_st, &e.d0, &e.d1, &e.d2, &e.d3, &e.d4, &e.d5};
        for (int n = 0; n < 7; ++n)
            *nibbles[n] = uint8_t(hexCell(m_fsTable, i, 1 + n));
        e.d_crc_type = uint8_t(comboCell(m_fsTable, i, 8));
    }
}

// Works like saveFsTable on the slow list; slot numbers are again taken from the row position.
void SentCanManualWindow::saveSlTable() {
    SensorConfig* sensor = sensorRecord();
    if (!sensor)
        return;
    const int rows = m_slTable->rowCount();
    sensor->sl_data_list.resize(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        SlowChannelEntry& e = sensor->sl_data_list[size_t(i)];
        e.slot_index = uint8_t(i);
        e.slow_id_type = uint8_t(comboCell(m_slTable, i, 1));
        e.slow_id = uint8_t(hexCell(m_slTable, i, 2));
        e.slow_data = uint16_t(hexCell(m_slTable, i, 3));
    }
}

void SentCanManualWindow::onConfigureFsDataClicked() {
    if (refuseWhenDetached())
        return;
    // updateButtonStates disables the button for an empty table, so this covers calls that don't
    // come from a click. It returns before anything is written or sent.
    if (m_fsTable->rowCount() == 0) {
        Common::UiPrompt::warning(this, tr("No Data"),
                                  tr("Fast Channel table is empty. Please set 'FS Msg Num' in the previous screen."));
        return;
    }
    // The device call gets only the two indices, so the record must hold the edits first.
    saveFsTable();
    m_device->configureFsData(m_channel, m_sensor);
}

void SentCanManualWindow::onConfigureSlDataClicked() {
    if (refuseWhenDetached())
        return;
    if (m_slTable->rowCount() == 0) {
        Common::UiPrompt::warning(this, tr("No Data"),
                                  tr("Slow Channel table is empty. Please set 'SL Msg Num' in the previous screen."));
        return;
    }
    // Writes the slow table alone; edits in the fast table stay in its cells until they are saved
    // or configured themselves.
    saveSlTable();
    m_device->configureSlData(m_channel, m_sensor);
}

void SentCanManualWindow::onSaveClicked() {
    if (refuseWhenDetached())
        return;
    saveFsTable();
    saveSlTable();
    // Both tables are in the record by now, and they stay there even if storing the settings
    // fails.
    if (m_manager->saveSettings())
        Common::UiPrompt::information(this, tr("Success"), tr("Configuration saved successfully!"));
    else
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to save configuration!"));
}

// Has to run after any change to the row counts or to m_detached. Save stays enabled with empty
// tables, unlike the two Configure buttons.
void SentCanManualWindow::updateButtonStates() {
    m_configureFs->setEnabled(!m_detached && m_fsTable->rowCount() > 0);
    m_configureSl->setEnabled(!m_detached && m_slTable->rowCount() > 0);
    m_save->setEnabled(!m_detached);
}

// Keeps the edits in memory without asking and without calling saveSettings.
void SentCanManualWindow::closeEvent(QCloseEvent* event) {
    saveFsTable(); // nothing once the sensor is gone
    saveSlTable();
    QMainWindow::closeEvent(event);
}

/*
 * Builds the two editor panels and keeps their widgets and the data manager's record in step. An
 * edit runs a handler that looks up the entry with shown() and stores the value there; without an
 * entry the handler does nothing. In the other direction setChannel and loadSlot copy the entry
 * into the editors, which runs those same handlers. The position must therefore be set before the
 * editors are filled. The init table needs more care, because its cells, the count box and the
 * entry list depend on each other.
 */
#include "Psi5CanPanels.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bridges/psi5/Psi5DataManager.h"
#include "hxcommon/UiPrompt.h"

namespace vci::psi5 {

namespace {

// The editor followed by a grey hint (hints are not translated).
QWidget* withHint(QWidget* editor, const QString& hint) {
    // The row has no parent yet; the form it is added to takes it over, and the row's layout takes
    // over the editor and the label.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(editor);
    auto* label = new QLabel(hint);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(label);
    return row;
}

// The range is the only limit on what the handlers store, so it has to fit the record field the
// value is cast to. Base 16 changes only the digits shown, which is why the 0x prefix is set
// separately.
QSpinBox* spin(int min, int max, int step = 1, bool separators = false, int base = 10) {
    auto* box = new QSpinBox;
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setGroupSeparatorShown(separators);
    box->setDisplayIntegerBase(base);
    if (base == 16)
        box->setPrefix(QStringLiteral("0x"));
    return box;
}

// One decimal matches the 0.1 mA unit of the record; a finer step would be lost in tenths().
QDoubleSpinBox* current(double max) {
    auto* box = new QDoubleSpinBox;
    box->setRange(0.0, max);
    box->setDecimals(1);
    box->setSingleStep(0.1);
    return box;
}

// The handlers store the item's index as the field value, so the order of the items is part of the
// data: moving one changes what a stored number means.
QComboBox* combo(const QStringList& items) {
    auto* box = new QComboBox;
    box->addItems(items);
    return box;
}

QPushButton* sendButton(const QString& text) {
    return new QPushButton(QIcon(QStringLiteral(":/resource/start_square.png")), text);
}

// 0.1 mA units, rounded half up.
uint16_t tenths(double milliamps) { return uint16_t(int(milliamps * 10 + 0.5)); }

// Only the digits are put in upper case, so 10 becomes 0xA with a small x.
QString nibbleText(int value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

} // namespace

// The editors are created without a parent in the initialiser list and become children of the
// panel once the layouts below take them in. The handlers are connected last, after ranges and
// items are set, so building the panel writes nothing into the record.
Psi5CanChannelPropertiesWidget::Psi5CanChannelPropertiesWidget(DataManager* dataManager, QWidget* parent)
    : QWidget(parent), m_dataManager(dataManager),
      m_mode(combo({tr("Time Async Mode"), tr("Triggered Synchronous Mode")})),
      m_enable(combo({tr("Disable"), tr("Enable")})),
      m_baudrate(combo({QStringLiteral("125Kbps"), QStringLiteral("189Kbps")})), m_timePar(spin(0, 65535, 100, true)),
      m_pulseVoltage(spin(5000, 12000, 100, true)), m_quiescent(current(20.0)), m_sink(current(30.0)),
      m_configure(sendButton(tr("Configure Channel"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(8);
    auto* channelGroup = new QGroupBox(tr("Channel Configuration"));
    auto* channelForm = new QFormLayout(channelGroup);
    channelForm->addRow(tr("Mode:"), m_mode);
    channelForm->addRow(tr("Enable:"), m_enable);
    channelForm->addRow(tr("Baudrate:"), m_baudrate);
    channelForm->addRow(tr("Time Parameter:"), withHint(m_timePar, QStringLiteral("(0-0xFFFF us)")));
    auto* analogGroup = new QGroupBox(tr("Analog Configuration"));
    auto* analogForm = new QFormLayout(analogGroup);
    analogForm->addRow(tr("Pulse Compare Voltage:"), withHint(m_pulseVoltage, QStringLiteral("(5000-12000 mV)")));
    analogForm->addRow(tr("Quiescent Current:"), withHint(m_quiescent, QStringLiteral("(0.0-20.0 mA)")));
    analogForm->addRow(tr("Sink Current:"), withHint(m_sink, QStringLiteral("(0.0-30.0 mA)")));
    layout->addWidget(channelGroup);
    layout->addWidget(analogGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_configure);
    layout->addLayout(buttons);
    layout->addStretch();

    // The index is stored as it is: the second item gives chanl_mode 1, which
    // buildChannelConfigFrame sends as bit 6 of the first byte.
    connect(m_mode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (ChannelConfig* c = shown())
            c->chanl_mode = uint8_t(i);
    });
    connect(m_enable, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (ChannelConfig* c = shown())
            c->chanl_en = uint8_t(i);
    });
    connect(m_baudrate, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (ChannelConfig* c = shown())
            c->chanl_buads = uint8_t(i);
    });
    connect(m_timePar, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        if (ChannelConfig* c = shown())
            c->chanl_time_par = uint16_t(v);
    });
    connect(m_pulseVoltage, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        if (ChannelConfig* c = shown())
            c->analog_config.pulse_compare_vol_mv = uint16_t(v);
    });
    // Shown in mA but stored in tenths: 12.3 becomes 123, and setChannel divides by 10 to show it
    // again.
    connect(m_quiescent, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (ChannelConfig* c = shown())
            c->analog_config.quiescent_current = tenths(v);
    });
    connect(m_sink, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (ChannelConfig* c = shown())
            c->analog_config.sink_current = tenths(v);
    });
    // Values are already in the record by now, so the signal needs to carry only the channel
    // number.
    connect(m_configure, &QPushButton::clicked, this, [this] {
        if (shown())
            emit configureChannelClicked(m_channel);
    });
    // Stays disabled until setChannel finds a channel in the record.
    setEnabled(false);
}

// Looks the channel up anew on each call, because the record can be replaced or shortened between
// two edits. With m_channel at -1 this relies on hasChannel refusing negative numbers.
ChannelConfig* Psi5CanChannelPropertiesWidget::shown() const {
    if (!m_dataManager->hasChannel(m_channel))
        return nullptr;
    return &m_dataManager->config().channels[size_t(m_channel)];
}

void Psi5CanChannelPropertiesWidget::setChannel(int channel_index) {
    // A record read from a file may lack the channel: nothing to show.
    if (!m_dataManager->hasChannel(channel_index)) {
        // The editors keep their last values on screen, but with -1 here their handlers find no
        // entry to write to.
        m_channel = -1;
        setEnabled(false);
        return;
    }
    setEnabled(true);
    // Must come before the editors are filled: their handlers write to the channel named here, so
    // with the old number still in place the new channel's values would land in the previous
    // channel.
    m_channel = channel_index;
    // A copy, since the handlers write to the record while the remaining fields are still being
    // read.
    const ChannelConfig c = *shown();
    // Holds back only the panel's own signals; the editors are separate objects and still notify
    // their handlers. A stored pulse voltage of 4000 is thus limited to 5000 by its box, and if
    // that changes the box, 5000 is written to the record.
    const bool blocked = blockSignals(true);
    m_mode->setCurrentIndex(c.chanl_mode);
    m_enable->setCurrentIndex(c.chanl_en);
    m_baudrate->setCurrentIndex(c.chanl_buads);
    m_timePar->setValue(c.chanl_time_par);
    m_pulseVoltage->setValue(c.analog_config.pulse_compare_vol_mv);
    m_quiescent->setValue(c.analog_config.quiescent_current / 10.0);
    m_sink->setValue(c.analog_config.sink_current / 10.0);
    blockSignals(blocked);
}

// Lays out three tabs for the slot's settings and a separate group for the sensor value, since the
// two are sent by different buttons and signals. The limits given to the boxes here are also what
// keeps the values within their record fields.
Psi5CanSlotPropertiesWidget::Psi5CanSlotPropertiesWidget(DataManager* dataManager, QWidget* parent)
    : QWidget(parent), m_dataManager(dataManager), m_tabs(new QTabWidget), m_messageLen(spin(8, 32)),
      m_dataLen(spin(8, 16)), m_initCycles(spin(0, 3)), m_initIdNums(spin(0, 16)),
      m_outputDelay(spin(5, 65535, 1, true)), m_checkType(combo({tr("EVEN"), tr("CRC3")})),
      m_enable(combo({tr("Disable"), tr("Enable")})), m_table(new QTableWidget(InitRows, 2)),
      m_statusValue(spin(0, 0xFFFF, 1, false, 16)), m_statusMask(spin(0, 0xFFFF, 1, false, 16)),
      m_sensorData(spin(0, 0x0FFFFFFF, 1, false, 16)), m_configure(sendButton(tr("Configure Slot"))),
      m_sendData(sendButton(tr("Send Data"))), m_reset(new QPushButton(tr("Reset to Default"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    generalForm->setContentsMargins(5, 5, 5, 5);
    generalForm->setSpacing(5);
    generalForm->addRow(tr("Message Length:"), withHint(m_messageLen, QStringLiteral("(8-32)")));
    generalForm->addRow(tr("Data Length:"), withHint(m_dataLen, QStringLiteral("(8-16)")));
    generalForm->addRow(tr("Init Cycles:"), withHint(m_initCycles, QStringLiteral("(0-3)")));
    generalForm->addRow(tr("Init ID Nums:"), withHint(m_initIdNums, QStringLiteral("(0-16)")));
    generalForm->addRow(tr("Output Delay:"), withHint(m_outputDelay, QStringLiteral("(5-65535 us)")));
    generalForm->addRow(tr("Check Type:"), m_checkType);
    generalForm->addRow(tr("Enable:"), m_enable);

    auto* initial = new QWidget;
    auto* initialLayout = new QVBoxLayout(initial);
    initialLayout->setContentsMargins(5, 5, 5, 5);
    initialLayout->setSpacing(5);
    m_table->setHorizontalHeaderLabels({tr("Init Index (0-31)"), tr("Init Data (0x0-0xF)")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->setVisible(true);
    // Every cell needs an item, because updateTableState uses the items without a null check. This
    // also runs before cellChanged is connected, so the placeholder texts trigger no handler.
    for (int r = 0; r < InitRows; ++r) {
        m_table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("0")));
        m_table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("0x0")));
    }
    initialLayout->addWidget(m_table);

    auto* status = new QWidget;
    auto* statusForm = new QFormLayout(status);
    statusForm->setContentsMargins(5, 5, 5, 5);
    statusForm->setSpacing(5);
    statusForm->addRow(tr("Status Value:"), withHint(m_statusValue, QStringLiteral("(0x0-0xFFFF)")));
    statusForm->addRow(tr("Status Mask:"), withHint(m_statusMask, QStringLiteral("(0x0-0xFFFF)")));

    m_tabs->addTab(general, tr("General"));
    m_tabs->addTab(initial, tr("Initial Data"));
    m_tabs->addTab(status, tr("Status"));
    auto* slotGroup = new QGroupBox(tr("Slot Properties"));
    auto* slotLayout = new QVBoxLayout(slotGroup);
    slotLayout->addWidget(m_tabs);
    auto* slotButtons = new QHBoxLayout;
    slotButtons->addWidget(m_reset);
    slotButtons->addStretch();
    slotButtons->addWidget(m_configure);
    slotLayout->addLayout(slotButtons);

    auto* dataGroup = new QGroupBox(tr("Slot Data Transmission"));
    auto* dataForm = new QFormLayout(dataGroup);
    dataForm->addRow(tr("Sensor Data:"), withHint(m_sensorData, QStringLiteral("(0x0-0x0FFFFFFF)")));
    auto* sendRow = new QHBoxLayout;
    sendRow->addStretch();
    sendRow->addWidget(m_sendData);
    dataForm->addRow(sendRow);
    layout->addWidget(slotGroup);
    layout->addWidget(dataGroup);
    layout->addStretch();

    // Connects one spin box to one record field. The setter is copied into the connected lambda,
    // so it remains usable after this local helper is gone.
    const auto field = [this](QSpinBox* box, auto member) {
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, member](int v) {
            if (SlotConfig* s = shown())
                member(*s, v);
        });
    };
    field(m_messageLen, [](SlotConfig& s, int v) { s.message_len = uint8_t(v); });
    field(m_dataLen, [](SlotConfig& s, int v) { s.data_len = uint8_t(v); });
    field(m_initCycles, [](SlotConfig& s, int v) { s.init_cycles = uint8_t(v); });
    field(m_outputDelay, [](SlotConfig& s, int v) { s.output_delay_by_sync = uint16_t(v); });
    field(m_statusValue, [](SlotConfig& s, int v) { s.status.status_val = uint16_t(v); });
    field(m_statusMask, [](SlotConfig& s, int v) { s.status.status_mask = uint16_t(v); });
    field(m_sensorData, [](SlotConfig& s, int v) { s.sensor_data = uint32_t(v); });
    connect(m_checkType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (SlotConfig* s = shown())
            s->check_type = uint8_t(i);
    });
    connect(m_enable, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (SlotConfig* s = shown())
            s->slot_enable = uint8_t(i);
    });
    // Not connected through field(), because a new count must also resize the entry list and
    // redraw the table.
    connect(m_initIdNums, qOverload<int>(&QSpinBox::valueChanged), this,
            &Psi5CanSlotPropertiesWidget::onInitIdNumsChanged);
    // cellChanged fires for texts set by code as well as by the user, so code that writes cells
    // blocks the table's signals first.
    connect(m_table, &QTableWidget::cellChanged, this, &Psi5CanSlotPropertiesWidget::onTableCellChanged);
    connect(m_configure, &QPushButton::clicked, this, [this] {
        if (shown())
            emit configureSlotClicked(m_channel, m_slot);
    });
    connect(m_sendData, &QPushButton::clicked, this, [this] {
        if (shown())
            emit configureSlotDataClicked(m_channel, m_slot);
    });
    connect(m_reset, &QPushButton::clicked, this, &Psi5CanSlotPropertiesWidget::onResetSlotToDefaultsClicked);
    setEnabled(false);
}

// Null unless the record holds both the channel and the slot; the lookup is repeated on each call
// so that a changed record is noticed.
SlotConfig* Psi5CanSlotPropertiesWidget::shown() const {
    if (!m_dataManager->hasSlot(m_channel, m_slot))
        return nullptr;
    return &m_dataManager->config().channels[size_t(m_channel)].slot_list[size_t(m_slot)];
}

void Psi5CanSlotPropertiesWidget::setSlot(int channel_index, int slot_index) {
    if (!m_dataManager->hasSlot(channel_index, slot_index)) {
        // Both numbers are cleared together, so no half-valid position is left for the handlers or
        // the send buttons.
        m_channel = m_slot = -1;
        setEnabled(false);
        return;
    }
    setEnabled(true);
    // The position is set before loadSlot, which reads from it and whose editor handlers write to
    // it.
    m_channel = channel_index;
    m_slot = slot_index;
    loadSlot();
}

void Psi5CanSlotPropertiesWidget::loadSlot() {
    if (!shown())
        return;
    // Each editor's own handler runs and writes back its (range-limited) value.
    const SlotConfig s = *shown();
    // Silences the panel itself, not the editors; the earlier state is put back afterwards instead
    // of simply switching signals on.
    const bool blocked = blockSignals(true);
    m_messageLen->setValue(s.message_len);
    m_dataLen->setValue(s.data_len);
    m_initCycles->setValue(s.init_cycles);
    m_outputDelay->setValue(s.output_delay_by_sync);
    m_checkType->setCurrentIndex(s.check_type);
    m_enable->setCurrentIndex(s.slot_enable);
    m_statusValue->setValue(s.status.status_val);
    m_statusMask->setValue(s.status.status_mask);
    // Clearing the top bit keeps the int from going negative. The box then applies its own limit,
    // so a stored 0x12345678 is shown as 0x0FFFFFFF.
    m_sensorData->setValue(int(s.sensor_data & 0x7FFFFFFF));
    m_initIdNums->setValue(s.init_id_nums);
    blockSignals(blocked);
    // A spin box reports only a changed value. When the previous slot and this one both have 3
    // init entries, onInitIdNumsChanged does not run, and without this call the table would still
    // show the previous slot's entries.
    if (shown())
        updateTableState(shown()->init_id_nums);
    m_tabs->setCurrentIndex(0);
}

// Keeps the count field and the length of the entry list equal. Lowering the count drops the
// entries at the end for good: going from 5 to 3 and back to 5 brings back two fresh entries, not
// the old ones.
void Psi5CanSlotPropertiesWidget::onInitIdNumsChanged(int count) {
    SlotConfig* s = shown();
    if (!s)
        return;
    s->init_id_nums = uint8_t(count);
    s->init_datas.resize(size_t(count));
    // buildInitDataFrame sends the channel and slot stored in each entry, so entries added by the
    // resize need them filled in; the existing ones are set to the same position again.
    for (InitData& init : s->init_datas) {
        init.channel = uint8_t(m_channel);
        init.slot = uint8_t(m_slot);
    }
    updateTableState(count);
}

// Redraws all rows from the record. Rows below the given count can be edited and show their entry;
// the others are grey, empty and locked.
void Psi5CanSlotPropertiesWidget::updateTableState(int activeRowCount) {
    const SlotConfig* s = shown();
    // Changing flags, background or text would otherwise raise cellChanged and send each cell
    // through onTableCellChanged.
    const bool blocked = m_table->blockSignals(true);
    for (int r = 0; r < InitRows; ++r) {
        const bool active = r < activeRowCount;
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* item = m_table->item(r, c);
            item->setFlags(active ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled : Qt::NoItemFlags);
            item->setBackground(active ? QColor(Qt::white) : QColor(0xF0, 0xF0, 0xF0));
        }
        // The count can be larger than the list, for example in a record where the two differ;
        // such rows show 0 and 0x0 instead of reading past the end.
        const bool hasEntry = active && s && size_t(r) < s->init_datas.size();
        m_table->item(r, 0)->setText(!active ? QString()
                                     : hasEntry ? QString::number(s->init_datas[size_t(r)].init_index)
                                                : QStringLiteral("0"));
        m_table->item(r, 1)->setText(!active ? QString()
                                     : hasEntry ? nibbleText(s->init_datas[size_t(r)].init_data & 0x0F)
                                                : QStringLiteral("0x0"));
    }
    m_table->blockSignals(blocked);
}

// Checks a typed cell and either stores its number or puts the stored one back. An accepted text
// stays as typed until the next redraw: 12 in the data column is stored as 12 and later shown as
// 0xC.
void Psi5CanSlotPropertiesWidget::onTableCellChanged(int row, int column) {
    SlotConfig* s = shown();
    // Rows past the end of the list have no entry to write to.
    if (!s || row < 0 || size_t(row) >= s->init_datas.size())
        return;
    InitData& init = s->init_datas[size_t(row)];
    QTableWidgetItem* item = m_table->item(row, column);
    // Putting the old text back would raise cellChanged again and re-enter this method.
    const bool blocked = m_table->blockSignals(true);
    bool ok = false;
    const unsigned value = item->text().trimmed().toUInt(&ok, 0); // C convention: 0x hex, leading 0 octal
    if (column == 0) {
        // Accepts 0 to 31, so 0x1F is stored and 32 is refused. Empty text, letters and negative
        // numbers fail the conversion and are refused too.
        if (ok && value < 32)
            init.init_index = uint8_t(value);
        else
            item->setText(QString::number(init.init_index));
    } else {
        // Accepts 0 to 15, the four bits that travel in the init data frame; 0x10 is refused and
        // the stored nibble is shown again.
        if (ok && value <= 15)
            init.init_data = uint8_t(value);
        else
            item->setText(nibbleText(init.init_data & 0x0F));
    }
    m_table->blockSignals(blocked);
}

void Psi5CanSlotPropertiesWidget::onResetSlotToDefaultsClicked() {
    if (!shown())
        return;
    // No is the preselected button, so confirming by habit does not discard the slot's settings.
    const auto answer = Common::UiPrompt::question(
        this, tr("Confirm Reset"), tr("Are you sure you want to reset all settings for this slot to their default values?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_dataManager->resetSlot(m_channel, m_slot);
    // resetSlot works on the record alone, so the editors have to be filled again; this also
    // returns to the first tab.
    loadSlot();
}

} // namespace vci::psi5

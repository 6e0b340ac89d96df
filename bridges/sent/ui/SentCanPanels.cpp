/*
 * Builds the editor pages for a channel and for one of its sensors and keeps the data manager's
 * record in step with them. An edit runs from the editor's Qt signal through a small writer lambda
 * or slot straight into the record, so there is no apply step and the configure buttons hand the
 * device only indices. Loading goes the other way with the editors' signals still live, so the
 * indices must be set before the editors are filled. The channel page reports count and mode
 * changes by signal; the sensor page is pointed at its sensor through setSensor and owns at most
 * one manual and one bridge window.
 */
#include "SentCanPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "bridges/sent/ui/SentCanBridgeWindow.h"
#include "bridges/sent/ui/SentCanManualWindow.h"
#include "hxcommon/UiPrompt.h"

namespace vci::sent {

namespace {

const QString JsonFilter = QStringLiteral("JSON Files (*.json)");

// The form is nested in the page's layout before any row is added, so the page widget becomes the
// parent of the rows' widgets.
QFormLayout* createForm(QVBoxLayout* page) {
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(15);
    form->setVerticalSpacing(15);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    page->addLayout(form);
    return form;
}

// The editor at a fixed width with its range hint beside it.
QWidget* createFieldRow(QWidget* editor, const QString& hint) {
    // The row becomes the parent of both editor and hint, so disabling the row greys out the two
    // together; the sensor page relies on this for its three time rows.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    editor->setFixedWidth(300);
    layout->addWidget(editor);
    if (!hint.isEmpty()) {
        auto* label = new QLabel(hint);
        label->setStyleSheet(QStringLiteral("color: gray; font-size: 10pt;"));
        layout->addWidget(label);
    }
    // The stretch takes the spare width, which keeps the hint next to the editor when the page
    // grows.
    layout->addStretch();
    return row;
}

// Range and suffix are set before the caller connects anything, so building an editor never writes
// to the record.
QSpinBox* spinBox(int min, int max, const QString& suffix = QString()) {
    auto* spin = new QSpinBox;
    spin->setRange(min, max);
    spin->setSuffix(suffix);
    return spin;
}

QComboBox* comboBox(const QStringList& items) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    return combo;
}

QPushButton* button(const QString& text, const QString& icon, const QString& toolTip) {
    auto* b = new QPushButton(QIcon(icon), text);
    b->setToolTip(toolTip);
    return b;
}

} // namespace

// Editors are created first and connected afterwards, and the page starts with no channel, so
// nothing reaches the record until setChannel has picked one.
SentCanChannelPropertiesWidget::SentCanChannelPropertiesWidget(DataManager* manager, Device* device,
                                                               QWidget* parent)
    : QWidget(parent), m_manager(manager), m_device(device) {
    auto* page = new QVBoxLayout(this);
    QFormLayout* form = createForm(page);
    // The position of an item is the value stored in chanl_mode, so the order must agree with the
    // mode constants that setSensor compares against. Moving an item would change the meaning of
    // existing records.
    m_mode = comboBox({tr("Normal"), tr("Collect"), tr("Manual"), tr("Brige")});
    m_canTransfer = new QCheckBox(tr("Enable CAN Transfer"));
    // Here too the item position is what gets stored, as spc_mode. setSensor relies on the order:
    // modes before TRIGER_SEQ use one message length, the others a pulse width and a delay.
    m_spc = comboBox({tr("TIME_MSGCNT"), tr("TIME_CONTINUS"), tr("TRIGER_SEQ"), tr("TRIGER_ID")});
    m_polarity = comboBox({tr("HIGH"), tr("LOW")});
    m_enable = new QCheckBox(tr("Enable Channel"));
    m_sensorCount = spinBox(1, MaxSensors);
    m_tick = new QDoubleSpinBox;
    // With one decimal, 0 to 90 us becomes 0 to 900 in the stored tenths, which fits the 16-bit
    // field.
    m_tick->setRange(0, 90);
    m_tick->setDecimals(1);
    m_tick->setSingleStep(0.1);
    m_tick->setSuffix(QStringLiteral(" us"));
    m_syncTicks = spinBox(0, 255, QStringLiteral(" Tick"));
    m_pulseTicks = spinBox(0, 255, QStringLiteral(" Tick"));
    form->addRow(tr("Channel Mode:"), createFieldRow(m_mode, QString()));
    form->addRow(tr("CAN Transfer:"), m_canTransfer);
    form->addRow(tr("SPC Mode:"), createFieldRow(m_spc, QString()));
    form->addRow(tr("Polarity:"), createFieldRow(m_polarity, QString()));
    form->addRow(tr("Channel Enable:"), m_enable);
    form->addRow(tr("Sensor Count:"), createFieldRow(m_sensorCount, QStringLiteral("(1~4)")));
    form->addRow(tr("SENT Tick:"), createFieldRow(m_tick, QStringLiteral("(0~90us)")));
    form->addRow(tr("Sync Tick Num:"), createFieldRow(m_syncTicks, QStringLiteral("(0~255)")));
    form->addRow(tr("Pulse Tick Num:"), createFieldRow(m_pulseTicks, QStringLiteral("(0~255)")));

    m_import = button(tr("Import"), QStringLiteral(":/resource/file.png"),
                      tr("Import channel configuration from JSON file"));
    m_export = button(tr("Export"), QStringLiteral(":/resource/save.png"),
                      tr("Export current channel configuration to JSON file"));
    m_configureChannel = button(tr("Configure Channel"), QStringLiteral(":/resource/start_square.png"),
                                tr("Send channel configuration to device"));
    m_configureSensors = button(tr("Configure Sensors"), QStringLiteral(":/resource/start_square.png"),
                                tr("Configure all sensors of this channel"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_import);
    buttons->addWidget(m_export);
    buttons->addStretch();
    buttons->addWidget(m_configureChannel);
    buttons->addWidget(m_configureSensors);
    page->addLayout(buttons);
    page->addStretch();

    // The mode lives in the system part of the record, in an array indexed by channel, not in the
    // channel's own entry. The signal goes out after the write so that listeners read the new
    // mode.
    connect(m_mode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (!hasCurrent())
            return;
        m_manager->config().sys_config.chanl_mode[size_t(m_channel)] = uint8_t(index);
        emit channelModeChanged(m_channel);
    });
    connect(m_canTransfer, &QCheckBox::toggled, this, [this](bool on) {
        if (hasCurrent())
            m_manager->config().sys_config.chanl_can_trs_en[size_t(m_channel)] = on ? 1 : 0;
    });
    // Turns a writer into a slot for the current channel. The channel entry is looked up again on
    // each signal instead of being captured, so the slot still works after the record was replaced
    // or another channel was chosen. The value is generic because the editors deliver int, bool or
    // double.
    const auto channelField = [this](auto write) {
        return [this, write](auto value) {
            if (hasCurrent())
                write(m_manager->config().channels[size_t(m_channel)], value);
        };
    };
    connect(m_polarity, qOverload<int>(&QComboBox::currentIndexChanged), this,
            channelField([](ChannelConfig& c, int v) { c.polarity = uint8_t(v); }));
    connect(m_enable, &QCheckBox::toggled, this,
            channelField([](ChannelConfig& c, bool v) { c.chanl_enable = v ? 1 : 0; }));
    connect(m_syncTicks, qOverload<int>(&QSpinBox::valueChanged), this,
            channelField([](ChannelConfig& c, int v) { c.sync_tick_num = uint8_t(v); }));
    connect(m_pulseTicks, qOverload<int>(&QSpinBox::valueChanged), this,
            channelField([](ChannelConfig& c, int v) { c.pulse_tick_num = uint8_t(v); }));
    // Stored in 0.1 us; rounded so the editor always shows sent_tick / 10.
    connect(m_tick, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            channelField([](ChannelConfig& c, double v) { c.sent_tick = uint16_t(int(v * 10 + 0.5)); }));
    // SPC mode and sensor count get full slots instead of a plain writer because the mode decides
    // which counts are allowed, and other parts have to hear of a new count.
    connect(m_spc, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SentCanChannelPropertiesWidget::onSpcModeChanged);
    connect(m_sensorCount, qOverload<int>(&QSpinBox::valueChanged), this,
            &SentCanChannelPropertiesWidget::onSensorCountChanged);
    connect(m_configureChannel, &QPushButton::clicked, this,
            &SentCanChannelPropertiesWidget::onConfigureChannelClicked);
    connect(m_configureSensors, &QPushButton::clicked, this,
            &SentCanChannelPropertiesWidget::onConfigureSensorsClicked);
    connect(m_import, &QPushButton::clicked, this, &SentCanChannelPropertiesWidget::onImportClicked);
    connect(m_export, &QPushButton::clicked, this, &SentCanChannelPropertiesWidget::onExportClicked);
    // The page stays disabled until setChannel finds a channel in the record.
    setEnabled(false);
}

// Asks the manager each time instead of testing m_channel alone, so a channel that has left the
// record since setChannel is noticed before it is indexed.
bool SentCanChannelPropertiesWidget::hasCurrent() const {
    return m_manager->hasChannel(m_channel);
}

// m_channel must change before loadChannel runs: filling the editors fires their handlers, which
// write to whatever channel m_channel names, and the previous channel would otherwise receive the
// new one's values. With no valid channel the editors keep their old contents but are disabled.
void SentCanChannelPropertiesWidget::setChannel(int channel) {
    m_channel = m_manager->hasChannel(channel) ? channel : -1;
    setEnabled(m_channel >= 0);
    if (m_channel >= 0)
        loadChannel();
}

void SentCanChannelPropertiesWidget::loadChannel() {
    // The page's own signals stay quiet; the editors' handlers write the
    // values they already hold, which leaves a consistent record unchanged.
    const QSignalBlocker quiet(this);
    const size_t c = size_t(m_channel);
    const SystemConfig& sys = m_manager->config().sys_config;
    m_mode->setCurrentIndex(sys.chanl_mode[c]);
    m_canTransfer->setChecked(sys.chanl_can_trs_en[c] != 0);
    // A copy, because setting the SPC combo below can run onSpcModeChanged, which may cut the
    // sensor list in the record while the remaining values are still being read.
    const ChannelConfig channel = m_manager->config().channels[c];
    m_spc->setCurrentIndex(channel.spc_mode);
    m_polarity->setCurrentIndex(channel.polarity);
    m_enable->setChecked(channel.chanl_enable != 0);
    m_tick->setValue(channel.sent_tick / 10.0);
    m_syncTicks->setValue(channel.sync_tick_num);
    m_pulseTicks->setValue(channel.pulse_tick_num);
    // Called directly because the combo sends nothing when both channels share the same SPC mode.
    // It also has to precede setValue: coming from a single-sensor channel the range is still 1 to
    // 1, and a count of 3 would be clamped to 1.
    applySensorCountRule();
    // Read from the record again and not from the copy, since onSpcModeChanged may have reduced
    // the count to 1 in the meantime.
    m_sensorCount->setValue(m_manager->config().channels[c].total_sensor_num);
}

// Opens the count to 1..MaxSensors or pins it to 1, as the manager allows for the channel's SPC
// mode, so the mode must already be in the record. Narrowing the range can clamp the value; the
// blocker keeps that from reaching onSensorCountChanged, which would resize the sensor list behind
// the caller's back.
void SentCanChannelPropertiesWidget::applySensorCountRule() {
    const bool multiple = m_manager->allowsMultipleSensors(m_channel);
    const QSignalBlocker quiet(m_sensorCount);
    m_sensorCount->setEnabled(multiple);
    m_sensorCount->setRange(1, multiple ? MaxSensors : 1);
}

// Stores the mode, then enforces its sensor limit. An index of -1, which a combo box reports when
// nothing is selected, is not stored.
void SentCanChannelPropertiesWidget::onSpcModeChanged(int index) {
    if (!hasCurrent() || index < 0)
        return;
    m_manager->config().channels[size_t(m_channel)].spc_mode = uint8_t(index);
    applySensorCountRule();
    if (m_manager->allowsMultipleSensors(m_channel))
        return;
    {
        // The spin box is kept quiet so that the reduction below happens once, with one
        // sensorCountChanged, and not a second time through onSensorCountChanged.
        const QSignalBlocker quiet(m_sensorCount);
        m_sensorCount->setValue(1);
    }
    // Going from 3 sensors to a single-sensor mode ends here with a count of 1. The signal follows
    // even if the count was 1 already, so listeners must cope with an unchanged count.
    m_manager->setSensorCount(m_channel, 1);
    emit sensorCountChanged(m_channel);
}

// The record is resized before the signal, so a listener that rebuilds its view finds the new
// number of sensors.
void SentCanChannelPropertiesWidget::onSensorCountChanged(int value) {
    if (!hasCurrent())
        return;
    m_manager->setSensorCount(m_channel, value);
    emit sensorCountChanged(m_channel);
}

// Only the index is passed on; edits are already in the record by now, so nothing has to be
// collected from the editors first.
void SentCanChannelPropertiesWidget::onConfigureChannelClicked() {
    if (hasCurrent())
        m_device->configureChannel(m_channel);
}

void SentCanChannelPropertiesWidget::onConfigureSensorsClicked() {
    if (hasCurrent())
        m_device->configureChannelSensors(m_channel);
}

void SentCanChannelPropertiesWidget::onExportClicked() {
    if (!hasCurrent())
        return;
    // The suggested name counts channels from 1: index 0 proposes channel1_config.json. An empty
    // path means the dialog was cancelled, which ends the export without a message.
    const QString path = Common::UiPrompt::instance().saveFileName(
        this, tr("Export Channel Config"), QStringLiteral("channel%1_config.json").arg(m_channel + 1), JsonFilter);
    if (path.isEmpty())
        return;
    if (m_manager->exportChannel(m_channel, path, true))
        Common::UiPrompt::information(this, tr("Success"), tr("Channel configuration exported successfully!"));
    else
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to export configuration!"));
}

void SentCanChannelPropertiesWidget::onImportClicked() {
    if (!hasCurrent())
        return;
    const QString path =
        Common::UiPrompt::instance().openFileName(this, tr("Import Channel Config"), QString(), JsonFilter);
    if (path.isEmpty())
        return;
    // The channel's generators drive sensors the import replaces.
    m_device->stopChannelSignalGeneration(m_channel);
    if (!m_manager->importChannel(m_channel, path, true)) {
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to import configuration!"));
        return;
    }
    // The editors do not follow the record by themselves and have to be filled again. loadChannel
    // blocks this page's signals, so the two changes an import can bring are announced by hand
    // afterwards.
    loadChannel();
    emit sensorCountChanged(m_channel);
    emit channelModeChanged(m_channel);
    Common::UiPrompt::information(this, tr("Success"), tr("Channel configuration imported successfully!"));
}

// Follows the channel page's pattern of building first and connecting later. The three time rows
// stay disabled, and the manual and bridge buttons hidden, until setSensor knows the modes.
SentCanSensorPropertiesWidget::SentCanSensorPropertiesWidget(DataManager* manager, Device* device,
                                                             QWidget* parent)
    : QWidget(parent), m_manager(manager), m_device(device) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(5, 5, 5, 5);
    page->setSpacing(10);
    QFormLayout* form = createForm(page);
    m_nbNum = spinBox(0, 15);
    m_nbNum->setToolTip(tr("Nibble Number"));
    m_fsMsgNum = spinBox(0, 15);
    m_fsMsgNum->setToolTip(tr("Fast Channel Message Number (Rows in Manual Table)"));
    m_slMsgNum = spinBox(0, 15);
    m_slMsgNum->setToolTip(tr("Slow Channel Message Number (Rows in Manual Table)"));
    m_dcc = comboBox({QStringLiteral("Disable"), QStringLiteral("Enable")});
    m_rolling = comboBox({QStringLiteral("Disable"), QStringLiteral("Enable")});
    m_messageLength = spinBox(0, 65535, QStringLiteral(" ticks"));
    m_pulseWidth = spinBox(0, 255, QStringLiteral(" ticks"));
    m_delayOutput = spinBox(0, 255, QStringLiteral(" ticks"));
    // The rows are kept as members because setSensor enables either the length row or the other
    // two, hint included.
    m_messageLengthRow = createFieldRow(m_messageLength, QStringLiteral("(0~65535)"));
    m_pulseWidthRow = createFieldRow(m_pulseWidth, QStringLiteral("(0~255)"));
    m_delayOutputRow = createFieldRow(m_delayOutput, QStringLiteral("(0~255)"));
    form->addRow(tr("NB Num:"), createFieldRow(m_nbNum, QStringLiteral("(0~15)")));
    form->addRow(tr("FS Msg Num:"), createFieldRow(m_fsMsgNum, QStringLiteral("(0~15)")));
    form->addRow(tr("SL Msg Num:"), createFieldRow(m_slMsgNum, QStringLiteral("(0~15)")));
    form->addRow(tr("DCC Flag:"), createFieldRow(m_dcc, QString()));
    form->addRow(tr("Rolling Flag:"), createFieldRow(m_rolling, QString()));
    form->addRow(tr("Message Length:"), m_messageLengthRow);
    form->addRow(tr("Pulse Width:"), m_pulseWidthRow);
    form->addRow(tr("Delay Output Time:"), m_delayOutputRow);

    m_configureSensor = button(tr("Configure Sensor"), QStringLiteral(":/resource/start_square.png"),
                               tr("Send sensor configuration to device"));
    m_configureSensor->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_configureManual = button(tr("Configure Manual"), QStringLiteral(":/resource/start_square.png"),
                               tr("Open manual data configuration dialog"));
    m_configureManual->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_configureManual->hide();
    m_configureBridge = button(tr("Configure Bridge"), QStringLiteral(":/resource/start_square.png"),
                               tr("Open bridge configuration dialog"));
    m_configureBridge->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_configureBridge->hide();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    buttons->addWidget(m_configureSensor);
    buttons->addWidget(m_configureBridge);
    buttons->addWidget(m_configureManual);
    page->addLayout(buttons);
    page->addStretch();

    // Wraps a writer so that it acts on the sensor shown when the signal arrives. If the record no
    // longer has that sensor, the edit is dropped.
    const auto sensorField = [this](auto write) {
        return [this, write](int value) {
            if (SensorConfig* sensor = currentSensorConfig())
                write(*sensor, value);
        };
    };
    connect(m_nbNum, qOverload<int>(&QSpinBox::valueChanged), this,
            sensorField([](SensorConfig& s, int v) { s.nb_num = uint8_t(v); }));
    connect(m_dcc, qOverload<int>(&QComboBox::currentIndexChanged), this,
            sensorField([](SensorConfig& s, int v) { s.dcc_flag = uint8_t(v); }));
    connect(m_rolling, qOverload<int>(&QComboBox::currentIndexChanged), this,
            sensorField([](SensorConfig& s, int v) { s.rolling_flag = uint8_t(v); }));
    connect(m_messageLength, qOverload<int>(&QSpinBox::valueChanged), this,
            sensorField([](SensorConfig& s, int v) { s.msg_time_par = uint16_t(v); }));
    // Pulse width and delay share one 16-bit field, so a change to either one rewrites both
    // halves.
    connect(m_pulseWidth, qOverload<int>(&QSpinBox::valueChanged), this, [this] { writeSplitTime(); });
    connect(m_delayOutput, qOverload<int>(&QSpinBox::valueChanged), this, [this] { writeSplitTime(); });
    // Count and list are changed together so that they stay the same length. Going from 2 to 5
    // appends entries with slot_index 2, 3 and 4; going back down discards entries from the end.
    connect(m_fsMsgNum, qOverload<int>(&QSpinBox::valueChanged), this, sensorField([](SensorConfig& s, int v) {
                s.fs_msg_num = uint8_t(v);
                resizeEntryList(s.fs_data_list, v);
            }));
    // A second connection to the same signal: Qt calls slots in the order they were connected, so
    // the list already has its new length when the manual window reads it.
    connect(m_fsMsgNum, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (m_manualWindow)
            m_manualWindow->reloadTables();
    });
    connect(m_slMsgNum, qOverload<int>(&QSpinBox::valueChanged), this, sensorField([](SensorConfig& s, int v) {
                s.sl_msg_num = uint8_t(v);
                resizeEntryList(s.sl_data_list, v);
            }));
    connect(m_slMsgNum, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (m_manualWindow)
            m_manualWindow->reloadTables();
    });
    connect(m_configureSensor, &QPushButton::clicked, this, &SentCanSensorPropertiesWidget::onConfigureSensorClicked);
    connect(m_configureBridge, &QPushButton::clicked, this, &SentCanSensorPropertiesWidget::onConfigureBridgeClicked);
    connect(m_configureManual, &QPushButton::clicked, this, &SentCanSensorPropertiesWidget::onConfigureManualClicked);

    m_messageLengthRow->setEnabled(false);
    m_pulseWidthRow->setEnabled(false);
    m_delayOutputRow->setEnabled(false);
}

// Looks the sensor up on each call and gives null if it is gone. The pointer leads into the
// record's own lists, so it must not be kept across a change to the sensor count or an import.
SensorConfig* SentCanSensorPropertiesWidget::currentSensorConfig() {
    if (!m_manager->hasSensor(m_channel, m_sensor))
        return nullptr;
    return &m_manager->config().channels[size_t(m_channel)].sensors[size_t(m_sensor)];
}

// Pulse width goes into the high byte and delay into the low byte: 5 and 20 give 5 * 256 + 20 =
// 1300. Both editors stop at 255, so the halves cannot overlap.
void SentCanSensorPropertiesWidget::writeSplitTime() {
    if (SensorConfig* sensor = currentSensorConfig())
        sensor->msg_time_par = uint16_t((m_pulseWidth->value() << 8) | m_delayOutput->value());
}

// Sets the indices first, because filling the editors fires handlers that write to the sensor they
// name. If the record lacks the sensor the editors keep their old contents, while rows and buttons
// still follow the modes passed in.
void SentCanSensorPropertiesWidget::setSensor(int channel, int sensor, uint8_t spcMode, uint8_t channelMode) {
    m_channel = channel;
    m_sensor = sensor;
    const bool whole = spcMode < TRIGER_SEQ;
    if (const SensorConfig* current = currentSensorConfig()) {
        // The copy matters for the split time. With 1300 stored and an old delay of 7 on screen,
        // setting the pulse width to 5 makes writeSplitTime store 5 * 256 + 7 = 1287; the delay of
        // 20 still comes from the copy, and setting it restores 1300.
        const SensorConfig s = *current;
        m_nbNum->setValue(s.nb_num);
        m_fsMsgNum->setValue(s.fs_msg_num);
        m_slMsgNum->setValue(s.sl_msg_num);
        m_dcc->setCurrentIndex(s.dcc_flag ? 1 : 0);
        m_rolling->setCurrentIndex(s.rolling_flag ? 1 : 0);
        if (whole) {
            m_messageLength->setValue(s.msg_time_par);
        } else {
            m_pulseWidth->setValue(s.msg_time_par >> 8);
            m_delayOutput->setValue(s.msg_time_par & 0xFF);
        }
    }
    m_messageLengthRow->setEnabled(whole);
    m_pulseWidthRow->setEnabled(!whole);
    m_delayOutputRow->setEnabled(!whole);
    m_configureSensor->show();
    m_configureBridge->setVisible(channelMode == Brige);
    m_configureManual->setVisible(channelMode == Manual);
}

// Before the first setSensor both indices are -1 and nothing is sent.
void SentCanSensorPropertiesWidget::onConfigureSensorClicked() {
    if (m_channel >= 0 && m_sensor >= 0)
        m_device->configureSensor(m_channel, m_sensor);
}

void SentCanSensorPropertiesWidget::onConfigureManualClicked() {
    // One window per page, bound to the sensor it was made for; one whose
    // sensor was removed gives way to a window for the sensor shown.
    if (m_manualWindow && m_manualWindow->isDetached()) {
        delete m_manualWindow;
        m_manualWindow = nullptr;
    }
    if (m_manualWindow) {
        // An existing window is reused even if the page has since moved to another sensor; it then
        // shows the tables of its own sensor, not those of the one on the page.
        m_manualWindow->reloadTables();
    } else {
        // A window is made only for a sensor that is in the record. The page is its parent and
        // destroys it along with itself.
        if (!m_manager->hasSensor(m_channel, m_sensor))
            return;
        m_manualWindow = new SentCanManualWindow(m_channel, m_sensor, m_manager, m_device, this);
        m_manualWindow->setWindowFlag(Qt::Window);
    }
    m_manualWindow->showNormal();
    m_manualWindow->raise();
}

// Same life cycle as the manual window: a detached window is deleted and replaced, a live one
// stays bound to its sensor and is brought back without being told to read its data again.
void SentCanSensorPropertiesWidget::onConfigureBridgeClicked() {
    if (m_bridgeWindow && m_bridgeWindow->isDetached()) {
        delete m_bridgeWindow;
        m_bridgeWindow = nullptr;
    }
    if (!m_bridgeWindow) {
        if (!m_manager->hasSensor(m_channel, m_sensor))
            return;
        m_bridgeWindow = new SentCanBridgeWindow(m_channel, m_sensor, m_manager, m_device, this);
    }
    m_bridgeWindow->showNormal();
}

} // namespace vci::sent

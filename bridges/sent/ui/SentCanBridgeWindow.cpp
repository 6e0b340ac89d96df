/*
 * Builds the editors for one sensor's bridge record, fills them from the record and writes them
 * back. loadFromConfig and saveToConfig mirror each other, and both reach the record through
 * bridgeRecord, which gives null once the sensor is gone. Edits stay in the widgets and in each
 * page's range array until Configure, Save or closing the window writes them. Signals from the
 * data manager drive the rest: a replaced record refills the editors, and the loss of the sensor
 * detaches the window for good.
 */
#include "SentCanBridgeWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "bridges/sent/ui/SentBridgeWidgets.h"
#include "bridges/sent/ui/SentCanSignalGenerator.h"
#include "hxcommon/UiPrompt.h"

using namespace vci::sent;

namespace {

// Lays out the editor, then the unit and the hint, each left out when its string is empty. The
// layout makes the editor a child of the returned field, so the caller has only that field to
// place.
QWidget* createParamField(QWidget* editor, const QString& unit, const QString& hint) {
    auto* field = new QWidget;
    auto* layout = new QHBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    editor->setFixedWidth(120);
    layout->addWidget(editor);
    if (!unit.isEmpty())
        layout->addWidget(new QLabel(unit));
    if (!hint.isEmpty()) {
        auto* label = new QLabel(hint);
        label->setStyleSheet(QStringLiteral("color: gray; font-size: 9pt;"));
        layout->addWidget(label);
    }
    // The stretch takes up spare width, so the editor and its labels stay together at the left of
    // a wide grid column.
    layout->addStretch();
    return field;
}

// The range also covers the narrowing casts in saveToConfig: the box clamps its value, so 0 to 255
// fits a uint8_t and 0 to 65535 a uint16_t.
QSpinBox* spin(int min, int max) {
    auto* s = new QSpinBox;
    s->setRange(min, max);
    return s;
}

// Elements 0 and 1 are nibble and bit of the start, 2 and 3 those of the end, the order
// DataPage::range keeps.
QString rangeText(const std::array<int, 4>& r) {
    return QStringLiteral("Start: %1   End: %2")
        .arg(SentVisualBitSelector::cellLabel(r[0], r[1]), SentVisualBitSelector::cellLabel(r[2], r[3]));
}

// The stored multiplier is in thousandths.
int16_t multiplierToStored(double value) {
    // Rounding is needed because a decimal such as 1.005 has no exact binary form: its product can
    // fall just short of 1005, and a plain cast would then store 1004.
    return int16_t(std::lround(value * 1000));
}

} // namespace

// The manager and the device are kept as plain pointers and used by later clicks and on close, so
// both must outlive the window's use.
SentCanBridgeWindow::SentCanBridgeWindow(int channel, int sensor, DataManager* manager, Device* device,
                                         QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_sensor(sensor), m_manager(manager), m_device(device) {
    // Indices count from 0 and the title from 1: channel 0, sensor 1 reads "Channel1 Sensor2".
    setWindowTitle(tr("Bridge Configuration - Channel%1 Sensor%2").arg(channel + 1).arg(sensor + 1));
    resize(720, 560);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    m_filter = new SentGlobalFilterWidget(manager, channel, sensor);
    layout->addWidget(m_filter);
    m_tabs = new QTabWidget;
    m_tabs->addTab(createDataPage(m_pages[0]), tr("Data A"));
    m_tabs->addTab(createDataPage(m_pages[1]), tr("Data B"));
    layout->addWidget(m_tabs);

    auto* generator = new QPushButton(QIcon(QStringLiteral(":/resource/vci/can_signal.png")), tr("Signal Generator"));
    auto* configure = new QPushButton(QIcon(QStringLiteral(":/resource/start_square.png")), tr("Configure"));
    auto* save = new QPushButton(QIcon(QStringLiteral(":/resource/save.png")), tr("Save"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(generator);
    buttons->addStretch();
    buttons->addWidget(configure);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    setCentralWidget(central);

    connect(generator, &QPushButton::clicked, this, &SentCanBridgeWindow::onSignalGeneratorClicked);
    connect(configure, &QPushButton::clicked, this, &SentCanBridgeWindow::onConfigureClicked);
    connect(save, &QPushButton::clicked, this, &SentCanBridgeWindow::onSaveClicked);
    // A value of -1 matches whatever channel this window has; any other value must equal it.
    connect(m_manager, &DataManager::recordReplaced, this, [this](int replaced) {
        if (replaced == -1 || replaced == m_channel)
            onRecordReplaced();
    });
    connect(m_manager, &DataManager::sensorsChanged, this, &SentCanBridgeWindow::onSensorsChanged);
    // Comes last because it writes to the filter and to the page widgets, which must exist by
    // then.
    loadFromConfig();
}

// Creates the widgets of one tab and leaves their pointers in page. The lambdas below hold page by
// reference, so it must live as long as the window; the elements of m_pages do, a local DataPage
// would not.
QWidget* SentCanBridgeWindow::createDataPage(DataPage& page) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    auto* formatRow = new QHBoxLayout;
    formatRow->setContentsMargins(10, 15, 20, 15);
    page.format = new QComboBox;
    // The item index is the stored format number, so reordering the items would change the meaning
    // of existing records. Index 0 must stay "Disable", since the enabling code tests for it.
    page.format->addItems({tr("Disable"), tr("D0D1D2"), tr("D2D1D0")});
    page.format->setFixedWidth(150);
    formatRow->addWidget(new QLabel(tr("Data Format:")));
    formatRow->addWidget(page.format);
    formatRow->addStretch();
    layout->addLayout(formatRow);

    page.rangeGroup = new QGroupBox(tr("Bit Range Selection"));
    auto* rangeLayout = new QVBoxLayout(page.rangeGroup);
    page.selector = new SentVisualBitSelector;
    page.rangeLabel = new QLabel(QStringLiteral("Start: N/A  End: N/A"));
    page.rangeLabel->setStyleSheet(QStringLiteral("color: blue; font-weight: bold; margin-left: 5px;"));
    rangeLayout->addWidget(page.selector);
    rangeLayout->addWidget(page.rangeLabel);
    layout->addWidget(page.rangeGroup);

    page.parameterGroup = new QGroupBox(tr("Parameters"));
    auto* grid = new QGridLayout(page.parameterGroup);
    grid->setHorizontalSpacing(40);
    grid->setVerticalSpacing(18);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    page.multiplier = new QDoubleSpinBox;
    // These limits are the int16_t span divided by 1000, and with three decimals the last digit is
    // one stored unit.
    page.multiplier->setRange(-32.768, 32.767);
    page.multiplier->setDecimals(3);
    page.offset = spin(-32768, 32767);
    page.max = spin(0, 65535);
    page.min = spin(0, 65535);
    page.delay = spin(0, 255);
    page.lowpass = spin(0, 65535);
    // Each entry takes two grid columns, the label in the given one and the field in the next.
    // Callers pass 0 or 2, so the fields land in the stretched columns 1 and 3.
    const auto add = [grid](int row, int column, const QString& label, QWidget* field) {
        auto* l = new QLabel(label);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, row, column);
        grid->addWidget(field, row, column + 1);
    };
    const QString wide = QStringLiteral("(0~65535)");
    add(0, 0, tr("Multiplier:"), createParamField(page.multiplier, QString(), QStringLiteral("(-32.768~32.767)")));
    add(0, 2, tr("Min Value:"), createParamField(page.min, QString(), wide));
    add(1, 0, tr("Offset:"), createParamField(page.offset, QString(), QStringLiteral("(-32768~32767)")));
    add(1, 2, tr("Max Value:"), createParamField(page.max, QString(), wide));
    add(2, 0, tr("Delay:"), createParamField(page.delay, QStringLiteral("ms"), QStringLiteral("(0~255)")));
    add(2, 2, tr("Low Pass:"), createParamField(page.lowpass, QString(), wide));
    layout->addWidget(page.parameterGroup);
    layout->addStretch();

    // A disabled page only greys out its groups; the values stay in the editors and are still
    // saved.
    connect(page.format, qOverload<int>(&QComboBox::currentIndexChanged), this, [&page](int index) {
        page.rangeGroup->setEnabled(index != 0);
        page.parameterGroup->setEnabled(index != 0);
    });
    // page.range is what saveToConfig writes; the selector itself is not read back, so this
    // handler is what carries a drag into the record.
    connect(page.selector, &SentVisualBitSelector::selectionChanged, this,
            [&page](int sByte, int sBit, int eByte, int eBit) {
                page.range = {sByte, sBit, eByte, eBit};
                page.rangeLabel->setText(rangeText(page.range));
            });
    return widget;
}

// Looks the record up on each call and returns null when detached, even if a sensor with this
// index exists again. The pointer leads into the manager's configuration, so don't hold it across
// a resize or a reload.
BridgeConfig* SentCanBridgeWindow::bridgeRecord() {
    if (m_detached || !m_manager->hasSensor(m_channel, m_sensor))
        return nullptr;
    return &m_manager->config().channels[size_t(m_channel)].sensors[size_t(m_sensor)].brige_config;
}

// Overwrites every editor, unsaved edits included. Without a record the editors keep what they
// show.
void SentCanBridgeWindow::loadFromConfig() {
    const BridgeConfig* record = bridgeRecord();
    if (!record)
        return;
    const BridgeConfig& b = *record;
    m_filter->setCrcType(b.brige_crc_type);
    m_filter->setCodes(b.change_accept_code, b.change_mask_code);
    // Brings the separately named A and B members into one shape, so that a single loop can fill
    // both pages.
    struct Values {
        uint8_t format, startBit, startByte, stopBit, stopByte, delay;
        int16_t multi, offset;
        uint16_t max, min, lowpass;
    };
    // The initialisers go by position, and here bit comes before byte. page.range and setSelection
    // take the byte first; since all are small integers, a swap would compile without complaint.
    const Values values[2] = {
        {b.data_a_format, b.data_a_start_bit, b.data_a_start_byte, b.data_a_stop_bit, b.data_a_stop_byte,
         b.data_a_delay, b.data_a_multi, b.data_a_offset, b.data_a_max, b.data_a_min, b.data_a_lowpass},
        {b.data_b_format, b.data_b_start_bit, b.data_b_start_byte, b.data_b_stop_bit, b.data_b_stop_byte,
         b.data_b_delay, b.data_b_multi, b.data_b_offset, b.data_b_max, b.data_b_min, b.data_b_lowpass},
    };
    for (size_t i = 0; i < 2; ++i) {
        DataPage& page = m_pages[i];
        const Values& v = values[i];
        page.format->setCurrentIndex(v.format);
        // Range and label are set directly, so a load does not depend on the selector emitting its
        // signal.
        page.range = {v.startByte, v.startBit, v.stopByte, v.stopBit};
        page.selector->setSelection(v.startByte, v.startBit, v.stopByte, v.stopBit);
        page.rangeLabel->setText(rangeText(page.range));
        page.delay->setValue(v.delay);
        // Undoes multiplierToStored: a stored 1500 shows as 1.500.
        page.multiplier->setValue(v.multi / 1000.0);
        page.offset->setValue(v.offset);
        page.max->setValue(v.max);
        page.min->setValue(v.min);
        page.lowpass->setValue(v.lowpass);
        // Needed besides the currentIndexChanged handler: a new combo box already stands at index
        // 0, so loading format 0 changes nothing, emits no signal and would leave the groups
        // enabled.
        page.rangeGroup->setEnabled(page.format->currentIndex() != 0);
        page.parameterGroup->setEnabled(page.format->currentIndex() != 0);
    }
}

// Changes only the record in memory. Calling the device or saveSettings is left to the click
// handlers.
void SentCanBridgeWindow::saveToConfig() {
    BridgeConfig* record = bridgeRecord();
    if (!record)
        return;
    BridgeConfig& b = *record;
    b.brige_crc_type = uint8_t(m_filter->crcType());
    b.change_accept_code = m_filter->acceptCode();
    b.change_mask_code = m_filter->maskCode();
    // Takes the target fields by reference, since A and B are separate members. The order here is
    // byte before bit, unlike in Values above, and the calls below must follow it.
    const auto write = [](const DataPage& page, uint8_t& format, uint8_t& startByte, uint8_t& startBit,
                          uint8_t& stopByte, uint8_t& stopBit, uint8_t& delay, int16_t& multi, int16_t& offset,
                          uint16_t& max, uint16_t& min, uint16_t& lowpass) {
        format = uint8_t(page.format->currentIndex());
        startByte = uint8_t(page.range[0]);
        startBit = uint8_t(page.range[1]);
        stopByte = uint8_t(page.range[2]);
        stopBit = uint8_t(page.range[3]);
        delay = uint8_t(page.delay->value());
        multi = multiplierToStored(page.multiplier->value());
        offset = int16_t(page.offset->value());
        max = uint16_t(page.max->value());
        min = uint16_t(page.min->value());
        lowpass = uint16_t(page.lowpass->value());
    };
    write(m_pages[0], b.data_a_format, b.data_a_start_byte, b.data_a_start_bit, b.data_a_stop_byte,
          b.data_a_stop_bit, b.data_a_delay, b.data_a_multi, b.data_a_offset, b.data_a_max, b.data_a_min,
          b.data_a_lowpass);
    write(m_pages[1], b.data_b_format, b.data_b_start_byte, b.data_b_start_bit, b.data_b_stop_byte,
          b.data_b_stop_bit, b.data_b_delay, b.data_b_multi, b.data_b_offset, b.data_b_max, b.data_b_min,
          b.data_b_lowpass);
}

// Once detached, the window ignores new records, even one that has this sensor again.
void SentCanBridgeWindow::onRecordReplaced() {
    if (m_detached)
        return;
    if (m_manager->hasSensor(m_channel, m_sensor))
        loadFromConfig(); // no older values are written over the new record
    else
        detach();
}

void SentCanBridgeWindow::onSensorsChanged(int channel) {
    // A resize that keeps the sensor leaves the editors as they are.
    if (channel == m_channel && !m_detached && !m_manager->hasSensor(m_channel, m_sensor))
        detach();
}

// The flag is set first, so bridgeRecord already gives null for whatever the hiding sets off. The
// generator window is hidden but not deleted; it stays a child of this window.
void SentCanBridgeWindow::detach() {
    m_detached = true;
    if (m_generator)
        m_generator->hide();
    hide(); // without writing: the sensor is gone
}

// Returns true when the caller must stop. It checks the record and not just the flag, so a sensor
// lost without a signal is caught too, and the window then counts as detached.
bool SentCanBridgeWindow::refuseWhenDetached() {
    if (bridgeRecord())
        return false;
    m_detached = true;
    Common::UiPrompt::warning(this, tr("Sensor Removed"),
                              tr("Sensor %1 of channel %2 no longer exists.").arg(m_sensor + 1).arg(m_channel + 1));
    return true;
}

void SentCanBridgeWindow::onConfigureClicked() {
    if (refuseWhenDetached())
        return;
    // Must precede the device call, which is passed the two indices but none of the edited values.
    saveToConfig();
    m_device->configureBrige(m_channel, m_sensor);
}

void SentCanBridgeWindow::onSaveClicked() {
    if (refuseWhenDetached())
        return;
    saveToConfig();
    // The record already holds the edits at this point, so a failed save loses nothing on screen
    // or in memory.
    if (m_manager->saveSettings())
        Common::UiPrompt::information(this, tr("Success"), tr("Configuration saved successfully!"));
    else
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to save configuration!"));
}

// Unlike the other two handlers, this one does not write the editors to the record first.
void SentCanBridgeWindow::onSignalGeneratorClicked() {
    if (refuseWhenDetached())
        return;
    // Made on the first click and reused afterwards. This window is its parent and so deletes it.
    if (!m_generator)
        m_generator = new SentCanSignalGenerator(m_channel, m_sensor, m_device, m_manager, this);
    // showNormal also brings back a minimised window; the next two calls put it in front and give
    // it the focus.
    m_generator->showNormal();
    m_generator->raise();
    m_generator->activateWindow();
}

// Closing keeps the edits in the record without asking, but does not call saveSettings.
void SentCanBridgeWindow::closeEvent(QCloseEvent* event) {
    saveToConfig(); // nothing once the sensor is gone
    // Null until the generator has been opened once.
    if (m_generator)
        m_generator->close();
    QMainWindow::closeEvent(event);
}

/*
 * Lets the user pick a waveform that modulates one of two data offsets of a sensor, and starts or
 * stops it on the device. One table describes the waveforms; it fills the type list, builds a page
 * of number fields per type and fixes the numbering under which a type is stored. Settings move
 * between the widgets and the sensor's signal_config only in loadSettings and storeSettings, the
 * latter on start, save and close, not while typing. The device's state signal, not the button
 * click, switches the window between its running and stopped look.
 */
#include "SentCanSignalGenerator.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "hxcommon/SignalGenerator.h"
#include "hxcommon/UiPrompt.h"

namespace vci::sent {

// Translates field values, in the order the window shows them, into the parameter order of each
// generator. When the factory has no generator for the type, the empty pointer is returned and the
// caller has to test for it.
std::unique_ptr<Common::SignalGenerator> createBridgeGenerator(int type, const std::array<double, 4>& p) {
    auto generator = Common::SignalGenerator::create(type);
    if (!generator)
        return generator;
    constexpr double TwoPi = 6.2831853;
    switch (Common::SignalType(type)) {
    // The field holds a period in steps while the generator takes an angle per step: 40 steps give
    // 6.2831853 / 40, about 0.157. A period of 0 becomes 0 instead of a division by zero.
    case Common::SignalType::Sine: generator->setParameters(p[0], p[1] > 0 ? TwoPi / p[1] : 0, p[2], p[3]); break;
    // The window lists amplitude before period, the generator wants them the other way round.
    case Common::SignalType::Triangle: generator->setParameters(p[1], p[0], p[2], p[3]); break;
    // Only the parameters that have a field are set, so the unused zeros in p do not overwrite
    // anything else in the generator. The arithmetic sequence does the same with three.
    case Common::SignalType::Random:
        generator->setParameter(0, p[0]);
        generator->setParameter(1, p[1]);
        break;
    case Common::SignalType::ArithmeticSequence:
        for (int i = 0; i < 3; ++i)
            generator->setParameter(i, p[size_t(i)]);
        break;
    // For the remaining types, such as the square wave, the fields already stand in the
    // generator's order.
    default: generator->setParameters(p[0], p[1], p[2], p[3]); break;
    }
    return generator;
}

} // namespace vci::sent

using namespace vci::sent;

namespace {

// One number field of a waveform page: its texts, its limits and the value it shows until settings
// are loaded.
struct Field {
    const char* label;
    const char* toolTip;
    double min, max, start;
};

// One entry of the type list. The position in fields is the parameter index, so the order has to
// match what createBridgeGenerator expects.
struct Waveform {
    const char* name;
    const char* description;
    std::vector<Field> fields;
};

// Built once, on first use. An entry's position plus 1 is its type number, so the order must agree
// with Common::SignalType: Triangle, at index 1, is stored as 2. Names and labels are only marked
// for translation here and go through tr when the widgets are made.
const std::vector<Waveform>& waveforms() {
    static const std::vector<Waveform> list = {
        {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Sine Wave"),
         "y = Offset + Amplitude * sin(2 * pi * t / Period + Phase)",
         {{QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Amplitude:"), "Wave Amplitude", 0, 32767, 100},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Period (steps):"), "Samples per cycle", 1, 100000, 40},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Phase (rad):"), "Start phase", -6.28, 6.28, 0},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Offset (Center):"), "Vertical shift", -32768, 32767, 0}}},
        {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Triangle Wave"),
         "Oscillates between (Vertical_Shift - Amp) and (Vertical_Shift + Amp)",
         {{QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Amplitude:"), "Half Range", 0, 32767, 100},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Period (steps):"), "Cycle length", 1, 100000, 40},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Phase Shift:"), "Horizontal shift", -10000, 10000, 0},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Vertical Shift:"), "Center value", -32768, 32767, 0}}},
        {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Square Wave"), "Toggles between High_Value and Low_Value",
         {{QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Period (steps):"), "Cycle length", 1, 100000, 40},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Duty Cycle (0-1):"), "High time ratio", 0, 1, 0.5},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "High Value:"), "High level", -32768, 32767, 100},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Low Value:"), "Low level", -32768, 32767, 0}}},
        {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Arithmetic Sequence"), "y[n] = y[n-1] + Step (Clamped)",
         {{QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Step Value:"), "Increment per step", -1000, 1000, 1},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Min Value:"), "Lower limit", -32768, 32767, 0},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Max Value:"), "Upper limit", -32768, 32767, 1000}}},
        {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Geometric Sequence"), "y[n] = y[n-1] * Ratio (Clamped)",
         {{QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Initial Value:"), "Start value", 1, 32767, 1},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Ratio:"), "Multiplier", 0.001, 1000, 1.1},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Min Limit:"), "Lower limit", -32768, 32767, 0},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Max Limit:"), "Upper limit", -32768, 32767, 1000}}},
        {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Random"), "Random value between Min and Max",
         {{QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Min Value:"), "Min Random", -32768, 32767, 0},
          {QT_TRANSLATE_NOOP("SentCanSignalGenerator", "Max Value:"), "Max Random", -32768, 32767, 100}}},
    };
    return list;
}

QWidget* createPage(const Waveform& waveform) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    for (size_t i = 0; i < waveform.fields.size(); ++i) {
        const Field& f = waveform.fields[i];
        auto* spin = new QDoubleSpinBox;
        // The name p0, p1 and so on is how field() finds the editor again, so it must follow the
        // parameter index.
        spin->setObjectName(QStringLiteral("p%1").arg(i));
        spin->setDecimals(2);
        // The range has to come before the value: a new QDoubleSpinBox ends at 99.99 and would
        // clamp a start value of 100.
        spin->setRange(f.min, f.max);
        spin->setValue(f.start);
        spin->setToolTip(QString::fromLatin1(f.toolTip));
        form->addRow(SentCanSignalGenerator::tr(f.label), spin);
    }
    return page;
}

} // namespace

SentCanSignalGenerator::SentCanSignalGenerator(int channel, int sensor, Device* device, DataManager* manager,
                                               QWidget* parent)
    : QMainWindow(parent), m_channel(channel), m_sensor(sensor), m_device(device), m_manager(manager) {
    setWindowTitle(tr("Bridge Offset Generator - Channel%1 Sensor%2").arg(channel + 1).arg(sensor + 1));
    resize(480, 360);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);

    m_type = new QComboBox;
    m_type->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pages = new QStackedWidget;
    for (size_t i = 0; i < waveforms().size(); ++i) {
        // Items and pages are added in step, so a combo index is also a page index, while the
        // item's data carries the type number.
        m_type->addItem(tr(waveforms()[i].name), int(i + 1));
        m_pages->addWidget(createPage(waveforms()[i]));
    }
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(tr("Algorithm:")));
    typeRow->addWidget(m_type);
    layout->addLayout(typeRow);

    m_description = new QLabel;
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setStyleSheet(QStringLiteral("color: #555; font-style: italic; background: #f5f5f5; padding: "
                                                "6px; border-radius: 4px; border: 1px solid #ddd;"));
    layout->addWidget(m_description);

    auto* parameters = new QGroupBox(tr("Waveform Parameters"));
    (new QVBoxLayout(parameters))->addWidget(m_pages);
    layout->addWidget(parameters);

    auto* targetGroup = new QGroupBox(tr("Target Settings"));
    auto* targetForm = new QFormLayout(targetGroup);
    targetForm->setLabelAlignment(Qt::AlignRight);
    m_target = new QComboBox;
    m_target->addItems({tr("Data A Offset"), tr("Data B Offset")});
    m_target->setToolTip(tr("Select which data channel offset to modulate."));
    m_interval = new QSpinBox;
    m_interval->setRange(1, 60000);
    m_interval->setSuffix(QStringLiteral(" ms"));
    m_interval->setValue(50);
    m_interval->setToolTip(tr("Message update interval."));
    targetForm->addRow(tr("Target Variable:"), m_target);
    targetForm->addRow(tr("Update Interval:"), m_interval);
    layout->addWidget(targetGroup);

    m_toggle = new QPushButton;
    m_toggle->setMinimumWidth(120);
    m_save = new QPushButton(QIcon(QStringLiteral(":/resource/save.png")), tr("Save"));
    m_save->setMinimumWidth(80);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_toggle);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    setCentralWidget(central);

    // Runs before the type combo is connected, which is why loadSettings picks the page itself and
    // onTypeChanged is called by hand below to set the description.
    loadSettings();
    // A generator may already be running for this sensor when the window opens, so the first look
    // comes from the device.
    updateUiState(m_device->isSignalGenerationRunning(m_channel, m_sensor));
    onTypeChanged(m_type->currentIndex());
    connect(m_type, qOverload<int>(&QComboBox::currentIndexChanged), this, &SentCanSignalGenerator::onTypeChanged);
    connect(m_toggle, &QPushButton::clicked, this, &SentCanSignalGenerator::onToggleClicked);
    connect(m_save, &QPushButton::clicked, this, &SentCanSignalGenerator::onSaveClicked);
    connect(m_device, &Device::signalStateChanged, this, &SentCanSignalGenerator::onDeviceSignalStateChanged);
    // A replaced record is read again, so closing writes no older settings over it.
    connect(m_manager, &DataManager::recordReplaced, this, [this](int replaced) {
        // The signal carries a channel index, and -1 is taken to concern this window whatever its
        // channel is.
        if (replaced == -1 || replaced == m_channel)
            loadSettings();
    });
}

// Looked up on each call, as the record can be replaced or the sensor removed while the window is
// open. Null makes loading and storing do nothing.
SensorConfig* SentCanSignalGenerator::sensorRecord() const {
    if (!m_manager->hasSensor(m_channel, m_sensor))
        return nullptr;
    return &m_manager->config().channels[size_t(m_channel)].sensors[size_t(m_sensor)];
}

// Searches the visible page only, because the same names occur on each page. Null means the
// waveform has no such parameter: Random has p0 and p1 but no p2.
QDoubleSpinBox* SentCanSignalGenerator::field(int index) const {
    return m_pages->currentWidget()->findChild<QDoubleSpinBox*>(QStringLiteral("p%1").arg(index));
}

// Parameters without a field stay 0, so an untouched Random page gives 0, 100, 0, 0.
std::array<double, 4> SentCanSignalGenerator::fieldValues() const {
    std::array<double, 4> values{};
    for (int i = 0; i < 4; ++i)
        if (QDoubleSpinBox* spin = field(i))
            values[size_t(i)] = spin->value();
    return values;
}

void SentCanSignalGenerator::loadSettings() {
    const SensorConfig* sensor = sensorRecord();
    if (!sensor)
        return;
    const SignalConfig& signal = sensor->signal_config;
    // A stored type that is not in the list leaves the current selection alone.
    const int item = m_type->findData(signal.type);
    if (item >= 0)
        m_type->setCurrentIndex(item);
    // Must precede the loop below, since field() looks at the visible page and would otherwise
    // fill the wrong waveform's fields.
    m_pages->setCurrentIndex(m_type->currentIndex());
    const auto& params = signal.params;
    // Four zeros are taken as settings that were never made, so the fields keep what they show;
    // for a new Sine page that is amplitude 100 and period 40.
    if (std::any_of(params.begin(), params.end(), [](double p) { return p != 0; }))
        for (int i = 0; i < 4; ++i)
            if (QDoubleSpinBox* spin = field(i))
                spin->setValue(params[size_t(i)]);
    m_target->setCurrentIndex(signal.target_channel);
    // An interval below 1 ms counts as unset and becomes 50; the spin box caps larger values at
    // 60000.
    m_interval->setValue(signal.interval_ms < 1 ? 50 : signal.interval_ms);
}

// Writes to the record in memory only. Entries of params without a field on the current page keep
// their earlier value.
void SentCanSignalGenerator::storeSettings() {
    SensorConfig* sensor = sensorRecord();
    if (!sensor)
        return;
    SignalConfig& signal = sensor->signal_config;
    signal.type = m_type->currentData().toInt();
    for (int i = 0; i < 4; ++i)
        if (QDoubleSpinBox* spin = field(i))
            signal.params[size_t(i)] = spin->value();
    signal.target_channel = m_target->currentIndex();
    signal.interval_ms = m_interval->value();
}

// Each page keeps its own numbers, so changing the type and back loses no input. An index outside
// the table clears the description.
void SentCanSignalGenerator::onTypeChanged(int index) {
    m_pages->setCurrentIndex(index);
    const bool known = index >= 0 && size_t(index) < waveforms().size();
    m_description->setText(known ? QString::fromLatin1(waveforms()[size_t(index)].description) : QString());
}

// Asks the device and not the button which way to go, so the click is right even if generation was
// started or ended elsewhere.
void SentCanSignalGenerator::onToggleClicked() {
    if (m_device->isSignalGenerationRunning(m_channel, m_sensor)) {
        m_device->stopSignalGeneration(m_channel, m_sensor);
        return;
    }
    // Stored before the start, and the inputs are locked while running, so the record holds the
    // settings the generator was started with.
    storeSettings();
    auto generator = createBridgeGenerator(m_type->currentData().toInt(), fieldValues());
    // The device takes ownership of the generator. The button text is left alone here; it changes
    // when signalStateChanged arrives.
    if (generator)
        m_device->startSignalGeneration(m_channel, m_sensor, std::move(generator), m_interval->value(),
                                        m_target->currentIndex());
}

// The widgets are stored first, as saveSettings belongs to the manager and knows nothing of edits
// still in this window.
void SentCanSignalGenerator::onSaveClicked() {
    storeSettings();
    if (m_manager->saveSettings())
        Common::UiPrompt::information(this, tr("Success"), tr("Configuration saved successfully!"));
    else
        Common::UiPrompt::critical(this, tr("Error"), tr("Failed to save configuration!"));
}

// Locks the waveform, target and interval while running, because the generator was built from
// their values and would not follow an edit.
void SentCanSignalGenerator::updateUiState(bool isRunning) {
    if (isRunning) {
        m_toggle->setText(tr("Stop Generation"));
        m_toggle->setIcon(QIcon(QStringLiteral(":/resource/channel_stop.png")));
        m_toggle->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    } else {
        m_toggle->setText(tr("Start Generation"));
        m_toggle->setIcon(QIcon(QStringLiteral(":/resource/start_square.png")));
        m_toggle->setStyleSheet(QStringLiteral("font-weight: bold;"));
    }
    for (QWidget* w : {static_cast<QWidget*>(m_type), static_cast<QWidget*>(m_pages),
                       static_cast<QWidget*>(m_target), static_cast<QWidget*>(m_interval)})
        w->setEnabled(!isRunning);
}

// The device reports for whichever sensor changed, so other sensors' states have to be filtered
// out.
void SentCanSignalGenerator::onDeviceSignalStateChanged(int ch, int sen, bool isRunning) {
    if (ch == m_channel && sen == m_sensor)
        updateUiState(isRunning);
}

// Closing keeps the edits in the record, but this handler neither saves them to the settings nor
// stops a running generator.
void SentCanSignalGenerator::closeEvent(QCloseEvent* event) {
    storeSettings();
    QMainWindow::closeEvent(event);
}

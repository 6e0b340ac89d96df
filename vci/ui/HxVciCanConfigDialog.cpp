/*
 * Loads one CAN channel's segments and terminal resistor from the configuration store into
 * widgets, and writes them back on Apply. The channel's two bit rates are read too, but only to
 * judge the segments; they cannot be changed here. Every segment change recomputes the sample
 * points and the divider checks through HxVciCanTiming. Until Apply succeeds the stored record is
 * untouched, so closing the dialog or pressing Reset changes nothing in the store.
 */
#include "vci/ui/HxVciCanConfigDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciTypes.h"
#include "vci/ui/HxVciCanTiming.h"

namespace {

// The minimum of 1 rules out empty segments. A stored value outside the range is clamped by the
// box when it is loaded.
QSpinBox* segmentBox(int maximum, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1, maximum);
    return box;
}

QLabel* greyLine(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    label->setWordWrap(true);
    return label;
}

// A free function has no tr() of its own; borrowing the dialog's keeps the texts in its
// translation context.
void showValidity(QLabel* label, bool valid) {
    label->setText(valid ? HxVciCanConfigDialog::tr("Valid") : HxVciCanConfigDialog::tr("Invalid divider"));
    // A new style sheet replaces the old one as a whole, so both variants must repeat the bold
    // weight.
    label->setStyleSheet(valid ? QStringLiteral("color: green; font-weight: bold;")
                               : QStringLiteral("color: red; font-weight: bold;"));
}

} // namespace

// The widgets are built before the record is looked up, so they exist even when the record is
// missing. In that case the error is shown here and m_loaded stays false, which the caller must
// check through isLoaded().
HxVciCanConfigDialog::HxVciCanConfigDialog(int deviceIndex, int channel, QWidget* parent)
    : QDialog(parent), m_store(HxVciConfigManager::getInstance()), m_deviceIndex(deviceIndex), m_channel(channel) {
    setupUi();
    HxVciCanChannelConfig* record = channelRecord();
    if (!record) {
        showMissingRecord();
        return;
    }
    // The rates come before the segments because each setValue() below may run
    // validateTimingParameters(), which reads them.
    m_nominalRate = record->baudRate;
    m_dataRate = record->fdBaudRate;
    m_nominalSeg1->setValue(record->nominalSeg1);
    m_nominalSeg2->setValue(record->nominalSeg2);
    m_dataSeg1->setValue(record->dataSeg1);
    m_dataSeg2->setValue(record->dataSeg2);
    m_resistor->setChecked(record->terminalResistorEnabled);
    // A box emits valueChanged only when its value really changes. A stored segment of 1 equals
    // the box's starting value and stays silent, so the labels are filled explicitly.
    updateSamplePoint();
    validateTimingParameters();
    m_loaded = true;
}

void HxVciCanConfigDialog::setupUi() {
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/vci_open.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Channels count from 0 in the store but from 1 on screen: channel 0 is CAN1.
    setWindowTitle(tr("CAN FD Advanced Configuration - Device %1 CAN%2").arg(m_deviceIndex).arg(m_channel + 1));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* nominal = new QGroupBox(tr("Nominal Bit Timing"), this);
    auto* nominalForm = new QFormLayout(nominal);
    nominalForm->addRow(greyLine(tr("Nominal bit timing is used for arbitration and control fields"), nominal));
    // The nominal phase allows longer segments than the data phase. The limits are repeated in the
    // row labels and must be changed together with them.
    m_nominalSeg1 = segmentBox(64, nominal);
    m_nominalSeg2 = segmentBox(32, nominal);
    m_nominalSamplePoint = new QLabel(nominal);
    m_nominalValidity = new QLabel(nominal);
    m_nominalValidity->setStyleSheet(QStringLiteral("font-weight: bold;"));
    nominalForm->addRow(tr("Seg1 (1-64):"), m_nominalSeg1);
    nominalForm->addRow(tr("Seg2 (1-32):"), m_nominalSeg2);
    nominalForm->addRow(tr("Sample Point:"), m_nominalSamplePoint);
    nominalForm->addRow(tr("Validity:"), m_nominalValidity);
    layout->addWidget(nominal);

    auto* data = new QGroupBox(tr("Data Bit Timing"), this);
    auto* dataForm = new QFormLayout(data);
    dataForm->addRow(greyLine(tr("Data bit timing is used for data phase in CAN FD frames"), data));
    m_dataSeg1 = segmentBox(32, data);
    m_dataSeg2 = segmentBox(16, data);
    m_dataSamplePoint = new QLabel(data);
    m_dataValidity = new QLabel(data);
    m_dataValidity->setStyleSheet(QStringLiteral("font-weight: bold;"));
    dataForm->addRow(tr("Seg1 (1-32):"), m_dataSeg1);
    dataForm->addRow(tr("Seg2 (1-16):"), m_dataSeg2);
    dataForm->addRow(tr("Sample Point:"), m_dataSamplePoint);
    dataForm->addRow(tr("Validity:"), m_dataValidity);
    layout->addWidget(data);

    auto* note = new QLabel(
        tr("Note: Device clock is %1 MHz. Parameters must yield an integer divider.").arg(HxVciCanTiming::DeviceClockMHz),
        this);
    note->setStyleSheet(QStringLiteral("color: blue; font-style: italic;"));
    layout->addWidget(note);

    auto* resistor = new QGroupBox(tr("Terminal Resistor"), this);
    auto* resistorLayout = new QVBoxLayout(resistor);
    resistorLayout->addWidget(
        greyLine(tr("Terminal resistor is used to match bus impedance and reduce signal reflections"), resistor));
    m_resistor = new QCheckBox(tr("Enable Terminal Resistor"), resistor);
    resistorLayout->addWidget(m_resistor);
    layout->addWidget(resistor);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_reset = new QPushButton(tr("Reset"), this);
    m_apply = new QPushButton(tr("Apply"), this);
    buttons->addWidget(m_reset);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    // Connected once all boxes and labels exist, since both slots read all four boxes whichever of
    // them changed. In Qt 5 valueChanged also has a text overload, hence qOverload.
    for (QSpinBox* box : {m_nominalSeg1, m_nominalSeg2, m_dataSeg1, m_dataSeg2}) {
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &HxVciCanConfigDialog::updateSamplePoint);
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &HxVciCanConfigDialog::validateTimingParameters);
    }
    connect(m_apply, &QPushButton::clicked, this, &HxVciCanConfigDialog::onApplyClicked);
    connect(m_reset, &QPushButton::clicked, this, &HxVciCanConfigDialog::onResetClicked);

    // 450 x 420 at the least, more where the fonts need it: a fixed size
    // squeezed the spin boxes and cut their texts. The layout keeps the
    // dialog from being made smaller than it needs.
    ensurePolished();
    resize(sizeHint().expandedTo(QSize(450, 420)));
}

// Looks the record up anew on each call instead of keeping a pointer, so Apply notices when it has
// gone since the dialog opened. The cast relies on the store keeping HxVciCanChannelConfig records
// under HxVciProtocolCan; a null result stays null.
HxVciCanChannelConfig* HxVciCanConfigDialog::channelRecord() {
    return static_cast<HxVciCanChannelConfig*>(m_store.channelConfig(m_deviceIndex, HxVciProtocolCan, m_channel));
}

void HxVciCanConfigDialog::showMissingRecord() {
    Common::UiPrompt::critical(this, tr("Error"), tr("Failed to get CAN configuration"));
}

// The colour is judged on the exact percentage, not on the text rounded to one decimal. Segments
// 31 and 8 give 32 / 40, shown as "80.0%" in green.
void HxVciCanConfigDialog::updateSamplePoint() {
    const auto show = [](QLabel* label, int seg1, int seg2) {
        const double percent = HxVciCanTiming::samplePointPercent(seg1, seg2);
        label->setText(QStringLiteral("%1%").arg(percent, 0, 'f', 1));
        label->setStyleSheet(HxVciCanTiming::samplePointStyle(percent));
    };
    show(m_nominalSamplePoint, m_nominalSeg1->value(), m_nominalSeg2->value());
    show(m_dataSamplePoint, m_dataSeg1->value(), m_dataSeg2->value());
}

// Marks each phase by whether the device clock divides evenly. An invalid mark does not block
// Apply; it leads to a question there.
void HxVciCanConfigDialog::validateTimingParameters() {
    using namespace HxVciCanTiming;
    showValidity(m_nominalValidity,
                 isDividerValid(divider(m_nominalRate, m_nominalSeg1->value(), m_nominalSeg2->value())));
    showValidity(m_dataValidity, isDividerValid(divider(m_dataRate, m_dataSeg1->value(), m_dataSeg2->value())));
}

// Changes the widgets only; the record follows on Apply. The labels update through valueChanged.
// At 500 kbit/s the nominal defaults give 80 MHz / (500000 * 40) = 4, and at 2 Mbit/s the data
// defaults give 80 MHz / (2000000 * 20) = 2, both valid.
void HxVciCanConfigDialog::onResetClicked() {
    m_nominalSeg1->setValue(HxVciCanTiming::DefaultNominalSeg1);
    m_nominalSeg2->setValue(HxVciCanTiming::DefaultNominalSeg2);
    m_dataSeg1->setValue(HxVciCanTiming::DefaultDataSeg1);
    m_dataSeg2->setValue(HxVciCanTiming::DefaultDataSeg2);
    m_resistor->setChecked(true);
}

void HxVciCanConfigDialog::onApplyClicked() {
    HxVciCanChannelConfig* record = channelRecord();
    if (!record) {
        showMissingRecord();
        return;
    }
    const QString warning =
        HxVciCanTiming::invalidTimingText(m_nominalRate, m_nominalSeg1->value(), m_nominalSeg2->value(), m_dataRate,
                                          m_dataSeg1->value(), m_dataSeg2->value());
    // Uneven timing is allowed if the user insists. Any answer but Yes returns with the record
    // unchanged and the dialog still open, so the values can be corrected.
    if (!warning.isEmpty() &&
        Common::UiPrompt::warning(this, tr("Invalid Parameters"), warning, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
        return;
    // The casts lose nothing: the boxes hold 1 to 64 at the widest.
    record->nominalSeg1 = uint8_t(m_nominalSeg1->value());
    record->nominalSeg2 = uint8_t(m_nominalSeg2->value());
    record->dataSeg1 = uint8_t(m_dataSeg1->value());
    record->dataSeg2 = uint8_t(m_dataSeg2->value());
    record->terminalResistorEnabled = m_resistor->isChecked();
    // Reached only after all fields are written, so an accepted dialog means the record holds the
    // new values.
    accept();
}

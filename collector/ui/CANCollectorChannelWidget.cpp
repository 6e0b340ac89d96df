/*
 * Shows three codes of a signal's configuration as combo boxes and writes a changed choice
 * straight back through the pointer it was given. setSignal keeps that pointer and shows its
 * codes, onPropertyChanged stores the rows again, and clearSignal drops the pointer so that later
 * changes go nowhere. The configuration is not owned here, so it must stay alive until another
 * signal is set or the widget is cleared.
 */
#include "collector/ui/CANCollectorChannelWidget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

CANCollectorChannelWidget::CANCollectorChannelWidget(QWidget* parent)
    : QGroupBox(tr("Channel Properties"), parent),
      m_channel(new QComboBox(this)),
      m_measureRange(new QComboBox(this)),
      m_outputVoltage(new QComboBox(this)) {
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Channel:"), m_channel);
    layout->addRow(tr("Measure Range:"), m_measureRange);
    layout->addRow(tr("Output Voltage:"), m_outputVoltage);
    for (int code = 0; code < 16; ++code)
        m_channel->addItem(QStringLiteral("CH%1").arg(code + 1), code);
    m_measureRange->addItems({"0~60V", "0~30V", "0~15V", "0~7.5V", "0~3.75V", "0~1.88V", "0~0.94V", "0~0.47V"});
    m_outputVoltage->addItems({"NC", "5V", "12V"});
    for (QComboBox* box : {m_channel, m_measureRange, m_outputVoltage})
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &CANCollectorChannelWidget::onPropertyChanged);
    clearSignal();
}

void CANCollectorChannelWidget::setSignal(const VCITool::SelectedSignalPointers& selection) {
    if (!selection.config) {
        clearSignal();
        return;
    }
    m_selection = selection;
    // Blocking is needed because m_selection is already set: a change of the first box would
    // otherwise run onPropertyChanged and store the other two boxes' old rows in the new signal.
    const auto show = [](QComboBox* box, int code) {
        const QSignalBlocker blocker(box);
        // With three output voltages, code 2 shows "12V", while 0xFF is past the end and gives a
        // blank box, which onPropertyChanged turns back into 0xFF.
        box->setCurrentIndex(code < box->count() ? code : -1);
    };
    show(m_channel, selection.config->channel);
    show(m_measureRange, selection.config->measure_range);
    show(m_outputVoltage, selection.config->out_voltage);
}

void CANCollectorChannelWidget::clearSignal() {
    m_selection = {};
    for (QComboBox* box : {m_channel, m_measureRange, m_outputVoltage}) {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(-1);
    }
}

void CANCollectorChannelWidget::onPropertyChanged() {
    if (!m_selection.config)
        return;
    const auto code = [](const QComboBox* box) {
        return uint8_t(box->currentIndex() < 0 ? 0xFF : box->currentIndex());
    };
    m_selection.config->channel = code(m_channel);
    m_selection.config->measure_range = code(m_measureRange);
    m_selection.config->out_voltage = code(m_outputVoltage);
}

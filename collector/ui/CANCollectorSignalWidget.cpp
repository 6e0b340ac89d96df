/*
 * Shows one signal's name, unit, limits and linear conversion in line edits and writes them back
 * through the pointers that setSignal stored. The widget keeps no copy of the values, so the
 * records behind the pointers must outlive the selection, or clearSignal must run first. A
 * finished edit in one field writes back all six. The curve button passes the same signal record
 * to a dialog, and an accepted dialog reloads the fields from it.
 */
#include "collector/ui/CANCollectorSignalWidget.h"

#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "collector/ui/CANCollectorCurveDialog.h"
#include "hxcommon/UiPrompt.h"

CANCollectorSignalWidget::CANCollectorSignalWidget(QWidget* parent)
    : QGroupBox(tr("Signal Properties"), parent),
      m_name(new QLineEdit(this)),
      m_unit(new QLineEdit(this)),
      m_minimum(new QLineEdit(this)),
      m_maximum(new QLineEdit(this)),
      m_factor(new QLineEdit(this)),
      m_offset(new QLineEdit(this)),
      m_curveButton(new QPushButton(tr("Curve Configuration"), this)) {
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Signal Name:"), m_name);
    layout->addRow(tr("Unit:"), m_unit);
    layout->addRow(tr("Min Value:"), m_minimum);
    layout->addRow(tr("Max Value:"), m_maximum);
    layout->addRow(tr("Factor:"), m_factor);
    layout->addRow(tr("Offset:"), m_offset);
    layout->addRow(new QLabel(this), m_curveButton);

    // The values are read in the C locale, so the validator must accept
    // exactly that form ("1,5" would otherwise pass and be stored as 0).
    auto* validator = new QDoubleValidator(this);
    validator->setLocale(QLocale::c());
    for (QLineEdit* edit : {m_minimum, m_maximum, m_factor, m_offset})
        edit->setValidator(validator);
    // editingFinished comes on Return or on loss of focus, so half-typed text does not reach the
    // records.
    for (QLineEdit* edit : {m_name, m_unit, m_minimum, m_maximum, m_factor, m_offset})
        connect(edit, &QLineEdit::editingFinished, this, &CANCollectorSignalWidget::onPropertyChanged);
    connect(m_curveButton, &QPushButton::clicked, this, &CANCollectorSignalWidget::onCurveConfigClicked);
}

void CANCollectorSignalWidget::setSignal(const VCITool::SelectedSignalPointers& selection, int moduleType) {
    m_selection = selection;
    m_moduleType = moduleType;
    // Both pointers are needed, because the name lives in the config and the rest in the signal.
    // With either one null the form is emptied.
    if (!selection.signal || !selection.config) {
        clearSignal();
        return;
    }
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    const QSignalBlocker b1(m_name), b2(m_unit), b3(m_minimum), b4(m_maximum), b5(m_factor), b6(m_offset);
    m_name->setText(selection.config->new_name);
    m_unit->setText(selection.signal->unit);
    m_minimum->setText(number(selection.signal->minimum));
    m_maximum->setText(number(selection.signal->maximum));
    m_factor->setText(number(selection.signal->factor));
    m_offset->setText(number(selection.signal->offset));
}

void CANCollectorSignalWidget::clearSignal() {
    // With the pointers dropped, an edit that finishes later finds nothing to write to.
    m_selection = {};
    for (QLineEdit* edit : {m_name, m_unit, m_minimum, m_maximum, m_factor, m_offset}) {
        const QSignalBlocker blocker(edit);
        edit->clear();
    }
}

// Neither setSignal nor clearSignal touches the button, so the caller has to set its state when
// the module changes.
void CANCollectorSignalWidget::setCurveEnabled(bool enabled) {
    m_curveButton->setEnabled(enabled);
}

void CANCollectorSignalWidget::onPropertyChanged() {
    if (!m_selection.signal || !m_selection.config)
        return;
    m_selection.config->new_name = m_name->text();
    m_selection.signal->unit = m_unit->text();
    // An empty or unreadable text stores 0.
    m_selection.signal->minimum = m_minimum->text().toDouble();
    m_selection.signal->maximum = m_maximum->text().toDouble();
    m_selection.signal->factor = m_factor->text().toDouble();
    m_selection.signal->offset = m_offset->text().toDouble();
}

void CANCollectorSignalWidget::onCurveConfigClicked() {
    if (!m_selection.signal)
        return;
    CANCollectorCurveDialog dialog(m_moduleType, *m_selection.signal, this);
    // Passing the same selection again refills the fields from the record as it stands after the
    // dialog.
    if (Common::UiPrompt::instance().execDialog(dialog) == QDialog::Accepted)
        setSignal(m_selection, m_moduleType);
}

/*
 * Edits the three shared plot settings in spin boxes seeded from PlotConfig::instance(). On OK the
 * values go to the settings file first and reach the shared instance only if that succeeded, so a
 * failed save leaves the settings in use as they were. Cancel discards the edits. loadSettings()
 * goes the other way, from file to shared instance, and needs no dialog object.
 */
#include "plot/RTPlotConfigDialog.h"

#include "hxcommon/UiPrompt.h"
#include "plot/PlotConfig.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace RealTimePlot {

namespace {
// The dialog accepts a longer time window than a load keeps: the value acts
// at once and is clamped when the file is read again.
constexpr double DialogMaxTimeWindow = 259200.0;
} // namespace

RTPlotConfigDialog::RTPlotConfigDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Plot Configuration"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/settings.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    m_maxYAxisSpin = new QSpinBox(this);
    m_maxYAxisSpin->setObjectName(QStringLiteral("maxYAxisSpinBox"));
    m_maxYAxisSpin->setRange(PlotConfig::MinYAxis, PlotConfig::MaxYAxis);

    m_timeWindowSpin = new QDoubleSpinBox(this);
    m_timeWindowSpin->setObjectName(QStringLiteral("timeWindowSpinBox"));
    m_timeWindowSpin->setRange(PlotConfig::MinTimeWindow, DialogMaxTimeWindow);
    m_timeWindowSpin->setSuffix(QStringLiteral(" s"));
    // One decimal also limits the value itself: a configured 12.34 is rounded to 12.3 here, and
    // 12.3 is what a save writes.
    m_timeWindowSpin->setDecimals(1);

    m_maxPointsSpin = new QSpinBox(this);
    m_maxPointsSpin->setObjectName(QStringLiteral("maxPointsSpinBox"));
    m_maxPointsSpin->setRange(PlotConfig::MinPoints, PlotConfig::MaxPoints);
    m_maxPointsSpin->setSingleStep(1000);

    auto* form = new QFormLayout;
    form->addRow(tr("Max Y Axes:"), m_maxYAxisSpin);
    form->addRow(tr("Time Window:"), m_timeWindowSpin);
    form->addRow(tr("Max Points:"), m_maxPointsSpin);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_okButton = buttons->button(QDialogButtonBox::Ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    const PlotConfig& config = PlotConfig::instance();
    // The values must follow the setRange() calls above, because setValue() clamps to the current
    // range: a spin box still at its default maximum of 99 would turn 50000 points into 99.
    m_maxYAxisSpin->setValue(config.maxYAxis);
    m_timeWindowSpin->setValue(config.timeWindow);
    m_maxPointsSpin->setValue(config.maxPoints.load());

    // Connected after the values are set, so filling the form does not call onValueChanged(). OK
    // leads to onAccepted() rather than straight to accept(), because the save can fail.
    connect(buttons, &QDialogButtonBox::accepted, this, &RTPlotConfigDialog::onAccepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_maxYAxisSpin, qOverload<int>(&QSpinBox::valueChanged), this, &RTPlotConfigDialog::onValueChanged);
    connect(m_timeWindowSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &RTPlotConfigDialog::onValueChanged);
    connect(m_maxPointsSpin, qOverload<int>(&QSpinBox::valueChanged), this, &RTPlotConfigDialog::onValueChanged);
}

void RTPlotConfigDialog::loadSettings() {
    loadPlotSettings(plotSettingsPath(), PlotConfig::instance());
}

QString RTPlotConfigDialog::saveSettings() {
    PlotSettingsValues values;
    values.maxYAxis = m_maxYAxisSpin->value();
    values.timeWindow = m_timeWindowSpin->value();
    values.maxPoints = m_maxPointsSpin->value();
    const QString error = savePlotSettings(plotSettingsPath(), values);
    if (!error.isEmpty())
        return error;

    PlotConfig& config = PlotConfig::instance();
    config.maxYAxis = values.maxYAxis;
    config.timeWindow = values.timeWindow;
    config.maxPoints.store(values.maxPoints);
    return QString();
}

void RTPlotConfigDialog::onAccepted() {
    const QString error = saveSettings();
    if (!error.isEmpty()) {
        Common::UiPrompt::critical(this, tr("Configuration Error"), tr("Failed to save configuration: %1").arg(error));
        // Without accept() the dialog stays open with the entered values, so the user can try
        // again or cancel.
        return;
    }
    accept();
}

// Takes no argument so that the int and double signals can share it; it reads all three boxes
// because the OK button depends on them together.
void RTPlotConfigDialog::onValueChanged() {
    const double window = m_timeWindowSpin->value();
    const int axes = m_maxYAxisSpin->value();
    const int points = m_maxPointsSpin->value();
    m_okButton->setEnabled(window >= PlotConfig::MinTimeWindow && window <= DialogMaxTimeWindow &&
                           axes >= PlotConfig::MinYAxis && axes <= PlotConfig::MaxYAxis &&
                           points >= PlotConfig::MinPoints && points <= PlotConfig::MaxPoints);
}

} // namespace RealTimePlot

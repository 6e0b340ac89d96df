/*
 * Turns two points typed by the user into a line, previews it in a chart and keeps the conversion
 * computed from it. The points start from the curve stored for the module type. Each text change
 * runs onInputChanged, which updates chart and conversion together once the four numbers parse.
 * accept copies the conversion into the caller's signal, which is held by reference and must
 * outlive the dialog.
 */
#include "collector/ui/CANCollectorCurveDialog.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

#include "collector/CANCollectorSettings.h"
#include "dbc/DbcSignal.h"

using namespace QtCharts;

namespace {
// Gives null when the chart has no axis in that direction or the first one is not a value axis, so
// callers test the result.
QValueAxis* firstAxis(QChart* chart, Qt::Orientation orientation) {
    const auto axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}
} // namespace

CANCollectorCurveDialog::CANCollectorCurveDialog(int moduleType, DbcSignal& signal, QWidget* parent)
    : QDialog(parent),
      m_moduleType(moduleType),
      m_signal(signal),
      m_chart(new QChart),
      m_series(new QLineSeries),
      // Built with its chart: a default view makes a chart of its own that
      // setChart would release without deleting.
      m_chartView(new QChartView(m_chart, this)),
      m_startX(new QLineEdit(this)),
      m_startY(new QLineEdit(this)),
      m_endX(new QLineEdit(this)),
      m_endY(new QLineEdit(this)) {
    setWindowTitle(tr("Curve Configuration Plot (%1)").arg(signal.name));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(600, 400);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    auto* points = new QHBoxLayout;
    const auto addPoint = [&](const QString& label, QLineEdit* edit) {
        points->addWidget(new QLabel(label, this));
        edit->setFixedWidth(80);
        auto* validator = new QDoubleValidator(edit);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
        points->addWidget(edit);
    };
    addPoint(tr("Start X:"), m_startX);
    addPoint(tr("Start Y:"), m_startY);
    points->addSpacing(20);
    addPoint(tr("End X:"), m_endX);
    addPoint(tr("End Y:"), m_endY);
    points->addStretch();
    layout->addLayout(points);

    // The series has to be in the chart before createDefaultAxes(), which makes axes for the
    // series already added.
    m_chart->addSeries(m_series);
    m_chart->legend()->hide();
    m_chart->createDefaultAxes();
    m_chartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_chartView, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept() is virtual, so this connection reaches the override below, which writes the signal
    // before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A module type without stored settings starts from the default values of the curve structure.
    VCITool::CANCollectorCurve curve;
    const auto& types = VCITool::CANCollectorSettings::getInstance().typeSettings;
    const auto entry = types.find(moduleType);
    if (entry != types.end())
        curve = entry->second.curve;
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    m_startX->setText(number(curve.startX));
    m_startY->setText(number(curve.startY));
    m_endX->setText(number(curve.endX));
    m_endY->setText(number(curve.endY));
    // Connected after the four texts are set, so the half-filled form is not evaluated. The one
    // call that follows draws the first preview and sets m_conversion.
    for (QLineEdit* edit : {m_startX, m_startY, m_endX, m_endY})
        connect(edit, &QLineEdit::textChanged, this, &CANCollectorCurveDialog::onInputChanged);
    onInputChanged();
}

void CANCollectorCurveDialog::onInputChanged() {
    VCITool::CANCollectorCurve curve;
    double* values[] = {&curve.startX, &curve.startY, &curve.endX, &curve.endY};
    QLineEdit* edits[] = {m_startX, m_startY, m_endX, m_endY};
    // The values go into a local curve first, so input such as a lone "-" changes neither the
    // chart nor m_conversion.
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *values[i] = edits[i]->text().toDouble(&ok);
        if (!ok)
            return; // the preview and the last values stay
    }
    m_series->replace(QVector<QPointF>{{curve.startX, curve.startY}, {curve.endX, curve.endY}});
    if (QValueAxis* x = firstAxis(m_chart, Qt::Horizontal)) {
        x->setTitleText(m_moduleType == VCITool::ModuleTypeFrequency ? tr("Frequency (Hz)") : tr("Voltage (mV)"));
        // A range needs its smaller end first, but a curve may fall: start Y 5 and end Y 1 give
        // the axis 1 to 5, while the series keeps its direction.
        x->setRange(std::min(curve.startX, curve.endX), std::max(curve.startX, curve.endX));
    }
    if (QValueAxis* y = firstAxis(m_chart, Qt::Vertical)) {
        y->setTitleText(m_signal.unit);
        y->setRange(std::min(curve.startY, curve.endY), std::max(curve.startY, curve.endY));
    }
    m_conversion = VCITool::curveConversion(curve);
}

QString CANCollectorCurveDialog::horizontalAxisTitle() const {
    const QValueAxis* axis = firstAxis(m_chart, Qt::Horizontal);
    return axis ? axis->titleText() : QString();
}

QString CANCollectorCurveDialog::verticalAxisTitle() const {
    const QValueAxis* axis = firstAxis(m_chart, Qt::Vertical);
    return axis ? axis->titleText() : QString();
}

// Uses m_conversion and not the fields, so text that does not parse at this moment leaves the last
// complete input in force.
void CANCollectorCurveDialog::accept() {
    m_signal.factor = m_conversion.factor;
    m_signal.offset = m_conversion.offset;
    m_signal.minimum = m_conversion.minimum;
    m_signal.maximum = m_conversion.maximum;
    QDialog::accept();
}

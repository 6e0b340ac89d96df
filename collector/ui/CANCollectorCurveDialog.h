#pragma once
// Derives a signal's factor, offset and limits from the two end points of a
// calibration curve and shows the line in a chart. The signal is changed
// only when the dialog is accepted.

#include <QDialog>

#include "collector/CANCollectorCurve.h"

class QLineEdit;
struct DbcSignal;
namespace QtCharts {
class QChart;
class QChartView;
class QLineSeries;
} // namespace QtCharts

class CANCollectorCurveDialog : public QDialog {
    Q_OBJECT
public:
    CANCollectorCurveDialog(int moduleType, DbcSignal& signal, QWidget* parent = nullptr);

    QLineEdit* startXEdit() const { return m_startX; }
    QLineEdit* startYEdit() const { return m_startY; }
    QLineEdit* endXEdit() const { return m_endX; }
    QLineEdit* endYEdit() const { return m_endY; }
    // The values of the last complete input.
    VCITool::CurveConversion conversion() const { return m_conversion; }
    QString horizontalAxisTitle() const;
    QString verticalAxisTitle() const;

    void accept() override;

private slots:
    void onInputChanged();

private:
    int m_moduleType;
    DbcSignal& m_signal;
    // Declared before the view, which is built with it.
    QtCharts::QChart* m_chart;
    QtCharts::QLineSeries* m_series;
    QtCharts::QChartView* m_chartView;
    QLineEdit* m_startX;
    QLineEdit* m_startY;
    QLineEdit* m_endX;
    QLineEdit* m_endY;
    VCITool::CurveConversion m_conversion;
};

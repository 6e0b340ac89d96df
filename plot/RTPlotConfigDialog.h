#pragma once
// "Plot Configuration": edits the shared plot settings and writes them to
// the settings file on OK.

#include <QDialog>

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;

namespace RealTimePlot {

class RTPlotConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit RTPlotConfigDialog(QWidget* parent = nullptr);

    // Reads the settings file into PlotConfig::instance().
    static void loadSettings();

    // Writes the form's values to the file and, when that worked, to
    // PlotConfig. Returns the reason of a failure, empty on success.
    QString saveSettings();

private slots:
    void onAccepted();
    void onValueChanged();

private:
    QSpinBox* m_maxYAxisSpin = nullptr;
    QDoubleSpinBox* m_timeWindowSpin = nullptr;
    QSpinBox* m_maxPointsSpin = nullptr;
    QPushButton* m_okButton = nullptr;
};

} // namespace RealTimePlot

#pragma once
// Edits the signal selected in the module panel: its exported name, unit,
// limits and linear conversion, written back as soon as an edit finishes;
// opens the curve dialog for Voltage and Frequency modules.

#include <QGroupBox>

#include "collector/CANCollectorTypes.h"

class QLineEdit;
class QPushButton;

class CANCollectorSignalWidget : public QGroupBox {
    Q_OBJECT
public:
    explicit CANCollectorSignalWidget(QWidget* parent = nullptr);

    void setSignal(const VCITool::SelectedSignalPointers& selection, int moduleType);
    void clearSignal();
    void setCurveEnabled(bool enabled);

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* unitEdit() const { return m_unit; }
    QLineEdit* minimumEdit() const { return m_minimum; }
    QLineEdit* maximumEdit() const { return m_maximum; }
    QLineEdit* factorEdit() const { return m_factor; }
    QLineEdit* offsetEdit() const { return m_offset; }
    QPushButton* curveButton() const { return m_curveButton; }

public slots:
    void onPropertyChanged();
    void onCurveConfigClicked();

private:
    VCITool::SelectedSignalPointers m_selection;
    int m_moduleType = 1;
    QLineEdit* m_name;
    QLineEdit* m_unit;
    QLineEdit* m_minimum;
    QLineEdit* m_maximum;
    QLineEdit* m_factor;
    QLineEdit* m_offset;
    QPushButton* m_curveButton;
};

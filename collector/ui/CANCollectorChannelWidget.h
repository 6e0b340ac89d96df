#pragma once
// Edits the selected signal's channel codes: input channel, measure range and
// output voltage. Each code is the row of the chosen entry.

#include <QGroupBox>

#include "collector/CANCollectorTypes.h"

class QComboBox;

class CANCollectorChannelWidget : public QGroupBox {
    Q_OBJECT
public:
    explicit CANCollectorChannelWidget(QWidget* parent = nullptr);

    void setSignal(const VCITool::SelectedSignalPointers& selection);
    void clearSignal();

    QComboBox* channelBox() const { return m_channel; }
    QComboBox* measureRangeBox() const { return m_measureRange; }
    QComboBox* outputVoltageBox() const { return m_outputVoltage; }

public slots:
    void onPropertyChanged();

private:
    VCITool::SelectedSignalPointers m_selection;
    QComboBox* m_channel;
    QComboBox* m_measureRange;
    QComboBox* m_outputVoltage;
};

#pragma once
// "CAN FD Advanced Configuration": edits one CAN channel's bit-timing
// segments and terminal resistor in the channel store. Nothing is sent to
// the device here; the device layer sends the values when the channel opens.

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class HxVciConfigManager;
struct HxVciCanChannelConfig;

class HxVciCanConfigDialog : public QDialog {
    Q_OBJECT
public:
    HxVciCanConfigDialog(int deviceIndex, int channel, QWidget* parent = nullptr);

    // False when the channel's record was missing: the dialog must not run
    // (the "Failed to get CAN configuration" box has been shown).
    bool isLoaded() const { return m_loaded; }

    QSpinBox* nominalSeg1Box() const { return m_nominalSeg1; }
    QSpinBox* nominalSeg2Box() const { return m_nominalSeg2; }
    QSpinBox* dataSeg1Box() const { return m_dataSeg1; }
    QSpinBox* dataSeg2Box() const { return m_dataSeg2; }
    QCheckBox* resistorBox() const { return m_resistor; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* nominalSamplePointLabel() const { return m_nominalSamplePoint; }
    QLabel* dataSamplePointLabel() const { return m_dataSamplePoint; }
    QLabel* nominalValidityLabel() const { return m_nominalValidity; }
    QLabel* dataValidityLabel() const { return m_dataValidity; }

private slots:
    void onApplyClicked();
    void onResetClicked();
    void updateSamplePoint();
    void validateTimingParameters();

private:
    void setupUi();
    HxVciCanChannelConfig* channelRecord();
    void showMissingRecord();

    QSpinBox* m_nominalSeg1 = nullptr;
    QSpinBox* m_nominalSeg2 = nullptr;
    QSpinBox* m_dataSeg1 = nullptr;
    QSpinBox* m_dataSeg2 = nullptr;
    QCheckBox* m_resistor = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_nominalSamplePoint = nullptr;
    QLabel* m_dataSamplePoint = nullptr;
    QLabel* m_nominalValidity = nullptr;
    QLabel* m_dataValidity = nullptr;
    HxVciConfigManager& m_store;
    int m_deviceIndex;
    int m_channel;
    uint32_t m_nominalRate = 500000;
    uint32_t m_dataRate = 2000000;
    bool m_loaded = false;
};

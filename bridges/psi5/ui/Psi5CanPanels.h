/*
 * Both panels follow the same life cycle: they start disabled at position -1, are pointed at a
 * record entry with setChannel or setSlot, and then edit that entry in place. They keep numbers
 * instead of pointers and ask the data manager again on each access, because the record can change
 * under them. The getters hand out the live editors, and a value changed through one runs the same
 * handlers as user input.
 */
#pragma once
// The editors of one PSI5 channel and one slot. Every change goes straight
// into the data manager's record; the send buttons only emit signals. A
// position the record does not hold shows nothing (panel disabled).

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace vci::psi5 {

class DataManager;
struct ChannelConfig;
struct SlotConfig;

class Psi5CanChannelPropertiesWidget : public QWidget {
    Q_OBJECT
public:
    Psi5CanChannelPropertiesWidget(DataManager* dataManager, QWidget* parent = nullptr);
    void setChannel(int channel_index);
    int channelIndex() const { return m_channel; }

    QComboBox* modeCombo() const { return m_mode; }
    QComboBox* enableCombo() const { return m_enable; }
    QComboBox* baudrateCombo() const { return m_baudrate; }
    QSpinBox* timeParameterSpin() const { return m_timePar; }
    QSpinBox* pulseVoltageSpin() const { return m_pulseVoltage; }
    QDoubleSpinBox* quiescentCurrentSpin() const { return m_quiescent; }
    QDoubleSpinBox* sinkCurrentSpin() const { return m_sink; }
    QPushButton* configureButton() const { return m_configure; }

signals:
    // Emitted only while the record holds the current channel.
    void configureChannelClicked(int channel_index);

private:
    // The pointer leads into the record's channel list, so use it at once and do not keep it
    // across a change of the record.
    ChannelConfig* shown() const;

    // Not owned; the handlers use it on each edit, so it has to outlive the panel.
    DataManager* m_dataManager;
    int m_channel = -1;
    QComboBox* m_mode;
    QComboBox* m_enable;
    QComboBox* m_baudrate;
    QSpinBox* m_timePar;
    QSpinBox* m_pulseVoltage;
    QDoubleSpinBox* m_quiescent;
    QDoubleSpinBox* m_sink;
    QPushButton* m_configure;
};

class Psi5CanSlotPropertiesWidget : public QWidget {
    Q_OBJECT
public:
    // Equals the upper limit of the init count box. Change both together, or counted entries would
    // have no row.
    static constexpr int InitRows = 16;

    Psi5CanSlotPropertiesWidget(DataManager* dataManager, QWidget* parent = nullptr);
    void setSlot(int channel_index, int slot_index);
    // Fills the editors again for the current slot, for use after its record entry was changed
    // elsewhere; does nothing when there is no such entry.
    void loadSlot();
    int channelIndex() const { return m_channel; }
    int slotIndex() const { return m_slot; }

    QTabWidget* tabs() const { return m_tabs; }
    QSpinBox* messageLengthSpin() const { return m_messageLen; }
    QSpinBox* initIdNumsSpin() const { return m_initIdNums; }
    QComboBox* checkTypeCombo() const { return m_checkType; }
    QTableWidget* initTable() const { return m_table; }
    QSpinBox* statusValueSpin() const { return m_statusValue; }
    QSpinBox* sensorDataSpin() const { return m_sensorData; }
    QPushButton* configureButton() const { return m_configure; }
    QPushButton* sendDataButton() const { return m_sendData; }
    QPushButton* resetButton() const { return m_reset; }

signals:
    void configureSlotClicked(int channel_index, int slot_index);
    // Separate from configureSlotClicked, so the sensor value can be sent without repeating the
    // slot's configuration.
    void configureSlotDataClicked(int channel_index, int slot_index);

private slots:
    void updateTableState(int activeRowCount);
    void onResetSlotToDefaultsClicked();
    void onTableCellChanged(int row, int column);

private:
    SlotConfig* shown() const;
    void onInitIdNumsChanged(int count);

    DataManager* m_dataManager;
    int m_channel = -1;
    int m_slot = -1;
    QTabWidget* m_tabs;
    QSpinBox* m_messageLen;
    QSpinBox* m_dataLen;
    QSpinBox* m_initCycles;
    QSpinBox* m_initIdNums;
    QSpinBox* m_outputDelay;
    QComboBox* m_checkType;
    QComboBox* m_enable;
    QTableWidget* m_table;
    QSpinBox* m_statusValue;
    QSpinBox* m_statusMask;
    QSpinBox* m_sensorData;
    QPushButton* m_configure;
    QPushButton* m_sendData;
    QPushButton* m_reset;
};

} // namespace vci::psi5

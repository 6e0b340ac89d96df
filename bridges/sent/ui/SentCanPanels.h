#pragma once
// The SENT editor pages: one channel, or one sensor of a channel. Both edit
// the data manager's record in place as the user changes an editor, and send
// through the device's configure slots.

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class SentCanBridgeWindow;
class SentCanManualWindow;

namespace vci::sent {

class DataManager;
class Device;
struct SensorConfig;

class SentCanChannelPropertiesWidget : public QWidget {
    Q_OBJECT
public:
    SentCanChannelPropertiesWidget(DataManager* manager, Device* device, QWidget* parent = nullptr);

    // Shows one channel (0..3 and in the record) or, for any other index, none.
    void setChannel(int channel);
    int currentChannel() const { return m_channel; }

    QComboBox* modeCombo() const { return m_mode; }
    QComboBox* spcCombo() const { return m_spc; }
    QSpinBox* sensorCountSpin() const { return m_sensorCount; }
    QDoubleSpinBox* tickSpin() const { return m_tick; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* configureChannelButton() const { return m_configureChannel; }
    QPushButton* configureSensorsButton() const { return m_configureSensors; }

signals:
    void sensorCountChanged(int channel_index);
    void channelModeChanged(int channel_index);
    // A channel import is about to replace the channel's sensors.
    void aboutToReplaceChannel(int channel_index);

public slots:
    void onSpcModeChanged(int index);
    void onSensorCountChanged(int value);
    void onConfigureChannelClicked();
    void onConfigureSensorsClicked();
    void onImportClicked();
    void onExportClicked();

private:
    bool hasCurrent() const;
    void loadChannel();
    void applySensorCountRule();

    DataManager* m_manager;
    Device* m_device;
    int m_channel = -1;
    QComboBox* m_mode;
    QCheckBox* m_canTransfer;
    QComboBox* m_spc;
    QComboBox* m_polarity;
    QCheckBox* m_enable;
    QSpinBox* m_sensorCount;
    QDoubleSpinBox* m_tick;
    QSpinBox* m_syncTicks;
    QSpinBox* m_pulseTicks;
    QPushButton* m_import;
    QPushButton* m_export;
    QPushButton* m_configureChannel;
    QPushButton* m_configureSensors;
};

class SentCanSensorPropertiesWidget : public QWidget {
    Q_OBJECT
public:
    SentCanSensorPropertiesWidget(DataManager* manager, Device* device, QWidget* parent = nullptr);

    void setSensor(int channel, int sensor, uint8_t spcMode, uint8_t channelMode);
    // The record of the shown sensor, or null when the record lacks it.
    SensorConfig* currentSensorConfig();

    QSpinBox* nbNumSpin() const { return m_nbNum; }
    QSpinBox* fsMsgNumSpin() const { return m_fsMsgNum; }
    QSpinBox* slMsgNumSpin() const { return m_slMsgNum; }
    QSpinBox* messageLengthSpin() const { return m_messageLength; }
    QSpinBox* pulseWidthSpin() const { return m_pulseWidth; }
    QSpinBox* delayOutputSpin() const { return m_delayOutput; }
    QWidget* messageLengthRow() const { return m_messageLengthRow; }
    QWidget* pulseWidthRow() const { return m_pulseWidthRow; }
    QPushButton* configureSensorButton() const { return m_configureSensor; }
    QPushButton* configureManualButton() const { return m_configureManual; }
    QPushButton* configureBridgeButton() const { return m_configureBridge; }
    SentCanBridgeWindow* bridgeWindow() const { return m_bridgeWindow; }
    SentCanManualWindow* manualWindow() const { return m_manualWindow; }

public slots:
    void onConfigureSensorClicked();
    void onConfigureManualClicked();
    void onConfigureBridgeClicked();

private:
    void writeSplitTime();

    DataManager* m_manager;
    Device* m_device;
    int m_channel = -1;
    int m_sensor = -1;
    QSpinBox* m_nbNum;
    QSpinBox* m_fsMsgNum;
    QSpinBox* m_slMsgNum;
    QComboBox* m_dcc;
    QComboBox* m_rolling;
    QSpinBox* m_messageLength;
    QSpinBox* m_pulseWidth;
    QSpinBox* m_delayOutput;
    QWidget* m_messageLengthRow;
    QWidget* m_pulseWidthRow;
    QWidget* m_delayOutputRow;
    QPushButton* m_configureSensor;
    QPushButton* m_configureManual;
    QPushButton* m_configureBridge;
    SentCanManualWindow* m_manualWindow = nullptr;
    SentCanBridgeWindow* m_bridgeWindow = nullptr;
};

// Resizes an entry list to `count`, numbering the new entries by position.
template <typename Entry>
void resizeEntryList(std::vector<Entry>& list, int count) {
    const size_t old = list.size();
    list.resize(size_t(count));
    for (size_t i = old; i < list.size(); ++i)
        list[i].slot_index = uint8_t(i);
}

} // namespace vci::sent

#pragma once
// The bridge-offset generator of one SENT sensor: a waveform with its
// parameters, the offset it drives and the update interval. The settings
// live in the sensor's signal_config; the device runs the generation.

#include <QMainWindow>

#include <array>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace Common {
class SignalGenerator;
}

namespace vci::sent {
class DataManager;
class Device;
struct SensorConfig;

// A generator of waveform `type` (a Common::SignalType value) from the four
// fields of its page, mapped to the generator's parameter order (the Sine
// period becomes a phase step). Empty for a type without a waveform.
std::unique_ptr<Common::SignalGenerator> createBridgeGenerator(int type, const std::array<double, 4>& fields);
} // namespace vci::sent

class SentCanSignalGenerator : public QMainWindow {
    Q_OBJECT
public:
    SentCanSignalGenerator(int channel, int sensor, vci::sent::Device* device, vci::sent::DataManager* manager,
                           QWidget* parent = nullptr);

    QComboBox* typeCombo() const { return m_type; }
    QStackedWidget* pages() const { return m_pages; }
    QComboBox* targetCombo() const { return m_target; }
    QSpinBox* intervalSpin() const { return m_interval; }
    QPushButton* toggleButton() const { return m_toggle; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* descriptionLabel() const { return m_description; }
    // Field "p<index>" of the page shown, or null when the page lacks it.
    QDoubleSpinBox* field(int index) const;

public slots:
    void onTypeChanged(int index);
    void onToggleClicked();
    void onSaveClicked();
    void updateUiState(bool isRunning);
    void onDeviceSignalStateChanged(int ch, int sen, bool isRunning);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    vci::sent::SensorConfig* sensorRecord() const;
    void loadSettings();
    void storeSettings();
    std::array<double, 4> fieldValues() const;

    int m_channel;
    int m_sensor;
    vci::sent::Device* m_device;
    vci::sent::DataManager* m_manager;
    QComboBox* m_type;
    QLabel* m_description;
    QStackedWidget* m_pages;
    QComboBox* m_target;
    QSpinBox* m_interval;
    QPushButton* m_toggle;
    QPushButton* m_save;
};

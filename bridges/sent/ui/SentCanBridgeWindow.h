#pragma once
// The bridge setting of one SENT sensor: the acceptance filter, where Data A
// and Data B lie in the frame and how each is scaled. The editors hold the
// values; the record changes on Configure, Save and close.
//
// The window stays bound to the sensor it was made for. When the record is
// replaced (load, import) it reads its editors again; when its sensor is
// removed it hides without writing and refuses to configure or save.

#include <QMainWindow>

#include <array>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTabWidget;
class SentCanSignalGenerator;
class SentGlobalFilterWidget;
class SentVisualBitSelector;

namespace vci::sent {
class DataManager;
class Device;
struct BridgeConfig;
} // namespace vci::sent

class SentCanBridgeWindow : public QMainWindow {
    Q_OBJECT
public:
    // One data page ("Data A", "Data B").
    struct DataPage {
        QComboBox* format = nullptr;
        QGroupBox* rangeGroup = nullptr;
        SentVisualBitSelector* selector = nullptr;
        QLabel* rangeLabel = nullptr;
        QGroupBox* parameterGroup = nullptr;
        QDoubleSpinBox* multiplier = nullptr;
        QSpinBox* offset = nullptr;
        QSpinBox* max = nullptr;
        QSpinBox* min = nullptr;
        QSpinBox* delay = nullptr;
        QSpinBox* lowpass = nullptr;
        std::array<int, 4> range{}; // start nibble, start bit, stop nibble, stop bit
    };

    SentCanBridgeWindow(int channel, int sensor, vci::sent::DataManager* manager, vci::sent::Device* device,
                        QWidget* parent = nullptr);

    void loadFromConfig();
    void saveToConfig();
    bool isDetached() const { return m_detached; }

    SentGlobalFilterWidget* filter() const { return m_filter; }
    const DataPage& page(int index) const { return m_pages[size_t(index)]; }
    QTabWidget* tabs() const { return m_tabs; }
    SentCanSignalGenerator* generatorWindow() const { return m_generator; }

public slots:
    void onConfigureClicked();
    void onSaveClicked();
    void onSignalGeneratorClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* createDataPage(DataPage& page);
    vci::sent::BridgeConfig* bridgeRecord();
    bool refuseWhenDetached();
    void onRecordReplaced();
    void onSensorsChanged(int channel);
    void detach();

    int m_channel;
    int m_sensor;
    vci::sent::DataManager* m_manager;
    vci::sent::Device* m_device;
    bool m_detached = false;
    SentGlobalFilterWidget* m_filter;
    QTabWidget* m_tabs;
    std::array<DataPage, 2> m_pages;
    SentCanSignalGenerator* m_generator = nullptr;
};

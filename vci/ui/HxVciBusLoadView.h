#pragma once
// "Bus Load Monitor": for one device with open CAN channels, the host link's
// counters, the device's own counters and per open CAN channel the latest
// bus-load report. Polls once a second; built once and shown again.

#include <QDialog>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;
class HxVciConfigManager;

class HxVciBusLoadView : public QDialog {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 1000;

    explicit HxVciBusLoadView(QWidget* parent = nullptr);
    ~HxVciBusLoadView() override;

    int selectedDevice() const { return m_selectedDevice; }
    QListWidget* deviceList() const { return m_deviceList; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    QLabel* pcCounterLabel() const { return m_pcLabel; }
    QLabel* deviceCounterLabel() const { return m_deviceLabel; }
    QTableWidget* channelTable() const { return m_table; }
    QLabel* clockLabel() const { return m_clockLabel; }

public slots:
    // Public so a test runs a poll without waiting for the timer.
    void updateBusLoadInfo();

private slots:
    void updateDeviceList();
    void onDeviceSelected(int row);
    void updateCurrentTime();

private:
    void setupUi();
    void refresh(int deviceIndex);
    std::vector<int> openCanChannels(int deviceIndex) const;
    void clearStatistics();

    HxVciConfigManager& m_store;
    QTimer* m_timer = nullptr;
    int m_selectedDevice = -1;
    QListWidget* m_deviceList = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QLabel* m_pcLabel = nullptr;
    QLabel* m_deviceLabel = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_clockLabel = nullptr;
};

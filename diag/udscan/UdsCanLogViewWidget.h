#pragma once
// The raw CAN log under a diagnostic window: subscribes to the connected
// device's CAN batches while the window is connected and shows the frames of
// the session's identifiers on its channel (rows kept by
// UdsCanLogViewModel). The device thread only enqueues; two timers on the
// GUI thread drain (about 30 a second) and repaint (500 ms).
#include <QWidget>
#include <memory>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciDevice;
class HxVciDeviceManager;
class QPushButton;
class QTableView;
class QTimer;
class UdsCanDataManager;
class UdsCanLogViewModel;

class UdsCanLogViewWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDrainIntervalMs = 33; // about 30 repaints a second at most
    static constexpr int kRefreshIntervalMs = 500;

    // `devices` null: the process-wide device manager.
    UdsCanLogViewWidget(UdsCanDataManager* config, QWidget* parent = nullptr, HxVciDeviceManager* devices = nullptr);
    ~UdsCanLogViewWidget() override;

    UdsCanLogViewModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    QPushButton* clearButton() const { return m_clearButton; }
    bool isSubscribed() const { return m_device != nullptr; }

public slots:
    void subscribeToCanLogs();
    void unsubscribeFromCanLogs();
    // Device receive thread.
    void onRawCanMessagesReceived(const std::vector<_HxVciMessage>& messages);
    void onUpdateUi();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateVisibleRange(int scrollValue);

    UdsCanDataManager* m_config;
    HxVciDeviceManager* m_devices;
    UdsCanLogViewModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QPushButton* m_clearButton = nullptr;
    QTimer* m_drainTimer = nullptr;
    QTimer* m_refreshTimer = nullptr;
    std::shared_ptr<HxVciDevice> m_device;
};

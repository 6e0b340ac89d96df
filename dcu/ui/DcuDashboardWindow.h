#pragma once
// A top-level window with the status of up to six bound channels, refreshed
// from the data manager five times a second while it is shown.

#include <QList>
#include <QWidget>

class QGridLayout;
class QTimer;
class DcuChannelStatusWidget;
namespace DCUTest {
class DcuTestDataManager;
class DcuTestEngine;
} // namespace DCUTest

class DcuDashboardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int ChannelSlots = 6;
    static constexpr int RefreshIntervalMs = 200;

    explicit DcuDashboardWindow(QWidget* parent = nullptr);
    ~DcuDashboardWindow() override;

    const QList<DcuChannelStatusWidget*>& channelWidgets() const { return statusWidgets; }
    bool isRefreshing() const;

public slots:
    void updateAllStatuses();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    DCUTest::DcuTestEngine* engine;
    DCUTest::DcuTestDataManager* dataManager;
    QGridLayout* grid = nullptr;
    QTimer* refreshTimer = nullptr;
    QList<DcuChannelStatusWidget*> statusWidgets;
};

/*
 * Polls the data manager for bindings and statuses and spreads them over a fixed grid of channel
 * widgets. Showing the window starts its own refresh timer and sets the engine's status interval,
 * since the engine publishes the statuses read here; closing it stops both timers. Each refresh
 * starts from the manager's current data and keeps nothing for the next one.
 */
#include "dcu/ui/DcuDashboardWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QStyle>
#include <QTimer>

#include "dcu/DcuTestDataManager.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuChannelStatusWidget.h"

DcuDashboardWindow::DcuDashboardWindow(QWidget* parent)
    : QWidget(parent),
      engine(DCUTest::DcuTestEngine::getInstance()),
      dataManager(DCUTest::DcuTestDataManager::getInstance()) {
    setWindowTitle(tr("DCU Test Dashboard"));
    setWindowIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    setMinimumSize(640, 480);
    grid = new QGridLayout(this);
    grid->setSpacing(5);
    grid->setContentsMargins(5, 5, 5, 5);
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &DcuDashboardWindow::updateAllStatuses);
    for (int i = 0; i < ChannelSlots; ++i) {
        auto* widget = new DcuChannelStatusWidget(tr("Unbound"), this);
        // Three widgets to a row: slot 4 sits in row 1, column 1, both counted from 0.
        grid->addWidget(widget, i / 3, i % 3);
        statusWidgets.append(widget);
    }
}

DcuDashboardWindow::~DcuDashboardWindow() = default;

bool DcuDashboardWindow::isRefreshing() const { return refreshTimer->isActive(); }

void DcuDashboardWindow::showEvent(QShowEvent* event) {
    engine->setStatusInterval(DCUTest::DcuTestEngine::StatusIntervalMs);
    refreshTimer->start(RefreshIntervalMs);
    // Fills the widgets at once instead of after the first 200 ms.
    updateAllStatuses();
    QWidget::showEvent(event);
}

void DcuDashboardWindow::closeEvent(QCloseEvent* event) {
    refreshTimer->stop();
    engine->stopStatusTimer();
    QWidget::closeEvent(event);
}

void DcuDashboardWindow::updateAllStatuses() {
    const auto statuses = dataManager->getStatuses();
    const auto bindings = dataManager->getBindings();
    // Bindings fill the slots in their own order, so when one is removed the later ones move up.
    // Bindings past the sixth slot are not shown.
    auto binding = bindings.cbegin();
    for (int i = 0; i < statusWidgets.size(); ++i) {
        DcuChannelStatusWidget* widget = statusWidgets[i];
        if (binding == bindings.cend()) {
            widget->setChannelName(tr("Unbound"));
            widget->setEnabled(false);
            widget->updateStatus(DCUTest::ChannelStatus());
            continue;
        }
        const DCUTest::ChannelKey key = binding->first;
        ++binding;
        widget->setChannelName(DCUTest::channelKeyToText(key));
        widget->setEnabled(true);
        const auto status = statuses.find(key);
        // A bound channel without a published status appears as Not Run.
        widget->updateStatus(status != statuses.end() ? status->second : DCUTest::ChannelStatus());
    }
}

/*
 * Builds the log table with its Clear button and ties it to one device at a time. A successful
 * subscribe hands the session to the model's filter, starts both timers and only then registers
 * the device callback. Batches pass from that callback into the model's queue and become rows when
 * the drain timer fires. Scrolling and resizing report the view's geometry back to the model,
 * which decides from it which rows to repaint and whether the view stays at the end.
 */
#include "diag/udscan/UdsCanLogViewWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "diag/udscan/UdsCanDataManager.h"
#include "diag/udscan/UdsCanLogViewModel.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

UdsCanLogViewWidget::UdsCanLogViewWidget(UdsCanDataManager* config, QWidget* parent, HxVciDeviceManager* devices)
    : QWidget(parent), m_config(config), m_devices(devices ? devices : &HxVciDeviceManager::getInstance()) {
    m_model = new UdsCanLogViewModel(this, m_devices);
    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->verticalHeader()->setVisible(false);
    m_view->setAlternatingRowColors(true);
    m_view->setShowGrid(false);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setColumnWidth(0, 140);
    m_view->setColumnWidth(1, 40);
    m_view->setColumnWidth(2, 90);
    m_view->setColumnWidth(3, 40);
    // The model estimates the visible window from its own row height, so the rows are fixed at
    // exactly that height; with another height the estimate would miss the rows on screen.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_model->rowHeight());
    m_drainTimer = new QTimer(this);
    m_refreshTimer = new QTimer(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(tr("Raw CAN Log"), this);
    outer->addWidget(group);
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(3);
    layout->addWidget(m_view);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_clearButton = new QPushButton(QIcon(QStringLiteral(":/resource/clear.png")), tr("Clear"), group);
    row->addWidget(m_clearButton);
    layout->addLayout(row);

    connect(m_clearButton, &QPushButton::clicked, m_model, &UdsCanLogViewModel::onClear);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { updateVisibleRange(value); });
    connect(m_drainTimer, &QTimer::timeout, m_model, &UdsCanLogViewModel::processQueue);
    connect(m_refreshTimer, &QTimer::timeout, this, &UdsCanLogViewWidget::onUpdateUi);
}

// Must unsubscribe before the base class deletes the children, because the device callback still
// uses m_model.
UdsCanLogViewWidget::~UdsCanLogViewWidget() {
    unsubscribeFromCanLogs();
}

// Drops an earlier subscription first, so calling this twice leaves one callback. When the device
// is not found, the timers stay stopped and isSubscribed() returns false.
void UdsCanLogViewWidget::subscribeToCanLogs() {
    unsubscribeFromCanLogs();
    const UdsSessionConfig& session = m_config->getSessionConfig();
    std::shared_ptr<HxVciDevice> device = m_devices->getDevice(session.deviceIndex);
    if (!device) {
        Common::UiPrompt::critical(this, tr("Error"),
                                   tr("Failed to get device handle for Device %1.").arg(session.deviceIndex));
        return;
    }
    m_device = device;
    m_model->setUiLogConfig(m_config->getUiLogConfig());
    m_model->setFilter(session);
    m_drainTimer->start(kDrainIntervalMs);
    m_refreshTimer->start(kRefreshIntervalMs);
    // Registered last, so the filter is in place before the first batch can arrive on the device
    // thread.
    m_device->subscribeCan(this, [this](const std::vector<_HxVciMessage>& messages) {
        onRawCanMessagesReceived(messages);
    });
}

void UdsCanLogViewWidget::unsubscribeFromCanLogs() {
    if (m_device) {
        // Once this returns the callback is never called again.
        m_device->unsubscribeCan(this);
        m_device.reset();
    }
    m_drainTimer->stop();
    m_refreshTimer->stop();
}

void UdsCanLogViewWidget::onRawCanMessagesReceived(const std::vector<_HxVciMessage>& messages) {
    m_model->enqueue(messages);
}

void UdsCanLogViewWidget::onUpdateUi() {
    m_model->refreshVisibleRows();
    if (m_model->isFollowing())
        m_view->scrollToBottom();
}

// A resize can change the viewport height without moving the scroll bar; valueChanged then stays
// silent, so the range is recomputed here.
void UdsCanLogViewWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateVisibleRange(m_view->verticalScrollBar()->value());
}

void UdsCanLogViewWidget::updateVisibleRange(int scrollValue) {
    m_model->updateVisibleRange(m_view->viewport()->height(), scrollValue, m_view->verticalScrollBar()->maximum());
}

/*
 * Feeds CAN records through a filter and counters into an HxCanViewModel and shows them in a plain
 * table. appendMessages() queues the records that pass, onUpdateData() lets the model take them
 * in, and onUpdateUi() refreshes the visible rows. While the view is paused, all three do nothing.
 * Scrolling and resizing recompute which rows are visible, and a signal passes that on to the
 * model.
 */
#include "monitor/HxCanModelView.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>

HxCanModelView::HxCanModelView(QWidget* parent, uint8_t windowType, size_t queueLimit)
    : HxVciBaseViewWindow(windowType, parent) {
    m_model = new HxCanViewModel(this, queueLimit);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight());
    m_table->verticalHeader()->hide();
    m_table->setColumnHidden(5, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    connect(this, &HxVciBaseViewWindow::sigResetUi, m_model, &HxCanViewModel::onClear);
    connect(this, &HxVciBaseViewWindow::sigUpdateVisibleRow, m_model, &HxCanViewModel::onUpdateVisibleRow);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &HxCanModelView::updateVisibleRows);
    stopTimers(false);
}

// The teardown starts in this destructor because virtual calls still reach this class here; in the
// base destructor they no longer would.
HxCanModelView::~HxCanModelView() {
    beginTeardown();
}

void HxCanModelView::appendMessages(const std::vector<_HxVciMessage>& batch) {
    if (isPaused())
        return;
    // One snapshot serves the whole batch, so its records are all judged by the same filter.
    const auto filter = filterSnapshot();
    for (const auto& message : batch) {
        if (!passes(*filter, message))
            continue;
        _HxVciCanDataType frame;
        std::memcpy(&frame, message.payload, sizeof(frame));
        // Counted before queueing: a record the model refuses counts under its kind and as dropped
        // too.
        countRecord(frame.kind);
        if (!m_model->enqueueMessage(message))
            countDropped();
    }
}

void HxCanModelView::onUpdateData() {
    if (!isPaused())
        m_model->updateData();
}

void HxCanModelView::onUpdateUi() {
    if (isPaused())
        return;
    m_model->refreshVisibleRows();
    if (followBottom())
        m_table->scrollToBottom();
}

void HxCanModelView::updateVisibleRows(int scrollValue) {
    computeVisibleRows(m_model->rowCount(), m_table->viewport()->height(), scrollValue,
                       m_table->verticalScrollBar()->maximum());
}

void HxCanModelView::resizeEvent(QResizeEvent* event) {
    HxVciBaseViewWindow::resizeEvent(event);
    computeVisibleRowsAfterResize(m_model->rowCount(), m_table->viewport()->height(),
                                  m_table->verticalScrollBar()->value(), m_table->verticalScrollBar()->maximum());
}

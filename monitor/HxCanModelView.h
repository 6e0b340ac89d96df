#pragma once
// A CAN-family trace view reduced to its data path: filter, counters and an
// HxCanViewModel fed by the view timers, with a plain table to show it. The
// full CAN view adds its form, recording and export on top; tests and
// benchmarks use this one to drive the whole road headless.

#include "monitor/HxCanViewModel.h"
#include "monitor/HxVciBaseViewWindow.h"

class QTableView;

class HxCanModelView : public HxVciBaseViewWindow {
    Q_OBJECT
public:
    explicit HxCanModelView(QWidget* parent = nullptr, uint8_t windowType = HxVciWindowCan,
                            size_t queueLimit = HxVciMessageQueue::DefaultLimit);
    ~HxCanModelView() override;

    HxCanViewModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }

    void stopRecorder() override {}
    void appendMessages(const std::vector<_HxVciMessage>& batch) override;

public slots:
    void onUpdateData() override;
    void onUpdateUi() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateVisibleRows(int scrollValue);

    HxCanViewModel* m_model = nullptr;
    QTableView* m_table = nullptr;
};

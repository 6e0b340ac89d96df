#pragma once
// The form and behaviour shared by the raw trace views (CAN, LIN): tool bar
// with device filter, fold, pause, clear, recording, save and filter row,
// the trace table, the counter status line and the context menu. A bus view
// supplies its model, its recording window, how it counts a record and the
// few places where the buses differ (TableLayout).

#include <QModelIndex>
#include <QString>
#include <memory>
#include <vector>

#include "monitor/HxVciBaseViewWindow.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class HxVciTraceTableModel;

namespace Common {
class LoggerWindowBase;
}

class HxVciTraceTableWindow : public HxVciBaseViewWindow {
    Q_OBJECT
public:
    struct TableLayout {
        std::vector<int> columnWidths;   // by column from 0
        std::vector<QString> columnSamples; // the widest text of a column, where known
        int hiddenColumn = -1;
        int dataColumn = 0;    // what "Copy Data" copies
        bool saveAsAsc = true; // the save dialog offers ASC
    };

    ~HxVciTraceTableWindow() override;

    HxVciTraceTableModel* traceModel() const { return m_model; }
    Common::LoggerWindowBase* recordingWindow() const { return m_logger; }
    QTableView* tableView() const { return m_tableView; }
    QPushButton* pauseButton() const { return m_buttonPause; }
    QCheckBox* foldBox() const { return m_checkBoxFold; }
    QWidget* filterRow() const { return m_widgetFilter; }
    QLabel* statusLabel() const { return m_lableStatus; }
    QPushButton* button(const char* objectName) const;

    void stopRecorder() override;
    void appendMessages(const std::vector<_HxVciMessage>& batch) override;
    uint64_t passedOverCount() const override;

    // The context menu for a point of the table's viewport; null when no
    // cell lies under it. The caller owns it.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& pos);

    void togglePause();
    void clearWithConfirmation();
    void save();
    void toggleFilterRow();

public slots:
    void onUpdateData() override;
    void onUpdateUi() override;
    void onShowContextMenu(const QPoint& pos);

protected:
    HxVciTraceTableWindow(uint8_t windowType, const char* objectName, QWidget* parent);
    // Called by the bus view's constructor once model and recording window
    // exist; starts the timers last.
    void setUpView(HxVciTraceTableModel* model, Common::LoggerWindowBase* logger, const TableLayout& layout);
    // Raises the counters for one accepted record.
    virtual void countMessage(const _HxVciMessage& message) = 0;

    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    void setUpTable();
    void updateVisibleRows(int scrollValue);

    HxVciTraceTableModel* m_model = nullptr;
    Common::LoggerWindowBase* m_logger = nullptr;
    TableLayout m_layout;
    QPushButton* m_buttonDevices = nullptr;
    QCheckBox* m_checkBoxFold = nullptr;
    QPushButton* m_buttonPause = nullptr;
    QPushButton* m_buttonClear = nullptr;
    QPushButton* m_buttonRecord = nullptr;
    QPushButton* m_buttonSave = nullptr;
    QPushButton* m_buttonFilter = nullptr;
    QWidget* m_widgetFilter = nullptr;
    QTableView* m_tableView = nullptr;
    QLabel* m_lableStatus = nullptr;
};

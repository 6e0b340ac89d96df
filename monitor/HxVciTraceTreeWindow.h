#pragma once
// The form and behaviour shared by the decoded trace views (DBC, LDF): tool
// bar with device filter, pause, clear, import of a database file, analysis,
// recording and save; the trace tree; the counter status line with the
// bound file at its right; and the context menu by row kind. A bus view
// supplies its model, its recording window, how it counts a record, how it
// imports a file and the few places where the buses differ (TreeLayout).

#include <QModelIndex>
#include <QString>
#include <memory>
#include <vector>

#include "hxcommon/ElidedLabel.h"
#include "monitor/HxVciBaseViewWindow.h"

class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class HxVciTraceTreeModel;

namespace Common {
class LoggerWindowBase;
}

class HxVciTraceTreeWindow : public HxVciBaseViewWindow {
    Q_OBJECT
public:
    struct TreeLayout {
        std::vector<int> columnWidths;   // by column from 0; 0 leaves a column as it is
        std::vector<QString> columnSamples; // the widest text of a column, where known
        std::vector<int> hiddenColumns;
        int dataColumn = 0;       // what "Copy Data" copies; takes the spare width
        uint8_t analysisType = 0; // the bus of sigAddAnalysisSignal
        const char* importButtonName = "";
        QString importButtonText;
        QString importIcon;
        QString importMenuText;
        const char* fileLabelName = "";
        QString fileLabelText;
    };

    ~HxVciTraceTreeWindow() override;

    HxVciTraceTreeModel* treeModel() const { return m_model; }
    Common::LoggerWindowBase* recordingWindow() const { return m_logger; }
    QTreeView* treeView() const { return m_treeView; }
    QPushButton* pauseButton() const { return m_buttonPause; }
    QLabel* statusLabel() const { return m_lableStatus; }
    // Shows the bound file's path (elided where it does not fit).
    Common::ElidedLabel* fileLabel() const { return m_fileLabel; }
    // The database file the view decodes with (empty before one is bound).
    QString boundFile() const { return m_boundFile; }
    QPushButton* button(const char* objectName) const;

    void stopRecorder() override;
    void appendMessages(const std::vector<_HxVciMessage>& batch) override;

    // The context menu for a point of the tree's viewport; null when no row
    // lies under it. The caller owns it.
    std::unique_ptr<QMenu> contextMenuAt(const QPoint& pos);

    void togglePause();
    void clearWithConfirmation();
    void save();
    // Hands the current signal row, with the view's database file, to the
    // signal analysis; nothing for any other row.
    void addCurrentSignalToAnalysis();
    void expandAll();
    void collapseAll();

signals:
    void sigAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName, QString databasePath);

public slots:
    void onUpdateData() override;
    void onUpdateUi() override;
    void onShowContextMenu(const QPoint& pos);

protected:
    HxVciTraceTreeWindow(uint8_t windowType, const char* objectName, QWidget* parent);
    // Called by the bus view's constructor once model and recording window
    // exist; the caller binds its file next and starts the timers last.
    void setUpView(HxVciTraceTreeModel* model, Common::LoggerWindowBase* logger, const TreeLayout& layout);
    // Raises the counters for one accepted record.
    virtual void countMessage(const _HxVciMessage& message) = 0;
    // Runs the import dialog and binds the imported file.
    virtual void importDatabase() = 0;
    void showBoundFile(const QString& path);
    // The managers read their saved files in the background at start-up, so
    // a view built meanwhile finds no file, or no binding yet. Until the view
    // decodes with a file, each UI tick asks the manager again.
    virtual void retryBinding() {}

    void resizeEvent(QResizeEvent* event) override;

private:
    void buildForm();
    void setUpTree();
    void updateVisibleRows(int scrollValue);
    // The rows the tree shows, read from the tree itself: with rows expanded
    // the scroll bar counts child rows too.
    void publishShownRows();
    void onExpanded(const QModelIndex& index, bool expanded);

    HxVciTraceTreeModel* m_model = nullptr;
    Common::LoggerWindowBase* m_logger = nullptr;
    TreeLayout m_layout;
    QPushButton* m_buttonDevices = nullptr;
    QPushButton* m_buttonPause = nullptr;
    QPushButton* m_buttonClear = nullptr;
    QPushButton* m_buttonImport = nullptr;
    QPushButton* m_buttonAnalysis = nullptr;
    QPushButton* m_buttonRecord = nullptr;
    QPushButton* m_buttonSave = nullptr;
    QTreeView* m_treeView = nullptr;
    QLabel* m_lableStatus = nullptr;
    Common::ElidedLabel* m_fileLabel = nullptr;
    QString m_boundFile;
};

#pragma once
// Picks LIN signals for plotting: the frames of an LDF frame table as a
// tree of frames and their signals with check boxes, four filters with
// completion, and the checked signals as (frame id, signal name) pairs.

#include "dbc/ui/DbcMessageSelectDialog.h"
#include "ldf/LdfData.h"

#include <QDialog>
#include <vector>

class QCompleter;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class LdfSelectDialog : public QDialog {
    Q_OBJECT
public:
    // `frames` is not owned and must outlive the dialog.
    explicit LdfSelectDialog(const LdfFrameMap* frames, QWidget* parent = nullptr);
    ~LdfSelectDialog() override;

    void setSelectedSignals(const std::vector<SelectedSignal>& selected);
    std::vector<SelectedSignal> selectedSignals() const;

    // For tests.
    QTreeWidget* tree() const { return m_tree; }

private slots:
    void onFilterChanged();
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void updateCompleter();

private:
    void setupUi();
    void populate();
    void setAllCheckStates(Qt::CheckState state);
    bool anySignalChecked() const;

    QLineEdit* m_frameNameFilter = nullptr;
    QLineEdit* m_frameIdFilter = nullptr;
    QLineEdit* m_publisherFilter = nullptr;
    QLineEdit* m_signalNameFilter = nullptr;
    QPushButton* m_addButton = nullptr;
    QTreeWidget* m_tree = nullptr;
    const LdfFrameMap* m_frames = nullptr;
    QCompleter* m_frameNameCompleter = nullptr;
    QCompleter* m_frameIdCompleter = nullptr;
    QCompleter* m_publisherCompleter = nullptr;
    QCompleter* m_signalNameCompleter = nullptr;
};

#pragma once
// Lists the plotted signals with check boxes; accepted with the rows to
// remove checked.

#include "dbc/ui/DbcMessageSelectDialog.h"

#include <QDialog>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class RemoveSignalDialog : public QDialog {
    Q_OBJECT
public:
    RemoveSignalDialog(const std::vector<SelectedSignal>& plotted, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QPushButton* removeButton() const { return m_removeButton; }
    // The checked rows, in row order.
    std::vector<SelectedSignal> checkedSignals() const;

private slots:
    void onItemChanged(QTreeWidgetItem* item, int column);

private:
    void setupUi();
    void setAllCheckStates(Qt::CheckState state);

    QTreeWidget* m_tree = nullptr;
    QPushButton* m_removeButton = nullptr;
};

#pragma once
// Picks messages and signals of one DBC message map from a tree with four
// filter fields. The tree is the only store of the ticks; callers read the
// ticked messages or signals after an accepted dialog.

#include <QDialog>
#include <QTreeWidgetItem>

#include <cstdint>
#include <vector>

#include "dbc/DbcMessageMap.h"

class QCompleter;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// One ticked signal: the message (or LIN frame) identifier and the signal's
// name exactly as in the database.
struct SelectedSignal {
    uint32_t messageId = 0;
    QString signalName;

    bool operator==(const SelectedSignal& other) const {
        return messageId == other.messageId && signalName == other.signalName;
    }
};

// Sorts by the identifier in the user role when the tree sorts by its ID
// column, by text otherwise.
class DbcSortableTreeWidgetItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

class DbcMessageSelectDialog : public QDialog {
    Q_OBJECT
public:
    // `messages` is read only while the dialog is built.
    explicit DbcMessageSelectDialog(const DbcMessageMap* messages, QWidget* parent = nullptr);
    ~DbcMessageSelectDialog() override;

    // Checked or partly checked messages in tree order, hidden ones included.
    std::vector<uint32_t> getSelectedMessageIds() const;
    // Checked signals in tree order, hidden ones included.
    std::vector<SelectedSignal> getSelectedSignals() const;
    // Ticks the first signal of each given name under its message; unknown
    // identifiers and names are skipped. Never unticks anything.
    void setSelectedSignals(const std::vector<SelectedSignal>& selected);

private slots:
    void onFilterChanged();
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void onSelectAllClicked();
    void onDeselectAllClicked();

private:
    void buildForm();
    void populateTree();
    void setupCompleters();
    void setAllCheckState(Qt::CheckState state);
    void updateConfirmButton();

    const DbcMessageMap* m_messages;
    QLineEdit* m_nameFilter = nullptr;
    QLineEdit* m_idFilter = nullptr;
    QLineEdit* m_transmitterFilter = nullptr;
    QLineEdit* m_signalFilter = nullptr;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_confirmButton = nullptr;
    std::vector<QCompleter*> m_completers; // owned, no Qt parent
};

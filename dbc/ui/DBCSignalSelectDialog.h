#pragma once
// Picks signals of one DBC message map from a tree that shows each signal's
// layout, with a message and a signal filter. In single-message mode ticking
// anything in one message unticks every other message.

#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QTreeWidgetItem>

#include <cstdint>
#include <vector>

#include "dbc/DbcMessageMap.h"

class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// Message identifier -> full copies of its ticked signals, in tree order.
using DbcSignalSelection = QHash<uint32_t, std::vector<DbcSignal>>;
// Message identifier -> names of the signals to tick.
using DbcSignalPreselection = QHash<uint32_t, QStringList>;

// Signals compare their size and start bit numerically; messages their
// identifiers when sorted by ID; everything else by text.
class DbcSignalSortableItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;
};

class DBCSignalSelectDialog : public QDialog {
    Q_OBJECT
public:
    // `messages` must outlive the dialog and stay unchanged while it exists:
    // the result copies its records. A signal item finds its record by its
    // message identifier and position, never by address.
    DBCSignalSelectDialog(const DbcMessageMap* messages, int multiMessage, QWidget* parent = nullptr);
    ~DBCSignalSelectDialog() override;

    DbcSignalSelection getSelectedSignals() const;
    // Ticks the named signals (across several messages even in single-message
    // mode); unknown identifiers and names are skipped.
    void setSelectedSignals(const DbcSignalPreselection& preselection);

private slots:
    void onFilterChanged();
    void onTreeItemChanged(QTreeWidgetItem* item, int column);

private:
    void buildForm();
    void populateTree();
    void setupCompleters();
    void uncheckOtherMessages(QTreeWidgetItem* keep);
    void updateSelectionCount();
    const DbcSignal* signalOf(const QTreeWidgetItem* signalItem) const;

    const DbcMessageMap* m_messages;
    const int m_multiMessage;
    QLineEdit* m_messageFilter = nullptr;
    QLineEdit* m_signalFilter = nullptr;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_countLabel = nullptr;
    QPushButton* m_confirmButton = nullptr;
    std::vector<QCompleter*> m_completers; // owned, no Qt parent
};

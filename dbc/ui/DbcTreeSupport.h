#pragma once
// Helpers shared by the DBC selection trees.

#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <Qt>
#include <cstdint>

class QCompleter;

namespace DbcTree {

constexpr int IdRole = Qt::UserRole;

// "0X1A0": the identifier in hexadecimal, prefix included, upper-cased.
QString upperIdText(uint32_t id);

// A completer over the texts (duplicates removed, sorted case-insensitively)
// that matches anywhere in the text, case-insensitively. No Qt parent.
QCompleter* makeContainsCompleter(QStringList texts);

// A message item's state from its children: none Checked gives Unchecked,
// all Checked gives Checked, any other count PartiallyChecked.
Qt::CheckState stateFromChildren(const QTreeWidgetItem* message);

// Check states changed by the dialog itself: the tree's signals are blocked,
// so only user clicks reach the item-changed handlers, and so are its
// model's, so the view does not handle one change per item (thousands on a
// large database); the view repaints once at the end.
class BulkCheckChange {
public:
    explicit BulkCheckChange(QTreeWidget* tree) : m_tree(tree), m_treeBlocker(tree), m_modelBlocker(tree->model()) {}
    ~BulkCheckChange() { m_tree->viewport()->update(); }
    BulkCheckChange(const BulkCheckChange&) = delete;
    BulkCheckChange& operator=(const BulkCheckChange&) = delete;

private:
    QTreeWidget* m_tree;
    QSignalBlocker m_treeBlocker;
    QSignalBlocker m_modelBlocker;
};

// Sets every top-level item and every child to `state`.
void setAllItems(QTreeWidget* tree, Qt::CheckState state);

} // namespace DbcTree

#pragma once
// Helpers shared by the DBC selection trees.

#include <QString>
#include <QStringList>
#include <Qt>
#include <cstdint>

class QCompleter;
class QTreeWidget;
class QTreeWidgetItem;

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

// Sets every top-level item and every child to `state`.
void setAllItems(QTreeWidget* tree, Qt::CheckState state);

} // namespace DbcTree

/*
 * Gives the DBC selection trees their identifier text, search completer and check state handling
 * between messages and their signals.
 */
#include "dbc/ui/DbcTreeSupport.h"

#include <QCompleter>
#include <QTreeWidget>

namespace DbcTree {

QString upperIdText(uint32_t id) { return QStringLiteral("0x%1").arg(id, 0, 16).toUpper(); }

QCompleter* makeContainsCompleter(QStringList texts) {
    // This comparison is case-sensitive, so "Speed" and "SPEED" both stay in the list.
    texts.removeDuplicates();
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    auto* completer = new QCompleter(texts);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    return completer;
}

// Testing for zero first makes a message without children Unchecked rather than Checked. One
// Checked child of three gives PartiallyChecked.
Qt::CheckState stateFromChildren(const QTreeWidgetItem* message) {
    const int count = message->childCount();
    int checked = 0;
    for (int i = 0; i < count; ++i)
        checked += message->child(i)->checkState(0) == Qt::Checked;
    if (checked == 0)
        return Qt::Unchecked;
    return checked == count ? Qt::Checked : Qt::PartiallyChecked;
}

// Each call may raise an item change; callers can hold a BulkCheckChange to suppress these.
void setAllItems(QTreeWidget* tree, Qt::CheckState state) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* message = tree->topLevelItem(i);
        message->setCheckState(0, state);
        for (int j = 0; j < message->childCount(); ++j)
            message->child(j)->setCheckState(0, state);
    }
}

} // namespace DbcTree

#pragma once
// Clipboard copies of trace view contents: one cell, one row, or the
// selected rows of a table or tree view. Rows are tab-separated cell texts;
// child rows of a tree row follow it indented by four blanks.

#include <QModelIndex>
#include <QObject>
#include <functional>

class QAbstractItemModel;
class QAbstractItemView;
class QTableView;
class QTextStream;
class QTreeView;

class CommonCopyManager : public QObject {
    Q_OBJECT
public:
    static bool copyTableCell(QTableView* view, const QModelIndex& index, int column);
    static bool copyTreeCell(QTreeView* view, const QModelIndex& index, int column);
    static bool copyTableRow(QTableView* view, const QModelIndex& index);
    static bool copyTreeRow(QTreeView* view, const QModelIndex& index);
    static bool copyTableSelectedRows(QTableView* view);
    static bool copyTreeSelectedRows(QTreeView* view);

    // Cell texts of the index's row, columns of the model's root, tab
    // separated, "\n" at the end; four blanks first when indented.
    static void appendRowText(const QModelIndex& index, QTextStream& stream, const QAbstractItemModel* model,
                              bool indent);

private:
    static bool copySelectedRows(QAbstractItemView* view,
                                 const std::function<void(const QModelIndex&, QTextStream&)>& appendRow);
    static void appendTreeRowText(QTreeView* view, const QModelIndex& index, QTextStream& stream);
};

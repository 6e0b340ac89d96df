/*
 * Copies cells and rows of table and tree views to the clipboard as text. Each public copy
 * function checks its view and index first, and a false result means that the clipboard was left
 * alone. Row copies collect their text in a QTextStream over a local string and set the clipboard
 * once at the end. The two functions for selected rows share copySelectedRows and differ only in
 * the callback that writes one row.
 */
#include "trace/CommonCopyManager.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTextStream>
#include <QTreeView>

namespace {

// Builds the index anew from row and parent, so the column of the index passed in does not matter.
QString cellText(const QAbstractItemModel* model, const QModelIndex& index, int column) {
    return model->index(index.row(), column, index.parent()).data(Qt::DisplayRole).toString();
}

bool setClipboardText(const QString& text) {
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
    return true;
}

} // namespace

void CommonCopyManager::appendRowText(const QModelIndex& index, QTextStream& stream, const QAbstractItemModel* model,
                                      bool indent) {
    if (indent)
        stream << "    ";
    const int columns = model->columnCount();
    for (int column = 0; column < columns; ++column) {
        if (column)
            stream << '\t';
        stream << cellText(model, index, column);
    }
    stream << '\n';
}

void CommonCopyManager::appendTreeRowText(QTreeView* view, const QModelIndex& index, QTextStream& stream) {
    const QAbstractItemModel* model = view->model();
    // A child row is copied alone and without indent; only a top-level row brings its children
    // along.
    if (index.parent().isValid()) {
        appendRowText(index, stream, model, false);
        return;
    }
    // Qt models by convention hang children under column 0, so rowCount on an index of another
    // column would usually give 0.
    const QModelIndex first = model->index(index.row(), 0, index.parent());
    // Expanding comes before rowCount so that children a model adds on expansion are counted. The
    // row stays open in the view afterwards.
    view->expand(first);
    appendRowText(first, stream, model, false);
    const int children = model->rowCount(first);
    for (int row = 0; row < children; ++row)
        appendRowText(model->index(row, 0, first), stream, model, true);
}

bool CommonCopyManager::copyTableCell(QTableView* view, const QModelIndex& index, int column) {
    if (!view || !view->model() || !index.isValid())
        return false;
    return setClipboardText(cellText(view->model(), index, column));
}

bool CommonCopyManager::copyTreeCell(QTreeView* view, const QModelIndex& index, int column) {
    // Only cells of top-level rows can be copied; a child index gives false, although copyTreeRow
    // accepts one.
    if (!view || !view->model() || !index.isValid() || index.parent().isValid())
        return false;
    return setClipboardText(cellText(view->model(), index, column));
}

bool CommonCopyManager::copyTableRow(QTableView* view, const QModelIndex& index) {
    if (!view || !view->model() || !index.isValid())
        return false;
    QString text;
    QTextStream stream(&text);
    appendRowText(index, stream, view->model(), false);
    stream.flush();
    return setClipboardText(text);
}

bool CommonCopyManager::copyTreeRow(QTreeView* view, const QModelIndex& index) {
    if (!view || !view->model() || !index.isValid())
        return false;
    QString text;
    QTextStream stream(&text);
    appendTreeRowText(view, index, stream);
    stream.flush();
    return setClipboardText(text);
}

bool CommonCopyManager::copyTableSelectedRows(QTableView* view) {
    // view may be null here: the lambda uses it only when called, which is after copySelectedRows
    // has checked it.
    return copySelectedRows(view, [view](const QModelIndex& index, QTextStream& stream) {
        appendRowText(index, stream, view->model(), false);
    });
}

bool CommonCopyManager::copyTreeSelectedRows(QTreeView* view) {
    return copySelectedRows(view, [view](const QModelIndex& index, QTextStream& stream) {
        appendTreeRowText(view, index, stream);
    });
}

bool CommonCopyManager::copySelectedRows(QAbstractItemView* view,
                                         const std::function<void(const QModelIndex&, QTextStream&)>& appendRow) {
    if (!view || !view->model() || !view->selectionModel())
        return false;
    // selectedRows lists only rows selected across all columns, so a few single selected cells
    // give an empty list and false. The list is not sorted, so the text follows the selection's
    // order, which can differ from the view's.
    const QModelIndexList rows = view->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return false;
    QString text;
    QTextStream stream(&text);
    for (const QModelIndex& index : rows)
        appendRow(index, stream);
    stream.flush();
    return setClipboardText(text);
}

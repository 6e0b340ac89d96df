#pragma once
// Saving what a trace view's model holds as an ASC, CSV or TXT file. The
// file is written whole or not at all: a failed write leaves an existing
// file as it was and is reported as a failure.

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <functional>

class QAbstractItemModel;
class QTableView;
class QTextStream;
class QTreeView;
class QWidget;

class CommonFileManager : public QObject {
    Q_OBJECT
public:
    enum ExportFormat { Asc = 0, Csv = 1, Txt = 2 };

    // Ask for a file name (through the prompt seam) and write; true when written.
    static bool saveTableView(QTableView* view, QWidget* parent, bool allowAsc);
    static bool saveTreeView(QTreeView* view, QWidget* parent);

    static bool writeTableView(QTableView* view, const QString& fileName, int format);
    static bool writeTreeView(QTreeView* view, const QString& fileName, int format);
    static int formatFromFilter(const QString& filter);

    // ASC rows come from the records a CAN trace model hands out under
    // Common::TraceRecordRole, timed from the earliest exported record; a
    // row without a record is written from its display cells.
    static bool writeAsc(const QAbstractItemModel* model, QTextStream& stream, bool treeMode);
    static bool writeCsv(const QAbstractItemModel* model, QTextStream& stream, bool treeMode);
    static bool writeTxt(const QAbstractItemModel* model, QTextStream& stream, bool treeMode);
    static void writeChildRows(const QAbstractItemModel* model, const QModelIndex& parent, QTextStream& stream,
                               const QString& indent, int format);

    // A CSV cell: quoted, with doubled quotes, when it holds a comma or a quote.
    static QString csvQuoted(const QString& text);

private:
    static bool writeDelimited(const QAbstractItemModel* model, QTextStream& stream, bool treeMode, int format);
    static bool save(QWidget* parent, const QString& filter, const std::function<bool(const QString&, int)>& write);
    static bool writeFile(const QString& fileName, const std::function<bool(QTextStream&)>& write);
};

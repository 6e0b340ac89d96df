/*
 * Exports the model behind a table or tree view as text. The save functions ask for a name, derive
 * the format from the chosen filter and pass both to the matching write function, which opens the
 * file through writeFile and hands a stream to one format writer. The writers read the model, not
 * the view, and return false on failure, which makes writeFile discard the new content. CSV and
 * TXT share writeDelimited, while ASC has its own path built on binary records. All methods are
 * static, so no state is kept between calls.
 */
#include "trace/CommonFileManager.h"

#include <QByteArray>
#include <QSaveFile>
#include <QStringList>
#include <QTableView>
#include <QTextCodec>
#include <QTextStream>
#include <QTreeView>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "trace/TraceLogger.h"
#include "trace/TraceRecordRole.h"
#include "trace/TraceText.h"

namespace {

// Columns of the CAN trace view used when a row has no record.
enum CanColumn { TimeColumn = 1, ChannelColumn = 3, IdColumn = 4, DirColumn = 6, LengthColumn = 10, DataColumn = 11 };

// An invalid index gives an invalid variant and so an empty string, not an error.
QString cell(const QAbstractItemModel* model, int row, int column, const QModelIndex& parent = {}) {
    return model->index(row, column, parent).data(Qt::DisplayRole).toString();
}

bool recordOfRow(const QAbstractItemModel* model, int row, _HxVciMessage& message) {
    const QVariant value = model->index(row, 0).data(Common::TraceRecordRole);
    if (!value.isValid())
        return false;
    const QByteArray bytes = value.toByteArray();
    // The copy below needs exactly one whole record. Data of another size counts as no record, and
    // writeAsc then falls back to the display cells.
    if (bytes.size() != int(sizeof message))
        return false;
    std::memcpy(&message, bytes.constData(), sizeof message);
    return true;
}

// Cells "0.001000", "CAN1", "7F", "Rx", "2" and "01 02" become "0.001000 1  07F   Rx     d 2 01
// 02": the channel loses its prefix, the ID is padded to three digits and the direction to four
// characters.
QString displayAscLine(const QAbstractItemModel* model, int row) {
    const QString time = cell(model, row, TimeColumn);
    const QString channel = cell(model, row, ChannelColumn).remove("CAN").trimmed();
    const QString dir = cell(model, row, DirColumn).trimmed();
    if (dir.contains("Err", Qt::CaseInsensitive))
        return time + " " + channel + " ErrorFrame\n";
    // Passing all six texts in one arg call fills the places in a single pass, so a "%1" inside a
    // cell is not replaced in turn.
    return QString("%1 %2  %3   %4   d %5 %6\n")
        .arg(time, channel, cell(model, row, IdColumn).trimmed().rightJustified(3, '0'), dir.leftJustified(4, ' '),
             cell(model, row, LengthColumn).trimmed(), cell(model, row, DataColumn).trimmed());
}

} // namespace

// The match is case-sensitive and ASC is tested first, so a whole filter list naming ASC and CSV
// would give Asc. Pass a single filter; one that names neither, or an empty one, gives Txt.
int CommonFileManager::formatFromFilter(const QString& filter) {
    if (filter.contains("ASC"))
        return Asc;
    if (filter.contains("CSV"))
        return Csv;
    return Txt;
}

QString CommonFileManager::csvQuoted(const QString& text) {
    if (!text.contains(',') && !text.contains('"'))
        return text;
    QString doubled = text;
    doubled.replace("\"", "\"\"");
    return QString("\"%1\"").arg(doubled);
}

// False means either that the user cancelled or that writing failed; only a failure shows a
// message, and only when there is a parent.
bool CommonFileManager::save(QWidget* parent, const QString& filters,
                             const std::function<bool(const QString&, int)>& write) {
    QString selectedFilter;
    QString fileName =
        Common::UiPrompt::instance().saveFileName(parent, tr("Save File"), QString(), filters, &selectedFilter);
    if (fileName.isEmpty())
        return false;
    // If the prompt reports no filter, the first one in the list decides: "CSV Files (*.csv)" when
    // ASC is not offered.
    const int format = formatFromFilter(selectedFilter.isEmpty() ? filters.section(";;", 0, 0) : selectedFilter);
    const QString extension = format == Asc ? ".asc" : format == Csv ? ".csv" : ".txt";
    // The extension is added, not replaced: "run.log" saved as CSV becomes "run.log.csv", while
    // "run.CSV" stays as it is.
    if (!fileName.endsWith(extension, Qt::CaseInsensitive))
        fileName += extension;
    const bool written = write(fileName, format);
    if (!written && parent)
        Common::UiPrompt::critical(parent, tr("Error"), tr("Failed to save file. Please check the file path and permissions."));
    return written;
}

bool CommonFileManager::saveTableView(QTableView* view, QWidget* parent, bool allowAsc) {
    // formatFromFilter looks for the capitals "ASC" and "CSV" in these texts, so rewording them
    // can change the format that gets written.
    const QString filters = allowAsc ? "ASC Files (*.asc);;CSV Files (*.csv);;Text Files (*.txt)"
                                     : "CSV Files (*.csv);;Text Files (*.txt)";
    return save(parent, filters, [view](const QString& name, int format) { return writeTableView(view, name, format); });
}

bool CommonFileManager::saveTreeView(QTreeView* view, QWidget* parent) {
    return save(parent, "CSV Files (*.csv);;Text Files (*.txt)",
                [view](const QString& name, int format) { return writeTreeView(view, name, format); });
}

// QSaveFile collects the output apart from the target and replaces it only in commit, so each
// early return leaves the old file in place.
bool CommonFileManager::writeFile(const QString& fileName, const std::function<bool(QTextStream&)>& write) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    stream.setGenerateByteOrderMark(false);
    if (!write(stream)) {
        file.cancelWriting();
        return false;
    }
    // The stream buffers its text. Without this flush a failed write could go unnoticed by the
    // status check, and commit could run before the last text reached the file.
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CommonFileManager::writeTableView(QTableView* view, const QString& fileName, int format) {
    if (!view || fileName.isEmpty())
        return false;
    const QAbstractItemModel* model = view->model();
    return writeFile(fileName, [model, format](QTextStream& stream) {
        return format == Asc ? writeAsc(model, stream, false)
               : format == Csv ? writeCsv(model, stream, false)
                               : writeTxt(model, stream, false);
    });
}

bool CommonFileManager::writeTreeView(QTreeView* view, const QString& fileName, int format) {
    if (!view || fileName.isEmpty())
        return false;
    // Expanding changes only the view, and it stays expanded after the export, even if the file
    // cannot be opened. The rows come from the model.
    view->expandAll();
    const QAbstractItemModel* model = view->model();
    return writeFile(fileName, [model, format](QTextStream& stream) {
        return format == Asc ? writeAsc(model, stream, true)
               : format == Csv ? writeCsv(model, stream, true)
                               : writeTxt(model, stream, true);
    });
}

// Only top-level rows are written, in tree mode too. The rows are read in two passes because every
// time is relative to the earliest record, which need not be in the first row.
bool CommonFileManager::writeAsc(const QAbstractItemModel* model, QTextStream& stream, bool treeMode) {
    Q_UNUSED(treeMode);
    if (!model)
        return false;
    const QString now = QString::fromStdString(Common::Utils::getASCHeaderDateString());
    stream << "date " << now << "\n";
    stream << "base hex timestamps absolute\n";
    stream << "internal events logged\n";
    stream << "// version 12.0.0\n";
    stream << "Begin Triggerblock " << now << "\n";

    const int rows = model->rowCount();
    // A negative row count would turn into a huge size, hence the lower bound of zero.
    std::vector<_HxVciMessage> records(size_t(std::max(rows, 0)));
    std::vector<bool> hasRecord(records.size(), false);
    const Common::UnifiedTimeManager* timeManager = Common::sharedTimeManager();
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (int row = 0; row < rows; ++row) {
        if (!recordOfRow(model, row, records[size_t(row)]))
            continue;
        hasRecord[size_t(row)] = true;
        // Records at 5001500 and 5000000 microseconds are written as 1500 and 0: taking the
        // minimum keeps the offsets from going negative when rows are not in time order. With no
        // records at all, the initial maximum is never used.
        earliest = std::min(earliest, Common::traceRecordMicros(timeManager, records[size_t(row)]));
    }
    std::string line;
    for (int row = 0; row < rows; ++row) {
        if (!hasRecord[size_t(row)]) {
            // The time text of such a row is written as displayed, without the shift to the
            // earliest record.
            stream << displayAscLine(model, row);
            continue;
        }
        const _HxVciMessage& message = records[size_t(row)];
        line.clear();
        Common::TraceText::appendAscCanLine(line, Common::traceRecordMicros(timeManager, message) - earliest,
                                            Common::TraceText::ascCanFrame(message));
        line.push_back('\n');
        stream << QLatin1String(line.data(), int(line.size()));
    }
    stream << "End TriggerBlock\n";
    return true;
}

bool CommonFileManager::writeCsv(const QAbstractItemModel* model, QTextStream& stream, bool treeMode) {
    return writeDelimited(model, stream, treeMode, Csv);
}

bool CommonFileManager::writeTxt(const QAbstractItemModel* model, QTextStream& stream, bool treeMode) {
    return writeDelimited(model, stream, treeMode, Txt);
}

// The header row comes first in both modes. After it, table mode writes the top-level rows here,
// while tree mode leaves all rows to writeChildRows.
bool CommonFileManager::writeDelimited(const QAbstractItemModel* model, QTextStream& stream, bool treeMode,
                                       int format) {
    if (!model)
        return false;
    // Header texts are written as they are, never quoted.
    const QString separator = format == Csv ? QStringLiteral(",") : QStringLiteral("\t");
    const int columns = model->columnCount();
    QStringList header;
    for (int column = 0; column < columns; ++column)
        header << model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    stream << header.join(separator) << "\n";
    if (treeMode) {
        writeChildRows(model, QModelIndex(), stream, QString(), format);
        return true;
    }
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int column = 0; column < columns; ++column) {
            const QString text = cell(model, row, column);
            cells << (format == Csv ? csvQuoted(text) : text);
        }
        stream << cells.join(separator) << "\n";
    }
    return true;
}

// Writes each row directly before its own children, going one level deeper per call. TXT rows
// begin with an indent cell, so a top-level row A, B gives "\tA\tB" and its child C, D gives "
// \tC\tD". CSV rows carry no sign of their depth.
void CommonFileManager::writeChildRows(const QAbstractItemModel* model, const QModelIndex& parent,
                                       QTextStream& stream, const QString& indent, int format) {
    const int rows = model->rowCount(parent);
    if (rows == 0)
        return;
    const int columns = model->columnCount(parent);
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        if (format == Txt)
            cells << indent;
        for (int column = 0; column < columns; ++column) {
            const QString text = cell(model, row, column, parent);
            cells << (format == Csv ? csvQuoted(text) : text);
        }
        stream << cells.join(format == Csv ? "," : "\t") << "\n";
        // Children are looked up under column 0 only; rows that a model hangs under another column
        // are not exported.
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first))
            writeChildRows(model, first, stream, indent + "    ", format);
    }
}

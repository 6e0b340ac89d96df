/*
 * Turns bus records from a producer thread into rows of a Qt table, either one per record or one
 * per fold key. Records wait in a bounded queue until updateData moves them into the kept records
 * and from there into the shown rows. A change of filter or mode rebuilds the rows from the kept
 * records inside one model reset. m_mutex is held during these changes and is not recursive, so a
 * slot run directly by a row signal must not call updateData, onFilter, onClear, setFold or
 * getAllMessages.
 */
#include "monitor/HxVciTraceTableModel.h"

#include <QBrush>
#include <algorithm>

#include "common/log/HxLog.h"
#include "monitor/HxVciViewFilterWidget.h"
#include "trace/TraceRecordRole.h"
#include "vci/HxVciDeviceManager.h"

const QVariant& traceTransmitBrush() {
    static const QVariant brush = QBrush(Qt::blue);
    return brush;
}

const QVariant& traceFaultBrush() {
    static const QVariant brush = QBrush(Qt::red);
    return brush;
}

QString traceDataText(const uint8_t* data, int length) {
    QString text;
    // Three characters per byte is one more than needed, as the first byte has no blank: 0A FF
    // takes 5 of the 6 reserved.
    text.reserve(length * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QLatin1Char(digits[data[i] >> 4]);
        text += QLatin1Char(digits[data[i] & 0x0F]);
    }
    return text;
}

std::string traceTimestampText(uint8_t deviceIndex, uint64_t timestamp) {
    return HxVciDeviceManager::getInstance().formatTimestamp(deviceIndex, timestamp);
}

HxVciTraceTableModel::HxVciTraceTableModel(uint8_t windowType, const char* busName, QObject* parent,
                                           size_t queueLimit)
    : QAbstractTableModel(parent), m_busName(busName), m_queue(QueueCapacity, queueLimit),
      m_formatTimestamp(&traceTimestampText) {
    m_filter = new HxVciViewFilterWidget(windowType, parent ? parent : this);
    m_takeBuffer.reserve(TakePerPass);
    connect(m_filter, &HxVciViewFilterWidget::filterUpdated, this, &HxVciTraceTableModel::onFilter);
}

HxVciTraceTableModel::~HxVciTraceTableModel() = default;

void HxVciTraceTableModel::setTimestampFormatter(TimestampFormatter formatter) {
    // An empty formatter selects the default, so m_formatTimestamp always holds a target and
    // data() can call it unchecked; calling an empty std::function throws.
    m_formatTimestamp = formatter ? std::move(formatter) : TimestampFormatter(&traceTimestampText);
}

void HxVciTraceTableModel::setDropReportClock(const HxVciDropReport::Clock& clock) {
    m_queueDrops.setClock(clock);
    m_foldDrops.setClock(clock);
}

bool HxVciTraceTableModel::enqueueMessage(const _HxVciMessage& message) {
    if (m_queue.enqueue(message))
        return true;
    // The first refusal is logged at once. If 300 more follow within the interval they are only
    // summed, and the next refusal after it logs 301. The sum waits for that refusal; no timer
    // flushes it.
    if (const uint64_t dropped = m_queueDrops.add(1))
        logError("{} view buffer is full ({} records waiting): dropped {} records", m_busName, m_queue.sizeApprox(),
                 dropped);
    return false;
}

void HxVciTraceTableModel::updateCycleTime(uint64_t key, const _HxVciMessage& message, FoldEntry& entry) {
    // A copy: the record is packed, and the map would bind a reference to
    // its misaligned field.
    const uint64_t timestamp = message.timestamp;
    const auto last = m_lastTimestamps.find(key);
    // The first record of a key only stores its time. A second one 10,000 ticks later sets the
    // cycle to 10.0 ms; a third after another 20,000 gives 10.0 * 0.7 + 20.0 * 0.3 = 13.0.
    if (last != m_lastTimestamps.end()) {
        const double interval = double(uint64_t(timestamp - last->second)) / 1000.0;
        entry.cycle = entry.cycle == 0.0 ? interval : entry.cycle * 0.7 + interval * 0.3;
        last->second = timestamp;
    } else {
        m_lastTimestamps.emplace(key, timestamp);
    }
}

HxVciTraceTableModel::FoldEntry* HxVciTraceTableModel::foldRecord(const _HxVciMessage& message) {
    const uint64_t key = recordFoldKey(message);
    // A rebuild folds at most rowLimit kept records, so a live table of
    // rowLimit keys never holds less than a rebuild would show; without a
    // limit random identifiers would grow it without end.
    if (m_foldTable.size() >= m_rowLimit && m_foldTable.find(key) == m_foldTable.end()) {
        ++m_unfolded;
        if (const uint64_t skipped = m_foldDrops.add(1))
            logWarning("{} view fold table is full ({} identifiers): {} records of further identifiers not folded",
                       m_busName, m_foldTable.size(), skipped);
        return nullptr;
    }
    // The reference and the returned pointer stay valid when later keys make the map rehash; only
    // clearing the table ends them.
    auto [it, inserted] = m_foldTable.try_emplace(key);
    FoldEntry& entry = it->second;
    // The cycle of a new key starts at 0; update after the entry exists so
    // the second record of a key sets it.
    updateCycleTime(key, message, entry);
    if (inserted) {
        entry.message = message;
        entry.count = 1;
        // -1 means the key has no row yet. updateData or rebuildRows assigns one once a record of
        // the key matches the filter.
        entry.row = -1;
    } else {
        entry.message = message;
        ++entry.count;
    }
    return &entry;
}

void HxVciTraceTableModel::dropFrontRows(size_t count) {
    // Qt takes an inclusive row range, so a count of 0 would announce the invalid range 0 to -1.
    // The count must not exceed the number of shown rows.
    if (count == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, int(count) - 1);
    m_shownRows.erase(m_shownRows.begin(), m_shownRows.begin() + long(count));
    endRemoveRows();
}

void HxVciTraceTableModel::updateData() {
    // Everything waiting when the update starts is taken now, a bounded
    // chunk at a time; records arriving meanwhile wait for the next update,
    // so a busy producer cannot hold the GUI thread here.
    const size_t waiting = std::max<size_t>(m_queue.sizeApprox(), 1);
    size_t takenNow = 0;
    std::lock_guard lock(m_mutex);
    const size_t oldCount = m_shownRows.size();
    bool rowsRewritten = false;
    // With 12,000 records waiting, the passes ask for 5000, 5000 and 2000. An empty dequeue ends
    // the loop early, since the waiting count is only approximate.
    while (takenNow < waiting) {
        const size_t taken = m_queue.dequeueBulk(m_takeBuffer, std::min(TakePerPass, waiting - takenNow));
        if (taken == 0)
            break;
        takenNow += taken;
        for (const auto& message : m_takeBuffer)
            m_allMessages.push_back(message);
        // Trimmed in every pass, so the kept records exceed the limit by at most one pass while an
        // update runs.
        if (m_allMessages.size() > m_rowLimit)
            m_allMessages.erase(m_allMessages.begin(),
                                m_allMessages.begin() + long(m_allMessages.size() - m_rowLimit));
        if (!m_fold) {
            // Of the accepted records of this update only the newest
            // rowLimit can be shown at its end: the older ones are passed
            // over here instead of being inserted and evicted at once.
            for (const auto& message : m_takeBuffer) {
                if (!recordMatches(message))
                    continue;
                m_incoming.push_back(message);
                // With a row limit of 3 and five matching records, the last three stay here and
                // m_passedOver grows by 2.
                if (m_incoming.size() > m_rowLimit) {
                    m_incoming.pop_front();
                    ++m_passedOver;
                }
            }
        } else {
            // Every record is folded, so counts and cycle times stay exact.
            for (const auto& message : m_takeBuffer) {
                FoldEntry* entry = foldRecord(message);
                // A record the filter hides has already raised the count and cycle of its key; an
                // existing row keeps the last message that matched.
                if (!entry || !recordMatches(message))
                    continue;
                // A stored index stays usable because fold mode only appends or overwrites rows
                // here; rows go away only in a model reset.
                if (entry->row < 0 || entry->row >= int64_t(m_shownRows.size())) {
                    entry->row = int64_t(m_shownRows.size());
                    beginInsertRows(QModelIndex(), int(entry->row), int(entry->row));
                    m_shownRows.push_back(message);
                    endInsertRows();
                } else {
                    m_shownRows[size_t(entry->row)] = message;
                    rowsRewritten = true;
                }
            }
        }
        m_takeBuffer.clear();
    }
    if (takenNow == 0)
        return;
    m_taken += takenNow;

    if (!m_fold) {
        const size_t incoming = m_incoming.size();
        // With 9,000 rows shown, 2,500 incoming and a limit of 10,000, the overflow is 1,500: rows
        // 0 to 1,499 go, then the new ones start at row 7,500. Removing first keeps the row count
        // within the limit.
        const size_t overflow = m_shownRows.size() + incoming > m_rowLimit
                                    ? size_t(m_shownRows.size() + incoming - m_rowLimit)
                                    : 0;
        dropFrontRows(std::min(overflow, m_shownRows.size()));
        // Dropping rows at the front moves the others up, which changes their number in column 0,
        // so they need a repaint too.
        rowsRewritten = overflow > 0;
        if (incoming) {
            const int first = int(m_shownRows.size());
            beginInsertRows(QModelIndex(), first, first + int(incoming) - 1);
            m_shownRows.insert(m_shownRows.end(), m_incoming.begin(), m_incoming.end());
            endInsertRows();
        }
        m_incoming.clear();
    }
    // Pure growth is covered by the insert signals. Without growth a repaint is still requested,
    // because a fold count or cycle may have changed behind an unchanged row.
    const bool grew = m_shownRows.size() > oldCount;
    // Rows rewritten in place are repainted by the next visible-row refresh.
    if (rowsRewritten || !grew)
        m_changed = true;
}

void HxVciTraceTableModel::rebuildRows() {
    // The caller holds m_mutex, has emptied m_shownRows and has opened a model reset, so no row
    // signals are sent here.
    if (!m_fold) {
        for (const auto& message : m_allMessages)
            if (recordMatches(message))
                m_shownRows.push_back(message);
        return;
    }
    // Counts and cycles start again from the kept records alone: a key counted 12,000 times live
    // shows at most 10,000 after a rebuild at the default limit.
    m_foldTable.clear();
    m_lastTimestamps.clear();
    for (const auto& message : m_allMessages)
        foldRecord(message);
    // The map has no defined order, so rebuilt fold rows do not follow arrival order.
    for (auto& [key, entry] : m_foldTable) {
        if (recordMatches(entry.message)) {
            entry.row = int64_t(m_shownRows.size());
            m_shownRows.push_back(entry.message);
        }
    }
}

void HxVciTraceTableModel::onFilter() {
    std::lock_guard lock(m_mutex);
    if (m_allMessages.empty() && m_shownRows.empty())
        return;
    beginResetModel();
    m_shownRows.clear();
    // Matters in append mode, where the fold table survives. Old indexes would otherwise make an
    // update that runs between setFold(true) and its queued rebuild overwrite unrelated rows.
    for (auto& [key, entry] : m_foldTable)
        entry.row = -1;
    rebuildRows();
    endResetModel();
}

// Records still in the queue are left alone and appear with the next update; the taken and
// unfolded totals run on.
void HxVciTraceTableModel::onClear() {
    m_changed = false;
    m_passedOver = 0;
    std::lock_guard lock(m_mutex);
    if (m_allMessages.empty())
        return;
    beginResetModel();
    m_shownRows.clear();
    m_allMessages.clear();
    m_foldTable.clear();
    m_lastTimestamps.clear();
    endResetModel();
}

void HxVciTraceTableModel::setFold(bool fold) {
    if (fold == m_fold)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_fold = fold;
    }
    // The slot is looked up by name at run time, so renaming onFilter would still compile but end
    // the rebuild. Until the queued call runs, the rows are still those of the previous mode.
    QMetaObject::invokeMethod(this, "onFilter", Qt::QueuedConnection);
}

const std::deque<_HxVciMessage>& HxVciTraceTableModel::getAllMessages() {
    std::lock_guard lock(m_mutex);
    return m_allMessages;
}

void HxVciTraceTableModel::onUpdateVisibleRow(int firstRow, int lastRow) {
    m_firstVisibleRow = firstRow;
    m_lastVisibleRow = lastRow;
}

void HxVciTraceTableModel::refreshVisibleRows() {
    const int rows = rowCount();
    if (!m_changed || rows == 0)
        return;
    // The stored range may be older than the current rows: with 40 rows and a range of 30 to 60,
    // rows 30 to 39 are repainted.
    const int first = std::clamp(m_firstVisibleRow, 0, rows - 1);
    const int last = std::min(m_lastVisibleRow, rows - 1);
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1), {});
    m_changed = false;
}

const HxVciTraceTableModel::FoldEntry* HxVciTraceTableModel::foldEntry(const _HxVciMessage& message) const {
    const auto it = m_foldTable.find(recordFoldKey(message));
    return it == m_foldTable.end() ? nullptr : &it->second;
}

// A table has no children under its cells: answering the row count for a
// valid parent would make tree-walking views recurse.
int HxVciTraceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shownRows.size());
}

int HxVciTraceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columnHeaders().size());
}

QVariant HxVciTraceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_shownRows.size())
        return {};
    const _HxVciMessage& message = m_shownRows[size_t(index.row())];
    if (role == Qt::ForegroundRole)
        return recordForeground(message);
    // The bytes are copied, so the result outlives the row; a reader must use the same
    // _HxVciMessage layout.
    if (role == Common::TraceRecordRole) // exports write their lines from the record itself
        return QByteArray(reinterpret_cast<const char*>(&message), int(sizeof(message)));
    if (role != Qt::DisplayRole)
        return {};

    // Append mode must ignore the table, which can still hold entries from an earlier fold.
    const FoldEntry* entry = m_fold ? foldEntry(message) : nullptr;
    switch (index.column()) {
    case 0:
        // The first row with a count of 7 reads "1[7]"; a single record gives the plain number.
        if (entry && entry->count > 1)
            return QStringLiteral("%1[%2]").arg(index.row() + 1).arg(entry->count);
        return index.row() + 1;
    case 1: {
        const QString time = QString::fromStdString(m_formatTimestamp(message.deviceIndex, message.timestamp));
        // A cycle of 0 means there is no interval yet, so only the time is shown.
        if (entry && entry->cycle > 0)
            return QStringLiteral("%1[%2]").arg(time).arg(entry->cycle, 0, 'f', 2);
        return time;
    }
    default:
        return recordCell(message, index.column());
    }
}

QVariant HxVciTraceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The vertical header gets no text, and the range check keeps at() within the column list.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnHeaders().size())
        return {};
    return columnHeaders().at(section);
}

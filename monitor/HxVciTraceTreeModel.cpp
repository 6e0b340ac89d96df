/*
 * Keeps one row per record key and turns the stream of queued records into a two-level Qt item
 * tree. Records enter through enqueueMessage and wait until updateData drains them by way of
 * takeChunk, which rewrites known rows, appends new ones and raises m_changed where a repaint is
 * due. refreshVisibleRows later consumes that flag, repaints the visible range and has expanded
 * rows decoded. Rows join only at the end and leave only from the front or all together, so
 * serials stay consecutive and a child index finds its parent by subtraction.
 */
#include "monitor/HxVciTraceTreeModel.h"

#include <algorithm>

#include "common/log/HxLog.h"
#include "monitor/HxVciTraceTableModel.h"

HxVciTraceTreeModel::HxVciTraceTreeModel(const char* busName, QObject* parent, size_t queueLimit)
    : QAbstractItemModel(parent), m_busName(busName), m_queue(QueueCapacity, queueLimit),
      m_index(std::make_shared<const DatabaseIndex>()), m_formatTimestamp(&traceTimestampText) {
    // Matches the largest chunk updateData asks for; takeChunk clears the buffer after each pass
    // but keeps its storage.
    m_takeBuffer.reserve(TakePerPass);
}

HxVciTraceTreeModel::~HxVciTraceTreeModel() = default;

void HxVciTraceTreeModel::setTimestampFormatter(TimestampFormatter formatter) {
    // data() calls the formatter without a check, and calling an empty std::function throws, so an
    // empty one is replaced by the default.
    m_formatTimestamp = formatter ? std::move(formatter) : TimestampFormatter(&traceTimestampText);
}

std::shared_ptr<const HxVciTraceTreeModel::DatabaseIndex> HxVciTraceTreeModel::databaseIndex() const {
    // The returned pointer keeps its snapshot alive even if installDatabase swaps in another one
    // while the caller still reads.
    return std::atomic_load(&m_index);
}

void HxVciTraceTreeModel::installDatabase(std::shared_ptr<const DatabaseIndex> index) {
    // A null index becomes an empty map, so readers can dereference the snapshot unchecked; with
    // an empty map no record makes a row.
    std::atomic_store(&m_index, index ? std::move(index) : std::make_shared<const DatabaseIndex>());
    // Existing rows carry names and signal-row counts taken from the previous index, so they can't
    // stay. The queue is left alone: waiting records are looked up in the new index at the next
    // update.
    onClear();
}

bool HxVciTraceTreeModel::enqueueMessage(const _HxVciMessage& message) {
    if (m_queue.enqueue(message))
        return true;
    // A result of zero logs nothing; any other value is printed as the number of dropped records.
    // The caller gets false either way.
    if (const uint64_t dropped = m_queueDrops.add(1))
        logError("{} view buffer is full ({} records waiting): dropped {} records", m_busName, m_queue.sizeApprox(),
                 dropped);
    return false;
}

// Lengths count UTF-16 units: 127 units pass unchanged, while a longer text whose unit 126 is a
// high surrogate is cut to 126.
QString HxVciTraceTreeModel::cellText(const QString& text) {
    if (text.size() <= MaxCellChars)
        return text;
    int length = MaxCellChars;
    // A character outside the basic plane is a surrogate pair: keep both
    // halves or neither.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

void HxVciTraceTreeModel::dropFrontRows(size_t count) {
    if (count == 0)
        return;
    // Qt takes an inclusive last row, so 20 rows are announced as 0 to 19; a count of 0 would give
    // -1, hence the early return. The count must not exceed the number of rows.
    beginRemoveRows(QModelIndex(), 0, int(count) - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + long(count));
    // Every remaining row has moved up by count, so all stored positions are stale and the map is
    // rebuilt.
    m_rowIndex.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rowIndex.emplace(m_rows[i].rowKey, i);
    endRemoveRows();
}

void HxVciTraceTreeModel::updateData() {
    // Everything waiting when the update starts, a bounded chunk at a time:
    // rows are one per key, so a record is never passed over, and records
    // arriving meanwhile wait for the next update.
    const size_t waiting = std::max<size_t>(m_queue.sizeApprox(), 1);
    size_t takenNow = 0;
    while (takenNow < waiting) {
        // With 12000 records waiting and full chunks, the requests are 5000, 5000 and 2000. The
        // floor of 1 above means one attempt is made even when the approximate size reads 0.
        const size_t taken = takeChunk(std::min(TakePerPass, waiting - takenNow));
        if (taken == 0)
            break;
        takenNow += taken;
    }
}

size_t HxVciTraceTreeModel::takeChunk(size_t maxCount) {
    const size_t taken = m_queue.dequeueBulk(m_takeBuffer, maxCount);
    if (taken == 0)
        return 0;
    m_taken += taken;
    const auto database = databaseIndex();

    // Keys new in this pass become rows at its end, in order of arrival.
    std::vector<Row> incoming;
    std::unordered_map<uint64_t, size_t> incomingIndex;
    bool rewritten = false;
    for (const auto& message : m_takeBuffer) {
        const uint64_t key = recordRowKey(message);
        // A known key needs no database lookup: its name and signal rows were set when the row was
        // made, so only the record is replaced.
        if (const auto row = m_rowIndex.find(key); row != m_rowIndex.end()) {
            m_rows[row->second].message = message;
            rewritten = true;
            continue;
        }
        if (const auto row = incomingIndex.find(key); row != incomingIndex.end()) {
            incoming[row->second].message = message;
            continue;
        }
        // Queued under a database bound before the current one.
        const auto entry = database->find(recordIdentifier(message));
        if (entry == database->end())
            continue;
        Row row;
        row.rowKey = key;
        row.identifier = recordIdentifier(message);
        row.name = entry->second.name;
        row.message = message;
        // The child count is fixed here, header row included: 8 signals give 9 rows. Later decodes
        // only fill cells, so expanding or decoding never has to announce inserted rows.
        row.signalRows.resize(size_t(entry->second.signalCount) + 1);
        incomingIndex.emplace(key, incoming.size());
        incoming.push_back(std::move(row));
    }
    m_takeBuffer.clear();

    // At the cap the rows that exist longest make room, removed in one
    // announced range; of a pass bringing more new keys than the cap only
    // the newest survive.
    const size_t total = m_rows.size() + incoming.size();
    // With a limit of 1000, 990 rows and 30 new keys overflow by 20: 20 old rows go and the new
    // ones become rows 970 to 999. With 1200 new keys the overflow is 1190: all 990 old rows go
    // and the first 200 new ones are skipped.
    const size_t overflow = total > m_rowLimit ? total - m_rowLimit : 0;
    const size_t removeExisting = std::min(overflow, m_rows.size());
    dropFrontRows(removeExisting);
    const size_t skipIncoming = overflow - removeExisting;
    if (incoming.size() > skipIncoming) {
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(incoming.size() - skipIncoming) - 1);
        for (size_t i = skipIncoming; i < incoming.size(); ++i) {
            Row& row = incoming[i];
            // Serials are given only to rows that are really added; numbering skipped ones would
            // leave gaps and break the subtraction in rowOfSerial.
            row.serial = m_nextSerial++;
            m_rowIndex.emplace(row.rowKey, m_rows.size());
            m_rows.push_back(std::move(row));
        }
        endInsertRows();
    }
    // Rows rewritten in place, or moved up, are repainted by the next
    // visible-row refresh.
    if (rewritten || removeExisting > 0)
        m_changed = true;
    return taken;
}

void HxVciTraceTreeModel::onUpdateVisibleRow(int firstRow, int lastRow) {
    m_firstVisibleRow = firstRow;
    m_lastVisibleRow = lastRow;
}

void HxVciTraceTreeModel::refreshVisibleRows() {
    const int rows = int(m_rows.size());
    if (!m_changed || rows == 0)
        return;
    // The reported range may be older than the current row count: with 50 rows, 40 to 70 becomes
    // 40 to 49, and 60 to 70 becomes row 49 alone.
    const int first = std::clamp(m_firstVisibleRow, 0, rows - 1);
    const int last = std::min(m_lastVisibleRow, rows - 1);
    if (first <= last) {
        emit dataChanged(index(first, 0), index(last, columnCount() - 1), {});
        for (int row = first; row <= last; ++row)
            refreshSignalRows(row, index(row, 0));
    }
    m_changed = false;
}

void HxVciTraceTreeModel::refreshSignalRows(int row, const QModelIndex& parent) {
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    Row& target = m_rows[size_t(row)];
    if (!target.expanded || target.signalRows.empty())
        return;
    // On failure the old texts stay, so neither the decode counter nor the view is touched.
    if (!decodeSignals(target))
        return;
    ++m_decodes;
    const QStringList& headers = childHeaders();
    for (int column = 0; column < headers.size() && column < MaxChildColumns; ++column)
        target.signalRows[0].cells[size_t(column)] = headers.at(column);
    // The parent must be the column 0 index of the same row, since rowCount reports no children
    // for other columns. The empty role list tells Qt that all roles may have changed.
    emit dataChanged(index(0, 0, parent), index(int(target.signalRows.size()) - 1, int(headers.size()) - 1, parent),
                     {});
}

void HxVciTraceTreeModel::setExpanded(int row, bool expanded) {
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    // Set before the refresh, which returns at once for a row that is not expanded; collapsing
    // therefore decodes nothing.
    m_rows[size_t(row)].expanded = expanded;
    refreshSignalRows(row, index(row, 0));
}

void HxVciTraceTreeModel::setAllExpanded(bool expanded) {
    for (Row& row : m_rows)
        row.expanded = expanded;
    // Decoding waits for the visible-row refresh.
    m_changed = true;
}

void HxVciTraceTreeModel::onClear() {
    m_changed = false;
    if (m_rows.empty())
        return;
    // m_nextSerial is not reset, so child indexes from before the clear carry serials below those
    // of any later row and resolve to no row.
    beginResetModel();
    m_rows.clear();
    m_rowIndex.clear();
    endResetModel();
}

const HxVciTraceTreeModel::Row* HxVciTraceTreeModel::rowAt(int row) const {
    return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)] : nullptr;
}

// With a front serial of 20, serial 25 is row 5 and serial 19 gives -1. The first check also keeps
// the unsigned subtraction from wrapping.
int HxVciTraceTreeModel::rowOfSerial(uint64_t serial) const {
    if (m_rows.empty() || serial < m_rows.front().serial)
        return -1;
    const uint64_t row = serial - m_rows.front().serial;
    return row < m_rows.size() ? int(row) : -1;
}

int HxVciTraceTreeModel::topLevelRowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return -1;
    if (index.internalId() == 0)
        return index.row() < int(m_rows.size()) ? index.row() : -1;
    return rowOfSerial(index.internalId() - 1);
}

// Internal id 0: a top-level row; n > 0: a child of the row whose serial is
// n - 1.
QModelIndex HxVciTraceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    if (parent.internalId() != 0)
        return {};
    // Adding 1 keeps id 0 free for top-level rows, since the first serial is 0. hasIndex has
    // already ruled out a parent row beyond the end, because rowCount returns 0 for it.
    return createIndex(row, column, quintptr(m_rows[size_t(parent.row())].serial + 1));
}

QModelIndex HxVciTraceTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const int row = rowOfSerial(child.internalId() - 1);
    // The parent is always given in column 0, the only column rowCount accepts as having children.
    // A child whose row was dropped gets an invalid parent.
    return row < 0 ? QModelIndex() : createIndex(row, 0, quintptr(0));
}

int HxVciTraceTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(m_rows.size());
    if (parent.internalId() != 0 || parent.column() != 0 || size_t(parent.row()) >= m_rows.size())
        return 0;
    // Collapsed rows report their children too, so the view can offer to expand them before
    // anything is decoded.
    return int(m_rows[size_t(parent.row())].signalRows.size());
}

int HxVciTraceTreeModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.internalId() != 0)
        return int(childHeaders().size());
    return int(columnHeaders().size());
}

bool HxVciTraceTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant HxVciTraceTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ForegroundRole))
        return {};
    if (index.internalId() != 0) {
        if (role != Qt::DisplayRole)
            return {};
        const int parentRow = rowOfSerial(index.internalId() - 1);
        if (parentRow < 0)
            return {};
        const Row& row = m_rows[size_t(parentRow)];
        if (size_t(index.row()) >= row.signalRows.size() || index.column() >= childHeaders().size())
            return {};
        return row.signalRows[size_t(index.row())].cells[size_t(index.column())];
    }
    if (size_t(index.row()) >= m_rows.size())
        return {};
    const Row& row = m_rows[size_t(index.row())];
    if (role == Qt::ForegroundRole)
        return recordForeground(row);
    switch (index.column()) {
    case 0:
        // The number is the current position, not a fixed one: after 20 front rows are dropped,
        // number 21 becomes 1. That is why takeChunk asks for a repaint after a removal.
        return index.row() + 1;
    case 1:
        return QString::fromStdString(m_formatTimestamp(row.message.deviceIndex, row.message.timestamp));
    default:
        return recordCell(row, index.column());
    }
}

QVariant HxVciTraceTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnHeaders().size() ||
        columnHeaders().at(section).isEmpty())
        return {};
    return columnHeaders().at(section);
}

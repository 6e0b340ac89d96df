#include "monitor/HxCanViewModel.h"

#include <QBrush>
#include <algorithm>
#include <cstring>

#include "common/log/HxLog.h"
#include "monitor/HxVciViewFilterWidget.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciRecordText.h"

namespace {

_HxVciCanDataType canFrameOf(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame;
}

QString dataText(const _HxVciCanDataType& frame) {
    const int length = std::min<int>(frame.dataLength, HxVciMaxCanData);
    QString text;
    text.reserve(length * 3);
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        if (i)
            text += QLatin1Char(' ');
        text += QLatin1Char(digits[frame.data[i] >> 4]);
        text += QLatin1Char(digits[frame.data[i] & 0x0F]);
    }
    return text;
}

// The device manager knows each device's time base and the display mode.
std::string defaultTimestampText(uint8_t deviceIndex, uint64_t timestamp) {
    return HxVciDeviceManager::getInstance().formatTimestamp(deviceIndex, timestamp);
}

} // namespace

HxCanViewModel::HxCanViewModel(QObject* parent, size_t queueLimit)
    : QAbstractTableModel(parent), m_queue(QueueCapacity, queueLimit), m_formatTimestamp(&defaultTimestampText) {
    m_filter = new HxVciViewFilterWidget(HxVciWindowCan, parent ? parent : this);
    m_takeBuffer.reserve(TakePerPass);
    connect(m_filter, &HxVciViewFilterWidget::filterUpdated, this, &HxCanViewModel::onFilter);
}

HxCanViewModel::~HxCanViewModel() = default;

void HxCanViewModel::setTimestampFormatter(TimestampFormatter formatter) {
    m_formatTimestamp = formatter ? std::move(formatter) : TimestampFormatter(&defaultTimestampText);
}

const QStringList& HxCanViewModel::headers() {
    static const QStringList names{"No.",  "Time", "Device", "Channel",  "ID(hex)", "Name",
                                   "Dir",  "C-Type", "F-Type", "F-Format", "Length",  "Data"};
    return names;
}

uint64_t HxCanViewModel::foldKey(const _HxVciMessage& message) {
    const auto frame = canFrameOf(message);
    return uint64_t(message.deviceIndex) << 52 | uint64_t(message.channelIndex) << 44 | uint64_t(frame.kind) << 36 |
           uint64_t(frame.id);
}

void HxCanViewModel::setDropReportClock(const HxVciDropReport::Clock& clock) {
    m_queueDrops.setClock(clock);
    m_foldDrops.setClock(clock);
}

bool HxCanViewModel::enqueueMessage(const _HxVciMessage& message) {
    if (m_queue.enqueue(message))
        return true;
    if (const uint64_t dropped = m_queueDrops.add(1))
        logError("CAN view buffer is full ({} records waiting): dropped {} records", m_queue.sizeApprox(), dropped);
    return false;
}

bool HxCanViewModel::accepts(const _HxVciMessage& message) const {
    return m_filter->matchCanMessage(message);
}

void HxCanViewModel::updateCycleTime(uint64_t key, const _HxVciMessage& message, FoldEntry& entry) {
    // A copy: the record is packed, and the map would bind a reference to
    // its misaligned field.
    const uint64_t timestamp = message.timestamp;
    const auto last = m_lastTimestamps.find(key);
    if (last != m_lastTimestamps.end()) {
        const double interval = double(uint64_t(timestamp - last->second)) / 1000.0;
        entry.cycle = entry.cycle == 0.0 ? interval : entry.cycle * 0.7 + interval * 0.3;
        last->second = timestamp;
    } else {
        m_lastTimestamps.emplace(key, timestamp);
    }
}

HxCanViewModel::FoldEntry* HxCanViewModel::foldRecord(const _HxVciMessage& message) {
    const uint64_t key = foldKey(message);
    // A rebuild folds at most rowLimit kept records, so a live table of
    // rowLimit keys never holds less than a rebuild would show; without a
    // limit random identifiers would grow it without end.
    if (m_foldTable.size() >= m_rowLimit && m_foldTable.find(key) == m_foldTable.end()) {
        ++m_unfolded;
        if (const uint64_t skipped = m_foldDrops.add(1))
            logWarning("CAN view fold table is full ({} identifiers): {} records of further identifiers not folded",
                       m_foldTable.size(), skipped);
        return nullptr;
    }
    auto [it, inserted] = m_foldTable.try_emplace(key);
    FoldEntry& entry = it->second;
    // The cycle of a new key starts at 0; update after the entry exists so
    // the second record of a key sets it.
    updateCycleTime(key, message, entry);
    if (inserted) {
        entry.message = message;
        entry.count = 1;
        entry.row = -1;
    } else {
        entry.message = message;
        ++entry.count;
    }
    return &entry;
}

void HxCanViewModel::dropFrontRows(size_t count) {
    if (count == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, int(count) - 1);
    m_shownRows.erase(m_shownRows.begin(), m_shownRows.begin() + long(count));
    endRemoveRows();
}

void HxCanViewModel::updateData() {
    const size_t taken = m_queue.dequeueBulk(m_takeBuffer, TakePerPass);
    if (taken == 0)
        return;
    m_taken += taken;
    std::lock_guard lock(m_mutex);
    const size_t oldCount = m_shownRows.size();

    for (const auto& message : m_takeBuffer)
        m_allMessages.push_back(message);
    if (m_allMessages.size() > m_rowLimit)
        m_allMessages.erase(m_allMessages.begin(), m_allMessages.begin() + long(m_allMessages.size() - m_rowLimit));

    bool rowsRewritten = false;
    if (!m_fold) {
        std::vector<const _HxVciMessage*> accepted;
        accepted.reserve(m_takeBuffer.size());
        for (const auto& message : m_takeBuffer)
            if (accepts(message))
                accepted.push_back(&message);
        // Only the newest rowLimit of this pass can survive it.
        size_t skip = accepted.size() > m_rowLimit ? accepted.size() - size_t(m_rowLimit) : 0;
        const size_t incoming = accepted.size() - skip;
        const size_t overflow = m_shownRows.size() + incoming > m_rowLimit
                                    ? size_t(m_shownRows.size() + incoming - m_rowLimit)
                                    : 0;
        dropFrontRows(std::min(overflow, m_shownRows.size()));
        rowsRewritten = overflow > 0;
        if (incoming) {
            const int first = int(m_shownRows.size());
            beginInsertRows(QModelIndex(), first, first + int(incoming) - 1);
            for (size_t i = skip; i < accepted.size(); ++i)
                m_shownRows.push_back(*accepted[i]);
            endInsertRows();
        }
    } else {
        for (const auto& message : m_takeBuffer) {
            FoldEntry* entry = foldRecord(message);
            if (!entry || !accepts(message))
                continue;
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
    const bool grew = m_shownRows.size() > oldCount;
    m_takeBuffer.clear();
    // Rows rewritten in place are repainted by the next visible-row refresh.
    if (rowsRewritten || !grew)
        m_changed = true;
}

void HxCanViewModel::rebuildRows() {
    if (!m_fold) {
        for (const auto& message : m_allMessages)
            if (accepts(message))
                m_shownRows.push_back(message);
        return;
    }
    m_foldTable.clear();
    m_lastTimestamps.clear();
    for (const auto& message : m_allMessages)
        foldRecord(message);
    for (auto& [key, entry] : m_foldTable) {
        if (accepts(entry.message)) {
            entry.row = int64_t(m_shownRows.size());
            m_shownRows.push_back(entry.message);
        }
    }
}

void HxCanViewModel::onFilter() {
    std::lock_guard lock(m_mutex);
    if (m_allMessages.empty() && m_shownRows.empty())
        return;
    beginResetModel();
    m_shownRows.clear();
    for (auto& [key, entry] : m_foldTable)
        entry.row = -1;
    rebuildRows();
    endResetModel();
}

void HxCanViewModel::onClear() {
    m_changed = false;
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

void HxCanViewModel::setFold(bool fold) {
    if (fold == m_fold)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_fold = fold;
    }
    QMetaObject::invokeMethod(this, "onFilter", Qt::QueuedConnection);
}

const std::deque<_HxVciMessage>& HxCanViewModel::getAllMessages() {
    std::lock_guard lock(m_mutex);
    return m_allMessages;
}

void HxCanViewModel::onUpdateVisibleRow(int firstRow, int lastRow) {
    m_firstVisibleRow = firstRow;
    m_lastVisibleRow = lastRow;
}

void HxCanViewModel::refreshVisibleRows() {
    const int rows = rowCount();
    if (!m_changed || rows == 0)
        return;
    const int first = std::clamp(m_firstVisibleRow, 0, rows - 1);
    const int last = std::min(m_lastVisibleRow, rows - 1);
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1), {});
    m_changed = false;
}

const HxCanViewModel::FoldEntry* HxCanViewModel::foldEntry(const _HxVciMessage& message) const {
    const auto it = m_foldTable.find(foldKey(message));
    return it == m_foldTable.end() ? nullptr : &it->second;
}

// A table has no children under its cells: answering the row count for a
// valid parent would make tree-walking views recurse.
int HxCanViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shownRows.size());
}

int HxCanViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HxCanViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_shownRows.size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole)
        return {};
    const _HxVciMessage& message = m_shownRows[size_t(index.row())];
    const _HxVciCanDataType frame = canFrameOf(message);

    if (role == Qt::ForegroundRole) {
        if (frame.kind == 1)
            return QBrush(Qt::blue);
        if (frame.kind == 4 || frame.kind == 8)
            return QBrush(Qt::red);
        return {};
    }

    const FoldEntry* entry = m_fold ? foldEntry(message) : nullptr;
    switch (index.column()) {
    case 0:
        if (entry && entry->count > 1)
            return QStringLiteral("%1[%2]").arg(index.row() + 1).arg(entry->count);
        return index.row() + 1;
    case 1: {
        const QString time = QString::fromStdString(m_formatTimestamp(message.deviceIndex, message.timestamp));
        if (entry && entry->cycle > 0)
            return QStringLiteral("%1[%2]").arg(time).arg(entry->cycle, 0, 'f', 2);
        return time;
    }
    case 2:
        return int(message.deviceIndex);
    case 3:
        return QStringLiteral("CAN%1").arg(int(message.channelIndex) + 1);
    case 4:
        return QString::number(frame.id, 16);
    case 5:
        return {};
    case 6:
        return canDirectionText(frame.kind);
    case 7:
        return canTypeText(frame.flags);
    case 8:
        return canFrameFormatText(frame.flags);
    case 9:
        return canIdFormatText(frame.flags);
    case 10:
        return int(frame.dataLength);
    case 11:
        if (frame.kind == 4)
            return canErrorText(frame.data, frame.dataLength);
        return dataText(frame);
    default:
        return {};
    }
}

QVariant HxCanViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers().size())
        return {};
    return headers().at(section);
}

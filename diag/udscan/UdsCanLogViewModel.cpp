/*
 * Table model for the raw CAN log of a diagnostic session. The device side puts frames into a
 * queue through enqueue; processQueue later drains it, keeps the frames that pass the channel,
 * identifier and tester-present filters, and trims the oldest rows to the limit. Until setFilter
 * has supplied the identifiers, every frame is dropped. When rows shift without a change in their
 * count, a pending flag is set, and refreshVisibleRows then repaints just the range that
 * updateVisibleRange worked out last.
 */
#include "diag/udscan/UdsCanLogViewModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <cstring>

#include "diag/uds/UdsSessionConfig.h"
#include "diag/udscan/UdsCanDataManager.h"
#include "vci/HxVciDeviceManager.h"

UdsCanLogViewModel::UdsCanLogViewModel(QObject* parent, HxVciDeviceManager* devices)
    : QAbstractTableModel(parent),
      m_devices(devices ? devices : &HxVciDeviceManager::getInstance()),
      m_inbound(kDrainBatch) {
    // Reserves memory only; processQueue gives the buffer its size on the first tick that finds
    // frames waiting.
    m_drainBuffer.reserve(kDrainBatch);
}

UdsCanLogViewModel::~UdsCanLogViewModel() = default;

int UdsCanLogViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int UdsCanLogViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

_HxVciCanDataType UdsCanLogViewModel::canFrame(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    // Copying the bytes out avoids alignment trouble from casting the payload pointer; the payload
    // must hold at least sizeof(frame) bytes.
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame;
}

QVariant UdsCanLogViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= kColumnCount)
        return {};
    const _HxVciMessage& message = m_rows[size_t(index.row())];
    const _HxVciCanDataType frame = canFrame(message);
    if (role == Qt::ForegroundRole) {
        if (frame.kind == HxVciCanKindTx)
            return QBrush(QColor(Qt::blue));
        if (frame.kind == 4 || frame.kind == 8)
            return QBrush(QColor(Qt::red));
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case 0:
        return QString::fromStdString(m_devices->formatTimestamp(message.deviceIndex, message.timestamp));
    case 1:
        return frame.kind == HxVciCanKindRx ? QStringLiteral("Rx") : QStringLiteral("Tx");
    case 2:
        // Padded to eight digits, so 0x7E0 shows as 000007E0.
        return QStringLiteral("%1").arg(frame.id, 8, 16, QLatin1Char('0')).toUpper();
    case 3:
        return int(frame.dataLength);
    case 4: {
        // The length comes from the frame itself, so it is capped at the size of the data array
        // before the bytes are read.
        const int length = std::min<int>(frame.dataLength, HxVciMaxCanData);
        return QByteArray(reinterpret_cast<const char*>(frame.data), length).toHex(' ').toUpper();
    }
    default:
        return {};
    }
}

QVariant UdsCanLogViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return tr("Timestamp");
    case 1:
        return tr("Dir");
    case 2:
        return tr("ID (Hex)");
    case 3:
        return tr("DLC");
    case 4:
        return tr("Data");
    default:
        return {};
    }
}

void UdsCanLogViewModel::setUiLogConfig(const UdsUiLogConfig& config) {
    setRowLimit(config.maxLogRows, config.filter3ELog);
}

// Takes effect at the next drain that finds frames: rows beyond a lowered limit stay until then,
// and rows already shown are not filtered again.
void UdsCanLogViewModel::setRowLimit(int maxRows, bool hideTesterPresent) {
    m_rowLimit = maxRows;
    m_hideTesterPresent = hideTesterPresent;
}

void UdsCanLogViewModel::setFilter(const UdsSessionConfig& session) {
    // The reset below makes the view read everything anew, so an outstanding repaint is no longer
    // needed.
    m_refreshPending = false;
    m_ids[0] = session.request_id;
    m_ids[1] = session.response_id;
    m_ids[2] = session.functional_id;
    m_hasIds = true;
    m_rangeMin = session.funcResMin;
    m_rangeMax = session.funcResMax;
    m_deviceIndex = session.deviceIndex;
    m_channelIndex = session.channelIndex;
    std::lock_guard<std::mutex> lock(m_rowLock);
    // Rows and queued frames gathered under the old filter are dropped, so the log does not mix
    // two sessions.
    resetLog();
}

void UdsCanLogViewModel::onClear() {
    m_refreshPending = false;
    std::lock_guard<std::mutex> lock(m_rowLock);
    resetLog();
}

// The caller must hold m_rowLock. Frames still queued are thrown away as well, or they would
// appear right after a clear.
void UdsCanLogViewModel::resetLog() {
    beginResetModel();
    // Dequeue rather than replace the queue: the device thread may be adding
    // to it right now.
    _HxVciMessage dropped[256];
    while (m_inbound.try_dequeue_bulk(dropped, 256) > 0) {
    }
    m_rows.clear();
    endResetModel();
}

// Copies the frames into the queue without filtering and without m_rowLock, so the delivering
// thread does not wait for a drain.
void UdsCanLogViewModel::enqueue(const std::vector<_HxVciMessage>& messages) {
    if (!messages.empty())
        m_inbound.enqueue_bulk(messages.data(), messages.size());
}

bool UdsCanLogViewModel::acceptsIdentifier(uint32_t id) const {
    if (!m_hasIds)
        return false;
    // The range includes both ends, and a minimum above the maximum matches nothing.
    return id == m_ids[0] || id == m_ids[1] || id == m_ids[2] || (id >= m_rangeMin && id <= m_rangeMax);
}

bool UdsCanLogViewModel::isHiddenTesterPresent(const _HxVciCanDataType& frame) {
    // The first byte 0x02 marks a single frame with two payload bytes, so at least three data
    // bytes are needed.
    if (frame.dataLength < 3 || frame.data[0] != 0x02)
        return false;
    // The mask drops the suppress-response bit: 02 3E 00 and 02 3E 80 are both hidden, 02 3E 01 is
    // not. The positive answer 02 7E 00 is matched below, while a negative answer starting 03 7F
    // stays visible.
    if (frame.data[1] == 0x3E && (frame.data[2] & 0x7F) == 0)
        return true;
    return frame.data[1] == 0x7E && frame.data[2] == 0x00;
}

bool UdsCanLogViewModel::accepts(const _HxVciMessage& message) const {
    if (int(message.deviceIndex) != m_deviceIndex || int(message.channelIndex) != m_channelIndex)
        return false;
    const _HxVciCanDataType frame = canFrame(message);
    if (!acceptsIdentifier(frame.id))
        return false;
    return !(m_hideTesterPresent && isHiddenTesterPresent(frame));
}

void UdsCanLogViewModel::processQueue() {
    // An idle tick costs one look at the queue, and the buffer is made ready
    // once and kept rather than rebuilt on every drain. A busy tick takes
    // everything waiting when it starts, a batch at a time: a bounded take
    // would fall behind a busy channel and the queue would grow without end.
    // Frames arriving meanwhile wait for the next tick.
    const size_t waiting = m_inbound.size_approx();
    if (waiting == 0)
        return;
    if (m_drainBuffer.size() != kDrainBatch) {
        m_drainBuffer.resize(kDrainBatch);
        ++m_drainBufferPreparations;
    }
    size_t takenNow = 0;
    std::lock_guard<std::mutex> lock(m_rowLock);
    const int before = int(m_rows.size());
    // A negative limit counts as 0, which keeps no rows.
    const size_t limit = size_t(std::max(0, m_rowLimit));
    bool trimmed = false;
    while (takenNow < waiting) {
        const size_t taken =
            m_inbound.try_dequeue_bulk(m_drainBuffer.begin(), std::min(kDrainBatch, waiting - takenNow));
        // The waiting count is an estimate, so the queue can run dry before it is reached.
        if (taken == 0)
            break;
        takenNow += taken;
        for (size_t i = 0; i < taken; ++i) {
            if (accepts(m_drainBuffer[i]))
                m_rows.push_back(m_drainBuffer[i]);
        }
        // Rows this drain would evict go before the view ever sees them.
        if (m_rows.size() > limit) {
            // With 3 rows, a limit of 5 and 4 accepted frames, the list grows to 7 and loses its 2
            // oldest; rows 3 and 4 are then announced as new.
            m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(m_rows.size() - limit));
            trimmed = true;
        }
    }
    if (takenNow == 0)
        return;
    const int after = int(m_rows.size());
    if (after > before) {
        // The rows are in place already; announce the appended range at once.
        beginInsertRows(QModelIndex(), before, after - 1);
        endInsertRows();
    } else if (after < before) {
        // Fewer rows than the view knows (a smaller limit): let it recount.
        beginResetModel();
        endResetModel();
    }
    // In a full log the count stays equal while the content moves up, so no insert is announced
    // and a repaint has to show the change.
    if (trimmed || after <= before)
        m_refreshPending = true;
}

void UdsCanLogViewModel::updateVisibleRange(int viewportHeight, int scrollValue, int scrollMaximum) {
    const int rows = int(m_rows.size());
    int perPage = viewportHeight / m_rowHeight;
    if (perPage <= 0)
        perPage = 1;
    int first = 0;
    int last = rows - 1;
    if (rows - perPage > 0) {
        // Scales the scroll position to rows, whatever unit the scroll bar uses: with 100 rows, 10
        // per page and value 45 of 90, first is 45 and last 54. At the maximum they are 90 and 99.
        first = scrollMaximum < 1 ? 0 : int(double(scrollValue) / double(scrollMaximum) * double(rows - perPage));
        last = std::min(first + perPage, rows) - 1;
    }
    // For an empty log both ends come out as 0, although no such row exists; refreshVisibleRows
    // checks the row count first.
    first = std::max(0, std::min(first, rows - 1));
    last = std::max(first, std::min(last, rows - 1));
    m_firstVisibleRow = first;
    m_lastVisibleRow = last;
    m_following = scrollValue == scrollMaximum;
}

void UdsCanLogViewModel::refreshVisibleRows() {
    const int rows = int(m_rows.size());
    if (m_refreshPending && rows > 0) {
        // The range is clamped again because the log may have shrunk since it was computed.
        const int first = std::max(0, std::min(m_firstVisibleRow, rows - 1));
        const int last = std::min(m_lastVisibleRow, rows - 1);
        if (last >= first)
            emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
    }
    m_refreshPending = false;
}

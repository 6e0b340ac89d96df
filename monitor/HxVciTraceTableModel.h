#pragma once
// The table core of the raw trace views (CAN, LIN). The pump thread hands
// accepted records to enqueueMessage; the GUI thread moves everything waiting
// into rows on each display update (updateData, about 30 a second) and
// repaints the visible rows every 500 ms (refreshVisibleRows). Keeps the last 10,000 records, shown one row per
// record (append mode) or one row per fold key with a count and a smoothed
// cycle time (fold mode), narrowed by its filter row.
//
// A bus model says only what differs between buses: the fold key of a
// record, the filter test, the columns and the cells of its own columns.
//
// Every store on the way is bounded: the queue refuses records beyond its
// cap (counted, one log line per 5 s), the kept records and the append-mode
// rows stop at the row limit, and fold mode folds at most as many keys as
// the row limit (a record of a further key is kept but not folded, counted
// and logged the same way).
//
// Row changes are announced to Qt exactly: rows dropped at the front are
// removed with beginRemoveRows, new rows inserted with beginInsertRows
// before they become visible through rowCount.

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/HxVciDropReport.h"
#include "vci/HxVciMessageQueue.h"
#include "vci/HxVciTypes.h"

class HxVciViewFilterWidget;

class HxVciTraceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct FoldEntry {
        _HxVciMessage message;
        int32_t count = 1;
        int64_t row = -1;
        double cycle = 0.0; // ms, 0 while unknown
    };
    // Text of a device timestamp in the chosen display mode.
    using TimestampFormatter = std::function<std::string(uint8_t deviceIndex, uint64_t timestamp)>;

    static constexpr size_t QueueCapacity = 5000;
    static constexpr size_t TakePerPass = 5000;
    static constexpr uint64_t DefaultRowLimit = 10000;

    ~HxVciTraceTableModel() override;

    // Pump thread. False when the record was dropped (queue at its cap).
    bool enqueueMessage(const _HxVciMessage& message);

    // GUI thread.
    void updateData();
    void refreshVisibleRows();
    void setFold(bool fold);
    bool isFold() const { return m_fold; }
    const std::deque<_HxVciMessage>& getAllMessages();
    HxVciViewFilterWidget* filterWidget() const { return m_filter; }
    void setTimestampFormatter(TimestampFormatter formatter);
    // Smaller limits make tests of the cap cheap.
    void setRowLimit(uint64_t limit) { m_rowLimit = limit; }
    uint64_t rowLimit() const { return m_rowLimit; }
    size_t queuedApprox() const { return m_queue.sizeApprox(); }
    size_t queueLimit() const { return m_queue.maxMessages(); }
    // Records refused by the queue since construction.
    uint64_t droppedCount() const { return m_queue.droppedCount(); }
    // Records taken from the queue into the model since construction.
    uint64_t takenCount() const { return m_taken; }
    // Accepted records an update took but did not show because newer ones
    // of the same update filled every row (append mode), since the last
    // clear; not drops: they are counted by the view and recorded like any
    // other.
    uint64_t passedOverCount() const { return m_passedOver; }
    // Records of keys the fold table had no room for.
    uint64_t unfoldedCount() const { return m_unfolded; }
    size_t foldKeyCount() const { return m_foldTable.size(); }
    // Clock of the rate-limited log lines (tests).
    void setDropReportClock(const HxVciDropReport::Clock& clock);
    bool changedFlag() const { return m_changed; }
    const FoldEntry* foldEntry(const _HxVciMessage& message) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    void onClear();
    void onFilter();
    void onUpdateVisibleRow(int firstRow, int lastRow);

protected:
    // busName names the bus in log lines ("CAN", "LIN"); the filter row is
    // made for windowType with the view (parent) as its Qt parent.
    HxVciTraceTableModel(uint8_t windowType, const char* busName, QObject* parent, size_t queueLimit);

    // What a bus model says about its records.
    virtual uint64_t recordFoldKey(const _HxVciMessage& message) const = 0;
    virtual bool recordMatches(const _HxVciMessage& message) const = 0;
    virtual const QStringList& columnHeaders() const = 0;
    // Columns from 2 on; "No." and "Time" are common to every bus.
    virtual QVariant recordCell(const _HxVciMessage& message, int column) const = 0;
    virtual QVariant recordForeground(const _HxVciMessage& message) const = 0;

private:
    void updateCycleTime(uint64_t key, const _HxVciMessage& message, FoldEntry& entry);
    // Null when the record's key is new and the fold table is full.
    FoldEntry* foldRecord(const _HxVciMessage& message);
    void rebuildRows();
    void dropFrontRows(size_t count);

    const char* const m_busName;
    HxVciMessageQueue m_queue;
    HxVciDropReport m_queueDrops;
    HxVciDropReport m_foldDrops;
    uint64_t m_taken = 0;
    uint64_t m_unfolded = 0;
    uint64_t m_passedOver = 0;
    std::vector<_HxVciMessage> m_takeBuffer;
    std::deque<_HxVciMessage> m_incoming; // append mode: the rows one update adds
    bool m_changed = false;
    std::mutex m_mutex;
    bool m_fold = false;
    HxVciViewFilterWidget* m_filter = nullptr;
    std::deque<_HxVciMessage> m_allMessages;
    std::deque<_HxVciMessage> m_shownRows;
    std::unordered_map<uint64_t, FoldEntry> m_foldTable;
    std::unordered_map<uint64_t, uint64_t> m_lastTimestamps;
    uint64_t m_rowLimit = DefaultRowLimit;
    int m_firstVisibleRow = 0;
    int m_lastVisibleRow = 1;
    TimestampFormatter m_formatTimestamp;
};

// The record colours (transmitted blue, faults red), built once: a cell asks
// for its colour on every paint.
const QVariant& traceTransmitBrush();
const QVariant& traceFaultBrush();

// Upper-case hexadecimal byte pairs separated by one blank ("01 02 0A FF").
QString traceDataText(const uint8_t* data, int length);
// A device timestamp in the display mode of the time settings (the device
// manager knows each device's time base).
std::string traceTimestampText(uint8_t deviceIndex, uint64_t timestamp);

#pragma once
// The tree core of the decoded trace views (DBC, LDF). One top-level row per
// row key (device, channel, direction or kind, identifier), updated in place
// with the key's latest record, at most 1000 rows; an expanded row shows the
// signals of its latest record as child rows (a header row first).
//
// Threads. The pump thread reads only the database index (identifier ->
// name, signal count), an immutable snapshot swapped whole when a file is
// bound, and hands bare records to the queue. The GUI thread takes in all
// that waits on each display update (updateData, about 30 a second), makes a row's signal-row storage when its key
// first appears, and decodes with a database copy of its own, for expanded
// rows in the visible range only (refreshVisibleRows every 500 ms, and once
// on expansion). Rows, their expanded state and the decoding copy are the
// GUI thread's alone.
//
// Row changes are announced to Qt exactly: rows dropped at the cap with one
// beginRemoveRows per pass, new rows with beginInsertRows. A child index
// names its parent by the parent row's serial number, so child indexes stay
// right when rows shift up; the expanded state travels with its row.

#include <QAbstractItemModel>
#include <QStringList>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/HxVciDropReport.h"
#include "vci/HxVciMessageQueue.h"
#include "vci/HxVciTypes.h"

class HxVciTraceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct DatabaseEntry {
        QString name;
        int signalCount = 0;
    };
    // What the pump thread may read of the bound database.
    using DatabaseIndex = std::unordered_map<uint32_t, DatabaseEntry>;

    static constexpr int MaxChildColumns = 5;
    // Longest cell text of a signal row, in characters.
    static constexpr int MaxCellChars = 127;
    struct SignalRow {
        std::array<QString, MaxChildColumns> cells;
    };

    struct Row {
        uint64_t rowKey = 0;
        uint64_t serial = 0; // rows[i].serial == rows[0].serial + i
        uint32_t identifier = 0;
        QString name;
        _HxVciMessage message; // the key's latest record
        std::vector<SignalRow> signalRows; // header row + one per signal
        bool expanded = false;
    };

    using TimestampFormatter = std::function<std::string(uint8_t deviceIndex, uint64_t timestamp)>;

    static constexpr size_t QueueCapacity = 5000;
    static constexpr size_t TakePerPass = 5000;
    static constexpr size_t DefaultRowLimit = 1000;

    ~HxVciTraceTreeModel() override;

    // Pump thread. One snapshot serves a whole batch.
    std::shared_ptr<const DatabaseIndex> databaseIndex() const;
    // The database identifier a record is looked up by.
    uint32_t identifierOfRecord(const _HxVciMessage& message) const { return recordIdentifier(message); }
    // False when the record was dropped (queue at its cap).
    bool enqueueMessage(const _HxVciMessage& message);

    // GUI thread.
    void updateData();
    void refreshVisibleRows();
    void setExpanded(int row, bool expanded);
    // Every row at once (the tree's expand all / collapse all).
    void setAllExpanded(bool expanded);
    void refreshSignalRows(int row, const QModelIndex& parent);
    const std::deque<Row>& getRows() const { return m_rows; }
    const Row* rowAt(int row) const;
    // The top-level row an index belongs to (itself or its parent); -1 when none.
    int topLevelRowOf(const QModelIndex& index) const;
    void setTimestampFormatter(TimestampFormatter formatter);
    void setRowLimit(size_t limit) { m_rowLimit = limit; }
    size_t rowLimit() const { return m_rowLimit; }
    size_t queuedApprox() const { return m_queue.sizeApprox(); }
    uint64_t droppedCount() const { return m_queue.droppedCount(); }
    uint64_t takenCount() const { return m_taken; }
    // Signal-row decodes since construction (tests, benchmarks).
    uint64_t decodeCount() const { return m_decodes; }
    bool changedFlag() const { return m_changed; }
    void setDropReportClock(const HxVciDropReport::Clock& clock) { m_queueDrops.setClock(clock); }

    // A cell text cut to MaxCellChars characters, never inside a character.
    static QString cellText(const QString& text);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    void onClear();
    void onUpdateVisibleRow(int firstRow, int lastRow);

protected:
    // busName names the bus in log lines ("DBC", "LDF").
    HxVciTraceTreeModel(const char* busName, QObject* parent, size_t queueLimit);

    // Publishes the index of a newly bound database and empties the tree.
    void installDatabase(std::shared_ptr<const DatabaseIndex> index);

    virtual uint64_t recordRowKey(const _HxVciMessage& message) const = 0;
    virtual uint32_t recordIdentifier(const _HxVciMessage& message) const = 0;
    virtual const QStringList& columnHeaders() const = 0;
    // Cells of the header child row; their number is the child column count.
    virtual const QStringList& childHeaders() const = 0;
    // Columns from 2 on; "No." and "Time" are common.
    virtual QVariant recordCell(const Row& row, int column) const = 0;
    virtual QVariant recordForeground(const Row& row) const = 0;
    // Writes signal rows 1.. from the row's record with the GUI thread's own
    // database copy. False when nothing was written: the identifier is not in
    // the database, the row's signal count no longer matches it, or the
    // record is too short to decode (the row keeps its texts).
    virtual bool decodeSignals(Row& row) = 0;

private:
    // One bounded pass of updateData; returns the records taken.
    size_t takeChunk(size_t maxCount);
    int rowOfSerial(uint64_t serial) const;
    void dropFrontRows(size_t count);

    const char* const m_busName;
    HxVciMessageQueue m_queue;
    HxVciDropReport m_queueDrops;
    std::shared_ptr<const DatabaseIndex> m_index; // atomic_load/atomic_store only
    std::vector<_HxVciMessage> m_takeBuffer;
    uint64_t m_taken = 0;
    uint64_t m_decodes = 0;
    bool m_changed = false;
    std::deque<Row> m_rows;
    std::unordered_map<uint64_t, size_t> m_rowIndex;
    uint64_t m_nextSerial = 0;
    size_t m_rowLimit = DefaultRowLimit;
    int m_firstVisibleRow = 0;
    int m_lastVisibleRow = 1;
    TimestampFormatter m_formatTimestamp;
};

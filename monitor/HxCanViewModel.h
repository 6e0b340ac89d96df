#pragma once
// Table model of the live CAN trace. The pump thread hands accepted records
// to enqueueMessage; the GUI thread moves them into rows every 20 ms
// (updateData) and repaints the visible rows every 500 ms
// (refreshVisibleRows). Keeps the last 10,000 records, shown one row per
// record (append mode) or one row per device/channel/kind/identifier with a
// count and a smoothed cycle time (fold mode), narrowed by its filter row.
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

#include "vci/HxVciMessageQueue.h"
#include "vci/HxVciTypes.h"

class HxVciViewFilterWidget;

class HxCanViewModel : public QAbstractTableModel {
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
    static constexpr int ColumnCount = 12;

    explicit HxCanViewModel(QObject* parent = nullptr);
    ~HxCanViewModel() override;

    // Pump thread.
    void enqueueMessage(const _HxVciMessage& message);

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
    bool changedFlag() const { return m_changed; }
    const FoldEntry* foldEntry(const _HxVciMessage& message) const;

    static uint64_t foldKey(const _HxVciMessage& message);
    static const QStringList& headers();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    void onClear();
    void onFilter();
    void onUpdateVisibleRow(int firstRow, int lastRow);

private:
    void updateCycleTime(uint64_t key, const _HxVciMessage& message, FoldEntry& entry);
    FoldEntry& foldRecord(const _HxVciMessage& message);
    void rebuildRows();
    bool accepts(const _HxVciMessage& message) const;
    void dropFrontRows(size_t count);

    HxVciMessageQueue m_queue;
    std::vector<_HxVciMessage> m_takeBuffer;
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

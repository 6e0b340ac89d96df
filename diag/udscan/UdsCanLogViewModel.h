#pragma once
// The rows of the raw CAN log under a diagnostic window: the frames of the
// connected channel whose identifier belongs to the UDS session. The device's
// receive thread only enqueues (lock-free); a drain on the GUI thread (about
// 30 a second) takes all that waits, filters the frames into the rows, keeps
// at most the row limit (oldest dropped first) and announces the new rows in
// one insertion. Rows that were shifted under the view are repainted at most
// every 500 ms, and only the estimated visible window of them.
#include <QAbstractTableModel>
#include <concurrentqueue/concurrentqueue.h>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciDeviceManager;
struct UdsSessionConfig;
struct UdsUiLogConfig;

class UdsCanLogViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;
    static constexpr size_t kDrainBatch = 4096;
    static constexpr int kDefaultRowLimit = 10000;

    // `devices` formats the time stamps; null takes the process-wide manager.
    explicit UdsCanLogViewModel(QObject* parent = nullptr, HxVciDeviceManager* devices = nullptr);
    ~UdsCanLogViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setUiLogConfig(const UdsUiLogConfig& config);
    void setRowLimit(int maxRows, bool hideTesterPresent);
    // Takes the session's identifiers, device and channel and empties the log.
    void setFilter(const UdsSessionConfig& session);

    // Any thread: hands a batch of device messages to the next drain.
    void enqueue(const std::vector<_HxVciMessage>& messages);
    // GUI thread, about 30 times a second: takes everything waiting.
    void processQueue();

    // The visible window from the view's geometry; also decides whether the
    // view follows new rows (it does while scrolled to the end).
    void updateVisibleRange(int viewportHeight, int scrollValue, int scrollMaximum);
    // Repaints the visible window when rows moved under it.
    void refreshVisibleRows();

    bool isFollowing() const { return m_following; }
    bool isRefreshPending() const { return m_refreshPending; }
    int rowHeight() const { return m_rowHeight; }
    int rowLimit() const { return m_rowLimit; }
    bool hidesTesterPresent() const { return m_hideTesterPresent; }
    int firstVisibleRow() const { return m_firstVisibleRow; }
    int lastVisibleRow() const { return m_lastVisibleRow; }
    // How often the 4,096-record drain buffer was made ready (tests: an idle
    // tick must not pay for it).
    uint64_t drainBufferPreparations() const { return m_drainBufferPreparations; }

    // True for the Tester Present requests and answers that the filter hides:
    // 02 3E 00, 02 3E 80 (any sub-function with the low seven bits clear) and
    // 02 7E 00.
    static bool isHiddenTesterPresent(const _HxVciCanDataType& frame);
    bool acceptsIdentifier(uint32_t id) const;
    // The frame of a row as the device sent it.
    static _HxVciCanDataType canFrame(const _HxVciMessage& message);

public slots:
    void onClear();

private:
    void resetLog();
    bool accepts(const _HxVciMessage& message) const;

    HxVciDeviceManager* m_devices;
    moodycamel::ConcurrentQueue<_HxVciMessage> m_inbound;
    std::vector<_HxVciMessage> m_drainBuffer;
    uint64_t m_drainBufferPreparations = 0;
    std::mutex m_rowLock;
    std::deque<_HxVciMessage> m_rows;
    // The session's three identifiers and the functional response range,
    // kept as bounds: the range may span the whole 29-bit space.
    uint32_t m_ids[3] = {0, 0, 0};
    bool m_hasIds = false;
    uint32_t m_rangeMin = 1;
    uint32_t m_rangeMax = 0;
    int m_deviceIndex = -1;
    int m_channelIndex = -1;
    int m_rowLimit = kDefaultRowLimit;
    bool m_hideTesterPresent = true;
    bool m_refreshPending = false;
    int m_firstVisibleRow = 0;
    int m_lastVisibleRow = 0;
    bool m_following = true;
    int m_rowHeight = 22;
};

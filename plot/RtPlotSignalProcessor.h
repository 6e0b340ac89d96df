#pragma once
// Decodes the plotted signals of one analysis window (CAN with DBC records,
// LIN with LDF records) on a worker thread paced at 10 ms, and hands each
// cycle's samples to a batch callback.
//
// Input: pushMessages appends received batches to one pending vector that
// the worker swaps out each cycle, so every message pushed while a signal is
// plotted and the worker runs is decoded exactly once, however many pushes
// land in one cycle. The pending input is capped; beyond the cap the oldest
// messages are dropped, counted and reported by a rate-limited warning.
// Nothing is kept while the worker is stopped or no signal is plotted.

#include "dbc/DbcSignal.h"
#include "ldf/LdfData.h"
#include "plot/PlotRecords.h"
#include "vci/HxVciTypes.h"

#include <QHash>
#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hxcommon/PrecisionTimer.h"

class HxVciDeviceManager;

namespace RealTimePlot {

class RtPlotSignalProcessor : public QObject {
    Q_OBJECT
public:
    using BatchCallback = std::function<void(SignalDataBatch&&)>;

    static constexpr int CycleMilliseconds = 10;
    static constexpr size_t DefaultPendingCap = 100000;

    // type: 1 CAN (DBC), 5 LIN (LDF). Times come from `deviceManager`
    // (the process-wide one when null), which must outlive the processor.
    RtPlotSignalProcessor(int type, QObject* parent = nullptr, const HxVciDeviceManager* deviceManager = nullptr);
    ~RtPlotSignalProcessor() override;

    // Runs on the worker thread; it must not touch widgets nor call stop().
    // Set before start().
    void setBatchCallback(BatchCallback callback);

    void updateCanSignals(uint32_t messageId, const QString& signalName, const DbcSignal& signal);
    void updateLinSignals(uint32_t frameId, const QString& signalName, const LdfSignal& signal);
    void removeSignal(int id, const QString& signalName);

    // Any thread. Takes the messages over (the caller gets the vector back
    // empty) when a signal is plotted and the worker runs; drops them
    // otherwise. Never waits on decoding.
    void pushMessages(std::vector<_HxVciMessage>& messages);

    bool start();
    bool stop(); // always true

    bool isRunning() const { return m_running.load(); }
    int type() const { return m_type; }

    // Messages dropped at the pending cap since construction.
    uint64_t droppedMessages() const;
    size_t pendingMessageCount() const;
    void setPendingCap(size_t cap);

private:
    using CanTable = QHash<uint32_t, QHash<QString, DbcSignal>>;
    using LinTable = QHash<uint8_t, QHash<QString, LdfSignal>>;

    void threadMain();
    void decodeCan(const std::vector<_HxVciMessage>& messages, SignalDataBatch& batch);
    void decodeLin(const std::vector<_HxVciMessage>& messages, SignalDataBatch& batch);
    // Re-evaluates whether pushes are kept; drops the pending input if not.
    void updateAccepting();
    bool hasSignals() const;

    const HxVciDeviceManager& m_deviceManager;
    const int m_type;
    BatchCallback m_batchCallback;
    std::atomic<bool> m_running{false};
    std::thread m_worker;
    Common::PrecisionTimer::StopSignal m_stopSignal;

    // Input side, guarded by m_inputLock; never held with m_tableLock.
    mutable std::mutex m_inputLock;
    std::vector<_HxVciMessage> m_pendingMessages;
    bool m_accepting = false;
    size_t m_pendingCap = DefaultPendingCap;
    uint64_t m_droppedMessages = 0;
    uint64_t m_droppedSinceWarning = 0;
    std::chrono::steady_clock::time_point m_lastDropWarning{};

    // Tables, guarded by m_tableLock: the worker holds it while it decodes
    // one batch (it writes raw values into the copies), the GUI thread for
    // one update or removal.
    mutable std::mutex m_tableLock;
    CanTable m_canSignals;
    LinTable m_linSignals;
};

} // namespace RealTimePlot

/*
 * Turns raw CAN or LIN messages into timed physical values for plotting, on a worker thread of its
 * own. pushMessages parks the input under m_inputLock; threadMain swaps it out once per cycle,
 * decodes it under m_tableLock against the signal tables and passes the points to the callback
 * with neither lock held. Input is kept while three conditions hold (running, callback set, at
 * least one signal), which updateAccepting folds into one flag, so the methods that change one of
 * them call it afterwards. The callback has to be in place before start(), because the worker
 * reads it without a lock.
 */
#include "plot/RtPlotSignalProcessor.h"

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "plot/PlotConfig.h"
#include "vci/HxVciDeviceManager.h"

#include <algorithm>
#include <cstring>

namespace RealTimePlot {

namespace {
constexpr int CanType = 1;
constexpr int LinType = 5;
constexpr uint8_t CanKindReceived = 2;
constexpr size_t ReservedMessages = 2000;
constexpr size_t ReservedPoints = 32000;
constexpr auto DropWarningInterval = std::chrono::seconds(1);
} // namespace

RtPlotSignalProcessor::RtPlotSignalProcessor(int type, QObject* parent, const HxVciDeviceManager* deviceManager)
    : QObject(parent),
      m_deviceManager(deviceManager ? *deviceManager : HxVciDeviceManager::getInstance()),
      m_type(type) {}

RtPlotSignalProcessor::~RtPlotSignalProcessor() {
    // The worker uses members of this object, and destroying a std::thread that is still joinable
    // ends the process, so it is joined first.
    stop();
}

void RtPlotSignalProcessor::setBatchCallback(BatchCallback callback) {
    m_batchCallback = std::move(callback);
    updateAccepting();
}

void RtPlotSignalProcessor::updateCanSignals(uint32_t messageId, const QString& signalName, const DbcSignal& signal) {
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        // Adds the signal or replaces the record stored under the same key. The lock must be
        // released before updateAccepting(), whose hasSignals() takes m_tableLock again:
        // std::mutex is not recursive.
        m_canSignals[messageId][PlotConfig::signalKey(messageId, signalName)] = signal;
    }
    updateAccepting();
}

void RtPlotSignalProcessor::updateLinSignals(uint32_t frameId, const QString& signalName, const LdfSignal& signal) {
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        // The table is indexed by the low 8 bits while the key keeps the full id: frameId 0x13C
        // lands in table 0x3C. removeSignal has to apply the same mask to find the entry again.
        m_linSignals[static_cast<uint8_t>(frameId & 0xFF)][PlotConfig::signalKey(frameId, signalName)] = signal;
    }
    updateAccepting();
}

namespace {
// An id whose last signal goes is erased as well, since hasSignals() looks at the outer table
// alone; an empty inner table left behind would keep input flowing with nothing to decode. An
// unknown id or key changes nothing.
template <typename Table, typename Id>
void removeFromTable(Table& table, Id id, const QString& key) {
    auto it = table.find(id);
    if (it == table.end())
        return;
    it->remove(key);
    if (it->isEmpty())
        table.erase(it);
}
} // namespace

void RtPlotSignalProcessor::removeSignal(int id, const QString& signalName) {
    if (m_type != CanType && m_type != LinType)
        return;
    const QString key = PlotConfig::signalKey(static_cast<uint32_t>(id), signalName);
    {
        std::lock_guard<std::mutex> lock(m_tableLock);
        if (m_type == CanType)
            removeFromTable(m_canSignals, static_cast<uint32_t>(id), key);
        else
            removeFromTable(m_linSignals, static_cast<uint8_t>(id & 0xFF), key);
    }
    updateAccepting();
}

bool RtPlotSignalProcessor::hasSignals() const {
    std::lock_guard<std::mutex> lock(m_tableLock);
    return m_type == CanType ? !m_canSignals.isEmpty() : m_type == LinType && !m_linSignals.isEmpty();
}

void RtPlotSignalProcessor::updateAccepting() {
    // Evaluated before m_inputLock is taken, because hasSignals() locks m_tableLock and the two
    // are never held together.
    const bool accepting = m_running.load() && m_batchCallback && hasSignals();
    std::lock_guard<std::mutex> lock(m_inputLock);
    m_accepting = accepting;
    if (!accepting) {
        m_pendingMessages.clear();
        // clear() keeps the capacity; this asks for the memory of a grown backlog to be released
        // too.
        m_pendingMessages.shrink_to_fit();
    }
}

void RtPlotSignalProcessor::pushMessages(std::vector<_HxVciMessage>& messages) {
    uint64_t droppedToReport = 0;
    uint64_t droppedTotal = 0;
    {
        std::lock_guard<std::mutex> lock(m_inputLock);
        if (!m_accepting || messages.empty()) {
            messages.clear();
            return;
        }
        const size_t incoming = messages.size();
        const size_t total = m_pendingMessages.size() + incoming;
        // With a cap of 100, 90 pending and 150 incoming, the excess is 140: all 90 pending go,
        // then the first 50 incoming, which leaves the newest 100. With 30 incoming the excess is
        // 20 and comes from the pending ones alone.
        const size_t excess = total > m_pendingCap ? total - m_pendingCap : 0;
        if (excess > 0) {
            // Keep the newest messages: the oldest pending go first, then
            // the front of the incoming batch.
            const size_t fromPending = std::min(excess, m_pendingMessages.size());
            m_pendingMessages.erase(m_pendingMessages.begin(), m_pendingMessages.begin() + fromPending);
            const size_t fromIncoming = excess - fromPending;
            if (fromIncoming > 0)
                messages.erase(messages.begin(), messages.begin() + fromIncoming);
            m_droppedMessages += excess;
            m_droppedSinceWarning += excess;
            const auto now = std::chrono::steady_clock::now();
            // The first drop is reported at once, as the time point still has its default value.
            // Later drops add up until the interval has passed: 20 dropped at 0 s are reported, 30
            // at 0.4 s are just counted, and 5 more at 1.2 s report 35, with 55 in total.
            if (m_lastDropWarning == std::chrono::steady_clock::time_point{} ||
                now - m_lastDropWarning >= DropWarningInterval) {
                m_lastDropWarning = now;
                droppedToReport = m_droppedSinceWarning;
                droppedTotal = m_droppedMessages;
                m_droppedSinceWarning = 0;
            }
        }
        if (m_pendingMessages.empty())
            m_pendingMessages.swap(messages); // the common case: no copy
        else
            m_pendingMessages.insert(m_pendingMessages.end(), messages.begin(), messages.end());
        messages.clear();
    }
    // Logged after the lock is released, from copied counts, so that writing the log line does not
    // hold up the worker or other pushers.
    if (droppedToReport > 0)
        logWarning("Signal analysis input over {} messages: dropped {} oldest ({} in total)", m_pendingCap,
                   droppedToReport, droppedTotal);
}

bool RtPlotSignalProcessor::start() {
    if (m_running.load())
        return true;
    // Assigning to a joinable std::thread ends the process, so an earlier worker is joined before
    // m_worker is set again.
    stop();
    if (m_type != CanType && m_type != LinType) {
        logError("Unsupported signal type: {}", m_type);
        return false;
    }
    // stop() has just raised the stop signal, so it is reset before the new worker waits on it.
    // m_running must be true before the thread exists, or its loop could end at the first test.
    m_stopSignal.reset();
    m_running.store(true);
    m_worker = std::thread([this] { threadMain(); });
    updateAccepting();
    return true;
}

bool RtPlotSignalProcessor::stop() {
    // Clears the flag, then raises the signal to end the wait, then joins. Input still pending at
    // that point is not decoded: updateAccepting() discards it.
    m_running.store(false);
    m_stopSignal.stop();
    if (m_worker.joinable())
        m_worker.join();
    updateAccepting();
    return true;
}

uint64_t RtPlotSignalProcessor::droppedMessages() const {
    std::lock_guard<std::mutex> lock(m_inputLock);
    return m_droppedMessages;
}

size_t RtPlotSignalProcessor::pendingMessageCount() const {
    std::lock_guard<std::mutex> lock(m_inputLock);
    return m_pendingMessages.size();
}

void RtPlotSignalProcessor::setPendingCap(size_t cap) {
    std::lock_guard<std::mutex> lock(m_inputLock);
    // A cap of 0 becomes 1. A lower cap does not trim at once but at the next push: with 50
    // pending and a new cap of 10, a push of 5 drops 45 and leaves 10.
    m_pendingCap = std::max<size_t>(cap, 1);
}

void RtPlotSignalProcessor::threadMain() {
    const char* const bus = m_type == CanType ? "CAN" : "LIN";
    logInfo("{} signal analysis processor thread({}) started", bus, Common::Utils::getThreadIdString());
    const Common::PrecisionTimer& timer = Common::PrecisionTimer::getInstance();
    std::vector<_HxVciMessage> messages;
    messages.reserve(ReservedMessages);
    SignalDataBatch batch;
    batch.points.reserve(ReservedPoints);

    while (m_running.load()) {
        if (!timer.waitFor(CycleMilliseconds, m_stopSignal))
            break;
        {
            std::lock_guard<std::mutex> lock(m_inputLock);
            if (m_pendingMessages.empty())
                continue;
            // The pending input is taken whole; the cleared local vector
            // becomes the new pending one.
            messages.swap(m_pendingMessages);
        }
        {
            std::lock_guard<std::mutex> lock(m_tableLock);
            if (m_type == CanType)
                decodeCan(messages, batch);
            else
                decodeLin(messages, batch);
        }
        if (!batch.points.empty()) {
            // The callback may or may not move the points out, so the vector is cleared afterwards
            // and reserved again if its buffer has gone.
            m_batchCallback(std::move(batch));
            batch.points.clear();
            if (batch.points.capacity() < ReservedPoints)
                batch.points.reserve(ReservedPoints);
        }
        messages.clear();
    }
    logInfo("{} signal analysis processor thread({}) stoped", bus, Common::Utils::getThreadIdString());
}

void RtPlotSignalProcessor::decodeCan(const std::vector<_HxVciMessage>& messages, SignalDataBatch& batch) {
    for (const _HxVciMessage& message : messages) {
        _HxVciCanDataType frame;
        // Copied out rather than cast, so the payload needs no particular alignment.
        std::memcpy(&frame, message.payload, sizeof frame);
        if (frame.kind != CanKindReceived)
            continue;
        auto table = m_canSignals.find(frame.id);
        if (table == m_canSignals.end())
            continue;
        const double time = m_deviceManager.globalRelativeSeconds(message.deviceIndex, message.timestamp);
        // The length in the frame is input and may exceed the array, so it is limited to the
        // array's size.
        const uint8_t length = std::min<uint8_t>(frame.dataLength, sizeof frame.data);
        // decode() writes the raw value into the table's own record, which rawToPhysical() then
        // converts; that is why the caller must hold m_tableLock. An id with three plotted signals
        // yields three points with the same time.
        for (auto it = table->begin(); it != table->end(); ++it) {
            DbcSignal::decode(frame.data, length, it.value());
            batch.points.push_back({it.key(), time, DbcSignal::rawToPhysical(it.value())});
        }
    }
}

void RtPlotSignalProcessor::decodeLin(const std::vector<_HxVciMessage>& messages, SignalDataBatch& batch) {
    for (const _HxVciMessage& message : messages) {
        _HxVciLinDataType frame;
        std::memcpy(&frame, message.payload, sizeof frame);
        // Both direction values are decoded, whereas decodeCan accepts a single kind.
        if (frame.direction != 0x00 && frame.direction != 0x01)
            continue;
        auto table = m_linSignals.find(frame.id);
        if (table == m_linSignals.end())
            continue;
        const double time = m_deviceManager.globalRelativeSeconds(message.deviceIndex, message.timestamp);
        const uint8_t length = std::min<uint8_t>(frame.dataLength, sizeof frame.data);
        for (auto it = table->begin(); it != table->end(); ++it) {
            LdfSignal& signal = it.value();
            // The raw value is stored in the record first, because the conversion below takes the
            // whole record.
            signal.value =
                Common::Utils::getUnsignedSignalValueByLSB(frame.data, length, signal.bitOffset, signal.size);
            batch.points.push_back({it.key(), time, LdfSignal::rawToPhysical(signal)});
        }
    }
}

} // namespace RealTimePlot

// Construction, frames and reception of a channel tester; the test cycle
// lives in DcuChannelTesterCycle.cpp.

#include "dcu/DcuChannelTester.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <cstring>

#include <chrono>

#include "dbc/DbcManager.h"
#include "dcu/DcuChannelErrorLogger.h"
#include "dcu/DcuTestDataManager.h"
#include "dcu/MismatchLineLimiter.h"
#include "hxcommon/PeriodSender.h"
#include "hxcommon/SequenceSender.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciCommunication.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciWireFrame.h"

namespace DCUTest {

namespace {
// One factor shared by all testers in the process, atomic so that it can be changed while other
// threads read it.
std::atomic<double> g_timeScale{1.0};
} // namespace

// Zero, negative and NaN factors fail the comparison and fall back to 1.0.
void DcuChannelTester::setTimeScale(double factor) {
    g_timeScale.store(factor > 0 ? factor : 1.0);
}

double DcuChannelTester::timeScale() { return g_timeScale.load(); }

// At a factor of 0.1, 500 ms becomes 50, while 3 ms would round to 0 and is raised to 1, so a
// positive time never turns into no time at all. Zero and negative values pass through unscaled.
int64_t DcuChannelTester::scaled(int64_t ms) {
    if (ms <= 0)
        return ms;
    const int64_t value = std::llround(double(ms) * g_timeScale.load());
    return value < 1 ? 1 : value;
}

// Built from the channel and the message identifier, so the same identifier gets the same key each
// time on a channel. Only the low 16 bits of the channel key take part.
uint64_t DcuChannelTester::makeSendFrameKey(int key, uint32_t id) {
    return Common::Utils::makeUtilsKey(0x2025, uint16_t(key), id);
}

DcuChannelTester::DcuChannelTester(int key, const TestInfo& info, std::shared_ptr<HxVciDevice> dev,
                                   QObject* parent)
    : QObject(parent),
      dataManager(DcuTestDataManager::getInstance()),
      device(std::move(dev)),
      periodicSender(std::make_unique<Common::PeriodSender>()),
      sequenceSender(std::make_unique<Common::SequenceSender>()),
      mismatchLines(std::make_unique<MismatchLineLimiter>()),
      channelKey(key),
      testInfo(info) {
    // Without a device there is no log file, send callback or subscription, but the frames are
    // still prepared below.
    if (device) {
        // Fills both indexes, which the log prefix, the file name and later the transmit frames
        // depend on, so it has to come first.
        splitChannelKey(ChannelKey(channelKey), deviceIndex, channelIndex);
        logPrefix = QStringLiteral("[%1]").arg(channelKeyToText(deviceIndex, channelIndex));
        logPrefixUtf8 = logPrefix.toStdString();
        const QString stem = QDir::currentPath() + QStringLiteral("/logs/") +
                             QStringLiteral("Dev%1_CAN%2_Err_%3")
                                 .arg(deviceIndex)
                                 .arg(channelIndex)
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
        // A run started within the same second as the last one on this
        // channel gets a file of its own rather than appending to that one.
        QString logPath = stem + QStringLiteral(".txt");
        // The plain name counts as the first, so the next ones end in _2, _3 and so on. The logger
        // creates its file in start, which is what makes the name visible to this test.
        for (int n = 2; QFileInfo::exists(logPath); ++n)
            logPath = stem + QStringLiteral("_%1.txt").arg(n);
        errorLogger = std::make_unique<DcuChannelErrorLogger>(logPath.toStdString());
        // Set before start because the writer thread reads the prefix without a lock.
        errorLogger->setChannelPrefix(logPrefixUtf8);
        errorLogger->start();
        if (HxVciCommunication* link = device->communication()) {
            // The callback keeps a plain pointer to the device's link, so the link has to outlive
            // both senders' use of it.
            const Common::SendCallback send = [link](const std::vector<uint8_t>& bytes, int frameCount) {
                return link->send(bytes, frameCount);
            };
            periodicSender->setSendCallback(send);
            sequenceSender->setSendCallback(send);
        }
        // The tester's own address identifies the subscription, and the destructor passes the same
        // one to end it.
        device->subscribeCan(this, [this](const std::vector<_HxVciMessage>& batch) { onCanMessages(batch); });
    }
    // This may follow the subscription because onCanMessages returns before it touches the
    // monitored signals as long as running is false.
    prepareFrames();
}

DcuChannelTester::~DcuChannelTester() {
    // The order matters: the cycle ends first, then the device stops delivering batches, and the
    // logger closes last so that lines from both are still written. Its queued mismatches point
    // into signalNames, which is still alive here.
    stop();
    if (device)
        device->unsubscribeCan(this);
    if (errorLogger)
        errorLogger->stop();
}

QString DcuChannelTester::errorLogPath() const {
    return errorLogger ? QString::fromStdString(errorLogger->filePath()) : QString();
}

// ---- frames -----------------------------------------------------------------

void DcuChannelTester::prepareFrames() {
    periodicWakeFrames.clear();
    wakeSequenceFrames.clear();
    sleepFrames.clear();
    preparationLines.clear();
    dbcMissing = lacksDbc(testInfo.script);
    const DbcMessageMap map = DbcManager::getInstance().getMessages(testInfo.script.dbcFilePath);
    // Runs before the early return so that, even with no messages from the DBC file, each
    // monitored signal gets its line saying that it is not checked.
    resolveMonitorSignals();
    if (map.isEmpty())
        return;
    std::vector<TestMessage> periodic, oneShot;
    // A period of 0 marks a message to be sent once in the wake sequence; any other period makes
    // it cyclic. Sleep messages are not split this way.
    for (const TestMessage& message : testInfo.script.wakeMessages)
        (message.period != 0 ? periodic : oneShot).push_back(message);
    periodicWakeFrames = buildFrames(periodic, map);
    wakeSequenceFrames = buildFrames(oneShot, map);
    sleepFrames = buildFrames(testInfo.script.sleepMessages, map);
}

// A script without wake messages, sleep messages and monitored signals needs no DBC file, so for
// it a missing file is not reported.
bool DcuChannelTester::lacksDbc(const TestConfig& config) {
    const bool usesDbc =
        !config.wakeMessages.empty() || !config.sleepMessages.empty() || !config.monitorSignals.isEmpty();
    return usesDbc && !DbcManager::getInstance().hasDbcFile(config.dbcFilePath);
}

// The script supplies identifier, bytes, period and delay; the DBC entry only decides the frame
// format. Messages with an identifier unknown to the map are skipped.
std::vector<Common::SendFrame> DcuChannelTester::buildFrames(const std::vector<TestMessage>& messages,
                                                             const DbcMessageMap& map) {
    std::vector<Common::SendFrame> frames;
    for (const TestMessage& message : messages) {
        const auto it = map.constFind(message.id);
        if (it == map.constEnd())
            continue;
        if (message.data.size() > HxVciMaxCanData) {
            // A CAN record holds 64 data bytes: copying more would overrun it,
            // cutting would send something the script does not say.
            preparationLines.emplace_back(
                QStringLiteral("%1 Frame 0x%2 left out: %3 data bytes, more than the 64 of a CAN frame.")
                    .arg(logPrefix)
                    .arg(message.id, 0, 16)
                    .arg(message.data.size()),
                QColor(Qt::red));
            continue;
        }
        const DbcMessage& dbc = it.value();
        _HxVciCanDataType record; // all zero
        record.id = message.id;
        // The size test above keeps this at 64 or less, so the narrowing loses nothing.
        record.dataLength = uint8_t(message.data.size());
        uint8_t flags = 0;
        if (dbc.extended)
            flags |= HxVciCanFlagExtended;
        if (dbc.remote)
            flags |= HxVciCanFlagRemote;
        // Bit rate switching exists only in CAN FD, so brs sets the FD flag as well, even if canFd
        // is false.
        if (dbc.brs)
            flags |= HxVciCanFlagFd | HxVciCanFlagBrs;
        else if (dbc.canFd)
            flags |= HxVciCanFlagFd;
        record.flags = flags;
        // A remote frame requests data and carries none: its length stays set, but the record's
        // bytes remain zero.
        if (!dbc.remote && !message.data.isEmpty())
            std::memcpy(record.data, message.data.constData(), size_t(message.data.size()));
        Common::SendFrame frame;
        frame.key = makeSendFrameKey(channelKey, message.id);
        frame.data = buildCanTransmitFrame(uint8_t(channelIndex), record);
        frame.periodMs = message.period;
        frame.delayMs = message.delay;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A script names a monitored signal by message identifier and name only;
// its place in the frame comes from the script's DBC file.
void DcuChannelTester::resolveMonitorSignals() {
    monitoredSignals.clear();
    if (testInfo.script.monitorSignals.isEmpty())
        return;
    const DbcMessageMap map = DbcManager::getInstance().getMessages(testInfo.script.dbcFilePath);
    for (auto it = testInfo.script.monitorSignals.cbegin(); it != testInfo.script.monitorSignals.cend(); ++it) {
        const auto message = map.constFind(it.key());
        for (const DbcSignal& wanted : it.value()) {
            // Points into the local map, so its layout is copied into the MonitoredSignal below
            // instead of keeping the pointer.
            const DbcSignal* placed = nullptr;
            if (message != map.constEnd())
                for (const DbcSignal& candidate : message->signalList)
                    if (candidate.name == wanted.name) {
                        placed = &candidate;
                        break;
                    }
            // Values are compared as 64-bit integers, so a signal of 0 bits or more than 64 cannot
            // be checked and is reported like one that was not found.
            if (!placed || placed->size == 0 || placed->size > 64) {
                preparationLines.emplace_back(
                    QStringLiteral("%1 [Signal Monitor] Signal %2 of message 0x%3 is not in the DBC file; it is "
                                   "not checked.")
                        .arg(logPrefix, wanted.name)
                        .arg(it.key(), 0, 16),
                    QColor(Qt::darkYellow));
                continue;
            }
            const int slot =
                mismatchLines->addSignal(QStringLiteral("0x%1 %2").arg(it.key(), 0, 16).arg(wanted.name));
            signalNames.push_back(wanted.name.toStdString());
            // Position and byte order come from the DBC file, the expected value from the script.
            // The address of the name is kept, so signalNames must not move its elements when it
            // grows, and the names must live until the logger has stopped.
            monitoredSignals[it.key()].push_back(MonitoredSignal{wanted.name, &signalNames.back(),
                                                                 placed->startBit, placed->size, placed->bigEndian,
                                                                 wanted.rawValue, slot});
        }
    }
}

// ---- reception (device receive thread) ----------------------------------------

void DcuChannelTester::onCanMessages(const std::vector<_HxVciMessage>& batch) {
    if (!running.load(std::memory_order_acquire))
        return;
    bool received = false;
    for (const _HxVciMessage& message : batch) {
        // A batch can hold frames of the device's other channels.
        if (message.channelIndex != channelIndex)
            continue;
        const auto* record = reinterpret_cast<const _HxVciCanDataType*>(message.payload);
        // Error frames are counted, except for one ignored identifier, and never mark the ECU as
        // alive because they skip the reception time below.
        if (record->kind == HxVciCanKindError) {
            if (record->id != IgnoredErrorFrameId)
                canErrors.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (record->kind != HxVciCanKindRx)
            continue; // our own echoes and anything else are no sign of the ECU
        received = true;
        lastRxMs.store(Common::Utils::getCurrentMillisecondsFast(), std::memory_order_relaxed);
        // Keeps the first frame received in phase 0 while silence is monitored. The test without
        // the lock makes later frames cheap; the second one under the lock decides. The flag is
        // set after the copy, so whoever sees it true finds a complete frame.
        if (phase.load(std::memory_order_relaxed) == 0 && silenceMonitoring.load(std::memory_order_relaxed) &&
            !frameCaptured.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(captureMutex);
            if (!frameCaptured.load()) {
                std::memcpy(&capturedFrame, record, sizeof capturedFrame);
                frameCaptured.store(true);
            }
        }
        if (!monitoredSignals.isEmpty())
            checkMonitorSignals(*record);
    }
    // Wakes the waiter at most once per batch, and only if one has announced itself, which spares
    // the receive thread the mutex otherwise.
    if (received && rxWaiter.load()) {
        // Taking the mutex once orders this wake-up after the waiter's test
        // of lastRxMs, so it cannot be lost.
        { std::lock_guard<std::mutex> lock(waitMutex); }
        waitCondition.notify_all();
    }
}

void DcuChannelTester::checkMonitorSignals(const _HxVciCanDataType& frame) {
    // A copy: the packed record's id may be misaligned, and the lookup takes
    // it by reference.
    const uint32_t id = frame.id;
    const auto it = monitoredSignals.constFind(id);
    if (it == monitoredSignals.constEnd())
        return;
    // The length byte comes from the received record; capping it at 64 keeps the extraction within
    // the data array.
    const uint8_t length = frame.dataLength > HxVciMaxCanData ? uint8_t(HxVciMaxCanData) : frame.dataLength;
    for (const MonitoredSignal& signal : it.value()) {
        const uint64_t actual =
            signal.bigEndian
                ? Common::Utils::getUnsignedSignalValueByMSB(frame.data, length, signal.startBit, signal.size)
                : Common::Utils::getUnsignedSignalValueByLSB(frame.data, length, signal.startBit, signal.size);
        if (actual == signal.expected)
            continue;
        // This counter goes up by one for each mismatching signal, so a single frame can add
        // several. It counts every mismatch, including those the limiter keeps out of the window.
        crcErrors.fetch_add(1, std::memory_order_relaxed);
        // The file's line is formatted by the logger's writer; the window's
        // copy is made only for the lines it shows.
        if (errorLogger)
            errorLogger->logMismatch({std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count(),
                                      id, signal.expected, actual, signal.nameUtf8});
        // admit decides whether this line is shown and reports how many were held back before it.
        // That summary is emitted first, so the window keeps the order of events.
        uint32_t heldBack = 0;
        const bool show = mismatchLines->admit(signal.limiterSlot, heldBack);
        if (heldBack > 0)
            emit sigLogMessage(QStringLiteral("%1 [Signal Monitor] ... %2 more mismatches of %3, see error log")
                                   .arg(logPrefix)
                                   .arg(heldBack)
                                   .arg(mismatchLines->label(signal.limiterSlot)),
                               QColor(Qt::red));
        if (show)
            emit sigLogMessage(QStringLiteral("%1 [Signal Monitor] Signal Mismatch ID:0x%2 %3 Exp:%4 Act:%5")
                                   .arg(logPrefix)
                                   .arg(id, 0, 16)
                                   .arg(signal.name)
                                   .arg(signal.expected)
                                   .arg(actual),
                               QColor(Qt::red));
    }
}

// ---- status -------------------------------------------------------------------

ChannelStatus DcuChannelTester::currentStatus() const {
    ChannelStatus status;
    status.state = state.load();
    status.phase = phase.load();
    // Read before the current time: a frame arriving in between then cannot make last the later
    // one, which would wrap the unsigned difference to a huge number. A last of 0 means nothing
    // has been received yet.
    const uint64_t last = lastRxMs.load();
    const uint64_t now = Common::Utils::getCurrentMillisecondsFast();
    status.ecuOnline = last != 0 && now - last < uint64_t(scaled(OnlineWindowMs));
    status.canErrors = canErrors.load();
    status.crcErrors = crcErrors.load();
    status.currentCycle = currentCycle.load();
    status.totalCycles = totalCycles.load();
    status.successCount = successCount.load();
    status.failCount = failCount.load();
    return status;
}

void DcuChannelTester::publishStatus() {
    // The lock covers both taking the status and storing it; otherwise a thread with an older
    // status could overwrite a newer one.
    std::lock_guard<std::mutex> lock(publishMutex);
    dataManager->updateStatus(ChannelKey(channelKey), currentStatus());
}

} // namespace DCUTest

#pragma once
// Runs one test script on one CAN channel of one device: sends the wake and
// sleep frames (built once from the script and the DBC file), watches every
// received frame of the channel (activity, error frames, frames while bus
// silence is required, monitored signal values) and runs the cycles of Wake
// and Sleep steps on a thread of its own.
//
// Threads: construction, start, stop, publishStatus and destruction on the
// GUI thread; run() and the steps on the test thread; onCanMessages on the
// device's receive thread. The script copy is never changed after
// construction, so the receive thread reads it without a lock.

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbc/DbcMessageMap.h"
#include "dcu/DcuTestModel.h"
#include "hxcommon/SendFrame.h"
#include "vci/HxVciTypes.h"

class HxVciDevice;
namespace Common {
class PeriodSender;
class SequenceSender;
} // namespace Common

namespace DCUTest {

class DcuChannelErrorLogger;
class DcuTestDataManager;
class MismatchLineLimiter;

class DcuChannelTester : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 100;
    static constexpr int OnlineWindowMs = 3000;
    static constexpr uint32_t EndlessCycleLimit = 999999;
    static constexpr uint32_t IgnoredErrorFrameId = 0x1FFFFFFF;

    DcuChannelTester(int channelKey, const TestInfo& info, std::shared_ptr<HxVciDevice> device,
                     QObject* parent = nullptr);
    ~DcuChannelTester() override;

    bool start();
    void stop();
    // Stores a snapshot with the data manager (ignored for unbound channels).
    void publishStatus();
    ChannelStatus currentStatus() const;
    int testState() const { return state.load(); }
    bool isRunning() const { return running.load(); }

    void prepareFrames();
    // The script sends or monitors frames but its DBC is not loaded, so no
    // frame can be built or placed.
    static bool lacksDbc(const TestConfig& config);
    std::vector<Common::SendFrame> buildFrames(const std::vector<TestMessage>& messages, const DbcMessageMap& map);
    static uint64_t makeSendFrameKey(int channelKey, uint32_t id);

    // The device's receive thread.
    void onCanMessages(const std::vector<_HxVciMessage>& batch);
    void checkMonitorSignals(const _HxVciCanDataType& frame);

    const std::vector<Common::SendFrame>& periodicWakeFrameList() const { return periodicWakeFrames; }
    const std::vector<Common::SendFrame>& wakeSequenceFrameList() const { return wakeSequenceFrames; }
    const std::vector<Common::SendFrame>& sleepFrameList() const { return sleepFrames; }
    // Empty when the tester got no device.
    QString errorLogPath() const;

    // Every duration a tester waits (script seconds, millisecond settings,
    // the tick and the online window) is multiplied by this factor, so tests
    // run many cycles in a second. 1 outside tests; log texts keep the
    // script's values.
    static void setTimeScale(double factor);
    static double timeScale();

signals:
    void sigLogMessage(const QString& message, const QColor& color = QColor(Qt::black));
    void sigTestError(const QString& error);
    void sigTestFinished();

private:
    // A monitored signal placed by the DBC message of its identifier.
    struct MonitoredSignal {
        QString name;
        const std::string* nameUtf8 = nullptr; // in signalNames
        uint16_t startBit = 0;
        uint16_t size = 0;
        bool bigEndian = false;
        uint64_t expected = 0;
        int limiterSlot = -1;
    };

    void resolveMonitorSignals();
    void run();
    bool runWakePhase(const TestStep& step, int timeoutS, const QString& tag);
    bool runSleepPhase(const TestStep& step, int graceS, const QString& tag);
    void waitMs(int64_t ms);
    bool waitForRx(int seconds);
    void logError(const QString& tag, const QString& text);
    void emitLog(const QString& text, const QColor& color);
    // Milliseconds after scaling; at least 1 for a positive duration.
    static int64_t scaled(int64_t ms);

    DcuTestDataManager* dataManager;
    std::shared_ptr<HxVciDevice> device;
    std::unique_ptr<Common::PeriodSender> periodicSender;
    std::unique_ptr<Common::SequenceSender> sequenceSender;
    std::unique_ptr<DcuChannelErrorLogger> errorLogger;
    std::unique_ptr<MismatchLineLimiter> mismatchLines;
    int channelKey;
    int deviceIndex = 0;
    int channelIndex = 0;
    QString logPrefix;
    std::string logPrefixUtf8;
    TestInfo testInfo;
    QHash<uint32_t, std::vector<MonitoredSignal>> monitoredSignals;
    // The names the error logger's queued mismatches point to: only ever
    // appended, so they stay valid until the logger has stopped.
    std::deque<std::string> signalNames;
    // Lines found while building (unplaced signals, oversized frames); shown
    // when the test starts, since nobody listens before that.
    std::vector<std::pair<QString, QColor>> preparationLines;
    bool dbcMissing = false; // see lacksDbc: the run ends as a configuration error
    std::vector<Common::SendFrame> periodicWakeFrames;
    std::vector<Common::SendFrame> wakeSequenceFrames;
    std::vector<Common::SendFrame> sleepFrames;

    std::atomic<int> state{NotRun};
    std::atomic<int> phase{0};
    std::atomic<uint64_t> lastRxMs{0};
    std::atomic<bool> silenceMonitoring{false};
    std::mutex captureMutex;
    _HxVciCanDataType capturedFrame;
    std::atomic<bool> frameCaptured{false};
    std::atomic<uint32_t> canErrors{0}, crcErrors{0}, currentCycle{0}, totalCycles{0}, successCount{0},
        failCount{0};
    std::atomic<bool> running{false};
    // Set when run() reached its end by itself (not through stop).
    std::atomic<bool> finishedByItself{false};
    std::mutex threadMutex;
    std::thread thread;
    std::mutex waitMutex;
    std::condition_variable waitCondition;
    // Set while the test thread waits for the ECU's first frame: only then
    // does the receive thread need to wake it.
    std::atomic<bool> rxWaiter{false};
    std::mutex publishMutex; // one snapshot stored at a time, the latest last
};

} // namespace DCUTest

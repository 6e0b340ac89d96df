// The UDS tool under load, with figures measured in one run:
// 1. The raw CAN log fed like a busy bus (5,000 matching and 20,000 other
//    frames per second from a producer thread) at row caps of 10,000 and
//    1,000,000: drain time per 20 ms tick, memory of the rows, and how late
//    a 5 ms timer on the GUI thread fires meanwhile.
// 2. A batch of 1,000 requests with wait 0 against the ECU simulator on
//    loopback: requests per second against the single-exchange round trip,
//    and the GUI timer's lateness during the batch.
// 3. Tx/Rx log appends once the log holds its 2,000 lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "EcuBusPeer.h"
#include "EcuScript.h"
#include "HxVciSimulator.h"
#include "diag/uds/UdsSessionConfig.h"
#include "diag/udscan/UdsCanBatchProcessor.h"
#include "diag/udscan/UdsCanInteractionWidget.h"
#include "diag/udscan/UdsCanLogViewModel.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsCanWorker.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nearest-rank percentile: p scales the last index, and adding 0.5 before the cast rounds it. With
// 200 values and p 0.99, 0.99 * 199 + 0.5 = 197.51 picks index 197; p 1.0 picks the largest value.
// The vector is taken by value, so sorting leaves the caller's samples in order of time.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Resident memory of this process in KiB, from the VmRSS line of /proc, or -1 if the file or the
// line is absent.
long rssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Records how late a 5 ms timer fires while the event loop runs.
class LatenessProbe {
public:
    // The timer fires only while the creating thread runs its event loop, so a probe must be built
    // just before the stretch it is to measure.
    LatenessProbe() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            // The first firing has no predecessor and only sets the mark, so n firings give n - 1
            // samples. Each sample is the gap to the previous firing less 5 ms: a gap of 9 ms
            // counts as 4, and a shorter catch-up gap of 2 ms counts as -3.
            if (m_last != Clock::time_point())
                m_lateness.push_back(std::chrono::duration<double, std::milli>(now - m_last).count() - 5.0);
            m_last = now;
        });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(5);
    }
    std::vector<double> lateness() const { return m_lateness; }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    std::vector<double> m_lateness;
};

// One received 8-byte CAN frame, every data byte equal to fill. The CAN record is copied as raw
// bytes to the start of the message's payload.
_HxVciMessage frame(uint32_t id, uint8_t channel, uint8_t fill) {
    _HxVciMessage message;
    message.channelIndex = channel;
    _HxVciCanDataType can;
    can.id = id;
    can.kind = HxVciCanKindRx;
    can.dataLength = 8;
    std::memset(can.data, fill, 8);
    std::memcpy(message.payload, &can, sizeof(can));
    return message;
}

// Pumps the calling thread's events until done() holds or the time is up; it does not tell the
// caller which. It never sleeps when no event is pending, so it keeps that thread busy.
void runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Only enqueue() is called from the producer thread; draining, refreshing and painting stay on the
// GUI thread.
void rawLog(int cap, int seconds) {
    HxVciDeviceManager devices;
    UdsCanLogViewModel model(nullptr, &devices);
    UdsSessionConfig session;
    session.deviceIndex = 0;
    session.channelIndex = 0;
    session.request_id = 0x7E0;
    session.response_id = 0x7E8;
    model.setRowLimit(cap, true);
    model.setFilter(session);
    QTableView view;
    view.setModel(&model);
    view.resize(900, 300);
    view.show();

    // Fill to the cap first, then run a bus in real time.
    const long before = rssKiB();
    // These frames carry the session's response id and channel because the loop below ends only
    // when enough rows are kept. A cap of 10,000 takes at least three rounds of 4,096.
    std::vector<_HxVciMessage> fill(4096, frame(0x7E8, 0, 0x11));
    while (model.rowCount() < cap) {
        model.enqueue(fill);
        model.processQueue();
    }
    // Read before the producer starts, so the difference covers the filled rows and the fill
    // vector, but no live traffic.
    const long filled = rssKiB();

    // Written by the GUI thread and read by the producer, hence atomic.
    std::atomic<bool> running{true};
    std::thread device([&] {
        // Every 1 ms: 5 matching and 20 other frames (25,000 frames/s).
        std::vector<_HxVciMessage> batch;
        for (int i = 0; i < 5; ++i)
            batch.push_back(frame(0x7E8, 0, uint8_t(i)));
        for (int i = 0; i < 20; ++i)
            batch.push_back(frame(0x100 + uint32_t(i), 0, uint8_t(i)));
        // Deadlines advance by exactly 1 ms from the start, not from each wake-up. After a late
        // wake-up the next sleeps return at once until the producer has caught up, which holds the
        // average at 25 frames per ms.
        auto next = Clock::now();
        while (running) {
            model.enqueue(batch);
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<double> drains;
    QTimer drainTimer;
    // At 25 frames per ms a 20 ms tick finds about 500 frames queued, 100 of them with the
    // response id.
    QObject::connect(&drainTimer, &QTimer::timeout, [&] {
        const auto start = Clock::now();
        model.processQueue();
        drains.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    });
    QTimer refreshTimer;
    // Runs apart from the timed drain, so its cost shows in the timer lateness and not in the
    // drain figures.
    QObject::connect(&refreshTimer, &QTimer::timeout, [&] {
        model.refreshVisibleRows();
        view.scrollToBottom();
    });
    drainTimer.start(20);
    refreshTimer.start(500);
    LatenessProbe probe;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // The clock condition ends the run; the timeout is a second longer and acts only as a
    // backstop.
    runUntil([&] { return Clock::now() >= end; }, seconds * 1000 + 1000);
    running = false;
    // The producer uses this function's locals by reference, so it must be joined before they go
    // out of scope.
    device.join();
    const std::vector<double> late = probe.lateness();
    std::printf("raw log cap %7d: drain per tick p50 %.3f ms p99 %.3f ms max %.3f ms; rows memory %.1f MiB "
                "(%.0f bytes/row); 5 ms timer lateness p50 %.2f ms p99 %.2f ms (%zu ticks, %d s)\n",
                cap, percentile(drains, 0.5), percentile(drains, 0.99), percentile(drains, 1.0),
                double(filled - before) / 1024.0, double(filled - before) * 1024.0 / double(cap),
                percentile(late, 0.5), percentile(late, 0.99), late.size(), seconds);
}

void txRxLog() {
    UdsCanInteractionWidget panel;
    panel.show();
    const QString line = QStringLiteral("[12:00:00.000] Rx: 62 F1 90 57 48 58 44 45 4D 4F 30 30 30 30 30 30 30 30 30 31");
    for (int i = 0; i < UdsCanInteractionWidget::kMaxLogLines; ++i)
        panel.appendTxRxLog(line, Qt::darkMagenta);
    constexpr int appends = 5000;
    const auto start = Clock::now();
    // The log is already full here, and the event loop does not turn between appends, so repaints
    // left to it are not in the figure.
    for (int i = 0; i < appends; ++i)
        panel.appendTxRxLog(line, i % 2 ? Qt::darkBlue : Qt::darkMagenta);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("Tx/Rx log at its 2,000-line cap: %.1f us per append (%d appends), %d lines kept\n",
                ms * 1000.0 / appends, appends, panel.logView()->document()->blockCount());
}

void batch(const std::string& addressBase) {
    HxVciSim::Options options;
    options.addressBase = addressBase;
    options.discoveryAddress.clear();
    options.canChannels = 1;
    options.linChannels = 0;
    HxVciSim::Simulator simulator(options);
    std::string error;
    if (!simulator.start(&error)) {
        std::printf("batch: simulator did not start: %s\n", error.c_str());
        return;
    }
    EcuSim::EcuScript script;
    EcuSim::parseEcuScript(R"({"device":0,"channel":0,"ecus":[{"name":"engine","requestId":"0x7E0",
        "responseId":"0x7E8","dids":{"0xF190":{"ascii":"WHXDEMO0000000001"}}}]})",
                           script, &error);
    auto peer = EcuSim::attachEcuScript(simulator, script);
    // The address, port and stored device configuration must be in place before the device is
    // opened below.
    HxVciNetworkSettings::getInstance().setDeviceAddressBase(addressBase);
    HxVciNetworkSettings::getInstance().setDevicePort(options.port);
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    store.clear();
    HxVciDeviceConfig device;
    device.canChannels.resize(1);
    device.canChannels[0].type = QStringLiteral("CAN");
    store.addDevice(0, device);
    store.setCurrentDeviceIndex(0);
    HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
    if (devices.openDevice(0) != 0 || devices.openChannel(0, 1, 0) != 0) {
        std::printf("batch: device did not open\n");
        return;
    }

    UdsCanUiConfiguration config;
    UdsSessionConfig& session = config.getSessionConfig();
    session.deviceIndex = 0;
    session.channelIndex = 0;
    session.testerPresentInterval = 0;
    QThread thread;
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    auto* worker = new UdsCanWorker(&config);
    worker->moveToThread(&thread);
    thread.start();
    bool connected = false;
    // Runs on the worker's thread while this one waits for the result, which needs that thread's
    // event loop to be started already.
    QMetaObject::invokeMethod(worker, [worker] { return worker->connectService(); }, Qt::BlockingQueuedConnection,
                              &connected);
    if (!connected) {
        std::printf("batch: no service\n");
        return;
    }
    UdsCanBatchProcessor runner(&config);
    // Runner and worker live on different threads, so both connections are queued: results reach
    // the runner only while runUntil() pumps events here.
    QObject::connect(&runner, &UdsCanBatchProcessor::operateSendPhysicalRequest, worker,
                     &UdsCanWorker::doSendPhysicalRequest);
    QObject::connect(worker, &UdsCanWorker::physicalRequestResult, &runner,
                     &UdsCanBatchProcessor::onPhysicalRequestResult);


    // Round trip of single exchanges, one after the other.
    std::vector<double> trips;
    int results = 0;
    // With the runner as context the lambda runs on the GUI thread, so a plain int is enough.
    QObject::connect(worker, &UdsCanWorker::physicalRequestResult, &runner, [&results] { ++results; });
    for (int i = 0; i < 200; ++i) {
        // Taken before sending, so the wait ends with the next result. The trip includes the hops
        // between the two threads as well as the loopback exchange.
        const int expected = results + 1;
        const auto start = Clock::now();
        QMetaObject::invokeMethod(worker, "doSendPhysicalRequest", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, QByteArray::fromHex("3E00")));
        runUntil([&] { return results >= expected; }, 5000);
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    QStringList elements;
    for (int i = 0; i < 1000; ++i)
        elements << QStringLiteral(R"({"name":"r%1","pdu":"3E 00","waitTime":0})").arg(i);
    config.setRequestManagerData("[" + elements.join(',') + "]");
    bool done = false;
    QObject::connect(&runner, &UdsCanBatchProcessor::finished, [&done] { done = true; });
    LatenessProbe probe;
    const auto start = Clock::now();
    runner.start();
    runUntil([&] { return done; }, 120000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::vector<double> late = probe.lateness();
    // For 1,000 requests the total in seconds equals the milliseconds per request, so seconds is
    // printed for both: 0.5 s means 2,000 requests/s at 0.50 ms each.
    std::printf("batch of 1,000 (wait 0): %.0f requests/s (%.2f ms each, %d failed) against a single-exchange round "
                "trip of p50 %.2f ms p99 %.2f ms; GUI 5 ms timer lateness p50 %.2f ms p99 %.2f ms\n",
                1000.0 / seconds, seconds, runner.failedCount(), percentile(trips, 0.5), percentile(trips, 0.99),
                percentile(late, 0.5), percentile(late, 0.99));

    // Must come before quit(): without a running event loop on the worker's thread this blocking
    // call would never return.
    QMetaObject::invokeMethod(worker, [worker] { worker->disconnectService(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    // Deleted only after wait(), when no slot of the worker can still be running.
    delete worker;
    devices.closeAllDevices();
    simulator.clearPeers(0);
    simulator.stop();
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which loads the platform plugin; a platform chosen by the
    // caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HXVCI_STARTUP_SCAN", "0");
    QApplication app(argc, argv);
    // The batch runner's closing box is answered at once.
    Common::ScriptedUiPrompt prompt;
    // Seconds of live traffic for each row cap: 5 by default, and at least 1, also for text that
    // is not a number, which atoi turns into 0.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    rawLog(10000, seconds);
    rawLog(1000000, seconds);
    txRxLog();
    batch("127.0.77.130");
    return 0;
}

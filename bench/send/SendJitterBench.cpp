// Periodic sending from a CAN send window, measured where it matters: at the
// simulated device, from the arrival times of one key in its transmit log.
// For periods of 1 ms and 10 ms, idle and while the device streams received
// frames into a CAN view, it reports the interval error (jitter) p50, p99
// and maximum, lateness, rate error and the count of sends against the
// expected count, each with the load average, beside a bare clock_nanosleep
// loop at the same period measured in the same run. Two places are timed:
// the device's sending thread as it hands each frame to the link, and the
// simulator's receive thread as the frame arrives (which adds that thread's
// own wake-ups to the figure).
// Every address is on loopback.

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QTableWidget>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>

#include "HxVciSimulator.h"
#include "PeriodStats.h"
#include "app/HXMasterWindowHelper.h"
#include "common/log/HxLog.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "hxcommon/PeriodSender.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Helper = HxVciSendWindowHelper;

void spin(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

struct Result {
    size_t sends = 0;
    size_t expected = 0;
    HxBench::PeriodStats stats;
    HxBench::PeriodStats atSender;
};

// Times noted by the device's own sending thread, just before the link.
struct SenderTimes {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    void note() {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(now);
    }
    std::vector<Clock::time_point> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(times, {});
    }
};
SenderTimes g_senderTimes;


Result measure(HxVciSim::Simulator& sim, HxVciSendWindow& window, int periodMs, int seconds) {
    Helper& helper = *window.helper();
    helper.table()->item(0, Helper::ColPeriod)->setText(QString::number(periodMs));
    sim.clearTransmitLog(0);
    g_senderTimes.take();
    window.periodButton()->click();
    spin(seconds * 1000);
    window.periodButton()->click();
    spin(50);
    std::vector<Clock::time_point> arrivals;
    for (const auto& record : sim.transmitLog(0))
        if (record.protocol == 1 && record.record.size() >= 4 && record.record[0] == 0x23 && record.record[1] == 0x01)
            arrivals.push_back(record.arrival);
    Result result;
    result.sends = arrivals.size();
    result.expected = size_t(seconds * 1000 / periodMs);
    result.stats = HxBench::periodStats({arrivals}, periodMs);
    result.atSender = HxBench::periodStats({g_senderTimes.take()}, periodMs);
    return result;
}

void report(const char* label, int periodMs, const Result& r, const HxBench::PeriodStats& baseline) {
    char line[96];
    std::snprintf(line, sizeof line, "%s, %d ms, at sender", label, periodMs);
    HxBench::printStats(line, r.atSender, &baseline);
    std::snprintf(line, sizeof line, "%s, %d ms, at device, %zu/%zu", label, periodMs, r.sends, r.expected);
    HxBench::printStats(line, r.stats, &baseline);
}

HxBench::PeriodStats reportBaseline(int periodMs, int seconds) {
    char line[96];
    std::snprintf(line, sizeof line, "baseline: bare loop, %d ms", periodMs);
    const HxBench::PeriodStats stats = HxBench::baseline(1, periodMs, std::min(seconds, 5));
    HxBench::printStats(line, stats);
    return stats;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Common::ScriptedUiPrompt prompt; // no box may block a run
    const std::string prefix = "127.88." + std::to_string(getpid() % 200) + ".";
    auto& settings = HxVciNetworkSettings::getInstance();
    settings.setDeviceAddressBase(prefix + "130");
    settings.setDevicePort(19100);
    HxVciSim::Options options;
    options.addressBase = prefix + "130";
    options.port = 19100;
    options.discoveryAddress.clear();
    options.canChannels = 2;
    options.framesPerDatagram = 8;
    HxVciSim::Simulator sim(options);
    std::string why;
    const std::set<long> before = HxBench::threadIds();
    if (!sim.start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", why.c_str());
        return 1;
    }
    std::set<long> simThreads;
    for (long id : HxBench::threadIds())
        if (!before.count(id))
            simThreads.insert(id);
    const bool simRealTime = HxBench::raiseThreads(simThreads);
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    store.clear();
    HxVciDeviceConfig device;
    device.canChannels.resize(2);
    store.addDevice(0, device);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    QWidget main;
    auto* area = new QMdiArea(&main);
    main.resize(1200, 800);
    area->resize(1200, 800);
    main.show();
    HxMasterWindowHelper helper(&main, manager, store);
    helper.setViewFactory([](uint8_t, QWidget* parent) { return new HxCanViewWindow(parent); });
    helper.initialize(area);
    if (manager.openDevice(0) != 0 || manager.openChannel(0, HxVciProtocolCan, 0) != 0 ||
        manager.openChannel(0, HxVciProtocolCan, 1) != 0) {
        std::fprintf(stderr, "device or channels did not open\n");
        return 1;
    }
    spin(300);
    // The device's own callback, with the sending thread's time noted first.
    std::shared_ptr<HxVciDevice> vciDevice = manager.getDevice(0);
    manager.getPeriodSender(0)->setSendCallback([vciDevice](const std::vector<uint8_t>& bytes, int) {
        g_senderTimes.note();
        return vciDevice->send(bytes);
    });
    auto* window = new HxVciSendWindow(HxVciWindowCan);
    window->show();
    window->helper()->addRow();
    window->helper()->table()->item(0, Helper::ColId)->setText(QStringLiteral("123"));
    window->helper()->table()->item(0, Helper::ColDelay)->setText(QStringLiteral("0"));
    window->helper()->table()->item(0, Helper::ColCheck)->setCheckState(Qt::Checked);

    std::printf("periodic sending, %d s per step; simulator threads %s\n", seconds,
                simRealTime ? "at real-time priority" : "at normal priority (no permission to raise them)");
    for (int period : {1, 10}) {
        const HxBench::PeriodStats baseline = reportBaseline(period, seconds);
        report("idle", period, measure(sim, *window, period, seconds), baseline);
    }
    sim.setStreamRate(20000); // received frames on both channels into the CAN view
    spin(500);
    for (int period : {1, 10}) {
        const HxBench::PeriodStats baseline = reportBaseline(period, seconds);
        report("streaming 2x20k fr/s", period, measure(sim, *window, period, seconds), baseline);
    }
    sim.setStreamRate(0);
    delete window;
    helper.shutdown();
    vciDevice.reset();
    manager.closeAllDevices();
    sim.stop();
    return 0;
}

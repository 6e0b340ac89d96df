// Periodic sending from a CAN send window, measured where it matters: at the
// simulated device, from the arrival times of one key in its transmit log.
// For periods of 1 ms and 10 ms, idle and while the device streams received
// frames into a CAN view, it reports the interval error (jitter) p50, p99
// and maximum, and the count of sends against the expected count.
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
#include <unistd.h>

#include "HxVciSimulator.h"
#include "app/HXMasterWindowHelper.h"
#include "common/log/HxLog.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "vci/HxVciConfigManager.h"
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

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(p / 100.0 * double(values.size())) - 1));
    return values[index];
}

struct Result {
    size_t sends = 0;
    size_t expected = 0;
    double p50 = 0, p99 = 0, max = 0;
};

Result measure(HxVciSim::Simulator& sim, HxVciSendWindow& window, int periodMs, int seconds) {
    Helper& helper = *window.helper();
    helper.table()->item(0, Helper::ColPeriod)->setText(QString::number(periodMs));
    sim.clearTransmitLog(0);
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
    std::vector<double> errors;
    for (size_t i = 1; i < arrivals.size(); ++i) {
        const double interval = std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count();
        errors.push_back(std::fabs(interval - periodMs));
    }
    result.p50 = percentile(errors, 50);
    result.p99 = percentile(errors, 99);
    result.max = errors.empty() ? 0 : *std::max_element(errors.begin(), errors.end());
    return result;
}

void report(const char* label, int periodMs, const Result& r) {
    std::printf("%-22s period %2d ms  sends %6zu / %6zu  jitter p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", label,
                periodMs, r.sends, r.expected, r.p50, r.p99, r.max);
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
    if (!sim.start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", why.c_str());
        return 1;
    }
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
    auto* window = new HxVciSendWindow(HxVciWindowCan);
    window->show();
    window->helper()->addRow();
    window->helper()->table()->item(0, Helper::ColId)->setText(QStringLiteral("123"));
    window->helper()->table()->item(0, Helper::ColDelay)->setText(QStringLiteral("0"));
    window->helper()->table()->item(0, Helper::ColCheck)->setCheckState(Qt::Checked);

    std::printf("periodic sending, %d s per step, measured at the simulated device\n", seconds);
    for (int period : {1, 10})
        report("idle", period, measure(sim, *window, period, seconds));
    sim.setStreamRate(20000); // received frames on both channels into the CAN view
    spin(500);
    for (int period : {1, 10})
        report("streaming 2x20k fr/s", period, measure(sim, *window, period, seconds));
    sim.setStreamRate(0);
    delete window;
    helper.shutdown();
    manager.closeAllDevices();
    sim.stop();
    return 0;
}

// Simulator to plot at a sustained rate: the in-process device simulator
// streams its waveform frames on loopback (default 50,000 frames/s on one
// CAN channel), the real device, the main window helper's pump and the CAN
// analysis window with four signals of the fixture database take them. At
// the end every frame the simulator sent must be on the plot: samples lost
// (target 0), counter gaps, and where anything was dropped on the way. A
// 5 ms timer measures the GUI event loop meanwhile.
//
// Touches the network: run inside a private network namespace,
//   unshare --net bash -c 'ip link set lo up; build/bench/plot/hxplot_road_bench [frames/s] [seconds]'

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "HxVciSimulator.h"
#include "app/HXMasterWindowHelper.h"
#include "app/HxSignalAnalysisLink.h"
#include "dbc/DbcManager.h"
#include "plot/HxSignalAnalysisWindow.h"
#include "plot/PlotConfig.h"
#include "plot/RtPlot.h"
#include "plot/RtPlotSignalProcessor.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("HXVCI_STARTUP_SCAN", "0", 1);
    QApplication app(argc, argv);
    const double rate = argc > 1 ? std::atof(argv[1]) : 50000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    // Loopback only; the addresses of this run alone.
    auto& net = HxVciNetworkSettings::getInstance();
    net.setDeviceAddressBase("127.77.1.130");
    net.setDevicePort(18500);
    net.setDiscoveryAddress("127.77.1.129");
    net.setDiscoveryPort(18580);
    net.setDiscoveryInterfaces({"127.0.0.1"});
    HxVciSim::Options options;
    options.addressBase = "127.77.1.130";
    options.port = 18500;
    options.discoveryAddress.clear();
    options.canChannels = 1;
    options.linChannels = 0;
    options.framesPerDatagram = 50;
    options.waveforms = true;
    HxVciSim::Simulator sim(options);
    std::string why;
    if (!sim.start(&why)) {
        std::fprintf(stderr, "simulator: %s (run inside unshare --net)\n", why.c_str());
        return 1;
    }

    const QString dbc = QStringLiteral(HX_SOURCE_DIR "/tests/data/plot/sim_stream.dbc");
    if (!DbcManager::getInstance().addDbcFile(dbc, "UTF-8")) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(dbc));
        return 1;
    }
    QJsonArray selection;
    for (const char* name : {"Counter", "Ramp", "Square", "Sine"})
        selection.append(QJsonObject{{"id", "100"}, {"signalName", name}});
    QDir().mkpath("config");
    QFile file("config/can_analysis.json");
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"filePath", dbc}, {"signals", selection}}).toJson());
    file.close();
    // Every sample stays on the plot, so that it can be counted.
    RealTimePlot::PlotConfig::instance().maxPoints = 10000000;

    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    HxVciDeviceConfig device;
    device.canChannels.resize(1);
    store.addDevice(0, device);
    HxVciDeviceManager manager;
    QWidget mainWindow;
    auto* area = new QMdiArea(&mainWindow);
    auto helper = std::make_unique<HxMasterWindowHelper>(&mainWindow, manager, store);
    helper->setAnalysisWindowFactory(HxSignalAnalysisLink::factory(&manager));
    helper->initialize(area);
    if (manager.openDevice(0) != 0 || manager.openChannel(0, 1, 0) != 0) {
        std::fprintf(stderr, "cannot open the simulated device\n");
        return 1;
    }
    waitFor([&] { return helper->isCanDriverRunning() && sim.hasHost(0); }, 10000);
    helper->showSignalAnalysisWindow(HxVciWindowCan);
    auto* window = qobject_cast<HxSignalAnalysisWindow*>(helper->analysisWindow(HxVciWindowCan)->window());
    QCPGraph* counter = window->plot()->graphOf("0x100_Counter");

    QElapsedTimer clock;
    clock.start();
    std::vector<double> lateness;
    qint64 last = clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - 5.0));
        last = now;
    });
    probe.start(5);
    sim.setStreamRate(rate);
    waitFor([] { return false; }, int(seconds * 1000));
    sim.setStreamRate(0);
    probe.stop();
    const uint64_t sent = sim.counters(0).streamedFrames;
    // What is still on its way: device, pump (10 ms), processor (10 ms).
    waitFor([&] { return uint64_t(counter->dataCount()) >= sent; }, 5000);

    uint64_t gaps = 0;
    double previous = -1;
    for (auto it = counter->data()->constBegin(); it != counter->data()->constEnd(); ++it) {
        if (previous >= 0 && it->value != previous + 1)
            ++gaps;
        previous = it->value;
    }
    const uint64_t plotted = uint64_t(counter->dataCount());
    uint64_t samples = 0;
    for (const char* key : {"0x100_Counter", "0x100_Ramp", "0x100_Square", "0x100_Sine"})
        samples += uint64_t(window->plot()->graphOf(key)->dataCount());
    const uint64_t lost = sent * 4 - samples;
    std::printf("simulator -> plot, %.0f frames/s for %.0f s, 4 signals per frame\n", rate, seconds);
    std::printf("  frames sent %llu, frames on the plot %llu, samples %llu of %llu: %llu lost (target 0): %s\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(plotted),
                static_cast<unsigned long long>(samples), static_cast<unsigned long long>(sent * 4),
                static_cast<unsigned long long>(lost), lost == 0 && gaps == 0 ? "met" : "NOT MET");
    std::printf("  counter gaps %llu; drops: pump queue %llu, processor input %llu\n",
                static_cast<unsigned long long>(gaps), static_cast<unsigned long long>(helper->canDropped()),
                static_cast<unsigned long long>(window->processor()->droppedMessages()));
    std::printf("  event-loop lateness meanwhile (5 ms timer): p50 %.2f ms, p99 %.2f ms\n", percentile(lateness, 0.5),
                percentile(lateness, 0.99));

    delete window;
    helper->shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    helper.reset();
    manager.closeAllDevices();
    sim.stop();
    return lost == 0 && gaps == 0 ? 0 : 1;
}

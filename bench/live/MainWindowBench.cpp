// Benchmark of the full main window on loopback:
//  1. GUI event-loop lateness of a 5 ms timer while 20,000 frames/s stream
//     into the CAN view with the whole main window and the bus-load view
//     open (idle baseline of the same run beside it);
//  2. building the device settings dialog and switching between two devices
//     of 8 CAN + 8 LIN rows each (closed devices: no device answers counted).
// Run on demand: build/bench/live/hxmainwindow_bench [seconds]

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <unistd.h>

#include "HxVciSimulator.h"
#include "bench/BenchSupport.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "common/log/HxLog.h"
#include "hxcommon/Log.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "resource/HxResources.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/ui/HxVciConfigDialog.h"
#include "vci/ui/HxVciDeviceWidget.h"

namespace {

using namespace HxBench;

// CPU time of the calling (GUI) thread: on a shared, loaded machine the wall
// clock also counts time the thread waited for a core.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    HxResources::initialize();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    Common::setLogLevel(Common::LogError);

    const std::string prefix = "127.88." + std::to_string(getpid() % 200) + ".";
    auto& settings = HxVciNetworkSettings::getInstance();
    settings.setDeviceAddressBase(prefix + "130");
    settings.setDevicePort(19100);
    HxVciSim::Options options;
    options.addressBase = prefix + "130";
    options.port = 19100;
    options.discoveryAddress.clear();
    options.canChannels = 2;
    options.framesPerDatagram = 16;
    options.busLoadIntervalMs = 1000;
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

    auto* window = new HXMasterWindow;
    window->resize(1600, 1000);
    window->show();
    window->helper()->openViewWindow(HxVciWindowCan);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    if (manager.openDevice(0) != 0 || manager.openChannel(0, HxVciProtocolCan, 0) != 0 ||
        manager.openChannel(0, HxVciProtocolCan, 1) != 0) {
        std::fprintf(stderr, "could not open the simulated device\n");
        return 1;
    }
    window->form().actionBusLoad_View->trigger();
    spin(300);

    std::printf("== 1. GUI event-loop lateness, full main window + bus-load view ==\n");
    const auto idle = eventLoopLateness(seconds * 1000);
    HxVciBaseViewWindow* view = window->helper()->viewWindows().front();
    const uint64_t before = view->totalCount();
    sim.setStreamRate(10000); // two channels: 20,000 frames/s
    const auto start = Clock::now();
    const auto loaded = eventLoopLateness(seconds * 1000);
    const double elapsed = msSince(start) / 1000.0;
    sim.setStreamRate(0);
    report("idle:", idle);
    report("streaming 20,000 frames/s:", loaded);
    std::printf("frames counted by the view: %.0f /s\n", double(view->totalCount() - before) / elapsed);
    std::printf("p99 target < 50 ms: %s\n", percentile(loaded, 0.99) < 50.0 ? "met" : "NOT met");
    manager.closeAllDevices();

    std::printf("\n== 2. Device settings dialog with 8 CAN + 8 LIN rows per device ==\n");
    store.clear();
    for (int index : {0, 1}) {
        HxVciDeviceConfig big;
        big.canChannels.resize(8);
        big.linChannels.resize(8);
        store.addDevice(index, big);
    }
    std::vector<double> build, switching, buildCpu, switchCpu;
    for (int round = 0; round < 21; ++round) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuMs();
        auto* dialog = new HxVciConfigDialog;
        dialog->show();
        QCoreApplication::processEvents();
        build.push_back(msSince(t0));
        buildCpu.push_back(threadCpuMs() - c0);
        for (int device : {1, 0}) {
            const auto t1 = Clock::now();
            const double c1 = threadCpuMs();
            dialog->deviceWidget()->selectDevice(device);
            QCoreApplication::processEvents();
            switching.push_back(msSince(t1));
            switchCpu.push_back(threadCpuMs() - c1);
        }
        delete dialog;
        if (round == 0) { // the first build fills style and font caches: reported apart
            std::printf("first build (cold caches): %.2f ms\n", build.front());
            build.clear();
            switching.clear();
            buildCpu.clear();
            switchCpu.clear();
        }
    }
    report("build and show:", build);
    report("switch device:", switching);
    report("build and show, GUI thread CPU:", buildCpu);
    report("switch device, GUI thread CPU:", switchCpu);
    std::printf("targets < 100 ms: %s\n",
                percentile(build, 0.99) < 100.0 && percentile(switching, 0.99) < 100.0 ? "met" : "NOT met");

    window->helper()->shutdown();
    delete window;
    sim.stop();
    return 0;
}

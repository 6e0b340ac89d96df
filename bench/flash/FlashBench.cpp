// ECU flashing benchmark: the flasher against the simulated flash server
// behind the device simulator on loopback, every frame over the real device
// link.
//
//   hxflash_bench [--short]
//
// Reports the download throughput (RequestDownload to RequestTransferExit)
// on classic CAN (block size 4095) and CAN FD (block size 4096), with the
// ECU's flow control at BS 0 and 8, of a 1 MiB image at ECU STmin 0 (frames
// and bytes per second, next to a 1 Mbit/s classic channel's limit of about
// 20,000 frames/s) and of a 64 KiB image at STmin 1 and 5 ms against the
// ISO-TP ceiling of CF payload per STmin (7 bytes on classic, 63 on CAN FD).
// Then the GUI event loop's lateness (a 10 ms timer, p50/p99) while the
// flash window shows a flash that reports every block, and while the OBD
// window streams 5 PIDs. --short flashes 256 KiB at STmin 0.
// Run it inside a private network namespace (unshare --net) or on a machine
// where 127.0.5.x is free.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EcuBusPeer.h"
#include "FlashServer.h"
#include "HxVciSimulator.h"
#include "ObdResponder.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "diag/flash/EcuCanFlashWindow.h"
#include "diag/flash/EcuCanFlasher.h"
#include "diag/obd/ObdCanWidgets.h"
#include "diag/obd/ObdCanWindow.h"
#include "diag/uds/Service.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanLogViewWidget.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

// One simulated device whose first CAN channel carries the given ECUs.
struct Bench {
    std::unique_ptr<HxVciSim::Simulator> sim;
    std::shared_ptr<EcuSim::EcuBusPeer> peer;

    bool start(bool fd, const std::vector<std::shared_ptr<EcuSim::EcuNode>>& nodes) {
        HxVciSim::Options options;
        options.addressBase = "127.0.5.130";
        options.discoveryAddress.clear();
        options.canChannels = 1;
        options.linChannels = 0;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string error;
        if (!sim->start(&error)) {
            std::printf("simulator failed: %s\n", error.c_str());
            return false;
        }
        HxVciNetworkSettings::getInstance().setDeviceAddressBase(options.addressBase);
        HxVciConfigManager& store = HxVciConfigManager::getInstance();
        store.clear();
        HxVciDeviceConfig config;
        HxVciCanChannelConfig can;
        can.type = fd ? "CANFD" : "CAN";
        config.canChannels.push_back(can);
        store.addDevice(0, config);
        peer = std::make_shared<EcuSim::EcuBusPeer>();
        for (const auto& node : nodes)
            peer->bus().addNode(node);
        sim->addPeer(0, 1, 0, peer);
        HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
        if (manager.openDevice(0) != 0 || manager.openChannel(0, 1, -1) != 0) {
            std::printf("device did not open\n");
            return false;
        }
        return true;
    }

    ~Bench() {
        HxVciDeviceManager::getInstance().closeAllDevices();
        if (sim)
            sim->stop();
        peer.reset();
    }
};

UdsSessionConfig session(bool fd) {
    UdsSessionConfig c;
    c.request_id = 0x7E0;
    c.response_id = 0x7E8;
    vci::uds::setDefaultSessionConfig(c);
    c.deviceIndex = 0;
    c.channelIndex = 0;
    c.can_type = fd ? 2 : 0;
    c.N_As = 1000;
    c.N_Ar = 5000;
    c.N_Bs = 2000;
    c.N_Cr = 1000;
    c.padSize = fd ? 0 : 8;
    c.testerPresentInterval = 0;
    return c;
}

EcuSim::IsoTpParameters transport(bool fd, uint8_t blockSize, uint8_t stMin) {
    EcuSim::IsoTpParameters t;
    t.fd = fd;
    t.bitRateSwitch = fd;
    t.txDl = fd ? 64 : 8;
    t.padding = !fd;
    t.blockSize = blockSize;
    t.stMin = stMin;
    t.nBsMs = 2000;
    t.nCrMs = 2000;
    return t;
}

FlashStepConfig step(const char* desc, int action, Bytes payload = {}) {
    FlashStepConfig s;
    s.desc = desc;
    s.action = action;
    s.payload = std::move(payload);
    s.rid = 0x0202;
    return s;
}

std::string writeImage(size_t size) {
    const std::string path = "/tmp/hxflash_bench_" + std::to_string(size) + ".bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 7 + (i >> 8));
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void flashCase(bool fd, uint8_t ecuBlockSize, uint8_t stMin, size_t imageSize) {
    EcuSim::FlashServerConfig config;
    config.maxBlockLength = fd ? 0x1000 : 0x0FFF;
    EcuSim::FlashServer server(config);
    Bench bench;
    if (!bench.start(fd, {server.makeNode(transport(fd, ecuBlockSize, stMin))}))
        return;
    vci::uds::Service service(session(fd));
    EcuCanFlasher flasher(&service);
    std::mutex mutex;
    Clock::time_point firstBlock{}, lastBlock{};
    uint64_t firstBytes = 0;
    uint64_t lastBytes = 0;
    EcuCanFlashStatus final;
    flasher.setStatusCallback([&](const EcuCanFlashStatus& s) {
        std::lock_guard<std::mutex> lock(mutex);
        if (s.message.rfind("Transferring", 0) == 0) {
            if (firstBytes == 0) {
                firstBlock = Clock::now();
                firstBytes = s.bytesSent;
            }
            lastBlock = Clock::now();
            lastBytes = s.bytesSent;
        }
        final = s;
    });
    UdsFlashConfig flash;
    flash.appPath = writeImage(imageSize);
    flash.blockSize = fd ? 4096 : 4095;
    flash.steps = {step("Download App", 3), step("Check", 5)};
    flasher.setConfig(flash);
    flasher.start();
    while (flasher.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    flasher.waitForEnd();
    std::lock_guard<std::mutex> lock(mutex);
    // From the end of the first block to the end of the last: whole blocks
    // only, so the RequestDownload exchange does not count.
    const double seconds = std::chrono::duration<double>(lastBlock - firstBlock).count();
    const double bytes = double(lastBytes - firstBytes);
    const double rate = seconds > 0 ? bytes / seconds : 0;
    const double cfPayload = fd ? 63 : 7;
    const double frames = bytes / cfPayload; // CFs carry nearly all of a block
    std::printf("%-7s ECU BS %u STmin %u ms, %4zu KiB: %s, %.0f B/s", fd ? "CAN FD" : "classic", ecuBlockSize, stMin,
                imageSize / 1024, final.state == EcuCanFlashStatus::Succeeded ? "ok" : final.message.c_str(), rate);
    if (stMin > 0) {
        const double ceiling = cfPayload * 1000.0 / stMin;
        std::printf(" (ceiling %.0f B/s: %.1f %%)", ceiling, 100.0 * rate / ceiling);
    } else {
        std::printf(", about %.0f frames/s (1 Mbit/s classic: ~20,000 frames/s, ~140,000 B/s of CF payload)",
                    seconds > 0 ? frames / seconds : 0);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Lateness of a 10 ms timer on the GUI thread while `work` runs; stops when
// `done` says so.
std::vector<double> guiLateness(const std::function<bool()>& done, int maxMs) {
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        last = now;
    });
    timer.start(10);
    while (!done() && clock.elapsed() < maxMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return lateness;
}

void flashWindowLateness(size_t imageSize, bool rawLog) {
    EcuSim::FlashServerConfig config;
    config.maxBlockLength = 0x0FFF;
    EcuSim::FlashServer server(config);
    Bench bench;
    if (!bench.start(false, {server.makeNode(transport(false, 8, 0))}))
        return;
    Common::ScriptedUiPrompt prompt; // answers the final "Success" box
    EcuCanFlashWindow window;
    window.configuration()->getSessionConfig().testerPresentInterval = 0;
    auto& flash = window.configuration()->getFlashConfig();
    flash.appPath = writeImage(imageSize);
    flash.blockSize = 1026; // a report every 1024 bytes
    flash.steps = {step("Download App", 3), step("Check", 5)};
    window.show();
    window.connectionBar()->toggleButton()->click();
    if (!rawLog)
        window.rawLog()->unsubscribeFromCanLogs();
    window.startButton()->click();
    const auto lateness = guiLateness([&] { return prompt.requests().size() > 0 && window.startButton()->isEnabled(); }, 120000);
    std::printf("GUI lateness during a flash (%zu KiB, a report per 1 KiB block, raw log %s, %zu ticks): p50 %.2f ms, "
                "p99 %.2f ms, max %.2f ms\n",
                imageSize / 1024, rawLog ? "on" : "off", lateness.size(), percentile(lateness, 50),
                percentile(lateness, 99), percentile(lateness, 100));
}

void obdWindowLateness(int seconds) {
    EcuSim::ObdEcuConfig engine;
    engine.pids = {{0x0C, {0x1A, 0xF8}}, {0x0D, {0x32}}, {0x05, {0x5A}}, {0x11, {0x40}}, {0x42, {0x30, 0xD4}}};
    EcuSim::ObdEcuConfig body = engine;
    body.index = 1;
    EcuSim::ObdResponder a(engine), b(body);
    Bench bench;
    if (!bench.start(false, {a.makeNode(), b.makeNode()}))
        return;
    Common::ScriptedUiPrompt prompt;
    ObdCanWindow window;
    window.show();
    window.connectionBar()->button()->click();
    QElapsedTimer wait;
    wait.start();
    while (!window.resultView()->isEnabled() && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    auto* tree = window.pidSelection()->tree();
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) {
            const QString pid = tree->topLevelItem(g)->child(i)->text(1);
            if (pid == "0C" || pid == "0D" || pid == "05" || pid == "11" || pid == "42")
                tree->topLevelItem(g)->child(i)->setCheckState(0, Qt::Checked);
        }
    window.pidSelection()->streamButton()->click();
    QElapsedTimer clock;
    clock.start();
    const auto lateness = guiLateness([&] { return clock.elapsed() > seconds * 1000; }, seconds * 1000 + 1000);
    const int requests = a.state().requests();
    std::printf("GUI lateness while the OBD window streams 5 PIDs from 2 ECUs for %d s (%d polls, %.0f ms a tick): "
                "p50 %.2f ms, p99 %.2f ms\n",
                seconds, requests, requests > 0 ? seconds * 1000.0 / (requests / 5.0) : 0.0, percentile(lateness, 50),
                percentile(lateness, 99));
    window.close();
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Common::setLogLevel(Common::LogNone);
    const bool shortRun = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const size_t big = shortRun ? 256 * 1024 : 1024 * 1024;
    for (bool fd : {false, true})
        for (uint8_t bs : {uint8_t(0), uint8_t(8)}) {
            flashCase(fd, bs, 0, big);
            flashCase(fd, bs, 1, 64 * 1024);
            flashCase(fd, bs, 5, 64 * 1024);
        }
    flashWindowLateness(shortRun ? 128 * 1024 : 512 * 1024, true);
    flashWindowLateness(shortRun ? 128 * 1024 : 512 * 1024, false);
    obdWindowLateness(shortRun ? 3 : 10);
    return 0;
}

// OBD-II requests and ECU flashing against simulated ECUs behind the device
// simulator: every frame crosses the real device link (device manager,
// device, channel, communicator); the ECUs' transport and services are the
// simulator's own.

#include <atomic>
#include <functional>
#include <map>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include <QFile>
#include <QSignalSpy>

#include "EcuBusPeer.h"
#include "EcuScript.h"
#include "HxTestSupport.h"
#include "FlashServer.h"
#include "ObdResponder.h"
#include "SimFixture.h"
#include "tests/diag/FlashEcu.h"
#include "diag/flash/EcuCanFlasher.h"
#include "diag/obd/ObdCanWorker.h"
#include "diag/obd/ObdService.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/Firmware.h"
#include "vci/HxVciDeviceManager.h"

using Bytes = std::vector<uint8_t>;
using FlashTestSupport::flashStep;

namespace {

struct FlashCase {
    const char* name;
    bool fd;
    size_t imageSize;
    int32_t blockSize;
    uint32_t ecuMaxBlockLength;
    size_t expectedBlocks;
};

class ObdFlashE2e : public SimFixture {
protected:
    void startBus(const std::vector<std::shared_ptr<EcuSim::EcuNode>>& nodes, bool fd = false) {
        Layout layout;
        if (fd)
            layout.canTypes = {"CANFD", "CAN"};
        startSim(HxVciSim::Options(), layout);
        m_peer = std::make_shared<EcuSim::EcuBusPeer>();
        for (const auto& node : nodes)
            m_peer->bus().addNode(node);
        m_sim->addPeer(0, 1, 0, m_peer);
        HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
        ASSERT_EQ(manager.openDevice(0), 0);
        ASSERT_EQ(manager.openChannel(0, 1, -1), 0);
    }

    void TearDown() override {
        HxVciDeviceManager::getInstance().closeAllDevices();
        SimFixture::TearDown();
        m_peer.reset();
    }

    void runFlash(const FlashCase& c);

    std::shared_ptr<EcuSim::EcuBusPeer> m_peer;
};

EcuSim::ObdRule obdRule(Bytes request, std::function<void(EcuSim::Answer&)> shape) {
    EcuSim::ObdRule rule;
    rule.request = std::move(request);
    shape(rule.answer);
    return rule;
}

} // namespace

TEST_F(ObdFlashE2e, ObdRequestsCollectEveryEcuThroughTheDeviceLink) {
    // Room for a loaded machine (CI runs the suite at once on two cores):
    // an answer that is meant to be collected must not miss the window.
    constexpr int listeningWindowMs = 500;
    EcuSim::ObdEcuConfig engine;
    engine.index = 0;
    engine.pids = {{0x0C, {0x1A, 0xF8}}, {0x0D, {0x32}}, {0x05, {0x5A}}};
    engine.dtcs = {0x0123, 0xC156, 0x4123, 0x8123, 0x0300};
    engine.vin = "WHXE2E00000000017";
    // Frames of other identifiers on the bus before the answer.
    engine.rules = {obdRule({0x01, 0x05}, [](EcuSim::Answer& a) {
        a.response = {0x41, 0x05, 0x5A};
        a.rawBefore = {EcuSim::BusFrame{0x7E0, 0, {0x03, 0x41, 0x05, 0x00}}, EcuSim::BusFrame{0x7F0, 0, {0x03, 0x41, 0x05, 0x01}}};
    })};
    EcuSim::ObdEcuConfig body;
    body.index = 1;
    body.pids = {{0x0C, {0x0F, 0xA0}}};
    body.vin = "WHXBODY0000000002";
    body.vinCountByte = false;
    body.rules = {obdRule({0x01, 0x0D}, [](EcuSim::Answer& a) {
        a.response = {0x41, 0x0D, 0x10};
        a.delayMs = 60000; // long after the listening window: the bus stops before it is due
    })};
    EcuSim::ObdEcuConfig gateway;
    gateway.index = 7;
    gateway.dtcs = {0x1234};
    gateway.rules = {obdRule({0x01, 0x0C}, [](EcuSim::Answer& a) { a.response = {0x7F, 0x01, 0x12}; })};
    EcuSim::ObdResponder engineEcu(engine), bodyEcu(body), gatewayEcu(gateway);
    startBus({engineEcu.makeNode(), bodyEcu.makeNode(), gatewayEcu.makeNode()});

    vci::obd::ObdService service(0, 0);
    service.setListeningWindowMs(listeningWindowMs);
    ASSERT_TRUE(service.initialize());

    const auto rpm = service.readPid(0x0C);
    ASSERT_EQ(rpm.size(), 2u);
    std::map<uint32_t, double> bySource;
    for (const auto& v : rpm)
        bySource[v.sourceId] = v.value;
    EXPECT_DOUBLE_EQ(bySource[0x7E8], 1726);
    EXPECT_DOUBLE_EQ(bySource[0x7E9], 1000);

    const auto coolant = service.readPid(0x05);
    ASSERT_EQ(coolant.size(), 1u);
    EXPECT_EQ(coolant[0].sourceId, 0x7E8u);
    EXPECT_DOUBLE_EQ(coolant[0].value, 50);

    const auto speed = service.readPid(0x0D); // the body ECU answers too late
    ASSERT_EQ(speed.size(), 1u);
    EXPECT_EQ(speed[0].sourceId, 0x7E8u);

    const auto codes = service.readDtcs(); // five codes: a First Frame and CFs after our FC
    std::vector<std::pair<std::string, int>> got;
    for (const auto& c : codes)
        got.push_back({c.code, c.sourceId});
    // Responses in the order they completed: the gateway's Single Frame
    // before the engine's five codes, which needed our Flow Control.
    const std::vector<std::pair<std::string, int>> expected = {
        {"P1234", 0x7EF}, {"P0123", 0x7E8}, {"U0156", 0x7E8}, {"C0123", 0x7E8}, {"B0123", 0x7E8}, {"P0300", 0x7E8}};
    EXPECT_EQ(got, expected);

    const auto vins = service.readVin();
    ASSERT_EQ(vins.size(), 2u);
    std::map<int, std::string> vinBySource;
    for (const auto& v : vins)
        vinBySource[v.sourceId] = v.vin;
    EXPECT_EQ(vinBySource[0x7E8], "WHXE2E00000000017");
    EXPECT_EQ(vinBySource[0x7E9], "WHXBODY0000000002");

    EXPECT_TRUE(service.clearDtcs());
    EXPECT_EQ(engineEcu.state().clears(), 1);
    EXPECT_EQ(gatewayEcu.state().clears(), 1);
    EXPECT_TRUE(service.readDtcs().empty());
    service.shutdown();
}

// The hardware-free run (scripts/run-sim.sh) attaches the demo ECUs: the OBD
// window's worker reads the VIN, the trouble codes and a live PID from them.
TEST_F(ObdFlashE2e, TheObdWorkerReadsTheDemoEcus) {
    startSim();
    EcuSim::EcuScript script;
    std::string error;
    ASSERT_TRUE(EcuSim::loadEcuScript(HX_SOURCE_DIR "/tools/ecu-sim/demo-ecus.json", script, &error)) << error;
    m_peer = EcuSim::attachEcuScript(*m_sim, script);
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    ASSERT_EQ(manager.openDevice(0), 0);
    ASSERT_EQ(manager.openChannel(0, 1, -1), 0);

    ObdCanWorker worker;
    QSignalSpy vins{&worker, &ObdCanWorker::vinResult};
    QSignalSpy dtcs{&worker, &ObdCanWorker::dtcResult};
    QSignalSpy pids{&worker, &ObdCanWorker::pidStreamUpdate};
    ASSERT_TRUE(worker.connectService(0, 0));
    worker.doReadVin();
    ASSERT_EQ(vins.count(), 1);
    const auto vin = vins.at(0).at(0).value<std::vector<vci::obd::ObdVehicleInfo>>();
    ASSERT_EQ(vin.size(), 1u) << "the engine alone answers OBD-II";
    EXPECT_EQ(vin[0].vin, "WHXDEMO0000000001");
    EXPECT_EQ(vin[0].sourceId, 0x7E8);

    worker.doReadDtc();
    ASSERT_EQ(dtcs.count(), 1);
    std::vector<std::string> codes;
    for (const auto& code : dtcs.at(0).at(0).value<std::vector<vci::obd::ObdDtc>>())
        codes.push_back(code.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"P0301", "P0420"}));

    worker.startPidStreaming({0x0C});
    worker.onPidStreamTick();
    worker.stopPidStreaming();
    ASSERT_EQ(pids.count(), 1);
    const auto values = pids.at(0).at(0).value<std::vector<vci::obd::ObdPidValue>>();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_DOUBLE_EQ(values[0].value, 1000);
    worker.disconnectService();
}

namespace {

// Runs a flasher to its end and keeps every report.
struct Reports {
    std::mutex mutex;
    std::vector<EcuCanFlashStatus> list;
    void attach(EcuCanFlasher& flasher) {
        flasher.setStatusCallback([this](const EcuCanFlashStatus& s) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back(s);
        });
    }
    EcuCanFlashStatus last() {
        std::lock_guard<std::mutex> lock(mutex);
        return list.empty() ? EcuCanFlashStatus{} : list.back();
    }
};

UdsSessionConfig flashSession(bool fd) {
    UdsSessionConfig c;
    c.request_id = 0x7E0;
    c.response_id = 0x7E8;
    vci::uds::setDefaultSessionConfig(c);
    c.deviceIndex = 0;
    c.channelIndex = 0;
    c.can_type = fd ? 2 : 0;
    // Every answer and flow control of a flash comes, and no test here is
    // about a time-out: a loaded machine must not run into one (a P2 of
    // 300 ms was missed on two busy cores).
    constexpr uint64_t kAnswerWaitMs = 5000;
    c.N_As = kAnswerWaitMs;
    c.N_Ar = kAnswerWaitMs;
    c.N_Bs = kAnswerWaitMs;
    c.N_Cr = kAnswerWaitMs;
    c.padSize = fd ? 0 : 8;
    c.padByte = 0x55;
    c.testerPresentInterval = 0;
    return c;
}

std::string writeImageAsHex(const std::string& path, const Bytes& image, uint32_t address) {
    // Intel HEX with extended linear address records, 32 bytes a record.
    std::string text;
    auto record = [&](uint8_t type, uint16_t offset, const uint8_t* data, size_t length) {
        uint8_t sum = uint8_t(length + (offset >> 8) + (offset & 0xFF) + type);
        char head[16];
        std::snprintf(head, sizeof(head), ":%02X%04X%02X", unsigned(length), unsigned(offset), unsigned(type));
        text += head;
        for (size_t i = 0; i < length; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof(byte), "%02X", data[i]);
            text += byte;
            sum = uint8_t(sum + data[i]);
        }
        char tail[8];
        std::snprintf(tail, sizeof(tail), "%02X\n", unsigned(uint8_t(-sum)));
        text += tail;
    };
    uint32_t upper = 0xFFFFFFFFu;
    for (size_t at = 0; at < image.size(); at += 32) {
        const uint32_t a = address + uint32_t(at);
        if ((a >> 16) != upper) {
            upper = a >> 16;
            const uint8_t ela[2] = {uint8_t(upper >> 8), uint8_t(upper)};
            record(0x04, 0, ela, 2);
        }
        record(0x00, uint16_t(a & 0xFFFF), image.data() + at, std::min<size_t>(32, image.size() - at));
    }
    record(0x01, 0, nullptr, 0);
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
    return path;
}

EcuSim::FlashServerConfig serverConfig(uint32_t maxBlockLength) {
    EcuSim::FlashServerConfig config;
    config.maxBlockLength = maxBlockLength;
    config.uds.securityLevels[1] = EcuSim::SecurityLevel{EcuSim::KeyAlgorithm::GenerateKeyEx, {0x11, 0x22, 0x33, 0x44}};
    config.erasePendingCount = 3;
    return config;
}

EcuSim::IsoTpParameters flashTransport(bool fd) {
    EcuSim::IsoTpParameters t;
    t.requestId = 0x7E0;
    t.responseId = 0x7E8;
    t.fd = fd;
    t.bitRateSwitch = fd;
    t.txDl = fd ? 64 : 8;
    t.padding = !fd;
    // The ECU's waits for the tester's frames, as long as the tester's own:
    // no test here is about a time-out, and a loaded machine may stall the
    // tester between a flow control and its next frame.
    t.nBsMs = 5000;
    t.nCrMs = 5000;
    // On classic CAN the ECU grants blocks of 8 CFs: 585 CFs back to back
    // overrun the simulated device's UDP receive buffer (a real bus would
    // pace them; the simulator does not).
    t.blockSize = fd ? 0 : 8;
    return t;
}

} // namespace

void ObdFlashE2e::runFlash(const FlashCase& c) {
    SCOPED_TRACE(c.name);
    Bytes image(c.imageSize);
    std::mt19937 random(uint32_t(c.imageSize));
    for (auto& b : image)
        b = uint8_t(random());
    const std::string path = writeImageAsHex(c.fd ? "fd.hex" : "classic.hex", image, 0x08004000);

    EcuSim::FlashServer server(serverConfig(c.ecuMaxBlockLength));
    startBus({server.makeNode(flashTransport(c.fd))}, c.fd);
    vci::uds::Service service(flashSession(c.fd));
    Reports reports; // outlives the flasher, whose end may still report
    EcuCanFlasher flasher(&service);
    reports.attach(flasher);
    UdsFlashConfig config;
    config.appPath = path;
    config.blockSize = c.blockSize;
    config.secLevel = 1;
    config.security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
    std::strncpy(config.security.dllPath, HX_SEEDKEY_FIXTURE, sizeof(config.security.dllPath) - 1);
    config.steps = {flashStep("Session Control", 0, {0x10, 0x02}), flashStep("Security Access", 2),
                    flashStep("Erase", 0, {0x31, 0x01, 0xFF, 0x00}), flashStep("Download App", 3),
                    flashStep("Check", 5), flashStep("ECU Reset", 0, {0x11, 0x01})};
    flasher.setConfig(config);
    const auto started = std::chrono::steady_clock::now();
    flasher.start();
    ASSERT_TRUE(HxTest::waitUntil([&] { return !flasher.isRunning(); }, 120000));
    flasher.waitForEnd();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const EcuCanFlashStatus last = reports.last();
    EXPECT_EQ(last.state, EcuCanFlashStatus::Succeeded) << last.message << " " << last.code;
    if (last.state != EcuCanFlashStatus::Succeeded)
        for (const std::string& event : m_peer->bus().events())
            ADD_FAILURE() << "bus: " << event;
    const EcuSim::FlashServerState state = server.state();
    EXPECT_EQ(state.address, 0x08004000u);
    EXPECT_EQ(state.announced, image.size());
    EXPECT_TRUE(state.received == image);
    EXPECT_EQ(state.counters.size(), c.expectedBlocks);
    if (state.counters.size() >= 257) {
        EXPECT_EQ(state.counters[254], 0xFF);
        EXPECT_EQ(state.counters[255], 0x00);
        EXPECT_EQ(state.counters[256], 0x01);
    }
    EXPECT_EQ(state.transfersCompleted, 1);
    EXPECT_EQ(state.transfersAborted, 0);
    EXPECT_EQ(state.checksumChecks, 1);
    EXPECT_TRUE(state.lastChecksumMatched);
    EXPECT_EQ(state.erases, 1);
    Common::Firmware firmware;
    ASSERT_TRUE(firmware.load(path, 0));
    EXPECT_EQ(firmware.calculateChecksum(Common::defaultCrcConfig()), EcuSim::crc32IsoHdlc(image.data(), image.size()));
    std::printf("[ flash    ] %s: %zu bytes in %.2f s (%.0f bytes/s)\n", c.name, image.size(), seconds,
                double(image.size()) / seconds);
}

// Session Control, Security Access (the fixture library), an erase with
// response-pending answers, Download App, the CRC routine and ECU Reset.

TEST_F(ObdFlashE2e, A64KiBHexImageOnClassicCan) {
    runFlash({"64 KiB on classic CAN, block size 4095", false, 64 * 1024, 4095, 0x0FFF, 17});
}

TEST_F(ObdFlashE2e, A1MiBHexImageOnCanFdWrapsTheBlockCounter) {
    runFlash({"1 MiB on CAN FD, block size 4096", true, 1024 * 1024, 4096, 0x1000, 257});
}

TEST_F(ObdFlashE2e, StopInTheMiddleOfATransferEndsWithinOneBlock) {
    Bytes image(256 * 1024, 0x5A);
    const std::string path = writeImageAsHex("stop.hex", image, 0x10000);
    EcuSim::FlashServer server(serverConfig(0x0FFF));
    startBus({server.makeNode(flashTransport(false))});
    vci::uds::Service service(flashSession(false));
    Reports reports; // outlives the flasher, whose end may still report
    EcuCanFlasher flasher(&service);
    reports.attach(flasher);
    UdsFlashConfig config;
    config.appPath = path;
    config.blockSize = 4095;
    config.steps = {flashStep("Download App", 3), flashStep("ECU Reset", 0, {0x11, 0x01})};
    flasher.setConfig(config);
    flasher.start();
    ASSERT_TRUE(HxTest::waitUntil([&] { return server.state().counters.size() >= 3; }, 60000));
    const size_t blocksAtStop = server.state().counters.size();
    const auto before = std::chrono::steady_clock::now();
    flasher.abort();
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
    EXPECT_FALSE(flasher.isRunning());
    EXPECT_LT(stopMs, 1000);
    const EcuCanFlashStatus last = reports.last();
    EXPECT_EQ(last.state, EcuCanFlashStatus::Failed);
    EXPECT_EQ(last.message, "Download App failed");
    EXPECT_EQ(last.code, vci::uds::UDS_ERR_ABORTED);
    const EcuSim::FlashServerState state = server.state();
    EXPECT_LE(state.counters.size(), blocksAtStop + 1);
    EXPECT_TRUE(state.transferActive);
    EXPECT_LT(state.received.size(), image.size()); // left incomplete: the server counts it aborted at the next 34
    EXPECT_EQ(state.transfersCompleted, 0);
    std::printf("[ stop     ] abort returned after %lld ms, %zu blocks taken\n", static_cast<long long>(stopMs),
                state.counters.size());
}

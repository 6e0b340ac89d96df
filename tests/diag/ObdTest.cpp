/*
 * Tests the OBD decoders, the service and the Qt worker without hardware. The decoders are called
 * directly on byte tables. For the rest, answers are scripted in an ObdEcus, whose service()
 * supplies an ObdService linked to the shared scripted peer; that service must be initialized
 * before it sends anything. The worker gets its services through a factory, and QSignalSpy objects
 * record what it emits. The ObdEcus has to outlive the services made from it, because their links
 * use its peer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>

#include <map>

#include "HxTestSupport.h"
#include "hxcommon/Log.h"
#include "ObdEcus.h"
#include "diag/obd/ObdCanWorker.h"
#include "diag/obd/ObdService.h"

using namespace vci::obd;
using namespace DiagTest;

using ObdTestSupport::ObdEcus;
using ObdTestSupport::vinAnswer;
// Taken from the helper that sets it on the service, so a delay written as a multiple of it stays
// outside the listening window if the value changes.
constexpr int kWindowMs = ObdTestSupport::kWindowMs;

TEST(ObdDecoding, TroubleCodesAndPids) {
    // The top two bits choose P, C, B or U, the next two give the first digit, and the remaining
    // 12 bits are hex digits. 0xF1 0x23 is 11, 11, 1, 23 and becomes U3123. A 00 00 pair is
    // skipped, and a trailing single byte is ignored.
    const struct {
        Bytes bytes;
        std::vector<std::string> codes;
    } dtcRows[] = {
        {{0x01, 0x23, 0xC1, 0x56}, {"P0123", "U0156"}},
        {{0x41, 0x23}, {"C0123"}},
        {{0x81, 0x23}, {"B0123"}},
        {{0xF1, 0x23}, {"U3123"}},
        {{0x00, 0x00, 0x01, 0x23}, {"P0123"}},
        {{0x01}, {}},
        {{0x01, 0x23, 0x45}, {"P0123"}},
        {{0x1A, 0xBC}, {"P1ABC"}},
    };
    for (const auto& row : dtcRows) {
        const auto codes = decodeDtcs(row.bytes, 0x7E9);
        std::vector<std::string> texts;
        for (const auto& code : codes) {
            texts.push_back(code.code);
            EXPECT_EQ(code.sourceId, 0x7E9);
        }
        EXPECT_EQ(texts, row.codes);
    }

    // Missing data bytes count as zero and extra ones are ignored. RPM 1A F8 is 6904 / 4 = 1726,
    // and 1A alone is 6656 / 4 = 1664. An empty coolant answer gives 0 - 40 = -40, and fuel trim
    // FF gives 255 * 100 / 128 - 100 = 99.21875.
    const struct {
        uint8_t pid;
        Bytes data;
        bool known;
        double value;
        const char* name;
        const char* unit;
    } pidRows[] = {
        {0x0C, {0x1A, 0xF8}, true, 1726, "Engine RPM", "rpm"},
        {0x0C, {0x1A}, true, 1664, "Engine RPM", "rpm"},
        {0x05, {}, true, -40, "Coolant Temp", "\u00B0C"},
        {0x06, {0x80}, true, 0, "Short Term Fuel Trim 1", "%"},
        {0x06, {0x00}, true, -100, "Short Term Fuel Trim 1", "%"},
        {0x07, {0xFF}, true, 99.21875, "Long Term Fuel Trim 1", "%"},
        {0x42, {0x30, 0xD4}, true, 12.5, "Control Module Voltage", "V"},
        {0x04, {0xFF}, true, 100, "Engine Load", "%"},
        {0x0D, {0x64, 0x99}, true, 100, "Vehicle Speed", "km/h"},
        {0x0F, {0x00}, true, -40, "Intake Air Temp", "\u00B0C"},
        {0x10, {0xFF, 0xFF}, true, 655.35, "MAF Air Flow", "g/s"},
        {0x11, {0x00}, true, 0, "Throttle Position", "%"},
        {0x1F, {0x01, 0x2C}, true, 300, "Runtime since start", "s"},
        {0x20, {0x01, 0x2C}, false, 0, "Unknown PID", ""},
    };
    for (const auto& row : pidRows) {
        ObdPidValue value;
        // Set before the call to show that decodePid leaves the source alone.
        value.sourceId = 0x7EA;
        // An unknown PID returns false but still fills in pid, the fallback name and an empty
        // unit, which the checks below compare for that row too.
        EXPECT_EQ(decodePid(row.pid, row.data, value), row.known) << int(row.pid);
        EXPECT_EQ(value.pid, row.pid);
        EXPECT_DOUBLE_EQ(value.value, row.value) << int(row.pid);
        EXPECT_EQ(value.name, row.name);
        EXPECT_EQ(value.unit, row.unit);
        EXPECT_EQ(value.sourceId, 0x7EAu);
    }
}

TEST(ObdService, WithoutALinkNothingIsSent) {
    ObdEcus ecus;
    // With a positive answer scripted, clearDtcs could succeed if a request did go out, so false
    // really means that nothing was sent.
    ecus.answer(0x7E8, {0x04}, {0x44});
    ObdService never(0, 0, [&](const UdsSessionConfig&) { return std::make_unique<ScriptedLink>(ecus.peer()); });
    EXPECT_FALSE(never.clearDtcs());
    EXPECT_TRUE(never.readDtcs().empty());
    EXPECT_TRUE(never.readPid(0x0C).empty());
    EXPECT_TRUE(never.readVin().empty());

    auto service = ecus.service();
    ASSERT_TRUE(service->initialize());
    service->shutdown();
    EXPECT_FALSE(service->clearDtcs());
    // Both services use the same peer, so this one check covers the service that was never
    // initialized and the one shut down. It also shows that initialize sends no frame.
    EXPECT_TRUE(ecus.peer().sent().empty());

    // A channel that cannot be reached: the reason is logged, no link kept.
    HxTest::LogCapture log;
    ObdService unreachable(3, 0, [](const UdsSessionConfig&) -> std::unique_ptr<vci::uds::CanLink> {
        throw std::runtime_error("Failed to get VCI device handle.");
    });
    // The exception from the link factory must not leave initialize; it turns into a false result
    // and a log line.
    EXPECT_FALSE(unreachable.initialize());
    EXPECT_FALSE(unreachable.isInitialized());
    EXPECT_TRUE(log.contains("[OBD-SVC] Failed to initialize communicator: Failed to get VCI device handle.", Common::LogError));
}

TEST(ObdService, RequestsGoOutFunctionallyPaddedWith55) {
    ObdEcus ecus;
    auto service = ecus.service();
    ASSERT_TRUE(service->initialize());
    EXPECT_EQ(service->config().functional_id, 0x7DFu);
    EXPECT_EQ(service->config().funcResMin, 0x7E8u);
    EXPECT_EQ(service->config().funcResMax, 0x7EFu);
    service->readPid(0x0C);
    const auto sent = ecus.requests();
    ASSERT_EQ(sent.size(), 1u);
    // 0x02 is the single-frame header for two payload bytes, 01 0C; the rest is filler up to 8
    // bytes.
    EXPECT_EQ(sent[0].data, (Bytes{0x02, 0x01, 0x0C, 0x55, 0x55, 0x55, 0x55, 0x55}));
    // Never initialized; only the configuration derived from the constructor arguments is read.
    ObdService fresh(1, 2);
    EXPECT_EQ(fresh.config().N_Ar, 150u);
    EXPECT_EQ(fresh.config().deviceIndex, 1);
    EXPECT_EQ(fresh.config().channelIndex, 2);
}

TEST(ObdService, AnswersOfEveryEcuInTheRange) {
    ObdEcus ecus;
    // Engine RPM from two ECUs, noise from outside the range, a negative
    // answer, a short answer and a late one.
    ecus.answer(0x7E8, {0x01, 0x0C}, {0x41, 0x0C, 0x1A, 0xF8});
    ecus.answer(0x7E9, {0x01, 0x0C}, {0x41, 0x0C, 0x0F, 0xA0});
    // 7F marks a negative answer, and the next ECU echoes PID 0D instead of 0C. Neither may
    // produce a value.
    ecus.answer(0x7EA, {0x01, 0x0C}, {0x7F, 0x01, 0x12});
    ecus.answer(0x7EB, {0x01, 0x0C}, {0x41, 0x0D});
    // Arrives 120 ms after the request, while the service listens for 40 ms.
    ecus.answer(0x7EC, {0x01, 0x0C}, {0x41, 0x0C, 0x00, 0x04}, kWindowMs * 3);
    // Noise goes out as a raw frame, so the single-frame header 04 is written here by hand. The
    // ids lie below and just above the accepted range 0x7E8 to 0x7EF.
    ecus.noise(0x7E0, {0x04, 0x41, 0x0C, 0x11, 0x11});
    ecus.noise(0x7F0, {0x04, 0x41, 0x0C, 0x22, 0x22});
    auto service = ecus.service();
    ASSERT_TRUE(service->initialize());
    const auto values = service->readPid(0x0C);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].sourceId, 0x7E8u);
    EXPECT_DOUBLE_EQ(values[0].value, 1726);
    EXPECT_EQ(values[0].name, "Engine RPM");
    EXPECT_EQ(values[0].unit, "rpm");
    EXPECT_EQ(values[1].sourceId, 0x7E9u);
    // 0x0FA0 is 4000, and a quarter of that is 1000.
    EXPECT_DOUBLE_EQ(values[1].value, 1000);

    // The late answer of the first request waits in the queue and must not
    // count for the next one.
    const auto again = service->readPid(0x0D);
    EXPECT_TRUE(again.empty());
}

TEST(ObdService, TroubleCodesVinAndClear) {
    ObdEcus ecus;
    // 43 is the positive answer to 03 and the next byte is the number of codes; the byte pairs
    // follow. A count of 0, as in the next answer, adds no entry.
    ecus.answer(0x7E8, {0x03}, {0x43, 0x02, 0x01, 0x23, 0xC1, 0x56});
    ecus.answer(0x7E9, {0x03}, {0x43, 0x00});
    // Four codes need two frames: the FC goes to 0x7EF - 8.
    ecus.answer(0x7EF, {0x03}, {0x43, 0x04, 0x01, 0x01, 0x02, 0x02, 0x43, 0x03, 0x84, 0x04});
    ecus.answer(0x7E8, {0x09, 0x02}, vinAnswer(true));
    ecus.answer(0x7E9, {0x09, 0x02}, vinAnswer(false));
    // One character short. With its count byte it is 19 bytes long, the same as the valid answer
    // without a count, so the total length alone cannot tell them apart. It must be left out.
    ecus.answer(0x7EA, {0x09, 0x02}, vinAnswer(true, 16));
    // One ECU refuses and another confirms; a single confirmation is enough for clearDtcs to
    // return true.
    ecus.answer(0x7E8, {0x04}, {0x7F, 0x04, 0x22});
    ecus.answer(0x7E9, {0x04}, {0x44});
    auto service = ecus.service();
    ASSERT_TRUE(service->initialize());

    const auto codes = service->readDtcs();
    std::vector<std::pair<std::string, int>> got;
    for (const auto& c : codes)
        got.push_back({c.code, c.sourceId});
    // Codes keep the order of the answers and, within an answer, of the byte pairs. 84 04 from the
    // second frame of 0x7EF becomes B0404.
    const std::vector<std::pair<std::string, int>> expected = {
        {"P0123", 0x7E8}, {"U0156", 0x7E8}, {"P0101", 0x7EF}, {"P0202", 0x7EF}, {"C0303", 0x7EF}, {"B0404", 0x7EF}};
    EXPECT_EQ(got, expected);

    const auto vins = service->readVin();
    ASSERT_EQ(vins.size(), 2u);
    EXPECT_EQ(vins[0].vin, "WVWZZZ1JZXW000001");
    EXPECT_EQ(vins[0].sourceId, 0x7E8);
    EXPECT_EQ(vins[1].vin, "WVWZZZ1JZXW000001");
    EXPECT_EQ(vins[1].sourceId, 0x7E9);
    // The trouble code answer of 0x7E8 fits a single frame, so a Flow Control to 0x7E0 can only
    // come from reading its VIN. Without it the ECU would hold back the Consecutive Frames.
    bool flowControlTo7E0 = false;
    for (const SentFrame& f : ecus.peer().sent())
        flowControlTo7E0 |= f.id == 0x7E0 && f.data.size() == 8 && f.data[0] == 0x30;
    EXPECT_TRUE(flowControlTo7E0);

    EXPECT_TRUE(service->clearDtcs());
}

namespace {

// Member order matters: ecus comes first so that it is destroyed after the worker, whose service
// uses its peer, and the spies come after the worker they connect to.
struct WorkerFixture {
    ObdEcus ecus;
    ObdCanWorker worker;
    QSignalSpy results{&worker, &ObdCanWorker::connectionResult};
    QSignalSpy dtcs{&worker, &ObdCanWorker::dtcResult};
    QSignalSpy vins{&worker, &ObdCanWorker::vinResult};
    QSignalSpy pids{&worker, &ObdCanWorker::pidStreamUpdate};
    QSignalSpy logs{&worker, &ObdCanWorker::logMessage};
    int servicesMade = 0;

    WorkerFixture() {
        // Has to be installed before connectService. The device and channel numbers are ignored,
        // as every service talks to the scripted ECUs.
        worker.setServiceFactory([this](int, int) {
            ++servicesMade;
            return ecus.service();
        });
    }
    QString logLine(int i) const { return logs.at(i).at(0).toString(); }
};

} // namespace

TEST(ObdCanWorker, DisconnectedSlotsAreSilentAndEmptyResultsAreReported) {
    WorkerFixture f;
    f.worker.doReadDtc();
    f.worker.doClearDtc();
    f.worker.doReadVin();
    f.worker.onPidStreamTick();
    // Counts cannot be negative, so a sum of 0 proves that each of the four signals stayed silent.
    EXPECT_EQ(f.logs.count() + f.dtcs.count() + f.vins.count() + f.pids.count(), 0);

    ASSERT_TRUE(f.worker.connectService(0, 0));
    ASSERT_EQ(f.results.count(), 1);
    EXPECT_TRUE(f.results.at(0).at(0).toBool());
    f.worker.doReadDtc();
    ASSERT_EQ(f.dtcs.count(), 1);
    EXPECT_TRUE(f.dtcs.at(0).at(0).value<std::vector<ObdDtc>>().empty());
    f.worker.doReadVin();
    ASSERT_EQ(f.vins.count(), 1);
    EXPECT_TRUE(f.vins.at(0).at(0).value<std::vector<ObdVehicleInfo>>().empty());
    f.worker.doClearDtc();
    // Three Tx lines and one Rx line: the empty trouble code and VIN reads log only their request,
    // while clearing also logs its outcome.
    ASSERT_EQ(f.logs.count(), 4);
    const QRegularExpression stamp(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");
    EXPECT_TRUE(f.logLine(0).contains(stamp));
    EXPECT_TRUE(f.logLine(0).endsWith("] Tx: 03"));
    EXPECT_TRUE(f.logLine(1).endsWith("] Tx: 09 02"));
    EXPECT_TRUE(f.logLine(2).endsWith("] Tx: 04"));
    EXPECT_TRUE(f.logLine(3).endsWith("] Rx: (Failed/No Response)"));

    // Answers may be added after connecting, because the script is looked up for each request.
    f.ecus.answer(0x7E8, {0x04}, {0x44});
    f.worker.doClearDtc();
    // Index 4 is the Tx line of this second clear, so its result stands at 5.
    EXPECT_TRUE(f.logLine(5).endsWith("] Rx: 44 (Success)"));

    // A tick in which nobody answers emits nothing.
    f.worker.startPidStreaming({0x0C});
    // The slot is called directly, so the check does not depend on when a timer fires.
    f.worker.onPidStreamTick();
    EXPECT_EQ(f.pids.count(), 0);

    // Connecting again replaces the service; a channel that fails reports false.
    f.worker.setServiceFactory([](int, int) {
        return std::make_unique<ObdService>(9, 0, [](const UdsSessionConfig&) -> std::unique_ptr<vci::uds::CanLink> {
            throw std::runtime_error("Failed to get VCI device handle.");
        });
    });
    EXPECT_FALSE(f.worker.connectService(9, 0));
    ASSERT_EQ(f.results.count(), 2);
    EXPECT_FALSE(f.results.at(1).at(0).toBool());
    // Streaming was running before the reconnect and has to stop even though the new connection
    // failed.
    EXPECT_FALSE(f.worker.isStreaming());
    f.worker.doReadDtc();
    EXPECT_EQ(f.dtcs.count(), 2); // the failed service stays and answers nothing
}

TEST(ObdCanWorker, StreamingPollsTheListGroupedByPid) {
    WorkerFixture f;
    f.ecus.answer(0x7E8, {0x01, 0x0C}, {0x41, 0x0C, 0x1A, 0xF8});
    f.ecus.answer(0x7E9, {0x01, 0x0C}, {0x41, 0x0C, 0x0F, 0xA0});
    f.ecus.answer(0x7E8, {0x01, 0x0D}, {0x41, 0x0D, 0x50});
    f.ecus.answer(0x7E8, {0x01, 0x42}, {0x41, 0x42, 0x30, 0xD4});
    ASSERT_TRUE(f.worker.connectService(0, 0));

    // An empty list has nothing to poll, so streaming does not start.
    f.worker.startPidStreaming({});
    EXPECT_FALSE(f.worker.isStreaming());

    f.worker.startPidStreaming({0x0C, 0x0D, 0x1F});
    EXPECT_TRUE(f.worker.isStreaming());
    ASSERT_TRUE(HxTest::waitUntil([&] { return f.pids.count() >= 1; }));
    auto values = f.pids.at(0).at(0).value<std::vector<ObdPidValue>>();
    // Two ECUs answer 0C, one answers 0D and none answers 1F, which adds no entry. Values follow
    // the order of the requested list, then of the answering ECUs.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].pid, 0x0C);
    EXPECT_EQ(values[0].sourceId, 0x7E8u);
    EXPECT_EQ(values[1].pid, 0x0C);
    EXPECT_EQ(values[1].sourceId, 0x7E9u);
    EXPECT_EQ(values[2].pid, 0x0D);

    f.worker.stopPidStreaming();
    EXPECT_FALSE(f.worker.isStreaming());
    f.worker.startPidStreaming({0x42});
    // Drops updates from the first list, so the entry at index 0 belongs to the new list.
    f.pids.clear();
    ASSERT_TRUE(HxTest::waitUntil([&] { return f.pids.count() >= 1; }));
    values = f.pids.at(0).at(0).value<std::vector<ObdPidValue>>();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "Control Module Voltage");

    f.worker.disconnectService();
    EXPECT_FALSE(f.worker.isStreaming());
    // Disconnecting ends the polling but keeps the list of requested PIDs.
    EXPECT_EQ(f.worker.streamList(), (std::vector<uint8_t>{0x42}));
}

/*
 * Runs the flasher against a scripted ECU and compares its reports with the requests that ECU
 * received. FlashRun ties the parts together: the flasher talks to a service, the service to the
 * ECU's peer, and a callback stores each status under a mutex. A test fills in the config, starts
 * a run, waits for its end and then looks at the last report, the ECU's request log and the data
 * it stored. The tests cover chunk sizes, whole sequences, failure codes, checksum answers,
 * counter wrap, stopping and destruction.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "FlashEcu.h"
#include "HxTestSupport.h"
#include "hxcommon/Log.h"
#include "diag/flash/EcuCanFlasher.h"
#include "diag/uds/Service.h"
#include "diag/uds/UdsResultCodes.h"
#include "hxcommon/Firmware.h"

using namespace FlashTestSupport;
using DiagTest::ScriptedLink;
using namespace vci::uds;

namespace {

// The timeouts are set after the defaults so that these short values are the ones that stand. They
// keep the rows that wait for a missing answer quick.
UdsSessionConfig flashSession() {
    UdsSessionConfig config;
    config.deviceIndex = 0;
    config.channelIndex = 0;
    config.request_id = FlashEcu::kRequestId;
    config.response_id = FlashEcu::kResponseId;
    vci::uds::setDefaultSessionConfig(config);
    config.N_As = 50;
    config.N_Ar = 60;
    config.N_Bs = 200;
    config.N_Cr = 200;
    config.testerPresentInterval = 0;
    return config;
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low 8 bits of one generator value.
Bytes randomImage(size_t size, unsigned seed = 5) {
    Bytes image(size);
    std::mt19937 random(seed);
    for (auto& b : image)
        b = uint8_t(random());
    return image;
}

// Writes into the working directory, replacing a file of the same name, and returns the name so
// that the call can stand directly in a config assignment.
std::string writeFile(const std::string& name, const Bytes& bytes) {
    QFile file(QString::fromStdString(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return name;
}

// A flasher over a scripted ECU that records every report.
struct FlashRun {
    // Member order matters: the flasher is declared last and so destroyed first, while the
    // service, the ECU and the report list that its callback writes to still exist.
    FlashEcu ecu;
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<EcuCanFlashStatus> reports;
    UdsFlashConfig config;
    vci::uds::Service service{flashSession(), std::make_unique<ScriptedLink>(ecu.peer())};
    EcuCanFlasher flasher{&service};

    FlashRun() {
        flasher.setStatusCallback([this](const EcuCanFlashStatus& status) {
            // A test may read the reports while a run is in progress, so both sides take the
            // mutex.
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back(status);
            ended.notify_all();
        });
    }

    // Does one complete run with the current config and returns its last report, or a default
    // status if there was none. It can be called again on the same object; the ECU keeps its
    // request log across runs.
    EcuCanFlashStatus run() {
        {
            // The lock has to be released before start, because the callback takes the same mutex
            // for each report.
            std::lock_guard<std::mutex> lock(mutex);
            reports.clear();
        }
        flasher.setConfig(config);
        flasher.start();
        flasher.waitForEnd();
        EXPECT_FALSE(flasher.isRunning());
        std::lock_guard<std::mutex> lock(mutex);
        return reports.empty() ? EcuCanFlashStatus{} : reports.back();
    }
    std::vector<EcuCanFlashStatus> copyReports() {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
};

} // namespace

TEST(EcuCanFlasher, ChunkSizeFollowsTheBlockSizeAndTheEcusLimit) {
    // A chunk is the block size less two bytes, for the service identifier and the counter: 4096
    // gives 4094. Sizes of 2 or less leave no room for data and fall back to 1024. An ECU limit
    // other than 0 caps the result the same way, so 4095 with a limit of 0x802 (2050) gives 2048,
    // and the fallback under a limit of 512 gives 510.
    const struct {
        int32_t blockSize;
        uint64_t ecuLimit;
        uint64_t chunk;
    } rows[] = {{4096, 0, 4094}, {2, 0, 1024}, {1, 0, 1024}, {0, 0, 1024}, {3, 0, 1},
                {-5, 0, 4294967289u}, // taken as unsigned, as configured
                {4096, 4095, 4093}, {4095, 0x802, 0x800}, {100, 4095, 98}, {0, 512, 510}};
    for (const auto& row : rows)
        EXPECT_EQ(EcuCanFlasher::chunkSize(row.blockSize, row.ecuLimit), row.chunk) << row.blockSize << " " << row.ecuLimit;

    // The high half of the second byte tells how many length bytes follow: 0x20 means two, so 0F
    // FF reads as 4095. The result is 0, meaning no limit, when bytes are missing, when the count
    // is zero or is nine and would not fit 64 bits, when the length of 2 leaves no room for data,
    // and for a negative answer.
    const struct {
        Bytes answer;
        uint64_t length;
    } answers[] = {{{0x74, 0x20, 0x0F, 0xFF}, 4095},
                   {{0x74, 0x40, 0x00, 0x01, 0x00, 0x02}, 65538},
                   {{0x74, 0x10, 0x82}, 0x82},
                   {{0x74, 0x20}, 0},
                   {{0x74}, 0},
                   {{0x74, 0x20, 0x0F}, 0},
                   {{0x74, 0x00, 0x0F}, 0},
                   {{0x74, 0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
                   {{0x74, 0x20, 0x00, 0x02}, 0},
                   {{0x7F, 0x34, 0x22}, 0}};
    for (const auto& row : answers)
        EXPECT_EQ(EcuCanFlasher::maxBlockLengthOf(row.answer), row.length);
}

TEST(EcuCanFlasher, AFullSequenceWritesExactlyTheImageAndTheEcuConfirmsItsCrc) {
    FlashRun run;
    const Bytes image = randomImage(20000);
    Common::Firmware firmware;
    // Holds the same bytes as the file, so that the CRC expected in the checksum request can be
    // worked out below without asking the flasher.
    ASSERT_TRUE(firmware.loadFromBytes(image, "app.bin", 0x8000));
    run.config.appPath = writeFile("app.bin", image);
    run.config.appAddr = 0x8000;
    run.config.blockSize = 4095;
    run.config.security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
    std::strncpy(run.config.security.dllPath, HX_SEEDKEY_FIXTURE, sizeof(run.config.security.dllPath) - 1);
    run.config.secLevel = 1;
    // Action 0 sends the payload as it is, 2 unlocks the ECU with seed and key, 3 downloads the
    // application and 5 starts the checksum routine.
    run.config.steps = {flashStep("Session Control", 0, {0x10, 0x02}), flashStep("Security Access", 2), flashStep("Download App", 3),
                        flashStep("Check", 5), flashStep("ECU Reset", 0, {0x11, 0x01})};
    const EcuCanFlashStatus last = run.run();
    EXPECT_EQ(last.state, EcuCanFlashStatus::Succeeded) << last.message << " " << last.code;
    EXPECT_EQ(last.message, "Flashing Sequence Successful");
    EXPECT_FLOAT_EQ(last.progress, 100.0f);
    EXPECT_EQ(last.stepName, "ECU Reset");
    EXPECT_EQ(run.ecu.received(), image);
    // Format byte 0x44 announces four address and four length bytes: address 0x00008000, then
    // length 0x00004E20, which is 20000.
    EXPECT_EQ(run.ecu.lastRequestStartingWith(0x34),
              (Bytes{0x34, 0x00, 0x44, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x4E, 0x20}));
    const uint32_t crc = firmware.calculateChecksum(Common::defaultCrcConfig());
    // The routine identifier 0x0202 is the default of flashStep. The CRC follows with its highest
    // byte first.
    EXPECT_EQ(run.ecu.lastRequestStartingWith(0x31),
              (Bytes{0x31, 0x01, 0x02, 0x02, uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));
    // Four full chunks carry 16372 bytes and the fifth the remaining 3628.
    EXPECT_EQ(run.ecu.count(0x36), 5); // 4093-byte chunks: the ECU's 4095 less two

    // Reports: one per step start, one per block, the final one.
    const auto reports = run.copyReports();
    std::vector<std::string> messages;
    for (const auto& r : reports)
        messages.push_back(r.message);
    // Five step starts, five blocks and the final report make 11.
    ASSERT_GE(messages.size(), 11u);
    EXPECT_EQ(messages[0], "Session Control");
    EXPECT_FLOAT_EQ(reports[0].progress, 0.0f);
    EXPECT_EQ(messages[2], "Download App");
    // Two of five steps are done when the download starts, hence 40 percent.
    EXPECT_FLOAT_EQ(reports[2].progress, 40.0f);
    EXPECT_EQ(messages[3], "Transferring: 4093 / 20000 (20.5%)");
    EXPECT_EQ(reports[3].bytesSent, 4093u);
    EXPECT_EQ(reports[3].totalBytes, 20000u);
    EXPECT_EQ(reports[3].state, EcuCanFlashStatus::Running);
    // The block reports follow the download's start at index 2, so the fifth block is at index 7.
    EXPECT_EQ(messages[7], "Transferring: 20000 / 20000 (100.0%)");

    // A second run after a finished one works, and runs the latest list.
    run.config.steps = {flashStep("ECU Reset", 0, {0x11, 0x01})};
    EXPECT_EQ(run.run().state, EcuCanFlashStatus::Succeeded);
    // The ECU's log was not cleared between the runs, so both resets are counted.
    EXPECT_EQ(run.ecu.count(0x11), 2);
}

TEST(EcuCanFlasher, FailuresEndTheRunWithTheirCodes) {
    // The small image fits in one full-size block. The big one is needed where the block size
    // matters: 4096 gives 4094 data bytes, and with the two leading bytes the request has 4096,
    // one more than the 12-bit length of classic CAN transport can state. Under a limit of 0x0802
    // the same image goes out in chunks of 2048.
    const Bytes image = randomImage(300);
    const std::string appPath = writeFile("small.bin", image);
    const Bytes big = randomImage(5000, 9);
    const std::string bigPath = writeFile("big5000.bin", big);
    // One row is one run. State 2 is a failure and 3 a success. The overrides pair a request
    // prefix with the ECU's answer, where an empty answer means silence.
    const struct {
        const char* name;
        std::vector<FlashStepConfig> steps;
        std::vector<std::pair<Bytes, Bytes>> overrides;
        std::string appPath;
        int32_t blockSize;
        uint16_t ecuLimit;
        int state;
        std::string message;
        int code;
        // The default lets a row leave the library path out; just the last row names one, which
        // does not exist.
        const char* dllPath = HX_SEEDKEY_FIXTURE;
    } rows[] = {
        {"empty list", {}, {}, appPath, 4095, 0x0FFF, 2, "No flash steps configured", UDS_ERR_INVALID_PARAMETER},
        {"verify without an image", {flashStep("Verify", 5)}, {}, appPath, 4095, 0x0FFF, 2, "Verify failed", UDS_ERR_INTERNAL},
        {"no application path", {flashStep("Download App", 3)}, {}, "", 4095, 0x0FFF, 2, "App firmware path not configured",
         UDS_ERR_INVALID_PARAMETER},
        {"driver path empty", {flashStep("Driver", 4)}, {}, appPath, 4095, 0x0FFF, 2, "Flash Driver step exists but path is empty",
         UDS_ERR_INVALID_PARAMETER},
        {"image that does not load", {flashStep("Download App", 3)}, {}, "missing.hex", 4095, 0x0FFF, 2,
         "Failed to load App Firmware", FLASH_ERR_IMAGE_LOAD},
        {"RequestDownload refused", {flashStep("Download App", 3)}, {{{0x34}, {0x7F, 0x34, 0x22}}}, appPath, 4095, 0x0FFF, 2,
         "Download App failed", UDS_ERR_NEGATIVE_RESPONSE},
        {"RequestDownload answered with anything 74", {flashStep("Download App", 3)}, {{{0x34}, {0x74}}}, appPath, 100, 0x0FFF, 3,
         "Flashing Sequence Successful", 0},
        {"4096 on classic CAN", {flashStep("Download App", 3)}, {}, bigPath, 4096, 0, 2, "Download App failed",
         UDS_ERR_PAYLOAD_TOO_LARGE},
        {"4096 on classic CAN with the ECU's lower limit", {flashStep("Download App", 3)}, {}, bigPath, 4096, 0x0802, 3,
         "Flashing Sequence Successful", 0},
        {"unknown action", {flashStep("Seven", 7)}, {}, appPath, 4095, 0x0FFF, 2, "Seven failed", UDS_ERR_INTERNAL},
        {"empty physical payload", {flashStep("Nothing", 0)}, {}, appPath, 4095, 0x0FFF, 2, "Nothing failed", UDS_ERR_INVALID_PARAMETER},
        {"suppressed negative answer", {flashStep("Reset", 0, {0x11, 0x01}, 0, 0, true)}, {{{0x11}, {0x7F, 0x11, 0x22}}}, appPath, 4095,
         0x0FFF, 3, "Flashing Sequence Successful", 0},
        {"suppressed silence", {flashStep("Reset", 0, {0x11, 0x01}, 0, 0, true)}, {{{0x11}, {}}}, appPath, 4095, 0x0FFF, 3,
         "Flashing Sequence Successful", 0},
        {"negative answer", {flashStep("Reset", 0, {0x11, 0x01})}, {{{0x11}, {0x7F, 0x11, 0x22}}}, appPath, 4095, 0x0FFF, 2,
         "Reset failed", UDS_ERR_NEGATIVE_RESPONSE},
        {"security key refused", {flashStep("Security", 2)}, {{{0x27, 0x02}, {0x7F, 0x27, 0x35}}}, appPath, 4095, 0x0FFF, 2,
         "Security failed", UDS_ERR_NEGATIVE_RESPONSE},
        {"key library missing: the loader's words", {flashStep("Security", 2)}, {}, appPath, 4095, 0x0FFF, 2,
         "Security failed: /nonexistent/libkey.so: cannot open shared object file: No such file or directory",
         UDS_ERR_SECURITY_DLL_LOAD, "/nonexistent/libkey.so"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new ECU for each row, so that no override, counter or stored data carries over.
        FlashRun run;
        for (const auto& [prefix, answer] : row.overrides)
            run.ecu.override(prefix, answer);
        run.ecu.setMaxBlockLength(row.ecuLimit);
        run.config.appPath = row.appPath;
        run.config.blockSize = row.blockSize;
        run.config.steps = row.steps;
        run.config.security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
        std::strncpy(run.config.security.dllPath, row.dllPath, sizeof(run.config.security.dllPath) - 1);
        const EcuCanFlashStatus last = run.run();
        EXPECT_EQ(last.state, row.state);
        EXPECT_EQ(last.message, row.message);
        EXPECT_EQ(last.code, row.code);
        // A failed run ends with its progress back at 0, however far it got.
        if (row.state == 2)
            EXPECT_FLOAT_EQ(last.progress, 0.0f);
        // An empty list is turned down before a single frame goes out.
        if (std::string(row.name) == "empty list")
            EXPECT_TRUE(run.ecu.peer().sent().empty());
        // Successful downloads must also have delivered the right bytes, including the row whose
        // RequestDownload answer is a bare 74 and whose 300 bytes go out in chunks of 98.
        if (row.state == 3 && row.steps.front().action == 3)
            EXPECT_EQ(run.ecu.received(), row.appPath == bigPath ? big : image);
    }
}

TEST(EcuCanFlasher, TheChecksumRoutineAnswers) {
    // An answer that echoes the routine identifier and stops there counts as a pass, as does a
    // status of 00. Status 01 is a refusal, and an answer too short to hold the identifier gets a
    // code of its own.
    const struct {
        Bytes answer;
        int state;
        int code;
    } rows[] = {
        {{0x71, 0x01, 0x02, 0x02}, 3, 0},
        {{0x71, 0x01, 0x02, 0x02, 0x00}, 3, 0},
        {{0x71, 0x01, 0x02, 0x02, 0x01}, 2, FLASH_ERR_CHECKSUM_REFUSED},
        {{0x71, 0x01}, 2, FLASH_ERR_CHECKSUM_ANSWER},
        {{0x7F, 0x31, 0x22}, 2, UDS_ERR_NEGATIVE_RESPONSE},
    };
    const std::string appPath = writeFile("crc.bin", randomImage(64));
    for (const auto& row : rows) {
        FlashRun run;
        // Replaces just the checksum answer. The download before it is still served normally,
        // since step 5 needs a loaded image.
        run.ecu.override({0x31}, row.answer);
        run.config.appPath = appPath;
        run.config.steps = {flashStep("Download App", 3), flashStep("Verify", 5)};
        // Created anew for each row, so that a message from an earlier row cannot satisfy the
        // checks below.
        HxTest::LogCapture log;
        const EcuCanFlashStatus last = run.run();
        EXPECT_EQ(last.state, row.state);
        EXPECT_EQ(last.code, row.code);
        EXPECT_TRUE(log.contains("[Flasher] Verifying integrity. Local CRC: 0x", Common::LogInfo));
        if (row.code == FLASH_ERR_CHECKSUM_REFUSED)
            EXPECT_TRUE(log.contains("[Flasher] Checksum check failed by ECU result code: 0x01", Common::LogError));
    }
}

TEST(EcuCanFlasher, CounterWrapsAndAnEmptyImageSendsNoBlock) {
    FlashRun run;
    const Bytes image = randomImage(300);
    run.config.appPath = writeFile("wrap.bin", image);
    run.config.blockSize = 3; // one byte per block
    run.config.steps = {flashStep("Download App", 3), flashStep("Verify", 5)};
    EXPECT_EQ(run.run().state, EcuCanFlashStatus::Succeeded);
    // The counter starts at 1, so the 255th block carries 0xFF, the next 0x00 and the one after
    // that 0x01. With 300 one-byte blocks the wrap is passed once.
    const auto counters = run.ecu.counters();
    ASSERT_EQ(counters.size(), 300u);
    EXPECT_EQ(counters[0], 1);
    EXPECT_EQ(counters[254], 0xFF);
    EXPECT_EQ(counters[255], 0x00);
    EXPECT_EQ(counters[256], 0x01);
    EXPECT_EQ(run.ecu.received(), image);

    // An image without bytes still gets its RequestDownload, with a length of 0, and its transfer
    // exit, but no block in between.
    FlashRun empty;
    empty.config.appPath = writeFile("empty.bin", {});
    empty.config.appAddr = 0x1000;
    empty.config.steps = {flashStep("Download App", 3)};
    EXPECT_EQ(empty.run().state, EcuCanFlashStatus::Succeeded);
    EXPECT_EQ(empty.ecu.lastRequestStartingWith(0x34), (Bytes{0x34, 0x00, 0x44, 0, 0, 0x10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(empty.ecu.count(0x36), 0);
    EXPECT_EQ(empty.ecu.count(0x37), 1);
}

TEST(EcuCanFlasher, StopEndsADelayOrATransferAtOnce) {
    using Clock = std::chrono::steady_clock;
    // With the delay as the last step, the stop must still be reported as an abort and not as a
    // finished sequence. With a step after it, that step must not be sent.
    for (bool delayIsLast : {false, true}) {
        FlashRun run;
        run.config.steps = {flashStep("Wait", 6, {}, 10000)};
        if (!delayIsLast)
            run.config.steps.push_back(flashStep("ECU Reset", 0, {0x11, 0x01}));
        run.flasher.setConfig(run.config);
        run.flasher.start();
        // Waits for the first report, so that the stop meets a run that has begun.
        ASSERT_TRUE(HxTest::waitUntil([&] { return !run.copyReports().empty(); }));
        const auto before = Clock::now();
        run.flasher.abort();
        // The delay lasts 10 seconds, so returning within half a second means that the wait was
        // cut short.
        EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
        // No waitForEnd comes first: once abort has returned here, the run must be over and its
        // last report stored.
        EXPECT_FALSE(run.flasher.isRunning());
        const auto reports = run.copyReports();
        EXPECT_EQ(reports.back().state, EcuCanFlashStatus::Aborted);
        EXPECT_EQ(reports.back().message, "Aborted by user");
        EXPECT_EQ(reports.back().code, UDS_ERR_ABORTED);
        EXPECT_EQ(run.ecu.count(0x11), 0);
    }

    // Stop during a transfer: the run ends with the download's failure
    // within one block. The stop comes while the third block is being
    // answered, so a fast machine cannot finish the transfer first.
    FlashRun run;
    run.config.appPath = writeFile("big.bin", randomImage(40000));
    // Gives chunks of 1024 bytes, so the whole image would take 40 blocks.
    run.config.blockSize = 1026;
    run.config.steps = {flashStep("Download App", 3), flashStep("ECU Reset", 0, {0x11, 0x01})};
    std::atomic<int> blocks{0};
    // Runs inside the sending of the third block, after its answer was handed to the peer and
    // outside the ECU's lock.
    run.ecu.onBlock([&](uint8_t) {
        if (++blocks == 3)
            run.flasher.abort();
    });
    run.flasher.setConfig(run.config);
    run.flasher.start();
    run.flasher.waitForEnd();
    EXPECT_FALSE(run.flasher.isRunning());
    const int blocksAtStop = 3;
    // One more block may already be on its way when the stop is noticed.
    EXPECT_LE(run.ecu.count(0x36), blocksAtStop + 1);
    EXPECT_LT(run.ecu.count(0x36), 39);
    const auto last = run.copyReports().back();
    // Unlike a stop during a delay, this one ends as Failed under the step's name; the abort shows
    // in the code alone.
    EXPECT_EQ(last.state, EcuCanFlashStatus::Failed);
    EXPECT_EQ(last.message, "Download App failed");
    EXPECT_EQ(last.code, UDS_ERR_ABORTED);
    // Neither the transfer exit nor the reset may follow a stopped download.
    EXPECT_EQ(run.ecu.count(0x37), 0);
    EXPECT_EQ(run.ecu.count(0x11), 0);
}

TEST(EcuCanFlasher, StartWithoutServiceAndDestructionAfterARun) {
    HxTest::LogCapture log;
    {
        // Without a service, start logs an error and leaves the flasher idle.
        EcuCanFlasher nothing(nullptr);
        nothing.start();
        EXPECT_FALSE(nothing.isRunning());
    }
    EXPECT_TRUE(log.contains("[Flasher] Service is null", Common::LogError));

    using Clock = std::chrono::steady_clock;
    // Held by pointer so that the destruction can be timed on its own.
    auto run = std::make_unique<FlashRun>();
    run->config.steps = {flashStep("ECU Reset", 0, {0x11, 0x01})};
    run->run();
    const auto before = Clock::now();
    run.reset();
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(200));
    EXPECT_EQ(Common::crcConfigBytes(Common::defaultCrcConfig()), defaultCrcConfigBytes());
}

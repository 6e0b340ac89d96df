/*
 * Checks which requests a CANCollectorDevice puts on the wire and how it treats the answers, from
 * the bytes of one request up to whole discovery and configuration runs. The fixture's tests
 * script modules and noise on the fake link, run an operation and compare the recorded requests
 * with the expected sequence. Whole runs go through configure and discover, which wait in finish
 * for the worker to end. Tests that send a single request call the device directly and have to
 * subscribe first.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <map>
#include <mutex>

#include "CollectorTestSupport.h"
#include "HxTestSupport.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"

using namespace VCITool;
using CollectorTest::FakeModule;

namespace {
// Copies only dataLength bytes, so comparing the result checks the length of a request as well as
// its content.
std::vector<uint8_t> bytes(const _HxVciCanDataType& record) {
    return std::vector<uint8_t>(record.data, record.data + record.dataLength);
}

class CollectorProtocol : public ::testing::Test, protected CollectorTest::FakeBench {
protected:

    void addModules(std::initializer_list<FakeModule> modules) {
        for (const FakeModule& module : modules)
            link->modules.push_back(module);
    }
    // Requests as (command, sub-command) pairs, in order.
    std::vector<std::pair<uint8_t, uint8_t>> requestKinds() const {
        std::vector<std::pair<uint8_t, uint8_t>> kinds;
        // Identify has five bytes and no sub-command, so it is listed as (0x3E, 0).
        for (const auto& frame : link->sent())
            kinds.emplace_back(frame.data[0], frame.data.size() > 5 ? frame.data[5] : 0);
        return kinds;
    }
    // Runs an operation on the device's worker and returns its result. The
    // receiver is connected first: the fake clock lets the worker end at once.
    bool finish(const std::function<quint64()>& start) {
        // The worker can report its end before start() has returned the run number. Results are
        // therefore stored under the number each signal carries and looked up afterwards.
        std::mutex mutex;
        std::map<quint64, bool> results;
        // Connected without a receiver object, this lambda runs on the thread that emits the
        // signal, which is why the map needs the mutex.
        auto record = [&](bool ok, quint64 finished) {
            std::lock_guard<std::mutex> lock(mutex);
            results[finished] = ok;
        };
        QMetaObject::Connection a = QObject::connect(&device, &CANCollectorDevice::configurationFinished, record);
        QMetaObject::Connection b = QObject::connect(&device, &CANCollectorDevice::discoveryFinished, record);
        const quint64 run = start();
        // Waits for the worker to be idle as well as for the result, so that a test can start its
        // next operation straight away.
        const auto ended = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return results.count(run) > 0 && !device.isBusy();
        };
        // A run number of 0 means nothing was started, so there is no signal to wait for and the
        // result is false.
        const bool done = run != 0 && HxTest::waitUntil(ended, 10000);
        // Both connections must go before this function returns, because the lambda refers to the
        // local mutex and map.
        QObject::disconnect(a);
        QObject::disconnect(b);
        std::lock_guard<std::mutex> lock(mutex);
        return done && results[run];
    }
    bool configure(uint32_t moduleId, uint32_t serial) {
        return finish([&] { return device.startConfiguration(moduleId, serial); });
    }
    bool discover() {
        return finish([&] { return device.startDiscovery(); });
    }
};
} // namespace

// A request is the command, the serial in four bytes with the low byte first, then the sub-command
// and two value bytes where the command has them. Serial 0x12345 becomes 45 23 01 00. The byte
// order of the value depends on the sub-command: ModuleFrequency 0x1234 goes out as 34 12, while
// ChannelMeasureRange 0x0102 keeps its order as 01 02.
TEST(CollectorRequest, BytesOfEachRequestKind) {
    struct Case {
        uint32_t serial;
        uint8_t command, sub;
        uint16_t value;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0x12345, 0x2E, CANCollectorDevice::FirstMessageId, 0x0301, {0x2E, 0x45, 0x23, 0x01, 0x00, 0x01, 0x01, 0x03}},
        {0x12345, 0x2E, CANCollectorDevice::ChannelMeasureRange, 0x0102,
         {0x2E, 0x45, 0x23, 0x01, 0x00, 0x03, 0x01, 0x02}},
        {0x12345, 0x2E, CANCollectorDevice::ModuleFrequency, 0x1234, {0x2E, 0x45, 0x23, 0x01, 0x00, 0x02, 0x34, 0x12}},
        {0x12345, 0x2E, CANCollectorDevice::CanType, 1, {0x2E, 0x45, 0x23, 0x01, 0x00, 0x05, 0x01, 0x00}},
        {0x12345, 0x2E, CANCollectorDevice::ChannelOutputVoltage, 0x0F02,
         {0x2E, 0x45, 0x23, 0x01, 0x00, 0x04, 0x0F, 0x02}},
        {0x12345, 0x2E, CANCollectorDevice::CloseWrite, 0, {0x2E, 0x45, 0x23, 0x01, 0x00, 0xFF, 0x00, 0x00}},
        {BroadcastSerial, 0x3E, 0, 0, {0x3E, 0xFF, 0xFF, 0xFF, 0xFF}},
        {BroadcastSerial, 0x10, CANCollectorDevice::StopWorking, 0, {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}},
    };
    for (const Case& c : cases) {
        const _HxVciCanDataType record = CANCollectorDevice::buildRequest(c.serial, c.command, c.sub, c.value);
        EXPECT_EQ(bytes(record), c.expected) << int(c.command) << "/" << int(c.sub);
        // The frame id is 1 for broadcasts and single modules alike; the addressed serial is in
        // the data bytes.
        EXPECT_EQ(record.id, 1u);
        EXPECT_EQ(record.flags, 0x01);
        EXPECT_EQ(record.kind, 0);
    }
}

TEST_F(CollectorProtocol, IdentifyBroadcastWireFrameOnChannelZero) {
    manager.setChannel(0, 0);
    ASSERT_TRUE(device.ensureSubscribed());
    ASSERT_TRUE(device.sendCommand(BroadcastSerial, CANCollectorDevice::Identify, 0, 0, false));
    // Byte 4 is the channel and the record starts at byte 8 with the id. The 05 at byte 12 equals
    // the five payload bytes, which begin with 3E at byte 24. Bytes 8 to 28 make 21 bytes, the
    // 0x15 at byte 6, and one more byte closes the frame.
    const std::vector<uint8_t> expected{0xAA, 0x55, 0x01, 0x30, 0x00, 0x00, 0x15, 0x00, 0x01, 0x00, 0x00,
                                        0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    ASSERT_EQ(link->wireFrames.size(), 1u);
    EXPECT_EQ(link->wireFrames[0], expected);
}

// Of the seven modules four count: 0x100, 0x101, 0x102 and 0x200. Module 0x300 answers with two
// bytes only, and types 0 and 5 lie just outside the valid range.
TEST_F(CollectorProtocol, DiscoveryKeepsValidAnswersOnly) {
    addModules({{0x100, 1, 8}, {0x101, 1, 8}, {0x102, 1, 4}, {0x200, 2, 16},
                {0x300, 1, 8, false, false, true}, {0x400, 0, 8}, {0x500, 5, 8}});
    // With the open channel at 1, the answer of 0x900 on channel 0 must be ignored.
    link->openChannel = 1;
    // This runs before the modules answer, so serial 0x102 is first reported with 2 channels and
    // then, by the module itself, with 4.
    link->beforeAnswers = [](const CollectorTest::SentFrame& frame, const HxVciMessageCallback& deliver) {
        // Answers on another channel and a later answer of a known serial.
        deliver({CollectorTest::makeMessage(0, 0x900, {0x7E, 1, 8})});
        if (frame.data[0] == 0x3E)
            deliver({CollectorTest::makeMessage(frame.channel, 0x102, {0x7E, 1, 2})});
    };
    HxTest::LogCapture log;
    EXPECT_TRUE(discover());
    const auto devices = manager.discoveredDevices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices.at(0x200).type, 2);
    EXPECT_EQ(devices.at(0x200).channelCount, 16);
    EXPECT_EQ(devices.at(0x102).channelCount, 4) << "the later answer of a repeated serial wins";
    EXPECT_EQ(manager.deviceIndex(), 0);
    EXPECT_EQ(manager.channelIndex(), 1);
    EXPECT_TRUE(log.contains("Discovered device: SN=0x200, Type=2, Channels=16"));
    // 3 rounds of stop + identify; 20 ms, 1000 ms, 20 ms, 1000 ms, 20 ms, then 1000 ms.
    EXPECT_EQ(requestKinds().size(), 6u);
    // The fake clock adds up the time-outs of waits that were not satisfied, here 3 x 20 + 3 x
    // 1000.
    EXPECT_EQ(clock->elapsedMs.load(), 3060);
}

TEST_F(CollectorProtocol, DiscoveryWithoutAnswerFailsAndClearsBindings) {
    folder.settings.discoveryBroadcastCount = 0;
    // A device from earlier shows that a discovery without answers empties the list instead of
    // keeping old entries.
    manager.addDiscoveredDevice(0x1, {1, 8});
    EXPECT_FALSE(discover());
    EXPECT_TRUE(link->sent().empty()) << "a count of 0 sends nothing";
    EXPECT_FALSE(manager.hasDiscoveredDevices());
}

// Follows the whole sequence for a module type without channel writes: stop, first message ID,
// frequency, CAN type, close write, start.
TEST_F(CollectorProtocol, TemperatureConfigurationSendsSixRequests) {
    addModules({{0x55, 1, 8}});
    ASSERT_EQ(helper.addModule(ModuleTypeTemperature), 0x1001);
    folder.settings.canType = 1;
    ASSERT_TRUE(configure(0x1001, 0x55));
    const std::vector<std::pair<uint8_t, uint8_t>> expected{{0x10, 3}, {0x2E, 1}, {0x2E, 2},
                                                            {0x2E, 5}, {0x2E, 0xFF}, {0x10, 1}};
    EXPECT_EQ(requestKinds(), expected);
    const auto sent = link->sent();
    EXPECT_EQ(sent[1].data[6], 0x01);
    EXPECT_EQ(sent[1].data[7], 0x01) << "first message ID 0x101, low byte first";
    // The default frequency of 100 fits in the low byte, which comes first.
    EXPECT_EQ(sent[2].data[6], 100);
    EXPECT_EQ(sent[3].data[6], 1) << "CAN FD";
    EXPECT_FALSE(link->isAttached()) << "unsubscribed at the end";
}

// Each signal gets two writes, measuring range and then output voltage, so the two messages of
// three signals add 12 requests between the frequency and the CAN type.
TEST_F(CollectorProtocol, VoltageConfigurationWritesEveryChannelInNameOrder) {
    addModules({{0x66, 2, 8}});
    const int id = helper.addModule(ModuleTypeVoltage);
    // The pointer leads to the manager's own module, so the edits below are what the configuration
    // reads.
    CANCollectorModule* module = manager.findModule(uint32_t(id));
    module->messages[0].signalConfigs.at("V3").channel = 7;
    module->messages[0].signalConfigs.at("V3").measure_range = 3;
    module->messages[0].signalConfigs.at("V3").out_voltage = 2;
    ASSERT_TRUE(configure(uint32_t(id), 0x66));
    const auto kinds = requestKinds();
    ASSERT_EQ(kinds.size(), 18u);
    EXPECT_EQ(kinds[3], std::make_pair(uint8_t(0x2E), uint8_t(3)));
    EXPECT_EQ(kinds[4], std::make_pair(uint8_t(0x2E), uint8_t(4)));
    EXPECT_EQ(kinds[15], std::make_pair(uint8_t(0x2E), uint8_t(5)));
    // Three requests come before the channel writes, so the pair of V3 is at 3 + 2 x 2 = 7 and at
    // 8. From byte 5 on, such a write holds the sub-command, the channel and the value.
    const auto sent = link->sent();
    // V1, V2, V3 of the first message: V3's writes are the 3rd pair.
    EXPECT_EQ(std::vector<uint8_t>(sent[7].data.begin() + 5, sent[7].data.end()), (std::vector<uint8_t>{3, 7, 3}));
    EXPECT_EQ(std::vector<uint8_t>(sent[8].data.begin() + 5, sent[8].data.end()), (std::vector<uint8_t>{4, 7, 2}));
    EXPECT_EQ(link->modules[0].received.size(), 18u);
}

// The first message ID is taken from the messages, so without any that write is left out and five
// requests remain.
TEST_F(CollectorProtocol, ModuleWithoutMessagesStillWritesItsFrequency) {
    addModules({{0x77, 1, 8}});
    CANCollectorModule module;
    module.type = 1;
    module.frequency = 20;
    manager.insertModule(0x1001, module);
    ASSERT_TRUE(configure(0x1001, 0x77));
    const std::vector<std::pair<uint8_t, uint8_t>> expected{{0x10, 3}, {0x2E, 2}, {0x2E, 5}, {0x2E, 0xFF}, {0x10, 1}};
    EXPECT_EQ(requestKinds(), expected);
}

// In each case the stop request gets no accepted answer, and nothing may be sent after it. The
// second module replies 50 04 to 10:03, which has the right command byte but the wrong
// sub-command.
TEST_F(CollectorProtocol, FailuresEndTheSequence) {
    helper.addModule(ModuleTypeTemperature);
    struct Case {
        const char* name;
        FakeModule module;
        uint32_t timeout;
        size_t requests;
    } cases[] = {
        {"silent", {0x10, 1, 8, true}, 2000, 1},
        {"wrong sub-command", {0x10, 1, 8, false, true}, 2000, 1},
        {"time-out 0", {0x10, 1, 8}, 0, 1},
    };
    for (const Case& c : cases) {
        // Replacing the module and clearing the record lets each case count its requests from
        // zero.
        link->modules = {c.module};
        link->clearSent();
        folder.settings.requestResponseTimeout = c.timeout;
        HxTest::LogCapture log;
        // The fake answers within the send: with a time-out of 0 even that answer is not taken.
        EXPECT_FALSE(configure(0x1001, 0x10)) << c.name;
        EXPECT_EQ(link->sent().size(), c.requests) << c.name;
        EXPECT_TRUE(log.contains("Response timeout for request command 0x10:0x3, expected response from 0x10", 2))
            << c.name;
    }
}

// The setting carries two bytes, and 0x12345 cut to fit would be 0x2345. The check has to come
// before the first send, so that a refused module is not left stopped.
TEST_F(CollectorProtocol, FirstIdBeyondSixteenBitsIsNotConfigured) {
    addModules({{0x10, 1, 8}});
    helper.addModule(ModuleTypeTemperature);
    helper.setModuleStartId(0x1001, 0x12345);
    HxTest::LogCapture log;
    EXPECT_FALSE(configure(0x1001, 0x10));
    EXPECT_TRUE(link->sent().empty());
    EXPECT_TRUE(log.contains("does not fit the 16-bit FirstMessageId setting", 3));
}

// The fake module does answer a broadcast, but under its own serial 0x10. No answer can carry the
// broadcast serial as its id, so the first awaited write times out.
TEST_F(CollectorProtocol, BroadcastAddressedConfigurationEndsAtTheFirstWrite) {
    addModules({{0x10, 1, 8}});
    helper.addModule(ModuleTypeTemperature);
    EXPECT_FALSE(configure(0x1001, BroadcastSerial));
    EXPECT_EQ(requestKinds().size(), 2u) << "stop not awaited, the first write awaited and unanswered";
}

// There are no modules on the link, so success here cannot depend on an answer. The call without a
// channel adds nothing to the recorded requests.
TEST_F(CollectorProtocol, BroadcastStartStopNeedOnlyTheSend) {
    link->singleOpenChannel = false;
    EXPECT_FALSE(device.broadcastStartWorking(BroadcastSerial)) << "no channel";
    link->singleOpenChannel = true;
    EXPECT_TRUE(device.broadcastStartWorking(BroadcastSerial));
    EXPECT_TRUE(device.broadcastStopWorking(BroadcastSerial));
    EXPECT_FALSE(link->isAttached());
    const std::vector<std::pair<uint8_t, uint8_t>> expected{{0x10, 1}, {0x10, 3}};
    EXPECT_EQ(requestKinds(), expected);
    // Any result other than 0 counts as a failed send.
    link->sendResult = -411;
    EXPECT_FALSE(device.broadcastStopWorking(BroadcastSerial));
}

TEST_F(CollectorProtocol, AnswersAreMatchedByIdentifierAndTwoBytes) {
    manager.setChannel(0, 1);
    ASSERT_TRUE(device.ensureSubscribed());
    const _HxVciCanDataType request = CANCollectorDevice::buildRequest(0x10, 0x2E, 2, 0);
    // Only the id and the first two data bytes are set for the answer: 0x2E + 0x40 = 0x6E, then
    // sub-command 2.
    _HxVciCanDataType expected = request;
    expected.id = 0x10;
    expected.data[0] = 0x6E;
    expected.data[1] = 2;
    std::vector<_HxVciMessage> near{
        CollectorTest::makeMessage(1, 0x10, {0x6E, 3}),       // another sub-command
        CollectorTest::makeMessage(0, 0x10, {0x6E, 2}),       // another channel
        CollectorTest::makeMessage(1, 0x10, {0x6E, 2}, 1),    // a transmit echo
        CollectorTest::makeMessage(1, 0x11, {0x6E, 2}),       // another module
        CollectorTest::makeMessage(1, 0x10, {0x6E}),          // too short to carry byte 1
        CollectorTest::makeMessage(1, 0x10, {0x7E, 2, 0x6E}), // a discovery answer
    };
    // The callback reads near by reference, so assigning new frames to it below changes what the
    // next request receives.
    link->beforeAnswers = [&](const CollectorTest::SentFrame&, const HxVciMessageCallback& deliver) { deliver(near); };
    EXPECT_FALSE(device.sendAndWait(request, expected, 100));
    // Bytes after the second play no part in the match, so the two extra ones do no harm.
    near = {CollectorTest::makeMessage(1, 0x10, {0x6E, 2, 0xAB, 0xCD})};
    HxTest::LogCapture log;
    EXPECT_TRUE(device.sendAndWait(request, expected, 100));
    EXPECT_TRUE(log.contains("id:0x10, dlc:4, data: 6e 02 ab cd", 1));
}

// With a time-out of 300 and 3 rounds, discovery takes 20 + 100 + 20 + 100 + 20 + 1000 = 1260 ms,
// and the bound of 1760 leaves 500 to spare. The built-in settings take 3060 ms against a bound of
// 4000.
TEST(CollectorDiscoveryWait, BoundCoversTheDiscoveryItself) {
    CANCollectorSettings settings;
    EXPECT_EQ(CANCollectorDevice::discoveryWaitMs(settings), 4000) << "built-in settings";
    settings.discoveryTimeout = 300; // rounds at 0, 120, 240 ms, then 1 s of listening
    EXPECT_EQ(CANCollectorDevice::discoveryWaitMs(settings), 1760);
    settings.discoveryBroadcastCount = 0;
    EXPECT_EQ(CANCollectorDevice::discoveryWaitMs(settings), 1500);
}

// The SENT device's confirmed sequences and bridge-offset generators through
// the real device link, against a simulated gateway that decodes what it got.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>

#include "GatewayPeer.h"
#include "SentGatewayCheck.h"
#include "SimFixture.h"
#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentDevice.h"
#include "bridges/sent/SentSignalWorker.h"
#include "hxcommon/SignalGenerator.h"
#include "vci/HxVciCommunication.h"
#include "vci/HxVciDeviceManager.h"

using namespace vci::sent;
using BridgeTest::expectGatewayHolds;

namespace {

// Runs a SENT Device against one or more simulated devices, each with a gateway that decodes its
// frames. Tests compare two views: the simulator's transmit log for identifiers and their order,
// and the gateway's record for the decoded content.
class SentDeviceE2e : public SimFixture {
protected:
    void SetUp() override { SimFixture::SetUp(); }
    void TearDown() override {
        HxVciDeviceManager::getInstance().closeAllDevices();
        // The budget is static, so a short one set by a test would otherwise carry over into the
        // next.
        bridges::ConfirmedSequencer::setSequenceBudgetMs(bridges::ConfirmedSequencer::DefaultSequenceBudgetMs);
        SimFixture::TearDown();
    }
    // Simulates the given number of devices but opens only device 0; a test that wants another
    // opens it itself. Just the peer on channel 0 of each device is kept for inspection.
    void openChannels(int count, int devices = 1) {
        // The device count has to be in the options before the simulator starts.
        HxVciSim::Options options;
        options.deviceCount = devices;
        startSim(options);
        HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
        for (int d = 0; d < devices; ++d) {
            m_gateways.push_back(std::make_shared<GatewaySim::GatewayPeer>());
            m_sim->addPeer(d, 1, 0, m_gateways.back());
            m_sim->addPeer(d, 1, 1, std::make_shared<GatewaySim::GatewayPeer>());
        }
        ASSERT_EQ(manager.openDevice(0), 0);
        for (int ch = 0; ch < count; ++ch)
            ASSERT_EQ(manager.openChannel(0, 1, ch), 0);
    }
    std::vector<uint32_t> sentIds(int device = 0) const {
        std::vector<uint32_t> ids;
        for (const auto& t : m_sim->transmitLog(device)) {
            if (t.protocol != 1 || t.record.size() < 16)
                continue;
            uint32_t id;
            std::memcpy(&id, t.record.data(), 4);
            ids.push_back(id);
        }
        return ids;
    }
    // The gateway sees a frame just after its echo left: wait until it saw
    // every frame the device took.
    bool gatewaySawAll(int device = 0) const {
        // The log is read again on each poll, so frames sent while waiting count too. Log and
        // gateway must be cleared together, or the two numbers would no longer match.
        return HxTest::waitUntil([&] { return m_gateways[size_t(device)]->framesSeen() == int(sentIds(device).size()); });
    }
    // Looks at totals since the spies were created or cleared. An old entry in either spy would
    // end the wait at once, so clear them before reusing them for another command.
    static bool finished(QSignalSpy& ok, QSignalSpy& failed) {
        return HxTest::waitUntil([&] { return ok.count() + failed.count() > 0; }, 15000);
    }
    // Indexed by device number, in the order openChannels() added them.
    std::vector<std::shared_ptr<GatewaySim::GatewayPeer>> m_gateways;
};

std::unique_ptr<Common::SignalGenerator> counter() {
    // 0, 1, 2, ... one per step: each frame tells which step it carries.
    auto generator = Common::SignalGenerator::create(Common::SignalType::ArithmeticSequence);
    generator->setParameters(1, 0, 30000, 0);
    return generator;
}

} // namespace

// Sends the default configuration, then one with a bridge channel, and checks the frame order in
// the log and the content in the gateway each time.
TEST_F(SentDeviceE2e, ConfigureAllReachesTheGatewayInOrder) {
    openChannels(1);
    DataManager manager;
    Device device(&manager);
    QSignalSpy auto_(&device, &Device::autoConnected);
    QSignalSpy ok(&device, &Device::commandSucceeded);
    QSignalSpy failed(&device, &Device::errorOccurred);

    device.configureAllChannels();
    ASSERT_EQ(auto_.count(), 1) << "the only open channel is taken before any frame";
    ASSERT_TRUE(finished(ok, failed));
    // value() gives an empty entry when the index is out of range, so building the message works
    // even if no error was reported.
    ASSERT_EQ(ok.count(), 1) << failed.value(0).value(0).toString().toStdString();
    EXPECT_EQ(ok.at(0).at(0).toString(), "Configuration sequence completed.");
    // One system frame, then a channel frame and a sensor frame for each of the four channels: 1 +
    // 4 * 2 = 9. The identifiers repeat from channel to channel, so only the decoded content tells
    // the channels apart.
    EXPECT_EQ(sentIds(), (std::vector<uint32_t>{0x40000, 0x41000, 0x42000, 0x41000, 0x42000, 0x41000, 0x42000,
                                                0x41000, 0x42000}));
    ASSERT_TRUE(gatewaySawAll());
    expectGatewayHolds(m_gateways[0]->sent(), manager.config());
    EXPECT_TRUE(device.isSubscribed()) << "the handle is kept";

    // Channel 1 in bridge mode with two sensors.
    m_sim->clearTransmitLog(0);
    m_gateways[0]->clear();
    manager.config().sys_config.chanl_mode[1] = Brige;
    manager.config().channels[1].spc_mode = TRIGER_SEQ;
    manager.setSensorCount(1, 2);
    // Taken after setSensorCount(), because sensor 1 does not exist before it and resizing the
    // list could invalidate a reference into it.
    BridgeConfig& bridge = manager.config().channels[1].sensors[1].brige_config;
    // Values that expose a wrong sign or width: the negative ones need a signed field, while 40000
    // read back as a signed 16-bit number would be -25536.
    bridge.data_a_multi = -1500;
    bridge.data_b_offset = -20;
    bridge.data_a_min = 40000;
    bridge.change_mask_code = 0xF0;
    device.configureAllChannels();
    ASSERT_TRUE(HxTest::waitUntil([&] { return ok.count() == 2; }, 15000));
    // Channel 1 now sends its channel frame and then a sensor and a bridge frame for each of its
    // two sensors, five instead of two: 1 + 2 + 5 + 2 + 2 = 12.
    EXPECT_EQ(sentIds(), (std::vector<uint32_t>{0x40000, 0x41000, 0x42000, 0x41000, 0x42000, 0x44000, 0x42000, 0x44000,
                                                0x41000, 0x42000, 0x41000, 0x42000}));
    ASSERT_TRUE(gatewaySawAll());
    expectGatewayHolds(m_gateways[0]->sent(), manager.config());
    EXPECT_EQ(m_gateways[0]->ignoredFrames(), 0);
}

// Goes through the commands for single parts of the configuration and checks which frames each
// sends, above all how the channel mode decides what follows the sensor frame.
TEST_F(SentDeviceE2e, ChannelSensorsFollowTheChannelMode) {
    openChannels(1);
    DataManager manager;
    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(0);
    Device device(&manager);
    QSignalSpy ok(&device, &Device::commandSucceeded);
    QSignalSpy failed(&device, &Device::errorOccurred);
    // Runs one command from a clean log and gateway and returns the identifiers it sent. The spies
    // keep adding up, so the end is a rise over the count taken beforehand, which also works for a
    // command that finishes at once. EXPECT is used because ASSERT cannot stand in a lambda that
    // returns a value.
    auto run = [&](auto command) {
        m_sim->clearTransmitLog(0);
        m_gateways[0]->clear();
        const int before = ok.count() + failed.count();
        command();
        EXPECT_TRUE(HxTest::waitUntil([&] { return ok.count() + failed.count() > before; }, 15000));
        return sentIds();
    };

    manager.config().sys_config.chanl_mode[2] = Manual;
    SensorConfig& sensor = manager.config().channels[2].sensors[0];
    // The entry's first value, 0, becomes the last part of the gateway's key, and its final value,
    // 2, is decoded ahead of the six data values.
    sensor.fs_data_list[0] = FastChannelEntry{0, 0xA, 1, 2, 3, 4, 5, 6, 2};
    // The entry sits at list position 0 but carries index 2. Finding it under {2, 0, 2} shows that
    // the stored index is sent, not the position.
    sensor.sl_data_list[0] = SlowChannelEntry{2, 1, 0x15, 0x1234};
    EXPECT_EQ(run([&] { device.configureChannelSensors(2); }), (std::vector<uint32_t>{0x42000, 0x43000, 0x43001}));
    ASSERT_TRUE(gatewaySawAll());
    const GatewaySim::SentRecord got = m_gateways[0]->sent();
    EXPECT_TRUE(sameFields(got.fast.at({2, 0, 0}), GatewaySim::SentFast{0xA, 2, {1, 2, 3, 4, 5, 6}}));
    EXPECT_TRUE(sameFields(got.slow.at({2, 0, 2}), GatewaySim::SentSlow{1, 0x15, 0x1234}));

    // The manual data is still in the sensor record, but outside manual mode it is not sent:
    // normal mode sends the sensor frame alone, bridge mode adds the bridge frame.
    manager.config().sys_config.chanl_mode[2] = Normal;
    EXPECT_EQ(run([&] { device.configureChannelSensors(2); }), (std::vector<uint32_t>{0x42000}));
    manager.config().sys_config.chanl_mode[2] = Brige;
    EXPECT_EQ(run([&] { device.configureChannelSensors(2); }), (std::vector<uint32_t>{0x42000, 0x44000}));

    sensor.fs_data_list.clear();
    const int okBefore = ok.count();
    // With an empty list there is no echo to wait for, so success is reported inside the call and
    // can be checked without waiting.
    device.configureFsData(2, 0);
    EXPECT_EQ(ok.count(), okBefore + 1) << "nothing to send: done at once";
    EXPECT_EQ(ok.last().at(0).toString(), "Configuration sequence completed.");

    manager.setSensorCount(3, 2);
    EXPECT_EQ(run([&] { device.configureSlData(3, 1); }), (std::vector<uint32_t>{0x43001}));
    // The command ends with the echo, and the gateway sees the frame slightly later, so its record
    // has to be waited for.
    EXPECT_TRUE(HxTest::waitUntil([&] { return m_gateways[0]->sent().slow.count({3, 1, 0}) == 1; }));
    EXPECT_EQ(run([&] { device.configureSysConfig(); }), (std::vector<uint32_t>{0x40000}));
    EXPECT_EQ(run([&] { device.configureChannel(3); }), (std::vector<uint32_t>{0x41000}));
    EXPECT_EQ(run([&] { device.configureSensor(3, 1); }), (std::vector<uint32_t>{0x42000}));
    EXPECT_EQ(run([&] { device.configureBrige(3, 1); }), (std::vector<uint32_t>{0x44000}));

    // Indexes beyond the lists are refused before anything goes out.
    m_sim->clearTransmitLog(0);
    // The spy is not cleared in this test, so the new errors are found by their distance from this
    // count.
    const int failedBefore = failed.count();
    manager.config().channels[0].sensors.clear(); // a file without sensors
    device.configureSensor(0, 0);
    device.configureBrige(4, 0);
    device.configureChannelSensors(-1);
    // Channel 1 still has its single default sensor, so index 1 is the first one beyond its list.
    device.configureFsData(1, 1);
    ASSERT_EQ(failed.count(), failedBefore + 4);
    EXPECT_EQ(failed.at(failedBefore).at(0).toString(), "SENT channel 0 has no sensor 0.");
    EXPECT_EQ(failed.at(failedBefore + 1).at(0).toString(), "SENT channel 4 does not exist.");
    EXPECT_EQ(failed.at(failedBefore + 3).at(0).toString(), "SENT channel 1 has no sensor 1.");
    EXPECT_TRUE(sentIds().empty());
}

// Checks that a second command cannot break into a running sequence, and that an echo that is
// missing, late or of the wrong kind never counts as a confirmation.
TEST_F(SentDeviceE2e, BusyRefusalTimeoutsAndEchoesThatDoNotConfirm) {
    openChannels(1);
    DataManager manager;
    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(0);
    Device device(&manager);
    QSignalSpy ok(&device, &Device::commandSucceeded);
    QSignalSpy failed(&device, &Device::errorOccurred);
    // Holding back the first echo keeps the sequence open long enough for the second command to
    // meet it.
    m_sim->addEchoRule(0, {0x40000, HxVciSim::EchoRule::Delay, 150, 1});
    device.configureAllChannels();
    device.configureSysConfig();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Configuration sequence in progress...");
    ASSERT_TRUE(HxTest::waitUntil([&] { return ok.count() == 1; }, 15000)) << "the first still completes";
    // Nine frames are one complete configure-all; a frame from the refused command would make it
    // ten.
    EXPECT_EQ(sentIds().size(), 9u);

    // Shortened only now, so the delayed sequence above still ran with the default budget.
    bridges::ConfirmedSequencer::setSequenceBudgetMs(300);
    const struct {
        HxVciSim::EchoRule rule;
        const char* why;
    } cases[] = {
        {{0x41000, HxVciSim::EchoRule::Drop, 0, 1}, "the gateway refuses"},
        {{0x41000, HxVciSim::EchoRule::Delay, 1000, 1}, "past the budget"},
        {{0x41000, HxVciSim::EchoRule::WrongChannel, 0, 1}, "on another channel"},
        {{0x41000, HxVciSim::EchoRule::AsReceived, 0, 1}, "reported as a received frame"},
    };
    for (const auto& c : cases) {
        m_sim->clearEchoRules(0);
        m_sim->addEchoRule(0, c.rule);
        m_sim->clearTransmitLog(0);
        // Without clearing, the result of the previous case would satisfy finished() before this
        // one has ended.
        ok.clear();
        failed.clear();
        device.configureAllChannels();
        ASSERT_TRUE(finished(ok, failed)) << c.why;
        ASSERT_EQ(failed.count(), 1) << c.why;
        EXPECT_EQ(failed.at(0).at(0).toString(), "Timeout waiting for device response.") << c.why;
        // The system frame is confirmed as usual and 0x41000 is the one left waiting, so the
        // sensor frame 0x42000 must not appear.
        EXPECT_EQ(sentIds(), (std::vector<uint32_t>{0x40000, 0x41000})) << "nothing after the unconfirmed frame";
        // A time-out ends the sequence but not the subscription, so the next case runs on the same
        // connection.
        EXPECT_TRUE(device.isSubscribed());
    }
    // The late echo of the last case arrives after the time-out: ignored.
    HxTest::waitUntil([&] { return false; }, 100);
    EXPECT_EQ(ok.count(), 0);
}

// Takes one Device through no choice, a lost link, a change to another device and an index that is
// not open. The message shows at which stage each command was refused.
TEST_F(SentDeviceE2e, RefusalsLostLinksAndAnotherDevice) {
    openChannels(2, 2);
    DataManager manager;
    Device device(&manager);
    QSignalSpy auto_(&device, &Device::autoConnected);
    QSignalSpy ok(&device, &Device::commandSucceeded);
    QSignalSpy failed(&device, &Device::errorOccurred);
    device.configureSysConfig();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Device not connected.") << "two channels are open";
    EXPECT_EQ(auto_.count(), 0);

    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(1);
    // Only the link is cut; device 0 stays open in the manager. The command therefore gets as far
    // as sending and names the frame that failed.
    HxVciDeviceManager::getInstance().getDevice(0)->communication()->disconnect(); // the link is lost
    device.configureChannel(1);
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(1).at(0).toString(), "Failed to send message ID 0x00041000");

    // Another device chosen: the next command connects to it.
    HxVciDeviceManager::getInstance().closeDevice(0);
    ASSERT_EQ(HxVciDeviceManager::getInstance().openDevice(1), 0);
    ASSERT_EQ(HxVciDeviceManager::getInstance().openChannel(1, 1, 0), 0);
    // The Device last worked with device 0. Changing the indexes is all the test does here, so the
    // command itself has to notice the change and connect anew.
    manager.setVciDeviceIndex(1);
    manager.setVciChannelIndex(0);
    // The two earlier refusals would otherwise end the wait in finished() at once.
    failed.clear();
    device.configureChannel(2);
    ASSERT_TRUE(finished(ok, failed));
    ASSERT_EQ(ok.count(), 1) << failed.last().at(0).toString().toStdString();
    EXPECT_EQ(sentIds(1), (std::vector<uint32_t>{0x41000}));
    // Looks at the second device's gateway, which shows that the frame took the new route.
    EXPECT_TRUE(HxTest::waitUntil([&] { return m_gateways[1]->sent().channels.count(2) == 1; }));

    manager.setVciDeviceIndex(5); // no such device open
    device.configureSysConfig();
    EXPECT_EQ(failed.last().at(0).toString(), "Device not connected.");
    // Starting a generator needs a connection as well. It is refused with its own message, and no
    // worker may be left registered.
    device.startSignalGeneration(0, 0, counter(), 5, 0);
    EXPECT_EQ(failed.last().at(0).toString(), "Cannot start signal generation: Device not connected.");
    EXPECT_FALSE(device.isSignalGenerationRunning(0, 0));
}

// Follows one generator from start through restart to stop, using the counter values in the frames
// to tell which step, and which worker, a frame came from.
TEST_F(SentDeviceE2e, GeneratorsDriveTheBridgeOffsets) {
    openChannels(1);
    DataManager manager;
    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(0);
    // The counter starts at 0 and goes up, so it never yields -77. The value shows that a
    // generator on target B leaves A alone, and later marks the frames of that first worker.
    manager.config().channels[1].sensors[0].brige_config.data_a_offset = -77;
    Device device(&manager);
    QSignalSpy state(&device, &Device::signalStateChanged);
    device.startSignalGeneration(1, 0, counter(), 1, 1);
    EXPECT_TRUE(device.isSignalGenerationRunning(1, 0));
    EXPECT_TRUE(manager.config().channels[1].sensors[0].running);
    // The loop below reads 20 entries, so at least that many must have arrived.
    ASSERT_TRUE(HxTest::waitUntil([&] { return m_gateways[0]->bridgeArrivals().size() >= 20; }, 15000));
    std::vector<GatewaySim::BridgeArrival> frames = m_gateways[0]->bridgeArrivals();
    EXPECT_EQ(frames[0].offsetB, 0) << "step 0 first";
    for (size_t i = 0; i < 20; ++i) {
        // Comparing each frame with its position finds a lost, doubled or reordered step, not just
        // a wrong start.
        EXPECT_EQ(frames[i].offsetB, int(i)) << "target B in bytes 24-25";
        EXPECT_EQ(frames[i].offsetA, -77) << "the stored A offset untouched";
        EXPECT_EQ(frames[i].channel, 1);
    }

    // A restart reports stopped, then started, and begins again at step 0.
    state.clear();
    // Starts on a sensor that is already running, this time with target A. Both state changes are
    // reported before the call returns, so they are counted without waiting.
    device.startSignalGeneration(1, 0, counter(), 1, 0);
    ASSERT_EQ(state.count(), 2);
    EXPECT_FALSE(state.at(0).at(2).toBool());
    EXPECT_TRUE(state.at(1).at(2).toBool());
    // Thirty more frames leave room for stragglers of the old worker ahead of the five that are
    // compared.
    const size_t seen = m_gateways[0]->bridgeArrivals().size();
    ASSERT_TRUE(HxTest::waitUntil([&] { return m_gateways[0]->bridgeArrivals().size() >= seen + 30; }, 15000));
    frames = m_gateways[0]->bridgeArrivals();
    size_t restart = seen;
    // The old worker drove B and sent the stored -77 in A; the new one writes its counter into A.
    // The first frame with another A value is therefore step 0 of the new worker.
    while (restart < frames.size() && frames[restart].offsetA == -77)
        ++restart; // frames of the old worker still on their way
    // Stops the test here if too few frames followed, since the loop below would otherwise read
    // past the end.
    ASSERT_LT(restart + 5, frames.size());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(frames[restart + i].offsetA, int(i)) << "target A, from step 0 again";

    device.stopSignalGeneration(1, 0);
    EXPECT_FALSE(device.isSignalGenerationRunning(1, 0));
    EXPECT_FALSE(manager.config().channels[1].sensors[0].running);
    // Frames already on their way may still arrive after the stop. The first pause lets them in
    // before the count is taken, the second shows that it no longer grows.
    HxTest::waitUntil([&] { return false; }, 100); // frames sent before stop returned
    const size_t atStop = m_gateways[0]->bridgeArrivals().size();
    HxTest::waitUntil([&] { return false; }, 150);
    EXPECT_EQ(m_gateways[0]->bridgeArrivals().size(), atStop) << "no frame after stop";

    // Stopping without a worker still reports; stopping a channel stops its sensors.
    state.clear();
    // Has to exist before the call whose log line is looked for.
    HxTest::LogCapture log;
    device.stopSignalGeneration(2, 0);
    ASSERT_EQ(state.count(), 1);
    EXPECT_TRUE(log.contains("Stopped signal generation for Ch2 Sen0"));
    manager.setSensorCount(3, 2);
    device.startSignalGeneration(3, 0, counter(), 50, 0);
    device.startSignalGeneration(3, 1, counter(), 50, 0);
    device.startSignalGeneration(3, 7, counter(), 50, 0); // no such sensor: nothing
    EXPECT_FALSE(device.isSignalGenerationRunning(3, 7));
    // Drops the reports of the two starts, so the count of 2 below stands for one stop per running
    // sensor.
    state.clear();
    device.stopChannelSignalGeneration(3);
    EXPECT_EQ(state.count(), 2);
    EXPECT_FALSE(device.isSignalGenerationRunning(3, 0));
    EXPECT_FALSE(device.isSignalGenerationRunning(3, 1));
}

// Removing sensors (a lower sensor count, or a single-sensor mode, which
// sets the count to 1) stops their generators before the record goes: a
// worker left running would keep sending frames for a sensor nobody can see.
TEST_F(SentDeviceE2e, RemovingASensorStopsItsGeneratorFirst) {
    openChannels(1);
    DataManager manager;
    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(0);
    manager.setSensorCount(3, 3);
    // Sensor 0 first drives target B and so sends -77 in A; its restart on target A further down
    // can then be told apart by that value.
    manager.config().channels[3].sensors[0].brige_config.data_a_offset = -77;
    Device device(&manager);
    for (int sensor = 0; sensor < 3; ++sensor)
        device.startSignalGeneration(3, sensor, counter(), 1, 1);
    // Counts all arrivals of a sensor since the test began; the gateway is not cleared, so the
    // number can only grow.
    const auto arrivalsOf = [&](int sensor) {
        int n = 0;
        for (const GatewaySim::BridgeArrival& a : m_gateways[0]->bridgeArrivals())
            n += a.sensor == sensor ? 1 : 0;
        return n;
    };
    // Both sensors must be seen sending before they are removed. Otherwise their later silence
    // could just mean that they had never started.
    ASSERT_TRUE(HxTest::waitUntil([&] { return arrivalsOf(1) >= 5 && arrivalsOf(2) >= 5; }, 15000));

    QSignalSpy state(&device, &Device::signalStateChanged);
    // Only the manager is told of the change. The checks follow without a wait, so the Device must
    // have stopped its workers by the time this call returns.
    manager.setSensorCount(3, 1);
    ASSERT_EQ(manager.config().channels[3].sensors.size(), 1u);
    EXPECT_FALSE(device.isSignalGenerationRunning(3, 1));
    EXPECT_FALSE(device.isSignalGenerationRunning(3, 2));
    EXPECT_TRUE(device.isSignalGenerationRunning(3, 0)) << "the kept sensor goes on";
    std::vector<std::pair<int, bool>> reported;
    for (const QList<QVariant>& s : state)
        reported.push_back({s.at(1).toInt(), s.at(2).toBool()});
    // The spy was created after the three starts, so it holds only the stops: sensors 1 and 2, in
    // rising order, and nothing for the kept sensor 0.
    EXPECT_EQ(reported, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));

    // The kept sensor's generator is restarted with target A: once one of its
    // new frames reached the gateway, every frame sent before it did too.
    device.startSignalGeneration(3, 0, counter(), 1, 0);
    // Frames of sensor 0 whose A offset is not -77 can only come from the restarted generator.
    const auto newFrames = [&] {
        int n = 0;
        for (const GatewaySim::BridgeArrival& a : m_gateways[0]->bridgeArrivals())
            n += a.sensor == 0 && a.offsetA != -77 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(HxTest::waitUntil([&] { return newFrames() >= 1; }, 15000));
    // The baseline is taken after a new frame has arrived, so frames of the removed sensors that
    // were still under way are already in it.
    const int removed1 = arrivalsOf(1), removed2 = arrivalsOf(2);
    // Thirty further frames of the kept sensor give a worker that was wrongly left running time to
    // show itself.
    ASSERT_TRUE(HxTest::waitUntil([&] { return newFrames() >= 30; }, 15000));
    EXPECT_EQ(arrivalsOf(1), removed1) << "no frame for a removed sensor after the change";
    EXPECT_EQ(arrivalsOf(2), removed2) << "no frame for a removed sensor after the change";
}

// An import, a settings load and a reset replace a channel's sensor list
// wholesale; each shorter list stops the generators of the sensors it drops,
// reported while their records still exist, and leaves the kept ones running.
TEST_F(SentDeviceE2e, ImportLoadAndResetStopTheGeneratorsOfDroppedSensors) {
    // Each way of replacing the sensor list starts from three running generators on channel 3 and
    // must stop exactly those whose sensors disappear.
    openChannels(1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oneSensorChannel = dir.filePath("one_sensor.json");
    const QString noSensorChannel = dir.filePath("no_sensor.json");
    const QString oneSensorSettings = dir.filePath("settings.json");
    const QString threeChannelSettings = dir.filePath("three_channels.json");
    {
        // A manager of its own writes the files and is gone before the cases run, so they share
        // nothing with it but the files.
        DataManager source; // defaults: one sensor per channel
        ASSERT_TRUE(source.exportChannel(3, oneSensorChannel, true));
        ASSERT_TRUE(source.saveSettings(oneSensorSettings));
        source.config().channels[3].sensors.clear();
        ASSERT_TRUE(source.exportChannel(3, noSensorChannel, true));
        // Keeps channels 0 to 2, so the saved file has no entry for channel 3 and loading it falls
        // back to that channel's single default sensor.
        source.config().channels.resize(3); // channel 3 comes back as defaults
        ASSERT_TRUE(source.saveSettings(threeChannelSettings));
    }
    const struct {
        const char* path;
        std::function<bool(DataManager&)> replace;
        // How many sensors channel 3 has after the replacement; those from this index up to 2 are
        // the dropped ones.
        int kept;
    } cases[] = {
        {"import of a one-sensor channel", [&](DataManager& m) { return m.importChannel(3, oneSensorChannel, true); }, 1},
        {"import of a channel without sensors", [&](DataManager& m) { return m.importChannel(3, noSensorChannel, true); }, 0},
        {"load of one sensor per channel", [&](DataManager& m) { return m.loadSettings(oneSensorSettings); }, 1},
        {"load of a file without the channel", [&](DataManager& m) { return m.loadSettings(threeChannelSettings); }, 1},
        {"reset to defaults", [](DataManager& m) { m.resetToDefaults(); return true; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A fresh manager and device for each case, so that generators and sensor counts of one
        // case cannot affect the next.
        DataManager manager;
        manager.setVciDeviceIndex(0);
        manager.setVciChannelIndex(0);
        manager.setSensorCount(3, 3);
        Device device(&manager);
        for (int sensor = 0; sensor < 3; ++sensor)
            device.startSignalGeneration(3, sensor, counter(), 50, 0);
        std::vector<std::pair<int, bool>> reported; // sensor, record still there
        // The lambda runs while the signal is being emitted, so hasSensor() tells whether the
        // record still existed at that moment. Starts and other channels are filtered out.
        QObject::connect(&device, &Device::signalStateChanged, [&](int channel, int sensor, bool running) {
            if (channel == 3 && !running)
                reported.push_back({sensor, manager.hasSensor(3, sensor)});
        });

        ASSERT_TRUE(c.replace(manager));
        ASSERT_EQ(manager.config().channels[3].sensors.size(), size_t(c.kept));
        std::vector<std::pair<int, bool>> expected;
        // With one sensor kept this expects {1, true} and {2, true}; with none kept, sensor 0
        // comes first as well. The order of the reports counts too.
        for (int sensor = c.kept; sensor < 3; ++sensor) {
            EXPECT_FALSE(device.isSignalGenerationRunning(3, sensor)) << "sensor " << sensor;
            expected.push_back({sensor, true});
        }
        EXPECT_EQ(reported, expected);
        for (int sensor = 0; sensor < c.kept; ++sensor)
            EXPECT_TRUE(device.isSignalGenerationRunning(3, sensor)) << "a kept sensor goes on";
    }
}

// Checks the conversion from a generator's value to the 16-bit offset on its own, without
// simulator or device.
TEST(SentBridgeWorker, OffsetsAreClampedAndTruncated) {
    const struct {
        // Values beyond the 16-bit range stop at its ends, so 40000.7 gives 32767 instead of
        // wrapping round. Fractions are cut towards zero: -12.9 gives -12, not -13. NaN compares
        // false with both limits and has no defined integer value, so it needs a result of its
        // own, 0.
        double value;
        int16_t offset;
    } cases[] = {{40000.7, 32767}, {-40000, -32768}, {12.9, 12}, {-12.9, -12}, {std::nan(""), 0}, {0.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BridgeSignalWorker::offsetFor(c.value), c.offset) << c.value;
}

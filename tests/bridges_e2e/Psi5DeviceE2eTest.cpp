// The PSI5 device's confirmed sequences through the real device link: each
// frame goes out only after the simulator echoed the one before.

#include <QSignalSpy>
#include <cstring>

#include "GatewayPeer.h"
#include "SimFixture.h"
#include "bridges/psi5/Psi5DataManager.h"
#include "bridges/psi5/Psi5Device.h"
#include "vci/HxVciCommunication.h"
#include "vci/HxVciDeviceManager.h"

using namespace vci::psi5;

namespace {

// Runs a PSI5 Device against the simulator. The device manager and the sequence budget are shared
// by the whole process, so TearDown has to put both back for the next test.
class Psi5DeviceE2e : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        bridges::ConfirmedSequencer::setSequenceBudgetMs(5000);
    }
    void TearDown() override {
        // Devices are closed while the simulator is still up; the base class takes it down last.
        HxVciDeviceManager::getInstance().closeAllDevices();
        bridges::ConfirmedSequencer::setSequenceBudgetMs(bridges::ConfirmedSequencer::DefaultSequenceBudgetMs);
        SimFixture::TearDown();
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and
    // the calling test runs on.
    void openChannels(int count) {
        startSim();
        HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
        ASSERT_EQ(manager.openDevice(0), 0);
        for (int ch = 0; ch < count; ++ch)
            ASSERT_EQ(manager.openChannel(0, 1, ch), 0);
    }
    // Identifiers of the CAN frames the simulated device was asked to send.
    std::vector<uint32_t> sentIds() const {
        std::vector<uint32_t> ids;
        for (const auto& t : m_sim->transmitLog(0)) {
            // Entries of another protocol, or too short to be a full record, are left out, so the
            // list holds just the CAN frames in the order they were logged.
            if (t.protocol != 1 || t.record.size() < 16)
                continue;
            uint32_t id;
            std::memcpy(&id, t.record.data(), 4);
            ids.push_back(id);
        }
        return ids;
    }
    // True as soon as either signal came, so the caller still has to check which one. The 15 s
    // limit lies above the 5 s budget, which lets a stuck sequence report its own time-out first.
    static bool finished(QSignalSpy& ok, QSignalSpy& failed) {
        return HxTest::waitUntil([&] { return ok.count() + failed.count() > 0; }, 15000);
    }
};

} // namespace

TEST_F(Psi5DeviceE2e, ASlotWithSixteenInitEntriesGoesOutFrameByFrameAfterEachEcho) {
    openChannels(1);
    DataManager manager;
    SlotConfig& slot = manager.config().channels[2].slot_list[1];
    // Each entry carries its own index as data (entry 7 holds 7), so a swapped or repeated frame
    // shows up in the comparison by key below.
    for (uint8_t i = 0; i < 16; ++i)
        slot.init_datas.push_back({2, 1, i, uint8_t(i & 0x0F)});
    Device device(&manager);
    QSignalSpy auto_(&device, &Device::autoConnected);
    QSignalSpy ok(&device, &Device::commandSucceeded);
    QSignalSpy failed(&device, &Device::errorOccurred);
    auto gateway = std::make_shared<GatewaySim::GatewayPeer>();
    m_sim->addPeer(0, 1, 0, gateway);
    // The first echo comes late: nothing else may leave before it.
    m_sim->addEchoRule(0, {0x12B, HxVciSim::EchoRule::Delay, 150, 1});

    device.configureSlot(2, 1);
    ASSERT_EQ(auto_.count(), 1) << "the only open channel is taken before any frame";
    EXPECT_EQ(auto_.at(0).at(0).toInt(), 0);
    EXPECT_EQ(auto_.at(0).at(1).toInt(), 0);
    EXPECT_TRUE(device.isSubscribed());
    // The first sequence is still waiting for its delayed echo, so this call is refused at once
    // and must not add a frame.
    device.configureSlotData(0, 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Another configuration sequence is already in progress. Please wait.");
    // The condition is never true, which makes this a plain 60 ms pause, well inside the 150 ms
    // the first echo is held back.
    HxTest::waitUntil([&] { return false; }, 60);
    EXPECT_EQ(sentIds(), std::vector<uint32_t>{0x12B}) << "waits for the delayed echo";

    ASSERT_TRUE(HxTest::waitUntil([&] { return ok.count() == 1; }, 15000));
    EXPECT_EQ(ok.at(0).at(0).toString(), "Configuration sequence completed successfully.");
    // One slot frame, one frame for each of the 16 init entries and one closing status frame: 18
    // in all, the number the gateway must have seen.
    std::vector<uint32_t> expected{0x12B};
    expected.insert(expected.end(), 16, 0x2FF);
    expected.push_back(0x1FF);
    EXPECT_EQ(sentIds(), expected);
    EXPECT_FALSE(device.isSubscribed());

    // What the gateway took from the bytes equals the record.
    ASSERT_TRUE(HxTest::waitUntil([&] { return gateway->framesSeen() == 18; }));
    const GatewaySim::Psi5Record got = gateway->psi5();
    EXPECT_TRUE(GatewaySim::sameFields(got.slotConfigs.at({2, 1}),
                                       GatewaySim::Psi5Slot{slot.slot_index, slot.slot_enable, slot.check_type,
                                                            slot.message_len, slot.data_len, slot.init_cycles,
                                                            slot.init_id_nums, slot.output_delay_by_sync}));
    ASSERT_EQ(got.initData.size(), 16u);
    for (const InitData& init : slot.init_datas)
        EXPECT_EQ(got.initData.at({init.channel, init.slot, init.init_index}), init.init_data & 0x0F);
    // The extra parentheses stop the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(got.status.at({2, 1}), (std::pair<int, int>{slot.status.status_val, slot.status.status_mask}));
    EXPECT_EQ(gateway->ignoredFrames(), 0);
    EXPECT_EQ(manager.getVciChannelIndex(), 0) << "the choice outlasts the command";
}

TEST_F(Psi5DeviceE2e, EchoesThatDoNotConfirmLeaveTheSequenceToItsTimeout) {
    openChannels(1);
    DataManager manager;
    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(0);
    Device device(&manager);
    // From here a missing echo fails after 300 ms, far below the 15 s that finished() waits.
    bridges::ConfirmedSequencer::setSequenceBudgetMs(300);
    const struct {
        HxVciSim::EchoRule rule;
        const char* why;
    } cases[] = {
        {{0x111, HxVciSim::EchoRule::Drop, 0, 1}, "dropped"},
        {{0x111, HxVciSim::EchoRule::WrongChannel, 0, 1}, "on another channel"},
        {{0x111, HxVciSim::EchoRule::AsReceived, 0, 1}, "reported as a received frame"},
    };
    // One device serves all the cases, so each pass also shows that a timed-out sequence leaves it
    // able to start the next. Rules, log and spies start afresh to keep the counts per case.
    for (const auto& c : cases) {
        m_sim->clearEchoRules(0);
        m_sim->addEchoRule(0, c.rule);
        m_sim->clearTransmitLog(0);
        QSignalSpy ok(&device, &Device::commandSucceeded);
        QSignalSpy failed(&device, &Device::errorOccurred);
        // The rule touches only 0x111. The echo of 0x110 confirms normally, so the sequence gets
        // exactly one step further before it stalls.
        device.configureChannel(1);
        ASSERT_TRUE(finished(ok, failed)) << c.why;
        ASSERT_EQ(failed.count(), 1) << c.why;
        EXPECT_EQ(failed.at(0).at(0).toString(),
                  "Configuration sequence timed out. No response from hardware for ID 0x111.")
            << c.why;
        EXPECT_EQ(sentIds(), (std::vector<uint32_t>{0x110, 0x111})) << "nothing after the unconfirmed frame";
        EXPECT_FALSE(device.isSubscribed());
    }

    // A late echo of the awaited frame after the time-out changes nothing.
    m_sim->clearEchoRules(0);
    // At 600 ms the echo comes about 300 ms after the budget of 300 ms has run out; the 700 ms
    // pause below covers its arrival.
    m_sim->addEchoRule(0, {0x111, HxVciSim::EchoRule::Delay, 600, 1});
    QSignalSpy ok(&device, &Device::commandSucceeded);
    QSignalSpy failed(&device, &Device::errorOccurred);
    device.configureChannel(1);
    ASSERT_TRUE(finished(ok, failed));
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("0x111"));
    HxTest::waitUntil([&] { return false; }, 700);
    EXPECT_EQ(ok.count(), 0);
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(Psi5DeviceE2e, RefusalsNameTheirReason) {
    // With two channels open there is no single candidate to take automatically, so the command
    // has to ask for a choice.
    openChannels(2);
    DataManager manager;
    Device device(&manager);
    QSignalSpy failed(&device, &Device::errorOccurred);
    device.writeConfigToEep();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "Please select a CAN channel first.") << "two channels are open";

    // No CAN channel has been chosen yet, but the messages below are about the indexes: these are
    // checked before the connection is looked for.
    manager.config().channels.resize(2); // a file with two channels
    device.configureChannel(3);
    device.configureSlot(0, 4);
    device.configureSlotData(-1, 0);
    ASSERT_EQ(failed.count(), 4);
    EXPECT_EQ(failed.at(1).at(0).toString(), "Invalid channel index provided.");
    EXPECT_EQ(failed.at(2).at(0).toString(), "Invalid channel or slot index provided.");
    EXPECT_EQ(failed.at(3).at(0).toString(), "Invalid channel or slot index provided.");
    EXPECT_TRUE(sentIds().empty());

    manager.setVciDeviceIndex(0);
    manager.setVciChannelIndex(1);
    // The device stays open in the manager, so its handle is still found and the failure shows
    // only when the first frame is sent.
    HxVciDeviceManager::getInstance().getDevice(0)->communication()->disconnect(); // the link is lost
    device.configureChannel(1);
    ASSERT_EQ(failed.count(), 5);
    EXPECT_EQ(failed.at(4).at(0).toString(), "Failed to send CAN message (ID: 0x110).");
    EXPECT_FALSE(device.isSubscribed());

    // Here the lookup of the handle itself fails, hence a different message from the one for the
    // lost link.
    manager.setVciDeviceIndex(5); // no such device open
    device.writeConfigToEep();
    ASSERT_EQ(failed.count(), 6);
    EXPECT_EQ(failed.at(5).at(0).toString(), "Failed to get VCI device handle. Please check the connection.");
    EXPECT_EQ(manager.getVciDeviceIndex(), 5) << "the indexes stay";
}

/*
 * Drives the collector's helper, data manager and device over the simulated bus, then compares two
 * sides: what the manager holds and what each simulated module recorded of the requests it
 * received. startModules has to run first in each test, because it creates the manager, device and
 * helper. The manager keeps a pointer to folder.settings, so a test may still change time-outs or
 * the CAN type afterwards and the next run uses them. Modules are addressed by a module ID such as
 * 0x1001, and devices by their serial; binding joins the two.
 */
#include <QElapsedTimer>

#include "CollectorSimFixture.h"
#include "HxTestSupport.h"

using namespace VCITool;
using CollectorSim::ModuleSpec;
using Common::UiPrompt;

// Adds nothing to the fixture; it only gives these tests their own suite name.
class CollectorE2e : public CollectorSimFixture {};

// Of the eight simulated modules four serials remain: 0x5000 answers too short, 0x6000 and 0x7000
// carry types 0 and 5 outside the range 1 to 4, and 0x1003 is present twice but counts once.
TEST_F(CollectorE2e, DiscoveryFindsTheValidModules) {
    ModuleSpec shortAnswer = moduleSpec(0x5000, 1, 8);
    shortAnswer.shortDiscoveryAnswer = true;
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1001, 1, 8), moduleSpec(0x1002, 1, 8), moduleSpec(0x1003, 1, 4),
                                          moduleSpec(0x2001, 2, 16), shortAnswer, moduleSpec(0x6000, 0, 8),
                                          moduleSpec(0x7000, 5, 8), moduleSpec(0x1003, 1, 12)}));
    ASSERT_TRUE(helper->discoverDevices());
    const auto found = manager->discoveredDevices();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.at(0x2001).type, 2);
    EXPECT_EQ(found.at(0x2001).channelCount, 16);
    EXPECT_EQ(found.at(0x1003).channelCount, 12) << "the later answer of a repeated serial";
    // The test never calls setChannel, so this index can only come from the discovery itself.
    EXPECT_EQ(manager->channelIndex(), 0) << "the single open CAN channel was taken";
    EXPECT_EQ(modules->settings(0x1001).identifies, 3) << "three rounds";
}

// Configures a Temperature and a Voltage module and checks both the order of the requests and the
// values the modules hold afterwards.
TEST_F(CollectorE2e, ConfigurationWritesTheModulesSettings) {
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1001, 1, 8), moduleSpec(0x2001, 2, 16)}));
    // Set after the manager was created, yet it still reaches the modules, since the manager reads
    // these settings through its pointer.
    folder.settings.canType = 1;
    // The first module of a type gets the ID type * 0x1000 + 1, so type 1 gives 0x1001 and type 2
    // gives 0x2001.
    ASSERT_EQ(helper->addModule(ModuleTypeTemperature), 0x1001);
    ASSERT_EQ(helper->addModule(ModuleTypeVoltage), 0x2001);
    CANCollectorModule* voltage = manager->findModule(0x2001);
    // The changed signal sits in the second message, so a run that stopped after messages[0] would
    // fail below. Channel 9, range 3 and voltage 2 all differ, which makes swapped values visible.
    voltage->frequency = 50;
    voltage->messages[1].signalConfigs.at("V5").channel = 9;
    voltage->messages[1].signalConfigs.at("V5").measure_range = 3;
    voltage->messages[1].signalConfigs.at("V5").out_voltage = 2;

    // The first argument is the module ID and the second the device serial; they are equal here
    // only because the test chose such serials.
    ASSERT_TRUE(helper->configureDeviceBlocking(0x1001, 0x1001));
    // Each pair is byte 0 and byte 5 of a request. The order matters: 0x10:3 opens the run, the
    // 0x2E writes follow, and 0x10:1 ends it.
    const std::vector<std::pair<int, int>> temperature{{0x10, 3}, {0x2E, 1}, {0x2E, 2},
                                                       {0x2E, 5}, {0x2E, 0xFF}, {0x10, 1}};
    EXPECT_EQ(requestKinds(0x1001), temperature);
    const CollectorSim::ModuleSettings held = modules->settings(0x1001);
    EXPECT_EQ(held.firstMessageId, 0x101);
    EXPECT_EQ(held.frequency, 100);
    EXPECT_EQ(held.canType, 1);
    EXPECT_EQ(held.closeWrites, 1);
    EXPECT_TRUE(held.working);
    // A Temperature run has no 0x2E:3 or 0x2E:4 requests, so no range is ever written.
    EXPECT_TRUE(held.measureRange.empty());

    ASSERT_TRUE(helper->configureDeviceBlocking(0x2001, 0x2001));
    const auto kinds = requestKinds(0x2001);
    // The six requests of the Temperature run plus six pairs of 0x2E:3 and 0x2E:4 make 18. The
    // pairs fill indexes 3 to 14, leaving three requests before them and three after.
    ASSERT_EQ(kinds.size(), 18u);
    for (size_t i = 3; i < 15; i += 2) {
        EXPECT_EQ(kinds[i], std::make_pair(0x2E, 3)) << i;
        EXPECT_EQ(kinds[i + 1], std::make_pair(0x2E, 4)) << i;
    }
    const CollectorSim::ModuleSettings volts = modules->settings(0x2001);
    EXPECT_EQ(volts.firstMessageId, 0x301);
    EXPECT_EQ(volts.frequency, 50);
    // The value arrives under channel 9, the channel set on V5, which shows that writes follow the
    // configured channel and not the signal's place in the message.
    EXPECT_EQ(volts.measureRange.at(9), 3);
    EXPECT_EQ(volts.outputVoltage.at(9), 2);
    EXPECT_EQ(volts.measureRange.at(0), 0);
    // The working module sends its measurements on its first identifier.
    EXPECT_TRUE(HxTest::waitUntil([&] { return modules->measurementFrames() > 0; }, 3000));
}

// Three ways to miss an answer end alike: no time to wait at all, an answer with the wrong
// sub-command, and one that comes after 400 ms when only 150 ms are allowed.
TEST_F(CollectorE2e, UnansweredRequestsFailWithTheTimeoutWarning) {
    ModuleSpec wrong = moduleSpec(0x1002, 1, 8);
    wrong.wrongSubCommand = true;
    ModuleSpec late = moduleSpec(0x1003, 1, 8);
    late.answerDelayMs = 400;
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1001, 1, 8), wrong, late}));
    // One module record serves all three cases; only the serial it is written to changes.
    helper->addModule(ModuleTypeTemperature);
    struct Case {
        const char* name;
        uint32_t serial;
        uint32_t timeout;
    } cases[] = {{"time-out 0", 0x1001, 0}, {"wrong sub-command", 0x1002, 1000}, {"late answer", 0x1003, 150}};
    for (const Case& c : cases) {
        folder.settings.requestResponseTimeout = c.timeout;
        // Created anew for each case, so a warning from an earlier case cannot satisfy this one.
        HxTest::LogCapture log;
        const uint64_t before = modules->settings(c.serial).requests.size();
        EXPECT_FALSE(helper->configureDeviceBlocking(0x1001, c.serial)) << c.name;
        // The next case needs an idle device, and the blocking call's return value alone does not
        // show that.
        ASSERT_TRUE(HxTest::waitUntil([&] { return !device->isBusy(); })) << c.name;
        // The run has ended; its one request may still be on its way to the module.
        const auto received = [&] { return uint64_t(modules->settings(c.serial).requests.size()) - before; };
        EXPECT_TRUE(HxTest::countReaches(received, 1, 2000)) << c.name << ": ends at the first";
        // The serial appears in upper-case hexadecimal without padding, for example 0x1003.
        EXPECT_TRUE(log.contains(
            "Response timeout for request command 0x10:0x3, expected response from 0x" +
                QString::number(c.serial, 16).toUpper().toStdString(),
            2))
            << c.name;
    }
}

TEST_F(CollectorE2e, BroadcastStartAndStop) {
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1001, 1, 8), moduleSpec(0x1002, 1, 8)}));
    ASSERT_TRUE(device->broadcastStopWorking(BroadcastSerial));
    // Only 0x1002 is waited for; the check of 0x1001 that follows relies on the broadcast having
    // reached both by then. Stopping first also makes the later start a visible change from false
    // to true.
    ASSERT_TRUE(HxTest::waitUntil([&] { return !modules->settings(0x1002).working; }));
    EXPECT_FALSE(modules->settings(0x1001).working);
    ASSERT_TRUE(device->broadcastStartWorking(BroadcastSerial));
    ASSERT_TRUE(HxTest::waitUntil([&] { return modules->settings(0x1002).working; }));
}

// The serials are listed out of order on purpose: 0x1A, 0x2B and 0x3C must end up with 0x1001,
// 0x1002 and 0x1003 in ascending order, whatever order the modules were started in.
TEST_F(CollectorE2e, AutoCreateThenAutoBindPairsByIdAndSerial) {
    ASSERT_NO_FATAL_FAILURE(startModules(
        {moduleSpec(0x3C, 1, 8), moduleSpec(0x1A, 1, 8), moduleSpec(0x2B, 1, 8), moduleSpec(0x4D, 2, 16)}));
    // No discovery was run before this call, so the four devices are found within it.
    EXPECT_EQ(helper->autoCreateModules(), 4);
    EXPECT_EQ(manager->findModule(0x1001)->name, "Temperature_1");
    EXPECT_EQ(manager->findModule(0x1003)->name, "Temperature_3");
    EXPECT_EQ(manager->findModule(0x2001)->name, "Voltage_1");
    EXPECT_EQ(helper->autoBindModules(), 4);
    const std::pair<uint32_t, uint32_t> pairs[] = {{0x1001, 0x1A}, {0x1002, 0x2B}, {0x1003, 0x3C}, {0x2001, 0x4D}};
    for (const auto& [module, serial] : pairs) {
        uint32_t bound = 0;
        ASSERT_TRUE(manager->deviceOfModule(module, bound));
        EXPECT_EQ(bound, serial);
        // Each module has its own first message ID, so a match proves that the configuration went
        // to the paired device and not to a neighbour.
        EXPECT_EQ(modules->settings(serial).firstMessageId, int(manager->findModule(module)->messages[0].id));
    }
    // The result table pads both the module ID and the serial to nine hexadecimal digits.
    EXPECT_TRUE(helper->lastAutoBindTable().contains("0x000001003  0x00000003C  Success"));
}

TEST_F(CollectorE2e, AConfigurationSlowerThanItsWaitDoesNotBindTheNextPair) {
    ModuleSpec slow = moduleSpec(0x11, 2, 16);
    // 18 answers 300 ms apart outlive the 10 x 500 ms wait for the run; each
    // still comes well within its own 500 ms, also on a loaded machine
    // (answers 120 ms apart against 200 ms were missed there).
    slow.answerDelayMs = 300;
    ASSERT_NO_FATAL_FAILURE(startModules({slow, moduleSpec(0x22, 2, 16)}));
    folder.settings.requestResponseTimeout = 500;
    // The devices and the channel are entered by hand, so the test goes straight to binding
    // without a discovery.
    manager->addDiscoveredDevice(0x11, {2, 16});
    manager->addDiscoveredDevice(0x22, {2, 16});
    manager->setChannel(0, 0);
    helper->addModule(ModuleTypeVoltage);
    helper->addModule(ModuleTypeVoltage);
    EXPECT_EQ(helper->autoBindModules(), 1);
    EXPECT_FALSE(manager->isModuleBound(0x2001)) << "its configuration outlived the wait";
    uint32_t serial = 0;
    ASSERT_TRUE(manager->deviceOfModule(0x2002, serial));
    EXPECT_EQ(serial, 0x22u);
    // All 18 requests arrive although the wait had already given up. The second run must not start
    // while the first is still going, or the answers of the two would mix.
    EXPECT_EQ(modules->settings(0x11).requests.size(), 18u) << "the slow run ended before the next began";
    EXPECT_EQ(modules->settings(0x22).requests.size(), 18u);
    EXPECT_TRUE(helper->lastAutoBindTable().contains("0x000002001  0x000000011  Failed"));
}

TEST_F(CollectorE2e, DestroyedDuringADiscoveryEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(startModules({moduleSpec(0x1001, 1, 8)}));
    QElapsedTimer timer;
    // The call returns while the discovery is still running; the wait for a first identify request
    // then makes sure the teardown really hits a working discovery.
    ASSERT_GT(device->startDiscovery(), 0u);
    ASSERT_TRUE(HxTest::waitUntil([&] { return modules->settings(0x1001).identifies > 0; }));
    // Started only now, so that just the teardown is measured. Listening after the last round
    // alone takes 1 s, so staying below 1000 ms means the discovery was cut short.
    timer.start();
    // The helper goes before the device because it was built on a raw pointer to it. TearDown
    // later finds both pointers empty.
    helper.reset();
    device.reset();
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(CollectorE2e, SixtyFourModulesFoundUnderTwentyThousandFramesPerSecond) {
    std::vector<ModuleSpec> specs;
    // Serials run from 0x10000 to 0x1003F and types cycle through 1 to 4, which gives 16 modules
    // of each type.
    for (uint32_t i = 0; i < 64; ++i)
        specs.push_back(moduleSpec(0x10000 + i, int(1 + i % 4), 8));
    HxVciSim::Options options;
    // 20000 frames per second at 20 frames per datagram make 1000 datagrams per second.
    options.streamRate = 20000;
    options.framesPerDatagram = 20;
    ASSERT_NO_FATAL_FAILURE(startModules(specs, options));
    ASSERT_TRUE(helper->discoverDevices());
    const auto found = manager->discoveredDevices();
    // Counts only the started modules. The total is not asserted because found may hold extra
    // entries; the subtraction in the printout cannot go below zero, as each counted serial is a
    // distinct entry of found.
    int ours = 0;
    for (const ModuleSpec& module : specs) {
        const auto it = found.find(module.serial);
        ASSERT_NE(it, found.end()) << std::hex << module.serial;
        EXPECT_EQ(it->second.type, module.type);
        ++ours;
    }
    // The stream's random payloads now and then look like a discovery answer
    // (7E, a type 1 to 4, a count): on the bus that is one.
    std::printf("[ collector ] %d of 64 modules found while the channel carried %llu streamed frames "
                "(%zu stream frames looked like answers)\n",
                ours, (unsigned long long)m_sim->totals().streamedFrames, found.size() - size_t(ours));
}

// A module skipped at load (its template was missing) is written back by
// every save: a module created beside it must not take its module ID, or
// the skipped entry overwrites the new module at the next start.
TEST_F(CollectorE2e, ModulesCreatedBesideASkippedModuleSurviveTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(
        startModules({moduleSpec(0x1A, ModuleTypeTemperature, 8), moduleSpec(0x2B, ModuleTypeTemperature, 8)}));
    const QString file = folder.path("modules.json");
    // In the file 4097 is module ID 0x1001 and 272 is message ID 0x110, the two values that new
    // modules must keep clear of.
    ASSERT_TRUE(CollectorTest::writeText(file, R"({"used_module_types": [1], "modules": [
        {"id": 4097, "name": "Temperature_1", "type": 1, "frequency": 100,
         "messages": [{"original_name": "TempA", "id": 272, "signals": []}]}]})"));
    const QString templatePath = folder.settings.typeSettings[ModuleTypeTemperature].canDbcPath;
    // Without its template the Temperature entry cannot be loaded; it is counted as skipped
    // instead of becoming a module.
    folder.setTemplateFile(ModuleTypeTemperature, QString());
    ASSERT_TRUE(manager->loadModules(file));
    ASSERT_EQ(manager->skippedModuleCount(), 1);
    folder.setTemplateFile(ModuleTypeTemperature, templatePath); // the user configures the template again

    EXPECT_EQ(helper->autoCreateModules(), 2);
    EXPECT_FALSE(manager->hasModule(0x1001)) << "the skipped module's ID stays taken";
    ASSERT_TRUE(manager->hasModule(0x1002));
    ASSERT_TRUE(manager->hasModule(0x1003));
    EXPECT_EQ(manager->findModule(0x1002)->name, "Temperature_2");
    EXPECT_GT(manager->findModule(0x1002)->messages[0].id, 272u) << "above the skipped module's identifiers";
    ASSERT_TRUE(manager->saveModules(file));

    // A second manager on the same settings plays the next program start. The template is
    // configured again by now, so the entry that was skipped loads beside the two created modules.
    CANCollectorDataManager nextStart(&folder.settings, nullptr);
    ASSERT_TRUE(nextStart.loadModules(file));
    EXPECT_EQ(nextStart.skippedModuleCount(), 0);
    EXPECT_EQ(nextStart.modules().size(), 3u);
    ASSERT_TRUE(nextStart.hasModule(0x1001));
    // The skipped entry came through the save with its own message ID.
    EXPECT_EQ(nextStart.findModule(0x1001)->messages.at(0).id, 272u);
    EXPECT_EQ(nextStart.findModule(0x1002)->name, "Temperature_2");
}

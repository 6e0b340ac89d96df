/*
 * Drives the collector's helper, data manager and device against a fake CAN link and a scripted
 * prompt, so neither hardware nor a user is needed. Tests add modules through the helper, let
 * link->modules describe the devices that answer, and read the outcome from the manager and the
 * recorded prompt requests. Answers to a question must be queued before the call that asks it.
 * Device operations run on a worker thread, which tests hold up through link->beforeAnswers to
 * look at the state in the middle of a run. Name numbers and curve conversion are plain
 * calculations and are tested as tables without the bench.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <future>
#include <thread>

#include "CollectorTestSupport.h"
#include "HxTestSupport.h"
#include "collector/CANCollectorCurve.h"
#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorHelper.h"
#include "hxcommon/UiPrompt.h"

using namespace VCITool;
using Common::ScriptedUiPrompt;
using Common::UiPrompt;
using CollectorTest::FakeModule;

namespace {
class CollectorHelperTest : public ::testing::Test, protected CollectorTest::FakeBench {
protected:

    // Keeps the order of signalList, so comparisons check the sorting too. The module must exist
    // and the message index be in range, since neither is checked.
    QStringList signalNames(uint32_t moduleId, size_t message) {
        QStringList names;
        for (const DbcSignal& signal : manager.findModule(moduleId)->messages[message].signalList)
            names << signal.name;
        return names;
    }
};
} // namespace

// The number is the run of digits that ends the name, and 0 stands for none. CH1_Temp does not end
// in digits, T1V2 has digits in two places, and CH99999999999 does not fit an int, so all give 0.
// In X-3 the dash is a separator and not a sign, hence 3.
TEST(CollectorNameNumber, Cases) {
    struct Case {
        const char* name;
        int number;
    } cases[] = {{"CH1", 1}, {"Temp12", 12}, {"AI_7", 7}, {"Status", 0}, {"CH1_Temp", 0}, {"T1V2", 0},
                 {"CH99999999999", 0}, {"", 0}, {"X-3", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CANCollectorHelper::signalNameNumber(c.name), c.number) << c.name;
}

TEST_F(CollectorHelperTest, ModuleIdsNamesAndConsecutiveIdentifiers) {
    EXPECT_EQ(helper.addModule(ModuleTypeTemperature), 0x1001);
    const CANCollectorModule* first = manager.findModule(0x1001);
    EXPECT_EQ(first->name, "Temperature_1");
    ASSERT_EQ(first->messages.size(), 3u);
    EXPECT_EQ(first->messages[0].id, 0x101u);
    EXPECT_EQ(first->messages[2].id, 0x103u);
    EXPECT_EQ(first->messages[0].name, "TempA");
    // Sorted by the number in the name: Status counts as 0, then 1, 2 and 10. Sorting as text
    // would put CH10 before CH2.
    EXPECT_EQ(signalNames(0x1001, 0), (QStringList{"Status", "CH1", "CH2", "CH10"}));
    EXPECT_EQ(first->messages[0].signalConfigs.size(), 4u);

    EXPECT_EQ(helper.addModule(ModuleTypeTemperature), 0x1002);
    // The first module holds 0x101 to 0x103, so the next of its type carries on at 0x104.
    EXPECT_EQ(manager.findModule(0x1002)->messages[0].id, 0x104u);
    EXPECT_EQ(helper.addModule(ModuleTypeTemperature), 0x1003);
    manager.removeModule(0x1002);
    EXPECT_EQ(helper.addModule(ModuleTypeTemperature), 0x1002) << "the gap is filled";
    EXPECT_EQ(manager.findModule(0x1002)->name, "Temperature_2");
    EXPECT_EQ(helper.addModule(ModuleTypeVoltage), 0x2001);
    // Voltage begins in a range of its own at 0x301 and does not follow on from the Temperature
    // identifiers.
    EXPECT_EQ(manager.findModule(0x2001)->messages[0].id, 0x301u);
    EXPECT_EQ(helper.typeIconPath(2), ":/resource/can_collector/voltage.png");
    // Adding a module successfully shows no box.
    EXPECT_EQ(prompt.requests().size(), 0u);
}

TEST_F(CollectorHelperTest, TemplateFailuresAddNothing) {
    // Index 3 is the type Current, so only that type loses its template path.
    folder.settings.typeSettings[3].canDbcPath.clear();
    EXPECT_EQ(helper.addModule(ModuleTypeCurrent), -1);
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Critical),
              "DBC file path for module type 'Current' is not configured.");
    folder.setTemplate(ModuleTypeFrequency, "VERSION \"\"\nBU_: A\n"); // no message: does not parse
    EXPECT_EQ(helper.addModule(ModuleTypeFrequency), -1);
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Critical),
              "Failed to parse DBC file: " + folder.path("can/type4.dbc"));
    // Two signals share one name here. The template is still accepted, but signalConfigs is keyed
    // by name, so both signals end up with a single entry.
    folder.setTemplate(
        ModuleTypeTemperature,
        "BU_: A\nBO_ 5 M: 8 A\n SG_ Dup : 0|8@1+ (1,0) [0|1] \"\" A\n SG_ Dup : 8|8@1+ (1,0) [0|1] \"\" A\n");
    const int id = helper.addModule(ModuleTypeTemperature);
    ASSERT_GT(id, 0);
    EXPECT_EQ(manager.findModule(uint32_t(id))->messages[0].signalConfigs.size(), 1u);
    EXPECT_FALSE(manager.hasModulesOfType(ModuleTypeCurrent));
}

TEST_F(CollectorHelperTest, AssignAllIdsRenumbersTypeByType) {
    helper.assignAllIds();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information), "There are no modules to assign IDs to.");
    // Voltage is added first on purpose: the new identifiers must follow the type order and not
    // the order of adding.
    helper.addModule(ModuleTypeVoltage);     // 2 messages
    helper.addModule(ModuleTypeTemperature); // 3 messages
    prompt.answerButton(QMessageBox::No);
    helper.assignAllIds();
    EXPECT_EQ(manager.findModule(0x1001)->messages[0].id, 0x101u) << "not confirmed";
    prompt.answerButton(QMessageBox::Yes);
    helper.assignAllIds();
    // Temperature takes 0x123 to 0x125 and Voltage 0x126 and 0x127, which leaves 0x128 as the next
    // available one. The second confirmed run below reports the same 0x128, so numbering starts
    // over each time and does not continue from the last run.
    EXPECT_EQ(manager.findModule(0x1001)->messages[0].id, 0x123u);
    EXPECT_EQ(manager.findModule(0x1001)->messages[2].id, 0x125u);
    EXPECT_EQ(manager.findModule(0x2001)->messages[0].id, 0x126u);
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "Successfully assigned new IDs to 5 messages across 2 modules.\nThe next available ID is 0x128.");
    // A module without messages is counted and changes nothing.
    manager.insertModule(0x3001, CANCollectorModule{"Empty", 3, 100, {}});
    prompt.answerButton(QMessageBox::Yes);
    helper.assignAllIds();
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "Successfully assigned new IDs to 5 messages across 3 modules.\nThe next available ID is 0x128.");
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::Question), "Confirm Assign IDs");
    // There is no message to give the identifier to, so the call reports failure although the
    // module exists.
    EXPECT_FALSE(helper.setModuleStartId(0x3001, 0x200));
    EXPECT_TRUE(helper.setModuleStartId(0x2001, 0x200));
    EXPECT_EQ(manager.findModule(0x2001)->messages[1].id, 0x201u);
    EXPECT_FALSE(helper.setModuleFrequency(0x9999, 5));
}

TEST_F(CollectorHelperTest, AutoCreateReplacesModulesFromDiscovery) {
    // The first value is the serial number and the second the module type, so this is three
    // Temperature devices and one Voltage device, listed out of serial order.
    link->modules = {{0x30, 1, 8}, {0x10, 1, 8}, {0x20, 1, 8}, {0x40, 2, 4}};
    EXPECT_EQ(helper.autoCreateModules(), 4);
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Question), 0) << "no module: nothing asked";
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "Automatically created 4 module(s) based on 4 discovered device(s).");
    EXPECT_EQ(manager.findModule(0x1003)->name, "Temperature_3");
    EXPECT_EQ(manager.findModule(0x2001)->name, "Voltage_1");
    EXPECT_EQ(manager.modules().size(), 4u);

    link->modules.clear();
    // Modules exist by now, so replacing them has to be confirmed first.
    prompt.answerButton(QMessageBox::Yes);
    // The old modules may only be dropped once a discovery has found something; dropping them
    // before it would lose the user's setup here.
    EXPECT_EQ(helper.autoCreateModules(), -1);
    EXPECT_EQ(manager.modules().size(), 4u) << "a discovery that finds nothing keeps the modules";
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information),
              "No devices were found on the selected CAN channel.")
        << "the first discovery took the single open channel";
}

TEST_F(CollectorHelperTest, AutoBindPairsByAscendingIdAndSerial) {
    link->modules = {{0x30, 1, 8}, {0x10, 1, 8}, {0x20, 1, 8}, {0x40, 2, 4}};
    // The link has devices, but binding works on what an earlier discovery found, and none has run
    // yet.
    EXPECT_EQ(helper.autoBindModules(), 0);
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Warning),
              "No devices found. Please scan for devices first.");
    ASSERT_TRUE(helper.discoverDevices());
    EXPECT_EQ(helper.autoBindModules(), 0);
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Warning),
              "No modules found. Please create modules first.");

    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeTemperature);
    helper.addModule(ModuleTypeCurrent);
    // It falls silent only after the discovery, so it still counts as a candidate. By ascending
    // serial the two Temperature modules take 0x10 and 0x20, and 0x30 is left over. The Current
    // module has no device of its type, and the Voltage device 0x40 has no module.
    link->modules[0].silent = true; // 0x30 is never reached: two modules, three devices
    EXPECT_EQ(helper.autoBindModules(), 2);
    uint32_t serial = 0;
    ASSERT_TRUE(manager.deviceOfModule(0x1001, serial));
    EXPECT_EQ(serial, 0x10u);
    ASSERT_TRUE(manager.deviceOfModule(0x1002, serial));
    EXPECT_EQ(serial, 0x20u);
    EXPECT_FALSE(manager.isDeviceBound(0x30));
    EXPECT_EQ(helper.lastAutoBindTable(), "Module ID   Device SN   Result\n"
                                          "----------- ----------- --------\n"
                                          "0x000001001  0x000000010  Success\n"
                                          "0x000001002  0x000000020  Success");
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::Information), "Auto-Bind Result");
    // The table sits in the box's detailed text; the box says only that it is done.
    EXPECT_EQ(CollectorTest::lastText(prompt, UiPrompt::Kind::Information), "Auto-bind process completed.");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->details, helper.lastAutoBindTable());

    // Left unbound are a Current module and the devices 0x30 and 0x40 of other types, so the table
    // is only its heading and ends in the dashes.
    EXPECT_EQ(helper.autoBindModules(), 0);
    EXPECT_TRUE(helper.lastAutoBindTable().endsWith("--------")) << "current modules meet no current device";

    manager.unbindModule(0x1002);
    // Index 2 follows the link's own list, where 0x20 comes third. It is again the lowest free
    // Temperature serial, so it is tried for 0x1002. After the failure the module stays unbound
    // and is not moved on to 0x30.
    link->modules[2].wrongSubCommand = true; // 0x20 answers wrongly now
    EXPECT_EQ(helper.autoBindModules(), 0);
    EXPECT_TRUE(helper.lastAutoBindTable().endsWith("0x000001002  0x000000020  Failed"));
    EXPECT_FALSE(manager.isModuleBound(0x1002));
}

TEST_F(CollectorHelperTest, OneDeviceOperationAtATime) {
    link->modules = {{0x10, 1, 8}};
    helper.addModule(ModuleTypeTemperature);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocked{false};
    // Runs on the worker thread. The flag tells the test that a run is under way, and the future
    // holds it there until the test lets go.
    link->beforeAnswers = [&](const CollectorTest::SentFrame&, const HxVciMessageCallback&) {
        blocked = true;
        released.wait();
    };
    std::atomic<int> finished{0};
    quint64 finishedRun = 0;
    // The run number is stored before the atomic counter goes up, so a reader that has seen the
    // counter at 1 also sees the number.
    QObject::connect(&device, &CANCollectorDevice::configurationFinished, [&](bool, quint64 run) {
        finishedRun = run;
        ++finished;
    });
    // A start returns the number of its run, and 0 means refused.
    const quint64 run = device.startConfiguration(0x1001, 0x10);
    ASSERT_GT(run, 0u);
    ASSERT_TRUE(HxTest::waitUntil([&] { return blocked.load(); }));
    const int attaches = link->attachCount.load();
    EXPECT_EQ(device.startDiscovery(), 0u);
    EXPECT_EQ(device.startConfiguration(0x1001, 0x10), 0u);
    // This call returns nothing, so only the unchanged attach count below can show that it left
    // the link alone.
    device.identifyDevice(0x10);
    EXPECT_FALSE(device.broadcastStartWorking(BroadcastSerial));
    EXPECT_EQ(link->attachCount.load(), attaches) << "nothing subscribed or unsubscribed under the run";
    EXPECT_TRUE(link->isAttached());
    // The device refuses quietly; it is the helper that tells the user.
    EXPECT_FALSE(helper.discoverDevices());
    EXPECT_EQ(CollectorTest::lastTitle(prompt, UiPrompt::Kind::Warning), "Operation Running");
    link->beforeAnswers = nullptr;
    release.set_value();
    // Both conditions are needed: the finished signal alone does not prove that the device is free
    // again, and a start while it is busy would return 0.
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.load() == 1 && !device.isBusy(); }));
    EXPECT_EQ(finishedRun, run);
    EXPECT_GT(device.startDiscovery(), run);
}

TEST_F(CollectorHelperTest, AnEarlierRunNeverEndsALaterWait) {
    link->modules = {{0x10, 1, 8}};
    helper.addModule(ModuleTypeTemperature);
    folder.settings.requestResponseTimeout = 5; // the wait's bound is 50 ms
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int sends = 0;
    link->beforeAnswers = [&](const CollectorTest::SentFrame&, const HxVciMessageCallback&) {
        if (++sends == 1)
            released.wait(); // the first run outlives its wait
    };
    EXPECT_FALSE(helper.configureDeviceBlocking(0x1001, 0x10)) << "the wait runs out";
    ASSERT_TRUE(device.isBusy());
    // The run then succeeds while no event is handled, so its finished
    // signal is still queued when the next wait starts.
    release.set_value();
    // Plain sleeping handles no events, which keeps the finished signal queued. Running the event
    // loop here would deliver it too early and the test would prove nothing.
    while (device.isBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The second run cannot succeed by itself now, so a true result could only come from the first
    // run's late signal.
    link->modules[0].silent = true;
    EXPECT_FALSE(helper.configureDeviceBlocking(0x1001, 0x10)) << "the earlier success must not end this wait";
}

TEST(CollectorDeviceLifetime, DestroyedDuringADiscoveryEndsItsWorker) {
    CollectorTest::TemplateFolder folder;
    CANCollectorDataManager manager(&folder.settings, nullptr);
    // The test keeps its own share of the link, so it can still ask about the attachment after the
    // device is gone.
    auto link = std::make_shared<CollectorTest::FakeLink>();
    std::atomic<int> emitted{0};
    QElapsedTimer timer;
    {
        // The real clock: the worker sleeps for seconds unless it is woken.
        CANCollectorDevice device(&manager, link, std::make_shared<SteadyCollectorClock>());
        QObject::connect(&device, &CANCollectorDevice::discoveryFinished, [&] { ++emitted; });
        ASSERT_GT(device.startDiscovery(), 0u);
        // Something has been sent, so the worker is certainly running when the device is
        // destroyed.
        ASSERT_TRUE(HxTest::waitUntil([&] { return !link->sent().empty(); }));
        // Started as the last step of the block, so the measured time is that of the destructor.
        timer.start();
    }
    EXPECT_LT(timer.elapsed(), 1000);
    // Gives a signal left in the queue its chance to arrive; the count must stay 0 even so.
    QCoreApplication::processEvents();
    EXPECT_EQ(emitted.load(), 0);
    EXPECT_FALSE(link->isAttached());
}

// A curve is two points given as x1, y1, x2, y2. For 500, 0, 4500, 10 the factor is 10 / 4000 =
// 0.0025 and the offset 0 - 500 * 0.0025 = -1.25.
TEST(CollectorCurve, TwoPointsGiveFactorOffsetAndLimits) {
    struct Case {
        CANCollectorCurve curve;
        double factor, offset, minimum, maximum;
    } cases[] = {
        {{0, 0, 100, 100}, 1, 0, 0, 100},
        {{500, 0, 4500, 10}, 0.0025, -1.25, 0, 10},
        {{7, 3, 7, 9}, 0, 3, 3, 9},
        {{0, 50, 10, -50}, -10, 50, -50, 50},
    };
    // Equal x values, as in 7, 3, 7, 9, would divide by zero; they give factor 0 and the first y,
    // 3, as offset. The falling line from 50 to -50 has factor -10, and its limits still come out
    // in ascending order.
    for (const Case& c : cases) {
        const CurveConversion result = curveConversion(c.curve);
        EXPECT_DOUBLE_EQ(result.factor, c.factor);
        EXPECT_DOUBLE_EQ(result.offset, c.offset);
        EXPECT_DOUBLE_EQ(result.minimum, c.minimum);
        EXPECT_DOUBLE_EQ(result.maximum, c.maximum);
    }
}

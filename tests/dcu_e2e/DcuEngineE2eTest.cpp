/*
 * Runs a DcuTestEngine against simulated channels and checks when it refuses to start, when it
 * announces the end of a run and which states it leaves behind. Scripts are bound in the shared
 * DcuTestDataManager before start(), and the results are read from the engine's signals and from
 * the statuses in that same manager. A finished run still counts as running until stop() is
 * called, so the tests look at the engine both before and after that call.
 */
#include <QSignalSpy>

#include "DcuSimFixture.h"
#include "dcu/DcuTestEngine.h"

using namespace DCUTest;

namespace {

// The engine is new for each test, but bindings live in a singleton. The base TearDown unbinds
// them, so no test starts with the bindings of the one before.
class DcuEngineE2e : public DcuSimFixture {
protected:
    void SetUp() override {
        DcuSimFixture::SetUp();
        m_engine = std::make_unique<DcuTestEngine>(&m_manager);
    }
    // The engine works on m_manager, whose devices the base TearDown closes, so it has to be
    // stopped and destroyed first. Objects handed to deleteLater() would otherwise wait for an
    // event loop; sending the DeferredDelete events removes them while the devices are still open.
    void TearDown() override {
        m_engine->stop();
        m_engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DcuSimFixture::TearDown();
    }
    // Takes the first argument of each recorded signal, which is the text for both the error and
    // the log signal. The spy keeps its records, so every call returns the whole history since the
    // last clear().
    QStringList collect(QSignalSpy& spy) {
        QStringList all;
        for (const QList<QVariant>& args : spy)
            all << args.at(0).toString();
        return all;
    }
    std::unique_ptr<DcuTestEngine> m_engine;
};

} // namespace

TEST_F(DcuEngineE2e, RefusesWithoutBindingsAndWithAClosedDevice) {
    QSignalSpy errors(m_engine.get(), &DcuTestEngine::sigTestError);
    EXPECT_FALSE(m_engine->start());
    EXPECT_EQ(collect(errors), QStringList{"No tests are configured and bound to any channel."});
    EXPECT_FALSE(m_engine->isRunning());

    HxVciSim::Options options;
    // Two devices exist but only device 0 is opened. The key's high byte is the device and its low
    // byte the channel, so 0x0100 is the first channel of device 1 and makes start() fail after
    // device 0 was found usable.
    options.deviceCount = 2;
    startSim(options);
    startWithEcu(0, ecu());
    ASSERT_EQ(m_manager.openDevice(0), 0);
    ASSERT_EQ(m_manager.openChannel(0, 1, -1), 0);
    DcuTestDataManager::getInstance()->bindTest(0x0000, script(3));
    DcuTestDataManager::getInstance()->bindTest(0x0100, script(3));
    errors.clear();
    EXPECT_FALSE(m_engine->start());
    EXPECT_EQ(collect(errors), QStringList{"Device 1 or its sender is not available."});
    EXPECT_FALSE(m_engine->isRunning());
    EXPECT_EQ(m_engine->testerCount(), 0) << "the tester of device 0 was stopped and deleted";
    EXPECT_FALSE(m_engine->isStatusTimerActive());
    m_engine->setStatusInterval(500);
    EXPECT_FALSE(m_engine->isStatusTimerActive()) << "only while running";
}

TEST_F(DcuEngineE2e, RunEndsOnlyAfterTheLastTesterAndPublishesOnItsTimer) {
    startWithEcu(0, ecu());
    startWithEcu(1, ecu());
    openDevice();
    // One cycle against three: CAN1 ends while CAN2 still has about two cycles to go, and the
    // checks for a run that is only partly finished need that gap.
    DcuTestDataManager::getInstance()->bindTest(0x0000, script(1));
    DcuTestDataManager::getInstance()->bindTest(0x0001, script(3));
    QSignalSpy lines(m_engine.get(), &DcuTestEngine::sigLogMessage);
    QSignalSpy finished(m_engine.get(), &DcuTestEngine::sigAllTestsFinished);
    ASSERT_TRUE(m_engine->start());
    EXPECT_TRUE(m_engine->isRunning());
    EXPECT_TRUE(m_engine->isStatusTimerActive()) << "statuses are published for the whole run";
    EXPECT_TRUE(m_engine->start()) << "a second start while running changes nothing";
    EXPECT_EQ(m_engine->testerCount(), 2);

    ASSERT_TRUE(waitUntil([&] { return collect(lines).join('\n').contains("[Dev0/CAN1] Test Summary: PASSED"); },
                          30000));
    EXPECT_EQ(finished.count(), 0) << "one tester still runs";
    EXPECT_FALSE(collect(lines).contains("All DCU tests have finished."));
    EXPECT_TRUE(waitUntil([&] {
        const auto statuses = DcuTestDataManager::getInstance()->getStatuses();
        return statuses.at(0x0001).state == Running && statuses.at(0x0001).currentCycle >= 1;
    })) << "the timer publishes the running tester";

    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
    const QStringList all = collect(lines);
    EXPECT_EQ(all.first(), QStringLiteral("Starting DCU tests..."));
    EXPECT_EQ(all.last(), QStringLiteral("All DCU tests have finished."));
    EXPECT_TRUE(m_engine->isRunning()) << "until the listener stops it";
    m_engine->stop();
    EXPECT_FALSE(m_engine->isRunning());
    EXPECT_EQ(m_engine->testerCount(), 0);
    // The statuses outlive the testers that stop() has just deleted, because the data manager
    // holds them.
    const auto statuses = DcuTestDataManager::getInstance()->getStatuses();
    EXPECT_EQ(statuses.at(0x0000).state, int(Passed));
    EXPECT_EQ(statuses.at(0x0001).state, int(Passed));
    EXPECT_EQ(statuses.at(0x0001).successCount, 3u);
}

TEST_F(DcuEngineE2e, UserStopShowsAborted) {
    startWithEcu(0, ecu());
    openDevice();
    // A repeat of 0 means endless, so nothing but the stop below can end this run and Aborted
    // cannot be confused with a normal end.
    DcuTestDataManager::getInstance()->bindTest(0x0000, script(0));
    ASSERT_TRUE(m_engine->start());
    ASSERT_TRUE(waitUntil([&] { return DcuTestDataManager::getInstance()->getStatuses().at(0).currentCycle >= 1; }));
    m_engine->stop();
    EXPECT_EQ(DcuTestDataManager::getInstance()->getStatuses().at(0).state, int(Aborted));
}

// Without its DBC no wake or sleep frame can be built: that is the script's
// configuration, not the ECU, and the run says so once for all channels.
TEST_F(DcuEngineE2e, ScriptWhoseDbcIsNotLoadedIsAConfigurationError) {
    auto ecuPeer = startWithEcu(0, ecu());
    startWithEcu(1, ecu());
    openDevice();
    TestInfo info = script(3);
    info.script.dbcFilePath = m_dbc + QStringLiteral(".not-loaded.dbc");
    DcuTestDataManager::getInstance()->bindTest(0x0000, info);
    DcuTestDataManager::getInstance()->bindTest(0x0001, info);
    QSignalSpy lines(m_engine.get(), &DcuTestEngine::sigLogMessage);
    QSignalSpy finished(m_engine.get(), &DcuTestEngine::sigAllTestsFinished);
    ASSERT_TRUE(m_engine->start());
    // Waits for one or more announcements, so that a double one reaches the exact count below
    // instead of running into the timeout here.
    ASSERT_TRUE(waitUntil([&] { return finished.count() >= 1; }, 30000)) << collect(lines).join('\n').toStdString();
    QCoreApplication::processEvents(); // the other tester's finish, queued as well
    EXPECT_EQ(finished.count(), 1) << "testers that end together announce the run's end once";

    const QStringList all = collect(lines);
    SCOPED_TRACE(all.join('\n').toStdString());
    int naming = 0;
    for (const QString& line : all)
        naming += line.contains(info.script.dbcFilePath) ? 1 : 0;
    EXPECT_EQ(naming, 1) << "one warning per run, naming the script's DBC";
    EXPECT_FALSE(all.join('\n').contains("No ECU response")) << "the ECU is not blamed";
    EXPECT_TRUE(all.contains("[Dev0/CAN1] Test Summary: CONFIGURATION ERROR"));
    EXPECT_TRUE(all.contains("[Dev0/CAN2] Test Summary: CONFIGURATION ERROR"));
    const auto statuses = DcuTestDataManager::getInstance()->getStatuses();
    EXPECT_EQ(statuses.at(0x0000).state, int(ConfigError));
    EXPECT_EQ(statuses.at(0x0001).state, int(ConfigError));
    EXPECT_EQ(statuses.at(0x0000).failCount, 0u);
    EXPECT_EQ(testStateText(ConfigError), QStringLiteral("Configuration Error"));
    EXPECT_EQ(ecuPeer->counters().wakeUps, 0u) << "nothing was sent";
}

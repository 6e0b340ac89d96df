// The DCU test bench through the real program: the main window's DCU Test
// action, the test window, two channels of a simulated device with one
// healthy and one broken door unit, the dashboard and the error log files.

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTextEdit>

#include "DcuSimFixture.h"
#include "app/HXMasterWindow.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuChannelStatusWidget.h"
#include "dcu/ui/DcuDashboardWindow.h"
#include "dcu/ui/DcuTestWindow.h"
#include "hxcommon/UiPrompt.h"
#include "resource/HxResources.h"

using namespace DCUTest;

namespace {

// Devices are opened on the HxVciDeviceManager singleton here, not on the base fixture's
// m_manager. The base TearDown closes only its own manager, so this class has to close the
// singleton's devices itself.
class DcuProgramE2e : public DcuSimFixture {
protected:
    void SetUp() override {
        DcuSimFixture::SetUp();
        HxResources::initialize();
        m_healthy = startWithEcu(0, ecu());
        // Faults are taken cycle by cycle: the unit on the second channel answers in cycle 1 and
        // stays silent in cycle 2. That yields two cycles, one success and one failure out of the
        // three requested.
        HxDcuSim::CycleFault silent;
        silent.neverAnswer = true;
        m_broken = startWithEcu(1, ecu({HxDcuSim::CycleFault(), silent}));
        ASSERT_EQ(HxVciDeviceManager::getInstance().openDevice(0), 0);
        ASSERT_EQ(HxVciDeviceManager::getInstance().openChannel(0, 1, -1), 0);
        m_scriptPath = QDir::current().absoluteFilePath(QStringLiteral("scripts/door.json"));
        ASSERT_TRUE(DcuTestDataManager::getInstance()->exportTestInfo(script(3), m_scriptPath));
        m_window = new HXMasterWindow;
        m_window->show();
    }
    // The window may already be gone, since the closing test deletes it and clears the pointer.
    // The Yes must be in place before close(), which handles the close event before it returns.
    // Deferred deletions are carried out before the devices are closed.
    void TearDown() override {
        if (m_window) {
            prompt.answerButton(QMessageBox::Yes);
            m_window->close();
            delete m_window;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HxVciDeviceManager::getInstance().closeAllDevices();
        DcuSimFixture::TearDown();
    }

    // Counts the test windows before and after the trigger and returns the last child found, which
    // is the one just added.
    DcuTestWindow* openTestWindow() {
        QAction* action = m_window->findChild<QAction*>(QStringLiteral("actionDCU_Test"));
        EXPECT_NE(action, nullptr);
        const int before = m_window->findChildren<DcuTestWindow*>().size();
        action->trigger();
        const auto windows = m_window->findChildren<DcuTestWindow*>();
        EXPECT_EQ(windows.size(), before + 1) << "a new window each time";
        return windows.isEmpty() ? nullptr : windows.last();
    }
    // The path is handed to the prompt before the click, because click() runs its handler at once.
    // A failed ASSERT leaves only this helper, not the calling test.
    void startOnBothChannels(DcuTestWindow& test) {
        prompt.answer(m_scriptPath);
        test.findChild<QPushButton*>(QStringLiteral("importScriptButton"))->click();
        ASSERT_EQ(test.channelCheckBoxes().size(), 2);
        for (QCheckBox* box : test.channelCheckBoxes())
            box->setChecked(true);
        test.findChild<QPushButton*>(QStringLiteral("startStopButton"))->click();
        ASSERT_TRUE(test.isTestRunning());
    }
    // Takes the last name in alphabetical order, so it relies on the part after _Err_ sorting by
    // age. Without a match the result is an empty path.
    static QString newestErrorLog(const QString& prefix) {
        const QStringList files = QDir(QStringLiteral("logs")).entryList({prefix + QStringLiteral("_Err_*.txt")},
                                                                        QDir::Files, QDir::Name);
        return files.isEmpty() ? QString() : QStringLiteral("logs/") + files.last();
    }
    // An unreadable file gives a marker text instead of nothing, so a check for an empty log
    // cannot pass because the log is absent.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    Common::ScriptedUiPrompt prompt;
    std::shared_ptr<HxDcuSim::DcuEcuPeer> m_healthy, m_broken;
    QString m_scriptPath;
    HXMasterWindow* m_window = nullptr;
};

} // namespace

TEST_F(DcuProgramE2e, HealthyUnitPassesBrokenUnitFailsAndItsErrorLogSaysWhy) {
    DcuTestWindow* test = openTestWindow();
    ASSERT_NE(test, nullptr);
    EXPECT_TRUE(test->isVisible());
    startOnBothChannels(*test);
    ASSERT_TRUE(waitUntil([&] { return test->logView()->toPlainText().contains("=== All DCU Tests Finished ==="); },
                          60000))
        << test->logView()->toPlainText().toStdString();
    const QString log = test->logView()->toPlainText();
    EXPECT_TRUE(log.contains(summary(QStringLiteral("[Dev0/CAN1]"), true, 3, 3, 0, 0, 0))) << log.toStdString();
    // Without continueOnFailure the failed second cycle ends the test, hence a total of 2 rather
    // than 3. The message below says 20s although the wait lasts 2 s at this time scale.
    EXPECT_TRUE(log.contains(summary(QStringLiteral("[Dev0/CAN2]"), false, 2, 1, 1, 0, 0))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[Dev0/CAN2] [Cycle 2/3] [1/2 Wake] FAILED: No ECU response within 20s.")));
    EXPECT_TRUE(log.contains(QStringLiteral("All DCU tests have finished.")));
    EXPECT_FALSE(test->isTestRunning());
    EXPECT_FALSE(DcuTestEngine::getInstance()->isRunning());

    test->findChild<QPushButton*>(QStringLiteral("dashboardButton"))->click();
    DcuDashboardWindow* dashboard = test->dashboardWindow();
    ASSERT_NE(dashboard, nullptr);
    // Refreshes by hand, so the checks do not depend on when the dashboard's own timer fires.
    dashboard->updateAllStatuses();
    EXPECT_EQ(dashboard->channelWidgets()[0]->title(), QStringLiteral("Dev0/CAN1 (Passed)"));
    EXPECT_EQ(dashboard->channelWidgets()[0]->successFailText(), QStringLiteral("3/0"));
    EXPECT_EQ(dashboard->channelWidgets()[1]->title(), QStringLiteral("Dev0/CAN2 (Failed)"));
    EXPECT_EQ(dashboard->channelWidgets()[1]->successFailText(), QStringLiteral("1/1"));
    EXPECT_EQ(dashboard->channelWidgets()[2]->title(), QStringLiteral("Unbound (Not Run)"));
    HxTest::saveScreenshot(*dashboard, QStringLiteral("dcu_dashboard.png"));
    HxTest::saveScreenshot(*test, QStringLiteral("dcu_test_window.png"));

    // Log file names count channels from 0 while the displayed names count from 1: Dev0_CAN1
    // belongs to the channel shown as Dev0/CAN2.
    const QByteArray broken = contents(newestErrorLog(QStringLiteral("Dev0_CAN1")));
    EXPECT_TRUE(broken.contains("[Dev0/CAN2] [Cycle 2/3] [1/2 Wake] FAILED: No ECU response within 20s.\n")) << broken.constData();
    EXPECT_TRUE(broken.contains("[Dev0/CAN2] Cycle 2/3 Failed.\n")) << broken.constData();
    EXPECT_EQ(contents(newestErrorLog(QStringLiteral("Dev0_CAN0"))), QByteArray()) << "the healthy unit's log is empty";
    EXPECT_EQ(m_healthy->counters().wakeUps, 3u);
    EXPECT_EQ(m_broken->counters().wakeUps, 2u);
}

TEST_F(DcuProgramE2e, ClosingTheProgramStopsARunningTestBeforeTheDevices) {
    DcuTestWindow* test = openTestWindow();
    ASSERT_NE(test, nullptr);
    startOnBothChannels(*test);
    // A wake-up counted by the unit proves that the test is really under way before the program is
    // closed.
    ASSERT_TRUE(waitUntil([&] { return m_healthy->counters().wakeUps >= 1; }));
    prompt.answerButton(QMessageBox::Yes);
    m_window->close();
    EXPECT_FALSE(DcuTestEngine::getInstance()->isRunning());
    EXPECT_EQ(DcuTestEngine::getInstance()->testerCount(), 0);
    // Pending deletions are run before the window is destroyed, and clearing the pointer keeps
    // TearDown from closing and deleting it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_window;
    m_window = nullptr;
}

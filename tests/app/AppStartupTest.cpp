/*
 * Checks how HxApp::AppStartup drives its steps, first with recording fakes and then with the real
 * steps inside the test's own application object. RecordingSteps notes the name of each call and
 * can throw at a chosen one, so the tests compare call lists, exit codes and the boxes requested
 * from a ScriptedUiPrompt. InProcessSteps runs the real steps but leaves out crash handling, the
 * event loop and the creation and teardown of the application; EventLoopSteps and TeardownSteps
 * bring the loop and the teardown back. Tests with real steps change the process-wide log and
 * configuration, which RestoreConsoleLog puts back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaType>
#include <QPointer>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "HxTestSupport.h"
#include "app/AppStartup.h"
#include "app/CrashRoutine.h"
#include "app/HXMasterWindow.h"
#include "hxcommon/ConfigManager.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"

using Kind = Common::UiPrompt::Kind;

namespace {

// Records every step; one step can be made to throw.
class RecordingSteps : public HxApp::AppStartupSteps {
public:
    // Other stands for an exception that does not derive from std::exception; step() throws an int
    // for it.
    enum class Throw { Nothing, StdException, Other };

    std::vector<std::string> calls;
    // Compared with the names passed to step(), and without effect while what is Nothing.
    std::string failingStep;
    Throw what = Throw::Nothing;
    int eventLoopResult = 0;
    // Starts at a value the test for 0 rejects, so a crash routine that never ran cannot pass for
    // one that ran before the box.
    size_t promptsBeforeCrashRoutine = 99;
    // Not owned. Needed only where promptsBeforeCrashRoutine is checked; when null, the count is
    // taken as 0.
    Common::ScriptedUiPrompt* prompt = nullptr;

    void installCrashHandling() override { step("installCrashHandling"); }
    void setHighDpiAttributes() override { step("setHighDpiAttributes"); }
    void registerMetaTypes() override { step("registerMetaTypes"); }
    void createApplication(int&, char**) override { step("createApplication"); }
    void initLogging() override { step("initLogging"); }
    void startLogging() override { step("startLogging"); }
    void startBackgroundServices() override { step("startBackgroundServices"); }
    void checkForUpdates() override { step("checkForUpdates"); }
    void createMainWindow() override { step("createMainWindow"); }
    void showMainWindowMaximized() override { step("showMainWindowMaximized"); }
    void runStartupDialogs() override { step("runStartupDialogs"); }
    void raiseProcessPriority() override { step("raiseProcessPriority"); }
    int runEventLoop() override {
        step("runEventLoop");
        return eventLoopResult;
    }
    void destroyApplication() override { step("destroyApplication"); }
    void runCrashRoutine() override {
        promptsBeforeCrashRoutine = prompt ? prompt->requests().size() : 0;
        step("runCrashRoutine");
    }

private:
    // The name is recorded before the throw, so a failing step is itself part of calls.
    // prefixUpTo() includes its last name for the same reason.
    void step(const std::string& name) {
        calls.push_back(name);
        if (name != failingStep)
            return;
        if (what == Throw::StdException)
            throw std::runtime_error("failure in " + name);
        if (what == Throw::Other)
            throw 42;
    }
};

// The order of a run in which nothing is thrown. The texts must match the names passed to step(),
// and a new step belongs in both places.
const std::vector<std::string> kNormalOrder = {
    "installCrashHandling", "setHighDpiAttributes",    "registerMetaTypes", "createApplication",
    "initLogging",          "startLogging",            "startBackgroundServices", "checkForUpdates",
    "createMainWindow",     "showMainWindowMaximized", "runStartupDialogs", "raiseProcessPriority",
    "runEventLoop",         "destroyApplication",
};

// For example, "registerMetaTypes" gives the first three names. A name that is not in the list
// gives the whole list.
std::vector<std::string> prefixUpTo(const std::string& last) {
    std::vector<std::string> steps;
    for (const std::string& step : kNormalOrder) {
        steps.push_back(step);
        if (step == last)
            break;
    }
    return steps;
}

// Builds the arguments as main() would get them, with a null after the last one. They are gone on
// return, while a QApplication keeps referring to argc and argv; this works because the step
// classes here override createApplication() without making one.
int runStartup(HxApp::AppStartupSteps& steps) {
    int argc = 1;
    char name[] = "HXMaster";
    char* argv[] = {name, nullptr};
    return HxApp::AppStartup(steps).run(argc, argv);
}

} // namespace

TEST(AppStartup, RunsEveryStepInOrderAndReturnsTheLoopResult) {
    Common::ScriptedUiPrompt prompt;
    RecordingSteps steps;
    steps.eventLoopResult = 0;
    EXPECT_EQ(runStartup(steps), 0);
    // The expected list has no runCrashRoutine, so this also shows that a normal run skips it.
    EXPECT_EQ(steps.calls, kNormalOrder);
    EXPECT_TRUE(prompt.requests().empty());
}

// After a failed startLogging the run goes on to the event loop. A throw from one of the later
// steps listed here ends it with -1 for a std::exception and -2 for anything else, after the crash
// routine, one box and the teardown.
TEST(AppStartup, GuardedBlocks) {
    struct Case {
        const char* failingStep;
        RecordingSteps::Throw what;
        int exitCode;
        const char* title;
        const char* text;
        bool crashRoutine;
    };
    const Case cases[] = {
        // Logging that cannot start is reported and start-up goes on.
        {"startLogging", RecordingSteps::Throw::StdException, 5, "error", "failure in startLogging", false},
        {"createMainWindow", RecordingSteps::Throw::StdException, -1, "异常", "failure in createMainWindow", true},
        {"runStartupDialogs", RecordingSteps::Throw::StdException, -1, "异常", "failure in runStartupDialogs", true},
        {"runEventLoop", RecordingSteps::Throw::StdException, -1, "异常", "failure in runEventLoop", true},
        {"createMainWindow", RecordingSteps::Throw::Other, -2, "未知异常", "程序发生了未知异常并即将退出。", true},
        {"runEventLoop", RecordingSteps::Throw::Other, -2, "未知异常", "程序发生了未知异常并即将退出。", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingStep);
        Common::ScriptedUiPrompt prompt;
        RecordingSteps steps;
        steps.prompt = &prompt;
        steps.failingStep = c.failingStep;
        steps.what = c.what;
        // Differs from -1, -2 and 0, so an exit code of 5 can only have come from the event loop.
        steps.eventLoopResult = 5;
        EXPECT_EQ(runStartup(steps), c.exitCode);

        // Stops the test here on a wrong count, because the lines below index the first request.
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].kind, Kind::Critical);
        EXPECT_EQ(prompt.requests()[0].parent, nullptr);
        EXPECT_EQ(prompt.requests()[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(prompt.requests()[0].text, QString::fromUtf8(c.text));
        EXPECT_EQ(prompt.requests()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        std::vector<std::string> expected = kNormalOrder;
        if (c.crashRoutine) {
            // For "createMainWindow" this gives the first nine names, to which the crash routine
            // and the teardown are added. The steps in between must not run.
            expected = prefixUpTo(c.failingStep);
            expected.push_back("runCrashRoutine");
            expected.push_back("destroyApplication");
            EXPECT_EQ(steps.promptsBeforeCrashRoutine, 0u) << "the crash routine runs before the box";
        }
        EXPECT_EQ(steps.calls, expected);
    }
}

// The message is checked inside the first callback, which proves that it was logged before
// anything was closed. The sleep callback only looks at the requested wait, so the test does not
// spend that second.
TEST(AppStartup, CrashRoutineOrder) {
    HxTest::LogCapture capture;
    std::vector<std::string> calls;
    HxApp::runCrashRoutine({[&] {
                                EXPECT_TRUE(capture.contains("System abnormality, exiting...", Common::LogInfo));
                                calls.push_back("close");
                            },
                            [&](std::chrono::milliseconds wait) {
                                EXPECT_EQ(wait.count(), 1000);
                                calls.push_back("sleep");
                            },
                            [&] { calls.push_back("stop"); }});
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "sleep", "stop"}));
}

namespace {

// The real steps inside the test's own application object.
class InProcessSteps : public HxApp::DefaultAppStartupSteps {
public:
    // Filled only by the overrides below that push a name, so a comparison shows the order of
    // those steps and says nothing of the others.
    std::vector<std::string> calls;
    bool windowVisibleAndMaximizedAtDialog = false;

    void installCrashHandling() override {}   // keep the test process's own handlers
    void setHighDpiAttributes() override {}   // only meaningful before an application exists
    void createApplication(int&, char**) override {}
    // The real teardown deletes the main window, which the tests still examine after the run and
    // then delete themselves.
    void destroyApplication() override {}
    void runStartupDialogs() override {
        calls.push_back("runStartupDialogs");
        // Sampled when the step begins, because a check after the run could not tell whether the
        // window was already up at this point.
        windowVisibleAndMaximizedAtDialog = mainWindow()->isVisible() && mainWindow()->isMaximized();
        DefaultAppStartupSteps::runStartupDialogs();
    }
    void raiseProcessPriority() override {
        calls.push_back("raiseProcessPriority");
        DefaultAppStartupSteps::raiseProcessPriority();
    }
    int runEventLoop() override {
        calls.push_back("runEventLoop");
        return 0;
    }
};

// Puts the process-wide log back to console-only after a test.
struct RestoreConsoleLog {
    // Declared first in the tests that use it, so it is destroyed last, after the steps, capture
    // and prompt. As a destructor it also runs when an ASSERT leaves the test early. The log is
    // stopped before it is set up again.
    ~RestoreConsoleLog() {
        Common::ConfigManager::getInstance().resetToDefaults();
        Common::logStop();
        Common::logInit("", Common::LogInfo, 5, 5);
        Common::logStart(true);
    }
};

} // namespace

TEST(AppStartup, RealStepsLogTheSoftwareLineAndShowTheWindowBeforeRaisingPriority) {
    RestoreConsoleLog restore;
    Common::ConfigManager::getInstance().consoleOnly = true;
    Common::ScriptedUiPrompt prompt;
    HxTest::LogCapture capture;
    InProcessSteps steps;
    EXPECT_EQ(runStartup(steps), 0);

    // The only modal step: the device settings dialog, once the window shows.
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].kind, Common::UiPrompt::Kind::Dialog);
    EXPECT_EQ(prompt.requests()[0].title, QStringLiteral("Device Settings"));
    EXPECT_EQ(prompt.requests()[0].parent, nullptr);
    // Name, version and platform are looked for separately, which leaves the wording around them
    // free. The platform text ties this test to Linux.
    EXPECT_TRUE(capture.contains("HXMaster", Common::LogInfo));
    EXPECT_TRUE(capture.contains("v1.6.0", Common::LogInfo));
    EXPECT_TRUE(capture.contains("platform: linux", Common::LogInfo));
    EXPECT_TRUE(steps.windowVisibleAndMaximizedAtDialog);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"runStartupDialogs", "raiseProcessPriority", "runEventLoop"}));
    EXPECT_EQ(steps.mainWindow()->windowTitle(), QStringLiteral("   Halvex Master"));

    // QMetaType::type() looks the name up at run time and gives UnknownType when nobody registered
    // it. The size check pins the type at 80 bytes.
    const int type = QMetaType::type("HxVciCanDataType");
    ASSERT_NE(type, QMetaType::UnknownType);
    EXPECT_EQ(QMetaType::sizeOf(type), 80);
    delete steps.mainWindow();
}

TEST(AppStartup, RealStepsReportALogThatCannotStartAndStillShowTheWindow) {
    RestoreConsoleLog restore;
    // A plain file takes the name of the folder in "blocked/HXMaster.log", so the log file cannot
    // be created there, whatever rights the user has.
    QFile blocker(QStringLiteral("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Common::ConfigManager::getInstance().consoleOnly = false;
    Common::ConfigManager::getInstance().logFilePath = QStringLiteral("blocked/HXMaster.log");

    Common::ScriptedUiPrompt prompt;
    InProcessSteps steps;
    EXPECT_EQ(runStartup(steps), 0);
    // Counts only the error boxes, since the device settings dialog goes through the same prompt.
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("error"));
    EXPECT_TRUE(prompt.last(Kind::Critical)->text.contains(QStringLiteral("blocked/HXMaster.log")));
    EXPECT_TRUE(steps.windowVisibleAndMaximizedAtDialog);
    delete steps.mainWindow();
    QFile::remove(QStringLiteral("blocked"));
}

namespace {

// The real event loop; the window is closed from inside it once it runs.
class EventLoopSteps : public InProcessSteps {
public:
    // A zero timer fires once the loop is running, so close() happens inside it like a user's
    // click. The window is the context object of both timers, so neither fires after it is gone.
    // The code 99 would fail the check for 0.
    int runEventLoop() override {
        QTimer::singleShot(0, mainWindow(), [this] { mainWindow()->close(); });
        // Safety net so a regression fails instead of hanging the suite.
        QTimer::singleShot(10000, mainWindow(), [] { QCoreApplication::exit(99); });
        return DefaultAppStartupSteps::runEventLoop();
    }
};

} // namespace

TEST(AppStartup, ConfirmedCloseEndsTheEventLoopWithZero) {
    RestoreConsoleLog restore;
    Common::ConfigManager::getInstance().consoleOnly = true;
    Common::ScriptedUiPrompt prompt;
    // Set before the run, because the question is asked inside the event loop, while the test
    // itself is still waiting in runStartup().
    prompt.answerButton(QMessageBox::Yes);
    EventLoopSteps steps;
    EXPECT_EQ(runStartup(steps), 0);
    EXPECT_EQ(prompt.count(Kind::Question), 1);
    EXPECT_FALSE(steps.mainWindow()->isVisible());
    delete steps.mainWindow();
}

namespace {

// The real teardown: nothing of the window may outlive the event loop.
class TeardownSteps : public EventLoopSteps {
public:
    // Becomes null by itself when the window is deleted, so the test can ask about it without
    // touching freed memory.
    QPointer<HXMasterWindow> window;
    int runEventLoop() override {
        window = mainWindow();
        return EventLoopSteps::runEventLoop();
    }
    // Goes past the empty override in InProcessSteps to the real teardown.
    void destroyApplication() override { DefaultAppStartupSteps::destroyApplication(); }
};

} // namespace

TEST(AppStartup, TheMainWindowIsDeletedOnceTheLoopHasEnded) {
    RestoreConsoleLog restore;
    Common::ConfigManager::getInstance().consoleOnly = true;
    Common::ScriptedUiPrompt prompt;
    prompt.answerButton(QMessageBox::Yes);
    TeardownSteps steps;
    EXPECT_EQ(runStartup(steps), 0);
    EXPECT_TRUE(steps.window.isNull());
    // The steps must have dropped their own pointer as well. Nothing is deleted here, unlike in
    // the tests above, because the teardown has done it.
    EXPECT_EQ(steps.mainWindow(), nullptr);
}

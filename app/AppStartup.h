#pragma once
// The program's start-up sequence, apart from main() so that a test can run
// it with steps of its own and check the order and the guarded blocks.

#include <memory>

class HXMasterWindow;
class QApplication;

namespace HxApp {

// One virtual per start-up step, in the order AppStartup calls them.
class AppStartupSteps {
public:
    virtual ~AppStartupSteps() = default;
    virtual void installCrashHandling() = 0;
    virtual void setHighDpiAttributes() = 0;
    virtual void registerMetaTypes() = 0;
    virtual void createApplication(int& argc, char** argv) = 0;
    virtual void initLogging() = 0;
    virtual void startLogging() = 0; // may throw std::exception
    virtual void startBackgroundServices() = 0;
    virtual void checkForUpdates() = 0;
    virtual void createMainWindow() = 0;
    virtual void showMainWindowMaximized() = 0;
    virtual void runStartupDialogs() = 0; // returns when the device dialog is closed
    virtual void raiseProcessPriority() = 0;
    virtual int runEventLoop() = 0;
    virtual void destroyApplication() = 0;
    virtual void runCrashRoutine() = 0;
};

// Runs the steps in order. A std::exception from startLogging is shown in a
// critical box "error" and start-up goes on. An exception from the main
// window, the start-up dialogs or the event loop runs the crash routine, is
// shown ("异常" with its text, or "未知异常") and ends with -1 or -2.
class AppStartup {
public:
    explicit AppStartup(AppStartupSteps& steps) : m_steps(steps) {}
    int run(int& argc, char** argv);

private:
    AppStartupSteps& m_steps;
};

// The real steps.
class DefaultAppStartupSteps : public AppStartupSteps {
public:
    DefaultAppStartupSteps();
    ~DefaultAppStartupSteps() override;

    void installCrashHandling() override;
    void setHighDpiAttributes() override;
    void registerMetaTypes() override;
    void createApplication(int& argc, char** argv) override;
    void initLogging() override;
    void startLogging() override;
    void startBackgroundServices() override;
    void checkForUpdates() override;
    void createMainWindow() override;
    void showMainWindowMaximized() override;
    void runStartupDialogs() override;
    void raiseProcessPriority() override;
    int runEventLoop() override;
    void destroyApplication() override;
    void runCrashRoutine() override;

    HXMasterWindow* mainWindow() const { return m_window; }

private:
    std::unique_ptr<QApplication> m_application;
    HXMasterWindow* m_window = nullptr; // lives until the event loop has ended
};

// Registers the records that travel through queued connections
// ("HxVciCanDataType").
void registerAppMetaTypes();

} // namespace HxApp

/*
 * Carries out start-up and shutdown as a fixed sequence of steps. AppStartup::run() decides the
 * order and what an exception leads to, while DefaultAppStartupSteps does the work and owns the
 * QApplication and the main window. The application object is made after the crash handler, DPI
 * attributes and meta types are in place, and before logging and the window. A normal end and both
 * guarded failures of the window phase finish in destroyApplication(), which deletes the window
 * before the application.
 */
#include "app/AppStartup.h"

#include <QApplication>
#include <QIcon>
#include <QMetaType>
#include <exception>

#include "app/AppInfo.h"
#include "app/CrashRoutine.h"
#include "app/HXMasterWindow.h"
#include "app/StartupServices.h"
#include "common/log/HxLog.h"
#include "hxcommon/ConfigManager.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "hxcommon/Utils.h"
#include "resource/HxResources.h"
#include "vci/HxVciTypes.h"

namespace HxApp {

int AppStartup::run(int& argc, char** argv) {
    m_steps.installCrashHandling();
    m_steps.setHighDpiAttributes();
    m_steps.registerMetaTypes();
    m_steps.createApplication(argc, argv);
    m_steps.initLogging();
    try {
        m_steps.startLogging();
    } catch (const std::exception& e) {
        Common::UiPrompt::critical(nullptr, QStringLiteral("error"), QString::fromUtf8(e.what()));
    }
    m_steps.startBackgroundServices();
    m_steps.checkForUpdates();

    int exitCode = 0;
    try {
        m_steps.createMainWindow();
        m_steps.showMainWindowMaximized();
        m_steps.runStartupDialogs();
        m_steps.raiseProcessPriority();
        exitCode = m_steps.runEventLoop();
    } catch (const std::exception& e) {
        // Devices are closed and the log is stopped before the box appears, so neither waits for
        // the user to answer it. The box needs the QApplication, so destroyApplication() comes
        // after it.
        m_steps.runCrashRoutine();
        Common::UiPrompt::critical(nullptr, QStringLiteral("异常"), QString::fromUtf8(e.what()));
        m_steps.destroyApplication();
        return -1;
    } catch (...) {
        m_steps.runCrashRoutine();
        Common::UiPrompt::critical(nullptr, QStringLiteral("未知异常"),
                                   QStringLiteral("程序发生了未知异常并即将退出。"));
        m_steps.destroyApplication();
        return -2;
    }
    m_steps.destroyApplication();
    return exitCode;
}

void registerAppMetaTypes() {
    // Queued connections look up argument types by name, so the type is registered under the
    // spelling without the leading underscore.
    qRegisterMetaType<_HxVciCanDataType>("HxVciCanDataType");
}

// Defined here, where QApplication is a complete type: the unique_ptr member cannot delete it from
// the header's forward declaration alone.
DefaultAppStartupSteps::DefaultAppStartupSteps() = default;
DefaultAppStartupSteps::~DefaultAppStartupSteps() = default;

void DefaultAppStartupSteps::installCrashHandling() {
    Common::Utils::registerCrashHandler(&handleFatalError);
    Common::Utils::setupCrashHandler();
}

void DefaultAppStartupSteps::setHighDpiAttributes() {
    // Qt reads this attribute while the application object is constructed, so it must be set
    // before createApplication().
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
}

void DefaultAppStartupSteps::registerMetaTypes() {
    registerAppMetaTypes();
}

void DefaultAppStartupSteps::createApplication(int& argc, char** argv) {
    // QApplication keeps a reference to argc, so the caller's variable must outlive it; hence the
    // int& all the way from run().
    m_application = std::make_unique<QApplication>(argc, argv);
    // Home of the default QSettings store (the LIN recording window's settings).
    QCoreApplication::setOrganizationName(QStringLiteral("Halvex"));
    QCoreApplication::setApplicationName(QString::fromLatin1(kSoftwareName));
    HxResources::initialize();
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kApplicationIcon)));
}

void DefaultAppStartupSteps::initLogging() {
    const Common::ConfigManager& config = Common::ConfigManager::getInstance();
    Common::logInit(config.getLogFilePath().toUtf8().toStdString(), config.logLevel, config.logFileSizeMb,
                    config.maxLogFiles);
}

void DefaultAppStartupSteps::startLogging() {
    const Common::ConfigManager& config = Common::ConfigManager::getInstance();
    // If this throws, the software line and the settings warning below are skipped, and run()
    // shows the error and carries on.
    Common::logStart(config.consoleOnly);
    Common::logSoftwareInfo(kSoftwareName, kSoftwareVersion, kAuthorText, kPlatformText);
    // The settings were read before logging existed: report problems now.
    if (!config.lastError().isEmpty())
        logWarning("Log settings: {}", config.lastError().toStdString());
}

void DefaultAppStartupSteps::startBackgroundServices() {
    startDeviceScan();
    startLdfLoading();
    startDbcLoading();
}

void DefaultAppStartupSteps::checkForUpdates() {
    Common::UiUtils::checkForUpdates(true);
}

void DefaultAppStartupSteps::createMainWindow() {
    // Has no parent, so destroyApplication() must delete it. If the constructor throws, m_window
    // stays null and that delete does nothing.
    m_window = new HXMasterWindow;
}

void DefaultAppStartupSteps::showMainWindowMaximized() {
    m_window->showMaximized();
}

void DefaultAppStartupSteps::runStartupDialogs() {
    m_window->onStarted();
}

void DefaultAppStartupSteps::raiseProcessPriority() {
    Common::Utils::setProcessHighPriority();
}

int DefaultAppStartupSteps::runEventLoop() {
    return QApplication::exec();
}

void DefaultAppStartupSteps::destroyApplication() {
    // The tool windows' worker threads end with their windows, before the
    // application and the process's static objects go.
    delete m_window;
    // Keeps mainWindow() from returning a dead pointer and makes a second call harmless.
    m_window = nullptr;
    m_application.reset();
}

void DefaultAppStartupSteps::runCrashRoutine() {
    handleFatalError();
}

} // namespace HxApp

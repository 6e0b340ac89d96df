/*
 * Runs one tester for each bound channel and owns them as child objects. Starting works on a copy
 * of the bindings and is all or nothing: if one channel cannot start, those already started are
 * deleted again. During a run a timer has the testers publish their status, and each tester's
 * finish signal triggers a check whether the whole run is done. That only announces the end; the
 * run stays open, with its testers kept, until it is stopped.
 */
#include "dcu/DcuTestEngine.h"

#include <QStringList>
#include <QTimer>
#include <mutex>

#include "common/log/HxLog.h"
#include "dcu/DcuChannelTester.h"
#include "dcu/DcuTestDataManager.h"
#include "vci/HxVciDeviceManager.h"

namespace DCUTest {

DcuTestEngine* DcuTestEngine::getInstance() {
    static DcuTestEngine instance;
    return &instance;
}

DcuTestEngine::DcuTestEngine(HxVciDeviceManager* manager, QObject* parent)
    : QObject(parent), deviceManager(manager) {
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &DcuTestEngine::onUpdateStatus);
}

DcuTestEngine::~DcuTestEngine() {
    // The program stops the engine before it ends; a run still going here
    // (a test's own engine) ends with its testers, which are our children.
    running.store(false);
}

bool DcuTestEngine::start() {
    if (running.load())
        return true;
    emit sigLogMessage(QStringLiteral("Starting DCU tests..."), QColor(Qt::black));
    stopAllTesters();
    DcuTestDataManager* data = DcuTestDataManager::getInstance();
    // An engine built without a manager uses the process-wide one.
    HxVciDeviceManager& devices = deviceManager ? *deviceManager : HxVciDeviceManager::getInstance();
    const auto bindings = data->getBindings();
    if (bindings.empty()) {
        emit sigTestError(QStringLiteral("No tests are configured and bound to any channel."));
        return false;
    }
    // Once per run, not per channel: each tester only reports its state.
    QStringList missingDbcs;
    for (const auto& binding : bindings) {
        const QString& path = binding.second.script.dbcFilePath;
        // Several channels may share a DBC: three scripts with the same missing file give one
        // line. The start goes on regardless, and each affected tester ends with ConfigError.
        if (!missingDbcs.contains(path) && DcuChannelTester::lacksDbc(binding.second.script)) {
            missingDbcs << path;
            const QString text = QStringLiteral("Configuration error: the script's DBC file \"%1\" is not loaded, "
                                                "so no wake or sleep frame can be built. Load it and start again.")
                                     .arg(path);
            logWarning("[DCU] {}", text.toStdString());
            emit sigLogMessage(text, QColor(Qt::red));
        }
    }
    QHash<ChannelKey, DcuChannelTester*> built;
    for (const auto& binding : bindings) {
        int deviceIndex = 0, channelIndex = 0;
        splitChannelKey(binding.first, deviceIndex, channelIndex);
        std::shared_ptr<HxVciDevice> device = devices.getDevice(deviceIndex);
        if (!device || !devices.getPeriodSender(deviceIndex)) {
            emit sigTestError(QStringLiteral("Device %1 or its sender is not available.").arg(deviceIndex));
            deleteTesters(built);
            return false;
        }
        // The tester gets its own copy of the script, so binding another script later does not
        // change a running test.
        auto* tester = new DcuChannelTester(binding.first, binding.second, device, this);
        connect(tester, &DcuChannelTester::sigLogMessage, this, &DcuTestEngine::sigLogMessage);
        connect(tester, &DcuChannelTester::sigTestError, this, &DcuTestEngine::sigTestError);
        connect(tester, &DcuChannelTester::sigTestFinished, this, &DcuTestEngine::onTesterFinished);
        if (!tester->start()) {
            emit sigTestError(
                QStringLiteral("Failed to start tester for channel %1.").arg(channelKeyToText(binding.first)));
            // This tester is not in the built map yet, so deleteTesters would not reach it.
            delete tester;
            deleteTesters(built);
            return false;
        }
        built.insert(binding.first, tester);
    }
    {
        std::unique_lock<std::shared_mutex> lock(testersLock);
        testers = built;
    }
    finishAnnounced = false;
    // Has to come before setStatusInterval, which returns without starting the timer while running
    // is false.
    running.store(true);
    // Statuses are published for the whole run, whether or not a dashboard
    // was open when it started.
    setStatusInterval(StatusIntervalMs);
    return true;
}

void DcuTestEngine::deleteTesters(QHash<ChannelKey, DcuChannelTester*>& built) {
    for (DcuChannelTester* tester : built)
        delete tester; // its destructor stops its test
    built.clear();
}

// Also needed after all testers have finished by themselves, since it is what releases them and
// stops the timer.
void DcuTestEngine::stop() {
    if (!running.exchange(false))
        return;
    emit sigLogMessage(QStringLiteral("Stopping DCU tests..."), QColor(Qt::black));
    stopStatusTimer();
    stopAllTesters();
}

// Each stop() waits for its test thread while testersLock is held exclusively. This works because
// the testers' signals reach the engine queued: a direct call of onTesterFinished on the test
// thread would wait for this lock while the join waits for that thread.
void DcuTestEngine::stopAllTesters() {
    std::unique_lock<std::shared_mutex> lock(testersLock);
    for (DcuChannelTester* tester : testers) {
        tester->stop();
        disconnect(tester, nullptr, this, nullptr);
        // The deletion is left to the event loop, so a call that began in one of the tester's own
        // signals can still return through it.
        tester->deleteLater();
    }
    testers.clear();
}

void DcuTestEngine::onTesterFinished() {
    {
        std::shared_lock<std::shared_mutex> lock(testersLock);
        for (DcuChannelTester* tester : testers)
            if (tester->testState() == Running)
                return;
        // A tester whose finish was queued before the map was installed is
        // not in it yet; the run is not over while the map is empty.
        if (testers.isEmpty())
            return;
    }
    // When two testers end almost together, both states are final before the first signal is
    // handled and both calls get this far; the flag lets only one announce the end.
    if (running.load() && !finishAnnounced) {
        finishAnnounced = true;
        emit sigLogMessage(QStringLiteral("All DCU tests have finished."), QColor(Qt::black));
        emit sigAllTestsFinished();
    }
}

void DcuTestEngine::onUpdateStatus() {
    std::shared_lock<std::shared_mutex> lock(testersLock);
    // isRunning() stays true for a tester that ended by itself until it is stopped, so its final
    // figures go on being published.
    for (DcuChannelTester* tester : testers)
        if (tester->isRunning())
            tester->publishStatus();
}

// Restarts the timer, so the new interval counts from now. Without a run it does nothing.
void DcuTestEngine::setStatusInterval(int ms) {
    if (!running.load())
        return;
    statusTimer->stop();
    statusTimer->setInterval(ms);
    statusTimer->start();
}

void DcuTestEngine::stopStatusTimer() {
    if (statusTimer->isActive())
        statusTimer->stop();
}

bool DcuTestEngine::isStatusTimerActive() const { return statusTimer->isActive(); }

// Finished testers count too, until the run is stopped.
int DcuTestEngine::testerCount() const {
    std::shared_lock<std::shared_mutex> lock(testersLock);
    return testers.size();
}

} // namespace DCUTest

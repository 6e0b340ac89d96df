/*
 * Writes a last log line, then closes the devices, pauses and stops logging through functions
 * passed in; handleFatalError() supplies the real ones.
 */
#include "app/CrashRoutine.h"

#include <thread>

#include "app/StartupServices.h"
#include "common/log/HxLog.h"
#include "hxcommon/Log.h"

namespace HxApp {

void runCrashRoutine(const CrashRoutineSteps& steps) {
    logInfo("System abnormality, exiting...");
    // An empty step is skipped, since calling an empty std::function throws.
    if (steps.closeAllDevices)
        steps.closeAllDevices();
    if (steps.sleep)
        steps.sleep(std::chrono::seconds(1));
    if (steps.stopLogging)
        steps.stopLogging();
}

} // namespace HxApp

void handleFatalError() {
    HxApp::runCrashRoutine({&HxApp::closeAllDevicesForCrash,
                            [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
                            &Common::logStop});
}

#pragma once
// The routine run when the process fails abnormally: registered with the
// crash handler at start-up and called by the entry itself when an exception
// escapes the main window or the event loop. It does not end the process.

#include <chrono>
#include <functional>

void handleFatalError();

namespace HxApp {

struct CrashRoutineSteps {
    std::function<void()> closeAllDevices;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void()> stopLogging;
};

// Logs "System abnormality, exiting...", closes all devices, waits 1 s so
// the device workers and the log drain, then stops logging.
void runCrashRoutine(const CrashRoutineSteps& steps);

} // namespace HxApp

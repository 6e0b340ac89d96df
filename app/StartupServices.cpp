#include "app/StartupServices.h"

#include "app/AppInfo.h"
#include "common/log/HxLog.h"
#include "vci/HxVciNetworkSettings.h"

// Each call below is attached to its subsystem when that subsystem lands in
// the tree; until then it only records that it was reached.

namespace HxApp {

void startDeviceScan() {
    if (!HxVciNetworkSettings::getInstance().startupScan()) {
        logInfo("Start-up device scan is switched off (HXVCI_STARTUP_SCAN=0)");
        return;
    }
    logInfo("Start-up device scan ({} ms) is not available in this build yet", kStartupScanBudgetMs);
}

void startLdfLoading() {
    logInfo("LDF file list loading is not available in this build yet");
}

void startDbcLoading() {
    logInfo("DBC file history loading is not available in this build yet");
}

void openStartupCanView(HXMasterWindow&) {
    logInfo("CAN view is not available in this build yet");
}

void runStartupDeviceDialog() {
    logInfo("Device settings dialog is not available in this build yet");
}

void closeAllDevicesForCrash() {
    logInfo("No device layer to close");
}

} // namespace HxApp

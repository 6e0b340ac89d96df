#include "app/StartupServices.h"

#include "app/AppInfo.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "common/log/HxLog.h"
#include "dbc/DbcManager.h"
#include "ldf/LdfManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciScanManager.h"

namespace HxApp {

void startDeviceScan() {
    if (!HxVciNetworkSettings::getInstance().startupScan()) {
        logInfo("Start-up device scan is switched off (HXVCI_STARTUP_SCAN=0)");
        return;
    }
    HxVciScanManager::getInstance().scanAsync(kStartupScanBudgetMs);
}

void startLdfLoading() {
    LdfManager::getInstance().startConfigLoading();
}

void startDbcLoading() {
    DbcManager::getInstance().startHistoryLoading();
}

void openStartupCanView(HXMasterWindow& window) {
    if (window.helper())
        window.helper()->openViewWindow(HxVciWindowCan);
}

void runStartupDeviceDialog() {
    // The device settings dialog is not part of this build yet; devices are
    // opened through the device manager's API (and the simulator in tests).
    logInfo("Device settings dialog is not available in this build yet");
}

void closeAllDevicesForCrash() {
    HxVciDeviceManager::getInstance().closeAllDevices();
}

} // namespace HxApp

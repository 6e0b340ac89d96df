#include "app/StartupServices.h"

#include <cstdlib>
#include <cstring>

#include "app/AppInfo.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "common/log/HxLog.h"
#include "hxcommon/UiPrompt.h"
#include "dbc/DbcManager.h"
#include "ldf/LdfManager.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciScanManager.h"
#include "vci/ui/HxVciConfigDialog.h"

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

namespace {

// Hardware-free runs (HXVCI_AUTO_OPEN=1): waits for the start-up scan, then
// opens every device it found with all its channels, so traffic shows
// without the device settings dialog.
void openDiscoveredDevices() {
    HxVciScanManager::getInstance().waitForAsyncScan();
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    for (int device : store.deviceIndexes()) {
        const int opened = manager.openDevice(device);
        if (opened != 0) {
            logWarning("Auto-open: device {} failed with {}", device, opened);
            continue;
        }
        for (int channel = 0; channel < store.canChannelCount(device); ++channel)
            manager.openChannel(device, HxVciProtocolCan, channel);
        for (int channel = 0; channel < store.linChannelCount(device); ++channel)
            manager.openChannel(device, HxVciProtocolLin, channel);
        logInfo("Auto-open: device {} opened", device);
    }
}

bool autoOpenRequested() {
    const char* value = std::getenv("HXVCI_AUTO_OPEN");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace

void runStartupDeviceDialog() {
    if (autoOpenRequested()) {
        openDiscoveredDevices();
        return;
    }
    // Built once the start-up scan has ended (it has a 2000 ms budget): the
    // dialog reads the saved settings for the devices in the store and
    // writes them back when it closes, so a device the scan added later
    // would have its saved settings overwritten by defaults.
    HxVciScanManager::getInstance().waitForAsyncScan();
    HxVciConfigDialog dialog;
    Common::UiPrompt::instance().execDialog(dialog);
}

void closeAllDevicesForCrash() {
    HxVciDeviceManager::getInstance().closeAllDevices();
}

} // namespace HxApp

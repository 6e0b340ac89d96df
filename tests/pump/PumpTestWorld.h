#pragma once
// What a pump test stands on: a main window with an MDI area, the pump
// helper, and its own device manager and channel store. The helper is
// declared last so it goes first.

#include <QMdiArea>
#include <QWidget>
#include <memory>

#include "app/HXMasterWindowHelper.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"

struct PumpTestWorld {
    Common::ScriptedUiPrompt prompt;
    HxVciConfigManager store;
    HxVciDeviceManager manager;
    QWidget mainWindow;
    QMdiArea* area = nullptr;
    std::unique_ptr<HxMasterWindowHelper> helper;
};

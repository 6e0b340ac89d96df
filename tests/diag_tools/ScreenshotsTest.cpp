// Pictures of the OBD-II window streaming live data and of the flash window
// in the middle of a transfer (scripts/screenshots.sh draws them under Xvfb;
// the suite draws them offscreen and checks that a picture was made).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "HxTestSupport.h"
#include "diag/flash/EcuCanFlashSequenceList.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "diag/flash/EcuCanFlashWindow.h"
#include "diag/obd/ObdCanWidgets.h"
#include "diag/obd/ObdCanWindow.h"
#include "diag/obd/ObdCanWorker.h"
#include "diag/uds/Service.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "hxcommon/UiPrompt.h"
#include "resource/HxResources.h"
#include "tests/diag/FlashEcu.h"
#include "tests/diag/ObdEcus.h"
#include "vci/HxVciConfigManager.h"

namespace {

// One open channel lets both windows connect without a dialog, which would stop the test.
void oneOpenCanChannel() {
    HxResources::initialize(); // the windows' icons
    auto& store = HxVciConfigManager::getInstance();
    store.clear();
    HxVciDeviceConfig device;
    device.opened = true;
    device.canChannels.resize(1);
    store.addDevice(0, device);
    store.setChannelStatus(0, 1, 0, 1);
}

} // namespace

TEST(Screenshots, ObdWindowStreamingLiveData) {
    Common::ScriptedUiPrompt prompt;
    oneOpenCanChannel();
    ObdTestSupport::ObdEcus ecus;
    // These give plausible readings: 0x1AF8 / 4 is 1726 rpm, 0x58 is 88 km/h, 0x7B - 40 is 83 °C,
    // 0x36B0 / 1000 is 14 V and 0x33 * 100 / 255 is 20 percent.
    ecus.answer(0x7E8, {0x01, 0x0C}, {0x41, 0x0C, 0x1A, 0xF8});
    ecus.answer(0x7E8, {0x01, 0x0D}, {0x41, 0x0D, 0x58});
    ecus.answer(0x7E8, {0x01, 0x05}, {0x41, 0x05, 0x7B});
    ecus.answer(0x7E9, {0x01, 0x42}, {0x41, 0x42, 0x36, 0xB0});
    ecus.answer(0x7E8, {0x01, 0x11}, {0x41, 0x11, 0x33});
    // Two trouble codes, P0123 and U0156, to fill the code table in the picture.
    ecus.answer(0x7E8, {0x03}, {0x43, 0x02, 0x01, 0x23, 0xC1, 0x56});
    {
        // The inner scope destroys the window, and with it the worker, before the ECUs and before
        // the store is cleared.
        ObdCanWindow window;
        window.worker()->setServiceFactory([&](int, int) { return ecus.service(); });
        window.connectionBar()->button()->click();
        ASSERT_TRUE(HxTest::waitUntil([&] { return window.resultView()->isEnabled(); }));
        auto* tree = window.pidSelection()->tree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            tree->topLevelItem(g)->setExpanded(true);
            for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) {
                const QString pid = tree->topLevelItem(g)->child(i)->text(1);
                // Exactly the PIDs scripted above, so each one gets a row and the wait for five
                // rows can end.
                if (pid == "0C" || pid == "0D" || pid == "05" || pid == "42" || pid == "11")
                    tree->topLevelItem(g)->child(i)->setCheckState(0, Qt::Checked);
            }
        }
        // Asked for before streaming starts, so the trouble codes are requested ahead of the live
        // values that the test waits for.
        window.resultView()->readDtcButton()->click();
        window.pidSelection()->streamButton()->click();
        ASSERT_TRUE(HxTest::waitUntil([&] { return window.resultView()->liveTable()->rowCount() == 5; }));
        EXPECT_TRUE(HxTest::saveScreenshot(window, "obd_window_streaming.png"));
    }
    HxVciConfigManager::getInstance().clear();
}

TEST(Screenshots, FlashWindowMidTransfer) {
    Common::ScriptedUiPrompt prompt;
    // Removed before the window is built, so saved settings can't change the picture.
    QDir("config").removeRecursively();
    oneOpenCanChannel();
    FlashTestSupport::FlashEcu ecu;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int blocks = 0;
    ecu.onBlock([&](uint8_t) {
        std::unique_lock<std::mutex> lock(mutex);
        // Holds the twelfth block until released, which freezes the run for the picture. At no
        // more than 4095 bytes a block, 65536 bytes need at least 17, so the transfer is still
        // under way. The wait gives up the mutex, so the test can take it to set the flag.
        if (++blocks == 12)
            released.wait(lock, [&] { return release; });
    });
    QFile image("screenshot_app.bin");
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(64 * 1024, '\x5A'));
    image.close();
    // Sets the flag under the mutex the ECU waits with, so the wake-up can't be missed. It may run
    // twice: once in the test and once from the guard.
    auto releaseEcu = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    // Calls its function on destruction, so a failed ASSERT that returns early still releases the
    // ECU.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    };
    {
        EcuCanFlashWindow window;
        // Released on every way out, before the window's destruction waits
        // for a flasher the ECU holds.
        Release guard{releaseEcu};
        window.setServiceFactory([&](const UdsSessionConfig& session) {
            UdsSessionConfig quick = session;
            quick.testerPresentInterval = 0;
            return std::make_unique<vci::uds::Service>(quick, std::make_unique<DiagTest::ScriptedLink>(ecu.peer()));
        });
        auto& flash = window.configuration()->getFlashConfig();
        flash.appPath = "screenshot_app.bin";
        flash.appAddr = 0x08004000;
        flash.blockSize = 4095;
        using FlashTestSupport::flashStep;
        flash.steps = {flashStep("Session Control", 0, {0x10, 0x02}), flashStep("Download App", 3), flashStep("Check CRC", 5),
                       flashStep("ECU Reset", 0, {0x11, 0x01})};
        // The steps were written straight into the configuration, so the list must be redrawn
        // before a row can be selected.
        window.sequenceList()->refresh();
        window.connectionBar()->toggleButton()->click();
        // Selects the download step, the one in progress in the picture.
        window.sequenceList()->table()->selectRow(1);
        window.startButton()->click();
        // Matches a progress figure that begins with 4, not one exact value.
        ASSERT_TRUE(HxTest::waitUntil([&] { return window.statusLabel()->text().contains("Transferring: 4"); }));
        EXPECT_TRUE(HxTest::saveScreenshot(window, "flash_window_mid_transfer.png"));
        // Lets the remaining blocks and steps go through, so the window is idle again before it is
        // destroyed.
        releaseEcu();
        ASSERT_TRUE(HxTest::waitUntil([&] { return window.startButton()->isEnabled(); }));
    }
    HxVciConfigManager::getInstance().clear();
    QDir("config").removeRecursively();
}

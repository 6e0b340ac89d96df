/*
 * Follows a LIN description file from the bind widget to the responses a slave channel sends, with
 * a simulated device at the other end. A file is loaded into the LDF manager and its path kept in
 * the channel's settings; starting the channel binds it under a key, and for a slave the responder
 * then sends the responses one by one. The records the device echoes come back through the
 * manager's LIN callback, where the fixture collects them under a mutex. The managers and the
 * responder are shared by the whole process, so sending can outlive a dialog, and TearDown has to
 * undo what a test bound or loaded.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfManager.h"
#include "tests/live_e2e/LiveTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciLinSlaveResponder.h"
#include "vci/ui/HxVciConfigDialog.h"
#include "vci/ui/HxVciLdfBindWidget.h"
#include "vci/ui/HxVciLdfBinding.h"

using Kind = Common::UiPrompt::Kind;
using LiveTest::waitUntil;

namespace {

// Compares the whole text exactly and returns the first match, or null. The import helper clicks
// the result at once, so its labels must match the dialog's.
QPushButton* buttonWithText(QWidget& parent, const QString& text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// An LDF file whose one slave publishes `count` one-byte frames.
QString writeSlaveLdf(const QString& path, int count) {
    QFile file(path);
    // The empty path returned here makes the caller's assertion on addLdfFile() the place where
    // the failure should show.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Declared after the file, so it is destroyed first and flushes its text while the file is
    // still open.
    QTextStream out(&file);
    out << "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
           "LIN_speed = 19.2 kbps;\nNodes {\n    Master: M, 5 ms, 0.1 ms;\n    Slaves: S;\n}\nSignals {\n";
    // Each signal is 8 bits wide and published by S, so it exactly fills the one-byte frame of the
    // same number.
    for (int i = 0; i < count; ++i)
        out << "    Sig" << i << ": 8, 0, S, M;\n";
    out << "}\nFrames {\n";
    // The loop index is also the frame identifier: 40 frames get 0 to 39. LIN leaves 0 to 59 for
    // frames carrying signals, so count must not exceed 60.
    for (int i = 0; i < count; ++i)
        out << "    Frm" << i << ": " << i << ", S, 1 {\n        Sig" << i << ", 0;\n    }\n";
    out << "}\nNode_attributes {\n    S {\n        LIN_protocol = \"2.1\";\n        configured_NAD = 0x20;\n"
           "        product_id = 0x1234, 0x5678, 1;\n        P2_min = 50 ms;\n        ST_min = 0 ms;\n    }\n}\n";
    out << "Schedule_tables {\n    Main {\n";
    for (int i = 0; i < count; ++i)
        out << "        Frm" << i << " delay 10 ms;\n";
    out << "    }\n}\n";
    return path;
}

// One simulated device with one CAN and two LIN channels, entered in the store as device 0 without
// a scan.
class LdfBindSim : public ::testing::Test {
protected:
    void SetUp() override {
        HxVciDevice::setRequestTimeoutMs(5000);
        net.apply();
        store().clear();
        ldf().clearLdfFiles();
        HxVciSim::Options options;
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress.clear();
        options.canChannels = 1;
        options.linChannels = 2;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
        HxVciDeviceConfig device;
        device.canChannels.resize(1);
        device.linChannels.resize(2); // LIN1 Master, LIN2 Slave
        ASSERT_EQ(store().addDevice(0, device), 0);
        // Batches may arrive while the test thread is counting, hence the lock. The payload is
        // copied into a record of its own, so nothing kept here points into the batch.
        manager().setLinCallback([this](const std::vector<_HxVciMessage>& batch) {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& message : batch) {
                _HxVciLinDataType record;
                std::memcpy(&record, message.payload, sizeof record);
                echoed.push_back(record);
            }
        });
    }
    void TearDown() override {
        // The order matters: the devices close while the simulator can still answer, and the
        // callback is removed before the fixture it captures is destroyed.
        manager().closeAllDevices();
        manager().setLinCallback(nullptr);
        sim->stop();
        // Bindings left by a test that ended early are released before the files they name are
        // cleared.
        for (const auto& [key, path] : ldf().getBindings())
            ldf().unbindKey(key);
        ldf().clearLdfFiles();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
        HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs);
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    static HxVciDeviceManager& manager() { return HxVciDeviceManager::getInstance(); }
    static LdfManager& ldf() { return LdfManager::getInstance(); }
    // Builds the key for a channel of device 0. In these tests a master channel is bound under
    // role 1 and a slave channel under role 2.
    static uint64_t key(int channel, uint32_t role) { return Common::Utils::makeUtilsKey(0, uint16_t(channel), role); }

    // Answers the import dialog: browse to `path`, import.
    void importThroughDialog(const QString& path) {
        // Only stores a handler; it runs when the dialog opens, after this helper has returned, so
        // path is captured by value.
        prompt.onDialog([this, path](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import LDF File"));
            // The answer has to be ready before Browse is clicked, because the file prompt asks
            // for it during that click.
            prompt.answer(path);
            buttonWithText(dialog, QStringLiteral("Browse"))->click();
            buttonWithText(dialog, QStringLiteral("Import"))->click();
            // The Import click has set the dialog's result by now; passing it on tells the caller
            // how the dialog ended.
            return dialog.result();
        });
    }
    // Takes the lock for the whole count, so it can be polled while records arrive. Nothing
    // empties the list during a test, so the number only grows.
    int responsesEchoed() {
        std::lock_guard<std::mutex> lock(mutex);
        int count = 0;
        for (const auto& record : echoed)
            count += record.messageType == 3 ? 1 : 0;
        return count;
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    std::unique_ptr<HxVciSim::Simulator> sim;
    Common::ScriptedUiPrompt prompt;
    std::mutex mutex;
    // Guarded by mutex: the callback adds to it and responsesEchoed() reads it.
    std::vector<_HxVciLinDataType> echoed;
};

TEST_F(LdfBindSim, SlaveChannelBoundAndStartedSendsItsResponsesOnce) {
    const QString file = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    HxVciConfigDialog dialog;
    dialog.toggleButton()->click();
    ASSERT_TRUE(store().isDeviceOpened(0));
    // Channel index 1 is LIN2, the slave.
    HxVciLdfBindWidget* bind = dialog.ldfBindWidget(1);
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->bindButton()->toolTip(), QStringLiteral("Bind LDF file"));
    EXPECT_TRUE(bind->fileLabel()->isHidden());

    // Must come before the click, since the import dialog opens and is answered inside it.
    importThroughDialog(file);
    bind->bindButton()->click();
    ASSERT_TRUE(bind->isBound());
    // Binding stores the path and also takes over the file's speed, so 19.2 kbps becomes a rate of
    // 19200.
    auto* lin2 = static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 1));
    EXPECT_EQ(lin2->ldfFile, file);
    EXPECT_EQ(lin2->baudRate, 19200u);
    EXPECT_EQ(dialog.linBaudBox(1)->currentText(), QStringLiteral("19200")); // the announced rate
    EXPECT_EQ(bind->bindButton()->toolTip(), QStringLiteral("Unbind LDF file"));
    EXPECT_EQ(bind->fileLabel()->toolTip(), file);

    // Created before the start, so the outcome cannot be missed.
    QSignalSpy outcome(bind, &HxVciLdfBindWidget::sigConfigureSlaveFinished);
    dialog.linChannelButton(1)->click(); // start LIN2
    ASSERT_EQ(store().channelStatus(0, HxVciProtocolLin, 1), 1);
    // The widget was bound earlier, but the LDF manager's binding belongs to the running channel:
    // it is there after the start and gone after the stop. While it lasts, the bind button is
    // disabled.
    EXPECT_EQ(ldf().getBoundFile(key(1, 2)), file);
    EXPECT_FALSE(bind->bindButton()->isEnabled());
    // lin22's slave nodes publish four frames: each goes out once as a response.
    EXPECT_TRUE(waitUntil([&] { return responsesEchoed() >= 4; }, 5000)) << responsesEchoed();
    EXPECT_TRUE(waitUntil([&] { return outcome.count() > 0; }, 5000));
    EXPECT_EQ(outcome.count(), 1);
    // The signal's single argument is 0 here, in a run that raises no error box.
    EXPECT_EQ(outcome.first(), QList<QVariant>{0});
    EXPECT_EQ(prompt.count(Kind::Critical), 0);

    // Stopping releases the binding and lets the user change the file again.
    dialog.linChannelButton(1)->click(); // stop
    EXPECT_TRUE(ldf().getBindings().empty());
    EXPECT_TRUE(bind->bindButton()->isEnabled());
}

TEST_F(LdfBindSim, EverySlaveResponseIsConfiguredWhenTheDialogClosesRightAfterTheStart) {
    // One response goes out every 50 ms: closing the dialog at once must not
    // cut the list short.
    QTemporaryDir dir;
    const QString file = writeSlaveLdf(dir.filePath(QStringLiteral("slave40.ldf")), 40);
    ASSERT_TRUE(ldf().addLdfFile(file, QString()));
    // File and path are in place before the dialog is built, so the widget starts out bound and no
    // import dialog is needed.
    static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 1))->ldfFile = file;
    // Listens to the responder and not to the bind widget, which is destroyed with the dialog long
    // before the last response.
    QSignalSpy finished(&HxVciLinSlaveResponder::getInstance(), &HxVciLinSlaveResponder::finished);
    {
        HxVciConfigDialog dialog;
        dialog.toggleButton()->click();
        ASSERT_TRUE(dialog.ldfBindWidget(1)->isBound());
        dialog.linChannelButton(1)->click();
        ASSERT_EQ(store().channelStatus(0, HxVciProtocolLin, 1), 1);
        // The list can be built only through the binding made by the start. Its size of 40 shows
        // that the counts below cover the whole file.
        ASSERT_EQ(slaveResponseFrames(ldf(), key(1, 2), HxVciLdfBindWidget::SlaveResponseDelayMs).size(), 40u);
        EXPECT_EQ(finished.count(), 0); // sending has only started
    }
    // The outcome comes once the last response went out.
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }, 15000));
    EXPECT_EQ(finished.count(), 1);
    // The arguments are device 0, channel 1 and result 0; the first two are the pair that
    // isRunning() takes.
    EXPECT_EQ(finished.first(), (QList<QVariant>{0, 1, 0}));
    // The sender reports when it has sent the last response, which may not
    // have reached the simulator yet.
    EXPECT_TRUE(HxTest::countReaches([&] { return sim->counters(0).linTransmits; }, 40));
    // The counter above shows what reached the simulator, this one what came back through the LIN
    // callback.
    EXPECT_TRUE(waitUntil([&] { return responsesEchoed() >= 40; }, 5000)) << responsesEchoed();
    EXPECT_EQ(prompt.count(Kind::Critical), 0);

    // Closing the channel ends what is left of a new start, without an outcome.
    HxVciConfigDialog again;
    again.linChannelButton(1)->click(); // close
    again.linChannelButton(1)->click(); // open: sending again
    EXPECT_TRUE(HxVciLinSlaveResponder::getInstance().isRunning(0, 1));
    again.linChannelButton(1)->click(); // close
    EXPECT_FALSE(HxVciLinSlaveResponder::getInstance().isRunning(0, 1));
    // Delivers events already queued, so an outcome posted by the stopped run would show up in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);

    // The program's shutdown stops every channel's sending before the devices close.
    again.linChannelButton(1)->click(); // open: sending again
    EXPECT_TRUE(HxVciLinSlaveResponder::getInstance().isRunning(0, 1));
    // Ends the sending but leaves the channel open, which is why one more click is needed to close
    // it.
    HxVciLinSlaveResponder::getInstance().stopAll();
    EXPECT_FALSE(HxVciLinSlaveResponder::getInstance().isRunning(0, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    again.linChannelButton(1)->click(); // close
}

// A slave's responses take seconds; however its device closes meanwhile, the
// rest is not sent: no failed sends in the log, and nothing left to reach a
// device opened again under the same index.
TEST_F(LdfBindSim, SlaveResponsesStopWhenTheirDeviceClosesByAnyPath) {
    QTemporaryDir dir;
    const QString file = writeSlaveLdf(dir.filePath(QStringLiteral("slave40.ldf")), 40);
    ASSERT_TRUE(ldf().addLdfFile(file, QString()));
    static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 1))->ldfFile = file;
    HxVciLinSlaveResponder& responder = HxVciLinSlaveResponder::getInstance();
    // Created once for all rounds, so its count has to stay 0 over the three ways of closing.
    QSignalSpy finished(&responder, &HxVciLinSlaveResponder::finished);
    // Each entry closes the device its own way; the text names the failing one in the test output.
    const struct {
        const char* path;
        std::function<void(HxVciConfigDialog&)> close;
    } paths[] = {
        {"device settings dialog", [](HxVciConfigDialog& dialog) { dialog.toggleButton()->click(); }},
        {"main window's close of all devices", [](HxVciConfigDialog&) { manager().closeAllDevices(); }},
        {"lost link", [this](HxVciConfigDialog&) {
             // A failed assertion in here leaves just this lambda; the checks after the call still
             // run.
             ASSERT_TRUE(sim->injectDatagram(0, {})); // ends the link as a vanished device does
             // Closed by itself on its own thread: its index is gone once the close ran.
             ASSERT_TRUE(waitUntil([] { return manager().getDevice(0) && manager().getDevice(0)->deviceIndex() == -1; }));
         }},
    };
    // Every round opens device 0 again, so each way of closing must leave the index usable for the
    // next.
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        HxVciConfigDialog dialog;
        dialog.toggleButton()->click(); // open the device
        ASSERT_TRUE(manager().getDevice(0) && manager().getDevice(0)->isOpen());
        dialog.linChannelButton(1)->click(); // open the slave channel: its responses start
        ASSERT_TRUE(responder.isRunning(0, 1));
        // Starts after the channel is open, so the log check covers the closing and what follows
        // it.
        HxTest::LogCapture log;

        p.close(dialog);
        // Checked before any further events are handled: the sending must have ended by the time
        // the close returns.
        EXPECT_FALSE(responder.isRunning(0, 1));
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.count(), 0) << "a stopped sequence has no outcome";
        EXPECT_FALSE(log.contains("failed"));
        // Also ends each round with the device closed, so the next round's first click opens it.
        manager().closeAllDevices(); // the lost link leaves the device in the table
    }
}

TEST_F(LdfBindSim, MasterSendsNothingAndARoleChangeWhileOpenStillUnbinds) {
    const QString file = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(file, QString()));
    static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 0))->ldfFile = file;
    HxVciConfigDialog dialog;
    dialog.toggleButton()->click();
    HxVciLdfBindWidget* bind = dialog.ldfBindWidget(0);
    ASSERT_TRUE(bind->isBound()); // the saved binding's file is loaded
    dialog.linChannelButton(0)->click();
    // A master channel is bound too, under role 1, but sends no responses of its own.
    EXPECT_EQ(ldf().getBoundFile(key(0, 1)), file);

    // The binding was made under role 1. Looking it up by the current type would try role 2 and
    // leave it behind, so the stop has to find it whatever the type says now.
    store().channelConfig(0, HxVciProtocolLin, 0)->type = QStringLiteral("Slave"); // changed while open
    dialog.linChannelButton(0)->click();
    EXPECT_TRUE(ldf().getBindings().empty());
    EXPECT_EQ(responsesEchoed(), 0);
}

TEST_F(LdfBindSim, ASlaveWithoutSendableResponsesIsReported) {
    // Every slave frame of this file has an identifier above 0x3F: none can
    // go to the device.
    const QString file = HxTest::testDataPath(QStringLiteral("ldf/lin_schedules.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(file, QString()));
    static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 1))->ldfFile = file;
    HxVciConfigDialog dialog;
    dialog.toggleButton()->click();
    // Has to exist before the start, as the message is logged during that click.
    HxTest::LogCapture log;
    dialog.linChannelButton(1)->click();
    EXPECT_TRUE(log.contains("Failed to obtain the slave node LDF file configuration for device 0 channel 1"));
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, QStringLiteral("System exception"));
    EXPECT_EQ(prompt.last(Kind::Critical)->text, QStringLiteral("Failed to configure LIN slave responses"));
    // Failing to set up the responses does not undo the start, so the user still has an open
    // channel after the box.
    EXPECT_EQ(store().channelStatus(0, HxVciProtocolLin, 1), 1); // the channel itself is open
    EXPECT_EQ(responsesEchoed(), 0);
}

TEST_F(LdfBindSim, ASavedFileNoLongerLoadedIsForgottenAndUnbindClears) {
    auto* lin1 = static_cast<HxVciLinChannelConfig*>(store().channelConfig(0, HxVciProtocolLin, 0));
    // Names a file the LDF manager has not loaded, with spaces around the path.
    lin1->ldfFile = QStringLiteral("  /nowhere/gone.ldf ");
    HxVciLdfBindWidget bind;
    // The widget works without the dialog or an open device: setChannel() reads the saved path
    // and, finding no loaded file for it, clears it in the store.
    bind.setChannel(0, 0);
    EXPECT_FALSE(bind.isBound());
    EXPECT_TRUE(lin1->ldfFile.isEmpty());

    const QString file = HxTest::testDataPath(QStringLiteral("ldf/lin21.ldf"));
    ASSERT_TRUE(ldf().addLdfFile(file, QString()));
    lin1->ldfFile = file;
    // The same channel is set again to make the widget read the store anew; this time the file is
    // loaded.
    bind.setChannel(0, 0);
    ASSERT_TRUE(bind.isBound());
    // A bound widget's button unbinds at once, and the saved path goes with it, so the next
    // setChannel() would not bind it again.
    bind.bindButton()->click(); // unbind
    EXPECT_FALSE(bind.isBound());
    EXPECT_TRUE(lin1->ldfFile.isEmpty());

    // A channel that is open disables the widget.
    store().setChannelStatus(0, HxVciProtocolLin, 0, 1);
    bind.setChannel(0, 0);
    EXPECT_FALSE(bind.bindButton()->isEnabled());
    EXPECT_FALSE(bind.fileLabel()->isEnabled());
    // Puts the status back, since no real channel stands behind it.
    store().setChannelStatus(0, HxVciProtocolLin, 0, 0);
}

} // namespace

/*
 * Runs the ECU flashing window against a scripted ECU and a scripted prompt, so complete flash
 * runs happen without hardware or a person at the screen. The fixture opens one CAN channel in the
 * process-wide store, builds the window and replaces its service factory with one that links to
 * the ECU. Tests then click the real buttons, wait on labels or message boxes because a run
 * reports from a worker, and compare what the window shows with the requests the ECU counted. The
 * later tests close the window and check the settings file it leaves, or the error it shows when
 * the file can't be written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <cstring>
#include <random>

#include "HxTestSupport.h"
#include "diag/flash/EcuCanFlashPropertyManager.h"
#include "diag/flash/EcuCanFlashSequenceList.h"
#include "diag/flash/EcuCanFlashStepEditors.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "diag/flash/EcuCanFlashWindow.h"
#include "diag/uds/Service.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "hxcommon/UiPrompt.h"
#include "tests/diag/FlashEcu.h"
#include "vci/HxVciConfigManager.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;
using FlashTestSupport::Bytes;
using FlashTestSupport::FlashEcu;
using FlashTestSupport::flashStep;

namespace {

// The window reads the process-wide channel store and the config folder, so both are reset around
// the tests. Otherwise steps saved by one test would be loaded by the next.
class FlashWindowTest : public ::testing::Test {
protected:
    // The store is filled before the window connects: with exactly one open channel, connecting
    // needs no channel dialog, which connect() checks.
    void SetUp() override {
        QDir("config").removeRecursively();
        auto& store = HxVciConfigManager::getInstance();
        store.clear();
        HxVciDeviceConfig device;
        device.opened = true;
        device.canChannels.resize(1);
        ASSERT_EQ(store.addDevice(0, device), 0);
        store.setChannelStatus(0, 1, 0, 1);
        window = std::make_unique<EcuCanFlashWindow>();
        window->setServiceFactory([this](const UdsSessionConfig& session) {
            // The session arrives as const, so the overrides go into a copy. Everything else in it
            // is what the window's configuration produced.
            UdsSessionConfig quick = session;
            quick.testerPresentInterval = 0;
            quick.N_Ar = 200;
            return std::make_unique<vci::uds::Service>(quick, std::make_unique<DiagTest::ScriptedLink>(ecu.peer()));
        });
    }
    void TearDown() override {
        // The window goes first, while the ECU its factory refers to still exists.
        window.reset();
        HxVciConfigManager::getInstance().clear();
        QDir("config").removeRecursively();
    }

    // Connecting completes inside the click, so no wait is needed. A failed ASSERT here leaves
    // this helper only; the calling test carries on.
    void connect() {
        window->connectionBar()->toggleButton()->click();
        ASSERT_TRUE(window->isConnected());
        EXPECT_EQ(prompt.count(UiPrompt::Kind::Dialog), 0);
    }
    // Writes the steps straight into the configuration, past the list's own add button, so the
    // list has to be told to redraw from it.
    void setSteps(std::vector<FlashStepConfig> steps) {
        window->configuration()->getFlashConfig().steps = std::move(steps);
        window->sequenceList()->refresh();
    }
    // Start is enabled only while connected with no run active, so this is also false after a
    // disconnect.
    bool idle() const { return window->startButton()->isEnabled(); }
    // The "Error" boxes of flash runs (the raw log reports its own missing
    // device in a box of its own: no device is open in these tests).
    std::vector<QString> flashFailures() const {
        // Boxes are kept in the order they were raised, so back() is the latest failure and size()
        // counts the failed runs so far.
        std::vector<QString> texts;
        for (const auto& request : prompt.requests())
            if (request.kind == UiPrompt::Kind::Critical && request.text.startsWith("Flashing failed"))
                texts.push_back(request.text);
        return texts;
    }
    QString label() const { return window->statusLabel()->text(); }

    // Members are destroyed in reverse order, so window must stay last: it uses both the prompt
    // and the ECU.
    ScriptedUiPrompt prompt;
    FlashEcu ecu;
    std::unique_ptr<EcuCanFlashWindow> window;
};

} // namespace

TEST_F(FlashWindowTest, LayoutConnectionAndAnEmptyList) {
    EXPECT_EQ(window->windowTitle(), "ECU Flashing Tool");
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(label(), "Ready");
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_FALSE(window->stopButton()->isEnabled());
    window->startButton()->click(); // no flasher: nothing
    EXPECT_EQ(prompt.requests().size(), 0u);

    connect();
    EXPECT_EQ(label(), "Connected. Ready to flash.");
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_EQ(window->configuration()->getSessionConfig().deviceIndex, 0);
    EXPECT_EQ(window->configuration()->getSessionConfig().channelIndex, 0);

    // An empty list doesn't disable Start; the run itself refuses. The box carries the message
    // with its code, the status label the message alone.
    window->startButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return flashFailures().size() == 1; }));
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Error");
    EXPECT_EQ(flashFailures().back(), "Flashing failed:\nNo flash steps configured (Code: -16068)");
    EXPECT_EQ(label(), "No flash steps configured");
    EXPECT_TRUE(idle());

    window->connectionBar()->toggleButton()->click();
    EXPECT_FALSE(window->isConnected());
    EXPECT_EQ(label(), "Disconnected");
    EXPECT_FALSE(window->startButton()->isEnabled());
}

TEST_F(FlashWindowTest, ARunSucceedsUsesTheEditedSecuritySettingsAndStartsAgain) {
    connect();
    UdsSecurityConfig& security = window->configuration()->getSecurityConfig();
    security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
    // The copy stops one byte short of the array, so the final byte keeps its value and a long
    // path can't run past the end.
    std::strncpy(security.dllPath, HX_SEEDKEY_FIXTURE, sizeof(security.dllPath) - 1);
    // The second argument picks the kind of step: 0 sends the given bytes, 2 does security access,
    // 3 downloads the application, 5 checks the CRC and 6 waits.
    setSteps({flashStep("Session Control", 0, {0x10, 0x02}), flashStep("Security Access", 2), flashStep("ECU Reset", 0, {0x11, 0x01})});
    window->startButton()->click();
    // The controls lock within the click itself, before any event from the worker is handled, so a
    // second click can't start a parallel run.
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->stopButton()->isEnabled());
    EXPECT_FALSE(window->connectionBar()->isEnabled());
    ASSERT_TRUE(HxTest::waitUntil([&] { return prompt.count(UiPrompt::Kind::Information) == 1; }));
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->title, "Success");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Information)->text, "Flashing completed successfully!");
    EXPECT_EQ(label(), "ECU Reset: Flashing Sequence Successful");
    EXPECT_EQ(window->progressBar()->value(), 100);
    // Security access takes two 0x27 requests, one for the seed and one to send the key.
    EXPECT_EQ(ecu.count(0x27), 2);
    // The path was edited through getSecurityConfig(); here it must appear in the flash
    // configuration that the run used.
    EXPECT_STREQ(window->configuration()->getFlashConfig().security.dllPath, HX_SEEDKEY_FIXTURE);
    // The worker has ended by the time the controls unlock.
    EXPECT_TRUE(idle());
    EXPECT_FALSE(window->flasher()->isRunning());

    window->startButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return prompt.count(UiPrompt::Kind::Information) == 2; }));
    // The ECU's counters add up over runs: one reset from the first and one from the second.
    EXPECT_EQ(ecu.count(0x11), 2);
    window->connectionBar()->toggleButton()->click(); // disconnect right after a run
    EXPECT_FALSE(window->isConnected());
}

TEST_F(FlashWindowTest, StopDuringATransferEndsWithTheAbortCode) {
    std::vector<uint8_t> image(200000);
    // The fixed seed gives the same image on every run of the test.
    std::mt19937 random(1);
    for (auto& b : image)
        b = uint8_t(random());
    QDir().mkpath("images");
    QFile file("images/app.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    file.close();
    // The second block is held until Stop is on its way, so a loaded machine
    // cannot finish the transfer before the click.
    std::atomic<int> blocks{0};
    std::atomic<bool> stopping{false};
    ecu.onBlock([&](uint8_t) {
        // Only the call that brings the count to exactly 2 waits; earlier and later blocks pass
        // straight through.
        if (++blocks != 2)
            return;
        // The limit lets the ECU go on after ten seconds even if the test failed before setting
        // the flag, so a failure can't hang the suite.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stopping.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });

    connect();
    window->configuration()->getFlashConfig().appPath = "images/app.bin";
    window->configuration()->getFlashConfig().blockSize = 1026;
    setSteps({flashStep("Download App", 3), flashStep("ECU Reset", 0, {0x11, 0x01})});
    window->startButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return blocks.load() >= 2; }));
    // Must come before the click. Stop returns with the worker already ended, so it would
    // otherwise sit waiting for a block that the ECU is still holding.
    stopping = true;
    window->stopButton()->click();
    // The label still reads this after the worker has ended, because the run's result is delivered
    // later through the event loop.
    EXPECT_EQ(label(), "Stopping...");
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_FALSE(window->flasher()->isRunning());
    ASSERT_TRUE(HxTest::waitUntil([&] { return flashFailures().size() == 1; }));
    EXPECT_EQ(flashFailures().back(), "Flashing failed:\nDownload App failed (Code: -16073)");
    // With at most 1026 bytes to a block, 200000 bytes need at least 195 blocks, so a count below
    // 190 shows the transfer was cut short.
    EXPECT_LT(ecu.count(0x36), 190);
    // The step after the aborted download must not be sent.
    EXPECT_EQ(ecu.count(0x11), 0);
    EXPECT_TRUE(idle());
}

// A delay step waits in slices: Stop returns at once instead of freezing
// every window for the rest of the delay.
TEST_F(FlashWindowTest, StopDuringADelayReturnsAtOnce) {
    connect();
    setSteps({flashStep("Wait", 6, {}, 60000), flashStep("ECU Reset", 0, {0x11, 0x01})});
    window->startButton()->click();
    // The label is the step's name followed by its message, so this text shows that the worker has
    // entered the delay.
    ASSERT_TRUE(HxTest::waitUntil([&] { return label() == "Wait: Wait"; }));
    const auto before = std::chrono::steady_clock::now();
    window->stopButton()->click();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    ASSERT_TRUE(HxTest::waitUntil([&] { return label() == "Aborted by user."; }));
    EXPECT_TRUE(idle());
    // An aborted delay ends with a label only, whereas an aborted download raises a failure box.
    EXPECT_TRUE(flashFailures().empty());
    EXPECT_EQ(ecu.count(0x11), 0);
}

TEST_F(FlashWindowTest, AFailedConnectionAndClosingWritesTheEditedSteps) {
    // The exception's text must come out behind the "Failed to connect: " prefix, and the toggle
    // button must drop back although the click had checked it.
    window->setServiceFactory([](const UdsSessionConfig&) -> std::unique_ptr<vci::uds::Service> {
        throw std::runtime_error("Failed to get VCI device handle.");
    });
    window->connectionBar()->toggleButton()->click();
    EXPECT_FALSE(window->isConnected());
    ASSERT_EQ(prompt.count(UiPrompt::Kind::Critical), 1);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->title, "Connection Error");
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->text, "Failed to connect: Failed to get VCI device handle.");
    EXPECT_FALSE(window->connectionBar()->toggleButton()->isChecked());
    EXPECT_EQ(label(), "Disconnected");

    // The runner replaces the popup and returns the chosen action, here by its position, so the
    // test depends on the order of the menu's entries.
    window->sequenceList()->setMenuRunner([](QMenu& menu) { return menu.actions().at(4); }); // "Delay"
    window->sequenceList()->addButton()->click();
    window->show();
    window->close();
    QFile saved(ecuFlashConfigPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    // A missing key yields an empty array, so a wrong layout fails the size check below before any
    // element is read.
    const QJsonArray steps = root.value("flash").toObject().value("steps").toArray();
    ASSERT_EQ(steps.size(), 1);
    // The name and the 1000 are the defaults of a newly added delay step; nothing was edited.
    EXPECT_EQ(steps.at(0).toObject().value("desc").toString(), "Wait");
    EXPECT_EQ(steps.at(0).toObject().value("delay").toInt(), 1000);
}

// A close whose save fails says so with the file and the reason, still
// closes, and leaves what stood in the file's way as it was.
TEST_F(FlashWindowTest, AFailedSaveOnCloseIsShown) {
    for (auto kind : {HxTest::SaveBlock::FolderIsAFile, HxTest::SaveBlock::FileIsAFolder}) {
        SCOPED_TRACE(HxTest::SaveBlock::name(kind));
        window = std::make_unique<EcuCanFlashWindow>();
        window->show();
        // Put in place after the window is built, so it affects the save on closing and not the
        // loading of settings.
        HxTest::SaveBlock block(ecuFlashConfigPath, kind);
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(
            HxTest::criticalWithReason(prompt, "Unable to save the flash settings to " + ecuFlashConfigPath + ": "));
        EXPECT_TRUE(block.intact());
    }
}

// An entry still being typed when the window closes by its own close button
// (a step's name, or the request identifier field): both are read when an
// entry ends, and the saved settings keep them.
TEST_F(FlashWindowTest, AnEntryStillBeingTypedIsSavedOnClose) {
    // The field is found by a function of the window, so the same case can type into one window
    // and read back from another.
    struct Case {
        const char* entry;
        std::function<QLineEdit*(EcuCanFlashWindow&)> field;
        const char* typed;
    };
    const Case cases[] = {
        {"step name", [](EcuCanFlashWindow& w) { return w.propertyManager()->delayEditor()->nameEdit(); }, "Settle"},
        {"request identifier", [](EcuCanFlashWindow& w) { return w.connectionBar()->requestIdEdit(); }, "7E1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Without this the second case would load the step saved by the first, and the newly added
        // step would not have index 0.
        QFile::remove(ecuFlashConfigPath);
        window = std::make_unique<EcuCanFlashWindow>();
        window->sequenceList()->setMenuRunner([](QMenu& menu) { return menu.actions().at(4); }); // "Delay"
        window->sequenceList()->addButton()->click();
        // Adding a step also selects it, which opens it in the delay editor.
        ASSERT_EQ(window->propertyManager()->delayEditor()->stepIndex(), 0);
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window, and an entry ends through losing that focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QLineEdit* edit = c.field(*window);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        // No Enter or Tab was pressed, so the field still has an unfinished entry at this point.
        window->close();

        EcuCanFlashWindow reopened;
        // The step editor shows the selected step, so the row is selected before its name can be
        // read back.
        reopened.sequenceList()->table()->selectRow(0);
        EXPECT_EQ(c.field(reopened)->text().toStdString(), c.typed);
    }
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), 0);
}

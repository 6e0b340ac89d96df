// The window against a scripted in-process ECU: the worker's service runs
// over a scripted link, the channel store says which channels are open.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>

#include "HxTestSupport.h"
#include "ScriptedPeer.h"
#include "diag/uds/Service.h"
#include "diag/udscan/UdsCanBatchProcessor.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanInteractionWidget.h"
#include "diag/udscan/UdsCanLogViewWidget.h"
#include "diag/udscan/UdsCanRequestManagerWidget.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsCanWindow.h"
#include "diag/udscan/UdsCanWorker.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"

using namespace DiagTest;
using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// Gives a test a clean device store, scripted answers for the prompts and an ECU that replies in
// process. The windows are locals of the tests while `peer`, `prompt` and the flags belong to the
// fixture, so a window and its worker are gone before the objects their service factory refers to.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // A window loads this file when it is built, so a list saved by an earlier test would
        // otherwise show up in the next one.
        QFile::remove(udsCanConfigPath);
        HxVciConfigManager& store = HxVciConfigManager::getInstance();
        store.clear();
        HxVciDeviceConfig device;
        // Two channels, index 0 and 1, so that tests can have one or several open at a time.
        device.canChannels.resize(2);
        ASSERT_EQ(store.addDevice(0, device), 0);
    }
    void TearDown() override { HxVciConfigManager::getInstance().clear(); }

    // Marks channels as open in the store without touching a device. The last argument is the
    // state: 1 for open here, 0 where a later test closes a channel again.
    static void openChannels(std::initializer_list<int> channels) {
        for (int channel : channels)
            HxVciConfigManager::getInstance().setChannelStatus(0, 1, channel, 1);
    }

    // A window whose worker talks to the scripted ECU.
    std::unique_ptr<UdsCanWindow> makeWindow() {
        auto window = std::make_unique<UdsCanWindow>();
        UdsSessionConfig& session = window->configuration()->getSessionConfig();
        // Set after construction, so it overrides whatever the window has loaded from a saved
        // file, and before a connection, when the factory hands the session to the service. Tests
        // that need a request to hang raise it again.
        session.N_Ar = 60;
        session.testerPresentInterval = 0;
        // Runs when a connection is attempted, not here, so a test can flip `failConnect` between
        // two clicks on the same window.
        window->worker()->setServiceFactory([this](const UdsSessionConfig& s) {
            if (failConnect)
                throw std::runtime_error("device 0 is not open");
            return std::make_unique<vci::uds::Service>(s, std::make_unique<ScriptedLink>(peer));
        });
        return window;
    }

    static QString log(UdsCanWindow& window) { return window.interactionWidget()->logView()->toPlainText(); }

    ScriptedUiPrompt prompt;
    // Atomic because the test changes it while the script may be reading it on the worker's side.
    std::atomic<bool> answering{true};
    bool failConnect = false;
    ScriptedPeer peer{[this](const SentFrame& frame, ScriptedPeer& p) {
        // Replies just to single frames on the physical identifier: a zero upper nibble in the
        // first byte marks a single frame. Anything else, or any frame while `answering` is false,
        // meets silence.
        if (frame.id != 0x7E0 || !answering || frame.data.empty() || (frame.data[0] & 0xF0) != 0)
            return;
        // A positive answer is the service plus 0x40 followed by the next request byte. For 10 03
        // the frame starts 02 10 03 and the reply is 02 50 03.
        p.reply(0x7E8, {0x02, uint8_t(frame.data[1] + 0x40), frame.data.size() > 2 ? frame.data[2] : uint8_t(0)});
    }};
};

} // namespace

TEST_F(Window, EntryValidation) {
    auto window = makeWindow();
    EXPECT_EQ(window->windowTitle(), "UDS on CAN Diagnostics");
    EXPECT_FALSE(window->interactionWidget()->requestEdit()->isEnabled());
    // Spaces are dropped before counting: "22 F1 9" leaves five digits, which is odd, so a warning
    // appears and the result is empty.
    EXPECT_TRUE(window->validatePdu("22 F1 9").isEmpty());
    const auto* warning = prompt.last(UiPrompt::Kind::Warning);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->title, "Invalid PDU");
    EXPECT_EQ(warning->text, "Hex PDU must have an even number of characters.");
    EXPECT_EQ(window->validatePdu("22F190"), QByteArray::fromHex("22F190"));
    EXPECT_EQ(window->validatePdu("22 F1 90"), QByteArray::fromHex("22F190"));
    // Blank input also gives an empty result but no warning, as the count of 1 below shows. An
    // empty result alone therefore does not mean that the user was told something.
    EXPECT_TRUE(window->validatePdu("").isEmpty());
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Warning), 1);
}

TEST_F(Window, SingleOpenChannelConnectsWithoutADialogAndSends) {
    openChannels({1});
    auto window = makeWindow();
    // Put there so that the empty log after connecting proves it was cleared, not just that
    // nothing had been written.
    window->interactionWidget()->appendTxRxLog("old line", Qt::black);
    window->connectionWidget()->toggleButton()->click();
    ASSERT_TRUE(window->isConnected());
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Dialog), 0);
    // Titles count channels from one, so channel index 1 appears as CAN2.
    EXPECT_EQ(window->windowTitle(), "UDS on CAN Diagnostics (Dev0/CAN2)");
    EXPECT_TRUE(log(*window).isEmpty()) << "cleared on connection";
    EXPECT_TRUE(window->interactionWidget()->requestEdit()->isEnabled());
    EXPECT_EQ(window->connectionWidget()->toggleButton()->text(), "Disconnect");
    // The scripted ECU has no device behind it: the raw log says so and stays idle.
    ASSERT_NE(prompt.last(UiPrompt::Kind::Critical), nullptr);
    EXPECT_EQ(prompt.last(UiPrompt::Kind::Critical)->text, "Failed to get device handle for Device 0.");
    EXPECT_FALSE(window->logView()->isSubscribed());

    window->interactionWidget()->setRequestMessage("10 03");
    window->interactionWidget()->physicalButton()->click();
    // Looked at before waitUntil gives the result a chance to arrive. The button coming back
    // afterwards is the sign that the request has ended.
    EXPECT_FALSE(window->interactionWidget()->physicalButton()->isEnabled()) << "disabled while in flight";
    ASSERT_TRUE(HxTest::waitUntil([&] { return window->interactionWidget()->physicalButton()->isEnabled(); }));
    // Waits for the text separately, so the test does not depend on whether the button or the log
    // is updated first.
    ASSERT_TRUE(HxTest::waitUntil([&] { return log(*window).contains("Rx: 50 03"); })) << log(*window).toStdString();
    EXPECT_TRUE(log(*window).contains("Tx: 10 03"));

    window->connectionWidget()->toggleButton()->click();
    EXPECT_FALSE(window->isConnected());
    EXPECT_EQ(window->windowTitle(), "UDS on CAN Diagnostics");
    EXPECT_FALSE(window->interactionWidget()->requestEdit()->isEnabled());
}

TEST_F(Window, AbandonedAttemptsPutTheBarBack) {
    openChannels({0, 1});
    auto window = makeWindow();
    // Stands for a user who dismisses the channel picker.
    prompt.onDialog([](QDialog&) { return int(QDialog::Rejected); });
    window->connectionWidget()->toggleButton()->click();
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Dialog), 1) << "several open channels: the picker opens";
    EXPECT_FALSE(window->isConnected());
    // The click itself has already checked the button, so an abandoned attempt must uncheck it, or
    // the bar would look connected without a connection.
    EXPECT_FALSE(window->connectionWidget()->toggleButton()->isChecked());
    EXPECT_EQ(window->connectionWidget()->toggleButton()->text(), "Connect");

    // Leaves channel 1 as the sole open one, so the next click skips the picker and gets as far as
    // creating the service, where `failConnect` makes it throw.
    HxVciConfigManager::getInstance().setChannelStatus(0, 1, 0, 0);
    failConnect = true;
    window->connectionWidget()->toggleButton()->click();
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(window->connectionWidget()->toggleButton()->isChecked());
    // The log line can arrive after the click has returned, hence the wait. Its end is the text of
    // the exception thrown by the factory.
    ASSERT_TRUE(HxTest::waitUntil([&] { return log(*window).contains("Failed to create UDS service: device 0"); }));

    failConnect = false;
    window->connectionWidget()->toggleButton()->click();
    EXPECT_TRUE(window->isConnected()) << "the next click connects";
}

TEST_F(Window, DisconnectDuringABatchAbortsAndStopsIt) {
    openChannels({1});
    auto window = makeWindow();
    // Raised before connecting because the service receives the session when it is created. With
    // 20 seconds to wait, the first request cannot time out during the test, so its end must come
    // from the disconnect.
    window->configuration()->getSessionConfig().N_Ar = 20000;
    UdsCanRequestManagerWidget* list = window->requestManager();
    list->addRequest("10 03");
    list->addRequest("22 F1 90");
    window->connectionWidget()->toggleButton()->click();
    ASSERT_TRUE(list->batchButton()->isEnabled());
    // Silences the ECU before the batch starts, which keeps the first request pending and the
    // second one queued behind it.
    answering = false;
    prompt.answerButton(QMessageBox::Yes);
    list->batchButton()->click();
    ASSERT_EQ(window->batchProcessor()->state(), UdsCanBatchProcessor::Running);
    // Disconnecting before the first frame is out would exercise an idle worker instead of a
    // request in flight.
    ASSERT_TRUE(HxTest::waitUntil([&] { return !peer.sent().empty(); }));

    // Attached before the disconnect, so a finish signal sent during the click is counted too.
    QSignalSpy finished(window->batchProcessor(), &UdsCanBatchProcessor::finished);
    window->connectionWidget()->toggleButton()->click();
    EXPECT_FALSE(window->isConnected());
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(list->batchButton()->isChecked());
    EXPECT_TRUE(list->importButton()->isEnabled());
    EXPECT_EQ(peer.sent().size(), 1u) << "the second request never went out";
    ASSERT_TRUE(HxTest::waitUntil([&] { return log(*window).contains("aborted by a user request"); })) << log(*window).toStdString();
}

TEST_F(Window, CloseSavesTheListAndSettingsAndReopensDisconnected) {
    openChannels({1});
    auto window = makeWindow();
    window->requestManager()->addRequest("22 F1 90");
    window->configuration()->getUiLogConfig().maxLogRows = 4321;
    window->connectionWidget()->toggleButton()->click();
    ASSERT_TRUE(window->isConnected());
    // No explicit save or disconnect follows: close() has to do both.
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isConnected());
    ASSERT_TRUE(QFile::exists(udsCanConfigPath));
    // Closing hides the window without ending its use. Shown again, the same object offers
    // "Connect" and does not resume the old connection.
    window->show();
    EXPECT_EQ(window->connectionWidget()->toggleButton()->text(), "Connect");

    // A second window reads the file while the first still exists, so its single row and the 4321
    // can have come from nowhere but the save.
    auto reopened = makeWindow();
    ASSERT_EQ(reopened->requestManager()->table()->rowCount(), 1);
    EXPECT_EQ(reopened->requestManager()->table()->item(0, 1)->text(), "22 F1 90");
    EXPECT_EQ(reopened->configuration()->getUiLogConfig().maxLogRows, 4321);
}

// A close whose save fails says so with the file and the reason, still
// closes, and leaves what stood in the file's way as it was.
TEST_F(Window, AFailedSaveOnCloseIsShown) {
    for (auto kind : {HxTest::SaveBlock::FolderIsAFile, HxTest::SaveBlock::FileIsAFolder}) {
        SCOPED_TRACE(HxTest::SaveBlock::name(kind));
        auto window = makeWindow();
        window->requestManager()->addRequest("22 F1 90");
        window->show();
        // Put in the way after the window has been built, so it meets the save and not the
        // loading.
        HxTest::SaveBlock block(udsCanConfigPath, kind);
        // close() returns true when the close event was accepted: a failed save must not trap the
        // user in the window.
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(
            HxTest::criticalWithReason(prompt, "Unable to save the UDS settings to " + udsCanConfigPath + ": "));
        EXPECT_TRUE(block.intact());
    }
}

// An entry still being typed when the window closes by its own close button
// (a request list cell with its editor open, or the request identifier
// field): the saved settings keep it.
TEST_F(Window, AnEntryStillBeingTypedIsSavedOnClose) {
    struct Case {
        const char* entry;
        int column; // a request list cell, or -1: the request identifier field
        const char* typed;
    };
    for (const Case& c : {Case{"request name", 0, "Read VIN"}, Case{"request time", 2, "250"},
                          Case{"request identifier", -1, "7E1"}}) {
        SCOPED_TRACE(c.entry);
        // Each round must start without a file. Otherwise the window would load the row saved by
        // the round before, add its own, and the count of 1 would fail.
        QFile::remove(udsCanConfigPath);
        {
            auto window = makeWindow();
            window->requestManager()->addRequest("22 F1 90");
            window->show();
            window->activateWindow();
            // Keyboard focus needs an active window, and without it the typed keys might not reach
            // the editor.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            QLineEdit* edit = window->connectionWidget()->requestIdEdit();
            if (c.column >= 0) {
                QTableWidget* table = window->requestManager()->table();
                table->setCurrentCell(0, c.column);
                table->editItem(table->item(0, c.column));
                // For a cell being edited, indexWidget() returns the open editor. It is null if
                // editItem() did not open one.
                edit = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(0, c.column)));
                ASSERT_NE(edit, nullptr);
            } else {
                edit->setFocus();
            }
            // Typing then replaces the old content instead of adding to it.
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            // Closes with the editor still open, without Enter or a change of focus. Committing
            // the text is thus left to the window's close handling, which has to do it before
            // saving.
            window->close();
        }
        auto reopened = makeWindow();
        ASSERT_EQ(reopened->requestManager()->table()->rowCount(), 1);
        const QString shown = c.column >= 0 ? reopened->requestManager()->table()->item(0, c.column)->text()
                                            : reopened->connectionWidget()->requestIdEdit()->text();
        EXPECT_EQ(shown.toStdString(), c.typed);
    }
}

TEST_F(Window, DestructionWhileARequestIsInFlightEndsTheThread) {
    openChannels({1});
    auto window = makeWindow();
    window->configuration()->getSessionConfig().N_Ar = 20000;
    window->connectionWidget()->toggleButton()->click();
    answering = false;
    window->interactionWidget()->setRequestMessage("10 03");
    window->interactionWidget()->physicalButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return !peer.sent().empty(); }));
    QThread* thread = window->workerThread();
    // Counts on the thread object itself and stays readable after the window has taken the thread
    // down.
    QSignalSpy threadFinished(thread, &QThread::finished);
    window.reset();
    // Checked with no wait in between: the destructor may return only once the thread has ended,
    // even though the silent ECU left a request with a 20 second limit pending.
    EXPECT_EQ(threadFinished.count(), 1);
}

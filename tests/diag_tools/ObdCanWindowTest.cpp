/*
 * Drives the OBD window through its buttons while scripted ECUs answer its requests. The worker
 * lives in another thread and gets its service from a factory the fixture installs, so a click
 * returns first and its result arrives later, which is why the tests wait on texts and row counts.
 * The tests open channels in the process-wide store, connect, and then stream values or read
 * trouble codes. Several checks rest on the ECUs' request list or on requests left unanswered.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>

#include "HxTestSupport.h"
#include "diag/obd/ObdCanWidgets.h"
#include "diag/obd/ObdCanWindow.h"
#include "diag/obd/ObdCanWorker.h"
#include "hxcommon/UiPrompt.h"
#include "tests/diag/ObdEcus.h"
#include "vci/HxVciConfigManager.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;
using ObdTestSupport::Bytes;
using ObdTestSupport::ObdEcus;

namespace {

// The process-wide channel store with `openChannels` open CAN channels on
// device 0.
void openCanChannels(int openChannels) {
    // Device 0 has two channels, of which the first openChannels are opened, so the argument may
    // be 0 to 2. Calling it again starts from an empty store.
    auto& store = HxVciConfigManager::getInstance();
    store.clear();
    HxVciDeviceConfig device;
    device.opened = true;
    device.canChannels.resize(2);
    ASSERT_EQ(store.addDevice(0, device), 0);
    for (int channel = 0; channel < openChannels; ++channel)
        store.setChannelStatus(0, 1, channel, 1);
}

// Opens no channel itself: a test calls openCanChannels() before connect(), since the number of
// open channels decides whether a dialog appears.
class ObdWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<ObdCanWindow>();
        window->worker()->setServiceFactory([this](int device, int channel) {
            connectedTo = {device, channel};
            return ecus.service();
        });
    }
    void TearDown() override {
        // The window is destroyed before the ECUs its factory refers to.
        window.reset();
        HxVciConfigManager::getInstance().clear();
    }

    // Waits for the button's text because the connection is made on the worker's thread. The
    // checked state would not do, as the click sets it at once.
    void connect() {
        window->connectionBar()->button()->click();
        ASSERT_TRUE(HxTest::waitUntil([&] { return window->connectionBar()->button()->text() == "Disconnect"; }));
    }
    // A cell that was never filled has no item; it reads as an empty string, so a comparison fails
    // instead of dereferencing null.
    QString cell(QTableWidget* table, int row, int column) const {
        auto* item = table->item(row, column);
        return item ? item->text() : QString();
    }
    // Searches the second column of each group's children for the hex text, such as "0C". It
    // returns null when nothing matches, and callers use the result directly, so the PID must be
    // in the tree.
    QTreeWidgetItem* pidItem(const QString& pid) const {
        auto* tree = window->pidSelection()->tree();
        for (int g = 0; g < tree->topLevelItemCount(); ++g)
            for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
                if (tree->topLevelItem(g)->child(i)->text(1) == pid)
                    return tree->topLevelItem(g)->child(i);
        return nullptr;
    }
    int obdRequests() const { return int(ecus.requests().size()); }

    ScriptedUiPrompt prompt;
    ObdEcus ecus;
    // Given no answers, so requests to it go unanswered.
    ObdEcus quiet;
    // Starts at a pair that is no real channel, so a match with (0, 0) proves that the factory
    // ran.
    std::pair<int, int> connectedTo{-1, -1};
    std::unique_ptr<ObdCanWindow> window;
};

} // namespace

TEST_F(ObdWindowTest, LayoutAndTheSingleOpenChannelConnectsWithoutADialog) {
    EXPECT_EQ(window->windowTitle(), "OBD-II Diagnostics Tool");
    EXPECT_EQ(window->size(), QSize(800, 600));
    // The worker must not share the window's thread, where a request waiting for an answer would
    // freeze the interface.
    EXPECT_NE(window->worker()->thread(), QThread::currentThread());
    EXPECT_FALSE(window->resultView()->isEnabled());
    EXPECT_FALSE(window->pidSelection()->tree()->isEnabled());
    EXPECT_EQ(window->connectionBar()->button()->text(), "Connect");
    auto* tree = window->pidSelection()->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Engine");
    EXPECT_EQ(tree->topLevelItem(0)->child(3)->text(0), "Runtime since start");
    EXPECT_EQ(tree->topLevelItem(2)->child(1)->text(1), "42");

    openCanChannels(1);
    connect();
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Dialog), 0);
    EXPECT_EQ(connectedTo, std::make_pair(0, 0));
    EXPECT_TRUE(window->resultView()->isEnabled());
    EXPECT_TRUE(window->pidSelection()->tree()->isEnabled());
    EXPECT_TRUE(window->connectionBar()->button()->isChecked());
}

TEST_F(ObdWindowTest, ChannelDialogClosedWithoutAChoiceAndAFailedConnect) {
    // With two open channels the window has to ask. The prompt has no scripted choice, so the
    // dialog closes without one.
    openCanChannels(2);
    window->connectionBar()->button()->click();
    EXPECT_EQ(prompt.count(UiPrompt::Kind::Dialog), 1);
    // Nothing chosen: the bar reads and acts as "Connect" again.
    EXPECT_FALSE(window->connectionBar()->button()->isChecked());
    EXPECT_EQ(window->connectionBar()->button()->text(), "Connect");

    // Creating the link throws, so the failure arises on the worker's thread after the click has
    // returned.
    window->worker()->setServiceFactory([](int device, int channel) {
        return std::make_unique<vci::obd::ObdService>(device, channel, [](const UdsSessionConfig&) -> std::unique_ptr<vci::uds::CanLink> {
            throw std::runtime_error("Failed to get VCI device handle.");
        });
    });
    // Back to a single channel, so the next click goes to the connection attempt without asking.
    openCanChannels(1);
    window->connectionBar()->button()->click();
    EXPECT_TRUE(window->connectionBar()->button()->isChecked()); // the click checked it
    ASSERT_TRUE(HxTest::waitUntil([&] { return !window->connectionBar()->button()->isChecked(); }));
    EXPECT_EQ(window->connectionBar()->button()->text(), "Connect");
    EXPECT_FALSE(window->resultView()->isEnabled());
    EXPECT_FALSE(window->pidSelection()->streamButton()->isEnabled());
}

TEST_F(ObdWindowTest, StreamingShowsOneRowPerPidAndStopsOnDisconnect) {
    // Engine speed is the two data bytes divided by 4: 0x1AF8 gives 1726 and 0x0FA0 gives 1000.
    // Module voltage is in thousandths: 0x30D4 is 12500, shown as 12.50.
    ecus.answer(0x7E8, {0x01, 0x0C}, {0x41, 0x0C, 0x1A, 0xF8});
    ecus.answer(0x7E9, {0x01, 0x0C}, {0x41, 0x0C, 0x0F, 0xA0});
    ecus.answer(0x7E8, {0x01, 0x42}, {0x41, 0x42, 0x30, 0xD4});
    openCanChannels(1);
    connect();

    // Nothing checked: the button turns, the tree locks, nothing is polled.
    auto* stream = window->pidSelection()->streamButton();
    stream->click();
    EXPECT_EQ(stream->text(), "Stop Streaming");
    EXPECT_FALSE(window->pidSelection()->tree()->isEnabled());
    window->resultView()->readVinButton()->click(); // a request behind any tick
    ASSERT_TRUE(HxTest::waitUntil([&] { return window->resultView()->vinLabel()->text() == "VIN: Not Found"; }));
    // The VIN request ran after any polling already queued, so a total of one shows that streaming
    // sent nothing.
    EXPECT_EQ(obdRequests(), 1);
    stream->click();
    EXPECT_TRUE(window->pidSelection()->tree()->isEnabled());

    // Checked in a different order from the one expected below: the selection follows the PIDs,
    // not the clicks.
    pidItem("42")->setCheckState(0, Qt::Checked);
    pidItem("0C")->setCheckState(0, Qt::Checked);
    pidItem("1F")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(window->pidSelection()->selectedPids(), (std::vector<uint8_t>{0x0C, 0x1F, 0x42}));
    stream->click();
    auto* live = window->resultView()->liveTable();
    // Three PIDs are polled but 1F has no scripted answer, and a PID without an answer gets no
    // row.
    ASSERT_TRUE(HxTest::waitUntil([&] { return live->rowCount() == 2; }));
    EXPECT_EQ(cell(live, 0, 0), "Engine RPM");
    // The later of two ECUs answering the same PID shows.
    EXPECT_EQ(cell(live, 0, 1), "1000.00");
    EXPECT_EQ(cell(live, 0, 2), "rpm");
    EXPECT_EQ(cell(live, 0, 3), "0X7E9");
    EXPECT_EQ(cell(live, 1, 0), "Control Module Voltage");
    EXPECT_EQ(cell(live, 1, 1), "12.50");

    window->connectionBar()->button()->click(); // disconnect
    EXPECT_FALSE(stream->isChecked());
    EXPECT_FALSE(stream->isEnabled());
    EXPECT_FALSE(window->pidSelection()->tree()->isEnabled());
    EXPECT_FALSE(window->resultView()->isEnabled());
    // The controls change within the click, but the worker ends its streaming on its own thread,
    // so this needs a wait.
    ASSERT_TRUE(HxTest::waitUntil([&] { return !window->worker()->isStreaming(); }));
    EXPECT_EQ(live->rowCount(), 2); // the table keeps its rows
}

TEST_F(ObdWindowTest, TroubleCodesAreReplacedAndTheLogKeepsAThousandLines) {
    // The byte after 0x43 is the number of codes, then two bytes follow for each. The top two bits
    // pick the letter: 0x0123 is P0123, 0xC156 is U0156 and 0x4303 is C0303. Two codes from one
    // ECU and three from the other make five rows.
    ecus.answer(0x7E8, {0x03}, {0x43, 0x02, 0x01, 0x23, 0xC1, 0x56});
    ecus.answer(0x7EF, {0x03}, {0x43, 0x03, 0x01, 0x01, 0x02, 0x02, 0x43, 0x03});
    openCanChannels(1);
    connect();
    auto* table = window->resultView()->dtcTable();
    window->resultView()->readDtcButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return table->rowCount() == 5; }));
    EXPECT_EQ(cell(table, 0, 0), "P0123");
    EXPECT_EQ(cell(table, 0, 1), "0X7E8");
    EXPECT_EQ(cell(table, 4, 0), "C0303");
    EXPECT_EQ(cell(table, 4, 1), "0X7EF");

    // Connected again to ECUs that stay silent.
    window->worker()->setServiceFactory([&](int, int) { return quiet.service(); });
    // The first click disconnects and the second connects. The new factory takes effect with that
    // second connection.
    window->connectionBar()->button()->click();
    EXPECT_FALSE(window->resultView()->isEnabled());
    window->connectionBar()->button()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return window->resultView()->isEnabled(); }));
    window->resultView()->readDtcButton()->click();
    window->resultView()->clearDtcButton()->click();
    auto* log = window->logView()->view();
    ASSERT_TRUE(HxTest::waitUntil([&] { return log->toPlainText().endsWith("Rx: (Failed/No Response)"); }, 3000))
        << log->toPlainText().toStdString();
    // The five earlier rows must be gone: a read without an answer must not leave old codes
    // looking current.
    EXPECT_EQ(table->rowCount(), 0);

    for (int i = 0; i < 1005; ++i)
        window->logView()->appendLog(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(log->document()->blockCount(), ObdCanLogWidget::kMaxLines);
    EXPECT_TRUE(log->toPlainText().endsWith("line 1004"));
    EXPECT_TRUE(log->toPlainText().startsWith("line 5\n"));
}

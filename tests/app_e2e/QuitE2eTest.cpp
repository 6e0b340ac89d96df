// Quitting with every tool window open: each one saves what the user changed
// and stops its service through its own close before the devices go, the
// event loop ends even though one window refuses its close, and no thread
// of the session is left once the main window is gone.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cstring>

#include "HxTestSupport.h"
#include "HxVciSimulator.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "bridges/psi5/Psi5DataManager.h"
#include "bridges/psi5/ui/Psi5CanWindow.h"
#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/ui/SentCanWindow.h"
#include "collector/ui/CANCollectorWindow.h"
#include "collector/CANCollectorHelper.h"
#include "dbc/DbcManager.h"
#include "dcu/ui/DcuTestWindow.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "diag/flash/EcuCanFlashWindow.h"
#include "diag/obd/ObdCanWindow.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanRequestManagerWidget.h"
#include "diag/udscan/UdsCanWindow.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "monitor/send/HxVciSendWindow.h"
#include "monitor/send/HxVciSendWindowHelper.h"
#include "plot/HxSignalAnalysisWindow.h"
#include "plot/RtPlotSignalManager.h"
#include "resource/HxResources.h"
#include "tests/live_e2e/LiveTestSupport.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

using LiveTest::waitUntil;

namespace {

// Runs the real main window in-process against a simulated device on a loopback network, quits it,
// and judges the result by what is left: files under config/, window visibility, device state and
// threads. The fixture resets the process-wide managers and the config directory before and after
// each test, because both outlive a single window. A test opens windows through the main window's
// actions, edits their state, then calls quitWithYes(), which runs the event loop until the
// application ends it or a timeout does. The files are read only after that loop returns. Deleting
// the main window must be followed by a manual flush of deferred deletes, as no loop is running by
// then.
int threadCount() {
    // Linux lists one directory per live thread of the process here. Without the dot-entry filter
    // the count would be two too high.
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A file that cannot be opened gives the same empty array as an empty file, so callers check
// isEmpty() for both cases.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A window below the main window that will not close.
class StubbornWindow : public QMainWindow {
public:
    // The main window owns this one as its parent, so deleting the main window also destroys it.
    // The window flag keeps it a separate top-level window.
    explicit StubbornWindow(QWidget* parent) : QMainWindow(parent) { setWindowFlag(Qt::Window); }
    int closeAttempts = 0;

protected:
    // An ignored close event makes QWidget::close() return false and leaves the window visible.
    // The counter is what proves that the quit did ask this window.
    void closeEvent(QCloseEvent* event) override {
        ++closeAttempts;
        event->ignore();
    }
};

class QuitE2e : public ::testing::Test {
protected:
    void SetUp() override {
        HxResources::initialize();
        HxVciDevice::setRequestTimeoutMs(5000);
        net.apply();
        store().clear();
        // The path is relative to the working directory, as are the files the tests read back.
        // Leftovers must go before a main window exists, because a new send window fills its rows
        // from a saved file.
        QDir(QStringLiteral("config")).removeRecursively();
        HxVciSim::Options options;
        // Addresses and ports come from the same object that was applied to the application's
        // network settings above, so both ends meet on this process's own loopback range.
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress = net.discoveryAddress;
        options.discoveryPort = net.discoveryPort;
        options.canChannels = 2;
        options.linChannels = 2;
        // The object exists before the assertion below can fail. TearDown() runs even after a
        // fatal failure here and calls sim->stop() without a null check.
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;
    }
    void TearDown() override {
        // Windows go first, while the devices and the simulator still exist. A test that deleted
        // the window itself must have set the pointer to null, which makes this a no-op; otherwise
        // it would be a double delete.
        delete window;
        // Objects released with deleteLater() are normally destroyed by a running event loop. None
        // runs here, so their events are delivered by hand before the devices close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HxVciDeviceManager::getInstance().closeAllDevices();
        sim->stop();
        LdfManager::getInstance().clearLdfFiles();
        DbcManager::getInstance().clearDbcFiles();
        store().clear();
        // The network settings and the request timeout are process-wide, so the values from
        // SetUp() would otherwise carry over into later tests.
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
        HxVciDevice::setRequestTimeoutMs(HxVciDevice::RequestTimeoutMs);
        QDir(QStringLiteral("config")).removeRecursively();
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }
    // Simulated device 0 (two CAN and two LIN channels) open with CAN1 started.
    static void openDeviceWithItsFirstCanChannel() {
        HxVciDeviceConfig device;
        // The channel counts match the simulator's options. A failed assertion in this helper only
        // returns from the helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        device.canChannels.resize(2);
        device.linChannels.resize(2);
        ASSERT_EQ(store().addDevice(0, device), 0);
        HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
        ASSERT_EQ(devices.openDevice(0), 0);
        ASSERT_EQ(devices.openChannel(0, HxVciProtocolCan, 0), 0);
    }
    // "Yes" to the quit question inside the running event loop, as the user
    // quits; false when the loop did not end.
    bool quitWithYes() {
        bool timedOut = false;
        // The zero timer is queued now but fires only once exec() below is running. The answer has
        // to be scripted before close(), since the question is asked during that call.
        QTimer::singleShot(0, window, [&] {
            prompt.answerButton(QMessageBox::Yes);
            window->close();
        });
        QTimer safetyNet; // ends with this call, so it never fires into a later test
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        safetyNet.start(20000);
        // exec() has to be the left operand: timedOut gets its value while the loop runs, so
        // reading it first would always see false. An exit code other than 0 also counts as
        // failure.
        return QCoreApplication::exec() == 0 && !timedOut;
    }
    // The send window the main window's "CAN Send" opens.
    HxVciSendWindow* openCanSendWindow() {
        // The new window is found as the difference between two snapshots, because a set has no
        // order that would tell which member is the latest. If the action adds none, the result is
        // null.
        const QSet<QMainWindow*> before = window->sendWindows();
        window->form().actionCAN_Send->trigger();
        for (QMainWindow* candidate : window->sendWindows())
            if (!before.contains(candidate))
                return qobject_cast<HxVciSendWindow*>(candidate);
        return nullptr;
    }
    template <typename T>
    T* only() {
        // The search covers all descendants. A wrong count is a non-fatal failure, since a
        // function that returns a value cannot use ASSERT; callers therefore assert on null before
        // they use the result.
        const QList<T*> found = window->findChildren<T*>();
        EXPECT_EQ(found.size(), 1);
        return found.isEmpty() ? nullptr : found.front();
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    std::unique_ptr<HxVciSim::Simulator> sim;
    Common::ScriptedUiPrompt prompt;
    // Owned by the fixture. Whoever deletes it earlier must reset it to null for TearDown().
    HXMasterWindow* window = nullptr;
};

TEST_F(QuitE2e, YesSavesEveryToolWindowStopsItsServiceAndEndsTheLoop) {
    const QString dbcFile = HxTest::testDataPath(QStringLiteral("plot/plot_stream.dbc"));
    const QString ldfFile = HxTest::testDataPath(QStringLiteral("ldf/lin22.ldf"));
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbcFile, QStringLiteral("UTF-8")));
    ASSERT_TRUE(LdfManager::getInstance().addLdfFile(ldfFile, QStringLiteral("UTF-8")));
    // Taken after the simulator has started but before a device or window exists. The simulator's
    // own threads are thus in both counts, and only threads of the session can make the later
    // count higher.
    const int threadsBefore = threadCount();

    // One CAN channel open: the UDS window connects to it without asking.
    ASSERT_NO_FATAL_FAILURE(openDeviceWithItsFirstCanChannel());

    window = new HXMasterWindow;
    window->show();
    const HXMasterWindowForm& form = window->form();
    for (QAction* action : {form.actionUDSonCAN, form.actionOBD_Diagnose, form.actionCAN_Collector, form.actionPSI5_CAN_Config, form.actionSENT_CAN_Config,
                            form.actionCAN_Signal, form.actionLIN_Signal, form.actionDCU_Test,
                            form.actionBusLoad_View, form.actionCAN_Send})
        action->trigger();
    // "ECU Flash(CAN)" is disabled in the menu; its slot still opens the window.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "on_actionECU_CAN_Flash_triggered"));

    // A change that each window keeps only through its close.
    auto* uds = only<UdsCanWindow>();
    ASSERT_NE(uds, nullptr);
    // The bytes F1 8C of this request are what the test later looks for in the saved UDS file.
    uds->requestManager()->addRequest(QStringLiteral("22 F1 8C"));
    uds->connectionWidget()->toggleButton()->click();
    ASSERT_TRUE(uds->isConnected());
    auto* flash = only<EcuCanFlashWindow>();
    ASSERT_NE(flash, nullptr);
    // Written straight into the live configuration, with no save call. Finding 4321 in the file
    // later shows that the quit wrote it.
    flash->configuration()->getSessionConfig().N_Ar = 4321;
    auto* collector = only<CANCollectorWindow>();
    ASSERT_NE(collector, nullptr);
    collector->helper()->addModule(VCITool::ModuleTypeVoltage);
    auto* psi5 = only<Psi5CanWindow>();
    ASSERT_NE(psi5, nullptr);
    // Set as a bool here but expected in the file as the number 1, so the text searched for is
    // "store_eep": 1 and not true.
    psi5->dataManager()->config().store_eep = true;
    auto* sent = only<SentCanWindow>();
    ASSERT_NE(sent, nullptr);
    sent->dataManager()->config().channels[3].sent_tick = 777;
    // Both start as null and the loop assigns by window type, with anything that is not LIN going
    // to canAnalysis. Two windows of one type would leave the other pointer null and fail the
    // assertion after the loop.
    QPointer<HxSignalAnalysisWindow> canAnalysis, linAnalysis;
    for (HxSignalAnalysisWindow* analysis : window->findChildren<HxSignalAnalysisWindow*>())
        (analysis->windowType() == HxVciWindowLin ? linAnalysis : canAnalysis) = analysis;
    ASSERT_TRUE(canAnalysis && linAnalysis);
    canAnalysis->manager()->loadDatabase(dbcFile);
    ASSERT_TRUE(canAnalysis->addCanSignal(0x1A0, QStringLiteral("Ramp")));
    linAnalysis->manager()->loadDatabase(ldfFile);
    ASSERT_TRUE(linAnalysis->addLinSignal(0x01, QStringLiteral("InternalLightsRequest")));
    auto* dcu = only<DcuTestWindow>();
    ASSERT_NE(dcu, nullptr);
    // Guards the index 0 access on the next line.
    ASSERT_FALSE(dcu->channelCheckBoxes().isEmpty());
    dcu->channelCheckBoxes()[0]->setChecked(true);
    auto* obd = only<ObdCanWindow>();
    ASSERT_NE(obd, nullptr);
    ASSERT_EQ(window->sendWindows().size(), 1);
    auto* stubborn = new StubbornWindow(window);
    stubborn->show();

    // These raw pointers are used again after the quit, so the test relies on closed tool windows
    // staying alive until the main window is deleted.
    const QList<QMainWindow*> toolWindows{uds, flash, collector, psi5, sent, obd, dcu};
    for (QMainWindow* tool : toolWindows)
        ASSERT_TRUE(tool->isVisible()) << tool->windowTitle().toStdString();

    // Non-fatal on purpose of the checks below: they still report which windows or files were
    // affected when the loop did not end by itself.
    EXPECT_TRUE(quitWithYes()) << "the event loop did not end";

    EXPECT_FALSE(window->isVisible());
    EXPECT_GE(stubborn->closeAttempts, 1);
    for (QMainWindow* tool : toolWindows)
        EXPECT_FALSE(tool->isVisible()) << tool->windowTitle().toStdString();
    EXPECT_FALSE(uds->isConnected());
    EXPECT_FALSE(store().isDeviceOpened(0));

    // Each text is a plain substring of the raw file, not a parsed value, so spacing counts:
    // "store_eep": 1 matches only with the blank after the colon.
    const struct {
        const char* file;
        const char* text;
    } saved[] = {
        {"config/vci/uds_can_config.json", "F1 8C"},
        {"config/vci/ecu_flash_config.json", "4321"},
        {"config/can_collector/modules.json", "modules"},
        {"config/can_psi5/psi5_can_config.json", "\"store_eep\": 1"},
        {"config/can_sent/sent_can_config.json", "777"},
        {"config/can_analysis.json", "Ramp"},
        {"config/lin_analysis.json", "InternalLightsRequest"},
        {"config/vci/dcu_test_config.json", "selected_channels"},
        {"config/vci/can_send.json", ""},
    };
    // Non-fatal checks let one run report every file that is absent or incomplete.
    for (const auto& s : saved) {
        const QByteArray text = readAll(QString::fromLatin1(s.file));
        EXPECT_FALSE(text.isEmpty()) << s.file << " was not written";
        EXPECT_TRUE(text.contains(s.text)) << s.file << " lacks " << s.text << ":\n" << text.toStdString();
    }

    // The program deletes its main window once the loop has ended: every
    // thread the session started is gone with it.
    delete window;
    // Keeps TearDown() from deleting the window a second time.
    window = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Polled for up to 10 seconds, because a thread can take a moment to vanish from the list
    // after its owner is gone. Fewer threads than before is fine too.
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }, 10000))
        << threadCount() << " threads, " << threadsBefore << " before the session";
}

// One periodic row as the user fills it in: identifier, frame format, period,
// checked.
void addPeriodicRow(HxVciSendWindow& send, const char* id, int idFormat, const char* period) {
    HxVciSendWindowHelper& helper = *send.helper();
    const int row = helper.addRow();
    ASSERT_GE(row, 0);
    QTableWidget* table = helper.table();
    table->item(row, HxVciSendWindowHelper::ColId)->setText(QString::fromLatin1(id));
    // The format cell holds a combo box widget, not an item, so it is set by index. The tests use
    // index 1 for 18ff0003, which lies above the 11-bit limit 7ff, and index 0 for 123.
    qobject_cast<QComboBox*>(table->cellWidget(row, HxVciSendWindowHelper::ColIdFormat))->setCurrentIndex(idFormat);
    table->item(row, HxVciSendWindowHelper::ColPeriod)->setText(QString::fromLatin1(period));
    table->item(row, HxVciSendWindowHelper::ColCheck)->setCheckState(Qt::Checked);
}

// The rows of a send file as "id/period", blank-separated.
std::string savedRows(const char* path) {
    QStringList rows;
    // A missing file or invalid JSON gives an empty object, hence no rows and an empty result. A
    // row with id "123" and period 250 becomes "123/250"; a period stored as text instead of a
    // number would show as 0.
    const QJsonObject file = QJsonDocument::fromJson(readAll(QString::fromLatin1(path))).object();
    for (const QJsonValue& row : file.value(QStringLiteral("rows")).toArray())
        rows << row.toObject().value(QStringLiteral("id")).toString() + QLatin1Char('/') +
                    QString::number(row.toObject().value(QStringLiteral("period")).toInt());
    return rows.join(QLatin1Char(' ')).toStdString();
}

// Two CAN send windows sending their own periodic row when the user quits:
// each window's row is on disk, and the next session's two windows get
// their rows back in the order they open.
TEST_F(QuitE2e, TwoCanSendWindowsKeepTheirOwnRowsThroughAQuit) {
    ASSERT_NO_FATAL_FAILURE(openDeviceWithItsFirstCanChannel());

    window = new HXMasterWindow;
    window->show();
    // The opening order decides the file: the first window's row is expected in can_send.json, the
    // second's in can_send_2.json.
    HxVciSendWindow* a = openCanSendWindow();
    HxVciSendWindow* b = openCanSendWindow();
    ASSERT_TRUE(a && b && a != b);
    addPeriodicRow(*a, "18ff0003", 1, "100");
    addPeriodicRow(*b, "123", 0, "250");
    a->periodButton()->click();
    // Scripted right before B starts, because A is already using the device by then and the
    // question comes up during B's click.
    prompt.answerButton(QMessageBox::Yes); // "Device0 is currently being used by other windows ..."
    b->periodButton()->click();
    // The button's caption serves as the sign that periodic sending is running in each window.
    ASSERT_EQ(a->periodButton()->text(), QStringLiteral("Stop Period"));
    ASSERT_EQ(b->periodButton()->text(), QStringLiteral("Stop Period"));
    // Both rows reach the device before the quit.
    const auto sentId = [&](uint32_t id) {
        // Each poll scans the log from the start. Records shorter than the four bytes of the
        // identifier are skipped, so the copy below cannot read past their end.
        for (const auto& record : sim->transmitLog(0)) {
            _HxVciCanDataType head;
            if (record.protocol != HxVciProtocolCan || record.record.size() < 4)
                continue;
            // Copying the bytes avoids reading a 32-bit value through a pointer that may not be
            // aligned for it.
            std::memcpy(&head.id, record.record.data(), sizeof head.id);
            if (head.id == id)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return sentId(0x18ff0003) && sentId(0x123); }, 10000));

    // Fatal here, unlike in the other test: the second session below makes sense only after the
    // first one has really ended.
    ASSERT_TRUE(quitWithYes()) << "the event loop did not end";
    EXPECT_FALSE(store().isDeviceOpened(0));
    EXPECT_EQ(savedRows("config/vci/can_send.json"), "18ff0003/100");
    EXPECT_EQ(savedRows("config/vci/can_send_2.json"), "123/250");
    delete window;
    window = nullptr;
    // The first session is fully destroyed before the next begins, so its windows cannot be
    // mistaken for the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next session: the first window opened gets A's row, the second B's.
    window = new HXMasterWindow;
    window->show();
    HxVciSendWindow* first = openCanSendWindow();
    HxVciSendWindow* second = openCanSendWindow();
    ASSERT_TRUE(first && second);
    // Exactly one row each: a window that also picked up the other's row would show two.
    ASSERT_EQ(first->helper()->table()->rowCount(), 1);
    ASSERT_EQ(second->helper()->table()->rowCount(), 1);
    // Read back from the table cells, so the checks cover what the user would see, including the
    // format and the check mark that savedRows() leaves out.
    const HxVciSendRowCells rowA = first->helper()->rowCells(0);
    const HxVciSendRowCells rowB = second->helper()->rowCells(0);
    EXPECT_EQ(rowA.idText.toStdString(), "18ff0003");
    EXPECT_EQ(rowA.idFormat, 1);
    EXPECT_EQ(rowA.periodText.toStdString(), "100");
    EXPECT_TRUE(rowA.checked);
    EXPECT_EQ(rowB.idText.toStdString(), "123");
    EXPECT_EQ(rowB.idFormat, 0);
    EXPECT_EQ(rowB.periodText.toStdString(), "250");
    EXPECT_TRUE(rowB.checked);
    // The scripted prompt belongs to the fixture, so this count spans both sessions and the quit
    // between them.
    EXPECT_EQ(prompt.count(Common::UiPrompt::Kind::Critical), 0);
}

} // namespace

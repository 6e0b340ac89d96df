// The UDS-on-CAN window on the whole road: the device simulator with two
// simulated ECUs on loopback, the device and channel opened through the
// device manager, the real window offscreen.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>

#include "EcuBusPeer.h"
#include "EcuScript.h"
#include "SimFixture.h"
#include "diag/udscan/UdsCanBatchProcessor.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanInteractionWidget.h"
#include "diag/udscan/UdsCanLogViewModel.h"
#include "diag/udscan/UdsCanLogViewWidget.h"
#include "diag/udscan/UdsCanRequestManagerWidget.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsCanWindow.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciDeviceManager.h"

using Common::ScriptedUiPrompt;
using Common::UiPrompt;

namespace {

// Must stay equal to the ascii text in kEcuScript, which is what the ECUs answer with.
constexpr const char* kVin = "WHXDEMO0000000001";

// Two ECUs on the second CAN channel; the engine answers a routine only
// after a long pending series, so a batch can be caught in flight.
const char* const kEcuScript = R"({
  "device": 0, "channel": 1,
  "bus": {"fd": false, "txDl": 8, "padding": true, "padByte": "0xCC"},
  "ecus": [
    {"name": "engine", "requestId": "0x7E0", "responseId": "0x7E8", "functionalIds": ["0x7DF"],
     "sessions": [1, 2, 3],
     "dids": {"0xF190": {"ascii": "WHXDEMO0000000001"}},
     "security": {"levels": {"1": {"algorithm": "GenerateKeyEx", "seed": "11 22 33 44"}}},
     "rules": [{"request": "31 01 FF 00", "response": "71 01 FF 00 00", "pending": 40, "pendingIntervalMs": 100}]},
    {"name": "gearbox", "requestId": "0x7E1", "responseId": "0x7E9", "functionalIds": ["0x7DF"],
     "dids": {"0xF190": {"ascii": "WHXDEMO0000000001"}}}
  ]
})";

// The bit length follows from the VIN: 17 characters of 8 bits make 136. The key 0xf190 is lower
// case here, while the ECU script writes 0xF190.
const char* const kCatalogue = R"({"dids": {"0xf190": {"text": "VIN", "parameters": [
    {"name": "VIN", "startBit": 0, "bitLength": 136, "dataType": "ascii"}]}}})";

// Holds one simulator, two ECUs and one real window per test. The device and channel are open
// before the window is built, but the window is left unconnected, so a test can still change the
// configuration or fill the request list before it calls connectWindow.
class UdsWindowE2e : public SimFixture {
protected:
    // The order matters: the simulator must run before the ECUs can be attached to it, and the
    // device must be open before its channel. The window comes last, when the files and the
    // channel it works with are in place.
    void SetUp() override {
        SimFixture::SetUp();
        startSim();
        EcuSim::EcuScript script;
        std::string error;
        ASSERT_TRUE(EcuSim::parseEcuScript(kEcuScript, script, &error)) << error;
        m_ecus = EcuSim::attachEcuScript(*m_sim, script);
        HxVciDeviceManager& devices = HxVciDeviceManager::getInstance();
        ASSERT_EQ(devices.openDevice(0), 0);
        ASSERT_EQ(devices.openChannel(0, 1, 1), 0);

        QDir().mkpath("config/vci");
        // Removed before the window exists, so that settings left by an earlier run cannot change
        // the outcome.
        QFile::remove(udsCanConfigPath);
        QFile catalogue(udsPduDefinitionsDefaultPath);
        ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly | QIODevice::Truncate));
        catalogue.write(kCatalogue);
        // Closing flushes the catalogue to disk, so a reader that opens it later finds the whole
        // text.
        catalogue.close();

        m_window = std::make_unique<UdsCanWindow>();
        UdsSessionConfig& session = m_window->configuration()->getSessionConfig();
        // Functional answers are released when the listening window closes.
        session.N_Ar = 300;
        UdsSecurityConfig& security = m_window->configuration()->getSecurityConfig();
        security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
        // The path goes into a fixed character array; the size limit keeps the write inside it and
        // leaves room for the terminating zero.
        std::snprintf(security.dllPath, sizeof(security.dllPath), "%s", HX_SEEDKEY_FIXTURE);
        m_window->resize(1000, 700);
        m_window->show();
    }

    // Takes things down in the reverse order of SetUp: the window goes first, while its device is
    // still open, then the device, then the simulator's peers. GoogleTest also calls this after a
    // failed assertion in SetUp, so m_sim may still be null.
    void TearDown() override {
        m_window.reset();
        HxVciDeviceManager::getInstance().closeAllDevices();
        if (m_sim)
            m_sim->clearPeers(0);
        SimFixture::TearDown();
    }

    QString log() const { return m_window->interactionWidget()->logView()->toPlainText(); }
    // The condition looks at the whole log, so a text that is already there from an earlier
    // request satisfies it at once. Wait for something only the new request can produce.
    bool waitForLog(const QString& text, int timeoutMs = 10000) {
        return HxTest::waitUntil([&] { return log().contains(text); }, timeoutMs);
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The same holds for
    // send.
    void connectWindow() {
        m_window->connectionWidget()->toggleButton()->click();
        ASSERT_TRUE(m_window->isConnected()) << log().toStdString();
    }
    void send(const QString& pdu, bool functional = false) {
        UdsCanInteractionWidget* entry = m_window->interactionWidget();
        // The physical button being enabled serves as the sign that the window can take a new
        // request, also when the functional button is clicked next.
        ASSERT_TRUE(HxTest::waitUntil([&] { return entry->physicalButton()->isEnabled(); }));
        entry->setRequestMessage(pdu);
        (functional ? entry->functionalButton() : entry->physicalButton())->click();
    }
    // The raw log's rows as "Dir id data".
    QStringList rawRows() const {
        // Column 3 of the model is left out, so the expected texts hold just direction, identifier
        // and data.
        const UdsCanLogViewModel* model = m_window->logView()->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->data(model->index(row, 1)).toString() + ' ' + model->data(model->index(row, 2)).toString() +
                        ' ' + model->data(model->index(row, 4)).toString();
        return rows;
    }
    void storeList(const QStringList& pdus, int waitTime) {
        UdsCanRequestManagerWidget* list = m_window->requestManager();
        for (const QString& pdu : pdus) {
            list->addRequest(pdu);
            // Relies on addRequest appending its row at the end. Column 2 holds the wait time as
            // text.
            list->table()->item(list->table()->rowCount() - 1, 2)->setText(QString::number(waitTime));
        }
    }

    // Exists before SetUp runs, as all fixture members do, and so before the window that may ask
    // something.
    ScriptedUiPrompt m_prompt;
    std::shared_ptr<EcuSim::EcuBusPeer> m_ecus;
    std::unique_ptr<UdsCanWindow> m_window;
};

} // namespace

TEST_F(UdsWindowE2e, ReadVinShowsTheDecodedAnswerAndTheTransportFrames) {
    connectWindow();
    EXPECT_EQ(m_prompt.count(UiPrompt::Kind::Dialog), 0) << "the single open channel needs no dialog";
    EXPECT_EQ(m_window->windowTitle(), "UDS on CAN Diagnostics (Dev0/CAN2)");
    EXPECT_TRUE(m_window->logView()->isSubscribed());

    send("22 F1 90");
    // The quotation marks matter: the Rx line shows the answer as hex bytes, so the quoted text
    // can come only from decoding with the catalogue.
    ASSERT_TRUE(waitForLog(QString("\"%1\"").arg(kVin))) << log().toStdString();
    const QString text = log();
    EXPECT_TRUE(text.contains("Tx: 22 F1 90"));
    // 57 48 58 is ASCII for WHX, the start of the VIN.
    EXPECT_TRUE(text.contains("Rx: 62 F1 90 57 48 58")) << text.toStdString();

    // Request, First Frame, the tester's Flow Control, two Consecutive Frames.
    ASSERT_TRUE(HxTest::waitUntil([&] { return rawRows().size() >= 5; })) << rawRows().join('\n').toStdString();
    const QStringList rows = rawRows();
    EXPECT_TRUE(rows[0].startsWith("Tx 000007E0 03 22 F1 90")) << rows[0].toStdString();
    // The length 0x14 is 20 bytes: 62 F1 90 plus 17 VIN characters. The First Frame carries 6 of
    // them, and the other 14 fill two Consecutive Frames of 7, hence sequence numbers 1 and 2
    // below.
    EXPECT_TRUE(rows[1].startsWith("Rx 000007E8 10 14 62 F1 90")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith("Tx 000007E0 30")) << rows[2].toStdString();
    EXPECT_TRUE(rows[3].startsWith("Rx 000007E8 21")) << rows[3].toStdString();
    EXPECT_TRUE(rows[4].startsWith("Rx 000007E8 22")) << rows[4].toStdString();
    const UdsCanLogViewModel* model = m_window->logView()->model();
    // Row 0 is the request, so this checks the colour of sent frames.
    EXPECT_EQ(model->data(model->index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
}

TEST_F(UdsWindowE2e, ASavedListRunsAsABatchWithSecurityAccess) {
    // The list holds only the seed request 27 01. An answer 67 02 in the log therefore means that
    // the batch worked out the key and sent 27 02 by itself.
    storeList({"10 03", "27 01", "22 F1 90"}, 0);
    connectWindow();
    UdsCanRequestManagerWidget* list = m_window->requestManager();
    ASSERT_TRUE(list->batchButton()->isEnabled());
    // The spy has to be connected before the click, or an early signal would not be counted.
    QSignalSpy finished(m_window->batchProcessor(), &UdsCanBatchProcessor::finished);
    // The answer is set up ahead of the click, because the question comes up while the click is
    // being handled.
    m_prompt.answerButton(QMessageBox::Yes);
    list->batchButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }, 20000)) << log().toStdString();
    const QString text = log();
    EXPECT_TRUE(text.contains("Rx: 50 03")) << text.toStdString();
    EXPECT_TRUE(text.contains("Rx: 67 02")) << "the key was accepted: " << text.toStdString();
    EXPECT_TRUE(text.contains(QString("\"%1\"").arg(kVin)));
    // Stops the test on a null pointer before the next line reads through it.
    ASSERT_NE(m_prompt.last(UiPrompt::Kind::Information), nullptr);
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::Information)->text, "All requests have been executed successfully.");
    EXPECT_FALSE(list->batchButton()->isChecked());
}

TEST_F(UdsWindowE2e, FunctionalTesterPresentIsAnsweredByBothEcus) {
    connectWindow();
    send("3E 00", true);
    // The two ECUs may answer in either order, so each identifier gets its own wait. Functional
    // answers carry the sender's identifier in the log, which tells them apart.
    ASSERT_TRUE(waitForLog(" from 0x7E9")) << log().toStdString();
    ASSERT_TRUE(waitForLog(" from 0x7E8")) << log().toStdString();
    EXPECT_TRUE(log().contains("Rx from 0x7E8: 7E 00"));
    EXPECT_TRUE(log().contains("Rx from 0x7E9: 7E 00"));
}

TEST_F(UdsWindowE2e, DisconnectDuringABatchStopsIt) {
    storeList({"31 01 FF 00", "22 F1 90"}, 0);
    connectWindow();
    QSignalSpy finished(m_window->batchProcessor(), &UdsCanBatchProcessor::finished);
    m_prompt.answerButton(QMessageBox::Yes);
    m_window->requestManager()->batchButton()->click();
    // Two raw rows mean the request has gone out and at least one more frame has followed. With 40
    // pending answers 100 ms apart the ECU needs about 4 seconds, which leaves ample time to
    // disconnect before the final answer.
    ASSERT_TRUE(HxTest::waitUntil([&] { return rawRows().size() >= 2; })) << "the pending series runs";
    m_window->connectionWidget()->toggleButton()->click();
    EXPECT_FALSE(m_window->isConnected());
    // An aborted batch reports its end too, and exactly once.
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }));
    ASSERT_TRUE(waitForLog("aborted by a user request")) << log().toStdString();
    EXPECT_FALSE(log().contains("Tx: 22 F1 90")) << "the next request never went out";
    EXPECT_FALSE(m_window->requestManager()->batchButton()->isChecked());
    EXPECT_FALSE(m_window->logView()->isSubscribed()) << "the raw log leaves the device on disconnect";
}

// A picture of the connected window after a few requests, a batch and a
// negative answer (scripts/screenshots.sh draws it under Xvfb).
TEST_F(UdsWindowE2e, ScreenshotAfterASession) {
    storeList({"10 03", "27 01", "22 F1 90"}, 0);
    connectWindow();
    send("22 F1 90");
    ASSERT_TRUE(waitForLog(QString("\"%1\"").arg(kVin)));
    // Writing the VIN is refused, as the script gives the engine no rule for it; this puts the
    // negative answer into the picture.
    send("2E F1 90 00");
    ASSERT_TRUE(waitForLog("Error")) << log().toStdString();
    QSignalSpy finished(m_window->batchProcessor(), &UdsCanBatchProcessor::finished);
    m_prompt.answerButton(QMessageBox::Yes);
    m_window->requestManager()->batchButton()->click();
    ASSERT_TRUE(HxTest::waitUntil([&] { return finished.count() == 1; }, 20000));
    send("3E 00", true);
    ASSERT_TRUE(waitForLog(" from 0x7E9"));
    // Waits for the window to come to rest after the functional request, so the picture does not
    // show it half-way through.
    ASSERT_TRUE(HxTest::waitUntil([&] { return m_window->interactionWidget()->physicalButton()->isEnabled(); }));
    ASSERT_TRUE(HxTest::waitUntil([&] { return rawRows().size() >= 10; }));
    EXPECT_TRUE(HxTest::saveScreenshot(*m_window, "uds_can_window.png"));
}

// The simulator's capture of a session, decoded by tshark's ISO-TP and UDS
// dissectors, holds the same requests and answers, in the same order, as the
// Tx/Rx log.
TEST_F(UdsWindowE2e, TheCaptureDecodesToTheRequestsAndAnswersOfTheLog) {
    const QString tshark = QStandardPaths::findExecutable("tshark");
    if (tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed (Debian package tshark; scripts/install-deps.sh installs it)";
    // Set before connecting, so that no periodic tester present adds messages to the capture
    // besides the three requests below.
    m_window->configuration()->getSessionConfig().testerPresentInterval = 0;
    connectWindow();
    // Starts the capture empty, so that it covers the same exchanges as the log.
    m_ecus->bus().log().clear();
    for (const char* pdu : {"10 03", "22 F1 90", "3E 00"}) {
        send(pdu);
        // Waiting after each request, the last one included, makes sure its answer has arrived
        // before the log and the capture are read.
        ASSERT_TRUE(HxTest::waitUntil([&] { return m_window->interactionWidget()->physicalButton()->isEnabled(); }));
    }

    // (service, answer?) of every Tx and Rx line of the log.
    std::vector<std::pair<int, int>> logged;
    // Takes the direction and the first byte of each line, which is the service identifier.
    const QRegularExpression line(QStringLiteral("\\] (Tx|Rx): ([0-9A-F]{2})"));
    for (auto it = line.globalMatch(log()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int first = m.captured(2).toInt(nullptr, 16);
        // The mask takes the answer bit 0x40 off, so a request and its answer share a number: 0x62
        // & 0x3F is 0x22. The second value keeps the direction, in the form in which the dissector
        // reports service and reply flag.
        logged.emplace_back(m.captured(1) == "Tx" ? first : first & 0x3F, m.captured(1) == "Tx" ? 0 : 1);
    }
    ASSERT_EQ(logged.size(), 6u) << log().toStdString();

    const QString pcap = HxTest::workDir() + "/uds_window_session.pcap";
    std::string error;
    ASSERT_TRUE(EcuSim::writePcap(pcap.toStdString(), m_ecus->bus().log().frames(), &error)) << error;
    QProcess process;
    // The two -d rules chain the dissectors: CAN payload to ISO-TP, ISO-TP payload to UDS. Each
    // frame then prints one line of service and reply flag with a tab between them.
    process.start(tshark, {"-r", pcap, "-d", "can.subdissector,iso15765", "-d", "iso15765.subdissector,uds", "-T",
                           "fields", "-E", "separator=/t", "-E", "occurrence=f", "-e", "uds.sid", "-e", "uds.reply"});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<std::pair<int, int>> decoded;
    for (const QString& row : QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = row.split('\t');
        // Frames without a decoded UDS service, such as Flow Control, leave the first column empty
        // and have no counterpart in the log.
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        // Base 0 lets the prefix decide, so 0x22 and 34 read as the same number.
        decoded.emplace_back(fields[0].toInt(nullptr, 0), fields[1].toInt(nullptr, 0));
    }
    // Comparing the vectors checks number, order and direction of the messages at once.
    EXPECT_EQ(decoded, logged);
}

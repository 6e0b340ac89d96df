/*
 * Joins the tool's widgets, the batch processor and a worker that lives in its own thread.
 * Requests, typed or from a batch, leave through the window's signals and are queued to the
 * worker; its results and log lines come back as signals. Connecting and disconnecting block the
 * GUI thread until the worker has finished the step. The m_connected flag decides whether the send
 * controls may be enabled. Closing stores the settings first and then disconnects.
 */
#include "diag/udscan/UdsCanWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>

#include "diag/udscan/UdsCanBatchProcessor.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanInteractionWidget.h"
#include "diag/udscan/UdsCanLogViewWidget.h"
#include "diag/udscan/UdsCanPduDefinitionsDialog.h"
#include "diag/udscan/UdsCanRequestManagerWidget.h"
#include "diag/udscan/UdsRequestListFormat.h"
#include "diag/udscan/UdsCanSettingsDialog.h"
#include "diag/udscan/UdsCanUiConfiguration.h"
#include "diag/udscan/UdsCanWorker.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

// Settings are loaded before the widgets are built, because these receive the configuration in
// their constructors. The connections come after both the widgets and the worker exist.
UdsCanWindow::UdsCanWindow(QWidget* parent) : QMainWindow(parent) {
    m_configuration = new UdsCanUiConfiguration(this);
    m_configuration->loadSettings();
    m_batch = new UdsCanBatchProcessor(m_configuration, this);
    setupUi();

    m_workerThread = new QThread(this);
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    m_worker = new UdsCanWorker(m_configuration);
    m_worker->moveToThread(m_workerThread);
    // The worker is freed as its thread ends; nothing else deletes it.
    connect(m_workerThread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_workerThread->start(QThread::InheritPriority);

    setupConnections();
    // Sending stays disabled until a channel is connected.
    m_interaction->setUiEnabled(false);
}

// Runs the disconnect while the child widgets still exist, as Qt deletes them only after this
// body. Waiting for the thread also makes sure the worker is done with the configuration, another
// child of the window.
UdsCanWindow::~UdsCanWindow() {
    onDisconnectTriggered();
    if (m_workerThread->isRunning()) {
        m_workerThread->quit();
        // No time limit: a thread object must never be destroyed while its
        // thread runs, and the worker is idle once disconnected.
        m_workerThread->wait();
    }
}

void UdsCanWindow::setupUi() {
    setWindowTitle(tr("UDS on CAN Diagnostics"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/vci_uds.png")));
    resize(800, 600);
    setStyleSheet(QStringLiteral("QPushButton { margin-left: 2px; border: none; background: transparent; "
                                 "padding: 2px; }"
                                 "QPushButton:hover { border: 1px solid lightblue; font-weight: bold; }"
                                 "QPushButton:pressed { background: lightblue; }"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    m_connectionWidget = new UdsCanConnectionWidget(m_configuration, central);
    layout->addWidget(m_connectionWidget, 0);

    auto* vertical = new QSplitter(Qt::Vertical, central);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    m_requestManager = new UdsCanRequestManagerWidget(m_configuration, horizontal);
    m_interaction = new UdsCanInteractionWidget(horizontal);
    horizontal->addWidget(m_requestManager);
    horizontal->addWidget(m_interaction);
    horizontal->setSizes({300, 500});
    m_logView = new UdsCanLogViewWidget(m_configuration, vertical);
    vertical->addWidget(horizontal);
    vertical->addWidget(m_logView);
    vertical->setSizes({360, 240});
    // The stretch of 1 gives all extra height to the splitter, while the connection bar keeps its
    // own.
    layout->addWidget(vertical, 1);
    setCentralWidget(central);
}

void UdsCanWindow::setupConnections() {
    connect(m_connectionWidget, &UdsCanConnectionWidget::connectTriggered, this, &UdsCanWindow::onConnectTriggered);
    connect(m_connectionWidget, &UdsCanConnectionWidget::disconnectTriggered, this,
            &UdsCanWindow::onDisconnectTriggered);
    connect(m_connectionWidget, &UdsCanConnectionWidget::settingsTriggered, this, &UdsCanWindow::onSettingsTriggered);
    connect(m_connectionWidget, &UdsCanConnectionWidget::pduDefinitionsTriggered, this,
            &UdsCanWindow::onPduDefinitionsTriggered);
    connect(m_interaction, &UdsCanInteractionWidget::physicalSendTriggered, this,
            &UdsCanWindow::onPhysicalSendTriggered);
    connect(m_interaction, &UdsCanInteractionWidget::functionalSendTriggered, this,
            &UdsCanWindow::onFunctionalSendTriggered);
    connect(m_interaction, &UdsCanInteractionWidget::addToListTriggered, m_requestManager,
            &UdsCanRequestManagerWidget::addRequest);
    connect(m_requestManager, &UdsCanRequestManagerWidget::pduSelected, m_interaction,
            &UdsCanInteractionWidget::setRequestMessage);
    connect(m_requestManager, &UdsCanRequestManagerWidget::batchExecuteRequested, m_batch,
            &UdsCanBatchProcessor::start);
    connect(m_requestManager, &UdsCanRequestManagerWidget::batchStopRequested, m_batch, &UdsCanBatchProcessor::stop);
    connect(m_batch, &UdsCanBatchProcessor::finished, m_requestManager,
            &UdsCanRequestManagerWidget::onBatchExecutionFinished);
    // Forwards the batch's requests into the window's own signal, so they take the same way to the
    // worker as a typed request.
    connect(m_batch, &UdsCanBatchProcessor::operateSendPhysicalRequest, this,
            &UdsCanWindow::operateSendPhysicalRequest);
    // The worker belongs to another thread, so a signal emitted from the GUI is queued and its
    // slot runs in the worker's event loop. The window never calls the send slots directly.
    connect(this, &UdsCanWindow::operateSendPhysicalRequest, m_worker, &UdsCanWorker::doSendPhysicalRequest);
    connect(this, &UdsCanWindow::operateSendFunctionalRequest, m_worker, &UdsCanWorker::doSendFunctionalRequest);
    connect(m_worker, &UdsCanWorker::physicalRequestResult, this, &UdsCanWindow::onPhysicalRequestResult);
    connect(m_worker, &UdsCanWorker::functionalRequestFinished, this, &UdsCanWindow::onFunctionalRequestFinished);
    // Queued explicitly, so the log widget is touched only from the GUI thread, whichever thread
    // emits the line.
    connect(m_worker, &UdsCanWorker::logMessage, m_interaction, &UdsCanInteractionWidget::appendTxRxLog,
            Qt::QueuedConnection);
    // Connected after the window's own handler for this signal, so the controls are updated before
    // the batch reacts to the result.
    connect(m_worker, &UdsCanWorker::physicalRequestResult, m_batch, &UdsCanBatchProcessor::onPhysicalRequestResult);
}

// Uses the channel directly when the lookup returns true, else lets the user pick one. Both ways
// end in onChannelSelected().
void UdsCanWindow::onConnectTriggered() {
    int device = -1;
    int channel = -1;
    if (HxVciConfigManager::getInstance().findSingleOpenCanChannel(device, channel)) {
        onChannelSelected(device, channel);
    } else {
        HxVciChannelSelectDialog dialog(HxVciWindowCan, HxVciChannelSelectDialog::PickOpenedChannel,
                                        HxVciChannelFilter(), this);
        // Sender and receiver share the GUI thread, so the slot runs during the dialog and
        // m_connected is already settled when it is tested below.
        connect(&dialog, &HxVciChannelSelectDialog::sigChannelSelected, this, &UdsCanWindow::onChannelSelected);
        Common::UiPrompt::instance().execDialog(dialog);
    }
    // An abandoned attempt (dialog cancelled, nothing ticked, no service)
    // puts the bar back, so its next click connects again.
    if (!m_connected)
        m_connectionWidget->setConnected(false);
}

void UdsCanWindow::onChannelSelected(int deviceIndex, int channelIndex) {
    {
        // The inner block releases the lock before the blocking call. Otherwise a worker that
        // needs the records would wait for this thread while this thread waits for the worker.
        const auto lock = m_configuration->lockRecords();
        UdsSessionConfig& session = m_configuration->getSessionConfig();
        session.deviceIndex = deviceIndex;
        session.channelIndex = channelIndex;
    }
    bool connected = false;
    // Runs connectService() in the worker's thread and waits for its result. The worker's event
    // loop must be running, and the call must not come from that thread, or it would wait for
    // itself forever.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { return worker->connectService(); }, Qt::BlockingQueuedConnection,
        &connected);
    if (!connected)
        return;
    // Reached only with an open service; after a failure the title, controls and log stay as they
    // were.
    setConnected(true);
    m_interaction->clearTxRxLog();
    m_logView->subscribeToCanLogs();
}

void UdsCanWindow::setConnected(bool connected) {
    // Placed before the early return, so a call with false stops the batch even if the window
    // already counts as disconnected.
    if (!connected)
        m_batch->stop();
    if (connected == m_connected)
        return;
    if (connected) {
        const UdsSessionConfig session = m_configuration->sessionSnapshot();
        // The channel index counts from 0 but is shown from 1, while the device index is shown as
        // it is: device 0, channel 0 reads Dev0/CAN1.
        setWindowTitle(tr("UDS on CAN Diagnostics (Dev%1/CAN%2)").arg(session.deviceIndex).arg(session.channelIndex + 1));
    } else {
        setWindowTitle(tr("UDS on CAN Diagnostics"));
    }
    m_connected = connected;
    m_requestManager->setBatchEnabled(connected);
    m_connectionWidget->setConnected(connected);
    m_interaction->setUiEnabled(connected);
}

void UdsCanWindow::disconnectWorker() {
    // A request in flight ends at once with the aborted result (its log line
    // and result still go out), then the service closes on its own thread.
    m_worker->abortInFlight();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->disconnectService(); }, Qt::BlockingQueuedConnection);
}

// Can be called repeatedly, and is: closeEvent() runs it and the destructor runs it again, where
// m_connected is false and only the log step is repeated. Results posted while the GUI thread
// blocks in disconnectWorker() are delivered after this method, when the batch is stopped and
// m_connected is false.
void UdsCanWindow::onDisconnectTriggered() {
    if (m_connected) {
        disconnectWorker();
        m_batch->stop();
        setWindowTitle(tr("UDS on CAN Diagnostics"));
        m_connected = false;
        m_requestManager->setBatchEnabled(false);
        m_connectionWidget->setConnected(false);
        m_interaction->setUiEnabled(false);
    }
    m_logView->unsubscribeFromCanLogs();
}

void UdsCanWindow::onSettingsTriggered() {
    UdsCanSettingsDialog dialog(m_configuration, this);
    Common::UiPrompt::instance().execDialog(dialog);
}

void UdsCanWindow::onPduDefinitionsTriggered() {
    UdsCanPduDefinitionsDialog dialog(m_configuration, this);
    Common::UiPrompt::instance().execDialog(dialog);
}

// Turns typed text into bytes: "22 F1 90" becomes the three bytes 22, F1 and 90. An empty result
// means there is nothing to send, either because the text was blank, which passes silently, or
// because a warning was shown.
QByteArray UdsCanWindow::validatePdu(const QString& text) {
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.isEmpty())
        return {};
    // Must come before fromHex(), which accepts an odd count and pairs digits from the end: 22F19
    // would become 02 2F 19.
    if (hasOddHexDigitCount(digits)) {
        Common::UiPrompt::warning(this, tr("Invalid PDU"), oddHexDigitsMessage());
        return {};
    }
    return QByteArray::fromHex(digits.toLatin1());
}

void UdsCanWindow::onPhysicalSendTriggered(QString pdu) {
    const QByteArray bytes = validatePdu(pdu);
    if (bytes.isEmpty())
        return;
    // Disabled before the request leaves, so a second one can't be typed in meanwhile. The
    // worker's result signal enables the controls again, so each request needs one.
    m_interaction->setUiEnabled(false);
    emit operateSendPhysicalRequest(bytes);
}

void UdsCanWindow::onFunctionalSendTriggered(QString pdu) {
    const QByteArray bytes = validatePdu(pdu);
    if (bytes.isEmpty())
        return;
    // Enabled again by onFunctionalRequestFinished(), not by the physical result.
    m_interaction->setUiEnabled(false);
    emit operateSendFunctionalRequest(bytes);
}

void UdsCanWindow::onPhysicalRequestResult(int /*status*/, QByteArray /*response*/) {
    // Uses the flag, not true: the result of an aborted request can arrive after the disconnect
    // and must not enable sending. Batch results pass through here as well.
    m_interaction->setUiEnabled(m_connected);
}

void UdsCanWindow::onFunctionalRequestFinished() {
    m_interaction->setUiEnabled(m_connected);
}

// Saves, then disconnects. A failed save is reported, but the window closes all the same.
void UdsCanWindow::closeEvent(QCloseEvent* event) {
    // A request cell or identifier still being typed is part of the save.
    Common::UiUtils::commitPendingEdits(this);
    // Has to come before saveSettings(), which writes whatever request text the configuration
    // holds at that moment.
    m_requestManager->saveRequests();
    QString reason;
    if (!m_configuration->saveSettings(&reason))
        Common::UiPrompt::critical(this, tr("Error"),
                                   tr("Unable to save the UDS settings to %1: %2").arg(udsCanConfigPath, reason));
    onDisconnectTriggered();
    QMainWindow::closeEvent(event);
}

/*
 * Builds the OBD window and joins its panels to a worker on a second thread. A click becomes a
 * queued call there, and the answer runs back in the window's thread, so widgets are touched from
 * that side alone. The controls start disabled, open when a connection succeeds and close on
 * failure or disconnect. The thread itself runs from construction to destruction, across any
 * number of connections.
 */
#include "diag/obd/ObdCanWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>

#include "diag/obd/ObdCanWidgets.h"
#include "diag/obd/ObdCanWorker.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

ObdCanWindow::ObdCanWindow(QWidget* parent) : QMainWindow(parent)
{
    // Queued signals copy their arguments by meta type, so the vector types must be registered
    // before the first one is sent.
    vci::obd::registerObdMetaTypes();
    setWindowTitle(tr("OBD-II Diagnostics Tool"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/vci_obd.png")));
    resize(800, 600);

    m_workerThread = new QThread(this);
    // Created without a parent because moveToThread() refuses an object that has one. The finished
    // connection below takes the place of parent ownership and deletes the worker when its thread
    // ends.
    m_worker = new ObdCanWorker;
    m_worker->moveToThread(m_workerThread);
    connect(m_workerThread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_workerThread->start(QThread::InheritPriority);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_connectionBar = new ObdCanConnectionWidget(central);
    layout->addWidget(m_connectionBar);
    m_mainSplitter = new QSplitter(Qt::Horizontal, central);
    auto* left = new QSplitter(Qt::Vertical, m_mainSplitter);
    m_pidSelection = new ObdCanPidSelectionWidget(left);
    left->addWidget(m_pidSelection);
    left->setSizes({400});
    auto* right = new QSplitter(Qt::Vertical, m_mainSplitter);
    m_resultView = new ObdCanDtcViewWidget(right);
    m_log = new ObdCanLogWidget(right);
    right->addWidget(m_resultView);
    right->addWidget(m_log);
    right->setSizes({450, 250});
    m_mainSplitter->addWidget(left);
    m_mainSplitter->addWidget(right);
    m_mainSplitter->setSizes({250, 650});
    layout->addWidget(m_mainSplitter);
    setCentralWidget(central);

    connect(m_connectionBar, &ObdCanConnectionWidget::connectTriggered, this, &ObdCanWindow::onConnect);
    connect(m_connectionBar, &ObdCanConnectionWidget::disconnectTriggered, this, &ObdCanWindow::onDisconnect);
    connect(m_resultView, &ObdCanDtcViewWidget::readDtcClicked, m_worker, &ObdCanWorker::doReadDtc, Qt::QueuedConnection);
    connect(m_resultView, &ObdCanDtcViewWidget::clearDtcClicked, m_worker, &ObdCanWorker::doClearDtc, Qt::QueuedConnection);
    connect(m_resultView, &ObdCanDtcViewWidget::readVinClicked, m_worker, &ObdCanWorker::doReadVin, Qt::QueuedConnection);
    // The selection is read here, in the window's thread, and travels as a copy, because the
    // worker must not touch the tree.
    connect(m_pidSelection, &ObdCanPidSelectionWidget::startPidStreaming, this, [this] {
        const std::vector<uint8_t> pids = m_pidSelection->selectedPids();
        ObdCanWorker* worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker, pids] { worker->startPidStreaming(pids); }, Qt::QueuedConnection);
    });
    connect(m_pidSelection, &ObdCanPidSelectionWidget::stopPidStreaming, m_worker, &ObdCanWorker::stopPidStreaming,
            Qt::QueuedConnection);
    connect(m_worker, &ObdCanWorker::connectionResult, this, &ObdCanWindow::onConnectionResult, Qt::QueuedConnection);
    connect(m_worker, &ObdCanWorker::dtcResult, m_resultView, &ObdCanDtcViewWidget::updateDtcs, Qt::QueuedConnection);
    connect(m_worker, &ObdCanWorker::vinResult, m_resultView, &ObdCanDtcViewWidget::updateVehicleInfo, Qt::QueuedConnection);
    connect(m_worker, &ObdCanWorker::pidStreamUpdate, m_resultView, &ObdCanDtcViewWidget::updatePidValues,
            Qt::QueuedConnection);
    connect(m_worker, &ObdCanWorker::logMessage, m_log, &ObdCanLogWidget::appendLog, Qt::QueuedConnection);

    m_pidSelection->setSelectionEnabled(false);
    m_resultView->setEnabled(false);
}

// quit() takes effect once the slot in progress returns, and wait() blocks until then, so a
// request still running delays destruction. Without the wait the QThread child would be destroyed
// while running, which Qt treats as fatal.
ObdCanWindow::~ObdCanWindow()
{
    m_workerThread->quit();
    m_workerThread->wait();
}

// Returns before the connection is tried; the outcome arrives later in onConnectionResult().
void ObdCanWindow::connectTo(int deviceIndex, int channelIndex)
{
    ObdCanWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, deviceIndex, channelIndex] { worker->connectService(deviceIndex, channelIndex); },
        Qt::QueuedConnection);
}

// Uses the channel found by findSingleOpenCanChannel() without asking, and otherwise lets the user
// pick one in a dialog.
void ObdCanWindow::onConnect()
{
    int deviceIndex = -1;
    int channelIndex = -1;
    if (HxVciConfigManager::getInstance().findSingleOpenCanChannel(deviceIndex, channelIndex)) {
        connectTo(deviceIndex, channelIndex);
        return;
    }
    bool chosen = false;
    HxVciChannelSelectDialog dialog(1, HxVciChannelSelectDialog::PickOpenedChannel, HxVciChannelFilter{}, this);
    // Capturing chosen by reference works because the dialog, and with it this connection, ends
    // before the variable does.
    connect(&dialog, &HxVciChannelSelectDialog::sigChannelSelected, this, [this, &chosen](int device, int channel) {
        chosen = true;
        connectTo(device, channel);
    });
    Common::UiPrompt::instance().execDialog(dialog);
    // Closed without a choice: the click that opened the dialog checked the
    // button; put it back so it reads "Connect" and connects next time.
    if (!chosen)
        m_connectionBar->setConnected(false);
}

// A failure also has to reset the bar, since the user's click left the button checked.
void ObdCanWindow::onConnectionResult(bool success)
{
    m_pidSelection->setSelectionEnabled(success);
    m_resultView->setEnabled(success);
    m_connectionBar->setConnected(success);
}

// Updates the controls at once, without waiting for the worker. Disabling the selection during a
// stream also queues stopPidStreaming behind the disconnect, where it merely stops a timer that is
// already stopped.
void ObdCanWindow::onDisconnect()
{
    QMetaObject::invokeMethod(m_worker, &ObdCanWorker::disconnectService, Qt::QueuedConnection);
    m_pidSelection->setSelectionEnabled(false);
    m_resultView->setEnabled(false);
    m_connectionBar->setConnected(false);
}

void ObdCanWindow::closeEvent(QCloseEvent* event)
{
    onDisconnect();
    event->accept();
}

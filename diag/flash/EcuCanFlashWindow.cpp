/*
 * Drives one flashing session from the GUI thread. Choosing a channel creates the service and a
 * flasher on top of it; starting hands the flasher a private copy of the flash record and locks
 * the editing controls; status reports then come back through the event loop until a final one
 * unlocks them. The flasher keeps a plain pointer to the service, so on disconnect the flasher has
 * to go first. Stopping and disconnecting wait for the worker thread, which works because its
 * reports are posted and never wait for this window.
 */
#include "diag/flash/EcuCanFlashWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "diag/flash/EcuCanFlashPropertyManager.h"
#include "diag/flash/EcuCanFlashSequenceList.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"
#include "diag/uds/Service.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanLogViewWidget.h"
#include "diag/udscan/UdsCanSettingsDialog.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "vci/HxVciConfigManager.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

EcuCanFlashWindow::EcuCanFlashWindow(QWidget* parent) : QMainWindow(parent), m_config(new EcuCanFlashUiConfiguration(this))
{
    // Loaded before the child widgets are built, since they are handed this configuration. The
    // result is not needed: on false the records simply keep the values they had.
    m_config->loadSettings();
    // Only stored here and called when a channel is chosen, so a factory set after construction
    // still takes effect for the next connection.
    m_serviceFactory = [](const UdsSessionConfig& session) { return std::make_unique<vci::uds::Service>(session); };

    setWindowTitle(tr("ECU Flashing Tool"));
    resize(800, 600);
    setWindowIcon(QIcon(QStringLiteral(":/resource/electronics.png")));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    auto* top = new QHBoxLayout;
    m_connectionBar = new UdsCanConnectionWidget(m_config, central);
    top->addWidget(m_connectionBar);
    top->addStretch();
    m_startButton = new QPushButton(QIcon(QStringLiteral(":/resource/start.png")), tr("Start Flash"), central);
    m_stopButton = new QPushButton(QIcon(QStringLiteral(":/resource/stop.png")), tr("Stop"), central);
    m_stopButton->setEnabled(false);
    top->addWidget(m_startButton);
    top->addWidget(m_stopButton);
    layout->addLayout(top);

    auto* statusBox = new QGroupBox(tr("Status"), central);
    auto* statusLayout = new QHBoxLayout(statusBox);
    m_statusLabel = new QLabel(tr("Ready"), statusBox);
    m_statusLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_progress = new QProgressBar(statusBox);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    statusLayout->addWidget(m_statusLabel, 1);
    statusLayout->addWidget(m_progress, 3);
    layout->addWidget(statusBox);

    auto* vertical = new QSplitter(Qt::Vertical, central);
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    m_sequenceList = new EcuCanFlashSequenceList(m_config, horizontal);
    m_propertyManager = new EcuCanFlashPropertyManager(m_config, horizontal);
    horizontal->addWidget(m_sequenceList);
    horizontal->addWidget(m_propertyManager);
    horizontal->setStretchFactor(0, 1);
    horizontal->setStretchFactor(1, 2);
    m_rawLog = new UdsCanLogViewWidget(m_config, vertical);
    vertical->addWidget(horizontal);
    vertical->addWidget(m_rawLog);
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);
    layout->addWidget(vertical, 1);
    setCentralWidget(central);

    connect(m_connectionBar, &UdsCanConnectionWidget::settingsTriggered, this, &EcuCanFlashWindow::onSettingsTriggered);
    connect(m_connectionBar, &UdsCanConnectionWidget::connectTriggered, this, &EcuCanFlashWindow::onConnectTriggered);
    connect(m_connectionBar, &UdsCanConnectionWidget::disconnectTriggered, this, &EcuCanFlashWindow::onDisconnectTriggered);
    connect(m_startButton, &QPushButton::clicked, this, &EcuCanFlashWindow::onStartFlashClicked);
    connect(m_stopButton, &QPushButton::clicked, this, &EcuCanFlashWindow::onStopFlashClicked);
    // The list and the editors are tied together only by these two connections: a selection picks
    // the step to edit, and an edit makes the list refresh its names.
    connect(m_sequenceList, &EcuCanFlashSequenceList::stepSelected, m_propertyManager, &EcuCanFlashPropertyManager::setStep);
    connect(m_propertyManager, &EcuCanFlashPropertyManager::stepChanged, m_sequenceList, &EcuCanFlashSequenceList::updateStepNames);

    // Comes last because it touches the buttons, the list, the editors and the connection bar,
    // which must all exist by now.
    setIdleState();
}

// The child widgets are still alive here, as the base class deletes them later, so the slots may
// use them. Going through the disconnect slot also fixes the order of destruction: flasher, then
// service.
EcuCanFlashWindow::~EcuCanFlashWindow()
{
    onStopFlashClicked();
    onDisconnectTriggered();
}

// Derives the Start button from m_connected, so callers must update that flag first. Used after
// construction, after a disconnect and after the final report of a run.
void EcuCanFlashWindow::setIdleState()
{
    m_startButton->setEnabled(m_connected);
    m_stopButton->setEnabled(false);
    m_sequenceList->setEditable(true);
    m_propertyManager->setEnabled(true);
    m_connectionBar->setEnabled(true);
}

void EcuCanFlashWindow::onConnectTriggered()
{
    int deviceIndex = -1;
    int channelIndex = -1;
    // With a single open CAN channel there is nothing to choose, so the dialog is skipped.
    if (HxVciConfigManager::getInstance().findSingleOpenCanChannel(deviceIndex, channelIndex)) {
        onChannelSelected(deviceIndex, channelIndex);
        return;
    }
    HxVciChannelSelectDialog dialog(1, HxVciChannelSelectDialog::PickOpenedChannel, HxVciChannelFilter{}, this);
    connect(&dialog, &HxVciChannelSelectDialog::sigChannelSelected, this, &EcuCanFlashWindow::onChannelSelected);
    Common::UiPrompt::instance().execDialog(dialog);
    // Still unconnected means the dialog was cancelled or the connection failed; the bar is put
    // back to its disconnected state either way.
    if (!m_connected)
        m_connectionBar->setConnected(false);
}

void EcuCanFlashWindow::onChannelSelected(int deviceIndex, int channelIndex)
{
    // A reference into the configuration, so the chosen indexes are kept there and go into the
    // file with the next save.
    UdsSessionConfig& session = m_config->getSessionConfig();
    session.deviceIndex = deviceIndex;
    session.channelIndex = channelIndex;
    try {
        m_service = m_serviceFactory(session);
        m_flasher = std::make_unique<EcuCanFlasher>(m_service.get());
        // Runs on the flasher's worker thread during a run. The status is copied because the
        // reference points at the flasher's own record, which the worker goes on changing. From
        // another thread, Qt's automatic connection queues the call, and a call still queued when
        // the window is destroyed is dropped.
        m_flasher->setStatusCallback([this](const EcuCanFlashStatus& status) {
            const EcuCanFlashStatus copy = status;
            QMetaObject::invokeMethod(this, [this, copy] { onFlashStatusUpdated(copy); }, Qt::AutoConnection);
        });
    } catch (const std::exception& error) {
        Common::UiPrompt::critical(this, tr("Connection Error"), tr("Failed to connect: %1").arg(QString::fromUtf8(error.what())));
        // Either object may be missing at this point; the disconnect slot copes with that and
        // resets the controls too.
        onDisconnectTriggered();
        return;
    }
    m_connected = true;
    m_connectionBar->setConnected(true);
    m_rawLog->subscribeToCanLogs();
    m_startButton->setEnabled(true);
    m_statusLabel->setText(tr("Connected. Ready to flash."));
}

void EcuCanFlashWindow::onDisconnectTriggered()
{
    // The abort returns only after the worker has ended, so nothing uses the service when it is
    // released below.
    if (m_flasher && m_flasher->isRunning())
        m_flasher->abort();
    m_flasher.reset();
    m_service.reset();
    // Cleared before setIdleState, which would otherwise enable Start again.
    m_connected = false;
    m_connectionBar->setConnected(false);
    m_rawLog->unsubscribeFromCanLogs();
    m_startButton->setEnabled(false);
    m_stopButton->setEnabled(false);
    m_statusLabel->setText(tr("Disconnected"));
    setIdleState();
}

void EcuCanFlashWindow::onSettingsTriggered()
{
    UdsCanSettingsDialog dialog(m_config, this);
    Common::UiPrompt::instance().execDialog(dialog);
}

void EcuCanFlashWindow::onStartFlashClicked()
{
    // Also covers the time before any connection, when there is no flasher.
    if (!m_flasher || m_flasher->isRunning())
        return;
    // The security step runs with the settings the user edits in the
    // Settings dialog, not a copy in the file that no screen shows.
    UdsFlashConfig flash;
    {
        auto lock = m_config->lockRecords();
        m_config->getFlashConfig().security = m_config->getSecurityConfig();
        flash = m_config->getFlashConfig();
    }
    // The worker reads its configuration without a lock, so the copy must be in place before
    // start().
    m_flasher->setConfig(flash);
    m_startButton->setEnabled(false);
    m_stopButton->setEnabled(true);
    m_sequenceList->setEditable(false);
    m_propertyManager->setEnabled(false);
    m_connectionBar->setEnabled(false);
    m_progress->setValue(0);
    // Set before start(): the first report is queued and handled after this slot returns, so it
    // replaces this text and not the other way round.
    m_statusLabel->setText(tr("Starting..."));
    m_flasher->start();
}

void EcuCanFlashWindow::onStopFlashClicked()
{
    if (!m_flasher)
        return;
    // Blocks until the worker has ended. Reports posted meanwhile are handled after this slot
    // returns, so the last of them replaces "Stopping..." and restores the controls.
    m_flasher->abort();
    m_statusLabel->setText(tr("Stopping..."));
    m_stopButton->setEnabled(false);
}

// Runs for each report, in posting order. One may arrive after a disconnect has already released
// the flasher, which is why the pointer is tested before waiting.
void EcuCanFlashWindow::onFlashStatusUpdated(const EcuCanFlashStatus& status)
{
    // The cast drops the fraction: the second of three steps starts at 33.3 and shows as 33.
    m_progress->setValue(static_cast<int>(status.progress));
    const QString message = QString::fromStdString(status.message);
    m_statusLabel->setText(status.stepName.empty() ? message
                                                   : tr("%1: %2").arg(QString::fromStdString(status.stepName), message));
    const bool final = status.state == EcuCanFlashStatus::Succeeded || status.state == EcuCanFlashStatus::Failed
        || status.state == EcuCanFlashStatus::Aborted;
    if (!final)
        return;
    // The final report comes just before the worker ends: wait for it, so
    // that "Start Flash" is never enabled while a click would be ignored.
    if (m_flasher)
        m_flasher->waitForEnd();
    // Done before the message boxes, so the controls do not stay locked until the user dismisses
    // one.
    setIdleState();
    if (status.state == EcuCanFlashStatus::Succeeded)
        Common::UiPrompt::information(this, tr("Success"), tr("Flashing completed successfully!"));
    else if (status.state == EcuCanFlashStatus::Failed)
        Common::UiPrompt::critical(this, tr("Error"), tr("Flashing failed:\n%1 (Code: %2)").arg(message).arg(status.code));
    else
        m_statusLabel->setText(tr("Aborted by user."));
}

void EcuCanFlashWindow::closeEvent(QCloseEvent* event)
{
    // Step fields and identifiers are read when an entry ends: one still
    // being typed ends here, before the save.
    Common::UiUtils::commitPendingEdits(this);
    QString reason;
    if (!m_config->saveSettings(&reason))
        Common::UiPrompt::critical(this, tr("Error"),
                                   tr("Unable to save the flash settings to %1: %2").arg(ecuFlashConfigPath, reason));
    // The window closes even when the save failed; the user has then seen the reason.
    QMainWindow::closeEvent(event);
}

/*
 * Runs a durability test script on chosen CAN channels and shows the engine's output as a
 * coloured, timestamped log. Starting a test reads the script from disk, binds it to each ticked
 * channel and starts the shared engine, whose log, error and finish signals come back through
 * queued connections. Log lines first collect in a mutex-guarded list, and a timer moves them into
 * the view in batches. The script path and ticked channels are restored in the constructor and
 * written back when the window closes. The script path lives in its read-only line edit and the
 * channel keys in check box properties, with no separate model behind them.
 */
#include "dcu/ui/DcuTestWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "common/log/HxLog.h"
#include "dcu/DcuTestDataManager.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuDashboardWindow.h"
#include "dcu/ui/DcuTestConfigDialog.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/UiPrompt.h"
#include "vci/HxVciConfigManager.h"

using Common::UiPrompt;

namespace {

// The name becomes the Qt object name, so the button can be found with findChild independently of
// its translated text.
QPushButton* toolButton(QWidget* parent, const QString& text, QStyle::StandardPixmap icon, const char* name) {
    auto* button = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// One block of the log view: a line's first block carries the flush time.
struct LogBlock {
    bool first;
    QString text;
    QColor color;
};

} // namespace

// The path is relative, so the settings are looked up below the process's current directory.
QString DcuTestWindow::configFilePath() { return QStringLiteral("config/vci/dcu_test_config.json"); }

// The order of the calls matters. setupUi creates the widgets that the connections and check boxes
// need, and the boxes must exist before loadConfig can tick them. Messages logged on the way just
// wait in the pending list until the event loop runs and the flush timer fires.
DcuTestWindow::DcuTestWindow(QWidget* parent)
    : QMainWindow(parent),
      engine(DCUTest::DcuTestEngine::getInstance()),
      dataManager(DCUTest::DcuTestDataManager::getInstance()),
      channelStore(HxVciConfigManager::getInstance()) {
    setWindowTitle(tr("DCU Durability Test"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/vci/dcu_test.png")));
    setMinimumSize(850, 650);
    setupUi();
    setupConnections();
    initChannelCheckBoxes();
    flushTimer = new QTimer(this);
    flushTimer->setInterval(FlushIntervalMs);
    connect(flushTimer, &QTimer::timeout, this, &DcuTestWindow::onUiUpdateTimerOut);
    flushTimer->start();
    appendLog(QStringLiteral("Welcome to DCU Durability Test."), QColor(Qt::blue));
    loadConfig();
    updateRunState(false);
}

DcuTestWindow::~DcuTestWindow() {
    // The engine comes from getInstance and is not owned here, so it is stopped but not deleted.
    // closeEvent also stops a run, but a window destroyed without being closed does not pass
    // through it.
    if (engine->isRunning())
        engine->stop();
    delete dashboard; // a top-level window of ours without a parent
}

void DcuTestWindow::setupUi() {
    auto* central = new QWidget(this);
    auto* main = new QVBoxLayout(central);
    main->setSpacing(5);
    main->setContentsMargins(5, 5, 5, 5);

    auto* buttonRow = new QWidget(central);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    startStopButton = toolButton(buttonRow, tr("Start Test"), QStyle::SP_MediaPlay, "startStopButton");
    dashboardButton = toolButton(buttonRow, tr("Dashboard"), QStyle::SP_DesktopIcon, "dashboardButton");
    clearLogButton = toolButton(buttonRow, tr("Clear Log"), QStyle::SP_DialogResetButton, "clearLogButton");
    exportLogButton = toolButton(buttonRow, tr("Export Log"), QStyle::SP_DialogSaveButton, "exportLogButton");
    logDirButton = toolButton(buttonRow, tr("Error Logs Folder"), QStyle::SP_DirIcon, "logDirButton");
    for (QPushButton* b : {startStopButton, dashboardButton, clearLogButton, exportLogButton, logDirButton})
        buttons->addWidget(b);
    buttons->addStretch();
    main->addWidget(buttonRow, 0);

    scriptGroup = new QGroupBox(tr("Test Script"), central);
    auto* scriptLayout = new QHBoxLayout(scriptGroup);
    importButton = new QPushButton(tr("Import..."), scriptGroup);
    importButton->setObjectName(QStringLiteral("importScriptButton"));
    configureButton = new QPushButton(tr("Configure..."), scriptGroup);
    configureButton->setObjectName(QStringLiteral("configureButton"));
    scriptPathEdit = new QLineEdit(scriptGroup);
    scriptPathEdit->setObjectName(QStringLiteral("scriptPathEdit"));
    scriptPathEdit->setReadOnly(true);
    scriptPathEdit->setPlaceholderText(tr("<No script loaded>"));
    scriptLayout->addWidget(importButton);
    scriptLayout->addWidget(configureButton);
    scriptLayout->addWidget(scriptPathEdit, 1);
    main->addWidget(scriptGroup, 0);

    channelGroup = new QGroupBox(tr("Test Channels"), central);
    channelLayout = new QHBoxLayout(channelGroup);
    channelLayout->setSpacing(15);
    channelLayout->setAlignment(Qt::AlignLeft);
    main->addWidget(channelGroup, 0);

    auto* logGroup = new QGroupBox(tr("Test Logs"), central);
    auto* logLayout = new QVBoxLayout(logGroup);
    logEdit = new QTextEdit(logGroup);
    logEdit->setObjectName(QStringLiteral("logView"));
    logEdit->setReadOnly(true);
    // The document itself drops blocks from the top once it exceeds this limit, independently of
    // the batch trimming in onUiUpdateTimerOut. Setting a limit also turns off the document's undo
    // history.
    logEdit->document()->setMaximumBlockCount(MaxBlocks);
    logLayout->addWidget(logEdit);
    // The log is the one row with a stretch factor, so it takes the spare height when the window
    // grows.
    main->addWidget(logGroup, 1);
    setCentralWidget(central);
}

void DcuTestWindow::setupConnections() {
    connect(dashboardButton, &QPushButton::clicked, this, &DcuTestWindow::onShowDashboardClicked);
    connect(startStopButton, &QPushButton::clicked, this, &DcuTestWindow::onStartStopTestClicked);
    connect(clearLogButton, &QPushButton::clicked, this, &DcuTestWindow::onClearLogClicked);
    connect(exportLogButton, &QPushButton::clicked, this, &DcuTestWindow::onExportLogClicked);
    connect(logDirButton, &QPushButton::clicked, this, &DcuTestWindow::onOpenLogDirClicked);
    connect(importButton, &QPushButton::clicked, this, &DcuTestWindow::onImportScriptClicked);
    connect(configureButton, &QPushButton::clicked, this, &DcuTestWindow::onConfigureClicked);
    // Queued delivery runs these handlers later from the window's event loop, even if the engine
    // emits from another thread. They may therefore touch widgets, and handleAllTestsFinished can
    // call engine->stop() without being inside the engine's emit.
    connect(engine, &DCUTest::DcuTestEngine::sigLogMessage, this, &DcuTestWindow::handleEngineLog,
            Qt::QueuedConnection);
    connect(engine, &DCUTest::DcuTestEngine::sigTestError, this, &DcuTestWindow::handleEngineError,
            Qt::QueuedConnection);
    connect(engine, &DCUTest::DcuTestEngine::sigAllTestsFinished, this, &DcuTestWindow::handleAllTestsFinished,
            Qt::QueuedConnection);
}

// Builds one check box for every CAN channel whose status is not 0. It needs channelGroup and
// channelLayout from setupUi. The list is not refreshed on a script import or a test start.
void DcuTestWindow::initChannelCheckBoxes() {
    for (int device : channelStore.deviceIndexes()) {
        const int count = channelStore.canChannelCount(device);
        for (int channel = 0; channel < count; ++channel) {
            if (channelStore.channelStatus(device, 1, channel) == 0)
                continue;
            auto* box = new QCheckBox(DCUTest::channelKeyToText(device, channel), channelGroup);
            // The key travels with the box as an int property. Loading, saving and binding all
            // identify the channel by this property, while the box text is for display, so the
            // property name must stay the same in all of them.
            box->setProperty("channelKey", int(DCUTest::makeChannelKey(device, channel)));
            channelLayout->addWidget(box);
            channelBoxes.append(box);
        }
    }
}

QString DcuTestWindow::scriptPath() const { return scriptPathEdit->text(); }

// ---- configuration file ---------------------------------------------------------------

void DcuTestWindow::loadConfig() {
    // A settings file that cannot be opened, as on a first run, leaves the defaults: no script and
    // no ticked channels.
    QFile file(configFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        // The close writes this file anew: keep what the user had.
        Common::keepDamagedCopyLogged(configFilePath(), bytes);
    // For damaged content this object is empty, so the code below selects nothing and needs no
    // separate error path.
    const QJsonObject object = document.object();
    if (object.contains(QStringLiteral("script_path")))
        selectScript(object.value(QStringLiteral("script_path")).toString());
    // Stored keys are matched against the boxes that exist now. A key whose channel has no box has
    // no effect, and the next save leaves it out because saveConfig goes through the boxes.
    QSet<int> selected;
    for (const QJsonValue& value : object.value(QStringLiteral("selected_channels")).toArray())
        selected.insert(value.toInt());
    for (QCheckBox* box : channelBoxes)
        if (selected.contains(box->property("channelKey").toInt()))
            box->setChecked(true);
}

// Returns false when the file could not be written. The reason must not be null, since the failure
// path dereferences it for the log.
bool DcuTestWindow::saveConfig(QString* reason) {
    QJsonObject object;
    object.insert(QStringLiteral("script_path"), scriptPathEdit->text());
    QJsonArray selected;
    for (QCheckBox* box : channelBoxes)
        if (box->isChecked())
            selected.append(box->property("channelKey").toInt());
    object.insert(QStringLiteral("selected_channels"), selected);
    const QString path = configFilePath();
    if (Common::writeFileAtomicallyMakingFolder(path, QJsonDocument(object).toJson(QJsonDocument::Indented), reason) ==
        Common::AtomicWriteResult::Ok)
        return true;
    logError("Failed to save the DCU test settings to {}: {}", path.toStdString(), reason->toStdString());
    return false;
}

// Both the import button and loadConfig set the path through here, so a path enters the line edit
// only if it exists at that moment. A missing file clears the edit, and an empty edit is what
// later stops a test from starting. The content is not parsed until then.
void DcuTestWindow::selectScript(const QString& path) {
    if (QFileInfo::exists(path)) {
        scriptPathEdit->setText(path);
        scriptPathEdit->setToolTip(path);
        appendLog(QStringLiteral("Global script selected: %1").arg(QFileInfo(path).fileName()),
                  QColor(Qt::darkGreen));
    } else {
        appendLog(QStringLiteral("Script file not found: %1").arg(path), QColor(Qt::red));
        scriptPathEdit->clear();
    }
}

void DcuTestWindow::onImportScriptClicked() {
    const QString start = QFileInfo(scriptPathEdit->text()).absolutePath();
    const QString path = UiPrompt::instance().openFileName(this, tr("Select Test Script"), start,
                                                           QStringLiteral("JSON Files (*.json)"));
    // An empty path means no file was chosen, and the current script stays selected.
    if (!path.isEmpty())
        selectScript(path);
}

// ---- start and stop --------------------------------------------------------------------

void DcuTestWindow::onStartStopTestClicked() {
    // One button does both jobs. Checking the engine as well as the window's own flag means a
    // click stops an engine that is running even when this window's flag is not set.
    if (running || engine->isRunning()) {
        engine->stop();
        running = false;
        updateRunState(false);
        return;
    }
    const QString path = scriptPathEdit->text();
    if (path.isEmpty()) {
        UiPrompt::warning(this, tr("Warning"), tr("No test script imported."));
        return;
    }
    DCUTest::TestInfo info;
    // The script is read again on every start, so changes saved to the same path take effect
    // without importing it again. Parsing comes before the unbinding below, so a script that fails
    // to parse leaves the existing bindings alone.
    if (!dataManager->importTestInfo(path, info)) {
        UiPrompt::critical(this, tr("Error"), tr("Failed to parse script."));
        return;
    }
    // Earlier bindings go first. Otherwise a channel that was unticked since the last start would
    // still carry its old script.
    for (const auto& binding : dataManager->getBindings())
        dataManager->unbindTest(binding.first);
    bool any = false;
    const QString scriptName = QFileInfo(path).fileName();
    for (QCheckBox* box : channelBoxes) {
        if (!box->isChecked())
            continue;
        dataManager->bindTest(DCUTest::ChannelKey(box->property("channelKey").toInt()), info);
        appendLog(QStringLiteral("Script '%1' bound to %2.").arg(scriptName, box->text()), QColor(Qt::black));
        any = true;
    }
    if (!any) {
        UiPrompt::warning(this, tr("Warning"), tr("No channels selected."));
        return;
    }
    // This clears the view but not the pending list. The "bound to" lines queued just above have
    // not been flushed yet, so they appear at the top of the new log.
    logEdit->clear();
    if (engine->start())
        running = true;
    else
        appendLog(QStringLiteral("Engine failed to start. (Check if devices are open)"), QColor(Qt::red));
    updateRunState(running);
}

// While a test runs, the script and channel groups are locked so that the selection shown stays
// the one that was bound. The dashboard button stays usable in both states.
void DcuTestWindow::updateRunState(bool isRunning) {
    startStopButton->setText(isRunning ? tr("Stop Test") : tr("Start Test"));
    startStopButton->setIcon(style()->standardIcon(isRunning ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    scriptGroup->setEnabled(!isRunning);
    channelGroup->setEnabled(!isRunning);
    dashboardButton->setEnabled(true);
}

void DcuTestWindow::handleEngineLog(const QString& message, const QColor& color) { appendLog(message, color); }

void DcuTestWindow::handleEngineError(const QString& error) { appendLog(error, QColor(Qt::red)); }

// Calls stop() even though the tests ended by themselves, then resets the flag and the buttons so
// the next click starts a new run and closeEvent does not ask for confirmation.
void DcuTestWindow::handleAllTestsFinished() {
    engine->stop();
    running = false;
    updateRunState(false);
    appendLog(QStringLiteral("=== All DCU Tests Finished ==="), QColor(Qt::darkBlue));
}

// ---- log ------------------------------------------------------------------------------------

void DcuTestWindow::appendLog(const QString& text, const QColor& color) {
    // Only the guarded list is touched here, not a widget, so the call is cheap and does not
    // depend on the view. The text appears at the next timer flush.
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingLines.push_back({text, color});
}

void DcuTestWindow::onUiUpdateTimerOut() {
    QVector<LogLine> batch;
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        if (pendingLines.isEmpty())
            return;
        // Swapping takes the whole batch and leaves the list empty, and the lock is released at
        // the end of this scope. Callers of appendLog therefore do not wait while the text is laid
        // out.
        batch.swap(pendingLines);
    }
    // Lines go in as text with a colour, never as markup, so names and
    // captured data show as they are. A line with line breaks takes one
    // block per part.
    std::vector<LogBlock> blocks;
    blocks.reserve(size_t(batch.size()));
    for (const LogLine& line : batch) {
        // For example, "A\nB" becomes the blocks {true, "A"} and {false, "B"}: the first is shown
        // with the time in front, the second without. An empty text still yields one part, so it
        // shows as a line with just the time.
        const QStringList parts = line.text.split(QLatin1Char('\n'));
        for (int i = 0; i < parts.size(); ++i)
            blocks.push_back({i == 0, parts[i], line.color});
    }
    QTextDocument* document = logEdit->document();
    // An empty QTextDocument still reports one block, so it has to be counted as 0 here.
    const int existing = document->isEmpty() ? 0 : document->blockCount();
    size_t firstBlock = 0;
    int dropExisting = 0;
    // Inserting everything and then cutting the view back to TrimToBlocks
    // blocks shows the same as inserting only what survives the cut, which
    // keeps a flood of lines from freezing the window.
    if (existing + int(blocks.size()) > TrimAboveBlocks) {
        // To illustrate with limits of 1000 (above) and 800 (to): 900 old and 200 new blocks give
        // drop 300, so 300 old ones go and 600 + 200 = 800 remain. With 100 old and 1500 new, drop
        // is 800, which covers all the old ones; the view is cleared and the first 700 new blocks
        // are skipped, again leaving 800.
        const int drop = existing + int(blocks.size()) - TrimToBlocks;
        if (drop >= existing) {
            document->clear();
            firstBlock = size_t(drop - existing);
        } else {
            dropExisting = drop;
        }
    }
    QTextCursor cursor(document);
    // Grouping the removal and the insertions into one edit block makes the document update its
    // layout once at the end instead of after each step.
    cursor.beginEditBlock();
    if (dropExisting > 0) {
        cursor.movePosition(QTextCursor::Start);
        // In this branch dropExisting is smaller than the number of existing blocks, so the
        // selection ends at the start of the first block to keep and the removal takes the line
        // breaks with it.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, dropExisting);
        cursor.removeSelectedText();
    }
    QScrollBar* bar = logEdit->verticalScrollBar();
    // This must be read before the insertion, because the new text raises the maximum. A user who
    // has scrolled up to read keeps their place, while a view at the bottom follows the log.
    const bool atBottom = bar->value() == bar->maximum();
    const QString time = QStringLiteral("[%1] ").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    QTextCharFormat plain;
    plain.setForeground(QColor(Qt::black));
    cursor.movePosition(QTextCursor::End);
    // Checked again because the view may have been cleared above. The first block of an empty
    // document is reused, since inserting another would leave a blank line at the top.
    bool empty = document->isEmpty();
    for (size_t i = firstBlock; i < blocks.size(); ++i) {
        if (!empty)
            cursor.insertBlock();
        empty = false;
        // The cut may fall inside a message with several parts. The first block inserted is then a
        // continuation and carries no time.
        if (blocks[i].first)
            cursor.insertText(time, plain);
        QTextCharFormat colored;
        colored.setForeground(blocks[i].color);
        cursor.insertText(blocks[i].text, colored);
    }
    cursor.endEditBlock();
    if (atBottom)
        bar->setValue(bar->maximum());
}

void DcuTestWindow::onClearLogClicked() {
    // Clears the waiting lines together with the view; otherwise the next flush would bring back
    // messages logged before the click.
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingLines.clear();
    logEdit->clear();
}

void DcuTestWindow::onExportLogClicked() {
    const QString path =
        UiPrompt::instance().saveFileName(this, tr("Export Log"), QString(), QStringLiteral("Text Files (*.txt)"));
    if (path.isEmpty())
        return;
    QString reason;
    // Exports what the view holds now, with the time prefixes but without colours. Lines already
    // trimmed away or still waiting for a flush are not included.
    if (Common::writeFileAtomically(path, logEdit->toPlainText().toUtf8(), &reason) == Common::AtomicWriteResult::Ok) {
        appendLog(QStringLiteral("Log saved to %1").arg(path), QColor(Qt::cyan));
        return;
    }
    logError("Failed to export the DCU test log to {}: {}", path.toStdString(), reason.toStdString());
    UiPrompt::critical(this, tr("Error"), tr("Unable to save the log to %1: %2").arg(path, reason));
}

void DcuTestWindow::onOpenLogDirClicked() {
    const QString folder = QDir::currentPath() + QStringLiteral("/logs");
    // mkpath also succeeds when the folder already exists, so no check is needed before opening
    // it.
    QDir().mkpath(folder);
    UiPrompt::instance().openUrl(QUrl::fromLocalFile(folder));
}

// ---- other windows --------------------------------------------------------------------------

void DcuTestWindow::onShowDashboardClicked() {
    // The dashboard is created on first use and then reused. Turning off WA_DeleteOnClose means
    // closing it merely hides it, so the pointer stays valid for the next click, for closeEvent
    // and for the destructor.
    if (!dashboard) {
        dashboard = new DcuDashboardWindow(nullptr);
        dashboard->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    if (dashboard->isVisible())
        dashboard->activateWindow();
    else
        dashboard->show();
}

void DcuTestWindow::onConfigureClicked() {
    DcuTestConfigDialog dialog(this);
    const QString path = scriptPathEdit->text();
    // The file may have disappeared since it was selected; the dialog then opens without a loaded
    // script. Nothing is read back from the dialog afterwards, so the selected path stays as it
    // was.
    if (!path.isEmpty() && QFileInfo::exists(path))
        dialog.loadFromFile(path);
    UiPrompt::instance().execDialog(dialog);
}

void DcuTestWindow::closeEvent(QCloseEvent* event) {
    // The question defaults to No, and any answer but Yes keeps the window open with the test
    // running and nothing saved. After Yes, the engine is stopped before the settings are written.
    if (running) {
        const auto answer = UiPrompt::question(this, tr("Confirm Exit"), tr("Test is running. Stop and exit?"),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        engine->stop();
        running = false;
    }
    QString reason;
    // A failed save is reported but does not keep the window open.
    if (!saveConfig(&reason))
        UiPrompt::critical(this, tr("Error"),
                           tr("Unable to save the test settings to %1: %2").arg(configFilePath(), reason));
    // The dashboard has no parent, so it would stay on screen after this window closes. This hides
    // it; the destructor deletes it.
    if (dashboard)
        dashboard->close();
    event->accept();
}

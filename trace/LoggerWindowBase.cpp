/*
 * Runs the parts common to the recording windows: building the shared widgets, reacting to them,
 * and starting and stopping a recorder. A derived window builds its form with the functions here,
 * then calls attach, which stores the recorder and connects the signals. From then on m_recording
 * decides whether logMessage passes messages on and how updateUI sets the widgets. A recording
 * ends through stopRecording, whether the user asks for it or the recorder reports a failure.
 */
#include "trace/LoggerWindowBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"
#include "trace/TraceRecorder.h"

namespace Common {

namespace {

// Puts the nonzero results of startLogger into words. Codes without a text of their own are shown
// as numbers, so a new code still reaches the user.
QString startFailureReason(int result) {
    switch (result) {
    case -3: return LoggerWindowBase::tr("Failed to write to file");
    case -2: return LoggerWindowBase::tr("Logger is already running");
    case -1: return LoggerWindowBase::tr("Cannot open log file");
    default: return LoggerWindowBase::tr("Unknown error (Code: %1)").arg(result);
    }
}

void logInfoText(const char* pattern, const std::string& argument = {}) {
    // The pattern is known only at run time, hence fmt::runtime. A pattern without a place, such
    // as the text for a stopped recording, simply ignores the argument.
    if (shouldLogLevel(LogInfo))
        logRawString(LogInfo, fmt::format(fmt::runtime(pattern), argument));
}

} // namespace

// Only the last suffix is replaced: "/logs/run.1.asc" becomes "/logs/run.1.csv" for CSV. A path
// that already fits is returned unchanged, so "run.ASC" keeps its capitals, while a bare
// "trace.txt" becomes "./trace.asc". An empty path stays empty, so no file name is made up.
QString pathForFormat(const QString& path, bool csv) {
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    const QString wanted = csv ? QStringLiteral("csv") : QStringLiteral("asc");
    if (info.suffix().toLower() == wanted)
        return path;
    return info.path() + "/" + info.completeBaseName() + "." + wanted;
}

LoggerWindowBase::LoggerWindowBase(QWidget* parent, const Texts& texts) : QMainWindow(parent), m_texts(texts) {
    // Removes the question mark button from the title bar and keeps the other window flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

// Sets the path field and its two buttons, which attach connects and updateUI reads, so a derived
// window must call this before either.
QGroupBox* LoggerWindowBase::buildFileGroup(QWidget* parent, const QString& openText) {
    auto* group = new QGroupBox(tr("File Configuration"), parent);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(tr("Log File:"), group));
    m_pathEdit = new QLineEdit(group);
    m_pathEdit->setObjectName("pathEdit");
    row->addWidget(m_pathEdit, 1);
    m_browseButton = new QPushButton(tr("Browse..."), group);
    m_browseButton->setObjectName("browseButton");
    row->addWidget(m_browseButton);
    m_openButton = new QPushButton(openText, group);
    m_openButton->setObjectName("openButton");
    row->addWidget(m_openButton);
    return group;
}

QGroupBox* LoggerWindowBase::buildPreviewGroup(QWidget* parent) {
    auto* group = new QGroupBox(tr("Preview and Control"), parent);
    auto* layout = new QVBoxLayout(group);
    m_previewLabel = new QLabel(group);
    m_previewLabel->setObjectName("previewLabel");
    m_previewLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_previewLabel->setWordWrap(true);
    m_previewLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_previewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_previewLabel);
    auto* buttons = new QHBoxLayout;
    auto button = [group](const QString& text, const char* name) {
        auto* b = new QPushButton(text, group);
        b->setObjectName(name);
        return b;
    };
    m_previewButton = button(tr("Generate Preview"), "previewButton");
    m_resetButton = button(tr("Reset Settings"), "resetButton");
    m_startButton = button(tr("Start Recording"), "startButton");
    m_closeButton = button(tr("Close"), "closeButton");
    buttons->addWidget(m_previewButton);
    buttons->addWidget(m_resetButton);
    buttons->addStretch();
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_closeButton);
    layout->addLayout(buttons);
    return group;
}

void LoggerWindowBase::buildStatusLine() {
    m_statusLabel = new QLabel(tr("Ready"), this);
    m_statusLabel->setObjectName("statusLabel");
    // A permanent widget is not covered by temporary status bar messages.
    statusBar()->addPermanentWidget(m_statusLabel, 1);
}

// The recorder is kept as a plain pointer and stays owned by the derived window. Call this after
// the form is built, since the connections need existing widgets.
void LoggerWindowBase::attach(TraceRecorder& recorder) {
    m_recorder = &recorder;
    m_recorder->setFailureCallback([this](const std::string& reason) {
        // The text is copied here because the reference need not outlive the callback.
        const QString text = QString::fromLocal8Bit(reason.c_str());
        // The queued call moves the work to the window's thread, whichever thread reports the
        // failure, because widgets may only be touched there. Qt drops the call if the window is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this, text] { onRecorderFailed(text); }, Qt::QueuedConnection);
    });
    connect(m_formatCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LoggerWindowBase::onFormatChanged);
    connect(m_browseButton, &QPushButton::clicked, this, &LoggerWindowBase::onBrowseClicked);
    connect(m_openButton, &QPushButton::clicked, this, &LoggerWindowBase::onOpenFileClicked);
    connect(m_pathEdit, &QLineEdit::textChanged, this, &LoggerWindowBase::onFilePathChanged);
    connect(m_previewButton, &QPushButton::clicked, this, &LoggerWindowBase::onPreviewClicked);
    connect(m_resetButton, &QPushButton::clicked, this, &LoggerWindowBase::onResetClicked);
    connect(m_startButton, &QPushButton::clicked, this, &LoggerWindowBase::onStartStopClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &LoggerWindowBase::onCloseClicked);
}

bool LoggerWindowBase::logMessage(const _HxVciMessage& message) {
    // Pairs with the release store in startRecording: a thread that sees true here also sees the
    // recorder fully started. Messages outside a recording are refused with false.
    if (!m_recording.load(std::memory_order_acquire))
        return false;
    return m_recorder->log(message);
}

// Stops the recorder only. The recording flag, the form and the status line stay as they are;
// stopRecording takes care of those as well.
void LoggerWindowBase::stopLogger() {
    m_recorder->stop();
}

void LoggerWindowBase::onBrowseClicked() {
    const QString filter = m_formatCombo->currentIndex() != 0 ? QStringLiteral("CSV Files (*.csv);;All Files (*)")
                                                              : QStringLiteral("ASC Files (*.asc);;All Files (*)");
    const QString file = UiPrompt::instance().saveFileName(this, tr("Select Log File"), browseDirectory(), filter);
    if (file.isEmpty())
        return;
    // Setting the text runs onFilePathChanged, which updates the buttons and the preview.
    m_pathEdit->setText(file);
    rememberBrowsedFile(file);
}

void LoggerWindowBase::onOpenFileClicked() {
    const QString path = m_pathEdit->text();
    if (path.isEmpty()) {
        UiPrompt::warning(this, tr("Error"), tr("No log file path specified"));
        return;
    }
    // The file may have disappeared since the button was enabled, as that state is refreshed only
    // when the path changes or updateUI runs.
    if (!QFileInfo::exists(path)) {
        UiPrompt::warning(this, tr("Error"), tr("File does not exist: %1").arg(path));
        return;
    }
    UiPrompt::instance().openUrl(QUrl::fromLocalFile(path));
}

void LoggerWindowBase::onFormatChanged(int index) {
    m_formatDescription->setText(index != 0 ? m_texts.csvDescription : m_texts.ascDescription);
    updateFileExtension();
    // Still needed after the extension update: an empty or already fitting path does not change,
    // so onFilePathChanged would not refresh the preview.
    m_previewLabel->setText(generatePreviewText());
}

void LoggerWindowBase::updateFileExtension() {
    const QString path = pathForFormat(m_pathEdit->text(), m_formatCombo->currentIndex() != 0);
    // Setting even the same text would move the cursor and clear the undo history, so the field is
    // touched only when the path differs.
    if (path != m_pathEdit->text())
        m_pathEdit->setText(path);
}

void LoggerWindowBase::onPreviewClicked() {
    m_previewLabel->setText(generatePreviewText());
}

void LoggerWindowBase::onResetClicked() {
    const auto answer = UiPrompt::question(this, tr("Confirm Reset"),
                                           tr("Are you sure you want to reset all settings to default values?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    resetForm();
    updateUI();
    // Not every field refreshes the preview when it changes, so it is rebuilt once after the
    // reset.
    m_previewLabel->setText(generatePreviewText());
}

void LoggerWindowBase::onStartStopClicked() {
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

void LoggerWindowBase::onCloseClicked() {
    if (isRecording()) {
        const auto answer = UiPrompt::question(
            this, tr("Confirm Close"),
            tr("Recording is in progress. Are you sure you want to stop recording and close the window?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No)
            return;
        // Stops before closing, so the recorder has ended and the flag is cleared when the window
        // goes away.
        stopRecording();
    }
    close();
}

void LoggerWindowBase::onFilePathChanged(const QString& path) {
    // During a recording this button stops it, so it stays enabled even for an empty path.
    m_startButton->setEnabled(!path.isEmpty() || isRecording());
    m_openButton->setEnabled(!path.isEmpty() && QFile::exists(path));
    // While recording, the preview keeps the text it had at the start.
    if (!isRecording())
        m_previewLabel->setText(generatePreviewText());
}

// Any failure returns before the flag is set, leaving the form editable for another try.
void LoggerWindowBase::startRecording() {
    if (isRecording())
        return;
    const QString path = m_pathEdit->text();
    if (path.isEmpty()) {
        UiPrompt::warning(this, tr("Error"), tr("Please specify a log file path"));
        return;
    }
    // The recorder takes the path in the local 8-bit encoding; attach decodes failure texts the
    // same way.
    const std::string filePath = path.toLocal8Bit().toStdString();
    const int result = startLogger(filePath);
    if (result != 0) {
        UiPrompt::critical(this, tr("Recording Failed"), tr("Cannot start logging: %1").arg(startFailureReason(result)));
        return;
    }
    // Set only after a successful start, so logMessage cannot reach a recorder that is not
    // running. A failure reported in between waits in the event queue until this function has
    // returned.
    m_recording.store(true, std::memory_order_release);
    updateUI();
    updateStatusMessage();
    logInfoText(m_texts.startedLog, filePath);
}

void LoggerWindowBase::stopRecording() {
    if (!isRecording())
        return;
    m_recorder->stop();
    m_recording.store(false, std::memory_order_release);
    updateUI();
    updateStatusMessage();
    // Comes after updateStatusMessage, which would overwrite it. With 12 lost messages the line
    // reads "Recording stopped: 12 messages dropped (the recorder could not keep up)"; with none
    // the normal status stays.
    if (const uint64_t dropped = m_recorder->droppedCount())
        m_statusLabel->setText(tr("Recording stopped: %1 messages dropped (the recorder could not keep up)").arg(dropped));
    logInfoText(m_texts.stoppedLog);
}

void LoggerWindowBase::onRecorderFailed(const QString& reason) {
    // The report arrives through the event queue, so the user may have stopped the recording in
    // the meantime; it is then ignored.
    if (!isRecording())
        return;
    // Stops first because stopRecording writes its own status text, which the reason then
    // replaces, for example "Recording stopped: disk full (12 messages dropped)".
    stopRecording();
    QString text = tr("Recording stopped: %1").arg(reason);
    if (const uint64_t dropped = m_recorder->droppedCount())
        text += tr(" (%1 messages dropped)").arg(dropped);
    m_statusLabel->setText(text);
}

void LoggerWindowBase::updateUI() {
    const bool recording = isRecording();
    const QString path = m_pathEdit->text();
    QList<QWidget*> form = {m_pathEdit, m_browseButton, m_formatCombo, m_sizeSpin, m_extraInfoCheck,
                            m_previewButton, m_resetButton};
    form += ownFormWidgets();
    for (QWidget* widget : form)
        widget->setEnabled(!recording);
    // The file cannot be opened from here while it is being written.
    m_openButton->setEnabled(!recording && !path.isEmpty() && QFile::exists(path));
    m_startButton->setText(recording ? tr("Stop Recording") : tr("Start Recording"));
    m_startButton->setStyleSheet(recording ? m_texts.stopStyle : m_texts.startStyle);
    // If the derived window does not want the button tied to the path, its state is left alone
    // during a recording. Where it is tied, as in the LIN window, it stays enabled, since a
    // recording cannot start with an empty path and the field is locked until it ends.
    if (!recording || startButtonFollowsPathWhileRecording())
        m_startButton->setEnabled(!path.isEmpty());
}

void LoggerWindowBase::updateStatusMessage() {
    m_statusLabel->setText(statusText(isRecording()));
}

} // namespace Common

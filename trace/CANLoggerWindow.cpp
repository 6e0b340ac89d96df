#include "trace/CANLoggerWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/log/HxLog.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "trace/CANLogger.h"
#include "trace/LoggerWindowSupport.h"

namespace Common {

namespace {

const char* kAscDescription = QT_TRANSLATE_NOOP("Common::CANLoggerWindow",
                                                "Vector ASC format, compatible with CANalyzer/CANoe");
const char* kCsvDescription = QT_TRANSLATE_NOOP("Common::CANLoggerWindow",
                                                "CSV format, can be opened with Excel or data analysis tools");

} // namespace

CANLoggerWindow::CANLoggerWindow(QWidget* parent) : QMainWindow(parent), m_logger(std::make_unique<CANLogger>()) {
    setWindowTitle(tr("CAN Logger"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(640, 480);
    setupUi();
    loadDefaultSettings();
    updateUI();
    updateStatusMessage();
    m_previewLabel->setText(generatePreviewText());
    m_logger->recorder().setFailureCallback([this](const std::string& reason) {
        const QString text = QString::fromLocal8Bit(reason.c_str());
        QMetaObject::invokeMethod(this, [this, text] { onRecorderFailed(text); }, Qt::QueuedConnection);
    });
}

CANLoggerWindow::~CANLoggerWindow() {
    m_logger->stop();
    m_logger.reset();
}

void CANLoggerWindow::setupUi() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);

    m_fileGroup = new QGroupBox(tr("File Configuration"), central);
    auto* fileRow = new QHBoxLayout(m_fileGroup);
    fileRow->addWidget(new QLabel(tr("Log File:"), m_fileGroup));
    m_pathEdit = new QLineEdit(m_fileGroup);
    m_pathEdit->setObjectName("pathEdit");
    fileRow->addWidget(m_pathEdit, 1);
    m_browseButton = new QPushButton(tr("Browse..."), m_fileGroup);
    m_browseButton->setObjectName("browseButton");
    fileRow->addWidget(m_browseButton);
    m_openButton = new QPushButton(tr("Open"), m_fileGroup);
    m_openButton->setObjectName("openButton");
    fileRow->addWidget(m_openButton);

    m_recordingGroup = new QGroupBox(tr("Recording Configuration"), central);
    auto* recordingLayout = new QVBoxLayout(m_recordingGroup);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(tr("Format:"), m_recordingGroup));
    m_formatCombo = new QComboBox(m_recordingGroup);
    m_formatCombo->setObjectName("formatCombo");
    m_formatCombo->addItem(tr("ASC Format"));
    m_formatCombo->addItem(tr("CSV Format"));
    formatRow->addWidget(m_formatCombo);
    formatRow->addSpacing(5);
    formatRow->addWidget(new QLabel(tr("Size Limit (MB):"), m_recordingGroup));
    m_sizeSpin = new QSpinBox(m_recordingGroup);
    m_sizeSpin->setObjectName("sizeSpin");
    m_sizeSpin->setRange(0, 100);
    m_sizeSpin->setSingleStep(5);
    m_sizeSpin->setValue(10);
    formatRow->addWidget(m_sizeSpin);
    formatRow->addStretch();
    recordingLayout->addLayout(formatRow);
    m_formatDescription = new QLabel(tr(kAscDescription), m_recordingGroup);
    m_formatDescription->setObjectName("formatDescription");
    m_formatDescription->setStyleSheet("QLabel { color: #666666; font-style: italic; }");
    recordingLayout->addWidget(m_formatDescription);
    auto* checkRow = new QHBoxLayout;
    m_errorFramesCheck = new QCheckBox(tr("Log Error Frames"), m_recordingGroup);
    m_errorFramesCheck->setObjectName("errorFramesCheck");
    m_errorFramesCheck->setChecked(true);
    m_extraInfoCheck = new QCheckBox(tr("Log Extra Info"), m_recordingGroup);
    m_extraInfoCheck->setObjectName("extraInfoCheck");
    checkRow->addWidget(m_errorFramesCheck);
    checkRow->addWidget(m_extraInfoCheck);
    checkRow->addStretch();
    recordingLayout->addLayout(checkRow);
    auto* note = new QLabel(tr("Note: Timestamp format is controlled by global time display settings"),
                            m_recordingGroup);
    note->setStyleSheet("QLabel { color: #0066cc; font-size: 11px; }");
    recordingLayout->addWidget(note);

    m_previewGroup = new QGroupBox(tr("Preview and Control"), central);
    auto* previewLayout = new QVBoxLayout(m_previewGroup);
    m_previewLabel = new QLabel(m_previewGroup);
    m_previewLabel->setObjectName("previewLabel");
    m_previewLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_previewLabel->setWordWrap(true);
    m_previewLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_previewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_previewLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_previewLabel->setStyleSheet("QLabel { background-color: #f8f8f8; padding: 8px; font-family: 'Courier New', "
                                  "monospace; font-size: 10px; }");
    previewLayout->addWidget(m_previewLabel);
    auto* buttonRow = new QHBoxLayout;
    m_previewButton = new QPushButton(tr("Generate Preview"), m_previewGroup);
    m_previewButton->setObjectName("previewButton");
    m_resetButton = new QPushButton(tr("Reset Settings"), m_previewGroup);
    m_resetButton->setObjectName("resetButton");
    m_startButton = new QPushButton(tr("Start Recording"), m_previewGroup);
    m_startButton->setObjectName("startButton");
    m_closeButton = new QPushButton(tr("Close"), m_previewGroup);
    m_closeButton->setObjectName("closeButton");
    buttonRow->addWidget(m_previewButton);
    buttonRow->addWidget(m_resetButton);
    buttonRow->addStretch();
    buttonRow->addWidget(m_startButton);
    buttonRow->addWidget(m_closeButton);
    previewLayout->addLayout(buttonRow);

    layout->addWidget(m_fileGroup);
    layout->addWidget(m_recordingGroup);
    layout->addWidget(m_previewGroup, 1);
    setCentralWidget(central);

    m_statusLabel = new QLabel(tr("Ready"), this);
    m_statusLabel->setObjectName("statusLabel");
    statusBar()->addPermanentWidget(m_statusLabel, 1);

    connect(m_formatCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CANLoggerWindow::onFormatChanged);
    connect(m_browseButton, &QPushButton::clicked, this, &CANLoggerWindow::onBrowseClicked);
    connect(m_openButton, &QPushButton::clicked, this, &CANLoggerWindow::onOpenFileClicked);
    connect(m_pathEdit, &QLineEdit::textChanged, this, &CANLoggerWindow::onFilePathChanged);
    connect(m_previewButton, &QPushButton::clicked, this, &CANLoggerWindow::onPreviewClicked);
    connect(m_resetButton, &QPushButton::clicked, this, &CANLoggerWindow::onResetClicked);
    connect(m_startButton, &QPushButton::clicked, this, &CANLoggerWindow::onStartStopClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &CANLoggerWindow::onCloseClicked);
}

void CANLoggerWindow::loadDefaultSettings() {
    m_pathEdit->setText(QDir::currentPath() + "/" + "logs/can_recording.asc");
    m_formatCombo->setCurrentIndex(0);
    m_sizeSpin->setValue(10);
    m_errorFramesCheck->setChecked(true);
    m_extraInfoCheck->setChecked(false);
}

bool CANLoggerWindow::logMessage(const _HxVciMessage& message) {
    if (!m_recording.load(std::memory_order_acquire))
        return false;
    return m_logger->log(message);
}

void CANLoggerWindow::stopLogger() {
    m_logger->stop();
}

QString CANLoggerWindow::generatePreviewText() const {
    const bool extra = m_extraInfoCheck->isChecked();
    const bool errors = m_errorFramesCheck->isChecked();
    QString text;
    if (m_formatCombo->currentIndex() == 0) {
        text += "date Wed Jul 16 13:21:38.000 2025\n";
        text += "base hex  timestamps absolute\n";
        text += errors ? "internal events logged\n" : "no internal events logged\n";
        text += "// version 9.0.0\n";
        text += QString("// generated by ") + traceAuthorText + "\n";
        text += "Begin TriggerBlock\n";
        text += QString("21560.451329 CANFD 1 Rx 104 1 0 8 01 02 03 04 05 06 07 08") +
                (extra ? " // Index: 1" : "") + "\n";
        text += QString("21560.451491 0 201 Rx d 8 01 02 03 04 05 06 07 08") + (extra ? " // Index: 2" : "") + "\n";
        if (errors)
            text += "21560.452000 ErrorFrame 0 \"Error: 0x00000123 - Bus Off\"\n";
        text += "...\n";
        text += "End TriggerBlock";
    } else {
        text += "Timestamp,Channel,ID,Dir,Type,DLC,Data,Flags\n";
        text += QString("21560.451329,1,0x104,Rx,CANFD,8,0102030405060708,FD|BRS") + (extra ? ",Index:1" : "") +
                "\n";
        text += QString("21560.451491,0,0x201,Rx,DATA,8,0102030405060708,") + (extra ? ",Index:2" : "") + "\n";
        if (errors)
            text += "21560.452000,0,0x0,Error,ERROR,0,,0x00000123\n";
        text += "...";
    }
    return text;
}

void CANLoggerWindow::onBrowseClicked() {
    const QString filter = m_formatCombo->currentIndex() != 0 ? QStringLiteral("CSV Files (*.csv);;All Files (*)")
                                                              : QStringLiteral("ASC Files (*.asc);;All Files (*)");
    const QString file = UiPrompt::instance().saveFileName(this, tr("Select Log File"), QDir::homePath(), filter);
    if (!file.isEmpty())
        m_pathEdit->setText(file);
}

void CANLoggerWindow::onOpenFileClicked() {
    openRecordedFile(this, m_pathEdit->text());
}

void CANLoggerWindow::onFormatChanged(int index) {
    m_formatDescription->setText(index != 0 ? tr(kCsvDescription) : tr(kAscDescription));
    updateFileExtension();
    m_previewLabel->setText(generatePreviewText());
}

void CANLoggerWindow::updateFileExtension() {
    const QString path = pathForFormat(m_pathEdit->text(), m_formatCombo->currentIndex() != 0);
    if (path != m_pathEdit->text())
        m_pathEdit->setText(path);
}

void CANLoggerWindow::onPreviewClicked() {
    m_previewLabel->setText(generatePreviewText());
}

void CANLoggerWindow::onResetClicked() {
    const auto answer = UiPrompt::question(this, tr("Confirm Reset"),
                                           tr("Are you sure you want to reset all settings to default values?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    loadDefaultSettings();
    updateUI();
    m_previewLabel->setText(generatePreviewText());
}

void CANLoggerWindow::onStartStopClicked() {
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

void CANLoggerWindow::onCloseClicked() {
    if (isRecording()) {
        const auto answer = UiPrompt::question(
            this, tr("Confirm Close"),
            tr("Recording is in progress. Are you sure you want to stop recording and close the window?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No)
            return;
        stopRecording();
    }
    close();
}

void CANLoggerWindow::onFilePathChanged(const QString& path) {
    m_startButton->setEnabled(!path.isEmpty() || isRecording());
    m_openButton->setEnabled(!path.isEmpty() && QFile::exists(path));
    if (!isRecording())
        m_previewLabel->setText(generatePreviewText());
}

void CANLoggerWindow::startRecording() {
    if (isRecording())
        return;
    const QString path = m_pathEdit->text();
    if (path.isEmpty()) {
        UiPrompt::warning(this, tr("Error"), tr("Please specify a log file path"));
        return;
    }
    CANLoggerConfig config;
    config.filePath = path.toLocal8Bit().toStdString();
    config.csvFormat = m_formatCombo->currentIndex() != 0;
    config.fileSizeLimitMB = m_sizeSpin->value();
    config.logErrorFrames = m_errorFramesCheck->isChecked();
    config.logExtraInfo = m_extraInfoCheck->isChecked();
    config.absoluteTimestamps = true;
    m_logger->setConfig(config);
    const int result = m_logger->start();
    if (result != 0) {
        UiPrompt::critical(this, tr("Recording Failed"), tr("Cannot start logging: %1").arg(startFailureReason(result)));
        return;
    }
    m_recording.store(true, std::memory_order_release);
    updateUI();
    updateStatusMessage();
    logInfo("CAN logger recording started: {}", config.filePath);
}

void CANLoggerWindow::stopRecording() {
    if (!isRecording())
        return;
    m_logger->stop();
    m_recording.store(false, std::memory_order_release);
    updateUI();
    updateStatusMessage();
    if (m_logger->droppedCount() > 0)
        m_statusLabel->setText(endedRecordingStatus(QString(), m_logger->droppedCount()));
    logInfo("CAN logger recording stopped");
}

void CANLoggerWindow::onRecorderFailed(const QString& reason) {
    if (!isRecording())
        return;
    stopRecording();
    m_statusLabel->setText(endedRecordingStatus(reason, m_logger->droppedCount()));
}

void CANLoggerWindow::updateUI() {
    const bool recording = isRecording();
    const QString path = m_pathEdit->text();
    for (QWidget* widget : {static_cast<QWidget*>(m_pathEdit), static_cast<QWidget*>(m_browseButton),
                            static_cast<QWidget*>(m_formatCombo), static_cast<QWidget*>(m_sizeSpin),
                            static_cast<QWidget*>(m_errorFramesCheck), static_cast<QWidget*>(m_extraInfoCheck),
                            static_cast<QWidget*>(m_previewButton), static_cast<QWidget*>(m_resetButton)})
        widget->setEnabled(!recording);
    m_openButton->setEnabled(!recording && !path.isEmpty() && QFile::exists(path));
    if (recording) {
        m_startButton->setText(tr("Stop Recording"));
        m_startButton->setStyleSheet("QPushButton { background-color: #ff5050; color: white; font-weight: bold;}");
    } else {
        m_startButton->setText(tr("Start Recording"));
        m_startButton->setStyleSheet("QPushButton { background-color: #50c050; color: white; font-weight: bold;}");
        m_startButton->setEnabled(!path.isEmpty());
    }
}

void CANLoggerWindow::updateStatusMessage() {
    if (isRecording())
        m_statusLabel->setText(tr("Recording to: %1").arg(QFileInfo(m_pathEdit->text()).fileName()));
    else
        m_statusLabel->setText(tr("Ready - Timestamp format controlled by global settings"));
}

} // namespace Common

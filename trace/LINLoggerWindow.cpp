#include "trace/LINLoggerWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/log/HxLog.h"
#include "hxcommon/UiPrompt.h"
#include "hxcommon/Utils.h"
#include "trace/LINLogger.h"
#include "trace/LoggerWindowSupport.h"

namespace Common {

namespace {

const char* kAscDescription = QT_TRANSLATE_NOOP("Common::LINLoggerWindow", "Vector ASC format, compatible with CANalyzer");
const char* kCsvDescription =
    QT_TRANSLATE_NOOP("Common::LINLoggerWindow", "CSV format, can be opened with Excel or similar software");
const char* kStartStyle = "QPushButton { background-color: #50c050; color: white; }";
const char* kStopStyle = "QPushButton { background-color: #ff5050; color: white; }";
const QString kGroup = QStringLiteral("LINLogger");

} // namespace

LINLoggerWindow::LINLoggerWindow(QWidget* parent) : QMainWindow(parent), m_logger(std::make_unique<LINLogger>()) {
    setWindowTitle(tr("LIN Logger"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(600, 400);
    setupUi();
    loadSettings();
    updateUI();
    updateStatusMessage();
    m_logger->recorder().setFailureCallback([this](const std::string& reason) {
        const QString text = QString::fromLocal8Bit(reason.c_str());
        QMetaObject::invokeMethod(this, [this, text] { onRecorderFailed(text); }, Qt::QueuedConnection);
    });
}

LINLoggerWindow::~LINLoggerWindow() {
    // The file is finished before the settings are written.
    m_logger.reset();
    saveSettings();
}

void LINLoggerWindow::setupUi() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);

    m_fileGroup = new QGroupBox(tr("File Configuration"), central);
    auto* fileRow = new QHBoxLayout(m_fileGroup);
    fileRow->setContentsMargins(9, 9, 9, 9);
    fileRow->addWidget(new QLabel(tr("Log File:"), m_fileGroup));
    m_pathEdit = new QLineEdit(m_fileGroup);
    m_pathEdit->setObjectName("pathEdit");
    fileRow->addWidget(m_pathEdit, 1);
    m_browseButton = new QPushButton(tr("Browse..."), m_fileGroup);
    m_browseButton->setObjectName("browseButton");
    fileRow->addWidget(m_browseButton);
    m_openButton = new QPushButton(tr("Open File"), m_fileGroup);
    m_openButton->setObjectName("openButton");
    fileRow->addWidget(m_openButton);

    m_recordingGroup = new QGroupBox(tr("Recording Configuration"), central);
    auto* grid = new QGridLayout(m_recordingGroup);
    grid->setContentsMargins(9, 9, 9, 9);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(tr("Log Format:"), m_recordingGroup), 0, 0);
    m_formatCombo = new QComboBox(m_recordingGroup);
    m_formatCombo->setObjectName("formatCombo");
    m_formatCombo->addItem(tr("ASC Format (*.asc)"));
    m_formatCombo->addItem(tr("CSV Format (*.csv)"));
    grid->addWidget(m_formatCombo, 0, 1);
    grid->addWidget(new QLabel(tr("File Size Limit (MB):"), m_recordingGroup), 0, 2);
    m_sizeSpin = new QSpinBox(m_recordingGroup);
    m_sizeSpin->setObjectName("sizeSpin");
    m_sizeSpin->setRange(0, 100);
    m_sizeSpin->setSingleStep(5);
    m_sizeSpin->setValue(10);
    grid->addWidget(m_sizeSpin, 0, 3);
    grid->addWidget(new QLabel(tr("Timestamp Mode:"), m_recordingGroup), 1, 0);
    m_absoluteRadio = new QRadioButton(tr("Absolute Time"), m_recordingGroup);
    m_absoluteRadio->setObjectName("absoluteRadio");
    m_absoluteRadio->setChecked(true);
    m_relativeRadio = new QRadioButton(tr("Relative Time"), m_recordingGroup);
    m_relativeRadio->setObjectName("relativeRadio");
    grid->addWidget(m_absoluteRadio, 1, 1);
    grid->addWidget(m_relativeRadio, 1, 2);
    grid->addWidget(new QLabel(tr("Time Resolution (sec):"), m_recordingGroup), 1, 3);
    m_resolutionSpin = new QDoubleSpinBox(m_recordingGroup);
    m_resolutionSpin->setObjectName("resolutionSpin");
    m_resolutionSpin->setDecimals(6);
    m_resolutionSpin->setRange(0.000001, 1);
    m_resolutionSpin->setSingleStep(0.001);
    m_resolutionSpin->setValue(0.001);
    grid->addWidget(m_resolutionSpin, 1, 4);
    grid->addWidget(new QLabel(tr("Recording Options:"), m_recordingGroup), 2, 0);
    m_extraInfoCheck = new QCheckBox(tr("Log Extra Information (Device index, PID, etc.)"), m_recordingGroup);
    m_extraInfoCheck->setObjectName("extraInfoCheck");
    grid->addWidget(m_extraInfoCheck, 2, 1, 1, 4);
    m_formatDescription = new QLabel(tr(kAscDescription), m_recordingGroup);
    m_formatDescription->setObjectName("formatDescription");
    m_formatDescription->setStyleSheet("QLabel { color: gray; }");
    grid->addWidget(m_formatDescription, 3, 1, 1, 4);

    m_previewGroup = new QGroupBox(tr("Preview and Control"), central);
    auto* previewLayout = new QVBoxLayout(m_previewGroup);
    previewLayout->setContentsMargins(9, 9, 9, 9);
    m_previewLabel = new QLabel(m_previewGroup);
    m_previewLabel->setObjectName("previewLabel");
    m_previewLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_previewLabel->setWordWrap(true);
    m_previewLabel->setMinimumHeight(80);
    m_previewLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_previewLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewLayout->addWidget(m_previewLabel);
    auto* buttonRow = new QHBoxLayout;
    m_previewButton = new QPushButton(tr("Generate Preview"), m_previewGroup);
    m_previewButton->setObjectName("previewButton");
    m_resetButton = new QPushButton(tr("Reset Settings"), m_previewGroup);
    m_resetButton->setObjectName("resetButton");
    m_startButton = new QPushButton(tr("Start Recording"), m_previewGroup);
    m_startButton->setObjectName("startButton");
    m_startButton->setStyleSheet(kStartStyle);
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
    layout->addWidget(m_previewGroup);
    layout->addStretch();
    setCentralWidget(central);

    m_statusLabel = new QLabel(tr("Ready"), this);
    m_statusLabel->setObjectName("statusLabel");
    statusBar()->addPermanentWidget(m_statusLabel, 1);

    connect(m_formatCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LINLoggerWindow::onFormatChanged);
    connect(m_browseButton, &QPushButton::clicked, this, &LINLoggerWindow::onBrowseClicked);
    connect(m_openButton, &QPushButton::clicked, this, &LINLoggerWindow::onOpenFileClicked);
    connect(m_pathEdit, &QLineEdit::textChanged, this, &LINLoggerWindow::onFilePathChanged);
    connect(m_previewButton, &QPushButton::clicked, this, &LINLoggerWindow::onPreviewClicked);
    connect(m_resetButton, &QPushButton::clicked, this, &LINLoggerWindow::onResetClicked);
    connect(m_startButton, &QPushButton::clicked, this, &LINLoggerWindow::onStartStopClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &LINLoggerWindow::onCloseClicked);
}

void LINLoggerWindow::loadSettings() {
    QSettings settings;
    settings.beginGroup(kGroup);
    const QString path = settings.value("FilePath").toString();
    if (!path.isEmpty())
        m_pathEdit->setText(path);
    m_formatCombo->setCurrentIndex(settings.value("Format", 0).toInt() != 0 ? 1 : 0);
    m_sizeSpin->setValue(settings.value("FileSize", 10).toInt());
    const bool absolute = settings.value("AbsoluteTimestamp", true).toBool();
    m_absoluteRadio->setChecked(absolute);
    m_relativeRadio->setChecked(!absolute);
    m_resolutionSpin->setValue(settings.value("TimeResolution", 0.001).toDouble());
    m_extraInfoCheck->setChecked(settings.value("LogExtraInfo", false).toBool());
    settings.endGroup();
}

void LINLoggerWindow::saveSettings() {
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.setValue("FilePath", m_pathEdit->text());
    settings.setValue("Format", m_formatCombo->currentIndex());
    settings.setValue("FileSize", m_sizeSpin->value());
    settings.setValue("AbsoluteTimestamp", m_absoluteRadio->isChecked());
    settings.setValue("TimeResolution", m_resolutionSpin->value());
    settings.setValue("LogExtraInfo", m_extraInfoCheck->isChecked());
    settings.endGroup();
}

bool LINLoggerWindow::logMessage(const _HxVciMessage& message) {
    if (!m_recording.load(std::memory_order_acquire))
        return false;
    return m_logger->log(message);
}

void LINLoggerWindow::stopLogger() {
    m_logger->stop();
}

QString LINLoggerWindow::generatePreviewText() const {
    const bool extra = m_extraInfoCheck->isChecked();
    QString text;
    if (m_formatCombo->currentIndex() == 0) {
        text += "date Mon May 08 2025 12:00:00.000\n";
        text += QString("base hex  timestamps ") + (m_absoluteRadio->isChecked() ? "absolute" : "relative") + "\n";
        text += "// version 9.0.0\n";
        text += QString("// generated by ") + traceAuthorText + "\n";
        text += "Begin TriggerBlock\n";
        text += QString("0.123456 LIN Rx 1 3F Master 8 11 22 33 44 55 66 77 88 AA Standard") +
                (extra ? " // Index: 1, PID: 0xFF, Type: MasterWrite" : "") + "\n";
        text += QString("0.234567 LIN Tx 1 0A Slave 4 AA BB CC DD 55 Enhanced") +
                (extra ? " // Index: 2, PID: 0x2A, Type: SlaveWrite" : "") + "\n";
        text += "...\n";
        text += "End TriggerBlock";
    } else {
        text += "Timestamp,Channel,ID,PID,Dir,Type,DLC,Data,CheckSum,CheckType\n";
        text += QString("0.123456,1,0x3F,0xFF,MasterWrite,MasterWrite,8,1122334455667788,0xAA,Standard") +
                (extra ? ",Index:1" : "") + "\n";
        text += QString("0.234567,1,0x0A,0x2A,SlaveWrite,SlaveWrite,4,AABBCCDD,0x55,Enhanced") +
                (extra ? ",Index:2" : "") + "\n";
    }
    return text;
}

void LINLoggerWindow::onBrowseClicked() {
    const QString lastDirectoryKey = kGroup + "/LastDirectory";
    QSettings settings;
    const QString directory = settings.value(lastDirectoryKey, QDir::homePath()).toString();
    const QString filter = m_formatCombo->currentIndex() != 0 ? QStringLiteral("CSV Files (*.csv);;All Files (*)")
                                                              : QStringLiteral("ASC Files (*.asc);;All Files (*)");
    const QString file = UiPrompt::instance().saveFileName(this, tr("Select Log File"), directory, filter);
    if (file.isEmpty())
        return;
    m_pathEdit->setText(file);
    settings.setValue(lastDirectoryKey, QFileInfo(file).absolutePath());
}

void LINLoggerWindow::onOpenFileClicked() {
    openRecordedFile(this, m_pathEdit->text());
}

void LINLoggerWindow::onFormatChanged(int index) {
    m_formatDescription->setText(index != 0 ? tr(kCsvDescription) : tr(kAscDescription));
    updateFileExtension();
    m_previewLabel->setText(generatePreviewText());
}

void LINLoggerWindow::updateFileExtension() {
    const QString path = pathForFormat(m_pathEdit->text(), m_formatCombo->currentIndex() != 0);
    if (path != m_pathEdit->text())
        m_pathEdit->setText(path);
}

void LINLoggerWindow::onPreviewClicked() {
    m_previewLabel->setText(generatePreviewText());
}

void LINLoggerWindow::onResetClicked() {
    const auto answer = UiPrompt::question(this, tr("Confirm Reset"),
                                           tr("Are you sure you want to reset all settings to default values?"),
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_formatCombo->setCurrentIndex(0);
    m_sizeSpin->setValue(10);
    m_absoluteRadio->setChecked(true);
    m_resolutionSpin->setValue(0.001);
    m_extraInfoCheck->setChecked(false);
    updateUI();
    m_previewLabel->setText(generatePreviewText());
}

void LINLoggerWindow::onStartStopClicked() {
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

void LINLoggerWindow::onCloseClicked() {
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

void LINLoggerWindow::onFilePathChanged(const QString& path) {
    m_startButton->setEnabled(!path.isEmpty() || isRecording());
    m_openButton->setEnabled(!path.isEmpty() && QFile::exists(path));
    if (!isRecording())
        m_previewLabel->setText(generatePreviewText());
}

void LINLoggerWindow::startRecording() {
    if (isRecording())
        return;
    const QString path = m_pathEdit->text();
    if (path.isEmpty()) {
        UiPrompt::warning(this, tr("Error"), tr("Please specify a log file path"));
        return;
    }
    LINLoggerConfig config;
    config.filePath = path.toLocal8Bit().toStdString();
    config.csvFormat = m_formatCombo->currentIndex() != 0;
    config.fileSizeLimitMB = m_sizeSpin->value();
    config.logExtraInfo = m_extraInfoCheck->isChecked();
    config.absoluteTimestamps = m_absoluteRadio->isChecked();
    m_logger->setConfig(config);
    const int result = m_logger->start();
    if (result != 0) {
        UiPrompt::critical(this, tr("Recording Failed"), tr("Cannot start logging: %1").arg(startFailureReason(result)));
        return;
    }
    m_recording.store(true, std::memory_order_release);
    updateUI();
    updateStatusMessage();
    logInfo("LIN logger recording started: {}", config.filePath);
}

void LINLoggerWindow::stopRecording() {
    if (!isRecording())
        return;
    m_logger->stop();
    m_recording.store(false, std::memory_order_release);
    updateUI();
    updateStatusMessage();
    if (m_logger->droppedCount() > 0)
        m_statusLabel->setText(endedRecordingStatus(QString(), m_logger->droppedCount()));
    logInfo("LIN logger recording stopped");
}

void LINLoggerWindow::onRecorderFailed(const QString& reason) {
    if (!isRecording())
        return;
    stopRecording();
    m_statusLabel->setText(endedRecordingStatus(reason, m_logger->droppedCount()));
}

void LINLoggerWindow::updateUI() {
    const bool recording = isRecording();
    const QString path = m_pathEdit->text();
    for (QWidget* widget :
         {static_cast<QWidget*>(m_pathEdit), static_cast<QWidget*>(m_browseButton),
          static_cast<QWidget*>(m_formatCombo), static_cast<QWidget*>(m_sizeSpin),
          static_cast<QWidget*>(m_absoluteRadio), static_cast<QWidget*>(m_relativeRadio),
          static_cast<QWidget*>(m_resolutionSpin), static_cast<QWidget*>(m_extraInfoCheck),
          static_cast<QWidget*>(m_previewButton), static_cast<QWidget*>(m_resetButton)})
        widget->setEnabled(!recording);
    m_openButton->setEnabled(!recording && !path.isEmpty() && QFile::exists(path));
    m_startButton->setText(recording ? tr("Stop Recording") : tr("Start Recording"));
    m_startButton->setStyleSheet(recording ? kStopStyle : kStartStyle);
    m_startButton->setEnabled(!path.isEmpty());
}

void LINLoggerWindow::updateStatusMessage() {
    m_statusLabel->setText(isRecording() ? tr("Recording to: %1").arg(m_pathEdit->text()) : tr("Ready"));
}

} // namespace Common

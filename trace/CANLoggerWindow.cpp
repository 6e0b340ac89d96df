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

#include "hxcommon/Utils.h"
#include "trace/CANLogger.h"

namespace Common {

namespace {

const char* kAscDescription = QT_TRANSLATE_NOOP("Common::CANLoggerWindow",
                                                "Vector ASC format, compatible with CANalyzer/CANoe");
const char* kCsvDescription = QT_TRANSLATE_NOOP("Common::CANLoggerWindow",
                                                "CSV format, can be opened with Excel or data analysis tools");

} // namespace

CANLoggerWindow::CANLoggerWindow(QWidget* parent)
    : LoggerWindowBase(parent, {tr(kAscDescription), tr(kCsvDescription),
                                "QPushButton { background-color: #50c050; color: white; font-weight: bold;}",
                                "QPushButton { background-color: #ff5050; color: white; font-weight: bold;}",
                                "CAN logger recording started: {}", "CAN logger recording stopped"}),
      m_logger(std::make_unique<CANLogger>()) {
    setWindowTitle(tr("CAN Logger"));
    setFixedSize(640, 480);
    setupUi();
    attach(m_logger->recorder());
    loadDefaultSettings();
    updateUI();
    updateStatusMessage();
    m_previewLabel->setText(generatePreviewText());
}

CANLoggerWindow::~CANLoggerWindow() {
    m_logger.reset(); // stops the recorder and finishes its file
}

void CANLoggerWindow::setupUi() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 5);

    auto* fileGroup = buildFileGroup(central, tr("Open"));

    auto* recordingGroup = new QGroupBox(tr("Recording Configuration"), central);
    auto* recordingLayout = new QVBoxLayout(recordingGroup);
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(tr("Format:"), recordingGroup));
    m_formatCombo = new QComboBox(recordingGroup);
    m_formatCombo->setObjectName("formatCombo");
    m_formatCombo->addItem(tr("ASC Format"));
    m_formatCombo->addItem(tr("CSV Format"));
    formatRow->addWidget(m_formatCombo);
    formatRow->addSpacing(5);
    formatRow->addWidget(new QLabel(tr("Size Limit (MB):"), recordingGroup));
    m_sizeSpin = new QSpinBox(recordingGroup);
    m_sizeSpin->setObjectName("sizeSpin");
    m_sizeSpin->setRange(0, 100);
    m_sizeSpin->setSingleStep(5);
    m_sizeSpin->setValue(10);
    formatRow->addWidget(m_sizeSpin);
    formatRow->addStretch();
    recordingLayout->addLayout(formatRow);
    m_formatDescription = new QLabel(tr(kAscDescription), recordingGroup);
    m_formatDescription->setObjectName("formatDescription");
    m_formatDescription->setStyleSheet("QLabel { color: #666666; font-style: italic; }");
    recordingLayout->addWidget(m_formatDescription);
    auto* checkRow = new QHBoxLayout;
    m_errorFramesCheck = new QCheckBox(tr("Log Error Frames"), recordingGroup);
    m_errorFramesCheck->setObjectName("errorFramesCheck");
    m_errorFramesCheck->setChecked(true);
    m_extraInfoCheck = new QCheckBox(tr("Log Extra Info"), recordingGroup);
    m_extraInfoCheck->setObjectName("extraInfoCheck");
    checkRow->addWidget(m_errorFramesCheck);
    checkRow->addWidget(m_extraInfoCheck);
    checkRow->addStretch();
    recordingLayout->addLayout(checkRow);
    auto* note = new QLabel(tr("Note: Timestamp format is controlled by global time display settings"),
                            recordingGroup);
    note->setStyleSheet("QLabel { color: #0066cc; font-size: 11px; }");
    recordingLayout->addWidget(note);

    auto* previewGroup = buildPreviewGroup(central);
    m_previewLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_previewLabel->setStyleSheet("QLabel { background-color: #f8f8f8; padding: 8px; font-family: 'Courier New', "
                                  "monospace; font-size: 10px; }");

    layout->addWidget(fileGroup);
    layout->addWidget(recordingGroup);
    layout->addWidget(previewGroup, 1);
    setCentralWidget(central);

    buildStatusLine();
}

void CANLoggerWindow::loadDefaultSettings() {
    m_pathEdit->setText(QDir::currentPath() + "/" + "logs/can_recording.asc");
    m_formatCombo->setCurrentIndex(0);
    m_sizeSpin->setValue(10);
    m_errorFramesCheck->setChecked(true);
    m_extraInfoCheck->setChecked(false);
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

int CANLoggerWindow::startLogger(const std::string& path) {
    CANLoggerConfig config;
    config.filePath = path;
    config.csvFormat = m_formatCombo->currentIndex() != 0;
    config.fileSizeLimitMB = m_sizeSpin->value();
    config.logErrorFrames = m_errorFramesCheck->isChecked();
    config.logExtraInfo = m_extraInfoCheck->isChecked();
    config.absoluteTimestamps = true;
    m_logger->setConfig(config);
    return m_logger->start();
}

QString CANLoggerWindow::browseDirectory() {
    return QDir::homePath();
}

void CANLoggerWindow::resetForm() {
    loadDefaultSettings();
}

QList<QWidget*> CANLoggerWindow::ownFormWidgets() const {
    return {m_errorFramesCheck};
}

QString CANLoggerWindow::statusText(bool recording) const {
    return recording ? tr("Recording to: %1").arg(QFileInfo(m_pathEdit->text()).fileName())
                     : tr("Ready - Timestamp format controlled by global settings");
}

} // namespace Common

/*
 * Builds the recording form, turns its state into a CANLoggerConfig and hands that to the
 * CANLogger it owns. formConfig is the one place where the widgets are read for the configuration,
 * so the preview and the recording follow the same choices. The base class supplies the file
 * group, the preview group and the status line, and calls back through the overrides for what is
 * specific to CAN. The widgets must exist before defaults are loaded or a preview is made, which
 * fixes the order of steps in the constructor.
 */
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

// QT_TRANSLATE_NOOP only marks the literal for translation; tr() does the lookup where the text is
// used. The context given here must stay equal to the qualified class name, or tr() will not find
// the translation.
const char* kAscDescription = QT_TRANSLATE_NOOP("Common::CANLoggerWindow", "ASC text format, read by common trace tools");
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
    // setupUi creates the widgets that all later steps read or write. The defaults are loaded
    // before the preview is generated, so its first text already matches the form.
    setupUi();
    attach(m_logger->recorder());
    loadDefaultSettings();
    updateUI();
    updateStatusMessage();
    m_previewLabel->setText(generatePreviewText());
}

CANLoggerWindow::~CANLoggerWindow() {
    // Resetting here, in the destructor's body, ends the recording while the window's child
    // widgets still exist; they go only with the base class.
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
    // The order of the items carries meaning: formConfig takes index 0 as ASC and any other index
    // as CSV.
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
    // Starts with the ASC text because index 0 is the combo box's first selection.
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
    // m_previewLabel is set by buildPreviewGroup, so its styling has to follow that call.
    m_previewLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_previewLabel->setStyleSheet("QLabel { background-color: #f8f8f8; padding: 8px; font-family: 'Courier New', "
                                  "monospace; font-size: 10px; }");

    layout->addWidget(fileGroup);
    layout->addWidget(recordingGroup);
    // The stretch factor of 1 gives the preview the height that the other two groups leave free in
    // the fixed-size window.
    layout->addWidget(previewGroup, 1);
    setCentralWidget(central);

    buildStatusLine();
}

void CANLoggerWindow::loadDefaultSettings() {
    // The current directory is read at each call, so a reset after the process has changed
    // directory gives a different path. The .asc ending goes with format index 0 set below.
    m_pathEdit->setText(QDir::currentPath() + "/" + "logs/can_recording.asc");
    m_formatCombo->setCurrentIndex(0);
    m_sizeSpin->setValue(10);
    m_errorFramesCheck->setChecked(true);
    m_extraInfoCheck->setChecked(false);
}

// filePath stays empty here; startLogger fills it in, and the preview needs none.
CANLoggerConfig CANLoggerWindow::formConfig() const {
    CANLoggerConfig config;
    config.csvFormat = m_formatCombo->currentIndex() != 0;
    config.fileSizeLimitMB = m_sizeSpin->value();
    config.logErrorFrames = m_errorFramesCheck->isChecked();
    config.logExtraInfo = m_extraInfoCheck->isChecked();
    // The form has no control for this, so preview and recording both use absolute times.
    config.absoluteTimestamps = true;
    return config;
}

QString CANLoggerWindow::generatePreviewText() const {
    // The recorder's own text for sample records: what a file begins with.
    std::string text = CANLogger::fileText(formConfig(), CANLogger::sampleRecords());
    // The last line's newline would show as an empty line at the bottom of the label.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return QString::fromStdString(text);
}

int CANLoggerWindow::startLogger(const std::string& path) {
    CANLoggerConfig config = formConfig();
    config.filePath = path;
    // The configuration has to be set before start, since the logger has a message for refusing
    // changes while it runs. The result of start goes back to the caller unchanged.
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
    // The error frame box is the only form widget this class declares itself; the other inputs are
    // members inherited from the base class.
    return {m_errorFramesCheck};
}

QString CANLoggerWindow::statusText(bool recording) const {
    // Shows just the file name, taken from the path field at the time of the call, to keep the
    // line short: "logs/can_recording.asc" appears as "can_recording.asc".
    return recording ? tr("Recording to: %1").arg(QFileInfo(m_pathEdit->text()).fileName())
                     : tr("Ready - Timestamp format controlled by global settings");
}

} // namespace Common

/*
 * Builds the LIN recording form, keeps its values in the settings store and turns them into a
 * LINLoggerConfig. The base class owns the flow: its slots react to the shared widgets and call
 * back into the overrides here for the preview, the start, the reset and the status text.
 * Recording and preview both read the form through formConfig, so they agree on format and
 * options. Widgets must exist before the recorder is attached, and settings are loaded after that
 * so that the base slots see the changes.
 */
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

#include "hxcommon/Utils.h"
#include "trace/LINLogger.h"

namespace Common {

namespace {

// The macro only marks the text for translation; tr looks it up later, so the context named here
// must stay the same as the class.
const char* kAscDescription = QT_TRANSLATE_NOOP("Common::LINLoggerWindow", "ASC text format, read by common trace tools");
const char* kCsvDescription =
    QT_TRANSLATE_NOOP("Common::LINLoggerWindow", "CSV format, can be opened with Excel or similar software");
const char* kStartStyle = "QPushButton { background-color: #50c050; color: white; }";
const char* kStopStyle = "QPushButton { background-color: #ff5050; color: white; }";
// Serves both as the group name and as the prefix of the LastDirectory key, so all keys end up in
// the same group.
const QString kGroup = QStringLiteral("LINLogger");

} // namespace

// The order in the body matters. attach connects signals of widgets that setupUi creates,
// loadSettings relies on those connections to update the extension and the description, and
// updateUI and updateStatusMessage then show the loaded state.
LINLoggerWindow::LINLoggerWindow(QWidget* parent)
    : LoggerWindowBase(parent, {tr(kAscDescription), tr(kCsvDescription), kStartStyle, kStopStyle,
                                "LIN logger recording started: {}", "LIN logger recording stopped"}),
      m_logger(std::make_unique<LINLogger>()) {
    setWindowTitle(tr("LIN Logger"));
    setMinimumSize(600, 400);
    setupUi();
    attach(m_logger->recorder());
    loadSettings();
    updateUI();
    updateStatusMessage();
}

LINLoggerWindow::~LINLoggerWindow() {
    // The file is finished before the settings are written.
    m_logger.reset();
    saveSettings();
}

// Also fills base class fields such as m_formatCombo, m_sizeSpin, m_extraInfoCheck and
// m_formatDescription. The base slots use them without a null check, so each must be set before
// attach.
void LINLoggerWindow::setupUi() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* fileGroup = buildFileGroup(central, tr("Open File"));
    fileGroup->layout()->setContentsMargins(9, 9, 9, 9);

    auto* recordingGroup = new QGroupBox(tr("Recording Configuration"), central);
    auto* grid = new QGridLayout(recordingGroup);
    grid->setContentsMargins(9, 9, 9, 9);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    grid->addWidget(new QLabel(tr("Log Format:"), recordingGroup), 0, 0);
    m_formatCombo = new QComboBox(recordingGroup);
    m_formatCombo->setObjectName("formatCombo");
    m_formatCombo->addItem(tr("ASC Format (*.asc)"));
    m_formatCombo->addItem(tr("CSV Format (*.csv)"));
    grid->addWidget(m_formatCombo, 0, 1);
    grid->addWidget(new QLabel(tr("File Size Limit (MB):"), recordingGroup), 0, 2);
    m_sizeSpin = new QSpinBox(recordingGroup);
    m_sizeSpin->setObjectName("sizeSpin");
    m_sizeSpin->setRange(0, 100);
    m_sizeSpin->setSingleStep(5);
    m_sizeSpin->setValue(10);
    grid->addWidget(m_sizeSpin, 0, 3);
    grid->addWidget(new QLabel(tr("Timestamp Mode:"), recordingGroup), 1, 0);
    m_absoluteRadio = new QRadioButton(tr("Absolute Time"), recordingGroup);
    m_absoluteRadio->setObjectName("absoluteRadio");
    // The two radio buttons share a parent and so exclude each other; checking one clears the
    // other.
    m_absoluteRadio->setChecked(true);
    m_relativeRadio = new QRadioButton(tr("Relative Time"), recordingGroup);
    m_relativeRadio->setObjectName("relativeRadio");
    grid->addWidget(m_absoluteRadio, 1, 1);
    grid->addWidget(m_relativeRadio, 1, 2);
    grid->addWidget(new QLabel(tr("Time Resolution (sec):"), recordingGroup), 1, 3);
    m_resolutionSpin = new QDoubleSpinBox(recordingGroup);
    m_resolutionSpin->setObjectName("resolutionSpin");
    // Must come before the range: a spin box rounds its limits to its decimals, and with the
    // default of two the minimum 0.000001 would become 0.
    m_resolutionSpin->setDecimals(6);
    m_resolutionSpin->setRange(0.000001, 1);
    m_resolutionSpin->setSingleStep(0.001);
    m_resolutionSpin->setValue(0.001);
    grid->addWidget(m_resolutionSpin, 1, 4);
    grid->addWidget(new QLabel(tr("Recording Options:"), recordingGroup), 2, 0);
    m_extraInfoCheck = new QCheckBox(tr("Log Extra Information (Device index, PID, etc.)"), recordingGroup);
    m_extraInfoCheck->setObjectName("extraInfoCheck");
    grid->addWidget(m_extraInfoCheck, 2, 1, 1, 4);
    m_formatDescription = new QLabel(tr(kAscDescription), recordingGroup);
    m_formatDescription->setObjectName("formatDescription");
    m_formatDescription->setStyleSheet("QLabel { color: gray; }");
    grid->addWidget(m_formatDescription, 3, 1, 1, 4);

    auto* previewGroup = buildPreviewGroup(central);
    previewGroup->layout()->setContentsMargins(9, 9, 9, 9);
    // The label is created by buildPreviewGroup, so this line cannot move above that call.
    m_previewLabel->setMinimumHeight(80);

    layout->addWidget(fileGroup);
    layout->addWidget(recordingGroup);
    layout->addWidget(previewGroup);
    layout->addStretch();
    setCentralWidget(central);

    // Creates the status label that the constructor's updateStatusMessage call writes to.
    buildStatusLine();
}

void LINLoggerWindow::loadSettings() {
    QSettings settings;
    settings.beginGroup(kGroup);
    const QString path = settings.value("FilePath").toString();
    // The path goes in before the format. A change to CSV then runs onFormatChanged, which turns a
    // stored "run.asc" into "run.csv"; in the reverse order it would find no path to adjust.
    if (!path.isEmpty())
        m_pathEdit->setText(path);
    // Any stored value other than 0 selects CSV, so the index stays within the two entries.
    m_formatCombo->setCurrentIndex(settings.value("Format", 0).toInt() != 0 ? 1 : 0);
    // The spin box limits what it is given: a stored 250 becomes 100.
    m_sizeSpin->setValue(settings.value("FileSize", 10).toInt());
    const bool absolute = settings.value("AbsoluteTimestamp", true).toBool();
    m_absoluteRadio->setChecked(absolute);
    // Needed for relative mode: the checked button of an exclusive pair cannot be unchecked
    // directly, so the call above has no effect when absolute is false, and checking this one
    // makes the switch.
    m_relativeRadio->setChecked(!absolute);
    m_resolutionSpin->setValue(settings.value("TimeResolution", 0.001).toDouble());
    m_extraInfoCheck->setChecked(settings.value("LogExtraInfo", false).toBool());
    settings.endGroup();
}

// Called from the destructor, so form changes are stored when the window is destroyed. The last
// browsed directory is stored separately, as soon as a file is picked.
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

// Leaves filePath empty; startLogger fills it in, and the preview does not need it.
LINLoggerConfig LINLoggerWindow::formConfig() const {
    // The time resolution lives only in the form and the settings: the
    // recorder always writes microseconds.
    LINLoggerConfig config;
    config.csvFormat = m_formatCombo->currentIndex() != 0;
    config.fileSizeLimitMB = m_sizeSpin->value();
    config.logExtraInfo = m_extraInfoCheck->isChecked();
    config.absoluteTimestamps = m_absoluteRadio->isChecked();
    return config;
}

QString LINLoggerWindow::generatePreviewText() const {
    // The recorder's own text for sample records: what a file begins with.
    std::string text = LINLogger::fileText(formConfig(), LINLogger::sampleRecords());
    // Drops one final line break so that the label does not end in an empty line.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return QString::fromStdString(text);
}

// The configuration is set before the start because the recorder does not accept changes while
// running. Returns 0 on success; other codes are put into words by startFailureReason.
int LINLoggerWindow::startLogger(const std::string& path) {
    LINLoggerConfig config = formConfig();
    config.filePath = path;
    m_logger->setConfig(config);
    return m_logger->start();
}

QString LINLoggerWindow::browseDirectory() {
    return QSettings().value(kGroup + "/LastDirectory", QDir::homePath()).toString();
}

void LINLoggerWindow::rememberBrowsedFile(const QString& file) {
    QSettings().setValue(kGroup + "/LastDirectory", QFileInfo(file).absolutePath());
}

// Uses the same defaults as setupUi and the fallbacks in loadSettings, so the three must change
// together. The path is not cleared, but going back from CSV to ASC changes its extension through
// onFormatChanged.
void LINLoggerWindow::resetForm() {
    m_formatCombo->setCurrentIndex(0);
    m_sizeSpin->setValue(10);
    m_absoluteRadio->setChecked(true);
    m_resolutionSpin->setValue(0.001);
    m_extraInfoCheck->setChecked(false);
}

// updateUI adds these to the shared widgets and disables them all during a recording, so the form
// keeps showing the settings in use.
QList<QWidget*> LINLoggerWindow::ownFormWidgets() const {
    return {m_absoluteRadio, m_relativeRadio, m_resolutionSpin};
}

QString LINLoggerWindow::statusText(bool recording) const {
    return recording ? tr("Recording to: %1").arg(m_pathEdit->text()) : tr("Ready");
}

} // namespace Common

/*
 * Lets the user edit the log settings held in the shared ConfigManager and puts them into effect
 * without a program restart. The constructor fills the widgets from the configuration, and nothing
 * is written back until OK calls applySettings(). That method stores the values, saves them, then
 * stops, initialises and starts logging again. The dialog closes through OK only if both the save
 * and the restart worked; otherwise it shows an error and stays open.
 */
#include "app/DebugLogDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <exception>

#include "app/AppInfo.h"
#include "hxcommon/ConfigManager.h"
#include "hxcommon/Log.h"
#include "hxcommon/UiPrompt.h"

namespace {

// Shared by the file size and file count boxes. QSpinBox clamps to its range, so a configured 0 is
// shown as 1 and 50 as 20, and OK then stores the clamped number.
QSpinBox* rangeBox(int value, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(1, 20);
    box->setFixedWidth(100);
    box->setValue(value);
    return box;
}

} // namespace

DebugLogDialog::DebugLogDialog(const QString& softwareName, const QString& version, QWidget* parent)
    : QDialog(parent), m_softwareName(softwareName), m_version(version) {
    const Common::ConfigManager& config = Common::ConfigManager::getInstance();
    setWindowTitle(tr("Debug Log Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/log.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(560, 240);
    auto* layout = new QVBoxLayout(this);

    auto* logGroup = new QGroupBox(tr("Log Settings"), this);
    logGroup->setObjectName(QStringLiteral("logSettingsGroup"));
    auto* logGrid = new QGridLayout(logGroup);
    m_level = new QComboBox(logGroup);
    // The position in this list is the stored log level: "Warning" is index 2, so applySettings()
    // writes logLevel 2. Reordering or inserting entries changes what saved settings mean.
    m_level->addItems({tr("Debug"), tr("Info"), tr("Warning"), tr("Error"), tr("No Log")});
    m_level->setFixedWidth(150);
    m_level->setCurrentIndex(config.logLevel);
    m_logToFile = new QCheckBox(tr("Log to File (unchecked = console only)"), logGroup);
    m_logToFile->setChecked(!config.consoleOnly);
    logGrid->addWidget(new QLabel(tr("Log Level:"), logGroup), 0, 0);
    logGrid->addWidget(m_level, 0, 1);
    logGrid->addWidget(m_logToFile, 1, 0, 1, 2);
    logGrid->setColumnStretch(2, 1);
    layout->addWidget(logGroup);

    m_fileGroup = new QGroupBox(tr("File Settings"), this);
    m_fileGroup->setObjectName(QStringLiteral("fileSettingsGroup"));
    auto* fileGrid = new QGridLayout(m_fileGroup);
    m_fileSize = rangeBox(config.logFileSizeMb, m_fileGroup);
    m_fileCount = rangeBox(config.maxLogFiles, m_fileGroup);
    m_path = new QLineEdit(config.getLogFilePath(), m_fileGroup);
    m_browse = new QPushButton(tr("Browse"), m_fileGroup);
    fileGrid->addWidget(new QLabel(tr("Log File Size (MB):"), m_fileGroup), 0, 0);
    fileGrid->addWidget(m_fileSize, 0, 1);
    fileGrid->addWidget(new QLabel(tr("Max Log Files:"), m_fileGroup), 1, 0);
    fileGrid->addWidget(m_fileCount, 1, 1);
    fileGrid->addWidget(new QLabel(tr("Log File Path:"), m_fileGroup), 2, 0);
    fileGrid->addWidget(m_path, 2, 1);
    fileGrid->addWidget(m_browse, 2, 2);
    fileGrid->setColumnStretch(1, 1);
    layout->addWidget(m_fileGroup);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    // Sets the initial state by hand, because the box was checked before the signal below was
    // connected and may not toggle at all.
    m_fileGroup->setEnabled(m_logToFile->isChecked());
    connect(m_logToFile, &QCheckBox::toggled, this, &DebugLogDialog::onLogToFileToggled);
    connect(m_browse, &QPushButton::clicked, this, &DebugLogDialog::onBrowseClicked);
    connect(m_ok, &QPushButton::clicked, this, &DebugLogDialog::onOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &DebugLogDialog::onCancelClicked);
}

void DebugLogDialog::onLogToFileToggled(bool checked) {
    m_fileGroup->setEnabled(checked);
}

void DebugLogDialog::onBrowseClicked() {
    const QString folder =
        Common::UiPrompt::instance().existingDirectory(this, tr("Select Log Directory"), QDir::currentPath());
    // An empty folder means the choice was cancelled, and the path stays as it was. With the name
    // "HXMaster", choosing /tmp/logs gives /tmp/logs/HXMaster.log. arg() applies to the literal
    // alone, so a "%1" in the folder name is left untouched.
    if (!folder.isEmpty())
        m_path->setText(folder + QStringLiteral("/%1.log").arg(m_softwareName));
}

void DebugLogDialog::onOkClicked() {
    if (applySettings())
        accept();
}

void DebugLogDialog::onCancelClicked() {
    reject();
}

bool DebugLogDialog::applySettings() {
    Common::ConfigManager& config = Common::ConfigManager::getInstance();
    // The shared configuration changes here, before the save and the restart are tried; a later
    // Cancel does not bring the old values back.
    config.consoleOnly = !m_logToFile->isChecked();
    config.logLevel = uint8_t(m_level->currentIndex());
    // The spin boxes hold 1 to 20, so the narrowing to uint8_t loses nothing.
    config.logFileSizeMb = uint8_t(m_fileSize->value());
    config.maxLogFiles = uint8_t(m_fileCount->value());
    config.logFilePath = m_path->text();
    // The result is only remembered at this point: logging restarts with the new values even if
    // they could not be written, and the failure is reported at the end.
    const bool saved = config.saveConfig();
    try {
        Common::logStop();
        Common::logInit(config.getLogFilePath().toUtf8().toStdString(), config.logLevel, config.logFileSizeMb,
                        config.maxLogFiles);
        Common::logStart(config.consoleOnly);
        if (!config.consoleOnly)
            Common::logSoftwareInfo(m_softwareName.toLocal8Bit().toStdString(), m_version.toLocal8Bit().toStdString(),
                                    HxApp::kAuthorText, HxApp::kPlatformText);
    } catch (const std::exception& e) {
        // Logging was stopped above: keep later lines on the console rather
        // than losing them until the user finds a working setting.
        try {
            // This fallback can throw too; its exception is swallowed so that the box below still
            // shows the first error. config.consoleOnly keeps the user's choice, so the next OK
            // tries the file again.
            Common::logStart(true);
        } catch (const std::exception&) {
        }
        // When the save failed as well, this is the only error shown, because the method returns
        // before checking it.
        Common::UiPrompt::critical(this, tr("Error"), QString::fromUtf8(e.what()));
        return false;
    }
    if (!saved) {
        // In effect until the program ends, but not kept: the dialog stays
        // open with the values, so the user can try again or cancel.
        Common::UiPrompt::critical(this, tr("Error"),
                                   tr("The log settings are in effect but could not be saved.\n%1")
                                       .arg(config.lastError()));
        return false;
    }
    return true;
}

#include "ldf/ui/LdfImportDialog.h"

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"
#include "ldf/LdfManager.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {

const QString kStartFolderKey = QStringLiteral("ldf_import_default_directory");
constexpr int kDialogWidth = 450;
constexpr int kCollapsedHeight = 150;
constexpr int kExpandedHeight = 320;

} // namespace

int linBaudRateFromKbps(double kbps) {
    if (!std::isfinite(kbps) || kbps <= 0.0 || kbps * 1000.0 >= double(INT_MAX))
        return LdfImportDialog::defaultLinBaudRate;
    // Truncated to whole bit/s; the small bias keeps 10.417 (stored just
    // below) at 10417 instead of 10416.
    return static_cast<int>(kbps * 1000.0 + 1e-6);
}

LdfImportDialog::LdfImportDialog(QWidget* parent) : QDialog(parent), m_manager(LdfManager::getInstance()) {
    setWindowTitle(QStringLiteral("Import LDF File"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(kDialogWidth, kCollapsedHeight);
    setModal(true);
    buildForm();
    refreshStatus();
}

QString LdfImportDialog::getFilePath() const { return m_pathEdit->text().trimmed(); }

void LdfImportDialog::buildForm() {
    auto* layout = new QVBoxLayout(this);

    auto* importGroup = new QGroupBox(QStringLiteral("LDF File Import"), this);
    auto* grid = new QGridLayout(importGroup);
    grid->setColumnStretch(1, 1);
    m_pathEdit = new QLineEdit(importGroup);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setPlaceholderText(QStringLiteral("Please select a LDF file"));
    auto* browseButton =
        new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Browse"), importGroup);
    connect(browseButton, &QPushButton::clicked, this, &LdfImportDialog::onBrowseClicked);
    grid->addWidget(new QLabel(QStringLiteral("File Path:"), importGroup), 0, 0);
    grid->addWidget(m_pathEdit, 0, 1);
    grid->addWidget(browseButton, 0, 2);

    m_encodingBox = new QComboBox(importGroup);
    m_encodingBox->setObjectName(QStringLiteral("encodingBox"));
    m_encodingBox->addItems(Common::UiUtils::getFileEncodings());
    grid->addWidget(new QLabel(QStringLiteral("Encoding:"), importGroup), 1, 0);
    grid->addWidget(m_encodingBox, 1, 1, 1, 2);

    m_statusLabel = new QLabel(importGroup);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    grid->addWidget(m_statusLabel, 2, 0, 1, 3);
    layout->addWidget(importGroup);

    m_filesPanel = new QGroupBox(QStringLiteral("Manage Loaded Files"), this);
    m_filesPanel->setObjectName(QStringLiteral("filesPanel"));
    auto* panelLayout = new QVBoxLayout(m_filesPanel);
    m_fileList = new QListWidget(m_filesPanel);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setAlternatingRowColors(true);
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, &LdfImportDialog::onFileDoubleClicked);
    connect(m_fileList, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_filesPanel->isVisible())
            m_deleteButton->setEnabled(m_fileList->currentItem() != nullptr);
    });
    panelLayout->addWidget(m_fileList);
    auto* panelButtons = new QHBoxLayout;
    m_deleteButton =
        new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Delete"), m_filesPanel);
    m_clearAllButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton),
                                       QStringLiteral("Clear All"), m_filesPanel);
    connect(m_deleteButton, &QPushButton::clicked, this, &LdfImportDialog::onDeleteFileClicked);
    connect(m_clearAllButton, &QPushButton::clicked, this, &LdfImportDialog::onClearAllClicked);
    panelButtons->addWidget(m_deleteButton);
    panelButtons->addWidget(m_clearAllButton);
    panelButtons->addStretch();
    panelLayout->addLayout(panelButtons);
    m_filesPanel->hide();
    layout->addWidget(m_filesPanel);

    auto* bottom = new QHBoxLayout;
    m_manageButton = new QPushButton(QStringLiteral("Manage"), this);
    m_importButton = new QPushButton(QStringLiteral("Import"), this);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_manageButton, &QPushButton::clicked, this, &LdfImportDialog::onManageClicked);
    connect(m_importButton, &QPushButton::clicked, this, &LdfImportDialog::onImportClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(m_manageButton);
    bottom->addStretch();
    bottom->addWidget(m_importButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);
}

void LdfImportDialog::refreshStatus() {
    m_statusLabel->setText(QStringLiteral("Loaded: %1 files").arg(m_manager.getLdfFilePaths().size()));
    m_statusLabel->setStyleSheet(m_manager.canAddFile() ? QStringLiteral("color: green;")
                                                        : QStringLiteral("color: red; font-weight: bold;"));
    m_importButton->setEnabled(!m_pathEdit->text().isEmpty());
}

void LdfImportDialog::refreshFileList() {
    m_fileList->clear();
    const QStringList paths = m_manager.getLdfFilePaths();
    for (const QString& path : paths) {
        const LdfFileSnapshot entry = m_manager.findEntry(path);
        if (!entry)
            continue;
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), m_fileList);
        item->setData(Qt::UserRole, path);
        item->setToolTip(QStringLiteral("Path: %1\nEncoding: %2").arg(path, entry->fileEncoding));
    }
    m_deleteButton->setEnabled(false);
    m_clearAllButton->setEnabled(!paths.isEmpty());
}

void LdfImportDialog::onBrowseClicked() {
    QString startFolder;
    if (!m_manager.getCustomValue(kStartFolderKey, startFolder) || startFolder.isEmpty() ||
        !QFileInfo(startFolder).isDir())
        startFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    const QString chosen = Common::UiPrompt::instance().openFileName(this, QStringLiteral("Select LDF File"),
                                                                     startFolder, QStringLiteral("LDF Files (*.ldf)"));
    if (chosen.isEmpty())
        return;
    m_pathEdit->setText(chosen);
    m_importButton->setEnabled(true);
    m_manager.setCustomValue(kStartFolderKey, QFileInfo(chosen).absolutePath());
}

void LdfImportDialog::onImportClicked() {
    const QString path = getFilePath();
    if (path.isEmpty()) {
        Common::UiPrompt::information(this, QStringLiteral("Info"), QStringLiteral("Please select a LDF file."));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        Common::UiPrompt::warning(this, QStringLiteral("Warning"), QStringLiteral("File does not exist."));
        return;
    }
    if (!m_manager.addLdfFile(path, m_encodingBox->currentText())) {
        Common::UiPrompt::critical(this, QStringLiteral("Error"),
                                   QStringLiteral("Failed to import LDF file. Please check the file format."));
        return;
    }
    takeLinBaudRate(path);
    m_imported = true;
    m_manager.saveConfig();
    accept();
}

void LdfImportDialog::onManageClicked() {
    const bool show = m_filesPanel->isHidden();
    m_filesPanel->setVisible(show);
    if (show) {
        m_manageButton->setText(QStringLiteral("Hide"));
        resize(kDialogWidth, kExpandedHeight);
        refreshFileList();
    } else {
        m_manageButton->setText(QStringLiteral("Manage"));
        resize(kDialogWidth, kCollapsedHeight);
    }
}

void LdfImportDialog::onDeleteFileClicked() {
    const QListWidgetItem* item = m_fileList->currentItem();
    if (!item)
        return;
    if (!m_manager.removeLdfFile(item->data(Qt::UserRole).toString()))
        return;
    m_manager.saveConfig();
    refreshFileList();
    refreshStatus();
}

void LdfImportDialog::onClearAllClicked() {
    if (m_fileList->count() == 0)
        return;
    if (Common::UiPrompt::question(this, QStringLiteral("Confirm"), QStringLiteral("Clear all loaded LDF files?")) !=
        QMessageBox::Yes)
        return;
    m_manager.clearLdfFiles();
    m_manager.saveConfig();
    refreshFileList();
    refreshStatus();
}

void LdfImportDialog::onFileDoubleClicked(QListWidgetItem* item) {
    if (!item)
        return;
    const LdfFileSnapshot entry = m_manager.findEntry(item->data(Qt::UserRole).toString());
    if (!entry)
        return;
    m_pathEdit->setText(entry->filePath);
    const int encodingIndex = m_encodingBox->findText(entry->fileEncoding);
    if (encodingIndex >= 0)
        m_encodingBox->setCurrentIndex(encodingIndex);
    takeLinBaudRate(entry->filePath);
    m_imported = true;
    accept();
}

void LdfImportDialog::takeLinBaudRate(const QString& path) {
    m_linBaudRate = linBaudRateFromKbps(m_manager.getLinSpeed(path));
}

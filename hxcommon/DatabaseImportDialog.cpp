/*
 * Builds and runs a modal dialog that works entirely through a DatabaseFileStore. Two paths end in
 * acceptance: Import loads the chosen path into the store and saves its list, while a double-click
 * in the list reuses an entry the store already holds, without loading or saving. Both call
 * fileTaken, then set m_imported, then accept. The store is the source of truth, and the list
 * widget and count label are copies that the handlers rebuild after deleting or clearing. The kind
 * string fills the texts and the file filter, so a derived class supplies only the store, the
 * kind, the folder key and, if needed, fileTaken.
 */
#include "hxcommon/DatabaseImportDialog.h"

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

#include <QComboBox>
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

namespace Common {

namespace {

constexpr int kDialogWidth = 450;
constexpr int kCollapsedHeight = 150;
constexpr int kExpandedHeight = 320;

} // namespace

// Takes ownership of the store, which must not be null because updateLoadedCount reads it before
// the constructor returns.
DatabaseImportDialog::DatabaseImportDialog(std::unique_ptr<DatabaseFileStore> store, const QString& kind,
                                           const QString& startFolderKey, QWidget* parent)
    : QDialog(parent), m_store(std::move(store)), m_kind(kind), m_startFolderKey(startFolderKey) {
    setWindowTitle(tr("Import %1 File").arg(m_kind));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(kDialogWidth, kCollapsedHeight);
    setModal(true);
    // The form has to exist before updateLoadedCount, which writes to the status label and reads
    // the path field through pointers that buildForm sets.
    buildForm();
    updateLoadedCount();
}

DatabaseImportDialog::~DatabaseImportDialog() = default;

QString DatabaseImportDialog::getFilePath() const { return m_pathEdit->text().trimmed(); }

void DatabaseImportDialog::fileTaken(const QString&) {}

// Each widget gets a Qt parent that deletes it, so the member pointers don't own what they point
// to. Signals are connected here once; later code only changes texts, enabled states and
// visibility.
void DatabaseImportDialog::buildForm() {
    auto* layout = new QVBoxLayout(this);

    auto* importGroup = new QGroupBox(tr("%1 File Import").arg(m_kind), this);
    auto* grid = new QGridLayout(importGroup);
    grid->setColumnStretch(1, 1);
    m_pathEdit = new QLineEdit(importGroup);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    // With typing ruled out, the path changes only through Browse or a double-click in the list,
    // and these handlers keep the other controls in step.
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setPlaceholderText(tr("Please select a %1 file").arg(m_kind));
    auto* browseButton = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), tr("Browse"), importGroup);
    connect(browseButton, &QPushButton::clicked, this, &DatabaseImportDialog::onBrowseClicked);
    grid->addWidget(new QLabel(tr("File Path:"), importGroup), 0, 0);
    grid->addWidget(m_pathEdit, 0, 1);
    grid->addWidget(browseButton, 0, 2);

    m_encodingBox = new QComboBox(importGroup);
    m_encodingBox->setObjectName(QStringLiteral("encodingBox"));
    // Filling an empty combo box selects its first item, so the first encoding in the list is the
    // default.
    m_encodingBox->addItems(UiUtils::getFileEncodings());
    grid->addWidget(new QLabel(tr("Encoding:"), importGroup), 1, 0);
    grid->addWidget(m_encodingBox, 1, 1, 1, 2);

    m_statusLabel = new QLabel(importGroup);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    grid->addWidget(m_statusLabel, 2, 0, 1, 3);
    layout->addWidget(importGroup);

    m_filesPanel = new QGroupBox(tr("Manage Loaded Files"), this);
    m_filesPanel->setObjectName(QStringLiteral("filesPanel"));
    auto* panelLayout = new QVBoxLayout(m_filesPanel);
    m_fileList = new QListWidget(m_filesPanel);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setAlternatingRowColors(true);
    connect(m_fileList, &QListWidget::itemDoubleClicked, this, &DatabaseImportDialog::onFileDoubleClicked);
    connect(m_fileList, &QListWidget::itemSelectionChanged, this, &DatabaseImportDialog::updateDeleteButton);
    panelLayout->addWidget(m_fileList);
    auto* panelButtons = new QHBoxLayout;
    m_deleteButton = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), tr("Delete"), m_filesPanel);
    m_clearAllButton =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), tr("Clear All"), m_filesPanel);
    connect(m_deleteButton, &QPushButton::clicked, this, &DatabaseImportDialog::onDeleteFileClicked);
    connect(m_clearAllButton, &QPushButton::clicked, this, &DatabaseImportDialog::onClearAllClicked);
    panelButtons->addWidget(m_deleteButton);
    panelButtons->addWidget(m_clearAllButton);
    panelButtons->addStretch();
    panelLayout->addLayout(panelButtons);
    // Hidden explicitly, so that the first press of Manage finds isHidden() true and opens the
    // panel.
    m_filesPanel->hide();
    layout->addWidget(m_filesPanel);

    auto* bottom = new QHBoxLayout;
    m_manageButton = new QPushButton(tr("Manage"), this);
    m_importButton = new QPushButton(tr("Import"), this);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    connect(m_manageButton, &QPushButton::clicked, this, &DatabaseImportDialog::onManageClicked);
    connect(m_importButton, &QPushButton::clicked, this, &DatabaseImportDialog::onImportClicked);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(m_manageButton);
    bottom->addStretch();
    bottom->addWidget(m_importButton);
    bottom->addWidget(cancelButton);
    layout->addLayout(bottom);
}

// Replaces the whole style sheet set in buildForm. The colour only informs: a red count doesn't
// disable Import, which depends on a path being present, and addFile decides the outcome.
void DatabaseImportDialog::updateLoadedCount() {
    m_statusLabel->setText(tr("Loaded: %1 files").arg(m_store->fileCount()));
    m_statusLabel->setStyleSheet(m_store->canAddFile() ? QStringLiteral("color: green;")
                                                       : QStringLiteral("color: red; font-weight: bold;"));
    m_importButton->setEnabled(!m_pathEdit->text().isEmpty());
}

// Rebuilds the list from the store. Clearing deletes the old items, so no item pointer may be used
// after this call.
void DatabaseImportDialog::refreshFileList() {
    m_fileList->clear();
    const std::vector<DatabaseFileStore::Entry> entries = m_store->entries();
    for (const DatabaseFileStore::Entry& entry : entries) {
        auto* item = new QListWidgetItem(QFileInfo(entry.path).fileName(), m_fileList);
        // The row shows only the file name, which two folders may share; the full path kept here
        // is the key for removing or finding the entry.
        item->setData(Qt::UserRole, entry.path);
        // The two-argument arg() fills both places in one pass, so a path containing "%2" is not
        // mistaken for the encoding's place.
        item->setToolTip(QStringLiteral("Path: %1\nEncoding: %2").arg(entry.path, entry.encoding));
    }
    // The rebuilt list has no current item, so there is nothing to delete until the user picks a
    // row.
    m_deleteButton->setEnabled(false);
    m_clearAllButton->setEnabled(!entries.empty());
}

void DatabaseImportDialog::updateDeleteButton() {
    if (m_filesPanel->isVisible())
        m_deleteButton->setEnabled(m_fileList->currentItem() != nullptr);
}

void DatabaseImportDialog::onBrowseClicked() {
    QString startFolder;
    // The remembered folder may be unset, empty or since removed; each case falls back to the
    // documents folder.
    if (!m_store->customValue(m_startFolderKey, startFolder) || startFolder.isEmpty() ||
        !QFileInfo(startFolder).isDir())
        startFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    // For the kind "DBC" the filter reads "DBC Files (*.dbc)".
    const QString chosen = UiPrompt::instance().openFileName(
        this, tr("Select %1 File").arg(m_kind), startFolder,
        tr("%1 Files (*.%2)").arg(m_kind, m_kind.toLower()));
    // An empty result means nothing was chosen, so the earlier path and remembered folder stay.
    if (chosen.isEmpty())
        return;
    m_pathEdit->setText(chosen);
    m_importButton->setEnabled(true);
    // Remembered at the moment of choosing, before any import: picking /data/a.dbc stores /data.
    m_store->setCustomValue(m_startFolderKey, QFileInfo(chosen).absolutePath());
}

void DatabaseImportDialog::onImportClicked() {
    const QString path = getFilePath();
    if (path.isEmpty()) {
        UiPrompt::information(this, tr("Info"), tr("Please select a %1 file.").arg(m_kind));
        return;
    }
    // The file may have vanished since it was picked; isFile() also rejects a directory.
    if (!QFileInfo(path).isFile()) {
        UiPrompt::warning(this, tr("Warning"), tr("File does not exist."));
        return;
    }
    if (!m_store->addFile(path, m_encodingBox->currentText())) {
        UiPrompt::critical(this, tr("Error"),
                           tr("Failed to import %1 file. Please check the file format.").arg(m_kind));
        return;
    }
    fileTaken(path);
    // Loaded but not kept for the next start: the dialog stays with its
    // values so that Import can be tried again.
    if (!saveList())
        return;
    // Set before accept(), so that handlers of the accepted signal already see isImported() as
    // true.
    m_imported = true;
    accept();
}

void DatabaseImportDialog::onManageClicked() {
    // isHidden() reports the panel's own state, whereas isVisible() would also depend on the
    // dialog being shown.
    const bool show = m_filesPanel->isHidden();
    m_filesPanel->setVisible(show);
    if (show) {
        m_manageButton->setText(tr("Hide"));
        resize(kDialogWidth, kExpandedHeight);
        // The list is filled on each opening, so it need not be kept current while the panel is
        // hidden.
        refreshFileList();
    } else {
        m_manageButton->setText(tr("Manage"));
        resize(kDialogWidth, kCollapsedHeight);
    }
}

void DatabaseImportDialog::onDeleteFileClicked() {
    const QListWidgetItem* item = m_fileList->currentItem();
    if (!item || !m_store->removeFile(item->data(Qt::UserRole).toString()))
        return;
    // The result is ignored because the store has already dropped the file: list and count must
    // follow the store even if saving failed.
    saveList();
    refreshFileList();
    updateLoadedCount();
}

void DatabaseImportDialog::onClearAllClicked() {
    if (m_fileList->count() == 0)
        return;
    if (UiPrompt::question(this, tr("Confirm"), tr("Clear all loaded %1 files?").arg(m_kind)) != QMessageBox::Yes)
        return;
    m_store->clearFiles();
    saveList();
    refreshFileList();
    updateLoadedCount();
}

// Reports the failure itself, so callers need only decide whether to go on.
bool DatabaseImportDialog::saveList() {
    QString error;
    if (m_store->save(&error))
        return true;
    UiPrompt::critical(this, tr("Error"), tr("The list of loaded %1 files could not be saved.\n%2").arg(m_kind, error));
    return false;
}

void DatabaseImportDialog::onFileDoubleClicked(QListWidgetItem* item) {
    if (!item)
        return;
    // Looks the entry up again by path, so the encoding comes from the store and not from the
    // row's text; an unknown path leaves the dialog open.
    const std::optional<DatabaseFileStore::Entry> entry = m_store->findEntry(item->data(Qt::UserRole).toString());
    if (!entry)
        return;
    m_pathEdit->setText(entry->path);
    const int encodingIndex = m_encodingBox->findText(entry->encoding);
    // findText gives -1 for an encoding the box doesn't offer; the current choice then stays.
    if (encodingIndex >= 0)
        m_encodingBox->setCurrentIndex(encodingIndex);
    fileTaken(entry->path);
    m_imported = true;
    accept();
}

} // namespace Common

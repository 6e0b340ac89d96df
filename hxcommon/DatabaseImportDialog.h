#pragma once
// The import dialog of a database manager (DBC, LDF): picks a file and its
// encoding, loads it into the manager, and keeps the manager's list of loaded
// files (shown on demand, with delete and clear all). Callers act on the
// result only when the dialog was accepted and isImported() is true.
//
// The dialog changes the manager directly (loaded files, the start folder,
// the configuration file); those changes stay when the user cancels.

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace Common {

// What the dialog needs of a database manager.
class DatabaseFileStore {
public:
    struct Entry {
        QString path;
        QString encoding;
    };

    virtual ~DatabaseFileStore() = default;
    virtual int fileCount() const = 0;
    virtual bool canAddFile() const = 0;
    // The loaded files in the order the list shows them.
    virtual std::vector<Entry> entries() const = 0;
    virtual std::optional<Entry> findEntry(const QString& path) const = 0;
    virtual bool addFile(const QString& path, const QString& encoding) = 0;
    virtual bool removeFile(const QString& path) = 0;
    virtual void clearFiles() = 0;
    // Writes the manager's configuration file; on failure `error` names the
    // file and the system's reason.
    virtual bool save(QString* error) = 0;
    virtual bool customValue(const QString& key, QString& value) const = 0;
    // Stores the value and writes the configuration file.
    virtual void setCustomValue(const QString& key, const QString& value) = 0;
};

class DatabaseImportDialog : public QDialog {
    Q_OBJECT
public:
    bool isImported() const { return m_imported; }
    // The path field, trimmed: after acceptance the imported or picked file.
    QString getFilePath() const;

protected:
    // `kind` names the file type in every text ("DBC", "LDF"); the chooser's
    // start folder is remembered under `startFolderKey`.
    DatabaseImportDialog(std::unique_ptr<DatabaseFileStore> store, const QString& kind,
                         const QString& startFolderKey, QWidget* parent);
    ~DatabaseImportDialog() override;

    // Called with the file just imported or picked from the list, before the
    // dialog accepts.
    virtual void fileTaken(const QString& path);

protected slots:
    void onBrowseClicked();
    void onImportClicked();
    void onManageClicked();
    void onDeleteFileClicked();
    void onClearAllClicked();
    void onFileDoubleClicked(QListWidgetItem* item);
    void updateDeleteButton();

private:
    void buildForm();
    void updateLoadedCount();
    void refreshFileList();
    // Saves the manager's list; a failure is shown with its reason.
    bool saveList();

    std::unique_ptr<DatabaseFileStore> m_store;
    const QString m_kind;
    const QString m_startFolderKey;
    QLineEdit* m_pathEdit = nullptr;
    QComboBox* m_encodingBox = nullptr;
    QLabel* m_statusLabel = nullptr;
    QGroupBox* m_filesPanel = nullptr;
    QListWidget* m_fileList = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_clearAllButton = nullptr;
    QPushButton* m_manageButton = nullptr;
    QPushButton* m_importButton = nullptr;
    bool m_imported = false;
};

} // namespace Common

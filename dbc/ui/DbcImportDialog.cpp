/*
 * Adapts the DBC manager to the store interface that the shared import dialog works with, so that
 * dialog can look up, add, remove and save files without naming a DBC type. The adapter holds
 * nothing but a reference to the manager, so a change made through it lands in the manager
 * directly and there is no second list to keep in step.
 */
#include "dbc/ui/DbcImportDialog.h"

#include "dbc/DbcManager.h"

namespace {

// The DBC manager as the import dialog sees it. Its file map is implicitly
// shared, so the copies taken here copy no messages.
class DbcFileStore : public Common::DatabaseFileStore {
public:
    explicit DbcFileStore(DbcManager& manager) : m_manager(manager) {}

    int fileCount() const override { return m_manager.getDbcFiles().size(); }
    bool canAddFile() const override { return fileCount() < DbcManager::kMaxFiles; }
    std::vector<Entry> entries() const override {
        std::vector<Entry> result;
        const QMap<QString, DbcFileEntry> files = m_manager.getDbcFiles();
        // QMap iterates in ascending key order, so the entries do not come in the order the files
        // were added.
        for (const DbcFileEntry& file : files)
            result.push_back({file.filePath, file.encoding});
        return result;
    }
    std::optional<Entry> findEntry(const QString& path) const override {
        // The lookup and the end test must use the same map object, since iterators of two maps
        // may not be compared.
        const QMap<QString, DbcFileEntry> files = m_manager.getDbcFiles();
        const auto it = files.constFind(path);
        if (it == files.constEnd())
            return std::nullopt;
        return Entry{it->filePath, it->encoding};
    }
    bool addFile(const QString& path, const QString& encoding) override {
        return m_manager.addDbcFile(path, encoding);
    }
    bool removeFile(const QString& path) override { return m_manager.removeDbcFile(path); }
    void clearFiles() override { m_manager.clearDbcFiles(); }
    bool save(QString* error) override { return m_manager.saveHistory(error); }
    bool customValue(const QString& key, QString& value) const override {
        return m_manager.getCustomValue(key, value);
    }
    void setCustomValue(const QString& key, const QString& value) override { m_manager.setCustomValue(key, value); }

private:
    DbcManager& m_manager;
};

} // namespace

DbcImportDialog::DbcImportDialog(QWidget* parent)
    : Common::DatabaseImportDialog(std::make_unique<DbcFileStore>(DbcManager::getInstance()), QStringLiteral("DBC"),
                                   QStringLiteral("dbc_import_default_directory"), parent) {}

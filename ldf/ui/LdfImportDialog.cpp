/*
 * Connects the shared import dialog to the LDF manager. An adapter passes the dialog's file list,
 * save and custom value calls on to the manager, so the list lives there and not in the dialog.
 * When a file is taken, its speed is read from the manager and kept as a whole bit rate.
 */
#include "ldf/ui/LdfImportDialog.h"

#include "ldf/LdfManager.h"

#include <climits>
#include <cmath>

namespace {

// The LDF manager as the import dialog sees it.
class LdfFileStore : public Common::DatabaseFileStore {
public:
    explicit LdfFileStore(LdfManager& manager) : m_manager(manager) {}

    int fileCount() const override { return m_manager.getLdfFilePaths().size(); }
    bool canAddFile() const override { return m_manager.canAddFile(); }
    std::vector<Entry> entries() const override {
        std::vector<Entry> result;
        // A path the manager finds no entry for is skipped, so the result can be shorter than
        // fileCount().
        for (const QString& path : m_manager.getLdfFilePaths())
            if (const LdfFileSnapshot entry = m_manager.findEntry(path))
                result.push_back({entry->filePath, entry->fileEncoding});
        return result;
    }
    std::optional<Entry> findEntry(const QString& path) const override {
        const LdfFileSnapshot entry = m_manager.findEntry(path);
        if (!entry)
            return std::nullopt;
        return Entry{entry->filePath, entry->fileEncoding};
    }
    bool addFile(const QString& path, const QString& encoding) override {
        return m_manager.addLdfFile(path, encoding);
    }
    bool removeFile(const QString& path) override { return m_manager.removeLdfFile(path); }
    void clearFiles() override { m_manager.clearLdfFiles(); }
    bool save(QString* error) override { return m_manager.saveConfig(error); }
    bool customValue(const QString& key, QString& value) const override {
        return m_manager.getCustomValue(key, value);
    }
    void setCustomValue(const QString& key, const QString& value) override { m_manager.setCustomValue(key, value); }

private:
    // Not owned: the manager must outlive the store.
    LdfManager& m_manager;
};

} // namespace

int linBaudRateFromKbps(double kbps) {
    // NaN would slip through both comparisons, so isfinite is needed. The upper bound keeps the
    // cast below within int, as converting a larger double is undefined.
    if (!std::isfinite(kbps) || kbps <= 0.0 || kbps * 1000.0 >= double(INT_MAX))
        return LdfImportDialog::defaultLinBaudRate;
    // Truncated to whole bit/s; the small bias keeps a speed stored just
    // below its decimal value (10.417) at 10417 instead of 10416.
    return static_cast<int>(kbps * 1000.0 + 1e-6);
}

LdfImportDialog::LdfImportDialog(QWidget* parent)
    : Common::DatabaseImportDialog(std::make_unique<LdfFileStore>(LdfManager::getInstance()), QStringLiteral("LDF"),
                                   QStringLiteral("ldf_import_default_directory"), parent) {}

void LdfImportDialog::fileTaken(const QString& path) {
    // A file without a usable speed sets the default again, so the rate of a file taken earlier
    // does not linger.
    m_linBaudRate = linBaudRateFromKbps(LdfManager::getInstance().getLinSpeed(path));
}

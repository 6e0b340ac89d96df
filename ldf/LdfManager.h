#pragma once
// Process-wide registry of loaded LDF files (at most 16), the bindings of
// LIN channels to them and a few named values, persisted in
// config/ldf_manager.json.
//
// Loaded files are handed out as shared immutable snapshots: a snapshot stays
// valid and unchanged for as long as the caller holds it, even when the
// loader thread replaces or removes that file meanwhile.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ldf/LdfData.h"

// Made by the device layer from (device, channel, role); the lowest byte is
// the role: 1 master, 2 slave, anything else none.
using LdfBindKey = uint64_t;

int ldfBindKeyRole(LdfBindKey key);
bool isLdfMasterKey(LdfBindKey key);
bool isLdfSlaveKey(LdfBindKey key);

struct LdfFileEntry {
    QString filePath;
    QString fileEncoding;
    LdfData data;
};

using LdfFileSnapshot = std::shared_ptr<const LdfFileEntry>;

class LdfManager {
public:
    static constexpr int maxFiles = 16;

    static LdfManager& getInstance();

    // The instance of getInstance() uses "config/ldf_manager.json"; tests may
    // make their own with another path.
    explicit LdfManager(const QString& configPath = QStringLiteral("config/ldf_manager.json"));
    ~LdfManager(); // waits for the loader thread
    LdfManager(const LdfManager&) = delete;
    LdfManager& operator=(const LdfManager&) = delete;

    bool addLdfFile(const QString& path, const QString& encoding);
    bool removeLdfFile(const QString& path);
    void clearLdfFiles();
    bool canAddFile() const;
    bool hasLdfFile(const QString& path) const;
    QStringList getLdfFilePaths() const;
    LdfFileSnapshot findEntry(const QString& path) const;
    double getLinSpeed(const QString& path) const;

    bool bindKey(LdfBindKey key, const QString& path);
    bool unbindKey(LdfBindKey key);
    std::map<LdfBindKey, QString> getBindings() const;
    QString getBoundFile(LdfBindKey key) const;
    LdfFileSnapshot entryForKey(LdfBindKey key) const;

    // Both keep the whole file snapshot alive while the result is held.
    std::shared_ptr<const LdfFrame> findFrame(LdfBindKey key, const QString& name) const;
    std::shared_ptr<const LdfScheduleTable> findScheduleTable(LdfBindKey key, const QString& name) const;

    LdfFrameMap getFrames(const QString& path) const;
    LdfFrameMap getFramesForKey(LdfBindKey key) const;
    QStringList getScheduleTableNames(LdfBindKey key, int type) const;

    bool getCustomValue(const QString& name, QString& value) const;
    void setCustomValue(const QString& name, const QString& value);

    // False when the file could not be written; `error` then names the
    // file and the system's reason.
    bool saveConfig(QString* error = nullptr);
    void loadConfig();
    // Starts the background loader on the first call only; returns at once.
    void startConfigLoading();
    // Blocks until a started background load has finished.
    void waitForConfigLoading();

    QString configPath() const { return m_configPath; }

    static int keyRole(LdfBindKey key) { return ldfBindKeyRole(key); }

private:
    LdfFileSnapshot entryForKeyLocked(LdfBindKey key) const;

    const QString m_configPath;
    std::map<QString, LdfFileSnapshot> m_files;
    std::map<LdfBindKey, QString> m_bindings;
    std::map<QString, QString> m_customValues;
    mutable std::mutex m_mutex;
    std::mutex m_saveMutex; // one writer of the configuration file at a time

    std::once_flag m_loadOnce;
    std::mutex m_loaderMutex;
    std::thread m_loader;
};

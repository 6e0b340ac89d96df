#pragma once

#include <QMap>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

#include "dbc/DbcMessageMap.h"

struct DbcFileEntry {
    QString filePath;
    QString encoding;
    DbcMessageMap messages;
};

// Process-wide registry of loaded DBC files (at most 16) and of a few
// remembered texts, both kept in config/dbc_manager.json. Callers get copies.
class DbcManager {
public:
    static constexpr int kMaxFiles = 16;
    static const char* const kHistoryPath;

    static DbcManager& getInstance();

    DbcManager(const DbcManager&) = delete;
    DbcManager& operator=(const DbcManager&) = delete;

    // Starts the history loader once per process; later calls do nothing.
    void startHistoryLoading();
    // Asks a running loader to stop after the file it is reading and waits
    // for it. Idempotent; the destructor calls it too.
    void stopHistoryLoading();

    bool addDbcFile(const QString& filePath, const QString& encoding);
    bool removeDbcFile(const QString& filePath);
    void clearDbcFiles();
    bool hasDbcFile(const QString& filePath) const;
    DbcMessageMap getMessages(const QString& filePath) const;
    QMap<QString, DbcFileEntry> getDbcFiles() const;
    bool getCustomValue(const QString& key, QString& value) const;
    void setCustomValue(const QString& key, const QString& value);

    void loadHistory();
    // False when the file could not be written; `error` then names the
    // file and the system's reason.
    bool saveHistory(QString* error = nullptr);

private:
    DbcManager() = default;
    ~DbcManager();

    bool addDbcFileLocked(const QString& filePath, const QString& encoding);
    bool saveHistoryLocked(QString* error = nullptr);

    mutable std::mutex m_mutex;
    QMap<QString, DbcFileEntry> m_files;
    QMap<QString, QString> customFileMap;

    std::mutex m_loaderMutex;
    std::thread m_loader;
    bool m_loaderStarted = false;
    std::atomic<bool> m_stopLoading{false};
};

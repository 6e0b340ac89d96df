/*
 * Keeps the loaded DBC files and a map of remembered texts in memory and mirrors them to a JSON
 * file. startHistoryLoading() runs loadHistory() on its own thread, which feeds each listed file
 * through addDbcFile() like any other caller. One mutex guards both maps; a second one guards only
 * the starting and joining of the loader, so a stop can wait for the loader while that thread
 * still takes the first. Methods ending in Locked expect the data mutex to be held already, as it
 * is not recursive. Adding, removing or clearing files changes memory only; saveHistory() and
 * setCustomValue() write the file.
 */
#include "dbc/DbcManager.h"
#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"

// Relative, so it is resolved against the working directory of the process.
const char* const DbcManager::kHistoryPath = "config/dbc_manager.json";

DbcManager& DbcManager::getInstance() {
    // Built on first use, which the language makes thread-safe, and destroyed at normal program
    // exit.
    static DbcManager instance;
    return instance;
}

DbcManager::~DbcManager() {
    // Destroying a std::thread that is still joinable ends the program, so the loader must be
    // joined before the members go.
    stopHistoryLoading();
}

void DbcManager::startHistoryLoading() {
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    if (m_loaderStarted)
        return;
    // Cleared before the thread exists, so the new loader cannot see an old stop request.
    m_stopLoading = false;
    // A failure to start throws to the caller and leaves the flag unset, so a
    // later call tries again.
    m_loader = std::thread([this] { loadHistory(); });
    // Stays set after a stop, so the loader thread is not started a second time.
    m_loaderStarted = true;
}

void DbcManager::stopHistoryLoading() {
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    // Set before the join: the loader tests it between files, and without it the join would last
    // until the whole history is read. It is atomic because the loader reads it without this lock.
    m_stopLoading = true;
    // A thread that joins itself would deadlock or throw, so a call from the loader only leaves
    // the request set.
    if (m_loader.joinable() && m_loader.get_id() != std::this_thread::get_id())
        m_loader.join();
    // The request ends with the loader it was meant for; a later direct
    // loadHistory() must read the whole file again.
    if (!m_loader.joinable())
        m_stopLoading = false;
}

bool DbcManager::addDbcFile(const QString& filePath, const QString& encoding) {
    if (filePath.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return addDbcFileLocked(filePath, encoding);
}

bool DbcManager::addDbcFileLocked(const QString& filePath, const QString& encoding) {
    if (m_files.size() >= kMaxFiles) {
        logError("Exceeding the number of DBC management: {}", kMaxFiles);
        return false;
    }
    if (m_files.contains(filePath))
        logWarning("DBC file already exists, overwriting: {}", filePath.toStdString());
    // Parsed before the map is touched, so a failed reload leaves the earlier entry in place. The
    // data mutex is held meanwhile, so other calls wait until parsing ends. An empty result counts
    // as a failure, even for a readable file without messages.
    DbcMessageMap messages = loadDbcMessageMap(filePath, encoding);
    if (messages.isEmpty()) {
        logError("Failed to load DBC file or file is empty: {}", filePath.toStdString());
        return false;
    }
    m_files.insert(filePath, DbcFileEntry{filePath, encoding, std::move(messages)});
    return true;
}

bool DbcManager::removeDbcFile(const QString& filePath) {
    if (filePath.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_files.remove(filePath)) {
        logWarning("DBC file not found for removal: {}", filePath.toStdString());
        return false;
    }
    return true;
}

void DbcManager::clearDbcFiles() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
    // The remembered texts go as well, not just the files. The JSON file keeps its old content
    // until the next save.
    customFileMap.clear();
}

bool DbcManager::hasDbcFile(const QString& filePath) const {
    if (filePath.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.contains(filePath);
}

DbcMessageMap DbcManager::getMessages(const QString& filePath) const {
    // An empty path, an unknown path and no messages look the same to the caller; hasDbcFile()
    // tells whether the path is registered.
    if (filePath.isEmpty())
        return DbcMessageMap();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_files.constFind(filePath);
    if (it == m_files.constEnd()) {
        logWarning("DBC file not found: {}", filePath.toStdString());
        return DbcMessageMap();
    }
    return it.value().messages;
}

QMap<QString, DbcFileEntry> DbcManager::getDbcFiles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A snapshot: later additions or removals do not show in it, and the caller can iterate it
    // without the lock.
    return m_files;
}

bool DbcManager::getCustomValue(const QString& key, QString& value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = customFileMap.constFind(key);
    // `value` is left untouched when the key is unknown, so a caller can preset a default.
    if (it == customFileMap.constEnd())
        return false;
    value = it.value();
    return true;
}

void DbcManager::setCustomValue(const QString& key, const QString& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    customFileMap.insert(key, value);
    // Saved under the same lock, so no other change slips in between. A failed save is only logged
    // by the callee; the new value stays in memory.
    saveHistoryLocked();
}

void DbcManager::loadHistory() {
    const QString path = QString::fromLatin1(kHistoryPath);
    // An exception leaving the loader's thread function would end the program, so standard ones
    // are caught and logged here.
    try {
        QFile file(path);
        // A missing file is the normal state before the first save, hence no error.
        if (!file.exists()) {
            logInfo("History file does not exist: {}", path.toStdString());
            return;
        }
        QString reason;
        if (!Common::openForReading(file, &reason)) {
            logError("Failed to open history file for reading: {}: {}", path.toStdString(), reason.toStdString());
            return;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            logError("Failed to parse history file: {}", error.error != QJsonParseError::NoError
                                                             ? error.errorString().toStdString()
                                                             : std::string("top level is not an object"));
            // The next save writes the registry over it: keep the user's list.
            Common::keepDamagedCopyLogged(path, bytes);
            return;
        }
        const QJsonObject root = document.object();
        // A missing or wrongly typed key yields an empty array, and the loop does nothing.
        const QJsonArray files = root.value(QStringLiteral("dbcFiles")).toArray();
        for (const QJsonValue& element : files) {
            // A stop returns here, before the remembered texts further down are read.
            if (m_stopLoading)
                return;
            const QJsonObject entry = element.toObject();
            const QString filePath = entry.value(QStringLiteral("filePath")).toString();
            const QJsonValue encodingValue = entry.value(QStringLiteral("encoding"));
            // An entry without a textual encoding is read as UTF-8; an empty string is passed on
            // as it is.
            const QString encoding = encodingValue.isString() ? encodingValue.toString() : QStringLiteral("UTF-8");
            // addDbcFile() takes the data mutex itself, so this loop must not hold it. A file that
            // is gone or fails to load is logged and skipped, the rest go on; it is then absent
            // from the registry and from the next save.
            if (!filePath.isEmpty() && Common::Utils::fileExists(filePath.toStdString()))
                addDbcFile(filePath, encoding);
            else
                logWarning("DBC file no longer exists: {}", filePath.toStdString());
        }
        const QJsonObject custom = root.value(QStringLiteral("customFileMap")).toObject();
        int fileCount = 0, customCount = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = custom.constBegin(); it != custom.constEnd(); ++it) {
                const QString value = it.value().toString();
                // toString() gives an empty text for values that are not strings, so those are
                // dropped together with empty ones.
                if (!value.isEmpty())
                    customFileMap.insert(it.key(), value);
            }
            // Totals of the registry, including what was added before or during the load, copied
            // under the lock so that logging can happen outside it.
            fileCount = m_files.size();
            customCount = customFileMap.size();
        }
        logInfo("Loaded {} DBC history files and {} custom map", fileCount, customCount);
    } catch (const std::exception& e) {
        logError("Exception occurred while loading history: {}", e.what());
    }
}

bool DbcManager::saveHistory(QString* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return saveHistoryLocked(error);
}

bool DbcManager::saveHistoryLocked(QString* error) {
    const QString path = QString::fromLatin1(kHistoryPath);
    try {
        if (!Common::Utils::ensureFilePath(path.toStdString())) {
            logError("Failed to create config directory");
            if (error)
                *error = QStringLiteral("Cannot create the folder of %1").arg(path);
            return false;
        }
        QJsonArray files;
        // Only path and encoding are stored; the messages are parsed again from the DBC file on
        // the next load.
        for (const DbcFileEntry& entry : m_files) {
            QJsonObject object;
            object.insert(QStringLiteral("filePath"), entry.filePath);
            object.insert(QStringLiteral("encoding"), entry.encoding);
            files.append(object);
        }
        QJsonObject custom;
        for (auto it = customFileMap.constBegin(); it != customFileMap.constEnd(); ++it)
            custom.insert(it.key(), it.value());
        QJsonObject root;
        // Written for the record: loadHistory() does not look at it.
        root.insert(QStringLiteral("version"), QStringLiteral("2.0"));
        root.insert(QStringLiteral("dbcFiles"), files);
        root.insert(QStringLiteral("customFileMap"), custom);

        if (!Common::writeFileAtomicallyLogged(path, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                               "Failed to open config file for writing", "Failed to write config file",
                                               error))
            return false;
        logInfo("Saved {} DBC history files and {} custom map", m_files.size(), customFileMap.size());
        return true;
    } catch (const std::exception& e) {
        logError("Exception occurred while saving history: {}", e.what());
        // Callers may pass null when the log entry is enough for them, as setCustomValue() does by
        // default.
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what()));
        return false;
    }
}

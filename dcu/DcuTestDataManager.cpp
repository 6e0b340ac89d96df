/*
 * Holds the scripts and the statuses in two maps by channel key, each with its own reader-writer
 * lock, and converts scripts to and from JSON files. Binding and unbinding change both maps
 * together, while a status update locks only the statuses. The getters return copies, so callers
 * walk them without a lock. Export and import do not touch the maps: an imported script takes
 * effect only once it is bound.
 */
#include "dcu/DcuTestDataManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <mutex>

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"

namespace DCUTest {

DcuTestDataManager* DcuTestDataManager::getInstance() {
    static DcuTestDataManager instance;
    return &instance;
}

void DcuTestDataManager::bindTest(ChannelKey key, const TestInfo& info) {
    std::unique_lock<std::shared_mutex> first(bindingsLock, std::defer_lock);
    std::unique_lock<std::shared_mutex> second(statusesLock, std::defer_lock);
    // Takes both locks without a deadlock, whatever order other threads use, and the two guards
    // release them on return. With both held, no reader sees a key that has a script but no status
    // yet.
    std::lock(first, second);
    bindings[key] = info;
    statuses[key] = ChannelStatus();
}

void DcuTestDataManager::unbindTest(ChannelKey key) {
    std::unique_lock<std::shared_mutex> first(bindingsLock, std::defer_lock);
    std::unique_lock<std::shared_mutex> second(statusesLock, std::defer_lock);
    std::lock(first, second);
    bindings.erase(key);
    statuses.erase(key);
}

std::map<ChannelKey, TestInfo> DcuTestDataManager::getBindings() const {
    std::shared_lock<std::shared_mutex> lock(bindingsLock);
    return bindings;
}

std::map<ChannelKey, ChannelStatus> DcuTestDataManager::getStatuses() const {
    std::shared_lock<std::shared_mutex> lock(statusesLock);
    return statuses;
}

void DcuTestDataManager::updateStatus(ChannelKey key, const ChannelStatus& status) {
    std::unique_lock<std::shared_mutex> lock(statusesLock);
    // Uses find instead of the index operator, which would create the entry: a tester publishing
    // after its channel was unbound must not bring the key back.
    auto it = statuses.find(key);
    if (it != statuses.end())
        it->second = status;
}

bool DcuTestDataManager::exportTestInfo(const TestInfo& info, const QString& path) {
    const QByteArray text = QJsonDocument(testInfoToJson(info)).toJson(QJsonDocument::Indented);
    // The path is made absolute first, so a bare file name yields the current directory as its
    // folder.
    const QString folder = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QString reason;
    switch (Common::writeFileAtomically(path, text, &reason)) {
    case Common::AtomicWriteResult::Ok:
        return true;
    case Common::AtomicWriteResult::OpenFailed:
        logError("DcuTestDataManager: Failed to export TestInfo. Could not open file for writing: {} ({})",
                 path.toLocal8Bit().toStdString(), reason.toStdString());
        return false;
    case Common::AtomicWriteResult::WriteFailed:
        break;
    }
    logError("DcuTestDataManager: Failed to export TestInfo. Could not write file: {} ({})",
             path.toLocal8Bit().toStdString(), reason.toStdString());
    return false;
}

bool DcuTestDataManager::importTestInfo(const QString& path, TestInfo& info) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logError("DcuTestDataManager: Failed to import TestInfo. Could not open file: {}", path.toStdString());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        logError("DcuTestDataManager: Failed to import TestInfo. JSON parse error: {}",
                 error.errorString().toStdString());
        return false;
    }
    if (!document.isObject()) {
        logError("DcuTestDataManager: Failed to import TestInfo. JSON root is not an object in file: {}",
                 path.toStdString());
        return false;
    }
    info = testInfoFromJson(document.object());
    // Set after the assignment, which replaces the whole struct. Nothing is written to info until
    // the file has been opened, parsed and found to hold an object.
    info.scriptPath = path;
    return true;
}

} // namespace DCUTest

/*
 * Holds the log settings and moves them between the public fields and a JSON file. Loading first
 * puts each setting back to its default, then overlays the values that pass their type and range
 * checks, so one bad entry does not cost the others. Text that does not parse to an object is set
 * aside through keepDamagedCopy before a later save can replace it. Loading and saving both clear
 * the last error at the start and leave their reason in it.
 */
#include "hxcommon/ConfigManager.h"
#include "hxcommon/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"

namespace Common {
namespace {

const QString kConsoleOnly = QStringLiteral("consoleOnly");
const QString kLogLevel = QStringLiteral("logLevel");
const QString kFileSize = QStringLiteral("logFileSizeMb");
const QString kMaxFiles = QStringLiteral("maxLogFiles");
const QString kFilePath = QStringLiteral("logFilePath");

// Leaves out untouched on failure, so the caller's default survives. A missing key yields an
// undefined value, which isDouble() rejects like a string or a bool. The bounds must fit uint8_t,
// since the result is narrowed to it.
bool readIntInRange(const QJsonObject& object, const QString& key, int min, int max, uint8_t& out) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range test comes first so that the cast to int is defined; the round trip then rejects
    // fractions: 5.5 becomes 5, which differs, while 5.0 passes.
    if (number < min || number > max || static_cast<double>(static_cast<int>(number)) != number)
        return false;
    out = static_cast<uint8_t>(number);
    return true;
}

} // namespace

// The instance is never deleted, so it can still be read while other statics are being destroyed.
// The result of this first load is dropped; its reason stays in lastError().
ConfigManager& ConfigManager::getInstance() {
    static ConfigManager* instance = [] {
        auto* manager = new ConfigManager;
        manager->loadConfig();
        return manager;
    }();
    return *instance;
}

QString ConfigManager::configFilePath() {
    return QStringLiteral("config/log_config.json");
}

QString ConfigManager::defaultLogFilePath() {
    return QStringLiteral("logs/HXMaster.log");
}

ConfigManager::ConfigManager() = default;

QString ConfigManager::getLogFilePath() const {
    const QString path = logFilePath.trimmed();
    return path.isEmpty() ? defaultLogFilePath() : path;
}

// Copying from a fresh object keeps the member initialisers as the one source of defaults. A
// setting added to the class must be copied here too, or a reload could keep its old value.
void ConfigManager::resetToDefaults() {
    const ConfigManager defaults;
    consoleOnly = defaults.consoleOnly;
    logLevel = defaults.logLevel;
    logFileSizeMb = defaults.logFileSizeMb;
    maxLogFiles = defaults.maxLogFiles;
    logFilePath = defaults.logFilePath;
}

bool ConfigManager::loadConfig() {
    resetToDefaults();
    m_lastError.clear();
    QFile file(configFilePath());
    if (!file.exists())
        return true;
    QString reason;
    if (!openForReading(file, &reason)) {
        m_lastError = QStringLiteral("Cannot read %1: %2").arg(configFilePath(), reason);
        return false;
    }
    QJsonParseError error{};
    const QByteArray bytes = file.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_lastError = QStringLiteral("%1 is not a JSON object; using default log settings").arg(configFilePath());
        // The log dialog saves the whole file: keep the user's text first.
        QString reason;
        QString target;
        const QString aside = keepDamagedCopy(configFilePath(), bytes, &reason, &target);
        if (!aside.isEmpty())
            m_lastError += QStringLiteral(" (the file was kept as %1)").arg(aside);
        else
            m_lastError += QStringLiteral(" (the file could not be kept as %1: %2)").arg(target, reason);
        return false;
    }
    const QJsonObject root = document.object();
    QStringList ignored;
    const QJsonValue console = root.value(kConsoleOnly);
    if (console.isBool())
        consoleOnly = console.toBool();
    else
        ignored << kConsoleOnly;
    if (!readIntInRange(root, kLogLevel, LogDebug, LogNone, logLevel))
        ignored << kLogLevel;
    if (!readIntInRange(root, kFileSize, MinFileValue, MaxFileValue, logFileSizeMb))
        ignored << kFileSize;
    if (!readIntInRange(root, kMaxFiles, MinFileValue, MaxFileValue, maxLogFiles))
        ignored << kMaxFiles;
    const QJsonValue path = root.value(kFilePath);
    if (path.isString())
        logFilePath = path.toString();
    else
        ignored << kFilePath;
    // Still a success: lastError() can be non-empty after a true result.
    if (!ignored.isEmpty())
        m_lastError = QStringLiteral("Missing or invalid log settings kept at their defaults: %1")
                          .arg(ignored.join(QStringLiteral(", ")));
    return true;
}

bool ConfigManager::saveConfig() {
    m_lastError.clear();
    if (!Utils::ensureFilePath(configFilePath().toStdString())) {
        m_lastError = QStringLiteral("Cannot create the folder of %1").arg(configFilePath());
        logRawString(LogError, m_lastError.toStdString());
        return false;
    }
    QJsonObject root;
    root.insert(kConsoleOnly, consoleOnly);
    root.insert(kLogLevel, logLevel);
    root.insert(kFileSize, logFileSizeMb);
    root.insert(kMaxFiles, maxLogFiles);
    // Stored as set, not as getLogFilePath() resolves it, so an empty path stays empty and keeps
    // following the default.
    root.insert(kFilePath, logFilePath);
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);

    return writeFileAtomicallyLogged(configFilePath(), text, "Failed to write", "Failed to write", &m_lastError);
}

} // namespace Common

/*
 * Moves the flash window's four records between memory and one JSON file. Loading parses the whole
 * file first and then hands each section, as compact text, to its converter in the base class;
 * saving asks the converters for text, joins the objects under the same four keys and writes the
 * file in one go. Both directions hold the record lock while they touch the records, and neither
 * holds it during the main file read or write.
 */
#include "diag/flash/EcuCanFlashUiConfiguration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/Utils.h"

// A relative path, so it is resolved against the process's working directory.
const QString ecuFlashConfigPath = QStringLiteral("config/vci/ecu_flash_config.json");

namespace {

// Text that does not parse to an object gives an empty object.
QJsonObject objectFromText(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A section of the wrong type, such as a number, becomes "{}" here, so the converter still
// receives an object.
QString compactText(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

EcuCanFlashUiConfiguration::EcuCanFlashUiConfiguration(QObject* parent) : UdsCanDataManager(parent) {}

bool EcuCanFlashUiConfiguration::loadSettings()
{
    const std::string path = ecuFlashConfigPath.toStdString();
    QFile file(ecuFlashConfigPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logWarning("Flash config file not found: {}. Using defaults.", path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON is not enough: a top-level array such as [1] is turned away too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logError("Invalid JSON format in: {}", path);
        // Closing the window writes the defaults: keep the user's steps.
        keepUnreadableSettingsFile(ecuFlashConfigPath, bytes, "flash config");
        return false;
    }
    const QJsonObject root = document.object();
    {
        // One lock spans all four sections. A section missing from the file leaves its record as
        // it was.
        auto lock = lockRecords();
        if (root.contains("session"))
            sessionConfigFromJson(compactText(root.value("session")));
        if (root.contains("security"))
            securityConfigFromJson(compactText(root.value("security")));
        // A refused step payload is left empty and the next save writes
        // without it: the user's text is kept aside first.
        if (root.contains("flash") && !flashConfigFromJson(compactText(root.value("flash"))))
            keepUnreadableSettingsFile(ecuFlashConfigPath, bytes, "flash config");
        if (root.contains("uiLog"))
            uiLogConfigFromJson(compactText(root.value("uiLog")));
    }
    logInfo("Flash configuration loaded from {}", path);
    return true;
}

bool EcuCanFlashUiConfiguration::saveSettings(QString* reason)
{
    // Built from nothing, so a key in the old file other than these four is not carried over.
    QJsonObject root;
    {
        // The lock covers only the collecting, giving one consistent set of records without
        // holding others up during the disk write.
        auto lock = lockRecords();
        root.insert("session", objectFromText(sessionConfigToJson()));
        root.insert("security", objectFromText(securityConfigToJson()));
        root.insert("flash", objectFromText(flashConfigToJson()));
        root.insert("uiLog", objectFromText(uiLogConfigToJson()));
    }
    const std::string path = ecuFlashConfigPath.toStdString();
    QString failure;
    if (Common::writeFileAtomicallyMakingFolder(ecuFlashConfigPath, QJsonDocument(root).toJson(QJsonDocument::Indented), &failure)
        != Common::AtomicWriteResult::Ok) {
        logError("Failed to save flash settings to {}: {}", path, failure.toStdString());
        if (reason)
            *reason = failure;
        return false;
    }
    logInfo("Flash settings saved to {}", path);
    return true;
}

/*
 * Loads the tool's settings from one JSON file and saves them back, and holds the PDU catalogue
 * that lives in a file of its own. Loading fills the shared records under their lock, then the
 * request text and the catalogue path, and last the catalogue, since its path may come from the
 * settings. New catalogues are built aside and swapped in under a mutex that guards just the
 * pointer. Saving rebuilds the whole JSON object from the records.
 */
#include "diag/udscan/UdsCanUiConfiguration.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/Utils.h"

// Both paths are relative, so they resolve against the process's working directory.
const QString udsCanConfigPath = QStringLiteral("config/vci/uds_can_config.json");
const QString udsPduDefinitionsDefaultPath = QStringLiteral("config/vci/uds_pdu_definitions.json");

namespace {

// Text that is not a JSON object yields an empty object instead of an error.
QJsonObject objectFromText(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// A value that is not an object is turned into the text {}, so the record readers get an object in
// any case.
QString compactText(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

// Starts with an empty catalogue, not a null pointer, because getPduDefinitions() dereferences the
// store without a check. No file is read until loadSettings() is called.
UdsCanUiConfiguration::UdsCanUiConfiguration(QObject* parent)
    : UdsCanDataManager(parent), m_pduStore(std::make_shared<const PduDefinitionStore>()),
      m_pduDefinitionsFile(udsPduDefinitionsDefaultPath) {}

// Returns false when the file can't be opened or is not a JSON object; the records then keep what
// they held. The catalogue is loaded on each of the three ways out.
bool UdsCanUiConfiguration::loadSettings() {
    const std::string path = udsCanConfigPath.toStdString();
    QFile file(udsCanConfigPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Reached on any failed open, a denied one as well as a missing file.
        logWarning("Config file not found: {}. Using defaults.", path);
        loadPduDefinitions();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON is not enough: a top-level array such as [1, 2] parses without error but is
    // refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logError("Invalid JSON config file: {}", path);
        // The next save writes a complete file over this one: keep the
        // user's text aside first.
        keepUnreadableSettingsFile(udsCanConfigPath, bytes, "config");
        // Still read the catalogue from its (default) path: otherwise the
        // catalogue editor's next save would write an empty store over it.
        loadPduDefinitions();
        return false;
    }

    const QJsonObject root = document.object();
    {
        // One lock spans the four sections, so another thread that locks the records can't see a
        // half-loaded mix. A section absent from the file leaves its record unchanged.
        auto lock = lockRecords();
        if (root.contains("session"))
            sessionConfigFromJson(compactText(root.value("session")));
        if (root.contains("security"))
            securityConfigFromJson(compactText(root.value("security")));
        // A refused step payload is left empty and the next save writes
        // without it: the user's text is kept aside first.
        if (root.contains("flash") && !flashConfigFromJson(compactText(root.value("flash"))))
            keepUnreadableSettingsFile(udsCanConfigPath, bytes, "config");
        if (root.contains("uiLog"))
            uiLogConfigFromJson(compactText(root.value("uiLog")));
    }
    // A missing or non-string entry clears the request text, whereas a missing catalogue path
    // below keeps the current one.
    const QJsonValue requests = root.value("requestManagerData");
    m_requestManagerData = requests.isString() ? requests.toString() : QString();
    const QJsonValue pduFile = root.value("pduDefinitionsFile");
    if (pduFile.isString())
        m_pduDefinitionsFile = pduFile.toString();
    // Has to follow the path assignment, and runs after the records' lock is released so that
    // reading a file doesn't hold up their users.
    loadPduDefinitions();
    return true;
}

// The object is built from scratch, so keys in the old file that are not written here do not
// survive a save.
bool UdsCanUiConfiguration::saveSettings(QString* reason) {
    QJsonObject root;
    // The records deliver text; parsing it again nests them as JSON objects instead of one escaped
    // string. The request text below stays a plain string, which is the form loadSettings()
    // expects.
    root.insert("session", objectFromText(sessionConfigToJson()));
    root.insert("security", objectFromText(securityConfigToJson()));
    root.insert("flash", objectFromText(flashConfigToJson()));
    root.insert("uiLog", objectFromText(uiLogConfigToJson()));
    root.insert("requestManagerData", m_requestManagerData);
    root.insert("pduDefinitionsFile", m_pduDefinitionsFile);

    const std::string path = udsCanConfigPath.toStdString();
    QString failure;
    const auto result =
        Common::writeFileAtomicallyMakingFolder(udsCanConfigPath, QJsonDocument(root).toJson(QJsonDocument::Indented), &failure);
    if (result != Common::AtomicWriteResult::Ok) {
        logError("Failed to save settings to {}: {}", path, failure.toStdString());
        if (reason)
            *reason = failure;
        return false;
    }
    logInfo("Settings saved to {}", path);
    return true;
}

// Publishes a store in every case. When the path is empty, is not a file or doesn't parse, that
// store is empty, so entries from an earlier file don't linger. The path itself is kept.
void UdsCanUiConfiguration::loadPduDefinitions() {
    if (m_pduDefinitionsFile.isEmpty() || !QFileInfo(m_pduDefinitionsFile).isFile()) {
        publishPduDefinitions(std::make_shared<const PduDefinitionStore>());
        return;
    }
    bool ok = false;
    // Parsed before the mutex is taken, so readers go on with the old catalogue meanwhile.
    auto store = std::make_shared<const PduDefinitionStore>(loadPduDefinitionsFile(m_pduDefinitionsFile, &ok));
    const std::string path = m_pduDefinitionsFile.toStdString();
    if (ok) {
        publishPduDefinitions(std::move(store));
        logInfo("PDU definitions loaded from {}", path);
    } else {
        publishPduDefinitions(std::make_shared<const PduDefinitionStore>());
        logWarning("Failed to parse PDU definitions from {}", path);
    }
}

// The lock covers only the reading of the pointer; the returned reference does not keep the store
// alive.
const PduDefinitionStore& UdsCanUiConfiguration::getPduDefinitions() const {
    std::lock_guard<std::mutex> lock(m_pduMutex);
    return *m_pduStore;
}

// The returned pointer shares ownership, so the store outlives a later publish for as long as the
// caller holds it.
std::shared_ptr<const PduDefinitionStore> UdsCanUiConfiguration::pduDefinitionsSnapshot() const {
    std::lock_guard<std::mutex> lock(m_pduMutex);
    return m_pduStore;
}

void UdsCanUiConfiguration::setPduDefinitions(PduDefinitionStore store) {
    publishPduDefinitions(std::make_shared<const PduDefinitionStore>(std::move(store)));
}

void UdsCanUiConfiguration::publishPduDefinitions(std::shared_ptr<const PduDefinitionStore> store) {
    std::shared_ptr<const PduDefinitionStore> previous;
    {
        std::lock_guard<std::mutex> lock(m_pduMutex);
        // The member is null only between these two moves, which the lock hides from readers.
        previous = std::move(m_pduStore);
        m_pduStore = std::move(store);
    }
    // `previous` is released here, outside the lock: the last holder of a
    // large catalogue frees it without blocking the readers.
}

QString UdsCanUiConfiguration::getPduDefinitionsFile() const { return m_pduDefinitionsFile; }

// An unchanged path returns early even with reload set; to read the same file again, call
// loadPduDefinitions(). Without reload the present catalogue stays in place under the new path.
void UdsCanUiConfiguration::setPduDefinitionsFile(const QString& path, bool reload) {
    if (path == m_pduDefinitionsFile)
        return;
    m_pduDefinitionsFile = path;
    if (reload)
        loadPduDefinitions();
}

QString UdsCanUiConfiguration::getRequestManagerData() const { return m_requestManagerData; }

// Only kept in memory; it reaches the file with the next saveSettings().
void UdsCanUiConfiguration::setRequestManagerData(const QString& text) { m_requestManagerData = text; }

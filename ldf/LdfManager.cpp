/*
 * Keeps parsed LDF files by path, the keys bound to those paths and some named values, all guarded
 * by m_mutex. A file is parsed outside the lock and then published as a shared const entry, so
 * lookups copy a pointer under the lock and read the data without it. Keys refer to paths rather
 * than entries, so a reloaded file reaches its bound keys at once. File paths, encodings and named
 * values go to a JSON file under a second mutex and are read back through the same add path,
 * optionally on one background thread.
 */
#include "ldf/LdfManager.h"
#include "hxcommon/AtomicFile.h"

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "ldf/LdfLoader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

// Upper bound on what loadConfig reads into memory, 4,194,304 bytes.
constexpr qint64 kMaxConfigBytes = 4 * 1024 * 1024;

} // namespace

// Masks off all but the lowest byte and folds unknown roles to 0: a key of 0x1202 gives 2, while
// 0x1203 gives 0.
int ldfBindKeyRole(LdfBindKey key) {
    const uint8_t role = static_cast<uint8_t>(key & 0xFF);
    return (role == 1 || role == 2) ? role : 0;
}

bool isLdfMasterKey(LdfBindKey key) { return ldfBindKeyRole(key) == 1; }
bool isLdfSlaveKey(LdfBindKey key) { return ldfBindKeyRole(key) == 2; }

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together.
LdfManager& LdfManager::getInstance() {
    static LdfManager instance;
    return instance;
}

LdfManager::LdfManager(const QString& configPath) : m_configPath(configPath) {}

// The loader works on this object's members, and destroying a std::thread that is still joinable
// ends the process, so the join has to come first.
LdfManager::~LdfManager() { waitForConfigLoading(); }

// Returns true only once the parsed file is in the registry. A failed parse leaves an earlier
// entry for the same path in place.
bool LdfManager::addLdfFile(const QString& path, const QString& encoding) {
    if (path.isEmpty())
        return false;
    {
        // This early check spares a useless parse. It decides nothing finally, because the lock is
        // released again before the parse.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_files.size() >= static_cast<size_t>(maxFiles)) {
            logError("Maximum LDF files limit reached: {}", maxFiles);
            return false;
        }
        if (m_files.count(path))
            logWarning("LDF file already exists, overwriting: {}", u8(path));
    }

    // Parsed without the lock, so lookups from other threads never wait for
    // a parse; the finished snapshot is swapped in below.
    auto entry = std::make_shared<LdfFileEntry>();
    entry->filePath = path;
    entry->fileEncoding = encoding;
    if (!loadLdfData(entry->data, path, encoding)) {
        logError("Failed to load LDF file: {}", u8(path));
        return false;
    }

    // The limit is tested again because other threads may have added files during the parse. With
    // 15 files loaded, two threads adding different paths both pass the first test; the first to
    // finish makes 16 and the second is refused here. A path already present is replaced, which
    // does not raise the count.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_files.count(path) && m_files.size() >= static_cast<size_t>(maxFiles)) {
        logError("Maximum LDF files limit reached: {}", maxFiles);
        return false;
    }
    // From here on the entry is reachable only as const. Callers holding the previous snapshot of
    // this path keep it alive themselves.
    m_files[path] = std::move(entry);
    return true;
}

// Drops the file together with each binding to it, under one lock, so no key is seen pointing at a
// removed path. Snapshots already handed out stay usable.
bool LdfManager::removeLdfFile(const QString& path) {
    if (path.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(path);
    if (it == m_files.end()) {
        logWarning("LDF file not found for removal: {}", u8(path));
        return false;
    }
    // erase returns the following iterator, so the loop steps forward itself only when nothing was
    // erased.
    for (auto binding = m_bindings.begin(); binding != m_bindings.end();) {
        if (binding->second == path)
            binding = m_bindings.erase(binding);
        else
            ++binding;
    }
    m_files.erase(it);
    return true;
}

// Empties the registry in memory only; the configuration file keeps its contents until the next
// saveConfig.
void LdfManager::clearLdfFiles() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
    m_bindings.clear();
    m_customValues.clear();
}

// The answer may be outdated as soon as the lock is released, so addLdfFile makes its own check.
bool LdfManager::canAddFile() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.size() < static_cast<size_t>(maxFiles);
}

bool LdfManager::hasLdfFile(const QString& path) const {
    if (path.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.count(path) != 0;
}

QStringList LdfManager::getLdfFilePaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList paths;
    for (const auto& file : m_files)
        paths << file.first;
    return paths;
}

// Null for an empty or unknown path. The shared pointer is copied under the lock, after which the
// caller needs no lock to read the entry.
LdfFileSnapshot LdfManager::findEntry(const QString& path) const {
    if (path.isEmpty())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_files.find(path);
    return it == m_files.end() ? nullptr : it->second;
}

// Falls back to 19.2 kbit/s when the file is not loaded, so the result alone does not tell whether
// the path was known.
double LdfManager::getLinSpeed(const QString& path) const {
    const LdfFileSnapshot entry = findEntry(path);
    return entry ? entry->data.linSpeedKbps : 19.2;
}

// Only a loaded file can be bound. Binding a key again replaces its path, and several keys may
// share one file.
bool LdfManager::bindKey(LdfBindKey key, const QString& path) {
    if (path.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_files.count(path)) {
        logError("LDF file not found: {}", u8(path));
        return false;
    }
    m_bindings[key] = path;
    logInfo("Bound key 0x{:X} to LDF file: {}", key, u8(path));
    return true;
}

bool LdfManager::unbindKey(LdfBindKey key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_bindings.find(key);
    if (it == m_bindings.end()) {
        logWarning("Key {} not bound", key);
        return false;
    }
    logInfo("Unbound key: 0x{:X} from LDF file: {}", key, u8(it->second));
    m_bindings.erase(it);
    return true;
}

std::map<LdfBindKey, QString> LdfManager::getBindings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bindings;
}

QString LdfManager::getBoundFile(LdfBindKey key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_bindings.find(key);
    return it == m_bindings.end() ? QString() : it->second;
}

// The caller must already hold m_mutex; it is not recursive, so locking it here would deadlock.
// Both lookups run under that one lock, so the binding and the file belong to the same state.
LdfFileSnapshot LdfManager::entryForKeyLocked(LdfBindKey key) const {
    const auto binding = m_bindings.find(key);
    if (binding == m_bindings.end())
        return nullptr;
    const auto file = m_files.find(binding->second);
    return file == m_files.end() ? nullptr : file->second;
}

LdfFileSnapshot LdfManager::entryForKey(LdfBindKey key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return entryForKeyLocked(key);
}

// Ordinary frames are searched before diagnostic ones, so a name present in both yields the
// ordinary frame.
std::shared_ptr<const LdfFrame> LdfManager::findFrame(LdfBindKey key, const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    const LdfFileSnapshot entry = entryForKey(key);
    if (!entry)
        return nullptr;
    // The snapshot is immutable, so a pointer into its maps stays valid for
    // as long as the aliasing pointer keeps the snapshot alive.
    const QMap<QString, LdfFrame>& frames = entry->data.frames;
    auto it = frames.constFind(name);
    if (it != frames.constEnd())
        return std::shared_ptr<const LdfFrame>(entry, &it.value());
    const QMap<QString, LdfFrame>& diagnostic = entry->data.diagnosticFrames;
    it = diagnostic.constFind(name);
    if (it != diagnostic.constEnd())
        return std::shared_ptr<const LdfFrame>(entry, &it.value());
    return nullptr;
}

std::shared_ptr<const LdfScheduleTable> LdfManager::findScheduleTable(LdfBindKey key, const QString& name) const {
    if (name.isEmpty())
        return nullptr;
    const LdfFileSnapshot entry = entryForKey(key);
    if (!entry)
        return nullptr;
    // The loop variable has to stay a reference: the returned pointer is its address inside the
    // snapshot, and the address of a copy would dangle. The first table of that name wins.
    for (const LdfScheduleTable& table : entry->data.scheduleTables)
        if (table.name == name)
            return std::shared_ptr<const LdfScheduleTable>(entry, &table);
    return nullptr;
}

// Passes role 0, the value ldfBindKeyRole gives for neither master nor slave, since a path carries
// no role.
LdfFrameMap LdfManager::getFrames(const QString& path) const {
    const LdfFileSnapshot entry = findEntry(path);
    return entry ? buildLdfFrameMap(entry->data, 0) : LdfFrameMap();
}

LdfFrameMap LdfManager::getFramesForKey(LdfBindKey key) const {
    const LdfFileSnapshot entry = entryForKey(key);
    return entry ? buildLdfFrameMap(entry->data, ldfBindKeyRole(key)) : LdfFrameMap();
}

// Gives names for master keys only. The type sorts rather than filters: for tables A (type 1), B
// (type 2) and C (type 1), asking for type 2 returns B, A, C, and type 0 keeps the file's order.
QStringList LdfManager::getScheduleTableNames(LdfBindKey key, int type) const {
    QStringList names;
    if (!isLdfMasterKey(key))
        return names;
    const LdfFileSnapshot entry = entryForKey(key);
    if (!entry)
        return names;
    QStringList others;
    for (const LdfScheduleTable& table : entry->data.scheduleTables) {
        if (type == 0 || table.type == type)
            names << table.name;
        else
            others << table.name;
    }
    return names + others;
}

// Leaves `value` untouched when the name is unknown.
bool LdfManager::getCustomValue(const QString& name, QString& value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_customValues.find(name);
    if (it == m_customValues.end())
        return false;
    value = it->second;
    return true;
}

void LdfManager::setCustomValue(const QString& name, const QString& value) {
    {
        // The inner scope ends the lock before saveConfig, which takes m_mutex itself and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_customValues[name] = value;
    }
    saveConfig();
}

// m_saveMutex is held for the whole write, m_mutex only while the contents are copied, so lookups
// do not wait for the disk. The order is always m_saveMutex first; calling this with m_mutex held
// would deadlock. Bindings are not written.
bool LdfManager::saveConfig(QString* error) {
    std::lock_guard<std::mutex> saveLock(m_saveMutex);
    try {
        if (!Common::Utils::ensureFilePath(m_configPath.toStdString())) {
            logError("Failed to create config directory");
            if (error)
                *error = QStringLiteral("Cannot create the folder of %1").arg(m_configPath);
            return false;
        }
        QJsonArray files;
        QJsonObject custom;
        {
            // Copied only after m_saveMutex is owned, so of two overlapping saves the later writer
            // also has the later state.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& file : m_files) {
                QJsonObject item;
                item.insert(QStringLiteral("filePath"), file.first);
                item.insert(QStringLiteral("fileEncoding"), file.second->fileEncoding);
                files.append(item);
            }
            for (const auto& value : m_customValues)
                custom.insert(value.first, value.second);
        }
        QJsonObject root;
        root.insert(QStringLiteral("version"), QStringLiteral("2.0"));
        root.insert(QStringLiteral("ldfFiles"), files);
        root.insert(QStringLiteral("customFileMap"), custom);

        // Written to a temporary file and renamed, so a crash or a full disk
        // never leaves a truncated configuration behind.
        if (!Common::writeFileAtomicallyLogged(m_configPath, QJsonDocument(root).toJson(QJsonDocument::Indented),
                                               "Failed to open config file for writing", "Failed to write config file",
                                               error))
            return false;
        logInfo("Saved {} LDF history files and {} custom map", files.size(), custom.size());
        return true;
    } catch (const std::exception& e) {
        logError("Exception occurred while saving config: {}", e.what());
        if (error)
            *error = QStringLiteral("%1: %2").arg(m_configPath, QString::fromUtf8(e.what()));
        return false;
    }
}

// Adds to what is already registered instead of clearing it first, and restores no bindings. A
// missing configuration file is a normal start and leaves everything as it was.
void LdfManager::loadConfig() {
    try {
        if (!Common::Utils::fileExists(m_configPath.toStdString())) {
            logInfo("Config file does not exist: {}", u8(m_configPath));
            return;
        }
        QFile file(m_configPath);
        QString reason;
        if (!Common::openForReading(file, &reason)) {
            logError("Failed to open config file: {}: {}", u8(m_configPath), u8(reason));
            return;
        }
        const QByteArray bytes = file.read(kMaxConfigBytes);
        file.close();
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            logError("Failed to parse config file {}: {}", u8(m_configPath),
                     parseError.error != QJsonParseError::NoError ? u8(parseError.errorString())
                                                                  : std::string("top level is not an object"));
            // The next save writes the registry over it: keep the user's list.
            Common::keepDamagedCopyLogged(m_configPath, bytes);
            return;
        }
        const QJsonObject root = document.object();

        // toArray and toObject give empty containers for a missing or mistyped member, so one
        // absent section does not stop the other from loading.
        const QJsonArray files = root.value(QStringLiteral("ldfFiles")).toArray();
        for (const QJsonValue& item : files) {
            const QJsonObject object = item.toObject();
            const QString path = object.value(QStringLiteral("filePath")).toString();
            const QJsonValue encodingValue = object.value(QStringLiteral("fileEncoding"));
            // An entry without a string encoding is read as UTF-8.
            const QString encoding = encodingValue.isString() ? encodingValue.toString() : QStringLiteral("UTF-8");
            // A skipped file also drops out of the configuration at the next save, which lists
            // only registered files.
            if (!Common::Utils::fileExists(path.toStdString())) {
                logWarning("LDF file no longer exists: {}", u8(path));
                continue;
            }
            // The result is ignored so that one unreadable file does not stop the rest. addLdfFile
            // takes m_mutex itself, so it must not be held here.
            addLdfFile(path, encoding);
        }

        const QJsonObject custom = root.value(QStringLiteral("customFileMap")).toObject();
        for (auto it = custom.constBegin(); it != custom.constEnd(); ++it) {
            // Values that are not JSON strings convert to an empty string, so the test below skips
            // them too.
            const QString value = it.value().toString();
            if (value.isEmpty())
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_customValues[it.key()] = value;
        }

        // These are totals of the registry, which can include entries added by other callers
        // during the load.
        size_t fileCount = 0, valueCount = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fileCount = m_files.size();
            valueCount = m_customValues.size();
        }
        logInfo("Loaded {} LDF history files and {} custom map", fileCount, valueCount);
    } catch (const std::exception& e) {
        logError("Exception occurred while loading config: {}", e.what());
    }
}

void LdfManager::startConfigLoading() {
    std::call_once(m_loadOnce, [this] {
        // Guards the assignment of m_loader against a waitForConfigLoading running in another
        // thread.
        std::lock_guard<std::mutex> lock(m_loaderMutex);
        m_loader = std::thread([this] {
            // loadConfig handles only std::exception; anything else leaving a thread's function
            // would terminate the process.
            try {
                loadConfig();
            } catch (...) {
                logError("Exception occurred while loading config: {}", "unknown exception");
            }
        });
    });
}

// Returns at once when no load was started or it was already joined. The id test keeps the loader
// thread from joining itself, which could never finish.
void LdfManager::waitForConfigLoading() {
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    if (m_loader.joinable() && m_loader.get_id() != std::this_thread::get_id())
        m_loader.join();
}

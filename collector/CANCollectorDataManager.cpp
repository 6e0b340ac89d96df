/*
 * Keeps the collector modules, the discovered devices and the bindings from module ID to device
 * serial, and reads and writes the modules as JSON. Each of the three maps has its own shared
 * mutex; lookups take it shared, changes take it exclusively. An operation that touches two maps
 * locks both at once, so a binding does not outlive the module or device list it refers to.
 * Loading joins the saved choices with message layouts from DBC templates. Modules without a
 * template are set aside as skipped: they cannot be used, but their IDs stay reserved and they are
 * saved again.
 */
#include "collector/CANCollectorDataManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <mutex>
#include <set>

#include "collector/CANCollectorSettings.h"
#include "common/log/HxLog.h"
#include "dbc/DbcParser.h"
#include "hxcommon/AtomicFile.h"
#include "hxcommon/Utils.h"

namespace VCITool {

namespace {
using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

// Gives UTF-8 text for the log calls, which are passed standard strings here.
std::string str(const QString& text) {
    return text.toStdString();
}

// A JSON number truncated to an integer and kept as its low 32 bits. Values
// beyond the 64-bit range (or not numbers) give 0 instead of undefined casts.
uint32_t truncatedU32(const QJsonValue& value) {
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    // Going through int64_t makes negative numbers wrap in a defined way: -1 becomes 4294967295,
    // and 4294967297 becomes 1. A direct cast of a negative double to an unsigned type would be
    // undefined.
    return uint32_t(int64_t(number));
}

// Turns the low 32 bits back into a signed value, so a saved -1, held as 4294967295 in between,
// comes out as -1 again.
int truncatedInt(const QJsonValue& value) {
    return int(truncatedU32(value));
}

using TemplateCache = std::map<int, std::map<QString, DbcMessage>>;

// Parses the DBC file of each listed module type once and indexes its messages by name. A type
// with no configured path or an unreadable file is logged and left out, and loadModules then skips
// the modules of that type. Without the list the cache is empty and this applies to all modules.
TemplateCache preloadTemplates(const QJsonObject& root, const CANCollectorSettings& settings) {
    TemplateCache cache;
    const QJsonValue listed = root.value(QStringLiteral("used_module_types"));
    if (!listed.isArray())
        return cache;
    for (const QJsonValue& element : listed.toArray()) {
        const int type = truncatedInt(element);
        const auto [path, encoding] = settings.dbcPathForType(type);
        if (path.isEmpty()) {
            logError("DBC file path for module type {} not configured. Cannot preload template.", type);
            continue;
        }
        Common::DbcParser parser;
        if (!parser.load(path, encoding)) {
            logError("Failed to preload DBC template file: {}", str(path));
            continue;
        }
        std::map<QString, DbcMessage> byName;
        // emplace keeps the first message when a name occurs twice in the file.
        for (const DbcMessage& message : parser.database().messages)
            byName.emplace(message.name, message);
        cache[type] = std::move(byName);
    }
    return cache;
}

// Starts from the template's layout and puts the saved choices on top. Signals that are in the
// template but not in the file keep their defaults; saved signals the template no longer has are
// dropped.
CANCollectorMessage messageFromTemplate(const DbcMessage& templateMessage, const QJsonObject& saved) {
    CANCollectorMessage message;
    // Assigns just the DbcMessage base part, leaving the collector's own members to be filled
    // below.
    static_cast<DbcMessage&>(message) = templateMessage;
    // Every template signal gets an entry first, named after itself and with zero codes, so the
    // loop over the saved signals needs to update existing entries only.
    for (const DbcSignal& signal : message.signalList)
        message.signalConfigs.emplace(signal.name, CANCollectorSignalConfig{signal.name, 0, 0, 0});
    // The saved identifier replaces the template's; a missing or non-numeric one gives 0.
    message.id = truncatedU32(saved.value(QStringLiteral("id")));
    for (const QJsonValue& element : saved.value(QStringLiteral("signals")).toArray()) {
        const QJsonObject signal = element.toObject();
        const auto it = message.signalConfigs.find(signal.value(QStringLiteral("original_name")).toString());
        if (it == message.signalConfigs.end())
            continue;
        it->second.new_name = signal.value(QStringLiteral("new_name")).toString();
        // The three codes are cut to 8 bits, so a saved 258 would become 2.
        it->second.channel = uint8_t(truncatedU32(signal.value(QStringLiteral("channel"))));
        it->second.measure_range = uint8_t(truncatedU32(signal.value(QStringLiteral("measure_range"))));
        it->second.out_voltage = uint8_t(truncatedU32(signal.value(QStringLiteral("out_voltage"))));
    }
    return message;
}

// Writes the user's choices and the original names that messageFromTemplate looks up again. The
// signal layout is left out, so changes in a DBC template take effect at the next load.
QJsonObject moduleObject(uint32_t id, const CANCollectorModule& module) {
    QJsonArray messages;
    for (const CANCollectorMessage& message : module.messages) {
        QJsonArray signalArray;
        for (const auto& [originalName, config] : message.signalConfigs) {
            signalArray.append(QJsonObject{
                {QStringLiteral("original_name"), originalName},
                {QStringLiteral("new_name"), config.new_name},
                {QStringLiteral("channel"), int(config.channel)},
                {QStringLiteral("measure_range"), int(config.measure_range)},
                {QStringLiteral("out_voltage"), int(config.out_voltage)},
            });
        }
        // The identifier is widened to 64 bits so that values from 2147483648 up are written as
        // positive numbers.
        messages.append(QJsonObject{
            {QStringLiteral("original_name"), message.name},
            {QStringLiteral("id"), qint64(message.id)},
            {QStringLiteral("signals"), signalArray},
        });
    }
    return QJsonObject{
        {QStringLiteral("id"), qint64(id)},
        {QStringLiteral("name"), module.name},
        {QStringLiteral("type"), module.type},
        {QStringLiteral("frequency"), int(module.frequency)},
        {QStringLiteral("messages"), messages},
    };
}
} // namespace

// Uses the application-wide settings; the other constructor takes the settings to use from the
// caller.
CANCollectorDataManager::CANCollectorDataManager(QObject* parent)
    : CANCollectorDataManager(&CANCollectorSettings::getInstance(), parent) {}

// The settings are consulted again in nextMessageId and loadModules, so they must stay alive as
// long as the manager is in use.
CANCollectorDataManager::CANCollectorDataManager(CANCollectorSettings* settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

// Adds a module under a free ID and returns false if the ID is in use. A skipped module's ID
// counts as used, since otherwise saveModules would write two modules with the same ID.
bool CANCollectorDataManager::insertModule(uint32_t id, const CANCollectorModule& module) {
    WriteLock lock(m_moduleLock);
    for (const SkippedModule& skipped : m_skippedModules)
        if (skipped.id == id)
            return false;
    // emplace does not overwrite, so an existing module keeps its contents.
    return m_modules.emplace(id, module).second;
}

// Drops the binding together with the module and returns whether the module existed.
bool CANCollectorDataManager::removeModule(uint32_t id) {
    // scoped_lock takes both mutexes exclusively with deadlock avoidance, so the order in which
    // they are named does not matter.
    std::scoped_lock both(m_moduleLock, m_bindingLock);
    m_bindings.erase(id);
    return m_modules.erase(id) > 0;
}

bool CANCollectorDataManager::removeModulesOfType(int type) {
    std::vector<uint32_t> ids;
    {
        // A shared lock cannot be turned into an exclusive one, so the IDs are collected in this
        // block and the lock is released before both are taken below.
        ReadLock lock(m_moduleLock);
        for (const auto& [id, module] : m_modules)
            if (module.type == type)
                ids.push_back(id);
    }
    if (ids.empty())
        return false;
    std::scoped_lock both(m_moduleLock, m_bindingLock);
    // Erasing by ID does no harm if a module has gone in the meantime.
    for (uint32_t id : ids) {
        m_bindings.erase(id);
        m_modules.erase(id);
    }
    return true;
}

// Skipped modules are kept: their IDs stay taken and saveModules still writes them.
void CANCollectorDataManager::clearAllModules() {
    std::scoped_lock both(m_moduleLock, m_bindingLock);
    m_modules.clear();
    m_bindings.clear();
}

bool CANCollectorDataManager::hasModule(uint32_t id) const {
    ReadLock lock(m_moduleLock);
    return m_modules.count(id) > 0;
}

// Also counts skipped modules, unlike hasModule, so it is the test to use before offering an ID
// for a new module; insertModule applies the same rule.
bool CANCollectorDataManager::isModuleIdTaken(uint32_t id) const {
    ReadLock lock(m_moduleLock);
    if (m_modules.count(id) > 0)
        return true;
    for (const SkippedModule& skipped : m_skippedModules)
        if (skipped.id == id)
            return true;
    return false;
}

bool CANCollectorDataManager::hasModules() const {
    ReadLock lock(m_moduleLock);
    return !m_modules.empty();
}

bool CANCollectorDataManager::hasModulesOfType(int type) const {
    ReadLock lock(m_moduleLock);
    for (const auto& entry : m_modules)
        if (entry.second.type == type)
            return true;
    return false;
}

// Returns null for an unknown ID. The lock covers the lookup alone; the pointer stays valid until
// that module is erased or the map is cleared by a load, as std::map does not move its entries on
// other changes.
CANCollectorModule* CANCollectorDataManager::findModule(uint32_t id) {
    ReadLock lock(m_moduleLock);
    const auto it = m_modules.find(id);
    return it == m_modules.end() ? nullptr : &it->second;
}

// Returns the live map and not a copy, so later changes show through the reference. The lock is
// released on return and does not cover the caller's iteration.
const std::map<uint32_t, CANCollectorModule>& CANCollectorDataManager::modules() const {
    ReadLock lock(m_moduleLock);
    return m_modules;
}

// Gives one more than the highest message ID used by modules of the type: 500 and 503 give 504,
// and the gap is not filled. With no messages, or only zero IDs, it gives the start ID from the
// settings.
uint32_t CANCollectorDataManager::nextMessageId(int type) const {
    const uint32_t start = m_settings->startMessageIdForType(type);
    uint32_t highest = 0;
    ReadLock lock(m_moduleLock);
    for (const auto& entry : m_modules) {
        if (entry.second.type != type)
            continue;
        for (const CANCollectorMessage& message : entry.second.messages)
            highest = std::max(highest, message.id);
    }
    // Skipped modules have no parsed messages, so their IDs are read from the stored JSON. Leaving
    // them out could hand out an ID that clashes once their template is available again.
    for (const SkippedModule& skipped : m_skippedModules) {
        if (skipped.type != type)
            continue;
        for (const QJsonValue& message : skipped.object.value(QStringLiteral("messages")).toArray())
            highest = std::max(highest, truncatedU32(message.toObject().value(QStringLiteral("id"))));
    }
    return highest != 0 ? highest + 1 : start;
}

// A serial that is reported again replaces the earlier entry.
void CANCollectorDataManager::addDiscoveredDevice(uint32_t serial, const CANCollectorDeviceInfo& info) {
    WriteLock lock(m_deviceLock);
    m_devices[serial] = info;
}

// Bindings point at serials from this list, so they are cleared in the same step.
void CANCollectorDataManager::clearDiscoveredDevices() {
    std::scoped_lock both(m_deviceLock, m_bindingLock);
    m_devices.clear();
    m_bindings.clear();
}

bool CANCollectorDataManager::hasDiscoveredDevices() const {
    ReadLock lock(m_deviceLock);
    return !m_devices.empty();
}

// Returns a copy, so the caller can iterate without holding the lock while discovery adds devices.
std::map<uint32_t, CANCollectorDeviceInfo> CANCollectorDataManager::discoveredDevices() const {
    ReadLock lock(m_deviceLock);
    return m_devices;
}

// Binds a known module to a discovered device and returns false if either is unknown. Each lock is
// released before the next is taken, so no two are held together here.
bool CANCollectorDataManager::bindModule(uint32_t moduleId, uint32_t serial) {
    if (!hasModule(moduleId))
        return false;
    {
        ReadLock lock(m_deviceLock);
        if (m_devices.count(serial) == 0)
            return false;
    }
    WriteLock lock(m_bindingLock);
    // A module has one device: binding it again replaces the old serial. The same serial may be
    // bound to several modules.
    m_bindings[moduleId] = serial;
    return true;
}

void CANCollectorDataManager::unbindModule(uint32_t moduleId) {
    WriteLock lock(m_bindingLock);
    m_bindings.erase(moduleId);
}

// Leaves serial untouched when the module is not bound, so check the result before using it.
bool CANCollectorDataManager::deviceOfModule(uint32_t moduleId, uint32_t& serial) const {
    ReadLock lock(m_bindingLock);
    const auto it = m_bindings.find(moduleId);
    if (it == m_bindings.end())
        return false;
    serial = it->second;
    return true;
}

// Searches the bindings by value. If several modules share the device, the lowest ID wins: with 3
// and 9 both bound to serial 77, the result is 3. On false, moduleId is left untouched.
bool CANCollectorDataManager::moduleOfDevice(uint32_t serial, uint32_t& moduleId) const {
    ReadLock lock(m_bindingLock);
    for (const auto& [module, boundSerial] : m_bindings) { // ascending module ID
        if (boundSerial == serial) {
            moduleId = module;
            return true;
        }
    }
    return false;
}

bool CANCollectorDataManager::isDeviceBound(uint32_t serial) const {
    uint32_t unused = 0;
    return moduleOfDevice(serial, unused);
}

bool CANCollectorDataManager::isModuleBound(uint32_t moduleId) const {
    ReadLock lock(m_bindingLock);
    return m_bindings.count(moduleId) > 0;
}

// Passing -1 for either index means that no channel is chosen, as hasChannel requires both to
// differ from -1.
void CANCollectorDataManager::setChannel(int deviceIndex, int channelIndex) {
    m_deviceIndex.store(deviceIndex);
    m_channelIndex.store(channelIndex);
}

bool CANCollectorDataManager::hasChannel() const {
    return m_deviceIndex.load() != -1 && m_channelIndex.load() != -1;
}

// A relative path, so it is resolved against the process's working directory.
QString CANCollectorDataManager::defaultModulesPath() {
    return QStringLiteral("%1/%2").arg(QStringLiteral("config/can_collector"), QStringLiteral("modules.json"));
}

// The file keeps what the user chose (names, identifiers, channel codes);
// message layouts come again from the type's DBC template when it is read.
bool CANCollectorDataManager::loadModules(const QString& path) {
    const QString file = path.isEmpty() ? defaultModulesPath() : path;
    QFile input(file);
    // A missing or unopenable file counts as a normal first start: the result is true and the
    // modules in memory stay as they are.
    if (!input.exists() || !input.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logInfo("No module data file found at {}. Starting with an empty setup.", str(file));
        return true;
    }
    const QByteArray bytes = input.readAll();
    input.close();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Covers both broken JSON and valid JSON of another kind, since fromJson returns a null
    // document on a parse error.
    if (!document.isObject()) {
        logError("Module data file is not a valid JSON object: {}", str(file));
        // The close-save writes the default file; keep the user's bytes first.
        if (path.isEmpty() || path == defaultModulesPath()) {
            QString reason;
            if (Common::keepDamagedCopy(file, bytes, &reason).isEmpty())
                logError("Could not keep a copy of the damaged module file {}: {}", str(file), str(reason));
        }
        // Returns before anything is cleared, so the modules in memory are unchanged.
        return false;
    }
    const QJsonObject root = document.object();
    // The DBC files are parsed before the locks are taken, so other threads are not held up by
    // file reading.
    const TemplateCache cache = preloadTemplates(root, *m_settings);

    std::scoped_lock both(m_moduleLock, m_bindingLock);
    // The load replaces everything rather than merging. Bindings go as well, since they refer to
    // the old module IDs; discovered devices stay.
    m_modules.clear();
    m_bindings.clear();
    m_skippedModules.clear();
    for (const QJsonValue& element : root.value(QStringLiteral("modules")).toArray()) {
        const QJsonObject object = element.toObject();
        const uint32_t id = truncatedU32(object.value(QStringLiteral("id")));
        const int type = truncatedInt(object.value(QStringLiteral("type")));
        const auto templates = cache.find(type);
        if (templates == cache.end()) {
            logError("No preloaded DBC template found for module type {}. Skipping module ID {}.", type, id);
            // Keeps the original JSON object, so the module can be written back unchanged and may
            // load later when its template is found.
            m_skippedModules.push_back({id, type, object});
            continue;
        }
        CANCollectorModule module;
        module.type = type;
        module.name = object.value(QStringLiteral("name")).toString();
        const QJsonValue frequency = object.value(QStringLiteral("frequency"));
        const double number = frequency.toDouble(-1);
        // True only for a finite number without a fraction. The default of -1 merely gives number
        // a value; isDouble is what rejects missing or non-numeric entries.
        const bool whole = frequency.isDouble() && std::isfinite(number) && number == std::floor(number);
        // 50 stays 50, while 2.5, a string or a missing value gives 100. The result is cut to 16
        // bits.
        module.frequency = uint16_t(whole ? truncatedU32(frequency) : 100);
        for (const QJsonValue& saved : object.value(QStringLiteral("messages")).toArray()) {
            const QJsonObject messageObject = saved.toObject();
            const QString name = messageObject.value(QStringLiteral("original_name")).toString();
            // Messages are matched by their original DBC name. One that was renamed or removed in
            // the template is logged and left out, but the rest of the module still loads.
            const auto found = templates->second.find(name);
            if (found == templates->second.end()) {
                logWarning("Message '{}' from saved data not found in template cache. Skipping.", str(name));
                continue;
            }
            module.messages.push_back(messageFromTemplate(found->second, messageObject));
        }
        // If the file lists the same ID twice, the later module replaces the earlier one.
        m_modules[id] = std::move(module);
    }
    logInfo("Successfully loaded {} modules from {}", m_modules.size(), str(file));
    return true;
}

// Returns false without setting reason when there are no loaded modules and allowEmpty is not set;
// after a failed write, reason holds the cause if the caller passed a pointer.
bool CANCollectorDataManager::saveModules(const QString& path, bool allowEmpty, QString* reason) {
    // Must come before the locks below: hasModules locks m_moduleLock itself, and a thread may not
    // lock a shared_mutex it already holds.
    if (!allowEmpty && !hasModules())
        return false;
    const QString file = path.isEmpty() ? defaultModulesPath() : path;

    std::scoped_lock both(m_moduleLock, m_bindingLock);
    QJsonArray modules;
    // A set lists each type once, however many modules share it.
    std::set<int> types;
    for (const auto& [id, module] : m_modules) {
        modules.append(moduleObject(id, module));
        types.insert(module.type);
    }
    // Modules whose template was missing at load go back as they were read.
    for (const SkippedModule& skipped : m_skippedModules) {
        modules.append(skipped.object);
        // The type must be listed too, because preloadTemplates loads templates for listed types
        // only; without it the module would be skipped again even after its DBC path is
        // configured.
        types.insert(skipped.type);
    }
    QJsonArray usedTypes;
    for (int type : types)
        usedTypes.append(type);
    const QJsonObject root{{QStringLiteral("modules"), modules}, {QStringLiteral("used_module_types"), usedTypes}};

    QString failure;
    // The write is atomic, so a failure should not leave a half-written file in place of the old
    // one. The locks are held until it is done.
    if (Common::writeFileAtomicallyMakingFolder(file, QJsonDocument(root).toJson(QJsonDocument::Indented), &failure)
        != Common::AtomicWriteResult::Ok) {
        logError("Couldn't save module data to {}", str(file));
        logError("Module file {}: {}", str(file), str(failure));
        if (reason)
            *reason = failure;
        return false;
    }
    logInfo("Successfully saved {} modules to {}", m_modules.size(), str(file));
    return true;
}

} // namespace VCITool

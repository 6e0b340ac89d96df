/*
 * Turns DBC templates into numbered collector modules in the data manager, drives the device to
 * find and configure hardware, and writes the modules back out as DBC messages. Device work goes
 * through blockingWait, which starts a run, remembers its number and spins a nested event loop
 * until the finished slot for that number or the time limit ends it. The loop, timer, run number
 * and result are shared members, so waits must not overlap. A wait that times out does not stop
 * the device's worker, which is why busy checks look at both the helper and the device. Export
 * relies on the modules being walked in the same order twice.
 */
#include "collector/CANCollectorHelper.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <map>

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorDevice.h"
#include "collector/CANCollectorSettings.h"
#include "dbc/DbcMerger.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "hxcommon/UiPrompt.h"

namespace VCITool {

namespace {
using Common::UiPrompt;

// The wait cursor for the length of a scope.
class WaitCursor {
public:
    // The cast succeeds only when a GUI application exists. Under a plain QCoreApplication, or
    // with no application object, the cursor calls are skipped, so the helper also runs without a
    // GUI.
    WaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Qt keeps override cursors on a stack, so this pops exactly the one the constructor pushed,
    // and an outer WaitCursor becomes visible again. Living in a destructor, it also runs on early
    // returns.
    ~WaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would pop a second cursor for a single push and unbalance Qt's stack.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// QTimer takes its interval as an int. Anything above INT_MAX is held at 2147483647: 3000000000
// would otherwise turn negative in the cast.
int boundedMs(uint64_t milliseconds) {
    return int(std::min<uint64_t>(milliseconds, INT_MAX));
}
} // namespace

// The settings reference is taken from the parameter and falls back to the shared instance, so it
// is valid even without a data manager. Module id bases lie 0x1000 apart, giving each type its own
// number range. The loop and timer are children of this object and die with it; the data manager
// and device are only pointed to and must outlive their use here.
CANCollectorHelper::CANCollectorHelper(CANCollectorDataManager* dataManager, CANCollectorDevice* device,
                                       QObject* parent)
    : QObject(parent),
      m_settings(dataManager ? dataManager->settings() : CANCollectorSettings::getInstance()),
      m_dataManager(dataManager),
      m_device(device),
      m_moduleIdBases{{ModuleTypeTemperature, 0x1000},
                      {ModuleTypeVoltage, 0x2000},
                      {ModuleTypeCurrent, 0x3000},
                      {ModuleTypeFrequency, 0x4000}},
      m_typeIcons{{ModuleTypeTemperature, QStringLiteral(":/resource/can_collector/temperature.png")},
                  {ModuleTypeVoltage, QStringLiteral(":/resource/can_collector/voltage.png")},
                  {ModuleTypeCurrent, QStringLiteral(":/resource/can_collector/current.png")},
                  {ModuleTypeFrequency, QStringLiteral(":/resource/can_collector/frequency.png")}},
      m_waitLoop(new QEventLoop(this)),
      m_waitTimer(new QTimer(this)) {
    // One expiry per wait: blockingWait restarts the timer with a new limit for each run.
    m_waitTimer->setSingleShot(true);
    if (m_device) {
        // These connections use Qt's automatic type: a signal emitted on the device's worker
        // thread is queued and its slot runs on this object's thread. The wait members therefore
        // need no lock, and an end reported before the nested loop starts is still delivered
        // inside it.
        connect(m_device, &CANCollectorDevice::discoveryFinished, this, &CANCollectorHelper::onDiscoveryFinished);
        connect(m_device, &CANCollectorDevice::configurationFinished, this,
                &CANCollectorHelper::onConfigurationFinished);
    }
    connect(m_waitTimer, &QTimer::timeout, this, &CANCollectorHelper::onTimeout);
}

// Null when the parent is not a widget; the boxes and the merge chooser then get no parent.
QWidget* CANCollectorHelper::parentWidget() const {
    return qobject_cast<QWidget*>(parent());
}

// A type without an entry gives an empty path.
QString CANCollectorHelper::typeIconPath(int type) const {
    const auto it = m_typeIcons.find(type);
    return it == m_typeIcons.end() ? QString() : it->second;
}

// A type without an entry gives base 0, so its module ids would start at 1.
int CANCollectorHelper::moduleIdBase(int type) const {
    const auto it = m_moduleIdBases.find(type);
    return it == m_moduleIdBases.end() ? 0 : it->second;
}

// Takes everything from the first digit to the end of the name as one number. "Temp12" gives 12,
// while "CH1_Temp" gives 0, because "1_Temp" does not convert as a whole. Names without digits and
// numbers too large for an int also give 0.
int CANCollectorHelper::signalNameNumber(const QString& name) {
    for (int i = 0; i < name.size(); ++i) {
        if (!name.at(i).isDigit())
            continue;
        bool ok = false;
        const int number = name.midRef(i).toInt(&ok, 10);
        return ok ? number : 0;
    }
    return 0;
}

// Returns the new module's id, or -1 after any failure. The module is built completely as a local
// object and inserted last, so a failed step leaves the model as it was.
int CANCollectorHelper::addModule(int type) {
    if (!m_dataManager)
        return -1;
    // Settings hold the template's path and text encoding together; both are needed to load it.
    const auto [path, encoding] = m_settings.dbcPathForType(type);
    if (path.isEmpty()) {
        UiPrompt::critical(nullptr, tr("Error"),
                           tr("DBC file path for module type '%1' is not configured.")
                               .arg(CANCollectorSettings::typeName(type)));
        return -1;
    }
    Common::DbcParser parser;
    if (!parser.load(path, encoding)) {
        UiPrompt::critical(nullptr, tr("Error"), tr("Failed to parse DBC file: %1").arg(path));
        return -1;
    }
    CANCollectorModule module;
    module.type = type;
    const auto typeEntry = m_settings.typeSettings.find(type);
    // A type without settings gets a frequency of 100.
    module.frequency = typeEntry != m_settings.typeSettings.end() ? typeEntry->second.frequency : 100;
    // Read once, before the loop: the data manager does not know the messages under construction,
    // so the loop counts on from this value itself.
    const uint32_t firstId = m_dataManager->nextMessageId(type);

    uint32_t index = 0;
    for (const DbcMessage& templateMessage : parser.database().messages) {
        CANCollectorMessage message;
        // Copies only the DbcMessage part of the template; the collector's own fields keep their
        // defaults.
        static_cast<DbcMessage&>(message) = templateMessage;
        // Numeric order puts "T2" before "T10", which sorting by text would not. Being stable, the
        // sort keeps the template's order for signals with equal numbers, including those that
        // yield 0.
        std::stable_sort(message.signalList.begin(), message.signalList.end(),
                         [](const DbcSignal& a, const DbcSignal& b) {
                             return signalNameNumber(a.name) < signalNameNumber(b.name);
                         });
        // Ids follow the template's message order without gaps: a first id of 0x100 and three
        // messages give 0x100, 0x101 and 0x102. The template's own ids are dropped.
        message.id = firstId + index++;
        // Keyed by the template's signal name. The export looks entries up by that same key, so
        // signalList must keep the template names even when a signal is given a new one.
        for (const DbcSignal& signal : message.signalList)
            message.signalConfigs.emplace(signal.name, CANCollectorSignalConfig{signal.name, 0, 0, 0});
        module.messages.push_back(std::move(message));
    }

    const int base = moduleIdBase(type);
    // Takes the lowest free id above the base, so gaps left by removed modules are filled. With
    // 0x1001 and 0x1003 taken, a temperature module gets 0x1002 and the name suffix 2.
    int id = base + 1;
    while (m_dataManager->isModuleIdTaken(uint32_t(id)))
        ++id;
    // Module names become DBC message names: never translated.
    module.name = QStringLiteral("%1_%2").arg(CANCollectorSettings::typeKey(type)).arg(id - base);
    if (!m_dataManager->insertModule(uint32_t(id), module)) {
        UiPrompt::critical(nullptr, tr("Internal Error"),
                           tr("Failed to add module due to an ID conflict (ID: %1).").arg(id));
        return -1;
    }
    return id;
}

// Numbers the messages of all modules in one unbroken sequence, in the data manager's module
// order. With a start id of 0x100 and modules of three and two messages, the first gets 0x100 to
// 0x102, the second 0x103 and 0x104, and the box reports 0x105 as next. The start id in the
// settings is not moved on.
void CANCollectorHelper::assignAllIds() {
    if (!m_dataManager)
        return;
    if (!m_dataManager->hasModules()) {
        UiPrompt::information(nullptr, tr("Information"), tr("There are no modules to assign IDs to."));
        return;
    }
    if (UiPrompt::question(nullptr, tr("Confirm Assign IDs"),
                           tr("This will re-assign CAN message IDs for all modules starting from the global start "
                              "ID. Are you sure?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    uint32_t next = m_settings.assignId;
    int count = 0;
    int moduleCount = 0;
    // The ids are collected first and each module is then fetched through findModule for changing;
    // an id that finds no module is skipped.
    std::vector<uint32_t> ids;
    for (const auto& entry : m_dataManager->modules())
        ids.push_back(entry.first);
    for (uint32_t id : ids) {
        CANCollectorModule* module = m_dataManager->findModule(id);
        if (!module)
            continue;
        ++moduleCount;
        for (CANCollectorMessage& message : module->messages) {
            message.id = next++;
            ++count;
        }
    }
    UiPrompt::information(nullptr, tr("Success"),
                          tr("Successfully assigned new IDs to %1 messages across %2 modules.\nThe next available "
                             "ID is 0x%3.")
                              .arg(count)
                              .arg(moduleCount)
                              .arg(QString::number(next, 16).toUpper()));
}

// Numbers one module's messages consecutively: 0x200 with three messages gives 0x200 to 0x202.
// Returns false, changing nothing, when the module is unknown or has no messages. Other modules'
// ids are not looked at here.
bool CANCollectorHelper::setModuleStartId(int moduleId, uint32_t startId) {
    CANCollectorModule* module = m_dataManager ? m_dataManager->findModule(uint32_t(moduleId)) : nullptr;
    if (!module || module->messages.empty())
        return false;
    uint32_t next = startId;
    for (CANCollectorMessage& message : module->messages)
        message.id = next++;
    return true;
}

// Changes only the record in the data manager; nothing is sent to a device from here.
bool CANCollectorHelper::setModuleFrequency(int moduleId, uint16_t frequency) {
    CANCollectorModule* module = m_dataManager ? m_dataManager->findModule(uint32_t(moduleId)) : nullptr;
    if (!module)
        return false;
    module->frequency = frequency;
    return true;
}

void CANCollectorHelper::removeModule(int moduleId) {
    if (m_dataManager)
        m_dataManager->removeModule(uint32_t(moduleId));
}

void CANCollectorHelper::removeModulesOfType(int type) {
    if (m_dataManager)
        m_dataManager->removeModulesOfType(type);
}

// Returns true, after telling the user, when a new operation must not start. Both checks are
// needed: isWaiting covers a call arriving through the nested loop of a running wait, isBusy
// covers a worker still going after its wait timed out.
bool CANCollectorHelper::refuseWhileBusy() {
    if (!isWaiting() && !(m_device && m_device->isBusy()))
        return false;
    UiPrompt::warning(parentWidget(), tr("Operation Running"),
                      tr("Another discovery or module configuration is still running. Please wait until it has "
                         "finished."));
    return true;
}

// Returns true only if the started run itself reports success within the limit. A refused start, a
// failed run and a timeout all give false. Callers must make sure no other wait is running, since
// the members used here belong to one wait at a time.
bool CANCollectorHelper::blockingWait(int boundMs, const std::function<quint64()>& start) {
    // Cleared before the start, so a loop that ends without a matching result counts as failure.
    m_waitResult = false;
    const quint64 run = start();
    // Nothing was started: the loop is not entered and waitStateChanged is not emitted.
    if (run == 0)
        return false;
    // Must be set before the loop runs: the finished slot compares against it, and isWaiting reads
    // it to refuse calls that come in through the loop.
    m_waitRun = run;
    m_waitTimer->start(boundMs);
    emit waitStateChanged(true);
    m_waitLoop->exec();
    m_waitTimer->stop();
    // Cleared before the signal, so a slot that asks isWaiting() on waitStateChanged(false)
    // already sees the wait as over.
    m_waitRun = 0;
    emit waitStateChanged(false);
    return m_waitResult;
}

// Ends the current wait only for its own run. If run 7 timed out and run 8 is now awaited, a late
// end of 7 does not match and leaves the wait for 8 untouched.
void CANCollectorHelper::onDiscoveryFinished(bool isSuccess, quint64 run) {
    if (!m_waitLoop->isRunning() || run != m_waitRun)
        return; // the end of an earlier run whose wait ran out
    m_waitTimer->stop();
    m_waitResult = isSuccess;
    m_waitLoop->quit();
}

// Both kinds of operation share the one wait, and the run number alone decides whether it ends.
void CANCollectorHelper::onConfigurationFinished(bool isSuccess, quint64 run) {
    onDiscoveryFinished(isSuccess, run);
}

// Ends the wait as failed but leaves the device's worker alone; its later finished signal is
// dropped by the run check.
void CANCollectorHelper::onTimeout() {
    if (!m_waitLoop->isRunning())
        return;
    m_waitResult = false;
    m_waitLoop->quit();
}

// Returns when the device is free or the limit has passed, without saying which. If the worker is
// still busy, the next start is refused with run number 0 and counts as a failure.
void CANCollectorHelper::waitForDeviceIdle(int boundMs) {
    if (!m_device || !m_device->isBusy())
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_device, &CANCollectorDevice::operationEnded, &loop, &QEventLoop::quit);
    limit.start(boundMs);
    // Asked again after connecting: a worker that ended before the connection existed would never
    // trigger the quit, and the loop would sit until the limit.
    if (m_device->isBusy())
        loop.exec();
}

// Ten response timeouts for one module: 2000 ms gives 20000 ms. Widening to 64 bits before
// multiplying keeps a large setting from wrapping before it is clamped.
int CANCollectorHelper::configurationBoundMs() const {
    return boundedMs(uint64_t(m_settings.requestResponseTimeout) * 10);
}

// Blocks until the discovery ends and tells the user when it brought nothing. The false from a
// refused start while busy comes with its own box, so the result message is skipped there.
bool CANCollectorHelper::discoverDevices() {
    if (!m_device)
        return false;
    if (refuseWhileBusy())
        return false;
    WaitCursor cursor;
    const bool found = blockingWait(CANCollectorDevice::discoveryWaitMs(m_settings),
                                    [this] { return m_device->startDiscovery(); });
    if (!found) {
        // A false result carries no reason, so the channel state picks the message: with a channel
        // selected no device was found, without one the user is asked to select it.
        if (m_dataManager && m_dataManager->hasChannel())
            UiPrompt::information(nullptr, tr("Discovery Result"),
                                  tr("No devices were found on the selected CAN channel."));
        else
            UiPrompt::warning(nullptr, tr("Channel Not Selected"), tr("Please select a CAN channel first."));
    }
    return found;
}

// Writes one module's settings to one device and shows no result box; the caller reports the
// outcome. It does not bind the pair either.
bool CANCollectorHelper::configureDeviceBlocking(int moduleId, uint32_t serialNumber) {
    if (!m_device || refuseWhileBusy())
        return false;
    WaitCursor cursor;
    return blockingWait(configurationBoundMs(),
                        [&] { return m_device->startConfiguration(uint32_t(moduleId), serialNumber); });
}

// Quietly skipped during a wait, so the request does not mix with a running discovery or
// configuration.
void CANCollectorHelper::identifyDevice(uint32_t serialNumber) {
    if (m_device && !isWaiting())
        m_device->identifyDevice(serialNumber);
}

// Replaces the modules with one per discovered device. Returns the number created, or -1 when
// declined or when discovery fails. The new modules are not tied to particular devices;
// autoBindModules does that.
int CANCollectorHelper::autoCreateModules() {
    if (!m_dataManager)
        return -1;
    if (m_dataManager->hasModules()
        && UiPrompt::question(nullptr, tr("Confirm Action"),
                              tr("This will clear all existing modules and create new ones based on discovered "
                                 "devices. Are you sure you want to continue?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return -1;
    // Discovery comes before the removal, so existing modules survive when nothing is found.
    if (!discoverDevices())
        return -1;
    for (const auto& entry : m_settings.typeSettings)
        m_dataManager->removeModulesOfType(entry.first);
    // A copy, so the counts and the total in the message come from the same set of devices.
    const std::map<uint32_t, CANCollectorDeviceInfo> devices = m_dataManager->discoveredDevices();
    std::map<int, int> countByType;
    for (const auto& entry : devices)
        ++countByType[entry.second.type];
    int created = 0;
    // Three temperature devices and one voltage device lead to three and one calls. A failed call
    // shows its own box and the loop goes on, so fewer modules than devices can result.
    for (const auto& [type, count] : countByType)
        for (int i = 0; i < count; ++i)
            if (addModule(type) > 0)
                ++created;
    if (created > 0)
        UiPrompt::information(nullptr, tr("Success"),
                              tr("Automatically created %1 module(s) based on %2 discovered device(s).")
                                  .arg(created)
                                  .arg(devices.size()));
    return created;
}

// Pairs unbound modules with unbound devices of the same type, configures each pair and binds
// those that succeed. Returns the number bound, 0 when there is nothing to do or another operation
// runs, and -1 without a data manager.
int CANCollectorHelper::autoBindModules() {
    if (!m_dataManager)
        return -1;
    if (!m_dataManager->hasDiscoveredDevices()) {
        UiPrompt::warning(nullptr, tr("Warning"), tr("No devices found. Please scan for devices first."));
        return 0;
    }
    if (!m_dataManager->hasModules()) {
        UiPrompt::warning(nullptr, tr("Warning"), tr("No modules found. Please create modules first."));
        return 0;
    }
    // Both lists are filled before the first configuration, because each wait runs an event loop
    // and binding changes what counts as unbound.
    std::map<int, std::vector<uint32_t>> devicesByType;
    for (const auto& [serial, info] : m_dataManager->discoveredDevices())
        if (!m_dataManager->isDeviceBound(serial))
            devicesByType[info.type].push_back(serial);
    std::map<int, std::vector<uint32_t>> modulesByType;
    for (const auto& [id, module] : m_dataManager->modules())
        if (!m_dataManager->isModuleBound(id))
            modulesByType[module.type].push_back(id);
    if (devicesByType.empty() || modulesByType.empty()) {
        UiPrompt::information(nullptr, tr("Information"),
                              tr("No available unbound devices or modules to perform auto-bind."));
        return 0;
    }
    // Asked once, before the first pair. Inside the loop a worker left over from a timed-out pair
    // is waited for instead, so one slow device does not bring up a box per pair.
    if (refuseWhileBusy())
        return 0;
    QStringList table{QStringLiteral("Module ID   Device SN   Result"),
                      QStringLiteral("----------- ----------- --------")};
    int bound = 0;
    {
        WaitCursor cursor;
        for (const auto& [type, moduleIds] : modulesByType) {
            const auto devices = devicesByType.find(type);
            if (devices == devicesByType.end())
                continue;
            // The shorter list decides: three modules and two devices give two pairs, and the
            // third module stays unbound.
            const size_t pairs = std::min(moduleIds.size(), devices->second.size());
            for (size_t k = 0; k < pairs; ++k) {
                const uint32_t moduleId = moduleIds[k];
                const uint32_t serial = devices->second[k];
                // A configuration that outlived its wait must end first: it
                // would otherwise still be writing while this pair is bound.
                waitForDeviceIdle(configurationBoundMs());
                const bool ok = blockingWait(configurationBoundMs(), [&] {
                    // Without a device the run number is 0, which blockingWait takes as a refused
                    // start, so the pair is listed as failed.
                    return m_device ? m_device->startConfiguration(moduleId, serial) : 0;
                });
                // A 32-bit value has at most eight hex digits, so padding to nine gives every row
                // the same width: 0x1001 appears as 0x000001001.
                table << QStringLiteral("0x%1  0x%2  %3")
                             .arg(QString::number(moduleId, 16).toUpper().rightJustified(9, QLatin1Char('0')))
                             .arg(QString::number(serial, 16).toUpper().rightJustified(9, QLatin1Char('0')))
                             .arg(ok ? QStringLiteral("Success") : QStringLiteral("Failed"));
                // Binding follows a successful configuration, so a device that did not take the
                // settings remains available for another attempt.
                if (ok && m_dataManager->bindModule(moduleId, serial))
                    ++bound;
            }
        }
        // Stored before the box opens, so lastAutoBindTable() already returns this run's table
        // while the box is showing.
        m_lastAutoBindTable = table.join(QLatin1Char('\n'));
        // The table can be long: it goes into the expandable details.
        UiPrompt::instance().detailedMessage(UiPrompt::Kind::Information, nullptr, tr("Auto-Bind Result"),
                                             tr("Auto-bind process completed."), m_lastAutoBindTable,
                                             QMessageBox::Ok, QMessageBox::Ok);
    }
    return bound;
}

// Builds the messages as they go into a DBC file, working on copies so the model keeps its
// template names and plain ids. The result runs module by module, each in its message order;
// describeExportedSignals depends on that order.
std::vector<DbcMessage> CANCollectorHelper::buildExportDbc() const {
    std::vector<DbcMessage> messages;
    if (!m_dataManager)
        return messages;
    for (const auto& [id, module] : m_dataManager->modules()) {
        for (const CANCollectorMessage& message : module.messages) {
            DbcMessage exported = message;
            // The id makes the name distinct when a module has several messages: module "M_1" with
            // id 0x100 gives "M_1_100". Passing both values in one arg call keeps a percent sign
            // in the module name from being replaced.
            exported.name = QStringLiteral("%1_%2").arg(module.name, QString::number(message.id, 16));
            // DBC files mark a 29-bit extended identifier by setting bit 31, so 0x100 is stored as
            // 0x80000100.
            exported.id = message.id | 0x80000000u;
            for (DbcSignal& signal : exported.signalList) {
                const auto config = message.signalConfigs.find(signal.name);
                // The renaming applies to the copy only; a signal without a configuration entry
                // keeps its template name.
                if (config != message.signalConfigs.end())
                    signal.name = config->second.new_name;
            }
            messages.push_back(std::move(exported));
        }
    }
    return messages;
}

namespace {
// Value-type and extended multiplexing lines for the exported messages: the
// template's own lines name template messages that are not in the file.
void describeExportedSignals(DbcDatabase& database, const CANCollectorDataManager& dataManager,
                             const CANCollectorSettings& settings) {
    // The database must hold exactly the messages buildExportDbc made from the current modules, in
    // that order. The template lines are cleared and written anew under the exported ids and
    // names.
    database.signalValueTypes.clear();
    database.signalMultiplexValues.clear();
    std::map<int, std::vector<DbcSignalMultiplexValue>> multiplexByType;
    std::map<int, std::map<uint32_t, QString>> templateNamesByType; // written id -> message name
    for (const auto& entry : dataManager.modules()) {
        const int type = entry.second.type;
        if (multiplexByType.count(type))
            continue;
        // Creates an empty entry before loading, so a template that is missing or fails to load is
        // tried once per type rather than for each of its modules.
        multiplexByType[type];
        const auto [path, encoding] = settings.dbcPathForType(type);
        Common::DbcParser parser;
        if (path.isEmpty() || !parser.load(path, encoding))
            continue;
        multiplexByType[type] = parser.database().signalMultiplexValues;
        for (const DbcMessage& message : parser.database().messages) {
            // Entered under both the parsed id and the id as written to a file, so a multiplex
            // line finds its message whichever form it uses.
            templateNamesByType[type][message.id] = message.name;
            templateNamesByType[type][DbcWriter::writtenId(message)] = message.name;
        }
    }
    size_t index = 0;
    for (const auto& entry : dataManager.modules()) {
        const int type = entry.second.type;
        for (const CANCollectorMessage& message : entry.second.messages) {
            // The index advances once per message across all modules, in step with buildExportDbc.
            // A different order, or a change to the modules in between, would attach lines to the
            // wrong message.
            const DbcMessage& exported = database.messages[index++];
            const auto newName = [&](const QString& templateName) {
                const auto config = message.signalConfigs.find(templateName);
                return config == message.signalConfigs.end() ? templateName : config->second.new_name;
            };
            // The exported signals already carry their new names. A value type of 0 gets no line.
            for (const DbcSignal& signal : exported.signalList)
                if (signal.valueType != 0)
                    database.signalValueTypes.push_back({exported.id, signal.name, signal.valueType});
            for (const DbcSignalMultiplexValue& value : multiplexByType[type]) {
                const auto name = templateNamesByType[type].find(value.messageId);
                // The model's message still has its template name, which links it to the
                // template's lines. When two modules come from the same template, each line is
                // written twice, once per exported id.
                if (name == templateNamesByType[type].end() || name->second != message.name)
                    continue;
                database.signalMultiplexValues.push_back(
                    {exported.id, newName(value.signalName), newName(value.multiplexorName), value.rangesText});
            }
        }
    }
}
} // namespace

// The temperature template supplies the rest of the file and its text encoding, whichever module
// types exist; only its messages and the lines describing their signals are replaced. Validation
// comes before the file dialog, so the user is not asked for a name when the export cannot go
// ahead.
void CANCollectorHelper::exportDbc() {
    if (!m_dataManager)
        return;
    if (!m_dataManager->hasModules()) {
        UiPrompt::warning(nullptr, tr("Warning"), tr("There are no modules to export."));
        return;
    }
    const auto [templatePath, encoding] = m_settings.dbcPathForType(ModuleTypeTemperature);
    Common::DbcParser parser;
    if (!parser.load(templatePath, encoding)) {
        UiPrompt::critical(nullptr, tr("Error"), tr("Failed to load DBC template file: %1").arg(templatePath));
        return;
    }
    DbcDatabase database = std::move(parser.database());
    database.messages = buildExportDbc();
    // The lookups were built for the template's messages, which have just been replaced.
    database.rebuildLookups(false);
    describeExportedSignals(database, *m_dataManager, m_settings);
    QString notes;
    // The notes hold the reason when the check fails; when it passes, they are added to the
    // success message.
    if (!checkDbcMessagesForExport(database.messages, notes)) {
        UiPrompt::critical(nullptr, tr("Validation Error"), notes);
        return;
    }
    const QString file =
        UiPrompt::instance().saveFileName(nullptr, tr("Export DBC File"), QString(), tr("DBC Files (*.dbc)"));
    // An empty name means the dialog was cancelled, so the export ends without a message.
    if (file.isEmpty())
        return;
    const DbcWriter writer(database);
    if (writer.saveToFile(file, encoding))
        UiPrompt::information(nullptr, tr("Success"), tr("DBC file exported successfully\n%1").arg(notes));
    else
        UiPrompt::critical(nullptr, tr("Error"), tr("Failed to export DBC file to: %1\n%2").arg(file, writer.error()));
}

// Adds the modules' messages to an existing DBC file and writes the result to the chosen
// destination. The messages are built and checked before the user picks files, and no template is
// loaded on this path.
void CANCollectorHelper::mergeDbc() {
    if (!m_dataManager)
        return;
    if (!m_dataManager->hasModules()) {
        UiPrompt::warning(nullptr, tr("Warning"), tr("There are no modules to merge."));
        return;
    }
    const std::vector<DbcMessage> messages = buildExportDbc();
    QString notes;
    if (!checkDbcMessagesForExport(messages, notes)) {
        UiPrompt::critical(nullptr, tr("Validation Error"), notes);
        return;
    }
    MergeTarget target;
    // A missing chooser and a cancelled dialog both end the merge without a message.
    if (!m_mergeTargetChooser || !m_mergeTargetChooser(parentWidget(), target))
        return;
    if (target.source.isEmpty() || target.destination.isEmpty()) {
        UiPrompt::warning(nullptr, tr("Invalid Input"),
                          tr("Both source and destination file paths must be specified."));
        return;
    }
    const DbcMerger merger;
    if (merger.mergeMessagesIntoFile(target.source, target.destination, messages, target.encoding))
        UiPrompt::information(nullptr, tr("Success"),
                              tr("DBC file merged successfully to:\n%1\n%2").arg(target.destination, notes));
    else // the merger's reason (a refused name, or the file and the system's error) as the detail
        UiPrompt::instance().detailedMessage(UiPrompt::Kind::Critical, nullptr, tr("Merge Error"),
                                             tr("DBC file merge failed. Check file paths and permissions."),
                                             merger.error(), QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace VCITool

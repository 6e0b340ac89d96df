// The JSON settings files the program reads at start-up, each written into a
// private working folder and loaded as the program loads it. A file that
// loads must also save and load again to the same values.

#include <QByteArray>
#include <QFile>
#include <memory>

#include "dbc/DbcManager.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "hxcommon/ConfigManager.h"
#include "hxcommon/Log.h"
#include "ldf/LdfManager.h"
#include "vci/HxVciConfigManager.h"

namespace HxFuzz {

namespace {

QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// Small database files the manager settings may name ("a.dbc", "b.ldf"), so
// the fuzzer reaches the managers' loading of listed files.
void writeListedFiles() {
    // Written once per process and found again by relative name, so the private folder must
    // already be current when this first runs.
    static const bool once = [] {
        writeFile(QStringLiteral("a.dbc"), "VERSION \"\"\nBU_: ECU\nBO_ 256 M: 8 ECU\n"
                                           " SG_ S : 0|8@1+ (1,0) [0|255] \"\" ECU\n");
        writeFile(QStringLiteral("b.ldf"),
                  "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
                  "LIN_speed = 19.2 kbps;\nNodes { Master: M, 5 ms, 0 ms; Slaves: S; }\n"
                  "Signals { Sig: 8, 0, S, M; }\nFrames { F: 0x10, S, 1 { Sig, 0; } }\n");
        return true;
    }();
    (void)once;
}

bool sameCanChannel(const HxVciCanChannelConfig& a, const HxVciCanChannelConfig& b) {
    return a.baudRate == b.baudRate && a.type == b.type && a.fdBaudRate == b.fdBaudRate &&
           a.nominalSeg1 == b.nominalSeg1 && a.nominalSeg2 == b.nominalSeg2 && a.dataSeg1 == b.dataSeg1 &&
           a.dataSeg2 == b.dataSeg2 && a.terminalResistorEnabled == b.terminalResistorEnabled;
}

// Both stores in vciConfig() get this same set, so their channels can be compared one by one.
// Indexes 0 and 3 leave a gap between the devices.
void addTestDevices(HxVciConfigManager& store) {
    HxVciDeviceConfig config;
    config.canChannels.resize(2);
    config.linChannels.resize(2);
    store.addDevice(0, config);
    store.addDevice(3, config);
}

} // namespace

// Checks two things: values that load lie within their limits whatever the file said, and a save
// followed by a load loses nothing. A refused file or a failed save ends the run without
// complaint, as neither breaks an invariant.
int logConfig(const uint8_t* data, size_t size) {
    quietLog();
    privateWorkingFolder();
    writeFile(Common::ConfigManager::configFilePath(), bytesOf(data, size));
    Common::ConfigManager config;
    if (!config.loadConfig())
        return 0;
    check(config.logLevel <= Common::LogNone, "log level above 4");
    check(config.logFileSizeMb >= Common::ConfigManager::MinFileValue &&
              config.logFileSizeMb <= Common::ConfigManager::MaxFileValue,
          "log file size outside 1..20");
    check(config.maxLogFiles >= Common::ConfigManager::MinFileValue &&
              config.maxLogFiles <= Common::ConfigManager::MaxFileValue,
          "log file count outside 1..20");
    // The result is dropped; the call is made to run the path handling on whatever the input put
    // into the configuration.
    config.getLogFilePath();
    if (!config.saveConfig())
        return 0;
    // A fresh object, so equal values can come only from the saved file, which has replaced the
    // fuzz input, or from defaults, not from memory left by the first load.
    Common::ConfigManager again;
    check(again.loadConfig(), "a saved log configuration loads");
    check(again.consoleOnly == config.consoleOnly && again.logLevel == config.logLevel &&
              again.logFileSizeMb == config.logFileSizeMb && again.maxLogFiles == config.maxLogFiles &&
              again.logFilePath == config.logFilePath,
          "a saved log configuration loads to the same values");
    return 0;
}

int vciConfig(const uint8_t* data, size_t size) {
    quietLog();
    privateWorkingFolder();
    writeFile(HxVciConfigManager::configFilePath(), bytesOf(data, size));
    HxVciConfigManager store;
    // The devices must exist before loading, because the check below expects two channels on each
    // whatever the file contains.
    addTestDevices(store);
    if (!store.loadConfig())
        return 0;
    check(store.canChannelCount(0) == 2 && store.linChannelCount(3) == 2, "loading changed the channel counts");
    if (!store.saveConfig())
        return 0;
    HxVciConfigManager again;
    addTestDevices(again);
    check(again.loadConfig(), "a saved device configuration loads");
    for (int device : {0, 3}) {
        for (int channel = 0; channel < 2; ++channel) {
            // The cast is valid only because bus type 1 selects CAN channels. Both pointers are
            // tested for null before sameCanChannel() dereferences them.
            const auto* first = static_cast<HxVciCanChannelConfig*>(store.channelConfig(device, 1, channel));
            const auto* second = static_cast<HxVciCanChannelConfig*>(again.channelConfig(device, 1, channel));
            check(first && second && sameCanChannel(*first, *second),
                  "a saved CAN channel configuration loads to the same values");
        }
    }
    return 0;
}

int managerConfig(const uint8_t* data, size_t size) {
    quietLog();
    privateWorkingFolder();
    writeListedFiles();
    // Must come before data[0] is read and before size - 1, which would wrap to a huge length. An
    // input of one byte is fine and writes an empty file.
    if (size == 0)
        return 0;
    // The first byte picks the file: even the DBC list, odd the LDF list.
    const QByteArray json = bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        writeFile(QString::fromLatin1(DbcManager::kHistoryPath), json);
        DbcManager& manager = DbcManager::getInstance();
        manager.loadHistory();
        check(manager.getDbcFiles().size() <= DbcManager::kMaxFiles, "more DBC files than the limit");
        // The manager is shared by the whole process, so its files are dropped here; otherwise one
        // input's list would still be loaded when the next one starts and a failure could not be
        // replayed alone.
        manager.clearDbcFiles();
    } else {
        const QString path = QStringLiteral("config/ldf_manager.json");
        writeFile(path, json);
        // Unlike the DBC manager, this one is created for each input and needs no clearing.
        LdfManager manager(path);
        manager.loadConfig();
        check(manager.getLdfFilePaths().size() <= LdfManager::maxFiles, "more LDF files than the limit");
        // Follows each loaded binding to its frames, so keys taken from the input reach the lookup
        // as well.
        for (const auto& binding : manager.getBindings())
            manager.getFramesForKey(binding.first);
    }
    return 0;
}

} // namespace HxFuzz

/*
 * Checks how HxVciConfigManager keeps device and channel records in memory, and how it saves them
 * to and loads them from a JSON file. Each fixture test starts with an empty store and no config
 * folder, fills the store through addDevice, then reads results back through getters, record
 * pointers, the file or captured log lines. Devices must be added before loadConfig, because
 * loading applies settings to devices already present and creates none. A LogCapture has to exist
 * before the call whose messages it checks. The last part feeds a thousand altered settings files
 * to loadConfig and compares text snapshots of the store taken before and after.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <atomic>
#include <random>
#include <thread>

#include "HxTestSupport.h"
#include "hxcommon/AtomicFile.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciTypes.h"

namespace {

// Severity numbers handed to LogCapture. The tests write the level between debug and warning as a
// plain 1, and expect it for messages about completed actions.
constexpr int kDebug = 0, kWarning = 2, kError = 3;

// resize() default-constructs the records, so each channel starts with the defaults checked in
// DefaultRecords; LIN roles are adjusted later, by addDevice. Counts must not be negative, since
// the cast to size_t would turn them into huge sizes.
HxVciDeviceConfig deviceWith(int canCount, int linCount) {
    HxVciDeviceConfig config;
    config.canChannels.resize(static_cast<size_t>(canCount));
    config.linChannels.resize(static_cast<size_t>(linCount));
    return config;
}

// Gives direct write access to the record inside the store, which is how tests change settings
// that they set through no store method. The result is null when the lookup fails, because
// dynamic_cast passes null through, so a test that dereferences it must have added that device and
// channel first.
HxVciCanChannelConfig* canRecord(HxVciConfigManager& store, int device, int channel) {
    return dynamic_cast<HxVciCanChannelConfig*>(store.channelConfig(device, HxVciProtocolCan, channel));
}

HxVciLinChannelConfig* linRecord(HxVciConfigManager& store, int device, int channel) {
    return dynamic_cast<HxVciLinChannelConfig*>(store.channelConfig(device, HxVciProtocolLin, channel));
}

// Creates the folder first because SetUp has removed it. The QFile destructor flushes and closes,
// so the text is on disk when the helper returns. A failed ASSERT leaves this helper alone: the
// calling test carries on.
void writeConfigFile(const QByteArray& text) {
    QDir().mkpath(QStringLiteral("config/vci"));
    QFile file(HxVciConfigManager::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void writeConfigFile(const QJsonObject& root) {
    writeConfigFile(QJsonDocument(root).toJson());
}

// Uses EXPECT because ASSERT needs a function returning void. Text that does not parse comes back
// as an empty object, so the caller's value checks then fail.
QJsonObject readConfigFile() {
    QFile file(HxVciConfigManager::configFilePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The config folder is relative to the working directory and shared by the tests, so running them
// in parallel from one directory would make them overwrite each other's file.
class HxVciConfigManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleaning before the test as well as after it covers files left behind by a run that was
        // aborted before TearDown.
        QDir(QStringLiteral("config/vci")).removeRecursively();
    }
    void TearDown() override {
        QDir(QStringLiteral("config/vci")).removeRecursively();
    }

    // GoogleTest builds a new fixture object for each test, so no devices carry over from one test
    // to the next.
    HxVciConfigManager store;
};

// Moves the process-wide device network onto loopback for one test.
class LoopbackDeviceNetwork {
public:
    LoopbackDeviceNetwork() { EXPECT_TRUE(HxVciNetworkSettings::getInstance().setDeviceAddressBase("127.0.201.130")); }
    // Runs on an early ASSERT return too, so the loopback base cannot leak into later tests. The
    // settings are read again from the environment; a base set by code before this object existed
    // is not brought back.
    ~LoopbackDeviceNetwork() { HxVciNetworkSettings::getInstance().reloadFromEnvironment(); }
};

} // namespace

TEST_F(HxVciConfigManagerTest, AddDeviceRefusesBadAndDuplicateIndexes) {
    HxTest::LogCapture capture;
    EXPECT_EQ(store.addDevice(16, deviceWith(1, 0)), -1);
    EXPECT_EQ(store.addDevice(-1, deviceWith(1, 0)), -1);
    EXPECT_TRUE(capture.contains("Attempted to add device with invalid index: 16", kWarning));
    EXPECT_TRUE(capture.contains("Attempted to add device with invalid index: -1", kWarning));

    // 15 is the highest index accepted, and a successful add returns 0, not the index.
    ASSERT_EQ(store.addDevice(15, deviceWith(2, 1)), 0);
    // Values that differ from the defaults make it visible if the refused second add replaced or
    // reset the record.
    canRecord(store, 15, 0)->baudRate = 250000;
    store.setLocalIp(15, QStringLiteral("127.0.0.1"));
    // The 4/4 layout differs from the stored 2/1, so the counts checked below tell which
    // configuration survived.
    EXPECT_EQ(store.addDevice(15, deviceWith(4, 4)), -1);
    EXPECT_TRUE(capture.contains("The current Device15 already exists", kWarning));
    EXPECT_EQ(store.canChannelCount(15), 2);
    EXPECT_EQ(store.linChannelCount(15), 1);
    EXPECT_EQ(canRecord(store, 15, 0)->baudRate, 250000u);
    EXPECT_EQ(store.localIp(15), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(store.deviceIndexes(), std::vector<int>{15});
}

TEST_F(HxVciConfigManagerTest, ConcurrentAddOfOneIndexSucceedsOnce) {
    // Atomic because several threads may reach the increment at once if the store wrongly accepts
    // more than one add.
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads compete for index 3. The test for a free index and the insertion must
            // act as one step: were they separate, two threads could both find the index free and
            // both get 0.
            if (store.addDevice(3, deviceWith(1, 1)) == 0)
                ++successes;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(successes.load(), 1);
}

TEST_F(HxVciConfigManagerTest, FirstLinChannelKeepsItsRoleOthersBecomeSlave) {
    HxVciDeviceConfig one = deviceWith(0, 1);
    ASSERT_EQ(store.addDevice(0, one), 0);
    EXPECT_EQ(linRecord(store, 0, 0)->type, QStringLiteral("Master"));

    // The three records arrive as "Master" by default, so addDevice itself must have rewritten
    // channels 1 and 2.
    ASSERT_EQ(store.addDevice(1, deviceWith(0, 3)), 0);
    EXPECT_EQ(linRecord(store, 1, 0)->type, QStringLiteral("Master"));
    EXPECT_EQ(linRecord(store, 1, 1)->type, QStringLiteral("Slave"));
    EXPECT_EQ(linRecord(store, 1, 2)->type, QStringLiteral("Slave"));

    // An explicit "Slave" on channel 0 is respected, so a device can end up with no master at all.
    // The rule demotes later channels but never promotes the first.
    HxVciDeviceConfig slaveFirst = deviceWith(0, 2);
    slaveFirst.linChannels[0].type = QStringLiteral("Slave");
    ASSERT_EQ(store.addDevice(2, slaveFirst), 0);
    EXPECT_EQ(linRecord(store, 2, 0)->type, QStringLiteral("Slave"));
}

TEST_F(HxVciConfigManagerTest, DefaultRecords) {
    HxVciCanChannelConfig can;
    EXPECT_EQ(can.status, 0);
    EXPECT_EQ(can.baudRate, 500000u);
    EXPECT_EQ(can.type, QStringLiteral("CANFD"));
    EXPECT_EQ(can.fdBaudRate, 2000000u);
    // Comparing the four segments as vectors prints the whole set when one of them differs.
    EXPECT_EQ(std::vector<int>({can.nominalSeg1, can.nominalSeg2, can.dataSeg1, can.dataSeg2}),
              std::vector<int>({31, 8, 15, 4}));
    EXPECT_TRUE(can.terminalResistorEnabled);
    HxVciLinChannelConfig lin;
    EXPECT_EQ(lin.baudRate, 19200u);
    EXPECT_EQ(lin.type, QStringLiteral("Master"));
    EXPECT_TRUE(lin.ldfFile.isEmpty());
}

TEST_F(HxVciConfigManagerTest, DeviceAddressConversions) {
    // With the base ending in 130, a device's address is the base plus its index: index 15 gives
    // 130 + 15 = 145. Indexes outside 0 to 15 give an empty string.
    LoopbackDeviceNetwork network;
    EXPECT_EQ(HxVciConfigManager::deviceIp(0), QStringLiteral("127.0.201.130"));
    EXPECT_EQ(HxVciConfigManager::deviceIp(15), QStringLiteral("127.0.201.145"));
    EXPECT_EQ(HxVciConfigManager::deviceIp(16), QString());
    EXPECT_EQ(HxVciConfigManager::deviceIp(-1), QString());

    struct Case {
        const char* ip;
        int index;
        int level;           // -1: no log line at all
        const char* logText; // expected fragment when level >= 0
    };
    // Level -2 means the log is not examined for that row. The first two out-of-range rows sit
    // just past either end: 146 - 130 = 16 and 129 - 130 = -1. The order of the checks shows in
    // the messages: a foreign segment is reported at debug level, while an unreadable last octet
    // or a wrong number of parts is a warning.
    const Case cases[] = {
        {"127.0.201.130", 0, -2, ""},
        {"127.0.201.145", 15, -2, ""},
        {"127.0.201.146", -1, kDebug, "Calculated index 16 for IP 127.0.201.146 is out of range."},
        {"127.0.201.129", -1, kDebug, "Calculated index -1 for IP 127.0.201.129 is out of range."},
        {"127.0.1.130", -1, kDebug, "IP 127.0.1.130 does not match network segment 127.0.201"},
        {"127.0.201.x", -1, kWarning, "Invalid last octet in IP: 127.0.201.x"},
        {"127.0.201.", -1, kWarning, "Invalid last octet in IP: 127.0.201."},
        {"127.0.0", -1, kWarning, "Invalid IP format: 127.0.0"},
        {"", -1, -1, ""},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps a message from an earlier address from satisfying a
        // later check.
        HxTest::LogCapture capture;
        EXPECT_EQ(HxVciConfigManager::deviceIndexFromIp(QString::fromLatin1(c.ip)), c.index) << c.ip;
        if (c.level == -1)
            EXPECT_TRUE(capture.lines().empty()) << c.ip;
        else if (c.level >= 0)
            EXPECT_TRUE(capture.contains(c.logText, c.level)) << c.ip;
    }
}

TEST_F(HxVciConfigManagerTest, CurrentDeviceFallsBackToSmallestStored) {
    // With nothing stored there is no smallest index to fall back to, and the getter reports 0.
    store.setCurrentDeviceIndex(7);
    EXPECT_EQ(store.currentDeviceIndex(), 0);
    store.addDevice(5, deviceWith(1, 0));
    store.addDevice(2, deviceWith(1, 0));
    // 7 is not stored, so the choice falls to the smallest of 5 and 2, whatever the order in which
    // they were added.
    store.setCurrentDeviceIndex(7);
    EXPECT_EQ(store.currentDeviceIndex(), 2);
    store.setCurrentDeviceIndex(5);
    EXPECT_EQ(store.currentDeviceIndex(), 5);
    store.clear();
    EXPECT_EQ(store.currentDeviceIndex(), 5); // clearing leaves it
}

TEST_F(HxVciConfigManagerTest, ChannelLookupsByProtocolAndRange) {
    ASSERT_EQ(store.addDevice(1, deviceWith(2, 0)), 0);
    // Created after addDevice so that messages from adding cannot upset the check for an empty log
    // below.
    HxTest::LogCapture capture;

    EXPECT_NE(canRecord(store, 1, 1), nullptr);
    EXPECT_EQ(store.channelConfig(1, HxVciProtocolCan, 2), nullptr);
    EXPECT_EQ(store.channelConfig(1, HxVciProtocolCan, -1), nullptr);
    EXPECT_EQ(store.channelConfig(1, HxVciProtocolLin, 0), nullptr); // no LIN channels
    // Protocol 3 is unknown, yet nothing is logged: the missing device ends the lookup before the
    // protocol is judged. The same protocol on stored device 1 does produce the warning.
    EXPECT_EQ(store.channelConfig(9, 3, 0), nullptr);                 // absent device: silent
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(store.channelConfig(1, 3, 0), nullptr);
    EXPECT_TRUE(capture.contains("Failed to obtain channel configuration: Unknown protocol(id: 3)", kWarning));

    // -1 stands for every channel of the protocol, and a valid number yields just that channel.
    // Other negative numbers such as -2 are not wildcards and give an empty list.
    EXPECT_EQ(store.channelIndexes(1, HxVciProtocolCan, -1), (std::vector<int>{0, 1}));
    EXPECT_EQ(store.channelIndexes(1, HxVciProtocolCan, 1), (std::vector<int>{1}));
    EXPECT_TRUE(store.channelIndexes(1, HxVciProtocolCan, 2).empty());
    EXPECT_TRUE(store.channelIndexes(1, HxVciProtocolCan, -2).empty());
    EXPECT_TRUE(store.channelIndexes(9, HxVciProtocolCan, -1).empty());
    EXPECT_TRUE(store.channelIndexes(1, 7, -1).empty());
    EXPECT_TRUE(capture.contains("Automatically obtain device channel index failed by unknown protocol id: 7", kWarning));

    EXPECT_TRUE(store.setChannelStatus(1, HxVciProtocolCan, 1, 1));
    EXPECT_EQ(store.channelStatus(1, HxVciProtocolCan, 1), 1);
    // A missing channel reads as 0, the same as a closed one, so the status alone does not tell a
    // caller whether the channel exists.
    EXPECT_EQ(store.channelStatus(1, HxVciProtocolCan, 5), 0);
    EXPECT_EQ(store.channelStatus(1, 3, 1), 0);
    // Each refusal has its own cause: channel out of range, no channels of that protocol, absent
    // device, unknown protocol. Of these, the test expects a warning for the last.
    EXPECT_FALSE(store.setChannelStatus(1, HxVciProtocolCan, 2, 1));
    EXPECT_FALSE(store.setChannelStatus(1, HxVciProtocolLin, 0, 1));
    EXPECT_FALSE(store.setChannelStatus(4, HxVciProtocolCan, 0, 1));
    EXPECT_FALSE(store.setChannelStatus(1, 3, 0, 1));
    EXPECT_TRUE(capture.contains("Setting channel status failed: Unknown protocol(id: 3)", kWarning));
}

TEST_F(HxVciConfigManagerTest, OpenFlagsPerDeviceAndForAny) {
    store.addDevice(0, deviceWith(1, 1));
    store.addDevice(4, deviceWith(1, 1));
    // Passing -1 asks whether any device is open.
    EXPECT_FALSE(store.isDeviceOpened(-1));
    EXPECT_FALSE(store.setDeviceOpened(9, true));
    EXPECT_TRUE(store.setDeviceOpened(4, true));
    EXPECT_TRUE(store.isDeviceOpened(4));
    EXPECT_FALSE(store.isDeviceOpened(0));
    EXPECT_TRUE(store.isDeviceOpened(-1));

    // Device 4 is marked open at this point, but the device flag and the channel states are
    // independent: hasOpenChannel looks at channel status.
    EXPECT_FALSE(store.hasOpenChannel(-1));
    store.setChannelStatus(4, HxVciProtocolLin, 0, 1);
    EXPECT_TRUE(store.hasOpenLinChannel(-1));
    EXPECT_TRUE(store.hasOpenLinChannel(4));
    EXPECT_FALSE(store.hasOpenCanChannel(-1));
    EXPECT_TRUE(store.hasOpenChannel(-1));
    // Device 0 has channels that are closed and device 9 does not exist; both answer false.
    EXPECT_FALSE(store.hasOpenChannel(0));
    EXPECT_FALSE(store.hasOpenChannel(9));
}

TEST_F(HxVciConfigManagerTest, FindSingleOpenCanChannel) {
    store.addDevice(1, deviceWith(2, 1));
    store.addDevice(3, deviceWith(2, 0));
    // -7 is no valid index, so finding it unchanged proves that a failed search leaves the output
    // arguments alone.
    int device = -7, channel = -7;
    store.setChannelStatus(1, HxVciProtocolLin, 0, 1); // LIN channels do not count
    EXPECT_FALSE(store.findSingleOpenCanChannel(device, channel));
    EXPECT_EQ(device, -7);
    EXPECT_EQ(channel, -7);

    store.setChannelStatus(3, HxVciProtocolCan, 1, 1);
    EXPECT_TRUE(store.findSingleOpenCanChannel(device, channel));
    EXPECT_EQ(device, 3);
    EXPECT_EQ(channel, 1);

    // The successful search above wrote 3 and 1, so the markers have to be set again before
    // testing the next failures.
    device = channel = -7;
    store.setChannelStatus(3, HxVciProtocolCan, 0, 1); // two on one device
    EXPECT_FALSE(store.findSingleOpenCanChannel(device, channel));
    // Closing channel 0 leaves channel 1 of device 3 open. Opening channel 0 of device 1 then
    // makes two open channels again, this time spread over two devices.
    store.setChannelStatus(3, HxVciProtocolCan, 0, 0);
    store.setChannelStatus(1, HxVciProtocolCan, 0, 1); // one on each of two devices
    EXPECT_FALSE(store.findSingleOpenCanChannel(device, channel));
    EXPECT_EQ(device, -7);
}

TEST_F(HxVciConfigManagerTest, RemoveAndClearLogOnlyWhenSomethingGoes) {
    HxTest::LogCapture capture;
    store.clear();
    store.removeDevice(3);
    EXPECT_TRUE(capture.lines().empty());
    store.addDevice(3, deviceWith(1, 0));
    store.addDevice(4, deviceWith(1, 0));
    store.removeDevice(3);
    EXPECT_TRUE(capture.contains("Device3 is removed", 1));
    // Device 3 is already gone, so the message must count the one device that remains, not the two
    // that were added.
    store.clear();
    EXPECT_TRUE(capture.contains("Clearing all 1 devices.", 1));
    EXPECT_FALSE(store.hasDevice(4));
}

TEST_F(HxVciConfigManagerTest, SaveWritesTheStoreOnlyInItsOwnForm) {
    // An older file naming device 9, which the store does not hold, shows whether saving replaces
    // the content or merges with it.
    writeConfigFile(QJsonObject{{"currentDeviceIndex", 9},
                                {"devices", QJsonArray{QJsonObject{{"deviceIndex", 9}, {"localIP", "127.0.0.9"}}}}});
    // Added as 6 then 2, so the ascending order found in the file cannot come from the order of
    // insertion.
    store.addDevice(6, deviceWith(1, 1));
    store.addDevice(2, deviceWith(2, 2));
    store.setCurrentDeviceIndex(6);
    // The open flag, the channel status and the segment value set below are run-time state. They
    // are changed here so that the exact key lists further down prove they stay out of the file.
    store.setDeviceOpened(2, true);
    store.setChannelStatus(2, HxVciProtocolCan, 0, 1);
    canRecord(store, 2, 1)->nominalSeg1 = 60;
    canRecord(store, 2, 1)->terminalResistorEnabled = false;
    linRecord(store, 2, 1)->ldfFile = QStringLiteral("/data/body.ldf");

    HxTest::LogCapture capture;
    ASSERT_TRUE(store.saveConfig());
    EXPECT_TRUE(capture.contains("Configurations for 2 devices saved.", 1));

    const QJsonObject root = readConfigFile();
    // The default of -1 separates a missing or non-numeric entry from a real index.
    EXPECT_EQ(root.value("currentDeviceIndex").toInt(-1), 6);
    const QJsonArray devices = root.value("devices").toArray();
    ASSERT_EQ(devices.size(), 2); // device 9 of the old file is gone: the store is written, not merged
    EXPECT_EQ(devices[0].toObject().value("deviceIndex").toInt(), 2);
    EXPECT_EQ(devices[1].toObject().value("deviceIndex").toInt(), 6);

    // QJsonObject::keys() returns the names sorted, so the expected lists are alphabetical.
    // Comparing whole lists catches an extra key as well as a missing one.
    const QJsonObject device2 = devices[0].toObject();
    EXPECT_EQ(QStringList(device2.keys()),
              (QStringList{"canChannels", "deviceIndex", "linChannels", "localIP"}));
    const QJsonObject can1 = device2.value("canChannels").toArray()[1].toObject();
    EXPECT_EQ(QStringList(can1.keys()), (QStringList{"baudRate", "fdBaudRate", "terminalResistorEnabled", "type"}));
    // Bit rates are stored as decimal strings, not JSON numbers; the loader accepts both forms.
    EXPECT_EQ(can1.value("baudRate"), QJsonValue(QStringLiteral("500000")));
    EXPECT_EQ(can1.value("fdBaudRate"), QJsonValue(QStringLiteral("2000000")));
    EXPECT_EQ(can1.value("type"), QJsonValue(QStringLiteral("CANFD")));
    EXPECT_EQ(can1.value("terminalResistorEnabled"), QJsonValue(false));
    const QJsonObject lin1 = device2.value("linChannels").toArray()[1].toObject();
    EXPECT_EQ(QStringList(lin1.keys()), (QStringList{"baudRate", "ldfFile", "type"}));
    EXPECT_EQ(lin1.value("baudRate"), QJsonValue(QStringLiteral("19200")));
    // Nothing in this test set the role: it is the one addDevice gave the second LIN channel.
    EXPECT_EQ(lin1.value("type"), QJsonValue(QStringLiteral("Slave")));
    EXPECT_EQ(lin1.value("ldfFile"), QJsonValue(QStringLiteral("/data/body.ldf")));
}

TEST_F(HxVciConfigManagerTest, RoundTripRestoresSettingsButNotRunTimeState) {
    store.addDevice(0, deviceWith(2, 2));
    store.setLocalIp(0, QStringLiteral("127.0.0.1"));
    store.setCurrentDeviceIndex(0);
    auto* can = canRecord(store, 0, 1);
    can->baudRate = 1000000;
    can->fdBaudRate = 5000000;
    can->type = QStringLiteral("CANFDBRS");
    can->terminalResistorEnabled = false;
    can->nominalSeg1 = 63;
    linRecord(store, 0, 0)->baudRate = 9600;
    linRecord(store, 0, 0)->ldfFile = QStringLiteral("/data/door.ldf");
    ASSERT_TRUE(store.saveConfig());

    HxVciConfigManager fresh;
    // The new store needs the same devices and channels beforehand, since loading fills existing
    // records and does not create them.
    fresh.addDevice(0, deviceWith(2, 2));
    // Open states are set before loading, so the checks below can tell whether loadConfig resets
    // them.
    fresh.setDeviceOpened(0, true);
    fresh.setChannelStatus(0, HxVciProtocolCan, 1, 1);
    HxTest::LogCapture capture;
    ASSERT_TRUE(fresh.loadConfig());
    EXPECT_EQ(capture.count(kWarning), 0);
    EXPECT_TRUE(capture.contains("Configuration loaded and applied to existing devices.", 1));

    EXPECT_EQ(fresh.localIp(0), QStringLiteral("127.0.0.1"));
    auto* loaded = canRecord(fresh, 0, 1);
    EXPECT_EQ(loaded->baudRate, 1000000u);
    EXPECT_EQ(loaded->fdBaudRate, 5000000u);
    EXPECT_EQ(loaded->type, QStringLiteral("CANFDBRS"));
    EXPECT_FALSE(loaded->terminalResistorEnabled);
    // The saved store had 63 here and the new one its default 31, so 31 shows that the value
    // travelled neither into the file nor back.
    EXPECT_EQ(loaded->nominalSeg1, 31); // segments are not persisted
    EXPECT_EQ(loaded->status, 1);       // live state is untouched by loading
    EXPECT_TRUE(fresh.isDeviceOpened(0));
    EXPECT_EQ(linRecord(fresh, 0, 0)->baudRate, 9600u);
    EXPECT_EQ(linRecord(fresh, 0, 0)->ldfFile, QStringLiteral("/data/door.ldf"));
    EXPECT_EQ(linRecord(fresh, 0, 1)->type, QStringLiteral("Slave"));
}

TEST_F(HxVciConfigManagerTest, LoadAppliesOnlyToStoredDevicesAndExistingChannels) {
    // The rate is passed as text, the form saveConfig writes. The other fields differ from the
    // defaults as well, so a channel that was loaded is easy to tell from one that was not.
    auto canChannels = [](int count, const char* rate) {
        QJsonArray array;
        for (int i = 0; i < count; ++i)
            array.append(QJsonObject{{"baudRate", rate}, {"fdBaudRate", "4000000"}, {"type", "CAN"},
                                     {"terminalResistorEnabled", false}});
        return array;
    };
    // Each element tests a different mismatch with the four-channel devices stored below: device 1
    // has too few entries, device 2 too many, and device 7 is not stored. Device 2 then appears
    // again without channels.
    writeConfigFile(QJsonObject{
        {"currentDeviceIndex", 1},
        {"devices", QJsonArray{
                        QJsonObject{{"deviceIndex", 1}, {"localIP", ""}, {"canChannels", canChannels(2, "125000")}},
                        QJsonObject{{"deviceIndex", 2}, {"localIP", ""}, {"canChannels", canChannels(6, "250000")}},
                        QJsonObject{{"deviceIndex", 7}, {"localIP", ""}, {"canChannels", canChannels(1, "1000")}},
                        QJsonObject{{"deviceIndex", 2}, {"localIP", "127.0.0.2"}},
                    }},
    });
    store.addDevice(1, deviceWith(4, 0));
    store.addDevice(2, deviceWith(4, 0));
    ASSERT_TRUE(store.loadConfig());
    EXPECT_EQ(store.currentDeviceIndex(), 1);
    EXPECT_FALSE(store.hasDevice(7)); // the file never creates devices
    EXPECT_EQ(canRecord(store, 1, 0)->baudRate, 125000u);
    EXPECT_EQ(canRecord(store, 1, 1)->baudRate, 125000u);
    EXPECT_EQ(canRecord(store, 1, 2)->baudRate, 500000u); // beyond the file's two entries
    EXPECT_EQ(canRecord(store, 1, 3)->type, QStringLiteral("CANFD"));
    // The two surplus entries for device 2 are ignored. The second element for that device has no
    // "canChannels", so the 250000 from the first one stays while the address is replaced.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(canRecord(store, 2, i)->baudRate, 250000u) << i;
    EXPECT_EQ(store.localIp(2), QStringLiteral("127.0.0.2")); // the later element wins
}

TEST_F(HxVciConfigManagerTest, LoadOnEmptyStoreChangesNothing) {
    writeConfigFile(QJsonObject{{"currentDeviceIndex", 5}, {"devices", QJsonArray{}}});
    HxTest::LogCapture capture;
    // Having no devices to configure counts as success, and the file's index 5 is not taken over.
    EXPECT_TRUE(store.loadConfig());
    EXPECT_EQ(store.currentDeviceIndex(), 0);
    EXPECT_TRUE(capture.contains("No devices present in manager, skipping config load.", 1));
}

TEST_F(HxVciConfigManagerTest, MissingFileKeepsSettings) {
    store.addDevice(0, deviceWith(1, 0));
    HxTest::LogCapture capture;
    // A missing file returns false, unlike the empty store above, though the settings stay usable
    // in both cases. SetUp has made sure that no file is there.
    EXPECT_FALSE(store.loadConfig());
    EXPECT_TRUE(capture.contains("Config file not found: config/vci/vci_config.json. Using default settings.", kWarning));
    EXPECT_EQ(canRecord(store, 0, 0)->baudRate, 500000u);
}

// Baud rates given as JSON numbers are taken; anything missing or invalid
// keeps the value the record had, with a warning naming the field.
TEST_F(HxVciConfigManagerTest, LoadIsForgivingPerField) {
    // Good and bad fields are mixed inside the same objects to show that one refused value does
    // not discard its neighbours. The third CAN entry, for example, loses its fractional rate but
    // still delivers its type "CAN".
    writeConfigFile(QJsonObject{
        {"currentDeviceIndex", "one"},
        {"devices",
         QJsonArray{
             QJsonObject{{"localIP", "127.0.0.5"}}, // no deviceIndex: skipped
             QJsonObject{{"deviceIndex", 0},
                         {"localIP", "not-an-ip"},
                         {"canChannels", QJsonArray{QJsonObject{{"baudRate", 250000}, {"fdBaudRate", "2M"},
                                                                {"type", "FLEXRAY"}, {"terminalResistorEnabled", 1}},
                                                    QJsonObject{{"baudRate", "0"}},
                                                    QJsonObject{{"baudRate", 125000.5}, {"type", "CAN"}},
                                                    "not an object"}},
                         {"linChannels", QJsonArray{QJsonObject{{"baudRate", "99999999999"}, {"ldfFile", 3}},
                                                    QJsonObject{{"baudRate", "10400"}, {"type", "Master"},
                                                                {"ldfFile", ""}}}}},
         }},
    });
    store.addDevice(0, deviceWith(4, 2));
    store.setLocalIp(0, QStringLiteral("127.0.0.1"));
    store.setCurrentDeviceIndex(0);
    // 800000 is neither the default nor in the file, so finding it afterwards proves that an
    // invalid entry keeps the record's own value and does not reset it to 500000.
    canRecord(store, 0, 1)->baudRate = 800000;

    HxTest::LogCapture capture;
    ASSERT_TRUE(store.loadConfig());
    EXPECT_EQ(store.currentDeviceIndex(), 0);
    EXPECT_EQ(store.localIp(0), QStringLiteral("127.0.0.1"));
    const auto* c0 = canRecord(store, 0, 0);
    EXPECT_EQ(c0->baudRate, 250000u); // a JSON number is accepted
    EXPECT_EQ(c0->fdBaudRate, 2000000u);
    EXPECT_EQ(c0->type, QStringLiteral("CANFD"));
    // The file holds the number 1, which is not taken as a boolean, so the default true remains
    // for that reason and not through conversion.
    EXPECT_TRUE(c0->terminalResistorEnabled);
    EXPECT_EQ(canRecord(store, 0, 1)->baudRate, 800000u); // "0" is no bit rate
    EXPECT_EQ(canRecord(store, 0, 2)->baudRate, 500000u); // fractional number
    EXPECT_EQ(canRecord(store, 0, 2)->type, QStringLiteral("CAN"));
    EXPECT_EQ(linRecord(store, 0, 0)->baudRate, 19200u); // above 32 bits
    EXPECT_EQ(linRecord(store, 0, 0)->type, QStringLiteral("Master"));
    EXPECT_EQ(linRecord(store, 0, 1)->baudRate, 10400u);
    EXPECT_EQ(linRecord(store, 0, 1)->type, QStringLiteral("Master")); // the file's role is taken as is

    // One fragment for each refused field or element, so a user can find the entry to correct. The
    // device and channel numbers in the text matter, as the same field name fails in several
    // places.
    for (const char* fragment : {"\"currentDeviceIndex\"", "without a valid \"deviceIndex\"", "\"localIP\" of device 0",
                                 "\"fdBaudRate\" of device 0 CAN channel 0", "\"type\" of device 0 CAN channel 0",
                                 "\"terminalResistorEnabled\" of device 0 CAN channel 0",
                                 "\"baudRate\" of device 0 CAN channel 1", "\"baudRate\" of device 0 CAN channel 2",
                                 "device 0 CAN channel 3 is not an object", "\"baudRate\" of device 0 LIN channel 0",
                                 "\"ldfFile\" of device 0 LIN channel 0"})
        EXPECT_TRUE(capture.contains(fragment, kWarning)) << fragment;
}

TEST_F(HxVciConfigManagerTest, DamagedFileChangesNothingAndIsKeptAside) {
    const QByteArray damaged = "{\"currentDeviceIndex\": 3, \"devices\": [ {\"deviceIndex\": 0, ";
    // Numbers the copies kept aside. It rises by one per file, so nothing may delete earlier
    // copies between the passes of the loop.
    int version = 0;
    // Three ways to be unusable: JSON cut off in the middle, valid JSON whose root is an array,
    // and an empty file.
    for (const QByteArray& text : {damaged, QByteArray("[1, 2, 3]"), QByteArray()}) {
        HxVciConfigManager local;
        local.addDevice(0, deviceWith(1, 0));
        // Device 3 is stored so that the index 3 in the truncated text would be a valid choice. If
        // the loader applied values before finding the damage, the current index would change from
        // 0 to 3.
        local.addDevice(3, deviceWith(1, 0));
        local.setCurrentDeviceIndex(0);
        writeConfigFile(text);
        HxTest::LogCapture capture;
        EXPECT_FALSE(local.loadConfig()) << text.constData();
        EXPECT_TRUE(capture.contains("is damaged", kWarning)) << text.constData();
        EXPECT_EQ(local.currentDeviceIndex(), 0);
        // Each version beside the earlier ones.
        QFile aside(Common::damagedCopyPath(HxVciConfigManager::configFilePath(), version++));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), text);
    }
}

TEST_F(HxVciConfigManagerTest, FailedSaveIsReportedAndLeavesNoFile) {
    store.addDevice(0, deviceWith(1, 0));
    HxTest::LogCapture capture;

    // The target path is taken by a folder: nothing can be committed there.
    QDir().mkpath(HxVciConfigManager::configFilePath());
    EXPECT_FALSE(store.saveConfig());
    EXPECT_GE(capture.count(kError), 1);
    EXPECT_FALSE(capture.contains("saved", 1));
    // Removes the folder standing at the file's path so that the second failure has a different
    // cause.
    QDir(HxVciConfigManager::configFilePath()).removeRecursively();

    // The folder cannot be created because "config/vci" is a file.
    QDir(QStringLiteral("config/vci")).removeRecursively();
    QDir().mkpath(QStringLiteral("config"));
    {
        // The inner scope closes the blocking file before saveConfig runs.
        QFile blocker(QStringLiteral("config/vci"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Drops the error from the first failure; otherwise it would still be in the capture when the
    // second one is checked.
    capture.clear();
    EXPECT_FALSE(store.saveConfig());
    EXPECT_TRUE(capture.contains("Unable to save configuration file: Directory does not exist", kError));
    // The fixture's clean-up removes a folder at this path, not a plain file. A blocker left here
    // would stop later tests from creating "config/vci".
    QFile::remove(QStringLiteral("config/vci"));
}

namespace {

// Everything the store holds, run-time state included, as one comparable text.
QString describe(HxVciConfigManager& store) {
    QString text = QStringLiteral("current=%1\n").arg(store.currentDeviceIndex());
    for (int device : store.deviceIndexes()) {
        text += QStringLiteral("device %1 opened=%2 ip=%3\n").arg(device).arg(store.isDeviceOpened(device)).arg(store.localIp(device));
        for (int i = 0; i < store.canChannelCount(device); ++i) {
            const auto* c = canRecord(store, device, i);
            // QString::arg fills the lowest-numbered marker left, so the order of the calls must
            // follow the numbering. %10 is read as marker ten, not as marker one followed by a
            // zero.
            text += QStringLiteral(" can%1 %2 %3 %4 %5 %6/%7/%8/%9 r%10\n")
                        .arg(i).arg(c->status).arg(c->baudRate).arg(c->fdBaudRate).arg(c->type)
                        .arg(c->nominalSeg1).arg(c->nominalSeg2).arg(c->dataSeg1).arg(c->dataSeg2)
                        .arg(c->terminalResistorEnabled);
        }
        for (int i = 0; i < store.linChannelCount(device); ++i) {
            const auto* l = linRecord(store, device, i);
            // Type and path go into a single arg call, which replaces both markers in one pass;
            // percent signs in one text are then not taken for a marker by the other.
            text += QStringLiteral(" lin%1 %2 %3 %4 [%5]\n").arg(i).arg(l->status).arg(l->baudRate).arg(l->type, l->ldfFile);
        }
    }
    return text;
}

// The devices the program would hold while the settings dialog loads: some
// channels open, one device open, segments changed at run time.
void fillLiveStore(HxVciConfigManager& store) {
    // The shapes differ on purpose: device 3 has no LIN channel, and 15 is the highest index.
    // Every store in the mutation test is filled by this function, so their snapshots can be
    // compared directly.
    store.addDevice(0, deviceWith(2, 2));
    store.addDevice(3, deviceWith(1, 0));
    store.addDevice(15, deviceWith(4, 3));
    store.setDeviceOpened(15, true);
    store.setChannelStatus(15, HxVciProtocolCan, 2, 1);
    store.setChannelStatus(0, HxVciProtocolLin, 1, 1);
    // 63 is not the default and is never saved, so it shows whether loading touches run-time
    // values.
    canRecord(store, 0, 1)->nominalSeg1 = 63;
}

// Damages the text at byte level, mostly to exercise the parser. The text is a copy, so the
// caller's fixture stays intact, while the generator is shared and moves on with each call.
QByteArray mutate(QByteArray text, std::mt19937& random) {
    static const char* const tokens[] = {"\"", "{", "}", "[", "]", ",", ":", "-1", "0", "1e400", "-0", "4294967296",
                                         "2147483648", "99999999999999999999", "0.5", "null", "true", "false",
                                         "\"CANFDBRS\"", "\"Slave\"", "\"\"", "\"\\u0000\"", "\"\\ud800\"",
                                         "\"1e6\"", "\" 500000\"", "\"+500000\"", "\"300.1.1.1\"", "\xff\xfe", "\\"};
    const int mutations = 1 + static_cast<int>(random() % 4);
    // Removals can use up the text, and taking a remainder by a size of zero is undefined, so the
    // loop stops once nothing is left.
    for (int m = 0; m < mutations && !text.isEmpty(); ++m) {
        const int at = static_cast<int>(random() % static_cast<unsigned>(text.size()));
        // Up to 24 bytes. The span may reach past the end, where remove() and mid() simply stop.
        const int span = 1 + static_cast<int>(random() % 24);
        switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        case 1: text.remove(at, span); break;
        // Copies a piece to another place, which can yield duplicate keys or repeated elements.
        case 2: text.insert(static_cast<int>(random() % static_cast<unsigned>(text.size())), text.mid(at, span)); break;
        default: text.insert(at, tokens[random() % (sizeof tokens / sizeof tokens[0])]); break;
        }
    }
    return text;
}

// Counts the value itself plus everything nested in it, matching the numbering in mutateNode.
// {"a": [1, 2]} has four nodes: the object, the array and the two numbers.
int countNodes(const QJsonValue& value) {
    int count = 1;
    if (value.isObject())
        for (const QJsonValue& child : value.toObject())
            count += countNodes(child);
    if (value.isArray())
        for (const QJsonValue& child : value.toArray())
            count += countNodes(child);
    return count;
}

QJsonValue someValue(std::mt19937& random) {
    // Undefined stands for removal and a default QJsonValue is null. The others mix wrong types
    // with values just outside what the loader takes, such as index 16, a rate of 2^32 and an
    // octet of 300, along with some valid ones.
    const QJsonValue values[] = {QJsonValue(QJsonValue::Undefined), QJsonValue(), true, false, -1, 0, 16, 0.5,
                                 1e300, 4294967296.0, "", "x", "500000", "0", "CANFD", "Slave", "127.0.0.1",
                                 "127.0.0.300", QJsonArray{}, QJsonObject{}, QJsonArray{1, "2"}};
    return values[random() % (sizeof values / sizeof values[0])];
}

// A valid document with one value replaced by another (of any type) or
// removed (Undefined): reaches the field checks behind the parser.
QJsonValue mutateNode(const QJsonValue& value, int& target, std::mt19937& random) {
    // The counter falls by one per visited node, parents before children. With target 2 in {"a":
    // [1, 2]}, the object sees 2, the array 1, and the number 1 sees 0 and is replaced. The
    // counter is negative from then on, so no second node matches.
    if (target-- == 0)
        return someValue(random);
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // keys() returns a separate list, so removing or inserting entries inside the loop does
        // not disturb the iteration.
        for (const QString& key : object.keys()) {
            const QJsonValue child = mutateNode(object.value(key), target, random);
            if (child.isUndefined())
                object.remove(key);
            else
                object.insert(key, child);
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) {
            const QJsonValue child = mutateNode(element, target, random);
            // The element has to be left out explicitly, because a QJsonArray stores an appended
            // undefined value as null.
            if (!child.isUndefined())
                array.append(child);
        }
        return array;
    }
    return value;
}

// Replaces or removes one to three values and keeps the JSON well formed. The nodes are counted
// again on each pass, since the previous one may have changed the tree. The root, node 0, is not
// picked, so the result still has an object at the top.
QByteArray mutateDocument(const QByteArray& text, std::mt19937& random) {
    QJsonValue root = QJsonDocument::fromJson(text).object();
    for (int m = 1 + static_cast<int>(random() % 3); m > 0; --m) {
        int target = 1 + static_cast<int>(random() % static_cast<unsigned>(countNodes(root) - 1));
        root = mutateNode(root, target, random);
    }
    return QJsonDocument(root.toObject()).toJson();
}

} // namespace

// Hand-edited, truncated or corrupted settings files: no crash, no device
// created or lost, no run-time state touched, only valid values taken, a
// refused file kept aside byte for byte, and whatever was taken survives a
// save and a reload unchanged.
TEST_F(HxVciConfigManagerTest, MutatedFilesNeverBreakTheStore) {
    LoopbackDeviceNetwork loopback;
    {
        // This store exists just to write a realistic file. Its values differ from what
        // fillLiveStore sets, so an applied file leaves visible changes in the stores that load
        // it.
        HxVciConfigManager source;
        fillLiveStore(source);
        source.setLocalIp(0, QStringLiteral("127.0.0.1"));
        source.setCurrentDeviceIndex(3);
        canRecord(source, 15, 3)->type = QStringLiteral("CANFDBRS");
        canRecord(source, 15, 3)->baudRate = 1000000;
        linRecord(source, 15, 2)->ldfFile = QStringLiteral("/data/body.ldf");
        ASSERT_TRUE(source.saveConfig());
    }
    QFile fixtureFile(HxVciConfigManager::configFilePath());
    ASSERT_TRUE(fixtureFile.open(QIODevice::ReadOnly));
    const QByteArray fixture = fixtureFile.readAll();
    // Closed before the loop starts overwriting the same path.
    fixtureFile.close();

    const QSet<QString> canTypes{"CAN", "CANFD", "CANFDBRS"}, linTypes{"Master", "Slave"};
    // A fixed seed repeats the same sequence in every run, so a failing round can be reproduced.
    std::mt19937 random(1110);
    for (int round = 0; round < 1000; ++round) {
        // Odd rounds damage bytes, which the parser often refuses; even rounds keep valid JSON, so
        // the checks on single fields get their turn.
        const QByteArray text = round % 2 ? mutate(fixture, random) : mutateDocument(fixture, random);
        // Percent encoding keeps arbitrary bytes readable in a failure message, which then carries
        // the complete input.
        const std::string shown = text.toPercentEncoding().toStdString();
        HxTest::removeDamagedCopies(HxVciConfigManager::configFilePath()); // each round's version is the first kept
        writeConfigFile(text);

        // Hides the fixture's member of the same name: each round needs a store that no earlier
        // file has touched.
        HxVciConfigManager store;
        fillLiveStore(store);
        const QString before = describe(store);
        HxTest::LogCapture capture;
        const bool loaded = store.loadConfig();
        const QString after = describe(store);
        // Either result is acceptable for altered input. A refusal must be complete, though: the
        // snapshot covers settings as well as run-time state, so even one value applied before the
        // refusal would show.
        if (!loaded) {
            ASSERT_EQ(after, before) << shown;
            ASSERT_GE(capture.count(kWarning), 1) << shown;
            QFile aside(HxVciConfigManager::configFilePath() + QStringLiteral(".damaged"));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << shown;
            ASSERT_EQ(aside.readAll(), text) << shown;
        }
        // From here on the checks hold for refused and accepted files alike.
        ASSERT_EQ(store.deviceIndexes(), (std::vector<int>{0, 3, 15})) << shown;
        for (int device : store.deviceIndexes()) {
            const QString ip = store.localIp(device);
            uint32_t ignored = 0;
            // An empty address means none is set; anything else has to parse as IPv4. The parsed
            // number itself is not needed.
            ASSERT_TRUE(ip.isEmpty() || HxVciNetworkSettings::parseIPv4(ip.toStdString(), ignored)) << shown;
            for (int i = 0; i < store.canChannelCount(device); ++i) {
                const auto* c = canRecord(store, device, i);
                ASSERT_TRUE(canTypes.contains(c->type)) << shown;
                ASSERT_GT(c->baudRate, 0u) << shown;
                ASSERT_GT(c->fdBaudRate, 0u) << shown;
            }
            for (int i = 0; i < store.linChannelCount(device); ++i) {
                ASSERT_TRUE(linTypes.contains(linRecord(store, device, i)->type)) << shown;
                ASSERT_GT(linRecord(store, device, i)->baudRate, 0u) << shown;
            }
        }
        // Only settings move: run-time state and channel counts stay.
        ASSERT_EQ(store.isDeviceOpened(15), true) << shown;
        ASSERT_EQ(store.channelStatus(15, HxVciProtocolCan, 2), 1) << shown;
        ASSERT_EQ(store.channelStatus(0, HxVciProtocolLin, 1), 1) << shown;
        ASSERT_EQ(canRecord(store, 0, 1)->nominalSeg1, 63) << shown;
        ASSERT_EQ(store.canChannelCount(15), 4) << shown;

        // Rounds 0, 25, 50 and so on up to 975 go further, 40 in total. As 25 is odd, they
        // alternate between both kinds of mutation.
        if (round % 25 != 0)
            continue; // saving syncs to disk: a sample of the rounds keeps the test quick
        ASSERT_TRUE(store.saveConfig()) << shown;
        HxVciConfigManager reloaded;
        // Gives the second store the same run-time state as the first. Without it the snapshots
        // would differ in open flags and segments, which the file does not carry.
        fillLiveStore(reloaded);
        ASSERT_TRUE(reloaded.loadConfig()) << shown;
        ASSERT_EQ(describe(reloaded), after) << shown;
    }
}

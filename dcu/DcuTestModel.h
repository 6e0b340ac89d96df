#pragma once
// The records of a door-control-unit durability test and the JSON text of a
// test script. A script (TestInfo) says what one tester does on one CAN
// channel; the same script is bound to every channel the user selects.

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "dbc/DbcSignal.h"
#include "dbc/DcuTestMessage.h"

namespace DCUTest {

// High byte the device index, low byte the 0-based CAN channel index.
using ChannelKey = uint16_t;

enum TestState : int {
    NotRun = 0,
    Running = 1,
    Passed = 2,
    Failed = 3,
    // The script cannot run as written (its DBC is not loaded): not a
    // verdict on the ECU.
    ConfigError = 4,
    Aborted = 5,
};

// A snapshot of one channel's test, copied whole.
struct ChannelStatus {
    int state = NotRun;
    int phase = 0;          // 1 while a Wake step runs
    bool ecuOnline = false; // a frame arrived less than 3000 ms ago
    uint32_t canErrors = 0; // error frames, except identifier 0x1FFFFFFF
    uint32_t crcErrors = 0; // monitored-signal mismatches
    uint32_t currentCycle = 0;
    uint32_t totalCycles = 0; // the script's repeat; 0 = endless
    uint32_t successCount = 0;
    uint32_t failCount = 0;

    bool operator==(const ChannelStatus& other) const;
    bool operator!=(const ChannelStatus& other) const { return !(*this == other); }
};

struct TestStep {
    int type = 0; // 1 Wake, anything else Sleep
    int duration_s = 0;
};

// Message identifier -> signals whose raw value every received frame of that
// identifier must carry. The same type as the DBC signal selection.
using MonitorSignalMap = QHash<uint32_t, std::vector<DbcSignal>>;

struct TestConfig {
    uint32_t repeat = 1; // cycles; 0 = endless
    bool continueOnFailure = false;
    int wakeTimeout = 2;   // s
    int sleepTimeout = 10; // s, grace period before silence is required
    int cycleIntervalMs = 2000;
    bool checkWakeKeepAlive = false;
    int wakeKeepAliveIntervalMs = 1000;
    QString dbcFilePath;
    std::vector<TestStep> steps;
    std::vector<TestMessage> wakeMessages;
    std::vector<TestMessage> sleepMessages;
    MonitorSignalMap monitorSignals;
};

struct TestInfo {
    QString id;
    QString name = QStringLiteral("DCU Durability Test");
    TestConfig script;
    QString scriptPath; // the file it was read from; not part of the JSON text
};

ChannelKey makeChannelKey(int device, int channel);
void splitChannelKey(ChannelKey key, int& device, int& channel);
// "Dev0/CAN1" for device 0, channel 0.
QString channelKeyToText(int device, int channel);
QString channelKeyToText(ChannelKey key);
QString testStateText(int state);

// The readers never fail: missing keys and values of another JSON type read
// as their defaults.
QJsonObject testInfoToJson(const TestInfo& info);
TestInfo testInfoFromJson(const QJsonObject& object);
QJsonObject testConfigToJson(const TestConfig& config);
TestConfig testConfigFromJson(const QJsonObject& object);
QJsonObject testMessageToJson(const TestMessage& message);
TestMessage testMessageFromJson(const QJsonObject& object);
// Only the name and the expected raw value; placement comes from the DBC.
DbcSignal monitorSignalFromJson(const QJsonObject& object);

} // namespace DCUTest

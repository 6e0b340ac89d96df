/*
 * Turns the gateway record into frames, sends them as a confirmed sequence, and owns the bridge
 * generators that run on timers. A configure call checks its indices, claims the sequencer with
 * startSequence, queues its frames and then calls processNextMessage. Generators run beside that
 * queue: their workers sit in a mutex-guarded map keyed by channel and sensor and send straight to
 * the device. Starting or stopping one also updates the record's running flag and emits
 * signalStateChanged.
 */
#include "SentDevice.h"

#include "bridges/sent/SentDataManager.h"
#include "bridges/sent/SentFrames.h"
#include "bridges/sent/SentSignalWorker.h"
#include "common/log/HxLog.h"
#include "hxcommon/SignalGenerator.h"
#include "vci/HxVciDevice.h"

namespace vci::sent {

namespace {

// NoPending is 0xFFFFFFFF, above the largest 29-bit CAN identifier 0x1FFFFFFF, so it cannot be
// mistaken for the identifier of a frame awaiting its echo.
bridges::SequencerFlavour sentFlavour() {
    bridges::SequencerFlavour f;
    f.noPending = Device::NoPending;
    f.keepDevice = true;
    f.logProgress = false;
    f.busyText = Device::tr("Configuration sequence in progress...");
    f.notConnectedText = Device::tr("Device not connected.");
    f.successText = Device::tr("Configuration sequence completed.");
    // Pads the identifier to eight hex digits: 0x40000 is shown as 0x00040000.
    f.sendFailedText = [](uint32_t id) {
        return Device::tr("Failed to send message ID 0x%1").arg(id, 8, 16, QLatin1Char('0'));
    };
    f.timeoutText = [](uint32_t, uint32_t) { return Device::tr("Timeout waiting for device response."); };
    return f;
}

} // namespace

// The data manager is dereferenced here and by later commands, so it must not be null. The direct
// connection runs the lambda inside the emit, before the sender goes on to shrink the list; a
// queued one could find the records gone.
Device::Device(DataManager* dataManager, QObject* parent)
    : ConfirmedSequencer(sentFlavour(), *dataManager, parent), m_dataManager(dataManager) {
    // A removed sensor's generator would keep sending for a sensor no window
    // shows: stop it, with its report, while its record still exists.
    connect(dataManager, &DataManager::sensorsAboutToBeRemoved, this,
            [this](int channel, int first) { stopGeneratorsFrom(channel, first); }, Qt::DirectConnection);
}

Device::~Device() {
    // Workers first: their ticks use the device handle the base lets go.
    std::lock_guard<std::mutex> lock(m_workerMutex);
    // Destroying a worker stops its timer. No signalStateChanged is emitted here and the running
    // flags are left as they are.
    m_workers.clear();
}

// A record read from a file may hold fewer sensors than the editors expect;
// a command never reads past the lists.
bool Device::checkChannel(int channel) {
    if (m_dataManager->hasChannel(channel))
        return true;
    emit errorOccurred(tr("SENT channel %1 does not exist.").arg(channel));
    return false;
}

// Tests the channel first, so a bad channel gives one message and not a second one about the
// sensor.
bool Device::checkSensor(int channel, int sensor) {
    if (!checkChannel(channel))
        return false;
    if (m_dataManager->hasSensor(channel, sensor))
        return true;
    emit errorOccurred(tr("SENT channel %1 has no sensor %2.").arg(channel).arg(sensor));
    return false;
}

void Device::configureSysConfig() {
    if (!startSequence())
        return;
    enqueue(SystemFrameId, buildSystemFrame(vciChannel(), m_dataManager->config().sys_config));
    processNextMessage();
}

void Device::configureChannel(int channel_index) {
    // The index check stands before startSequence: in the other order a bad index would leave a
    // sequence begun with nothing queued.
    if (!checkChannel(channel_index) || !startSequence())
        return;
    enqueue(ChannelFrameId, buildChannelFrame(vciChannel(), m_dataManager->config().channels[size_t(channel_index)]));
    processNextMessage();
}

void Device::configureSensor(int channel_index, int sensor_index) {
    if (!checkSensor(channel_index, sensor_index) || !startSequence())
        return;
    const SensorConfig& sensor = m_dataManager->config().channels[size_t(channel_index)].sensors[size_t(sensor_index)];
    // The frame's address bytes come from the record's own channel and sensor_index; the arguments
    // only pick the position in the lists.
    enqueue(SensorFrameId, buildSensorFrame(vciChannel(), sensor));
    processNextMessage();
}

void Device::configureFsData(int channel_index, int sensor_index) {
    if (!checkSensor(channel_index, sensor_index) || !startSequence())
        return;
    const SensorConfig& sensor = m_dataManager->config().channels[size_t(channel_index)].sensors[size_t(sensor_index)];
    // One frame per entry, in list order, addressed by the arguments. An empty list queues
    // nothing, and processNextMessage is still called.
    for (const FastChannelEntry& entry : sensor.fs_data_list)
        enqueue(FastChannelFrameId,
                buildFastChannelFrame(vciChannel(), uint8_t(channel_index), uint8_t(sensor_index), entry));
    processNextMessage();
}

void Device::configureSlData(int channel_index, int sensor_index) {
    if (!checkSensor(channel_index, sensor_index) || !startSequence())
        return;
    const SensorConfig& sensor = m_dataManager->config().channels[size_t(channel_index)].sensors[size_t(sensor_index)];
    for (const SlowChannelEntry& entry : sensor.sl_data_list)
        enqueue(SlowChannelFrameId,
                buildSlowChannelFrame(vciChannel(), uint8_t(channel_index), uint8_t(sensor_index), entry));
    processNextMessage();
}

void Device::configureBrige(int channel_index, int sensor_index) {
    if (!checkSensor(channel_index, sensor_index) || !startSequence())
        return;
    const SensorConfig& sensor = m_dataManager->config().channels[size_t(channel_index)].sensors[size_t(sensor_index)];
    enqueue(BridgeFrameId, buildBridgeFrame(vciChannel(), sensor.brige_config));
    processNextMessage();
}

// Queues the system frame first, then for each channel its channel frame followed by its sensors.
// Fast and slow channel entries are not included; configureChannelSensors queues those for a
// channel in Manual mode.
void Device::configureAllChannels() {
    if (!startSequence())
        return;
    const GatewayConfig& config = m_dataManager->config();
    enqueue(SystemFrameId, buildSystemFrame(vciChannel(), config.sys_config));
    for (const ChannelConfig& channel : config.channels) {
        enqueue(ChannelFrameId, buildChannelFrame(vciChannel(), channel));
        // The mode is looked up by the record's chanl_index, not by list position; an index
        // outside 0..3 gives mode 0.
        const bool bridge = m_dataManager->channelMode(channel.chanl_index) == Brige;
        for (const SensorConfig& sensor : channel.sensors) {
            enqueue(SensorFrameId, buildSensorFrame(vciChannel(), sensor));
            if (bridge)
                enqueue(BridgeFrameId, buildBridgeFrame(vciChannel(), sensor.brige_config));
        }
    }
    processNextMessage();
}

void Device::configureChannelSensors(int channel_index) {
    if (!checkChannel(channel_index) || !startSequence())
        return;
    const uint8_t mode = m_dataManager->channelMode(channel_index);
    const uint8_t ch = uint8_t(channel_index);
    for (const SensorConfig& sensor : m_dataManager->config().channels[size_t(channel_index)].sensors) {
        enqueue(SensorFrameId, buildSensorFrame(vciChannel(), sensor));
        // The channel mode decides what follows a sensor frame. In Manual, a sensor with two fast
        // entries and one slow entry takes four frames in all; in Brige it takes two; in other
        // modes the sensor frame stands alone.
        if (mode == Manual) {
            for (const FastChannelEntry& entry : sensor.fs_data_list)
                enqueue(FastChannelFrameId, buildFastChannelFrame(vciChannel(), ch, sensor.sensor_index, entry));
            for (const SlowChannelEntry& entry : sensor.sl_data_list)
                enqueue(SlowChannelFrameId, buildSlowChannelFrame(vciChannel(), ch, sensor.sensor_index, entry));
        } else if (mode == Brige) {
            enqueue(BridgeFrameId, buildBridgeFrame(vciChannel(), sensor.brige_config));
        }
    }
    processNextMessage();
}

// An unknown sensor is ignored silently, and a failed connection is reported. Both return before
// the stop below, so a worker already in the map for this sensor stays there.
void Device::startSignalGeneration(int channel, int sensor, std::unique_ptr<Common::SignalGenerator> generator,
                                   int intervalMs, int target) {
    if (!m_dataManager->hasSensor(channel, sensor))
        return;
    if (!connectDevice()) {
        emit errorOccurred(tr("Cannot start signal generation: Device not connected."));
        return;
    }
    // The old worker must be gone before the new one starts, or two timers would send for the same
    // sensor for a while.
    stopSignalGeneration(channel, sensor);
    SensorConfig& record = m_dataManager->config().channels[size_t(channel)].sensors[size_t(sensor)];
    // The worker keeps its own copy of the bridge settings, so later edits to the record reach it
    // only through a restart. The weak pointer means a running generator does not keep the device
    // object alive.
    auto worker = std::make_unique<BridgeSignalWorker>(m_dataManager->getVciChannelIndex(), channel, sensor,
                                                       std::move(generator), target, record.brige_config,
                                                       std::weak_ptr<HxVciDevice>(device()));
    worker->start(intervalMs);
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_workers[workerKey(channel, sensor)] = std::move(worker);
    }
    record.running = true;
    emit signalStateChanged(channel, sensor, true);
    logInfo("Started Bridge Signal Gen (Target: {}) for Ch{} Sen{}", target == 0 ? "DataA" : "DataB", channel,
            sensor);
}

// Erasing the worker stops its timer while the mutex is held; a tick never takes this mutex, so
// the two cannot block each other. The signal is emitted after the lock is released, which lets a
// slot call isSignalGenerationRunning. A sensor without a worker still has its flag cleared and is
// reported stopped.
void Device::stopSignalGeneration(int channel_index, int sensor_index) {
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_workers.erase(workerKey(channel_index, sensor_index));
    }
    if (m_dataManager->hasSensor(channel_index, sensor_index)) {
        m_dataManager->config().channels[size_t(channel_index)].sensors[size_t(sensor_index)].running = false;
        emit signalStateChanged(channel_index, sensor_index, false);
    }
    logInfo("Stopped signal generation for Ch{} Sen{}", channel_index, sensor_index);
}

// Answers from the worker map, not from the record's running flag.
bool Device::isSignalGenerationRunning(int channel, int sensor) const {
    std::lock_guard<std::mutex> lock(m_workerMutex);
    return m_workers.count(workerKey(channel, sensor)) != 0;
}

void Device::stopChannelSignalGeneration(int channel) { stopGeneratorsFrom(channel, 0); }

// Keys are collected first because stopSignalGeneration takes the same non-recursive mutex and
// erases from the map being walked. A key splits back into its parts: channel 2, sensor 3 is
// stored as 515, and 515 >> 8 is 2, 515 & 0xFF is 3. With a negative channel, firstSensor is not
// looked at.
void Device::stopGeneratorsFrom(int channel, int firstSensor) {
    std::vector<int> keys;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        for (const auto& entry : m_workers)
            if (channel < 0 || ((entry.first >> 8) == channel && (entry.first & 0xFF) >= firstSensor))
                keys.push_back(entry.first);
    }
    for (int key : keys)
        stopSignalGeneration(key >> 8, key & 0xFF);
}

} // namespace vci::sent

/*
 * Finds collector modules by broadcast over one CAN channel, writes a stored module's settings to
 * a device one request at a time, and starts or stops its work. Discovery and configuration run on
 * a worker thread, while identify and work-mode commands run on the caller's thread;
 * beginOperation refuses either kind while a worker is busy. Between ensureSubscribed and
 * unsubscribe, received batches reach onCanMessages, which records discovered devices or matches a
 * frame against the one expected answer. The sending and receiving sides share that expectation,
 * the received flag and the cancel flag under m_mutex, and m_responseCondition wakes the waiter.
 * Worker results leave as signals carrying the run number that the start call returned.
 */
#include "collector/CANCollectorDevice.h"

#include <cstring>

#include "collector/CANCollectorDataManager.h"
#include "collector/CANCollectorLink.h"
#include "collector/CANCollectorSettings.h"
#include "common/log/HxLog.h"
#include "vci/HxVciWireFrame.h"

namespace VCITool {

namespace {
// Two lower-case digits per byte with single spaces between: the bytes 0x0A and 0xFF give "0a ff",
// and a length of 0 gives an empty string.
std::string hexBytes(const uint8_t* data, size_t length) {
    std::string text;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        if (i)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}
} // namespace

CANCollectorDevice::CANCollectorDevice(CANCollectorDataManager* dataManager, QObject* parent)
    : CANCollectorDevice(dataManager, std::make_shared<VciCollectorLink>(), std::make_shared<SteadyCollectorClock>(),
                         parent) {}

// Without a data manager the settings come from the shared instance, so m_settings is valid either
// way; the operations themselves check for the null manager.
CANCollectorDevice::CANCollectorDevice(CANCollectorDataManager* dataManager, std::shared_ptr<CANCollectorLink> link,
                                       std::shared_ptr<CANCollectorClock> clock, QObject* parent)
    : QObject(parent),
      m_dataManager(dataManager),
      m_settings(dataManager ? &dataManager->settings() : &CANCollectorSettings::getInstance()),
      m_link(std::move(link)),
      m_clock(std::move(clock)) {}

// Order matters: cancel, wake, join, then detach. The worker uses this object until it is joined,
// and the link's callback holds a pointer to it until it is detached.
CANCollectorDevice::~CANCollectorDevice() {
    {
        // Setting the flag under the mutex keeps a waiter from testing it, missing the
        // notification and then sleeping on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_responseCondition.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    unsubscribe();
}

// Bytes 0 to 4 hold the command and the serial, low byte first: serial 0x12345678 is sent as 78 56
// 34 12. Identify ends there with 5 bytes, WorkMode adds the sub-command, and other commands add a
// 16-bit value as well. Parameters the command has no room for are ignored.
_HxVciCanDataType CANCollectorDevice::buildRequest(uint32_t serial, uint8_t command, uint8_t subCommand,
                                                   uint16_t value) {
    _HxVciCanDataType request;
    request.id = RequestId;
    request.flags = 0x01; // extended identifier, classic frame
    request.data[0] = command;
    request.data[1] = uint8_t(serial);
    request.data[2] = uint8_t(serial >> 8);
    request.data[3] = uint8_t(serial >> 16);
    request.data[4] = uint8_t(serial >> 24);
    if (command == Identify) {
        request.dataLength = 5;
    } else if (command == WorkMode) {
        request.dataLength = 6;
        request.data[5] = subCommand;
    } else {
        request.dataLength = 8;
        request.data[5] = subCommand;
        // Identifier, period and CAN type go low byte first; the channel
        // writes carry (channel, code) in that order.
        const bool littleEndian =
            subCommand == FirstMessageId || subCommand == ModuleFrequency || subCommand == CanType;
        // FirstMessageId 0x0123 goes out as 23 01, while a channel write of 0x0205 goes out as 02
        // 05, that is channel 2 and then code 5.
        request.data[6] = littleEndian ? uint8_t(value) : uint8_t(value >> 8);
        request.data[7] = littleEndian ? uint8_t(value >> 8) : uint8_t(value);
    }
    return request;
}

// Needs a selected channel, since -1 would be cast to 255; ensureSubscribed sees to that before an
// operation sends.
std::vector<uint8_t> CANCollectorDevice::encode(const _HxVciCanDataType& request) const {
    return buildCanTransmitFrame(uint8_t(m_dataManager->channelIndex()), request);
}

// With waitForResponse, true means the module answered in time; without it, only that the link
// accepted the frame.
bool CANCollectorDevice::sendCommand(uint32_t serial, uint8_t command, uint8_t subCommand, uint16_t value,
                                     bool waitForResponse) {
    if (!m_link->isAttached() || !m_dataManager)
        return false;
    const _HxVciCanDataType request = buildRequest(serial, command, subCommand, value);
    if (waitForResponse) {
        // The answer comes from the module's own serial as CAN identifier, with the command raised
        // by the offset in byte 0 and the sub-command in byte 1. The remaining bytes are just
        // copied from the request and matchResponse does not compare them.
        _HxVciCanDataType expected = request;
        expected.id = serial;
        expected.data[0] = uint8_t(command + PositiveAnswerOffset);
        expected.data[1] = subCommand;
        return sendAndWait(request, expected, int(std::min<uint32_t>(m_timing.requestResponseTimeout, INT32_MAX)));
    }
    return m_link->send(encode(request)) == 0;
}

bool CANCollectorDevice::sendAndWait(const _HxVciCanDataType& request, const _HxVciCanDataType& expected,
                                     int timeoutMs) {
    if (!m_link->isAttached() || !m_dataManager)
        return false;
    {
        // The expectation must be in place before the send, because the answer can arrive on the
        // receive thread before this thread starts to wait. The lock is released for the send, as
        // matchResponse needs the same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responseReceived = false;
        m_expectedResponse = expected;
    }
    if (m_link->send(encode(request)) != 0) {
        logError("CAN send failed. ID: 0x{:X}", request.id);
        return false;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A time-out of 0 waits for nothing: the request fails even when a fast
    // answer happened to slip in before this line (it would otherwise depend
    // on the scheduler whether such a request succeeds).
    const bool answered = timeoutMs > 0
                          && m_clock->waitFor(m_responseCondition, lock, timeoutMs,
                                              [this] { return m_responseReceived || m_cancelled; });
    // Cancelling also ends the wait, so the flag is tested again: a cancelled request without an
    // answer counts as failed.
    if (answered && m_responseReceived)
        return true;
    logWarning("Response timeout for request command 0x{:X}:0x{:X}, expected response from 0x{:X}", request.data[0],
               request.data[0] == Identify ? 0 : request.data[5], expected.id);
    return false;
}

// Selects a channel if none is set and attaches the receive callback. A channel found here is
// stored in the data manager, where both encode and the filter in onCanMessages read it, so
// requests and answers use the same one.
bool CANCollectorDevice::ensureSubscribed() {
    if (m_link->isAttached())
        logWarning("VCI device handle already exists. Re-subscribing.");
    if (!m_dataManager) {
        logError("VCI device handle request failed: Data manager is null.");
        return false;
    }
    if (!m_dataManager->hasChannel()) {
        int device = -1;
        int channel = -1;
        if (!m_link->findSingleOpenCanChannel(device, channel)) {
            logError("VCI device handle request failed: No CAN channel is opened or selected.");
            return false;
        }
        m_dataManager->setChannel(device, channel);
    }
    const int deviceIndex = m_dataManager->deviceIndex();
    if (!m_link->attach(deviceIndex, this, [this](const std::vector<_HxVciMessage>& batch) { onCanMessages(batch); })) {
        logError("Failed to get VCI device handle for device index {}.", deviceIndex);
        return false;
    }
    return true;
}

void CANCollectorDevice::unsubscribe() {
    if (m_link->isAttached())
        m_link->detach(this);
}

// Runs as the link's callback while a worker or the caller may be waiting in sendAndWait, so what
// they share is touched only through matchResponse and its lock.
void CANCollectorDevice::onCanMessages(const std::vector<_HxVciMessage>& messages) {
    if (!m_dataManager)
        return;
    const int channel = m_dataManager->channelIndex();
    for (const _HxVciMessage& message : messages) {
        if (int(message.channelIndex) != channel)
            continue;
        _HxVciCanDataType frame;
        // The payload is copied into a local frame, so it is not read through a pointer of another
        // type.
        std::memcpy(&frame, message.payload, sizeof(frame));
        if (frame.kind != 2) // transmit echoes and error frames are never answers
            continue;
        if (frame.dataLength >= 1 && frame.data[0] == DiscoveryAnswer) {
            // Byte 1 is the module type, accepted from 1 to 4, and byte 2 the channel count, hence
            // at least 3 bytes. Other discovery answers are dropped, and none of them is tried as
            // a response to a request.
            if (frame.dataLength >= 3 && frame.data[1] >= 1 && frame.data[1] <= 4) {
                m_dataManager->addDiscoveredDevice(frame.id, CANCollectorDeviceInfo{frame.data[1], frame.data[2]});
                logInfo("Discovered device: SN=0x{:X}, Type={}, Channels={}", frame.id, frame.data[1], frame.data[2]);
            }
            continue;
        }
        // One notification is enough, since operations do not overlap and so at most one thread
        // waits.
        if (matchResponse(frame))
            m_responseCondition.notify_one();
    }
}

bool CANCollectorDevice::matchResponse(const _HxVciCanDataType& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A frame too short to carry the sub-command cannot be the answer.
    if (frame.dataLength < 2 || frame.id != m_expectedResponse.id || frame.data[0] != m_expectedResponse.data[0]
        || frame.data[1] != m_expectedResponse.data[1])
        return false;
    m_responseReceived = true;
    // The reported length is capped at the size of the data array, so the log never reads past the
    // frame.
    if (frame.data[0] == WriteSetting + PositiveAnswerOffset)
        logInfo("id:0x{:X}, dlc:{}, data: {}", frame.id, frame.dataLength,
                hexBytes(frame.data, std::min<size_t>(frame.dataLength, sizeof(frame.data))));
    return true;
}

// True when the full time has passed, false when the object is being destroyed. An answer that
// notifies the condition meanwhile does not shorten the pause, because the predicate looks at the
// cancel flag only.
bool CANCollectorDevice::pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_clock->waitFor(m_responseCondition, lock, milliseconds, [this] { return m_cancelled; });
}

// Each round broadcasts a stop, waits 20 ms and broadcasts an identify; the answers are collected
// by onCanMessages during the pauses. The list is cleared first, so the result tells whether this
// run found a device. Failed sends are not counted as errors, as a later round may still get
// through.
bool CANCollectorDevice::runDiscovery() {
    if (!m_dataManager || !m_link->isAttached())
        return false;
    m_dataManager->clearDiscoveredDevices();
    const std::vector<uint8_t> stop = encode(buildRequest(BroadcastSerial, WorkMode, StopWorking, 0));
    const std::vector<uint8_t> identify = encode(buildRequest(BroadcastSerial, Identify, 0, 0));
    logInfo("Starting device discovery...");
    const uint32_t rounds = m_timing.discoveryBroadcastCount;
    // A time-out of 3000 ms over 3 rounds gives 1000 ms between rounds. No rounds would divide by
    // zero, so the spacing is then 0 and only the final wait is left.
    const uint32_t spacing = rounds ? m_timing.discoveryTimeout / rounds : 0;
    for (uint32_t round = 0; round < rounds; ++round) {
        m_link->send(stop);
        if (!pause(20))
            return false;
        m_link->send(identify);
        if (round + 1 < rounds && spacing > 0 && !pause(int(std::min<uint32_t>(spacing, INT32_MAX))))
            return false;
    }
    // The last round has no spacing after it; this second gives late answers time to arrive.
    if (!pause(1000))
        return false;
    logInfo("Discovery finished.");
    return m_dataManager->hasDiscoveredDevices();
}

// Stops the module, writes its settings, closes the writing and starts it again, each step only
// after the one before succeeded. On a failure the sequence ends there: settings already written
// are not taken back and no start command is sent.
bool CANCollectorDevice::configureModule(const CANCollectorModule& module, uint32_t moduleId, uint32_t serial) {
    if (!m_dataManager)
        return false;
    // The module would send on the low 16 bits only, not on the identifier
    // the exported DBC description names.
    if (!module.messages.empty() && module.messages.front().id > 0xFFFF) {
        logError("Configuration failed: first message ID 0x{:X} of module {:X} does not fit the 16-bit "
                 "FirstMessageId setting.",
                 module.messages.front().id, moduleId);
        return false;
    }
    logInfo("Configuring device SN=0x{:X} with settings from module ID {:X}", serial, moduleId);
    // A broadcast has no single module whose serial could match the expected answer, so its
    // work-mode commands are sent without waiting.
    const bool awaitWorkMode = serial != BroadcastSerial;
    if (!sendCommand(serial, WorkMode, StopWorking, 0, awaitWorkMode))
        return false;
    // Only the first message's identifier is sent, and the check above makes the cast to 16 bits
    // lossless.
    if (!module.messages.empty()
        && !sendCommand(serial, WriteSetting, FirstMessageId, uint16_t(module.messages.front().id), true))
        return false;
    if (!sendCommand(serial, WriteSetting, ModuleFrequency, module.frequency, true))
        return false;
    if (module.type == ModuleTypeVoltage || module.type == ModuleTypeFrequency) {
        for (const CANCollectorMessage& message : module.messages) {
            for (const auto& entry : message.signalConfigs) {
                const CANCollectorSignalConfig& config = entry.second;
                // The channel fills the high byte and the code the low byte: channel 2 with range
                // 5 gives 0x0205.
                if (!sendCommand(serial, WriteSetting, ChannelMeasureRange,
                                 uint16_t(config.channel << 8 | config.measure_range), true))
                    return false;
                if (!sendCommand(serial, WriteSetting, ChannelOutputVoltage,
                                 uint16_t(config.channel << 8 | config.out_voltage), true))
                    return false;
            }
        }
    }
    if (!sendCommand(serial, WriteSetting, CanType, uint16_t(m_timing.canType), true))
        return false;
    if (!sendCommand(serial, WriteSetting, CloseWrite, 0, true))
        return false;
    if (!sendCommand(serial, WorkMode, StartWorking, 0, awaitWorkMode))
        return false;
    logInfo("Device SN=0x{:X} configured successfully.", serial);
    return true;
}

// Upper bound for how long a discovery takes, following the pauses in runDiscovery. With 3000 ms
// and 3 rounds the plan is 60 + 2000 + 1000 = 3060 ms, and the larger of 4000 and 3560 is
// returned. With many rounds and a short time-out the planned side wins. The sums are 64-bit, so
// large settings cannot wrap before the cap.
int CANCollectorDevice::discoveryWaitMs(const CANCollectorSettings& settings) {
    const uint64_t rounds = settings.discoveryBroadcastCount;
    const uint64_t spacing = rounds ? settings.discoveryTimeout / rounds : 0;
    const uint64_t planned = 20 * rounds + spacing * (rounds ? rounds - 1 : 0) + 1000;
    const uint64_t bound = std::max<uint64_t>(uint64_t(settings.discoveryTimeout) + 1000, planned + 500);
    return int(std::min<uint64_t>(bound, INT32_MAX));
}

CANCollectorDevice::Timing CANCollectorDevice::currentTiming() const {
    Timing timing;
    timing.discoveryTimeout = m_settings->discoveryTimeout;
    timing.discoveryBroadcastCount = m_settings->discoveryBroadcastCount;
    timing.requestResponseTimeout = m_settings->requestResponseTimeout;
    timing.canType = m_settings->canType;
    return timing;
}

// Gate for every operation. It does not set m_busy itself, so the test and the later store are two
// steps and operations must be started from one thread.
bool CANCollectorDevice::beginOperation(const char* what) {
    if (m_busy.load()) {
        logWarning("CAN collector: {} refused, another module operation is still running.", what);
        return false;
    }
    if (m_worker.joinable())
        m_worker.join(); // the last worker has ended its work; reap it
    // Taken after the join, when no worker reads m_timing any more; settings changed during a run
    // take effect with the next operation.
    m_timing = currentTiming();
    return true;
}

// Returns the run number that the finished signal will carry, or 0 when refused. The lambda holds
// its own copy of the module, so the caller's object may go away.
quint64 CANCollectorDevice::startWorker(bool discovery, uint32_t moduleId, uint32_t serial,
                                        const CANCollectorModule& module) {
    if (!beginOperation(discovery ? "discovery" : "configuration"))
        return 0;
    const quint64 run = ++m_lastRun;
    m_busy.store(true);
    m_worker = std::thread([this, discovery, moduleId, serial, module, run] {
        bool result = false;
        if (ensureSubscribed())
            result = discovery ? runDiscovery() : configureModule(module, moduleId, serial);
        // Detaching comes before m_busy is cleared; otherwise the next operation could attach and
        // then lose its subscription to this worker.
        unsubscribe();
        bool cancelled;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            cancelled = m_cancelled;
        }
        // Cleared before the signals, so that a slot can start the next operation. Such a slot
        // must not run on this worker thread, because beginOperation would then join the thread it
        // runs on.
        m_busy.store(false);
        if (cancelled)
            return;
        if (discovery)
            emit discoveryFinished(result, run);
        else
            emit configurationFinished(result, run);
        emit operationEnded();
    });
    return run;
}

quint64 CANCollectorDevice::startDiscovery() {
    return startWorker(true, 0, 0, CANCollectorModule());
}

// The stored record may be changed in place on the GUI thread, so it is copied here, on the
// calling thread, before the worker starts.
quint64 CANCollectorDevice::startConfiguration(uint32_t moduleId, uint32_t serial) {
    CANCollectorModule module;
    const CANCollectorModule* stored = m_dataManager ? m_dataManager->findModule(moduleId) : nullptr;
    if (!stored) {
        if (!beginOperation("configuration"))
            return 0;
        // Reported by the worker as the missing module.
        const quint64 run = ++m_lastRun;
        logError("Configuration failed: Module with ID {:X} not found.", moduleId);
        // Queued, so the caller has the run number in hand before the signal that carries it
        // arrives.
        QMetaObject::invokeMethod(
            this, [this, run] { emit configurationFinished(false, run); emit operationEnded(); },
            Qt::QueuedConnection);
        return run;
    }
    module = *stored;
    return startWorker(false, moduleId, serial, module);
}

// Sends one identify without waiting for an answer; a failure shows only in the log.
void CANCollectorDevice::identifyDevice(uint32_t serial) {
    if (!beginOperation("identify"))
        return; // never unsubscribes under a running operation
    if (ensureSubscribed())
        sendCommand(serial, Identify, 0, 0, false);
    unsubscribe();
}

// Blocks the calling thread for up to the response time-out when a single module is addressed;
// with the broadcast serial it returns once the frame is sent.
bool CANCollectorDevice::broadcastWorkMode(uint32_t serial, uint8_t subCommand) {
    if (!beginOperation(subCommand == StartWorking ? "start working" : "stop working"))
        return false;
    if (!ensureSubscribed()) {
        unsubscribe();
        return false;
    }
    const bool sent = sendCommand(serial, WorkMode, subCommand, 0, serial != BroadcastSerial);
    unsubscribe();
    return sent;
}

bool CANCollectorDevice::broadcastStopWorking(uint32_t serial) {
    return broadcastWorkMode(serial, StopWorking);
}

bool CANCollectorDevice::broadcastStartWorking(uint32_t serial) {
    return broadcastWorkMode(serial, StartWorking);
}

} // namespace VCITool

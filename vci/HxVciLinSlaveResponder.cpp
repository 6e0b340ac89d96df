/*
 * Keeps one sender per device and channel and reuses it for every new list of LIN responses.
 * start() stops the sender, gives the run a fresh generation number and connects a completion
 * handler that carries this number. The queued completion ends in onCompleted(), which emits
 * finished only if the number still matches. Stopping zeroes the generation, so a completion
 * already in the event queue is dropped. m_runs has no lock, so it must be used on the object's
 * own thread.
 */
#include "vci/HxVciLinSlaveResponder.h"

#include <QThread>

#include "common/log/HxLog.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciSequenceSender.h"

HxVciLinSlaveResponder& HxVciLinSlaveResponder::getInstance() {
    // The manager is complete first, so it is destroyed after the senders
    // that send through its devices.
    static HxVciLinSlaveResponder instance(HxVciDeviceManager::getInstance());
    return instance;
}

HxVciLinSlaveResponder::HxVciLinSlaveResponder(HxVciDeviceManager& manager, QObject* parent)
    : QObject(parent), m_manager(manager) {
    // A closing reported on another thread is posted to this object's thread, because stopDevice()
    // walks the unlocked map. On the own thread the sequences are stopped before the listener
    // returns.
    m_manager.addClosingListener(this, [this](int deviceIndex) {
        if (QThread::currentThread() == thread())
            stopDevice(deviceIndex);
        else
            QMetaObject::invokeMethod(this, [this, deviceIndex] { stopDevice(deviceIndex); }, Qt::QueuedConnection);
    });
}

HxVciLinSlaveResponder::~HxVciLinSlaveResponder() {
    m_manager.removeClosingListener(this);
    for (auto& [key, run] : m_runs)
        run.sender->stop();
}

uint64_t HxVciLinSlaveResponder::channelKey(int deviceIndex, int channelIndex) {
    // Device 1, channel 2 gives 0x0000000100000002. The inner cast keeps a negative channel from
    // spilling its sign bits into the device half.
    return (uint64_t(uint32_t(deviceIndex)) << 32) | uint32_t(channelIndex);
}

bool HxVciLinSlaveResponder::start(int deviceIndex, int channelIndex, std::vector<Common::SendFrame> frames) {
    Run& run = m_runs[channelKey(deviceIndex, channelIndex)];
    if (!run.sender)
        run.sender = new HxVciSequenceSender(m_manager, this);
    // A completion of the replaced sequence may already be queued: the new
    // generation makes it stale.
    run.sender->stop();
    run.generation = m_nextGeneration++;
    run.frameCount = frames.size();
    const uint64_t generation = run.generation;
    // Without this, each restart would add one more handler to the reused sender.
    disconnect(run.sender, nullptr, this, nullptr);
    connect(
        run.sender, &HxVciSequenceSender::sequenceSendCompleted, this,
        [this, deviceIndex, channelIndex, generation](int result) {
            onCompleted(deviceIndex, channelIndex, generation, result);
        },
        Qt::QueuedConnection);
    if (!run.sender->start(deviceIndex, std::move(frames), false, 1, 1000)) {
        // Generation 0 marks a run with nothing to report.
        run.generation = 0;
        return false;
    }
    logInfo("LIN slave responses of device {} channel {}: sending {}", deviceIndex, channelIndex, run.frameCount);
    return true;
}

void HxVciLinSlaveResponder::stop(int deviceIndex, int channelIndex) {
    const auto it = m_runs.find(channelKey(deviceIndex, channelIndex));
    if (it == m_runs.end())
        return;
    halt(it->second);
}

void HxVciLinSlaveResponder::stopDevice(int deviceIndex) {
    for (auto& [key, run] : m_runs) {
        if (int(key >> 32) == deviceIndex)
            halt(run);
    }
}

void HxVciLinSlaveResponder::stopAll() {
    for (auto& [key, run] : m_runs)
        halt(run);
}

void HxVciLinSlaveResponder::halt(Run& run) {
    run.sender->stop();
    run.generation = 0;
}

bool HxVciLinSlaveResponder::isRunning(int deviceIndex, int channelIndex) const {
    const auto it = m_runs.find(channelKey(deviceIndex, channelIndex));
    return it != m_runs.end() && it->second.sender->isRunning();
}

void HxVciLinSlaveResponder::onCompleted(int deviceIndex, int channelIndex, uint64_t generation, int result) {
    const auto it = m_runs.find(channelKey(deviceIndex, channelIndex));
    if (it == m_runs.end() || it->second.generation != generation || generation == 0)
        return;
    // Cleared before the signal goes out, so a slot that calls start() at once keeps its new
    // generation.
    it->second.generation = 0;
    if (result == 0)
        logInfo("LIN slave responses of device {} channel {} configured: {}", deviceIndex, channelIndex,
                it->second.frameCount);
    else
        logError("LIN slave responses of device {} channel {} failed, error: {}", deviceIndex, channelIndex, result);
    emit finished(deviceIndex, channelIndex, result);
}

/*
 * Runs one timer per worker that repeats a sensor's bridge frame with a changing offset. start
 * hands tick to the timer; tick takes the next generator value, limits it with offsetFor, puts it
 * into a copy of the bridge settings and sends the frame.
 */
#include "SentSignalWorker.h"

#include <algorithm>
#include <cmath>

#include "bridges/sent/SentFrames.h"
#include "common/log/HxLog.h"
#include "hxcommon/CallbackTimer.h"
#include "hxcommon/SignalGenerator.h"
#include "vci/HxVciDevice.h"

namespace vci::sent {

SignalWorker::SignalWorker() : timer(std::make_unique<Common::CallbackTimer>()) {}

// A derived class must stop the timer in its own destructor, since its members are already
// destroyed when this one runs.
SignalWorker::~SignalWorker() {
    if (timer && timer->isRunning())
        timer->stop();
    timer.reset();
}

BridgeSignalWorker::BridgeSignalWorker(int vciChannel, int channel, int sensor,
                                       std::unique_ptr<Common::SignalGenerator> generator, int target,
                                       const BridgeConfig& bridge, std::weak_ptr<HxVciDevice> device)
    : m_vciChannel(vciChannel), m_channel(channel), m_sensor(sensor), m_generator(std::move(generator)),
      m_target(target), m_bridge(bridge), m_device(std::move(device)) {}

BridgeSignalWorker::~BridgeSignalWorker() {
    // The tick uses the generator and the device: the timer goes first.
    if (timer && timer->isRunning())
        timer->stop();
}

void BridgeSignalWorker::start(int intervalMs) {
    if (!timer)
        return;
    logInfo("BridgeWorker started. Phys:{} LogCh:{} Sen:{} Target:{}", m_vciChannel, m_channel, m_sensor,
            m_target == 0 ? "DataA" : "DataB");
    timer->setCallback([this](uint64_t) { return tick(); });
    timer->start(int64_t(intervalMs) * 1000);
}

int16_t BridgeSignalWorker::offsetFor(double value) {
    if (std::isnan(value))
        value = 0.0;
    // Limiting comes before the cast because converting an out-of-range double is undefined:
    // 40000.7 becomes 32767, -2.7 becomes -2.
    return int16_t(std::clamp(value, -32768.0, 32767.0));
}

int BridgeSignalWorker::tick() {
    const double value = m_generator ? m_generator->valueAt(m_step) : 0.0;
    ++m_step;
    BridgeConfig bridge = m_bridge;
    (m_target == 0 ? bridge.data_a_offset : bridge.data_b_offset) = offsetFor(value);
    // The locked pointer keeps the device alive until the send returns.
    const std::shared_ptr<HxVciDevice> device = m_device.lock();
    if (!device)
        return 1;
    device->send(buildBridgeFrame(uint8_t(m_vciChannel), bridge));
    return 0;
}

} // namespace vci::sent

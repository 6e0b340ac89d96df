#pragma once
// Bridge-offset generators: a worker sends one sensor's bridge frame again
// and again on a timer thread of its own, with Data A's or Data B's offset
// taken from a waveform generator. Its frames go straight to the device,
// outside any confirmed sequence.

#include <cstdint>
#include <memory>

#include "bridges/sent/SentConfig.h"

class HxVciDevice;

namespace Common {
class CallbackTimer;
class SignalGenerator;
} // namespace Common

namespace vci::sent {

class SignalWorker {
public:
    SignalWorker();
    // Stops the timer first: no tick runs once the destructor goes on.
    virtual ~SignalWorker();
    SignalWorker(const SignalWorker&) = delete;
    SignalWorker& operator=(const SignalWorker&) = delete;
    virtual void start(int intervalMs) = 0;

protected:
    std::unique_ptr<Common::CallbackTimer> timer;
};

class BridgeSignalWorker : public SignalWorker {
public:
    BridgeSignalWorker(int vciChannel, int channel, int sensor, std::unique_ptr<Common::SignalGenerator> generator,
                       int target, const BridgeConfig& bridge, std::weak_ptr<HxVciDevice> device);
    ~BridgeSignalWorker() override;
    void start(int intervalMs) override;

    // The generated value as it travels: NaN counts as 0, then limited to
    // -32768..32767 and truncated toward zero.
    static int16_t offsetFor(double value);
    // One tick: 0 after a send, 1 when the device is gone. Timer thread.
    int tick();

private:
    int m_vciChannel;
    int m_channel;
    int m_sensor;
    std::unique_ptr<Common::SignalGenerator> m_generator;
    int m_target;
    BridgeConfig m_bridge;
    std::weak_ptr<HxVciDevice> m_device;
    uint64_t m_step = 0;
};

} // namespace vci::sent

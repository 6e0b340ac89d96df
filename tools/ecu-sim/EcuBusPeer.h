#pragma once
// Puts an EcuBus on one CAN channel of the device simulator: the host's
// transmits on that channel reach the ECUs, the ECUs' frames come back to
// the host as received frames with the device's time stamps.

#include <memory>
#include <string>

#include "BusPeer.h"
#include "EcuBus.h"
#include "EcuScript.h"

namespace HxVciSim {
class Simulator;
}

namespace EcuSim {

class EcuBusPeer : public HxVciSim::BusPeer {
public:
    explicit EcuBusPeer(std::shared_ptr<EcuBus> bus = std::make_shared<EcuBus>());

    EcuBus& bus() { return *m_bus; }
    std::shared_ptr<EcuBus> sharedBus() { return m_bus; }

    void attached(HxVciSim::BusPeerPort& port) override;
    void detached() override;
    void onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) override;

private:
    std::shared_ptr<EcuBus> m_bus;
};

// The ECUs of a script on the channel it names (device and channel
// 0-based). The UDS servers come back in `servers` when given.
std::shared_ptr<EcuBusPeer> attachEcuScript(HxVciSim::Simulator& simulator, const EcuScript& script,
                                            std::vector<std::shared_ptr<UdsServer>>* servers = nullptr);

} // namespace EcuSim

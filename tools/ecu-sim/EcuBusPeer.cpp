/*
 * Connects a bus to a simulator channel in both directions: the port sends the nodes' frames and
 * supplies the log time, and the host's transmits are passed to the bus. The bus thread runs from
 * attached until detached.
 */
#include "EcuBusPeer.h"

#include "HxVciSimulator.h"

namespace EcuSim {

EcuBusPeer::EcuBusPeer(std::shared_ptr<EcuBus> bus) : m_bus(std::move(bus)) {}

void EcuBusPeer::attached(HxVciSim::BusPeerPort& port) {
    // The callbacks keep this pointer, so the port must stay valid until detached has cleared
    // them.
    HxVciSim::BusPeerPort* p = &port;
    m_bus->setOutput(
        [p](const BusFrame& frame) {
            HxVciSim::SimCanFrame out;
            out.id = frame.id;
            out.flags = frame.flags;
            out.data = frame.data;
            p->sendCan(out);
        },
        [p] { return p->deviceMicros(); });
    m_bus->start();
}

void EcuBusPeer::detached() {
    // The bus thread is the only user of the port: stopped first.
    m_bus->stop();
    m_bus->setOutput({}, {});
}

void EcuBusPeer::onCanTransmit(const HxVciSim::SimCanFrame& frame, uint64_t deviceMicros) {
    m_bus->receive(BusFrame{frame.id, frame.flags, frame.data}, deviceMicros);
}

std::shared_ptr<EcuBusPeer> attachEcuScript(HxVciSim::Simulator& simulator, const EcuScript& script,
                                            std::vector<std::shared_ptr<UdsServer>>* servers) {
    auto peer = std::make_shared<EcuBusPeer>();
    // The new bus is not started yet, so addNode runs in place on this thread.
    for (auto& node : buildEcuNodes(script, servers))
        peer->bus().addNode(node);
    simulator.addPeer(script.device, 1, script.channel, peer);
    return peer;
}

} // namespace EcuSim

#pragma once
// Shared by the live tests: a loopback device network of their own, so
// parallel test binaries never meet on one address.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <unistd.h>

#include "HxTestSupport.h"
#include "vci/HxVciNetworkSettings.h"

namespace LiveTest {

// Every address here is in 127.0.0.0/8: nothing leaves the machine.
struct LoopbackNetwork {
    std::string deviceBase;
    std::string discoveryAddress;
    uint16_t devicePort;
    uint16_t discoveryPort;

    // Spread by process id so concurrent test processes use distinct
    // addresses: the low 15 bits of the id pick two octets, so two processes
    // alive at once share a network only when their ids differ by a multiple
    // of 32768 (with a spread of 200, one run in a few hundred met another).
    static LoopbackNetwork forThisProcess() {
        const unsigned pid = unsigned(getpid());
        const std::string prefix =
            "127." + std::to_string(96 + (pid >> 8) % 128) + "." + std::to_string(pid & 0xFF) + ".";
        LoopbackNetwork net;
        net.deviceBase = prefix + "130";
        net.discoveryAddress = prefix + "129";
        net.devicePort = 18000;
        net.discoveryPort = 18080;
        return net;
    }

    void apply() const {
        auto& settings = HxVciNetworkSettings::getInstance();
        settings.setDeviceAddressBase(deviceBase);
        settings.setDevicePort(devicePort);
        settings.setDiscoveryAddress(discoveryAddress);
        settings.setDiscoveryPort(discoveryPort);
        settings.setDiscoveryInterfaces({"127.0.0.1"});
    }
};

// The whole road (simulator, device, pump, views) gets a longer default wait.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return HxTest::waitUntil(condition, timeoutMs);
}

} // namespace LiveTest

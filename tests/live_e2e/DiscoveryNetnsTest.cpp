// The real limited broadcast of discovery, on the factory addresses, inside
// a network namespace this process creates: the namespace has only its own
// loopback and one veth pair, so no datagram can reach any real network.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <unistd.h>

#include "HxVciSimulator.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciNetworkSettings.h"
#include "vci/HxVciScanManager.h"

namespace {

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DiscoveryNetns, BroadcastFindsDevicesOnAVethSegment) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace";
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "cannot create a network namespace";
    // From here on this process sees only the namespace's own interfaces.

    const HxVciNetworkSettings::Values factory = HxVciNetworkSettings::defaults();
    uint32_t base = 0;
    ASSERT_TRUE(HxVciNetworkSettings::parseIPv4(factory.deviceAddressBase, base));
    const std::string hostAddress = HxVciNetworkSettings::formatIPv4((base & 0xFFFFFF00u) | 1u);
    const std::string device0 = factory.deviceAddressBase;
    const std::string device1 = HxVciNetworkSettings::formatIPv4(base + 1);

    ASSERT_TRUE(run("ip link set lo up"));
    ASSERT_TRUE(run("ip link add hxhost type veth peer name hxdev"));
    ASSERT_TRUE(run("ip addr add " + hostAddress + "/24 dev hxhost"));
    ASSERT_TRUE(run("ip addr add " + device0 + "/24 dev hxdev"));
    ASSERT_TRUE(run("ip addr add " + device1 + "/24 dev hxdev"));
    ASSERT_TRUE(run("ip link set hxhost up"));
    ASSERT_TRUE(run("ip link set hxdev up"));

    HxVciSim::Options options;
    options.deviceCount = 2;
    options.addressBase = factory.deviceAddressBase;
    options.port = factory.devicePort;
    options.discoveryAddress = "0.0.0.0"; // hears the broadcast on any interface of the namespace
    options.discoveryPort = factory.discoveryPort;
    options.canChannels = 4;
    options.linChannels = 2;
    HxVciSim::Simulator sim(options);
    std::string why;
    ASSERT_TRUE(sim.start(&why)) << why;

    HxVciNetworkSettings& settings = HxVciNetworkSettings::getInstance();
    settings.resetToDefaults();
    settings.setDiscoveryInterfaces({hostAddress});

    HxVciConfigManager store;
    HxVciScanManager scanner(store);
    EXPECT_TRUE(scanner.scanSync(800));
    EXPECT_EQ(store.deviceIndexes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(store.canChannelCount(0), 4);
    EXPECT_EQ(store.linChannelCount(1), 2);
    EXPECT_EQ(store.channelConfig(1, 5, 1)->type, "Slave");
    sim.stop();
}

} // namespace

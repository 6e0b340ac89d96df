/*
 * Checks the network settings: factory values, device addresses counted up from a base, refusal of
 * bad input, and overrides from HXVCI_* environment variables. A settings object reads the
 * environment when it is built and again on reloadFromEnvironment, so variables must be set before
 * either step. The environment belongs to the whole process, so the test that changes it does so
 * through a guard that puts the old values back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "HxTestSupport.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Sets HXVCI_* variables for one test and restores them afterwards.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        // Only the first call for a name saves the old value. The override test sets
        // HXVCI_DEVICE_PORT twice, and a second save would restore 18000 instead of the original.
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            // Copied into a string because setenv may invalidate the pointer from getenv. An empty
            // optional marks a variable that was not set, as opposed to one set to an empty text.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value, 1);
    }
    // Runs on every way out of the test's scope, also when a failed ASSERT returns early.
    ~ScopedEnv() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace

TEST(HxVciNetworkSettings, FactoryDefaults) {
    const auto d = HxVciNetworkSettings::defaults();
    EXPECT_EQ(d.deviceAddressBase, HxVciNetworkSettings::formatIPv4(ipv4(192, 168, 201, 130)));
    EXPECT_EQ(d.devicePort, 8000);
    EXPECT_EQ(d.discoveryAddress, HxVciNetworkSettings::formatIPv4(0xFFFFFFFFu));
    EXPECT_EQ(d.discoveryPort, 8080);
    EXPECT_TRUE(d.discoveryInterfaces.empty());
    EXPECT_TRUE(d.startupScan);

    HxVciNetworkSettings settings;
    // The constructor may have picked up HXVCI_* variables of the machine running the test; the
    // reset makes the checks below independent of them.
    settings.resetToDefaults();
    EXPECT_EQ(settings.deviceAddress(0), d.deviceAddressBase);
    // 130 + 15 = 145 is the last device; indexes outside 0 to 15 give an empty string.
    EXPECT_EQ(settings.deviceAddress(15), HxVciNetworkSettings::formatIPv4(ipv4(192, 168, 201, 145)));
    EXPECT_EQ(settings.deviceAddress(16), "");
    EXPECT_EQ(settings.deviceAddress(-1), "");
}

TEST(HxVciNetworkSettings, AddressesFollowTheBase) {
    HxVciNetworkSettings settings;
    ASSERT_TRUE(settings.setDeviceAddressBase("127.0.0.10"));
    EXPECT_EQ(settings.deviceAddress(0), "127.0.0.10");
    EXPECT_EQ(settings.deviceAddress(15), "127.0.0.25");
    EXPECT_EQ(settings.deviceSegment(), "127.0.0");
    EXPECT_EQ(settings.deviceBaseLastOctet(), 10);

    // With base 10 the last octets 10 to 25 map to indexes 0 to 15. Neighbours on both sides,
    // another segment and malformed text all give -1.
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.10", 0}, {"127.0.0.25", 15}, {"127.0.0.26", -1}, {"127.0.0.9", -1},
        {"127.0.1.10", -1}, {"127.0.0", -1},   {"", -1},          {"127.0.0.x", -1},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(settings.deviceIndexFromAddress(address), expected) << address;
    }
}

TEST(HxVciNetworkSettings, RefusesInvalidValuesAndKeepsOldOnes) {
    HxVciNetworkSettings settings;
    settings.setDeviceAddressBase("127.0.0.10");
    // Starts after the valid base is set, so the count at the end covers just the six refused
    // calls, one line for each.
    HxTest::LogCapture capture;
    EXPECT_FALSE(settings.setDeviceAddressBase("127.0.0.250")); // devices 6..15 would leave the segment
    EXPECT_FALSE(settings.setDeviceAddressBase("not an address"));
    EXPECT_FALSE(settings.setDevicePort(0));
    EXPECT_FALSE(settings.setDevicePort(65536));
    EXPECT_FALSE(settings.setDiscoveryAddress("1.2.3"));
    // One bad entry refuses the whole list; the valid first address is not kept either.
    EXPECT_FALSE(settings.setDiscoveryInterfaces({"127.0.0.1", "eth0"}));
    EXPECT_EQ(settings.deviceAddressBase(), "127.0.0.10");
    EXPECT_EQ(settings.devicePort(), 8000);
    EXPECT_TRUE(settings.discoveryInterfaces().empty());
    EXPECT_EQ(capture.count(2), 6);
}

TEST(HxVciNetworkSettings, StrictIPv4Parser) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},   {"0.0.0.0", true},    {"1.2.3.4.5", false}, {"1.2.3", false},
        {"1.2.3.256", false},  {"1..3.4", false},    {"1.2.3.4 ", false},  {" 1.2.3.4", false},
        {"1.2.3.-4", false},   {"1.2.3.1000", false}, {"a.b.c.d", false},  {"", false},
    };
    for (const auto& [text, valid] : cases) {
        uint32_t address = 0;
        EXPECT_EQ(HxVciNetworkSettings::parseIPv4(text, address), valid) << text;
    }
    uint32_t address = 0;
    ASSERT_TRUE(HxVciNetworkSettings::parseIPv4("127.1.2.3", address));
    EXPECT_EQ(address, ipv4(127, 1, 2, 3));
}

TEST(HxVciNetworkSettings, EnvironmentOverrides) {
    ScopedEnv env;
    env.set("HXVCI_DEVICE_ADDRESS_BASE", "127.0.5.100");
    env.set("HXVCI_DEVICE_PORT", "18000");
    env.set("HXVCI_DISCOVERY_ADDRESS", "127.0.5.255");
    env.set("HXVCI_DISCOVERY_PORT", "18080");
    // Spaces around an entry are dropped and the trailing comma adds no empty one, so two
    // addresses remain.
    env.set("HXVCI_DISCOVERY_INTERFACES", " 127.0.0.1, 127.0.5.1 ,");
    env.set("HXVCI_STARTUP_SCAN", "0");
    HxVciNetworkSettings settings; // reads the environment when built
    EXPECT_EQ(settings.deviceAddress(1), "127.0.5.101");
    EXPECT_EQ(settings.devicePort(), 18000);
    EXPECT_EQ(settings.discoveryAddress(), "127.0.5.255");
    EXPECT_EQ(settings.discoveryPort(), 18080);
    EXPECT_EQ(settings.discoveryInterfaces(), (std::vector<std::string>{"127.0.0.1", "127.0.5.1"}));
    EXPECT_FALSE(settings.startupScan());

    // A bad override is reported and the factory value stays.
    env.set("HXVCI_DEVICE_PORT", "80a");
    env.set("HXVCI_STARTUP_SCAN", "yes");
    HxTest::LogCapture capture;
    settings.reloadFromEnvironment();
    // Neither 80, the readable start of the text, nor the 18000 from the earlier override: a
    // reload falls back to the factory value.
    EXPECT_EQ(settings.devicePort(), 8000);
    EXPECT_TRUE(settings.startupScan());
    EXPECT_TRUE(capture.contains("HXVCI_DEVICE_PORT", 2));
    EXPECT_TRUE(capture.contains("HXVCI_STARTUP_SCAN", 2));
}

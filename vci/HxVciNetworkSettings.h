#pragma once
// Where HXVCI devices live on the network and how discovery reaches them.
// This is the only place that knows the factory addresses; every socket,
// scan and address conversion asks here, so tests and hardware-free runs can
// move the whole device network onto loopback by environment or by code.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class HxVciNetworkSettings {
public:
    static constexpr int MaxDevices = 16;

    struct Values {
        std::string deviceAddressBase;          // address of device 0; device i is base + i
        uint16_t devicePort = 0;
        std::string discoveryAddress;
        uint16_t discoveryPort = 0;
        std::vector<std::string> discoveryInterfaces; // empty: every active local IPv4
        bool startupScan = true;
    };

    // The process-wide settings, read from the environment on first use.
    static HxVciNetworkSettings& getInstance();

    // Factory values, without environment overrides.
    static Values defaults();

    HxVciNetworkSettings();

    // Back to the factory values, then the HXVCI_* environment overrides on
    // top. An invalid override is ignored with a warning.
    void reloadFromEnvironment();
    void resetToDefaults();

    Values values() const;
    std::string deviceAddressBase() const;
    uint16_t devicePort() const;
    std::string discoveryAddress() const;
    uint16_t discoveryPort() const;
    std::vector<std::string> discoveryInterfaces() const;
    bool startupScan() const;

    // Setters refuse invalid values (false, nothing changed, warning).
    // The device base must leave room for all 16 devices in its /24 segment.
    bool setDeviceAddressBase(const std::string& address);
    bool setDevicePort(int port);
    bool setDiscoveryAddress(const std::string& address);
    bool setDiscoveryPort(int port);
    bool setDiscoveryInterfaces(const std::vector<std::string>& addresses);
    void setStartupScan(bool enabled);

    // Dotted address of device `index` (0..15); empty outside that range.
    std::string deviceAddress(int index) const;
    // Index of the device at `address`, -1 when it is not base .. base+15.
    int deviceIndexFromAddress(const std::string& address) const;
    // The first three octets of the device base ("a.b.c") and its last octet:
    // the store reports addresses outside this segment separately.
    std::string deviceSegment() const;
    int deviceBaseLastOctet() const;

    // Strict dotted-quad parser: four decimal octets 0..255, nothing else.
    static bool parseIPv4(const std::string& text, uint32_t& address);
    static std::string formatIPv4(uint32_t address);

private:
    mutable std::mutex m_mutex;
    Values m_values;
    uint32_t m_base = 0;
};

/*
 * Holds the device and discovery settings behind one mutex, with the device base kept both as text
 * and as the number m_base used for address arithmetic. Construction loads the factory values and
 * then applies environment overrides through the public setters, so both sources pass the same
 * checks. Setters validate and log before they take the lock, and addresses are stored in the form
 * formatIPv4() gives them. Conversions between device index and address work on m_base alone.
 */
#include "vci/HxVciNetworkSettings.h"

#include <cstdlib>
#include <sstream>

#include "common/log/HxLog.h"

namespace {

// The only literal device-network addresses in the tree.
constexpr const char* kDefaultDeviceAddressBase = "192.168.201.130";
constexpr uint16_t kDefaultDevicePort = 8000;
constexpr const char* kDefaultDiscoveryAddress = "255.255.255.255";
constexpr uint16_t kDefaultDiscoveryPort = 8080;

// Takes an int so that a value above 65535 is refused before the setters narrow it to 16 bits.
bool validPort(int port) {
    return port > 0 && port <= 65535;
}

bool parsePortText(const std::string& text, int& port) {
    // Five digits at most keep the value below 100000, so the loop cannot overflow an int. Signs
    // and inner spaces fail the digit test, while leading zeros are accepted: "00080" is 80.
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // port is written even if the range check then fails, as for "65536", so callers must use it
    // only after a true result.
    port = value;
    return validPort(value);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but whitespace gives an empty string.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The 16 device addresses must share one /24 segment so that the store can
// tell "other network" from "out of range" the way users expect.
bool baseLeavesRoom(uint32_t base) {
    // The factory base ends in 130, and 130 + 15 = 145 fits. The highest last octet that passes is
    // 240, since 240 + 15 = 255; 241 is refused.
    return (base & 0xFFu) + (HxVciNetworkSettings::MaxDevices - 1) <= 0xFFu;
}

} // namespace

HxVciNetworkSettings& HxVciNetworkSettings::getInstance() {
    static HxVciNetworkSettings instance;
    return instance;
}

HxVciNetworkSettings::Values HxVciNetworkSettings::defaults() {
    Values v;
    v.deviceAddressBase = kDefaultDeviceAddressBase;
    v.devicePort = kDefaultDevicePort;
    v.discoveryAddress = kDefaultDiscoveryAddress;
    v.discoveryPort = kDefaultDiscoveryPort;
    v.startupScan = true;
    return v;
}

HxVciNetworkSettings::HxVciNetworkSettings() {
    reloadFromEnvironment();
}

void HxVciNetworkSettings::resetToDefaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = defaults();
    // Sets m_base from the same text under the same lock, so number and text change together.
    parseIPv4(m_values.deviceAddressBase, m_base);
}

void HxVciNetworkSettings::reloadFromEnvironment() {
    // Each step locks for itself, since m_mutex is not recursive and the setters take it. Another
    // thread may therefore see the factory values before the overrides are in place.
    resetToDefaults();
    auto env = [](const char* name, std::string& out) {
        const char* value = std::getenv(name);
        // Only an unset variable is skipped. One that is set but blank goes on as empty text,
        // which the address and port checks refuse with a warning.
        if (!value)
            return false;
        out = trimmed(value);
        return true;
    };
    std::string text;
    if (env("HXVCI_DEVICE_ADDRESS_BASE", text))
        setDeviceAddressBase(text);
    if (env("HXVCI_DEVICE_PORT", text)) {
        int port = 0;
        if (parsePortText(text, port))
            setDevicePort(port);
        else
            logWarning("Ignoring HXVCI_DEVICE_PORT={}: not a port number 1..65535", text);
    }
    if (env("HXVCI_DISCOVERY_ADDRESS", text))
        setDiscoveryAddress(text);
    if (env("HXVCI_DISCOVERY_PORT", text)) {
        int port = 0;
        if (parsePortText(text, port))
            setDiscoveryPort(port);
        else
            logWarning("Ignoring HXVCI_DISCOVERY_PORT={}: not a port number 1..65535", text);
    }
    if (env("HXVCI_DISCOVERY_INTERFACES", text)) {
        std::vector<std::string> list;
        std::stringstream stream(text);
        std::string item;
        while (std::getline(stream, item, ',')) {
            item = trimmed(item);
            // Blank items are skipped, so "a, ,b" yields two entries. A single malformed entry
            // still makes setDiscoveryInterfaces() refuse the whole list.
            if (!item.empty())
                list.push_back(item);
        }
        setDiscoveryInterfaces(list);
    }
    if (env("HXVCI_STARTUP_SCAN", text)) {
        if (text == "0" || text == "1")
            setStartupScan(text == "1");
        else
            logWarning("Ignoring HXVCI_STARTUP_SCAN={}: expected 0 or 1", text);
    }
}

HxVciNetworkSettings::Values HxVciNetworkSettings::values() const {
    // The copy is made under one lock, so its fields belong together. Separate getter calls may
    // see a change in between.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

std::string HxVciNetworkSettings::deviceAddressBase() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.deviceAddressBase;
}

uint16_t HxVciNetworkSettings::devicePort() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.devicePort;
}

std::string HxVciNetworkSettings::discoveryAddress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.discoveryAddress;
}

uint16_t HxVciNetworkSettings::discoveryPort() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.discoveryPort;
}

std::vector<std::string> HxVciNetworkSettings::discoveryInterfaces() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.discoveryInterfaces;
}

bool HxVciNetworkSettings::startupScan() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.startupScan;
}

bool HxVciNetworkSettings::setDeviceAddressBase(const std::string& address) {
    uint32_t base = 0;
    if (!parseIPv4(address, base)) {
        logWarning("Ignoring device address base '{}': not a dotted IPv4 address", address);
        return false;
    }
    if (!baseLeavesRoom(base)) {
        logWarning("Ignoring device address base '{}': {} devices do not fit in its segment", address,
                   MaxDevices);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_base = base;
    // Stores the normalised text rather than the input: an octet written "010" is read as decimal
    // and kept as "10".
    m_values.deviceAddressBase = formatIPv4(base);
    return true;
}

bool HxVciNetworkSettings::setDevicePort(int port) {
    if (!validPort(port)) {
        logWarning("Ignoring device port {}: not 1..65535", port);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.devicePort = static_cast<uint16_t>(port);
    return true;
}

bool HxVciNetworkSettings::setDiscoveryAddress(const std::string& address) {
    uint32_t parsed = 0;
    if (!parseIPv4(address, parsed)) {
        logWarning("Ignoring discovery address '{}': not a dotted IPv4 address", address);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.discoveryAddress = formatIPv4(parsed);
    return true;
}

bool HxVciNetworkSettings::setDiscoveryPort(int port) {
    if (!validPort(port)) {
        logWarning("Ignoring discovery port {}: not 1..65535", port);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.discoveryPort = static_cast<uint16_t>(port);
    return true;
}

bool HxVciNetworkSettings::setDiscoveryInterfaces(const std::vector<std::string>& addresses) {
    // The list is built aside and swapped in only when every entry has parsed, so a bad entry
    // leaves the old list untouched. An empty input is valid and clears the list.
    std::vector<std::string> normalised;
    for (const std::string& item : addresses) {
        uint32_t parsed = 0;
        if (!parseIPv4(trimmed(item), parsed)) {
            logWarning("Ignoring discovery interfaces: '{}' is not a dotted IPv4 address", item);
            return false;
        }
        normalised.push_back(formatIPv4(parsed));
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.discoveryInterfaces = std::move(normalised);
    return true;
}

void HxVciNetworkSettings::setStartupScan(bool enabled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.startupScan = enabled;
}

std::string HxVciNetworkSettings::deviceAddress(int index) const {
    if (index < 0 || index >= MaxDevices)
        return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    // Index 3 on the factory base gives a last octet of 133. Adding the index never carries into
    // the third octet, because baseLeavesRoom() was checked when the base was set.
    return formatIPv4(m_base + static_cast<uint32_t>(index));
}

int HxVciNetworkSettings::deviceIndexFromAddress(const std::string& address) const {
    uint32_t parsed = 0;
    if (!parseIPv4(address, parsed))
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first test keeps the unsigned subtraction from wrapping for addresses below the base. On
    // the factory base, last octet 145 gives index 15 and 146 gives -1.
    if (parsed < m_base || parsed - m_base >= static_cast<uint32_t>(MaxDevices))
        return -1;
    return static_cast<int>(parsed - m_base);
}

std::string HxVciNetworkSettings::deviceSegment() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cutting at the last dot leaves the first three octets without a trailing dot.
    const std::string base = formatIPv4(m_base);
    return base.substr(0, base.rfind('.'));
}

int HxVciNetworkSettings::deviceBaseLastOctet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_base & 0xFFu);
}

bool HxVciNetworkSettings::parseIPv4(const std::string& text, uint32_t& address) {
    uint32_t result = 0;
    int octets = 0;
    size_t pos = 0;
    while (octets < 4) {
        size_t digits = 0;
        uint32_t value = 0;
        // Reads up to four digits, so an overlong octet shows as digits > 3 while value stays at
        // 9999 or less.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        // The first octet ends up in the highest byte: octets 1, 2, 3, 4 give 0x01020304.
        // Neighbouring addresses thus differ by 1, which the index arithmetic relies on.
        result = (result << 8) | value;
        ++octets;
        if (octets < 4) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
    }
    // Anything after the fourth octet, even a space or a dot, makes the text invalid; callers that
    // allow blanks trim first.
    if (pos != text.size())
        return false;
    // Written only on success, so a failed parse leaves the caller's value as it was.
    address = result;
    return true;
}

// Inverse of parseIPv4(), without leading zeros.
std::string HxVciNetworkSettings::formatIPv4(uint32_t address) {
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

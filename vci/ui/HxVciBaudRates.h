#pragma once
// The baud-rate lists of the device settings dialog and the rule for rates
// the user types in.

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

using HxVciBaudRateItems = std::vector<std::pair<QString, uint32_t>>;

const HxVciBaudRateItems& canBaudRateItems();
const HxVciBaudRateItems& canFdBaudRateItems();
const HxVciBaudRateItems& linBaudRateItems();

struct HxVciBaudBounds {
    uint32_t minimum;
    uint32_t maximum;
};
constexpr HxVciBaudBounds HxVciCanBaudBounds{10000, 10000000};
// LIN rates run from 1 to 20 kbit/s; the list's 2400 and 9600 must be typable.
constexpr HxVciBaudBounds HxVciLinBaudBounds{1000, 20000};

// A typed rate: plain decimal digits within the bounds; nothing otherwise.
std::optional<uint32_t> parseTypedBaudRate(const QString& text, HxVciBaudBounds bounds);

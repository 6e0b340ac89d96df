#include "dbc/DbcSignal.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "hxcommon/Utils.h"

namespace {

float floatFromBits(uint64_t raw) {
    const uint32_t bits = uint32_t(raw);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double doubleFromBits(uint64_t raw) {
    double value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// Rounds half away from zero and clamps into int64 (NaN gives 0).
int64_t saturatingRoundToInt64(double value) {
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (rounded <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(rounded);
}

} // namespace

int64_t DbcSignal::signExtended(uint64_t raw, const DbcSignal& signal) {
    if (signal.isSigned && signal.size >= 1 && signal.size <= 63 && ((raw >> (signal.size - 1)) & 1))
        raw |= ~uint64_t(0) << signal.size;
    return int64_t(raw);
}

double DbcSignal::rawToPhysical(const DbcSignal& signal) {
    const uint64_t raw = signal.rawValue;
    if (signal.valueType == 1)
        return double(floatFromBits(raw));
    if (signal.valueType == 2)
        return doubleFromBits(raw);
    const double integer = signal.isSigned ? double(signExtended(raw, signal)) : double(raw);
    return integer * signal.factor + signal.offset;
}

uint64_t DbcSignal::physicalToRaw(double physical, const DbcSignal& signal) {
    if (signal.valueType == 1) {
        const float value = float(physical);
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    if (signal.valueType == 2) {
        uint64_t bits;
        std::memcpy(&bits, &physical, sizeof bits);
        return bits;
    }
    double quotient = physical - signal.offset;
    if (signal.factor != 0.0)
        quotient /= signal.factor;

    if (signal.isSigned) {
        if (signal.size == 0 || signal.size > 64)
            return 0;
        const int64_t rounded = saturatingRoundToInt64(quotient);
        if (signal.size == 64)
            return uint64_t(rounded);
        // A value the field cannot hold (or NaN) must not wrap into a
        // plausible one (1000 on 8 bits would read -24): it gives the first
        // pattern beyond the field, which isRawInRange rejects and a setter
        // masks to 0.
        const int64_t highest = (int64_t(1) << (signal.size - 1)) - 1;
        if (std::isnan(quotient) || rounded > highest || rounded < -highest - 1)
            return uint64_t(1) << signal.size;
        return uint64_t(rounded) & ((uint64_t(1) << signal.size) - 1);
    }
    // Unsigned: not masked, so a value beyond the field fails isRawInRange.
    // NaN and values beyond 2^64 saturate to all ones; negative values wrap
    // (from a saturated int64) and fail the range check as well.
    if (std::isnan(quotient))
        return std::numeric_limits<uint64_t>::max();
    const double rounded = std::round(quotient);
    if (rounded >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    if (rounded < 0)
        return uint64_t(saturatingRoundToInt64(rounded));
    return uint64_t(rounded);
}

uint64_t DbcSignal::decode(const uint8_t* data, uint8_t length, DbcSignal& signal) {
    signal.rawValue = signal.bigEndian
        ? Common::Utils::getUnsignedSignalValueByMSB(data, length, signal.startBit, signal.size)
        : Common::Utils::getUnsignedSignalValueByLSB(data, length, signal.startBit, signal.size);
    return signal.rawValue;
}

QString DbcSignal::valueText(const DbcSignal& signal) {
    // Real files key a signed signal's descriptions either by its signed value
    // (VAL_ -1 "Error") or by its raw bit pattern (VAL_ 255 "Invalid"): the
    // signed key is tried first, then the raw low 32 bits.
    const int32_t rawKey = int32_t(uint32_t(signal.rawValue));
    auto it = signal.valueDescriptions.constEnd();
    if (signal.valueType == 0 && signal.isSigned)
        it = signal.valueDescriptions.constFind(int32_t(uint32_t(uint64_t(signExtended(signal.rawValue, signal)))));
    if (it == signal.valueDescriptions.constEnd())
        it = signal.valueDescriptions.constFind(rawKey);
    if (it != signal.valueDescriptions.constEnd())
        return QStringLiteral("%1 - %2").arg(QString::number(qulonglong(signal.rawValue)), it.value());
    return QString::number(rawToPhysical(signal), 'g', 10);
}

bool DbcSignal::isFloatType(const DbcSignal& signal) {
    return signal.valueType == 1 || signal.valueType == 2;
}

bool DbcSignal::isPhysicalInRange(double physical, const DbcSignal& signal) {
    return signal.minimum <= physical && physical <= signal.maximum;
}

bool DbcSignal::isRawInRange(uint64_t raw, const DbcSignal& signal) {
    if (signal.size == 0 || signal.size > 64)
        return false;
    if (signal.size == 64)
        return true;
    if (!signal.isSigned)
        return raw <= (uint64_t(1) << signal.size) - 1;
    const int64_t value = signExtended(raw, signal);
    const int64_t lowest = -(int64_t(1) << (signal.size - 1));
    const int64_t highest = (int64_t(1) << (signal.size - 1)) - 1;
    return value >= lowest && value <= highest;
}

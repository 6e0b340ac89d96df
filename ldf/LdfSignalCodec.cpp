// Raw <-> physical conversions of LdfSignal.

#include "ldf/LdfData.h"

#include <cmath>
#include <limits>

namespace {

// Converts between a signal's raw integer and the number or text shown for it, by way of the
// signal's optional encoding. Towards physical, a logical text wins over the ranges and leaves the
// raw number unscaled; otherwise the range holding the raw value gives factor, offset and unit.
// Towards raw, the range is picked by its physical interval and the result is clamped into it,
// while a signal without ranges takes plain whole numbers limited by its bit size. Nothing here
// changes the signal.
constexpr double kTwoPow64 = 18446744073709551616.0;

// Largest raw value of a signal as a double (2^size - 1; sizes of 64 bits
// and more give 2^64 - 1).
double maxRawAsDouble(uint16_t size) {
    // Shifting a 64-bit integer by 64 is undefined, hence the separate case. As a double the
    // result rounds up to 2^64, so callers need an exact check besides.
    if (size >= 64)
        return static_cast<double>(std::numeric_limits<uint64_t>::max());
    return static_cast<double>((uint64_t(1) << size) - 1);
}

bool hasRanges(const LdfSignal& signal) {
    return signal.encoding && !signal.encoding->physicalRanges.isEmpty();
}

// The encoding must hold at least one range. A raw value outside them all falls back to the first
// range in container order.
const LdfPhysicalRange& rangeForRaw(const LdfEncodingType& encoding, uint64_t raw) {
    const auto& ranges = encoding.physicalRanges;
    if (ranges.size() > 1) {
        for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it)
            if (it->minRaw <= raw && raw <= it->maxRaw)
                return it.value();
    }
    return ranges.constBegin().value();
}

double physicalLow(const LdfPhysicalRange& r) { return r.minRaw * r.factor + r.offset; }
double physicalHigh(const LdfPhysicalRange& r) { return r.maxRaw * r.factor + r.offset; }

bool inPhysicalInterval(const LdfPhysicalRange& r, double value) {
    return physicalLow(r) <= value && value <= physicalHigh(r);
}

// Truncates a finite, non-negative double below 2^64; nullopt otherwise.
std::optional<uint64_t> truncateToUnsigned(double value) {
    // Casting a double outside the integer's range is undefined, so these tests must come before
    // the cast.
    if (!std::isfinite(value) || value < 0.0 || value >= kTwoPow64)
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

uint64_t convertThroughRange(const LdfPhysicalRange& r, double value) {
    // With a zero factor each raw value means the same physical one, so the lowest stands for them
    // all and the division is avoided.
    if (r.factor == 0.0)
        return r.minRaw;
    const double quotient = (value - r.offset) / r.factor;
    // Clamping comes before rounding, which keeps the cast in range: with factor 0.5, offset -40
    // and raw 0..200, 10 gives 100, while 200 gives 480 and is cut to 200.
    if (std::isnan(quotient) || quotient <= static_cast<double>(r.minRaw))
        return r.minRaw;
    if (quotient >= static_cast<double>(r.maxRaw))
        return r.maxRaw;
    // Rounded to the nearest raw value, as the DBC codec does: a value that is
    // exact in decimal is seldom exact in binary (0.3 / 0.1 is 2.9999...), and
    // truncation would store the raw value below the one meant. Between two
    // whole ends, the rounded quotient stays within them.
    return static_cast<uint64_t>(std::round(quotient));
}

} // namespace

double LdfSignal::rawToPhysical(const LdfSignal& signal) {
    const double raw = static_cast<double>(signal.value);
    if (!signal.encoding || signal.encoding->logicalText(signal.value) || signal.encoding->physicalRanges.isEmpty())
        return raw;
    const LdfPhysicalRange& r = rangeForRaw(*signal.encoding, signal.value);
    return raw * r.factor + r.offset;
}

std::optional<uint64_t> LdfSignal::tryPhysicalToRaw(double value, const LdfSignal& signal) {
    if (!std::isfinite(value))
        return std::nullopt;
    if (!hasRanges(signal)) {
        const std::optional<uint64_t> raw = truncateToUnsigned(value);
        if (!raw || static_cast<double>(*raw) > maxRawAsDouble(signal.size))
            return std::nullopt;
        // Doubles cannot tell 2^60 from 2^60 - 1, so a 60-bit signal's overflow passes the check
        // above and is caught by this integer one.
        if (signal.size < 64 && *raw > ((uint64_t(1) << signal.size) - 1))
            return std::nullopt;
        return raw;
    }
    const auto& ranges = signal.encoding->physicalRanges;
    // A value in no interval is clamped into the first range, not the nearest one.
    const LdfPhysicalRange* chosen = &ranges.constBegin().value();
    if (ranges.size() > 1) {
        for (auto it = ranges.constBegin(); it != ranges.constEnd(); ++it) {
            if (inPhysicalInterval(it.value(), value)) {
                chosen = &it.value();
                break;
            }
        }
    }
    return convertThroughRange(*chosen, value);
}

// A failed conversion gives 0, the same as a real 0; tryPhysicalToRaw tells them apart.
uint64_t LdfSignal::physicalToRaw(double value, const LdfSignal& signal) {
    return tryPhysicalToRaw(value, signal).value_or(0);
}

QString LdfSignal::valueText(const LdfSignal& signal) {
    if (!signal.encoding)
        return QString::number(signal.value);
    if (const QString* text = signal.encoding->logicalText(signal.value))
        return QStringLiteral("%1 - %2").arg(signal.value).arg(*text);
    if (signal.encoding->physicalRanges.isEmpty())
        return QString::number(signal.value);
    const LdfPhysicalRange& r = rangeForRaw(*signal.encoding, signal.value);
    const double physical = static_cast<double>(signal.value) * r.factor + r.offset;
    return QStringLiteral("%1 %2").arg(physical).arg(r.unit);
}

QString LdfSignal::unitText(const LdfSignal& signal) {
    if (!hasRanges(signal))
        return QString();
    return rangeForRaw(*signal.encoding, signal.value).unit;
}

std::pair<double, double> LdfSignal::valueRange(const LdfSignal& signal) {
    if (hasRanges(signal))
        return {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()};
    return {0.0, maxRawAsDouble(signal.size)};
}

bool LdfSignal::isPhysicalValueValid(double value, const LdfSignal& signal) {
    if (std::isnan(value))
        return false;
    if (!hasRanges(signal)) {
        // The value itself must lie within 0..2^size-1: 255.5 is no value of
        // an 8-bit signal even though it truncates to one.
        return value >= 0.0 && value <= maxRawAsDouble(signal.size) && tryPhysicalToRaw(value, signal).has_value();
    }
    for (const LdfPhysicalRange& r : signal.encoding->physicalRanges)
        if (inPhysicalInterval(r, value))
            return true;
    // A number outside the ranges still counts if it is the raw value of a logical text.
    const std::optional<uint64_t> whole = truncateToUnsigned(value);
    return whole && signal.encoding->logicalText(*whole) != nullptr;
}

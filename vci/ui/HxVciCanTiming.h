#pragma once
// CAN FD bit-timing arithmetic of the device's fixed 80 MHz clock: sample
// points, their colour rating and the integer-divider check. Pure functions
// so the dialog's rules are tested without a window.

#include <QString>
#include <cstdint>

namespace HxVciCanTiming {

constexpr uint32_t DeviceClockHz = 80000000;
constexpr int DeviceClockMHz = 80;

// Reset values of the segments (the channel record's defaults).
constexpr int DefaultNominalSeg1 = 31;
constexpr int DefaultNominalSeg2 = 8;
constexpr int DefaultDataSeg1 = 15;
constexpr int DefaultDataSeg2 = 4;

// (seg1 + 1) / (seg1 + 1 + seg2) in per cent.
double samplePointPercent(int seg1, int seg2);
// Red outside 70..90 %, orange outside 75..87.5 %, green inside.
QString samplePointStyle(double percent);
// 80 MHz / (rate * (seg1 + seg2 + 1)); 0 for a rate of 0.
double divider(uint32_t rate, int seg1, int seg2);
// The clock divides evenly: fractional part below 0.01 or above 0.99.
bool isDividerValid(double divider);

// The warning shown when Apply meets an invalid phase; empty when both are
// valid.
QString invalidTimingText(uint32_t nominalRate, int nominalSeg1, int nominalSeg2, uint32_t dataRate, int dataSeg1,
                          int dataSeg2);

} // namespace HxVciCanTiming

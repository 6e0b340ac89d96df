#pragma once
// The linear conversion a two-point calibration curve gives a signal: the
// DBC rule physical = raw x factor + offset must map start X to start Y and
// end X to end Y; the limits are the two Y values.

#include "collector/CANCollectorTypes.h"

namespace VCITool {

struct CurveConversion {
    double factor = 0;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
};

// Equal X values (closer than 1e-9) give factor 0 and offset start Y.
CurveConversion curveConversion(const CANCollectorCurve& curve);

} // namespace VCITool

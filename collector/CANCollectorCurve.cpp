/*
 * Takes the factor from the slope between the two points and the offset from the start point.
 */
#include "collector/CANCollectorCurve.h"

#include <algorithm>
#include <cmath>

namespace VCITool {

CurveConversion curveConversion(const CANCollectorCurve& curve) {
    // Ordered limits keep minimum at or below maximum for a falling curve too.
    CurveConversion result;
    result.minimum = std::min(curve.startY, curve.endY);
    result.maximum = std::max(curve.startY, curve.endY);
    const double run = curve.endX - curve.startX;
    result.factor = std::fabs(run) < 1e-9 ? 0.0 : (curve.endY - curve.startY) / run;
    // Example: (1, 0) to (5, 10) gives factor 10 / 4 = 2.5 and offset 0 - 1 x 2.5 = -2.5.
    result.offset = curve.startY - curve.startX * result.factor;
    return result;
}

} // namespace VCITool

#pragma once
// Records shared by the processor, the plot and the analysis window.

#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

namespace RealTimePlot {

// One decoded sample: seconds on the global time base of the device that
// received the frame, and the signal's physical value.
struct SignalDataPoint {
    QString key;
    double time = 0.0;
    double value = 0.0;
};

// The samples of one processor cycle, in decoding order.
struct SignalDataBatch {
    std::vector<SignalDataPoint> points;
};

// How one plotted signal is shown.
struct SignalConfig {
    QString name; // axis, legend and tooltip text; shared by merged axes
    uint32_t messageId = 0;
    QString signalName;
    double minValue = 0.0;
    double maxValue = 65535.0;
    QString unit;
    double yMin = 0.0;
    double yMax = 65535.0;
    QColor color = QColor(0, 0, 0, 255);
    bool visible = true;
    bool merged = false;
};

} // namespace RealTimePlot

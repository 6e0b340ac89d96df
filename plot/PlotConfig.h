#pragma once
// Settings shared by the real-time plots of every analysis window: how many
// signals (Y axes) may be plotted, how many seconds the scrolling time axis
// shows and how many points a graph keeps. One instance per process; the
// analysis window loads it from "config/signal_analysis.ini" when created.

#include <QString>
#include <atomic>
#include <cstdint>

namespace RealTimePlot {

class PlotConfig {
public:
    static constexpr int DefaultMaxYAxis = 10;
    static constexpr double DefaultTimeWindow = 30.0;
    static constexpr int DefaultMaxPoints = 50000;

    // Limits applied when the file is loaded.
    static constexpr int MinYAxis = 5;
    static constexpr int MaxYAxis = 500;
    static constexpr double MinTimeWindow = 1.0;
    static constexpr double MaxTimeWindow = 60.0;
    static constexpr int MinPoints = 10000;
    static constexpr int MaxPoints = 10000000;

    static PlotConfig& instance();

    // "0x<lower-case hex id>_<signal name>": the one key of a plotted signal
    // in processor tables, graphs, samples and saved selections.
    static QString signalKey(uint32_t messageId, const QString& signalName);

    // Read and written on the GUI thread only.
    int maxYAxis = DefaultMaxYAxis;
    double timeWindow = DefaultTimeWindow;
    // Read wherever samples are appended.
    std::atomic<int> maxPoints{DefaultMaxPoints};

    void resetToDefaults();
};

// The settings file and its group, relative to the working directory.
QString plotSettingsPath();

// Reads the file into `config`; missing keys keep the values it holds, a
// value that is not a number reads as 0, and every value is clamped to the
// limits above. A missing or unreadable file changes nothing.
void loadPlotSettings(const QString& path, PlotConfig& config);

struct PlotSettingsValues {
    int maxYAxis = PlotConfig::DefaultMaxYAxis;
    double timeWindow = PlotConfig::DefaultTimeWindow;
    int maxPoints = PlotConfig::DefaultMaxPoints;
};

// Writes the values to the file (creating its folder). Returns an empty
// text on success, else the reason the file could not be written.
QString savePlotSettings(const QString& path, const PlotSettingsValues& values);

} // namespace RealTimePlot

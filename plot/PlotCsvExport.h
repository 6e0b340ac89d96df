#pragma once
// Text of the CSV export of plotted signals: the signal configurations as
// an aligned table, then the samples merged by time, one row per distinct
// time, with blank cells where a signal has no sample at that time.

#include "plot/PlotRecords.h"

#include <QByteArray>
#include <vector>

namespace RealTimePlot {

struct CsvSignalColumn {
    SignalConfig config;
    std::vector<double> times; // ascending
    std::vector<double> values;
};

// Columns in the order they are written.
QByteArray formatPlotCsv(const QString& sourceFile, const std::vector<CsvSignalColumn>& columns);

} // namespace RealTimePlot

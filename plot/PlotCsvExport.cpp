/*
 * Builds the export text by measuring the column widths, writing the configuration table and then
 * merging the samples of all columns by time. The merge relies on each column's times being
 * ascending and on `values` having an entry for each time. The result is UTF-8 bytes; putting them
 * into a file is left to the caller.
 */
#include "plot/PlotCsvExport.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace RealTimePlot {

namespace {
constexpr int NumberWidth = 12;
constexpr int RangeWidth = 17;

QString number(double value) {
    return QString::number(value, 'f', 3);
}

// Three digits is a minimum, not a limit: 5 gives "0x005" and 0x18FF gives "0x18ff".
QString messageIdText(uint32_t id) {
    return QStringLiteral("0x%1").arg(id, 3, 16, QLatin1Char('0'));
}

// Two sample times are one row when they agree to twelve significant digits.
bool sameTime(double a, double b) {
    // The tolerance grows with the times: at 100 s, a gap of 5e-11 gives 50 <= 100 and counts as
    // the same, while 2e-10 gives 200 and does not.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)) || a == b;
}

QString rangeText(const std::vector<double>& values, bool sortedAlready) {
    if (values.empty())
        return QStringLiteral("N/A");
    if (sortedAlready)
        return number(values.front()) + QLatin1Char('~') + number(values.back());
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return number(*low) + QLatin1Char('~') + number(*high);
}
} // namespace

QByteArray formatPlotCsv(const QString& sourceFile, const std::vector<CsvSignalColumn>& columns) {
    // Starting widths leave room for the headings; a longer entry widens its column, so a
    // 20-character name makes it 22.
    int nameWidth = 14;
    int idWidth = 13;
    int unitWidth = 6;
    for (const CsvSignalColumn& column : columns) {
        nameWidth = std::max(nameWidth, column.config.signalName.size() + 2);
        idWidth = std::max(idWidth, messageIdText(column.config.messageId).size() + 2);
        unitWidth = std::max(unitWidth, column.config.unit.size() + 2);
    }
    const auto row = [&](const QString& name, const QString& id, const QString& unit, const QString& min,
                         const QString& max, const QString& timeRange, const QString& valueRange) {
        // The seven-argument arg() replaces all markers in one pass, so a percent marker inside a
        // signal name is not filled in by a later value.
        return QStringLiteral("%1,%2,%3,%4,%5,%6,%7\n")
            .arg(name.leftJustified(nameWidth), id.leftJustified(idWidth), unit.leftJustified(unitWidth),
                 min.rightJustified(NumberWidth), max.rightJustified(NumberWidth), timeRange.leftJustified(RangeWidth),
                 valueRange.leftJustified(RangeWidth));
    };

    QString text;
    text += QStringLiteral("Signal File: %1\n\n").arg(sourceFile);
    text += QStringLiteral("Signal Configurations:\n");
    text += row(QStringLiteral("Signal Name"), QStringLiteral("Message ID"), QStringLiteral("Unit"),
                QStringLiteral("Min Value"), QStringLiteral("Max Value"), QStringLiteral("Time Range"),
                QStringLiteral("Value Range"));
    for (const CsvSignalColumn& column : columns) {
        const SignalConfig& config = column.config;
        text += row(config.signalName, messageIdText(config.messageId), config.unit, number(config.minValue),
                    number(config.maxValue), rangeText(column.times, true), rangeText(column.values, false));
    }
    text += QLatin1Char('\n');
    text += QStringLiteral("Timestamp");
    for (const CsvSignalColumn& column : columns)
        text += QLatin1Char(',') + column.config.signalName.leftJustified(nameWidth);
    text += QLatin1Char('\n');

    // One cursor per column; each row takes the smallest current time and
    // advances every cursor that stands on it.
    std::vector<size_t> cursor(columns.size(), 0);
    const QString blank(NumberWidth, QLatin1Char(' '));
    for (;;) {
        // Infinity stands for no samples left: exhausted columns are not considered, and when none
        // offers a time the loop ends. With no columns that happens on the first turn.
        double t = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < columns.size(); ++i) {
            if (cursor[i] < columns[i].times.size())
                t = std::min(t, columns[i].times[cursor[i]]);
        }
        if (std::isinf(t))
            break;
        text += number(t);
        for (size_t i = 0; i < columns.size(); ++i) {
            text += QLatin1Char(',');
            // With times {1, 2} and {2, 3} the rows are 1, 2 and 3: both cursors move on at 2, and
            // the other two rows get one blank cell each.
            if (cursor[i] < columns[i].times.size() && sameTime(columns[i].times[cursor[i]], t)) {
                text += number(columns[i].values[cursor[i]]).rightJustified(NumberWidth);
                ++cursor[i];
            } else {
                text += blank;
            }
        }
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

} // namespace RealTimePlot

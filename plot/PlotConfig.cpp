#include "plot/PlotConfig.h"

#include "hxcommon/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace RealTimePlot {

namespace {
const char* const Group = "PlotConfig";
const char* const MaxYAxisKey = "maxYAxis";
const char* const TimeWindowKey = "timeWindow";
const char* const MaxPointsKey = "maxPoints";
} // namespace

PlotConfig& PlotConfig::instance() {
    static PlotConfig config;
    return config;
}

QString PlotConfig::signalKey(uint32_t messageId, const QString& signalName) {
    return QStringLiteral("0x%1_%2").arg(QString::number(messageId, 16), signalName);
}

void PlotConfig::resetToDefaults() {
    maxYAxis = DefaultMaxYAxis;
    timeWindow = DefaultTimeWindow;
    maxPoints.store(DefaultMaxPoints);
}

QString plotSettingsPath() {
    return QStringLiteral("config/signal_analysis.ini");
}

void loadPlotSettings(const QString& path, PlotConfig& config) {
    if (!QFileInfo::exists(path))
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(Group);
    // toInt / toDouble give 0 for text that is not a number; the clamp then
    // lifts it to the lower limit.
    const int yAxes = settings.value(MaxYAxisKey, config.maxYAxis).toInt();
    const double window = settings.value(TimeWindowKey, config.timeWindow).toDouble();
    const int points = settings.value(MaxPointsKey, config.maxPoints.load()).toInt();
    settings.endGroup();

    config.maxYAxis = std::clamp(yAxes, PlotConfig::MinYAxis, PlotConfig::MaxYAxis);
    config.timeWindow = std::clamp(window, PlotConfig::MinTimeWindow, PlotConfig::MaxTimeWindow);
    config.maxPoints.store(std::clamp(points, PlotConfig::MinPoints, PlotConfig::MaxPoints));
}

QString savePlotSettings(const QString& path, const PlotSettingsValues& values) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));

    // Written as a whole through the atomic writer rather than through
    // QSettings: QSettings keeps values it failed to write in its
    // process-wide cache and would hand them to the next load as if saved.
    const QString text = QStringLiteral("[%1]\n%2=%3\n%4=%5\n%6=%7\n")
                             .arg(QLatin1String(Group), QLatin1String(MaxPointsKey))
                             .arg(values.maxPoints)
                             .arg(QLatin1String(MaxYAxisKey))
                             .arg(values.maxYAxis)
                             .arg(QLatin1String(TimeWindowKey))
                             .arg(QString::number(values.timeWindow, 'g', 12));
    QString reason;
    if (Common::writeFileAtomically(path, text.toUtf8(), &reason) != Common::AtomicWriteResult::Ok)
        return QStringLiteral("cannot write %1 (%2)").arg(QDir::toNativeSeparators(path), reason);
    return QString();
}

} // namespace RealTimePlot

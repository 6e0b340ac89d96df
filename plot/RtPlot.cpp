/*
 * Draws the plotted signals live, one graph and one left axis per entry of m_signalEntries, which
 * is keyed by PlotConfig::signalKey. Samples enter through appendBatch, which trims and fills the
 * graphs without drawing; while auto-scroll is on, the refresh timer calls onUpdatePlot to move
 * the time axis to the newest sample and queue a redraw. The range methods work on the entry named
 * by m_selectedKey, or on its whole merged group. When signals, settings or the show-all flag
 * change, updateAxisVisibility decides which axes remain visible.
 */
#include "plot/RtPlot.h"

#include "common/log/HxLog.h"
#include "plot/PlotConfig.h"

#include <qcustomplot.h>

#include <QHash>
#include <algorithm>

namespace RealTimePlot {

namespace {
constexpr int RefreshIntervalMs = 500;
// Lowest and Highest seed the minimum and maximum searches the wrong way round: a result that
// still has its minimum above its maximum means no point was seen. adjustSelectedAxis and
// onUpdatePlot test for exactly that.
constexpr double Lowest = -std::numeric_limits<double>::max();
constexpr double Highest = std::numeric_limits<double>::max();

QString axisLabel(const SignalConfig& config) {
    return config.unit.isEmpty() ? config.name : QStringLiteral("%1 (%2)").arg(config.name, config.unit);
}

// Leaves low and high untouched for a graph without points, so the seeds of the caller survive
// when the whole group is empty.
void widenByValues(const QCPGraph* graph, double& low, double& high) {
    bool found = false;
    const QCPRange range = graph->data()->valueRange(found);
    if (found) {
        low = std::min(low, range.lower);
        high = std::max(high, range.upper);
    }
}
} // namespace

RtPlot::RtPlot(QWidget* parent) : QWidget(parent), m_plot(new QCustomPlot(this)) {
    // Range drag and range zoom are left out on purpose here, since setWheelZoom switches them on
    // and off.
    m_plot->setInteractions(QCP::iSelectPlottables | QCP::iSelectAxes | QCP::iSelectLegend);
    QFont legendFont = font();
    legendFont.setPointSize(8);
    m_plot->legend->setFont(legendFont);
    m_plot->legend->setSelectedFont(legendFont);
    m_plot->legend->setSelectableParts(QCPLegend::spItems);

    QCPAxis* time = m_plot->xAxis;
    time->setLabel(QStringLiteral("Time (s)"));
    time->setNumberFormat(QStringLiteral("f"));
    time->setNumberPrecision(3);
    time->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
    time->setTickLabelRotation(0);
    time->setRange(0, PlotConfig::instance().timeWindow);

    // Antialiasing is off throughout and polylines use the fast drawing hint, trading smooth lines
    // for cheaper redraws of graphs that are repainted about twice a second.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    m_plot->setAntialiasedElements(QCP::aeNone);
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setPlottingHint(QCP::phFastPolylines, true);
    setDefaultAxisVisible(true);

    connect(&m_refreshTimer, &QTimer::timeout, this, &RtPlot::onUpdatePlot);
    connect(m_plot, &QCustomPlot::mouseMove, this, &RtPlot::showTooltip);
    connect(m_plot, &QCustomPlot::selectionChangedByUser, this, &RtPlot::onSelectionChanged);
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    // Forwards the request as this widget's own signal, so users of RtPlot need not connect to the
    // inner plot.
    connect(m_plot, &QWidget::customContextMenuRequested, this, &QWidget::customContextMenuRequested);

    m_refreshTimer.start(RefreshIntervalMs);
}

// The entries hold plain pointers only. Graphs and axes belong to m_plot, a child widget that Qt
// deletes after this body has run, so nothing is deleted here.
RtPlot::~RtPlot() {
    m_refreshTimer.stop();
    m_signalEntries.clear();
}

void RtPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages m_plot, so it has to be resized by hand to keep filling the widget.
    m_plot->setGeometry(0, 0, width(), height());
}

void RtPlot::replot() {
    // A queued replot is drawn when control returns to the event loop, so several calls in a row
    // cost one redraw instead of one each.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

// Gives nullptr for an unknown or empty key. The pointer refers into the map and stays valid until
// that very entry is erased; adding or removing other signals does not move it.
const RtPlot::SignalEntry* RtPlot::entryOf(const QString& key) const {
    const auto it = m_signalEntries.find(key);
    return it == m_signalEntries.end() ? nullptr : &it->second;
}

QCPGraph* RtPlot::graphOf(const QString& key) const {
    const SignalEntry* entry = entryOf(key);
    return entry ? entry->graph : nullptr;
}

QCPAxis* RtPlot::axisOf(const QString& key) const {
    const SignalEntry* entry = entryOf(key);
    return entry ? entry->axis : nullptr;
}

// Returns false without changing the plot when the limit is reached or the key is already plotted.
// The graph and axis are made only after both checks, so a refused signal leaves nothing behind.
bool RtPlot::addSignal(const SignalConfig& config) {
    if (static_cast<int>(m_signalEntries.size()) >= PlotConfig::instance().maxYAxis) {
        logWarning("Maximum number of signals reached");
        return false;
    }
    const QString key = PlotConfig::signalKey(config.messageId, config.signalName);
    if (m_signalEntries.count(key) > 0) {
        logWarning("Signal already exists: {}", key.toStdString());
        return false;
    }
    QCPAxis* axis = m_plot->axisRect()->addAxis(QCPAxis::atLeft);
    if (!axis) {
        logError("Failed to create Y axis for signal: {}", key.toStdString());
        return false;
    }
    axis->setLabel(axisLabel(config));
    axis->setRange(config.yMin, config.yMax);
    // With show-all off a further signal starts with a hidden axis; its graph is still drawn,
    // scaled by that axis.
    axis->setVisible(m_showAllAxes && config.visible);
    axis->setSelectableParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
    axis->setTickLabelRotation(0);

    QCPGraph* graph = m_plot->addGraph(m_plot->xAxis, axis);
    graph->setName(config.name);
    graph->setPen(QPen(config.color));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setSelectable(QCP::stMultipleDataRanges);

    // Must be read before the insertion below, after which the map is never empty.
    const bool first = m_signalEntries.empty();
    m_signalEntries[key] = SignalEntry{graph, config, axis};
    // The first signal takes the place of the default Y axis, so its axis is shown even when
    // show-all is off.
    if (first) {
        axis->setVisible(true);
        setDefaultAxisVisible(false);
    }
    replot();
    logInfo("{} Y-axis created with range [{:.3f}, {:.3f}]", config.name.toStdString(), config.yMin, config.yMax);
    return true;
}

bool RtPlot::removeSignal(int messageId, const QString& signalName) {
    const QString key = PlotConfig::signalKey(static_cast<uint32_t>(messageId), signalName);
    const auto it = m_signalEntries.find(key);
    if (it == m_signalEntries.end()) {
        logError("Signal not found: {}", key.toStdString());
        return false;
    }
    // The graph goes before the axis it is drawn against, and the entry goes last because it
    // supplies both pointers. updateAxisVisibility runs after the erase so that it can pick
    // another axis or, with no signal left, bring the default one back.
    m_plot->removeGraph(it->second.graph);
    m_plot->axisRect()->removeAxis(it->second.axis);
    m_signalEntries.erase(it);
    updateAxisVisibility();
    replot();
    logInfo("Signal removed successfully: {}", key.toStdString());
    return true;
}

void RtPlot::appendBatch(const SignalDataBatch& batch) {
    struct Group {
        QVector<double> times;
        QVector<double> values;
    };
    // Grouped by key in order of first appearance, so each graph gets one
    // addData call per batch.
    QHash<QString, int> groupIndex;
    // groupIndex maps a key to its position here. Points with keys A, B, A give groups[0] for A
    // with two samples and groups[1] for B with one.
    std::vector<std::pair<QString, Group>> groups;
    for (const SignalDataPoint& point : batch.points) {
        auto found = groupIndex.constFind(point.key);
        int index;
        if (found == groupIndex.constEnd()) {
            index = static_cast<int>(groups.size());
            groupIndex.insert(point.key, index);
            groups.emplace_back(point.key, Group{});
        } else {
            index = found.value();
        }
        groups[index].second.times.append(point.time);
        groups[index].second.values.append(point.value);
    }

    // Read once, so that every group of the batch is trimmed against the same limit.
    const int maxPoints = PlotConfig::instance().maxPoints.load();
    for (auto& [key, group] : groups) {
        const SignalEntry* entry = entryOf(key);
        if (!entry)
            continue; // a batch decoded before its signal was removed
        QCPGraph* graph = entry->graph;
        // Trimming comes before the append and counts the incoming points, so room is made for
        // them in advance.
        trimPoints(graph, graph->dataCount(), group.times.size(), maxPoints);
        // Samples of one identifier from two devices, or after a time reset,
        // can arrive out of order: a group declared sorted that is not would
        // draw wrong lines and trim the wrong points.
        const bool sorted = std::is_sorted(group.times.cbegin(), group.times.cend());
        graph->addData(group.times, group.values, sorted);
    }
}

void RtPlot::trimPoints(QCPGraph* graph, int current, int incoming, int maxPoints) {
    if (current + incoming <= maxPoints)
        return;
    // Dropping a tenth at a time spares a trim on each batch. With maxPoints 10000, 9990 points
    // held and 20 incoming, the excess is 10 but n becomes 1000; roughly the next thousand points
    // then fit without another trim.
    const int n = std::max(current + incoming - maxPoints, maxPoints / 10);
    // Index n must exist for the lookup below; with n at or beyond current it would read past the
    // last point.
    if (n >= current)
        return;
    // Removal goes by time, not by index, so points sharing the time found at index n are treated
    // alike and the number removed can differ slightly from n.
    const double oldestKept = (graph->data()->constBegin() + n)->key;
    graph->data()->removeBefore(oldestKept);
}

std::vector<SelectedSignal> RtPlot::currentSignals() const {
    std::vector<SelectedSignal> result;
    result.reserve(m_signalEntries.size());
    for (const auto& [key, entry] : m_signalEntries)
        result.push_back(SelectedSignal{entry.config.messageId, entry.config.signalName});
    return result;
}

int RtPlot::remainingSignalSlots() const {
    return PlotConfig::instance().maxYAxis - static_cast<int>(m_signalEntries.size());
}

// The output arguments are written only when true is returned. A key whose signal has since been
// removed counts as no selection, because entryOf no longer finds it.
bool RtPlot::selectedSignal(int& messageId, QString& signalName) const {
    const QString key = m_selectedKey.trimmed();
    const SignalEntry* entry = key.isEmpty() ? nullptr : entryOf(key);
    if (!entry)
        return false;
    messageId = static_cast<int>(entry->config.messageId);
    signalName = entry->config.signalName;
    return true;
}

std::vector<const RtPlot::SignalEntry*> RtPlot::selectedAxisGroup() const {
    std::vector<const SignalEntry*> group;
    const SignalEntry* selected = entryOf(m_selectedKey);
    if (!selected)
        return group;
    if (!selected->config.merged) {
        group.push_back(selected);
        return group;
    }
    for (const auto& [key, entry] : m_signalEntries) {
        // Merged signals are tied together by an equal config.name, while signalName stays their
        // own. Changing the name of one merged entry therefore takes it out of its group.
        if (entry.config.merged && entry.config.name == selected->config.name)
            group.push_back(&entry);
    }
    return group;
}

AxisRangeInfo RtPlot::selectedAxisInfo() const {
    AxisRangeInfo info;
    info.name = m_selectedKey;
    const SignalEntry* selected = entryOf(m_selectedKey);
    if (!selected) {
        // With nothing selected the default Y axis is reported, its range standing in for the data
        // range as well.
        const QCPRange range = m_plot->yAxis->range();
        info.dataMin = info.axisLower = range.lower;
        info.dataMax = info.axisUpper = range.upper;
        return info;
    }
    info.axisLower = selected->axis->range().lower;
    info.axisUpper = selected->axis->range().upper;
    info.dataMin = Highest;
    info.dataMax = Lowest;
    // The data range spans the whole merged group, but the axis range above is that of the
    // selected entry alone.
    for (const SignalEntry* entry : selectedAxisGroup())
        widenByValues(entry->graph, info.dataMin, info.dataMax);
    return info;
}

AxisRangeInfo RtPlot::timeAxisInfo() const {
    AxisRangeInfo info;
    info.name = m_plot->xAxis->label();
    info.axisLower = m_plot->xAxis->range().lower;
    info.axisUpper = m_plot->xAxis->range().upper;
    if (m_signalEntries.empty()) {
        info.dataMin = info.axisLower;
        info.dataMax = info.axisUpper;
        return info;
    }
    info.dataMin = Highest;
    info.dataMax = Lowest;
    for (const auto& [key, entry] : m_signalEntries) {
        const auto& data = entry.graph->data();
        if (data->isEmpty())
            continue;
        // Graph data is kept sorted by time, so the first and last points give the extremes
        // without a scan.
        info.dataMin = std::min(info.dataMin, data->constBegin()->key);
        info.dataMax = std::max(info.dataMax, (data->constEnd() - 1)->key);
    }
    return info;
}

bool RtPlot::setSelectedAxisRange(double lower, double upper) {
    const auto group = selectedAxisGroup();
    if (group.empty()) {
        logWarning("Set range failed, there no Y axis selected.");
        return false;
    }
    for (const SignalEntry* entry : group)
        entry->axis->setRange(lower, upper);
    replot();
    return true;
}

bool RtPlot::adjustSelectedAxis() {
    // Checked first because selectedAxisInfo also answers without a selection, and its default
    // axis range must not be taken for signal data.
    if (!entryOf(m_selectedKey)) {
        logWarning("Adjust range failed, there no Y axis selected.");
        return false;
    }
    const AxisRangeInfo info = selectedAxisInfo();
    if (info.dataMin > info.dataMax)
        return true; // no points yet: the axis keeps its range
    // The margin keeps the range from collapsing: a signal constant at 5 gets 4.99 to 5.01 instead
    // of zero height.
    return setSelectedAxisRange(info.dataMin - 0.01, info.dataMax + 0.01);
}

void RtPlot::setTimeRange(double lower, double upper) {
    m_plot->xAxis->setRange(lower, upper);
    replot();
}

std::map<QString, SignalConfig> RtPlot::signalConfigs() const {
    std::map<QString, SignalConfig> configs;
    for (const auto& [key, entry] : m_signalEntries) {
        SignalConfig config = entry.config;
        // Ranges are taken from the axis because zooming and setSelectedAxisRange change only the
        // axis, leaving the stored config behind.
        config.yMin = entry.axis->range().lower;
        config.yMax = entry.axis->range().upper;
        configs.emplace(key, config);
    }
    return configs;
}

// Plotted signals that the map does not mention keep their settings. An empty map is refused.
bool RtPlot::applySignalConfigs(const std::map<QString, SignalConfig>& configs) {
    if (configs.empty())
        return false;
    for (const auto& [key, config] : configs) {
        auto it = m_signalEntries.find(key);
        if (it == m_signalEntries.end()) {
            logError("Y-axis update failed, unknown signal {}", key.toStdString());
            return false;
        }
        SignalEntry& entry = it->second;
        entry.config = config;
        entry.axis->setLabel(config.name);
        entry.axis->setRange(config.yMin, config.yMax);
        // Only provisional when show-all is off: updateAxisVisibility below then hides the axes
        // again except for one.
        entry.axis->setVisible(config.visible);
        if (config.visible)
            entry.graph->addToLegend();
        else
            entry.graph->removeFromLegend();
        entry.graph->setPen(QPen(config.color));
        // Looked up after the legend change above, since a hidden signal has no legend item to
        // colour.
        if (QCPPlottableLegendItem* item = m_plot->legend->itemWithPlottable(entry.graph))
            item->setTextColor(config.color);
        // A merged signal keeps its graph name, so the legend still tells the members apart while
        // their axes carry the common name.
        if (!config.merged)
            entry.graph->setName(config.name);
    }
    updateAxisVisibility();
    replot();
    return true;
}

void RtPlot::setShowAllAxes(bool on) {
    if (m_signalEntries.empty())
        return;
    for (auto& [key, entry] : m_signalEntries)
        entry.axis->setVisible(on && entry.config.visible);
    // Has to be set before updateAxisVisibility, which returns early when the flag is on and
    // otherwise reduces the axes to a single one.
    m_showAllAxes = on;
    updateAxisVisibility();
    replot();
}

// With show-all off exactly one axis is chosen, in this order: the first visible merged signal,
// the selected signal if visible, then the first visible signal in key order. With no signals the
// default axis returns.
void RtPlot::updateAxisVisibility() {
    if (m_signalEntries.empty()) {
        setDefaultAxisVisible(true);
        return;
    }
    if (m_showAllAxes)
        return;
    for (auto& [key, entry] : m_signalEntries)
        entry.axis->setVisible(false);

    const SignalEntry* shown = nullptr;
    for (const auto& [key, entry] : m_signalEntries) {
        if (entry.config.merged && entry.config.visible) {
            shown = &entry;
            break;
        }
    }
    if (!shown) {
        const SignalEntry* selected = entryOf(m_selectedKey);
        if (selected && selected->config.visible)
            shown = selected;
    }
    if (!shown) {
        for (const auto& [key, entry] : m_signalEntries) {
            if (entry.config.visible) {
                shown = &entry;
                break;
            }
        }
    }
    if (!shown) {
        logWarning("Must show raw y-axis");
        return;
    }
    shown->axis->setVisible(true);
}

void RtPlot::setDefaultAxisVisible(bool on) {
    // The default axis and the legend exclude each other: the legend has entries to show only once
    // signals are plotted.
    m_plot->yAxis->setVisible(on);
    m_plot->legend->setVisible(!on);
}

void RtPlot::onUpdatePlot() {
    if (m_signalEntries.empty() || !m_autoScroll)
        return;
    const AxisRangeInfo info = timeAxisInfo();
    if (info.dataMax < info.dataMin)
        return; // no point yet
    // Puts the newest sample of all graphs at the right edge. With a window of 10 s and the newest
    // sample at 25 s the axis shows 15 to 25; at 3 s it shows -7 to 3.
    m_plot->xAxis->setRange(info.dataMax - PlotConfig::instance().timeWindow, info.dataMax);
    replot();
}

} // namespace RealTimePlot

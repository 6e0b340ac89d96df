// The user-facing side of the real-time plot: selection, tooltip, wheel
// zoom, the clear and reset confirmations and the CSV export.

#include "plot/RtPlot.h"

#include "hxcommon/AtomicFile.h"
#include "hxcommon/UiPrompt.h"
#include "plot/PlotCsvExport.h"

#include <qcustomplot.h>

#include <QToolTip>

namespace RealTimePlot {

namespace {
// Checks the same two parts the constructor and addSignal make selectable, the axis line and its
// tick labels.
bool axisPartSelected(const QCPAxis* axis) {
    const QCPAxis::SelectableParts parts = axis->selectedParts();
    return parts.testFlag(QCPAxis::spAxis) || parts.testFlag(QCPAxis::spTickLabels);
}
} // namespace

// Makes legend item, graph and axis agree on one chosen signal and deselects the others. An
// unknown key changes nothing. m_selectedKey is not written here; onSelectionChanged sets it
// before calling.
bool RtPlot::selectSignal(const QString& key) {
    if (!entryOf(key))
        return false;
    for (auto& [entryKey, entry] : m_signalEntries) {
        const bool chosen = entryKey == key;
        if (QCPPlottableLegendItem* item = m_plot->legend->itemWithPlottable(entry.graph))
            item->setSelected(chosen);
        if (chosen) {
            // The selection is a range of point indices, so it covers the points held at this
            // moment.
            entry.graph->setSelection(QCPDataSelection(QCPDataRange(0, entry.graph->dataCount())));
            // The chosen axis is shown regardless of the show-all flag and its own visible
            // setting, so the user sees the scale of what is selected.
            entry.axis->setVisible(true);
        } else {
            entry.graph->setSelection(QCPDataSelection());
            entry.axis->setVisible(m_showAllAxes && entry.config.visible);
        }
    }
    return true;
}

void RtPlot::onSelectionChanged() {
    // The selection setters used below may signal a change themselves; the flag makes such a
    // nested call return at once.
    if (m_inSelectionChange)
        return;
    m_inSelectionChange = true;

    m_selectedKey.clear();
    for (const auto& [key, entry] : m_signalEntries) {
        const QCPPlottableLegendItem* item = m_plot->legend->itemWithPlottable(entry.graph);
        // A signal counts as selected through its legend item, its points or its axis. The item is
        // null for a signal taken out of the legend. If several signals qualify, the first in key
        // order wins and selectSignal clears the rest.
        if ((item && item->selected()) || !entry.graph->selection().isEmpty() || axisPartSelected(entry.axis)) {
            m_selectedKey = key;
            break;
        }
    }

    QCPAxisRect* rect = m_plot->axisRect();
    if (!m_selectedKey.trimmed().isEmpty()) {
        selectSignal(m_selectedKey);
    } else if (axisPartSelected(m_plot->xAxis)) {
        // Clicking either part of the time axis selects both, so line and labels are highlighted
        // together.
        m_plot->xAxis->setSelectedParts(QCPAxis::spAxis | QCPAxis::spTickLabels);
        if (m_wheelZoom) {
            rect->setRangeDrag(Qt::Horizontal);
            rect->setRangeZoom(Qt::Horizontal);
        }
    } else if (m_wheelZoom) {
        // With neither a signal nor the time axis selected, dragging and zooming work in both
        // directions again.
        rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    }
    replot();
    m_inSelectionChange = false;
}

void RtPlot::setWheelZoom(bool on) {
    // Besides saving work, this keeps the connection below single: connecting twice would run
    // onMouseWheel twice for each wheel step.
    if (on == m_wheelZoom)
        return;
    m_plot->setInteraction(QCP::iRangeDrag, on);
    m_plot->setInteraction(QCP::iRangeZoom, on);
    if (on)
        connect(m_plot, &QCustomPlot::mouseWheel, this, &RtPlot::onMouseWheel);
    else
        disconnect(m_plot, &QCustomPlot::mouseWheel, this, &RtPlot::onMouseWheel);
    m_wheelZoom = on;
}

void RtPlot::onMouseWheel(QWheelEvent* event) {
    if (!m_wheelZoom)
        return;
    // Otherwise the next refresh would set the time range anew and undo the zoom within half a
    // second.
    m_autoScroll = false;
    // The factors are reciprocal, 0.8 * 1.25 = 1, so one step forward and one back cancel out.
    // scaleRange works about the centre: 0.8 turns 0 to 10 into 1 to 9.
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    QCPAxisRect* rect = m_plot->axisRect();
    const auto group = selectedAxisGroup();
    if (group.empty()) {
        rect->setRangeZoom(Qt::Horizontal);
        m_plot->xAxis->scaleRange(factor);
    } else {
        rect->setRangeZoom(Qt::Vertical);
        // Scaling every axis of a merged group by the same factor keeps equal ranges equal.
        for (const SignalEntry* entry : group)
            entry->axis->scaleRange(factor);
    }
    replot();
}

// Describes only the first graph in key order that has a selection; without one, no tooltip is
// shown.
void RtPlot::showTooltip(QMouseEvent* event) {
    const double x = m_plot->xAxis->pixelToCoord(event->pos().x());
    for (const auto& [key, entry] : m_signalEntries) {
        if (entry.graph->selection().isEmpty())
            continue;
        const auto& data = entry.graph->data();
        if (data->isEmpty())
            return;
        // The last point before x, else the first point.
        auto it = data->findBegin(x, false); // the first point at or after x
        // With points at 1, 2 and 3 s, x = 2.4 finds 3 and steps back to 2. Past the last point
        // the search gives the end, and the step back is what makes it readable.
        if (it != data->constBegin())
            --it;
        const QString text = QStringLiteral("%1\nTime: %2 s\nValue: %3 %4")
                                 .arg(entry.config.name, QString::number(it->key, 'f', 3),
                                      QString::number(it->value, 'f', 3), entry.config.unit);
        QToolTip::showText(m_plot->mapToGlobal(event->pos()), text, m_plot);
        return;
    }
}

void RtPlot::clearData() {
    if (m_signalEntries.empty())
        return;
    const auto answer = Common::UiPrompt::question(m_plot, tr("Clear Confirmation"),
                                                   tr("Are you sure to clear the data?"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // Only the samples go. Graphs, axes and settings stay, so later batches continue on the same
    // signals.
    for (auto& [key, entry] : m_signalEntries)
        entry.graph->data()->clear();
    replot();
}

void RtPlot::resetAxes() {
    if (m_signalEntries.empty())
        return;
    const auto answer = Common::UiPrompt::question(m_plot, tr("Reset Confirmation"),
                                                   tr("Are you sure to reset all Y-Axis?"),
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    // Undoes merging: each axis gets its own signalName back, since name may be shared by a group,
    // and returns to minValue and maxValue instead of the adjustable yMin and yMax.
    for (auto& [key, entry] : m_signalEntries) {
        entry.config.merged = false;
        entry.axis->setLabel(entry.config.signalName);
        entry.axis->setRange(entry.config.minValue, entry.config.maxValue);
    }
    replot();
}

bool RtPlot::exportToCsv(const QString& filePath, const QString& sourceFile) {
    std::vector<CsvSignalColumn> columns;
    columns.reserve(m_signalEntries.size());
    for (const auto& [key, entry] : m_signalEntries) {
        CsvSignalColumn column;
        column.config = entry.config;
        const auto& data = entry.graph->data();
        column.times.reserve(data->size());
        column.values.reserve(data->size());
        // Exports what the graph still holds; samples already dropped by trimPoints are not in the
        // file.
        for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
            column.times.push_back(it->key);
            column.values.push_back(it->value);
        }
        columns.push_back(std::move(column));
    }
    QString reason;
    const Common::AtomicWriteResult result =
        Common::writeFileAtomically(filePath, formatPlotCsv(sourceFile, columns), &reason);
    if (result == Common::AtomicWriteResult::Ok)
        return true;
    // reason is used only for a failed write; a failed open reports the path alone. The user is
    // told here, before false goes back to the caller.
    const QString text = result == Common::AtomicWriteResult::OpenFailed
                             ? tr("Cannot open file for writing: %1").arg(filePath)
                             : tr("Failed to write file: %1 (%2)").arg(filePath, reason);
    Common::UiPrompt::warning(this, tr("Export Error"), text);
    return false;
}

} // namespace RealTimePlot

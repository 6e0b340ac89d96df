#pragma once
// Strip chart of the analysis window: one graph with a left Y axis of its
// own per plotted signal, over a shared time axis in seconds. Samples are
// appended in batches (never redrawing by themselves); a 500 ms refresh
// scrolls the time axis and draws. All of it runs on the GUI thread.

#include "dbc/ui/DbcMessageSelectDialog.h"
#include "plot/PlotRecords.h"

#include <QTimer>
#include <QWidget>
#include <limits>
#include <map>
#include <vector>

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QMouseEvent;
class QWheelEvent;

namespace RealTimePlot {

struct AxisRangeInfo {
    QString name;
    double dataMin = 0.0;
    double dataMax = 0.0;
    double axisLower = 0.0;
    double axisUpper = 0.0;
};

class RtPlot : public QWidget {
    Q_OBJECT
public:
    explicit RtPlot(QWidget* parent = nullptr);
    ~RtPlot() override;

    bool addSignal(const SignalConfig& config);
    bool removeSignal(int messageId, const QString& signalName);
    void appendBatch(const SignalDataBatch& batch);

    std::vector<SelectedSignal> currentSignals() const;
    int remainingSignalSlots() const;
    bool selectedSignal(int& messageId, QString& signalName) const;

    AxisRangeInfo selectedAxisInfo() const;
    AxisRangeInfo timeAxisInfo() const;
    bool setSelectedAxisRange(double lower, double upper);
    bool adjustSelectedAxis();
    void setTimeRange(double lower, double upper);

    std::map<QString, SignalConfig> signalConfigs() const;
    bool applySignalConfigs(const std::map<QString, SignalConfig>& configs);

    void setShowAllAxes(bool on);
    bool isShowAllAxes() const { return m_showAllAxes; }
    void setAutoScroll(bool on) { m_autoScroll = on; }
    bool isAutoScroll() const { return m_autoScroll; }
    void updateAxisVisibility();
    void setDefaultAxisVisible(bool on);

    // Removes at least a tenth of the limit at once, oldest first, when the
    // incoming points would take the graph over maxPoints.
    static void trimPoints(QCPGraph* graph, int current, int incoming, int maxPoints);

    // Interaction and export.
    bool selectSignal(const QString& key);
    void setWheelZoom(bool on);
    bool isWheelZoom() const { return m_wheelZoom; }
    void clearData();
    void resetAxes();
    bool exportToCsv(const QString& filePath, const QString& sourceFile);

    // For the window and for tests.
    QCustomPlot* customPlot() const { return m_plot; }
    QString selectedKey() const { return m_selectedKey; }
    QCPGraph* graphOf(const QString& key) const;
    QCPAxis* axisOf(const QString& key) const;

public slots:
    void onUpdatePlot();
    void onSelectionChanged();
    void onMouseWheel(QWheelEvent* event);
    void showTooltip(QMouseEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SignalEntry {
        QCPGraph* graph = nullptr;
        SignalConfig config;
        QCPAxis* axis = nullptr;
    };

    const SignalEntry* entryOf(const QString& key) const;
    // The selected entry and, when it is merged, every merged entry of its
    // name; empty when nothing plotted is selected.
    std::vector<const SignalEntry*> selectedAxisGroup() const;
    void replot();

    QCustomPlot* m_plot = nullptr;
    QTimer m_refreshTimer;
    bool m_showAllAxes = false;
    bool m_inSelectionChange = false;
    bool m_autoScroll = true;
    bool m_wheelZoom = false;
    QString m_selectedKey;
    std::map<QString, SignalEntry> m_signalEntries;
};

} // namespace RealTimePlot

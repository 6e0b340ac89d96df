#pragma once
// The live signal window of one bus (CAN with a DBC database, LIN with an
// LDF database): the real-time plot, the signal manager with the window's
// database and selection, and the processor that decodes received frames
// on its worker thread. Restores the selection when it opens, saves it when
// it closes, and deletes itself on close.

#include "dbc/ui/DbcMessageSelectDialog.h"
#include "vci/HxVciTypes.h"

#include <QMainWindow>
#include <vector>

class HxVciDeviceManager;
class QMenu;
class QPushButton;

namespace RealTimePlot {
class RtPlot;
class RtPlotSignalManager;
class RtPlotSignalProcessor;
} // namespace RealTimePlot

class HxSignalAnalysisWindow : public QMainWindow {
    Q_OBJECT
public:
    // windowType: 1 CAN, 5 LIN. Times come from `devices` (the process-wide
    // manager when null), which must outlive the window.
    HxSignalAnalysisWindow(uint8_t windowType, QWidget* parent = nullptr,
                           const HxVciDeviceManager* devices = nullptr);
    ~HxSignalAnalysisWindow() override;

    // GUI thread.
    void addSignal(uint32_t id, const QString& signalName);
    // A signal asked for by a decoded trace view, which decodes with
    // `databasePath`. When the window's own database lacks the signal and
    // nothing is plotted yet (no saved selection, or its file was not loaded
    // when the window opened), the window takes that file first. Signals
    // plotted from another file are kept: the status bar says what to load.
    void addSignal(uint32_t id, const QString& signalName, const QString& databasePath);
    bool addCanSignal(uint32_t id, const QString& signalName);
    bool addLinSignal(uint32_t id, const QString& signalName);
    // Any thread (the pump's): takes the batch's contents over.
    void appendMessages(std::vector<_HxVciMessage>& batch);

    uint8_t windowType() const { return m_windowType; }
    RealTimePlot::RtPlot* plot() const { return m_plot; }
    RealTimePlot::RtPlotSignalManager* manager() const { return m_manager; }
    RealTimePlot::RtPlotSignalProcessor* processor() const { return m_processor; }
    // The plot's context menu as it would open now (the caller owns it).
    QMenu* createContextMenu();
    // Saved signals still waiting for their database file (see restorePending).
    const std::vector<SelectedSignal>& pendingSignals() const { return m_pending; }
    // The DBC and LDF managers read their saved files in the background at
    // start-up: a window opened meanwhile finds its saved file not loaded
    // yet. Its saved signals wait (a close saves them again as they were),
    // and a timer tries again until the manager holds the file.
    void restorePending();

public slots:
    void onShowContextMenu(const QPoint& pos);
    void onShowConfig();
    void onImportFile();
    void onExportToCsv();
    void onAddSignal();
    void onRemoveSignal();
    void onRemoveSelectedSignal();
    void onAdjustSelectedSignal();
    void onEditYAxis();
    void onClearPlot();
    void onSetXAxisRange();
    void onSetYAxisRange();
    void onResetAxisRange();
    void onToggleVisibleYAxis(bool checked);
    void onToggleAutoScroll(bool checked);
    void onToggleZoomEnabled(bool checked);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    QWidget* setupToolbar();
    void removeSignalEverywhere(uint32_t id, const QString& signalName);
    bool hasDatabase() const;
    void addSavedSignal(const SelectedSignal& signal);
    void dropPending();
    QString importIconPath() const;

    const uint8_t m_windowType;
    QPushButton* m_showAxesButton = nullptr;
    QPushButton* m_autoScrollButton = nullptr;
    QPushButton* m_zoomButton = nullptr;
    RealTimePlot::RtPlot* m_plot = nullptr;
    RealTimePlot::RtPlotSignalManager* m_manager = nullptr;
    RealTimePlot::RtPlotSignalProcessor* m_processor = nullptr;
    std::vector<SelectedSignal> m_pending;
    class QTimer* m_pendingTimer = nullptr;
};

#pragma once
// Connects a signal-analysis window to the main window helper's pump: the
// helper asks for the window, hands it the drained batches and forwards the
// trace views' "add this signal" requests.
//
// Batches go straight to the window's processor, never through the window
// object: the helper lets go of a link only when the window's destruction has
// begun, and until then a drain may still be under way. The processor is
// stopped by then and outlives the window by one event-loop pass, so such a
// batch is dropped. The link itself is deleted one event-loop pass after the
// window, when no drain can be using it any more.

#include "app/HXMasterWindowHelper.h"

#include <QObject>

class HxSignalAnalysisWindow;
class HxVciDeviceManager;
namespace RealTimePlot {
class RtPlotSignalProcessor;
}

class HxSignalAnalysisLink : public QObject, public HxAnalysisWindowLink {
    Q_OBJECT
public:
    // The factory for HxMasterWindowHelper::setAnalysisWindowFactory. Times
    // come from `devices` (the process-wide manager when null), which must
    // outlive the windows.
    static HxMasterWindowHelper::AnalysisWindowFactory factory(const HxVciDeviceManager* devices = nullptr);

    // Makes the window (windowType 1 CAN, 5 LIN) and a link that follows it.
    static HxSignalAnalysisLink* create(uint8_t windowType, QWidget* parent, const HxVciDeviceManager* devices);

    QWidget* window() override;
    void appendMessages(std::vector<_HxVciMessage>& batch) override;
    void addSignal(uint32_t id, const QString& signalName) override;
    void addSignalFromView(uint32_t id, const QString& signalName, const QString& databasePath) override;

    HxSignalAnalysisWindow* analysisWindow() const { return m_window; }

private:
    explicit HxSignalAnalysisLink(HxSignalAnalysisWindow* window);

    HxSignalAnalysisWindow* const m_window;
    RealTimePlot::RtPlotSignalProcessor* const m_processor;
};

/*
 * Lets the pump drive a plot window through two fixed pointers: batches go to the processor,
 * signal requests to the window.
 */
#include "app/HxSignalAnalysisLink.h"

#include "plot/HxSignalAnalysisWindow.h"
#include "plot/RtPlotSignalProcessor.h"

HxMasterWindowHelper::AnalysisWindowFactory HxSignalAnalysisLink::factory(const HxVciDeviceManager* devices) {
    // Captures only the pointer, so the manager must still exist at every later call.
    return [devices](uint8_t windowType, QWidget* parent) -> HxAnalysisWindowLink* {
        return create(windowType, parent, devices);
    };
}

HxSignalAnalysisLink* HxSignalAnalysisLink::create(uint8_t windowType, QWidget* parent,
                                                   const HxVciDeviceManager* devices) {
    // The link has no parent; the window's destroyed signal is what frees it.
    return new HxSignalAnalysisLink(new HxSignalAnalysisWindow(windowType, parent, devices));
}

// The window must not be null: its processor is fetched now, while the window is whole, so that
// appendMessages need never touch it.
HxSignalAnalysisLink::HxSignalAnalysisLink(HxSignalAnalysisWindow* window)
    : m_window(window), m_processor(window->processor()) {
    // Queued by deleteLater: the helper detaches the window while it is
    // destroyed, and a drain that still holds this link finishes first.
    connect(m_window, &QObject::destroyed, this, &QObject::deleteLater);
}

QWidget* HxSignalAnalysisLink::window() {
    return m_window;
}

void HxSignalAnalysisLink::appendMessages(std::vector<_HxVciMessage>& batch) {
    m_processor->pushMessages(batch);
}

void HxSignalAnalysisLink::addSignal(uint32_t id, const QString& signalName) {
    m_window->addSignal(id, signalName);
}

void HxSignalAnalysisLink::addSignalFromView(uint32_t id, const QString& signalName, const QString& databasePath) {
    m_window->addSignal(id, signalName, databasePath);
}

#pragma once
// The main window's working partner:
// - the UI message pump: device receive threads queue CAN and LIN batches,
//   two periodic drivers drain them every 10 ms into the open trace views and
//   the bus's signal-analysis window;
// - device status changes re-posted to the GUI thread as sigVciStatusChanged,
//   starting and stopping the drivers and opening a first view per bus;
// - a device whose link failed on its own: a non-modal notice naming the
//   device and the reason, and a line in the status area of each view that
//   carried its channels, until a channel of the device opens again;
// - the trace views in the MDI area (at most four, titled and tiled by rule),
//   the analysis windows and the DCU test windows.
//
// Windows of later subsystems are attached through factories: until one is
// set, asking for that window does nothing but log.
//
// No window is served once its destruction has begun: a view leaves the list
// under the write lock when its teardown starts, an analysis window is
// detached under its own write lock before Qt deletes it. Both locks wait for
// a hand-off in progress.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hxcommon/ReadWriteLock.h"
#include "monitor/HxVciDropReport.h"
#include "vci/HxVciLogThrottle.h"
#include "vci/HxVciMessageQueue.h"
#include "vci/HxVciTypes.h"

class HxVciBaseViewWindow;
class HxVciConfigManager;
class HxVciDeviceManager;
class QMdiArea;
class QMessageBox;
struct HXMasterWindowForm;
namespace Common {
class HeartbeatManager;
}

// What the pump needs of a signal-analysis window.
class HxAnalysisWindowLink {
public:
    virtual ~HxAnalysisWindowLink() = default;
    virtual QWidget* window() = 0;
    // Takes the batch's contents over (the caller's vector is left empty).
    // Driver thread.
    virtual void appendMessages(std::vector<_HxVciMessage>& batch) = 0;
    virtual void addSignal(uint32_t id, const QString& signalName) = 0;
    // A signal from a decoded trace view that decodes with `databasePath`;
    // a window without that view's database may take the file first.
    virtual void addSignalFromView(uint32_t id, const QString& signalName, const QString& databasePath) {
        (void)databasePath;
        addSignal(id, signalName);
    }
};

class HxMasterWindowHelper : public QWidget {
    Q_OBJECT
public:
    static constexpr int DriverIntervalMs = 10;
    static constexpr size_t QueueInitialCapacity = 2000;
    static constexpr size_t DrainBatch = 2000;
    static constexpr size_t DefaultQueueLimit = HxVciMessageQueue::DefaultLimit;
    static constexpr int MaxViews = 4;

    using ViewFactory = std::function<HxVciBaseViewWindow*(uint8_t windowType, QWidget* parent)>;
    using AnalysisWindowFactory = std::function<HxAnalysisWindowLink*(uint8_t windowType, QWidget* parent)>;
    using DcuWindowFactory = std::function<QWidget*(QWidget* parent)>;

    explicit HxMasterWindowHelper(QWidget* parent = nullptr);
    // Tests pass their own manager and store, and may lower the queue limit.
    HxMasterWindowHelper(QWidget* parent, HxVciDeviceManager& manager, HxVciConfigManager& store,
                         size_t queueLimit = DefaultQueueLimit);
    ~HxMasterWindowHelper() override;

    // Takes the MDI area the views live in and registers the status, CAN and
    // LIN callbacks with the device manager, in that order.
    void initialize(QMdiArea* area);
    // The main window's form: hides the menu bar, makes the device button
    // not checkable, gives each drop-down tool button its menu, then
    // initialize() with the form's view area.
    void initializeForm(HXMasterWindowForm& form);

    void setViewFactory(ViewFactory factory) { m_viewFactory = std::move(factory); }
    void setAnalysisWindowFactory(AnalysisWindowFactory factory) { m_analysisFactory = std::move(factory); }
    void setDcuWindowFactory(DcuWindowFactory factory) { m_dcuFactory = std::move(factory); }
    // The clock of the pump's warnings ("queue is full", one per 5 s and bus;
    // "buffer may be full", the first in full, then one count per second);
    // tests set their own before traffic starts.
    void setDropWarningClock(const HxVciDropReport::Clock& clock);

    // Device receive threads.
    void onCanMessages(const std::vector<_HxVciMessage>& batch);
    void onLinMessages(const std::vector<_HxVciMessage>& batch);
    // Device or GUI thread: re-posted to the GUI thread.
    void onStatus(int deviceIndex, uint8_t cmd);

    // Driver threads (public for tests that drive a pass by hand).
    void drainCanMessages();
    void drainLinMessages();

    // GUI thread.
    HxVciBaseViewWindow* openViewWindow(uint8_t windowType);
    void tileViewWindows();
    void renameViewWindows();
    void closeAllViewWindows();
    void showSignalAnalysisWindow(uint8_t windowType);
    void openDcuTestWindow(uint8_t windowType);
    void shutdown();

    std::vector<HxVciBaseViewWindow*> viewWindows() const;
    bool isCanDriverRunning() const;
    bool isLinDriverRunning() const;
    size_t canQueued() const { return m_canQueue.sizeApprox(); }
    size_t linQueued() const { return m_linQueue.sizeApprox(); }
    uint64_t canDropped() const { return m_canQueue.droppedCount(); }
    uint64_t linDropped() const { return m_linQueue.droppedCount(); }
    HxAnalysisWindowLink* analysisWindow(uint8_t windowType) const;
    // The open notice of a lost link of that device; null when none.
    QMessageBox* linkLostNotice(int deviceIndex) const;

signals:
    void sigVciStatusChanged(int deviceIndex, uint8_t cmd);
    void sigClearViewWindow(uint8_t windowType);

public slots:
    void handleVciStatus(int deviceIndex, uint8_t cmd);
    void onCloseViewWindow(HxVciBaseViewWindow* viewWindow);
    void onAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName);
    // The request of a decoded view, with the database file it decodes with.
    void onAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName, QString databasePath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct BusPump;
    void enqueue(BusPump& bus, const std::vector<_HxVciMessage>& batch);
    void dispatchToViews(uint8_t windowType, std::vector<_HxVciMessage>& batch, BusPump& bus);
    // False when the view was not listed.
    bool removeView(HxVciBaseViewWindow* view);
    void afterViewRemoved();
    void detachAnalysisWindow(QObject* window);
    std::vector<class QMdiSubWindow*> liveSubWindows() const;
    BusPump& busOf(uint8_t windowType);
    void reportLinkLoss(int deviceIndex);
    // Whether the live sub-windows stand where tiling an area of that size
    // put them.
    bool isTiledFor(const QSize& areaSize) const;
    void clearLinkLoss(int deviceIndex);

    HxVciDeviceManager& m_manager;
    HxVciConfigManager& m_store;
    QPointer<QMdiArea> m_area;

    mutable Common::ReadWriteLock m_viewLock;
    std::vector<HxVciBaseViewWindow*> m_viewWindows;

    // Guards both analysis slots; the drains call a window under its read side.
    mutable Common::ReadWriteLock m_analysisLock;

    HxVciMessageQueue m_canQueue;
    HxVciMessageQueue m_linQueue;
    std::unique_ptr<BusPump> m_can;
    std::unique_ptr<BusPump> m_lin;

    // Full drain batches: under a steady flood every tick has some, so the
    // line is kept to one count a second. Replaced only before traffic.
    std::unique_ptr<HxVciLogThrottle> m_fullDrainLog;

    ViewFactory m_viewFactory;
    AnalysisWindowFactory m_analysisFactory;
    DcuWindowFactory m_dcuFactory;
    bool m_callbacksRegistered = false;
    std::map<int, QPointer<QMessageBox>> m_linkNotices; // by device index
};

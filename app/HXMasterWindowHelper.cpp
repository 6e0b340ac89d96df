/*
 * Moves device traffic to the trace and analysis windows and manages those windows in the MDI
 * area. Manager callbacks put message batches into one bounded queue per bus; a heartbeat driver
 * per bus drains its queue into the matching views and then into the analysis window. Status
 * events take another path: they are queued to the helper's own thread, where they start or stop
 * drivers, open views and show link-loss notices. Two locks guard what the drains share with the
 * window code, one for the view list and one for the analysis links. Call initialize before
 * traffic is expected and shutdown before the devices go away.
 */
#include "app/HXMasterWindowHelper.h"

#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

#include "app/HXMasterWindowForm.h"
#include "common/log/HxLog.h"
#include "hxcommon/HeartbeatManager.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDevice.h"
#include "vci/HxVciDeviceManager.h"

namespace {

// Given to the sub-window frame and not to the view inside it.
const char* const SubWindowStyle = "QMdiSubWindow {    background: transparent;    background-color: #f0f0f0;    "
                                   "border: 1px solid #cccccc;}QMdiSubWindow::title {    background: transparent;    "
                                   "background-color: #f0f0f0;}";

// The number comes from the caller and counts across types: a CAN view followed by a LIN view
// gives "View1 For CAN" and "View2 For LIN".
QString viewTitle(uint8_t windowType, int number) {
    switch (windowType) {
    case HxVciWindowCan: return QStringLiteral("View%1 For CAN").arg(number);
    case HxVciWindowLin: return QStringLiteral("View%1 For LIN").arg(number);
    case HxVciWindowDbc: return QStringLiteral("View%1 For DBC").arg(number);
    case HxVciWindowLdf: return QStringLiteral("View%1 For LDF").arg(number);
    default: return QStringLiteral("View%1").arg(number);
    }
}

// Where tiling puts `count` sub-windows in an area of w x h; empty for 0 or
// more than four.
std::vector<QRect> tileGeometry(size_t count, int w, int h) {
    // Integer halves, so an odd size leaves one pixel uncovered: a width of 1001 gives two tiles
    // of 500.
    const int hw = w / 2;
    const int hh = h / 2;
    // Three windows give one full-height tile on the left and two stacked on the right. In an area
    // of 1000 x 600 that is (0,0) 500 x 600, (500,0) 500 x 300 and (500,300) 500 x 300.
    switch (count) {
    case 1: return {QRect(0, 0, w, h)};
    case 2: return {QRect(0, 0, w, hh), QRect(0, hh, w, hh)};
    case 3: return {QRect(0, 0, hw, h), QRect(hw, 0, hw, hh), QRect(hw, hh, hw, hh)};
    case 4: return {QRect(0, 0, hw, hh), QRect(hw, 0, hw, hh), QRect(0, hh, hw, hh), QRect(hw, hh, hw, hh)};
    default: return {};
    }
}

} // namespace

// Everything one bus needs to get from queue to windows. CAN and LIN each have their own, so one
// bus's backlog does not use up the other's queue.
struct HxMasterWindowHelper::BusPump {
    BusPump(HxVciMessageQueue& q, uint8_t type, const char* busName) : queue(q), windowType(type), name(busName) {
        // Created idle; it runs once a channel of its bus is reported open.
        driver = std::make_unique<Common::HeartbeatManager>(DriverIntervalMs);
        // Reserved up front so that filling a batch need not allocate while traffic is running.
        buffer.reserve(DrainBatch);
    }
    // Refers to a queue owned by the helper, so the pump must not be used after the helper's
    // queues are gone.
    HxVciMessageQueue& queue;
    const uint8_t windowType;
    const char* const name;
    std::unique_ptr<Common::HeartbeatManager> driver;
    std::vector<_HxVciMessage> buffer; // driver thread only
    HxAnalysisWindowLink* analysis = nullptr; // under m_analysisLock
    // The window object of `analysis`, kept apart: once its destruction has
    // begun the link must not be called, not even to ask for its window.
    QObject* analysisObject = nullptr; // under m_analysisLock
    // Counts refused messages and decides when a total is due for the log.
    HxVciDropReport drops;
};

// Normal use runs on the shared manager and configuration store; the longer constructor lets a
// caller supply its own, along with a queue limit.
HxMasterWindowHelper::HxMasterWindowHelper(QWidget* parent)
    : HxMasterWindowHelper(parent, HxVciDeviceManager::getInstance(), HxVciConfigManager::getInstance()) {}

HxMasterWindowHelper::HxMasterWindowHelper(QWidget* parent, HxVciDeviceManager& manager, HxVciConfigManager& store,
                                           size_t queueLimit)
    : QWidget(parent),
      m_manager(manager),
      m_store(store),
      m_canQueue(QueueInitialCapacity, queueLimit),
      m_linQueue(QueueInitialCapacity, queueLimit),
      m_can(std::make_unique<BusPump>(m_canQueue, HxVciWindowCan, "CAN")),
      m_lin(std::make_unique<BusPump>(m_linQueue, HxVciWindowLin, "LIN")),
      m_fullDrainLog(std::make_unique<HxVciLogThrottle>()) {
    // Wired before any start, so a driver never runs without its drain function.
    m_can->driver->setCallback([this] { drainCanMessages(); });
    m_lin->driver->setCallback([this] { drainLinMessages(); });
}

// Shuts down from the source onwards: first the callbacks that fill the queues, then the drivers
// that empty them, and last the links the drains use.
HxMasterWindowHelper::~HxMasterWindowHelper() {
    // False if initialize never ran or shutdown has already cleared them; the manager's callbacks
    // are then left alone, as they may not be this helper's.
    if (m_callbacksRegistered) {
        m_manager.setStatusCallback(nullptr);
        m_manager.setCanCallback(nullptr);
        m_manager.setLinCallback(nullptr);
    }
    m_can->driver->stop();
    m_lin->driver->stop();
    m_fullDrainLog->flushAll();
    Common::WriteLocker lock(m_analysisLock);
    m_can->analysis = nullptr;
    m_lin->analysis = nullptr;
    m_can->analysisObject = nullptr;
    m_lin->analysisObject = nullptr;
}

// Replaces the throttle that the CAN drain uses without a lock, so call it before a driver is
// started.
void HxMasterWindowHelper::setDropWarningClock(const HxVciDropReport::Clock& clock) {
    m_can->drops.setClock(clock);
    m_lin->drops.setClock(clock);
    m_fullDrainLog = std::make_unique<HxVciLogThrottle>(clock);
}

// A null area is accepted: traffic and status still work, but openViewWindow then returns null and
// tiling does nothing.
void HxMasterWindowHelper::initialize(QMdiArea* area) {
    m_area = area;
    if (m_area) {
        // Without this option Qt maximises the next sub-window when it is activated in place of a
        // maximised one, which would undo the tiling.
        m_area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
        // Lets eventFilter see the area's resizes and re-tile.
        m_area->installEventFilter(this);
    }
    // The three callbacks capture this, so they have to be cleared before the helper goes away;
    // m_callbacksRegistered remembers that duty.
    m_manager.setStatusCallback([this](int deviceIndex, uint8_t cmd) { onStatus(deviceIndex, cmd); });
    m_manager.setCanCallback([this](const std::vector<_HxVciMessage>& batch) { onCanMessages(batch); });
    m_manager.setLinCallback([this](const std::vector<_HxVciMessage>& batch) { onLinMessages(batch); });
    m_callbacksRegistered = true;
}

// Joins the form's buttons to its menus and then takes over the view area, so setupUi must have
// run. setMenu passes no ownership; the hidden menu bar keeps the menus alive.
void HxMasterWindowHelper::initializeForm(HXMasterWindowForm& form) {
    form.menuBar->hide();
    form.toolVCIDevice->setCheckable(false);
    form.toolVCIView->setMenu(form.menuVCI_View);
    form.toolVCISend->setMenu(form.menuVCI_Send);
    form.toolVCIAnalysis->setMenu(form.menuVCI_Analysis);
    form.toolVCIDiagnose->setMenu(form.menuVCI_Diagnose);
    form.toolVCITester->setMenu(form.menuVCI_Test);
    form.toolVCITools->setMenu(form.menuVCI_Tools);
    form.toolVCISettings->setMenu(form.menuVCI_Settings);
    initialize(form.areaVCI);
}

// Any type that is not a LIN one falls to the CAN pump, so there is no failure case.
HxMasterWindowHelper::BusPump& HxMasterWindowHelper::busOf(uint8_t windowType) {
    return isLinWindowType(windowType) ? *m_lin : *m_can;
}

// ---- the pump -------------------------------------------------------------

void HxMasterWindowHelper::onCanMessages(const std::vector<_HxVciMessage>& batch) {
    enqueue(*m_can, batch);
}

void HxMasterWindowHelper::onLinMessages(const std::vector<_HxVciMessage>& batch) {
    enqueue(*m_lin, batch);
}

// Fills the queue from the manager's callbacks while the driver empties it. It does not touch
// windows, which keeps the caller from waiting on them.
void HxMasterWindowHelper::enqueue(BusPump& bus, const std::vector<_HxVciMessage>& batch) {
    // With the driver stopped nobody would drain the queue, so the batch is discarded and not
    // counted as a drop.
    if (batch.empty() || !bus.driver->isRunning())
        return;
    // A refusal counts the whole batch as dropped, so the size added below is batch.size().
    if (bus.queue.enqueueBulk(batch.data(), batch.size()))
        return;
    // Refused: the queue holds its limit already (or memory ran out).
    if (const uint64_t dropped = bus.drops.add(batch.size()))
        logWarning("UI {} message queue is full ({} messages waiting): dropped {} messages", bus.name,
                   bus.queue.sizeApprox(), dropped);
}

// Keeps going until the queue is empty. If two and a half batches are waiting and nothing new
// arrives, it dispatches three times, reports two full batches and stops at the fourth, empty
// dequeue.
void HxMasterWindowHelper::drainCanMessages() {
    static const std::string fullBatch = "UI message buffer may be full, continuing to drain...";
    for (;;) {
        const size_t taken = m_canQueue.dequeueBulk(m_can->buffer, DrainBatch);
        if (taken == 0)
            break;
        dispatchToViews(HxVciWindowCan, m_can->buffer, *m_can);
        // Cleared after each dispatch, so the next round starts without messages that were already
        // delivered.
        m_can->buffer.clear();
        // A full batch suggests that more is waiting. The report goes through the throttle, since
        // a busy bus could hit this on many rounds in a row.
        if (taken == DrainBatch)
            m_fullDrainLog->report(Common::LogWarning, fullBatch, [] { return fullBatch; });
    }
    m_fullDrainLog->flush();
}

// Takes at most one batch per heartbeat, unlike the CAN drain; whatever is left waits for the next
// one.
void HxMasterWindowHelper::drainLinMessages() {
    if (m_linQueue.dequeueBulk(m_lin->buffer, DrainBatch) == 0)
        return;
    dispatchToViews(HxVciWindowLin, m_lin->buffer, *m_lin);
    m_lin->buffer.clear();
}

// Runs on the drain path, so it touches windows just through appendMessages and under the matching
// lock. The view lock is released before the analysis lock is taken, so the two are never held
// together here.
void HxMasterWindowHelper::dispatchToViews(uint8_t windowType, std::vector<_HxVciMessage>& batch, BusPump& bus) {
    if (batch.empty())
        return;
    {
        Common::ReadLocker lock(m_viewLock);
        for (HxVciBaseViewWindow* view : m_viewWindows)
            if (view && view->matchesBusType(windowType))
                view->appendMessages(batch);
    }
    // Last: the analysis window takes the batch over.
    Common::ReadLocker lock(m_analysisLock);
    if (bus.analysis) {
        bus.analysis->appendMessages(batch);
        // The analysis window may have kept the buffer's storage and left a smaller one behind, so
        // the reserve made at construction is restored for the next drain.
        if (batch.capacity() < DrainBatch)
            batch.reserve(DrainBatch);
    }
}

// ---- status ---------------------------------------------------------------

void HxMasterWindowHelper::onStatus(int deviceIndex, uint8_t cmd) {
    // Always queued, also from the GUI thread: the caller may hold device
    // locks that the handlers would need.
    QMetaObject::invokeMethod(
        this, [this, deviceIndex, cmd] { handleVciStatus(deviceIndex, cmd); }, Qt::QueuedConnection);
}

// Reached through the queued call in onStatus. Listeners of sigVciStatusChanged are told first,
// before any driver or view changes.
void HxMasterWindowHelper::handleVciStatus(int deviceIndex, uint8_t cmd) {
    emit sigVciStatusChanged(deviceIndex, cmd);
    if (cmd == HxVciStatusDeviceClosed)
        reportLinkLoss(deviceIndex);
    else if (cmd == HxVciStatusCanOpened || cmd == HxVciStatusLinOpened)
        clearLinkLoss(deviceIndex);

    // Views are cleared just when a driver goes from stopped to running. A second channel opening
    // on a running bus leaves the recorded trace in place.
    auto startDriver = [this](BusPump& bus) {
        if (!bus.driver->isRunning() && bus.driver->start(0))
            emit sigClearViewWindow(bus.windowType);
    };
    switch (cmd) {
    case HxVciStatusCanOpened:
        startDriver(*m_can);
        break;
    case HxVciStatusCanClosed:
        // One driver serves the bus as a whole, so closing a channel must not stop it while the
        // store still reports another one open.
        if (!m_store.hasOpenCanChannel(-1))
            m_can->driver->stop();
        break;
    case HxVciStatusLinOpened:
        startDriver(*m_lin);
        break;
    case HxVciStatusLinClosed:
        if (!m_store.hasOpenLinChannel(-1))
            m_lin->driver->stop();
        break;
    default:
        return;
    }
    if (cmd != HxVciStatusCanOpened && cmd != HxVciStatusLinOpened)
        return;
    // An opened channel asks for a plain CAN or LIN view, but a view that already matches that bus
    // is enough.
    const uint8_t family = cmd == HxVciStatusCanOpened ? HxVciWindowCan : HxVciWindowLin;
    bool hasView = false;
    {
        // The lock ends with this block because openViewWindow takes the same lock for writing;
        // holding it across that call would block the thread on itself.
        Common::ReadLocker lock(m_viewLock);
        hasView = std::any_of(m_viewWindows.begin(), m_viewWindows.end(),
                              [family](HxVciBaseViewWindow* v) { return v && v->matchesBusType(family); });
    }
    if (!hasView)
        openViewWindow(family);
}

// A device closes itself after its link failed; the button going back to
// "Open" was the only sign of it. Closed by the user, it has no loss to tell.
void HxMasterWindowHelper::reportLinkLoss(int deviceIndex) {
    // The shared pointer keeps the device alive while its loss is read, even if the manager lets
    // go of it.
    const std::shared_ptr<HxVciDevice> device = m_manager.getDevice(deviceIndex);
    if (!device)
        return;
    const HxVciDevice::LinkLoss loss = device->takeLinkLoss();
    if (loss.reason.empty())
        return;
    const QString reason = QString::fromStdString(loss.reason);
    const QString line = tr("Device%1 link lost: %2").arg(deviceIndex).arg(reason);
    // Works on a copy of the list, so the view lock is not held while the views are called.
    for (HxVciBaseViewWindow* view : viewWindows()) {
        const HxVciChannelFilter filter = view->deviceFilter();
        const auto accepted = filter.find(deviceIndex);
        // A loss lists pairs of protocol and channel, and a protocol other than LIN counts as CAN.
        // If Device0 lost LIN channel 1, a LIN view whose filter for device 0 contains 1 gets the
        // line; a CAN view, or a LIN view filtering on channel 0 alone, does not.
        const bool carried = std::any_of(loss.channels.begin(), loss.channels.end(), [&](const std::pair<int, int>& c) {
            const uint8_t family = c.first == HxVciProtocolLin ? HxVciWindowLin : HxVciWindowCan;
            return view->matchesBusType(family) && accepted != filter.end() && accepted->second.count(c.second);
        });
        if (carried)
            view->setLinkNotice(deviceIndex, line);
    }

    const QString text = tr("The link to Device%1 ended: %2\n\nIts channels are closed. "
                            "Open the device again from Device Settings.")
                             .arg(deviceIndex)
                             .arg(reason);
    // One box per device. The QPointer turns null when the box deletes itself on closing, so a
    // later loss creates a new box, while one still open is reused.
    QPointer<QMessageBox>& notice = m_linkNotices[deviceIndex];
    if (!notice) {
        // Not modal: nothing waits for it, and traffic of other devices goes on.
        notice = new QMessageBox(QMessageBox::Warning, tr("Link lost"), text, QMessageBox::Ok,
                                 parentWidget() ? parentWidget() : this);
        notice->setWindowModality(Qt::NonModal);
        notice->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Needed for a reused box, which still shows the reason of the previous loss.
    notice->setText(text);
    notice->show();
    notice->raise();
}

// Opening a channel on either bus ends the notice for the whole device. An empty text goes to
// every listed view, including those that never showed a notice.
void HxMasterWindowHelper::clearLinkLoss(int deviceIndex) {
    for (HxVciBaseViewWindow* view : viewWindows())
        view->setLinkNotice(deviceIndex, QString());
    const auto it = m_linkNotices.find(deviceIndex);
    if (it == m_linkNotices.end())
        return;
    // Null if the user has already dismissed the box; just the map entry is left to remove.
    if (it->second)
        it->second->close();
    m_linkNotices.erase(it);
}

// Null both for a device without a notice and for one whose box was closed and deleted.
QMessageBox* HxMasterWindowHelper::linkLostNotice(int deviceIndex) const {
    const auto it = m_linkNotices.find(deviceIndex);
    return it == m_linkNotices.end() ? nullptr : it->second.data();
}

bool HxMasterWindowHelper::isCanDriverRunning() const {
    return m_can->driver->isRunning();
}

bool HxMasterWindowHelper::isLinDriverRunning() const {
    return m_lin->driver->isRunning();
}

// ---- views ----------------------------------------------------------------

std::vector<HxVciBaseViewWindow*> HxMasterWindowHelper::viewWindows() const {
    // Returns a copy taken under the lock, so callers can loop and call views without blocking a
    // drain or a removal.
    Common::ReadLocker lock(m_viewLock);
    return m_viewWindows;
}

// Sub-windows that count for the view limit and for tiling, in creation order so that a window
// keeps its place when a later one is added.
std::vector<QMdiSubWindow*> HxMasterWindowHelper::liveSubWindows() const {
    std::vector<QMdiSubWindow*> live;
    if (!m_area)
        return live;
    const auto listed = viewWindows();
    for (QMdiSubWindow* sub : m_area->subWindowList(QMdiArea::CreationOrder)) {
        // A sub-window whose view is tearing down is on its way out.
        auto* view = qobject_cast<HxVciBaseViewWindow*>(sub->widget());
        // A sub-window holding some other kind of widget counts too. A trace view counts just
        // while it is listed, which is why openViewWindow lists a view before adding it to the
        // area.
        if (sub->widget() && (!view || std::find(listed.begin(), listed.end(), view) != listed.end()))
            live.push_back(sub);
    }
    return live;
}

// Returns null if there is no area, the limit is reached, the type is unknown or no view could be
// made. On success the view is listed, numbered, shown and tiled.
HxVciBaseViewWindow* HxMasterWindowHelper::openViewWindow(uint8_t windowType) {
    if (!m_area)
        return nullptr;
    if (liveSubWindows().size() >= size_t(MaxViews)) {
        Common::UiPrompt::warning(this, tr("Warnning"),
                                  tr("The view is full, please close other views and then open them again. "
                                     "(CAN/LIN total does not exceed 4 views)"));
        return nullptr;
    }
    const bool knownType = windowType == HxVciWindowCan || windowType == HxVciWindowLin ||
                           windowType == HxVciWindowDbc || windowType == HxVciWindowLdf;
    if (!knownType)
        return nullptr;
    if (!m_viewFactory) {
        logWarning("No trace view of type {} is available in this build", int(windowType));
        return nullptr;
    }
    // The view comes from the factory; addSubWindow below puts it into a sub-window, which becomes
    // its parent.
    HxVciBaseViewWindow* view = m_viewFactory(windowType, m_area);
    if (!view)
        return nullptr;

    if (windowType == HxVciWindowDbc || windowType == HxVciWindowLdf) {
        // With the view's database file where the view names it.
        for (const char* signature : {"(uint8_t,uint32_t,QString,QString)", "(uint8_t,uint32_t,QString)"}) {
            // The signal is looked up at run time through the view's meta-object. The text must
            // match Qt's normalised signature exactly, without spaces, or the lookup gives -1.
            const int index = view->metaObject()->indexOfSignal(QByteArray("sigAddAnalysisSignal") + signature);
            if (index < 0)
                continue;
            connect(view, view->metaObject()->method(index), this,
                    metaObject()->method(metaObject()->indexOfSlot(QByteArray("onAddAnalysisSignal") + signature)));
            // Stops at the first match. The form with the database path is tried first, and
            // connecting both would add a signal twice for a view that has both.
            break;
        }
    }
    // Lets a restarting driver clear the views; the signal carries the bus type.
    connect(this, &HxMasterWindowHelper::sigClearViewWindow, view, &HxVciBaseViewWindow::onClearViewWindow);
    // Renaming and re-tiling wait for the event loop: the view's sub-window
    // may itself be in the middle of its destruction here, and must not be
    // asked for anything until it is gone from the area.
    connect(view, &HxVciBaseViewWindow::sigTeardownStarted, this, [this](HxVciBaseViewWindow* v) {
        // removeView is true just the first time, so a view that sends both signals schedules a
        // single renumbering.
        if (removeView(v))
            QMetaObject::invokeMethod(this, &HxMasterWindowHelper::afterViewRemoved, Qt::QueuedConnection);
    });
    // Fallback for a view deleted without its teardown signal; only the
    // pointer value is compared, nothing of the object is touched.
    connect(view, &QObject::destroyed, this, [this, view] {
        if (removeView(view))
            QMetaObject::invokeMethod(this, &HxMasterWindowHelper::afterViewRemoved, Qt::QueuedConnection);
    });
    {
        // The write lock is held for the insertion alone, because the calls that follow take the
        // same lock themselves.
        Common::WriteLocker lock(m_viewLock);
        m_viewWindows.push_back(view);
    }
    renameViewWindows();
    QMdiSubWindow* sub = m_area->addSubWindow(view);
    sub->setStyleSheet(QString::fromLatin1(SubWindowStyle));
    // The maximised state does not last: tiling turns the sub-window back into a normal one and
    // gives it its tile. A single view gets the whole area.
    view->showMaximized();
    tileViewWindows();
    return view;
}

// Compares pointers without touching the view, so it can be called for one that is being
// destroyed. Once it returns, no drain will find the view in the list.
bool HxMasterWindowHelper::removeView(HxVciBaseViewWindow* view) {
    // The write side waits for a drain that is inside appendMessages.
    Common::WriteLocker lock(m_viewLock);
    const auto it = std::find(m_viewWindows.begin(), m_viewWindows.end(), view);
    if (it == m_viewWindows.end())
        return false;
    m_viewWindows.erase(it);
    return true;
}

void HxMasterWindowHelper::afterViewRemoved() {
    renameViewWindows();
    tileViewWindows();
}

// Removes at once instead of waiting for the teardown signal; that signal then finds the view gone
// and schedules nothing more.
void HxMasterWindowHelper::onCloseViewWindow(HxVciBaseViewWindow* viewWindow) {
    if (!removeView(viewWindow))
        Common::UiPrompt::warning(this, tr("Warnning"), tr("System exception: The current window handle is not recognized"));
    afterViewRemoved();
}

// Numbers follow list position, so they stay without gaps: closing the first of three views turns
// View2 into View1 and View3 into View2.
void HxMasterWindowHelper::renameViewWindows() {
    Common::WriteLocker lock(m_viewLock);
    int number = 0;
    for (HxVciBaseViewWindow* view : m_viewWindows)
        if (view)
            view->setWindowTitle(viewTitle(view->windowType(), ++number));
}

// With more than four sub-windows, or none, tileGeometry returns an empty list and nothing moves.
// Otherwise there are as many tiles as sub-windows, which keeps subs[i] in range.
void HxMasterWindowHelper::tileViewWindows() {
    if (!m_area)
        return;
    const std::vector<QMdiSubWindow*> subs = liveSubWindows();
    const std::vector<QRect> tiles = tileGeometry(subs.size(), m_area->width(), m_area->height());
    for (size_t i = 0; i < tiles.size(); ++i) {
        // A view shown maximised makes its sub-window maximised, which the
        // area stretches over its whole size at every resize, covering the
        // others: a tile is a normal window.
        if (subs[i]->isMaximized())
            subs[i]->setWindowState(subs[i]->windowState() & ~Qt::WindowMaximized);
        subs[i]->setGeometry(tiles[i]);
    }
}

// True if each sub-window sits exactly on its tile for the given size. One that was moved by a
// single pixel counts as arranged by the user.
bool HxMasterWindowHelper::isTiledFor(const QSize& areaSize) const {
    const std::vector<QMdiSubWindow*> subs = liveSubWindows();
    const std::vector<QRect> tiles = tileGeometry(subs.size(), areaSize.width(), areaSize.height());
    if (tiles.empty())
        return false;
    for (size_t i = 0; i < tiles.size(); ++i)
        if (subs[i]->geometry() != tiles[i])
            return false;
    return true;
}

// Closing can change the area's list, but the loop runs over the copy that subWindowList returned.
void HxMasterWindowHelper::closeAllViewWindows() {
    if (!m_area)
        return;
    for (QMdiSubWindow* sub : m_area->subWindowList())
        if (sub->widget())
            sub->close();
}

// ---- analysis and DCU windows ---------------------------------------------

HxAnalysisWindowLink* HxMasterWindowHelper::analysisWindow(uint8_t windowType) const {
    // The lock covers reading the pointer, not its later use by the caller.
    Common::ReadLocker lock(m_analysisLock);
    return isLinWindowType(windowType) ? m_lin->analysis : m_can->analysis;
}

// One window per bus, created on first use and shown again afterwards. Types that are not LIN ones
// share the CAN window.
void HxMasterWindowHelper::showSignalAnalysisWindow(uint8_t windowType) {
    BusPump& bus = busOf(windowType);
    HxAnalysisWindowLink* link = analysisWindow(windowType);
    if (!link) {
        if (!m_analysisFactory) {
            logWarning("No signal analysis window is available in this build");
            return;
        }
        link = m_analysisFactory(isLinWindowType(windowType) ? HxVciWindowLin : HxVciWindowCan, parentWidget());
        // Nothing has been stored at this point, so a failed creation can simply be tried again on
        // the next call.
        if (!link || !link->window())
            return;
        QWidget* window = link->window();
        // Detach before Qt deletes it: a delete-on-close window gets a
        // DeferredDelete event first, a directly deleted one only destroyed.
        window->installEventFilter(this);
        // Direct, so the link is cleared while the window is still inside its destructor. A queued
        // call would come after the memory is gone, leaving the drain a dangling pointer.
        connect(window, &QObject::destroyed, this, [this, window] { detachAnalysisWindow(window); },
                Qt::DirectConnection);
        // Taken last, once detaching is in place: from here on the drain can see the link and its
        // window object, set together.
        Common::WriteLocker lock(m_analysisLock);
        bus.analysis = link;
        bus.analysisObject = window;
    }
    // showNormal also brings back a window that was minimised.
    link->window()->showNormal();
}

bool HxMasterWindowHelper::eventFilter(QObject* watched, QEvent* event) {
    // Views still laid out by the tiling rule follow the area's size: kept
    // where they were, the lower ones would hang below a smaller area with
    // their counter lines out of sight. Views the user arranged stay put.
    if (watched == m_area && event->type() == QEvent::Resize) {
        // The old size is the one to test, since the tiles were laid out for it. The re-tiling is
        // queued so that it runs after the area has handled the resize.
        if (isTiledFor(static_cast<QResizeEvent*>(event)->oldSize()))
            QMetaObject::invokeMethod(this, &HxMasterWindowHelper::tileViewWindows, Qt::QueuedConnection);
        // The event is passed on rather than consumed, so the area still does its own resizing.
        return QWidget::eventFilter(watched, event);
    }
    // Arrives before a deleteLater deletion, while the window is still whole. For an object that
    // is no analysis window, the detach finds no match and does nothing.
    if (event->type() == QEvent::DeferredDelete)
        detachAnalysisWindow(watched);
    return QWidget::eventFilter(watched, event);
}

// The write lock waits for a drain that is inside the link's appendMessages, so the window cannot
// go away in the middle of a batch. A second call for the same window does nothing.
void HxMasterWindowHelper::detachAnalysisWindow(QObject* window) {
    Common::WriteLocker lock(m_analysisLock);
    for (BusPump* bus : {m_can.get(), m_lin.get()})
        if (bus->analysis && bus->analysisObject == window) {
            bus->analysis = nullptr;
            bus->analysisObject = nullptr;
        }
}

// For views whose signal names no database file; the path is passed on empty.
void HxMasterWindowHelper::onAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName) {
    onAddAnalysisSignal(type, id, signalName, QString());
}

// The window is shown for any type, but a signal is added just for the plain CAN and LIN types.
void HxMasterWindowHelper::onAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName, QString databasePath) {
    showSignalAnalysisWindow(type);
    if (type != HxVciWindowCan && type != HxVciWindowLin)
        return;
    // Asked for again because the window may not have been created; the link is then null and the
    // signal is skipped.
    if (HxAnalysisWindowLink* link = analysisWindow(type))
        link->addSignalFromView(id, signalName, databasePath);
}

void HxMasterWindowHelper::openDcuTestWindow(uint8_t windowType) {
    if (windowType != HxVciWindowCan)
        return;
    if (!m_dcuFactory) {
        logWarning("No DCU test window is available in this build");
        return;
    }
    // The helper keeps no pointer to this window, so each call goes to the factory again.
    if (QWidget* window = m_dcuFactory(this))
        window->showNormal();
}

// ---- shutdown -------------------------------------------------------------

void HxMasterWindowHelper::shutdown() {
    // Cleared first, so that closing the devices below sends no status back here to open views or
    // raise notices.
    m_manager.setStatusCallback(nullptr);
    m_manager.setCanCallback(nullptr);
    m_manager.setLinCallback(nullptr);
    // Tells the destructor that the manager's callbacks are no longer its concern.
    m_callbacksRegistered = false;
    // Drops every receiver of the status signal, so a status call already queued can no longer
    // reach them.
    disconnect(this, &HxMasterWindowHelper::sigVciStatusChanged, nullptr, nullptr);
    closeAllViewWindows();
    // Senders that outlive the device dialog stop as the manager closes their devices.
    m_manager.closeAllDevices();
    // Stopped explicitly: with the status callback gone, no closed event arrives to do it.
    m_can->driver->stop();
    m_lin->driver->stop();
    // Writes out what the throttle still holds, after the drivers that feed it have been told to
    // stop.
    m_fullDrainLog->flushAll();
}

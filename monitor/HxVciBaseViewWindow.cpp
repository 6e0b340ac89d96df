/*
 * Carries the state and behaviour the live trace views share. Records are checked against a filter
 * snapshot and counted by direction, and the counters feed the status text. Clock ticks drive a
 * view's updates between stopTimers(false) and stopTimers(true), and scroll positions become a
 * range of rows sent out by signal. A closing view announces its teardown first, then stops its
 * recorder and its timers.
 */
#include "monitor/HxVciBaseViewWindow.h"

#include "monitor/HxVciViewUpdateClock.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/log/HxLog.h"

namespace {

// Guards g_filterEditor, the one editor that all views share.
std::mutex g_editorMutex;
HxVciBaseViewWindow::ChannelFilterEditor g_filterEditor;

bool isCanFamily(int type) {
    return type == HxVciWindowCan || type == HxVciWindowDbc;
}

bool isLinFamily(int type) {
    return type == HxVciWindowLin || type == HxVciWindowLdf;
}

} // namespace

HxVciBaseViewWindow::HxVciBaseViewWindow(uint8_t windowType, QWidget* parent)
    : QWidget(parent), m_windowType(windowType) {
    // A filter must exist from construction on, because the readers dereference the snapshot
    // without a null test.
    initDeviceFilter();
    setAttribute(Qt::WA_DeleteOnClose);
}

HxVciBaseViewWindow::~HxVciBaseViewWindow() {
    // Both calls do nothing after a normal close; they cover a view that is deleted without one.
    // At this point stopTimers runs this class's own version, not an override.
    beginTeardown();
    stopTimers(true);
}

void HxVciBaseViewWindow::setChannelFilterEditor(ChannelFilterEditor editor) {
    std::lock_guard lock(g_editorMutex);
    g_filterEditor = std::move(editor);
}

bool HxVciBaseViewWindow::matchesBusType(uint8_t windowType) const {
    // A CAN view (1) matches types 1 and 16 but not 5 or 17; a type of neither family matches no
    // view.
    return (isCanFamily(windowType) && isCanFamily(m_windowType)) ||
           (isLinFamily(windowType) && isLinFamily(m_windowType));
}

void HxVciBaseViewWindow::initDeviceFilter() {
    auto filter = std::make_shared<HxVciChannelFilter>();
    // Lets through channels 0 to 7 of devices 0 to 15; records from any other index fail the
    // filter.
    for (int device = 0; device < 16; ++device)
        for (int channel = 0; channel < 8; ++channel)
            (*filter)[device].insert(channel);
    std::atomic_store(&m_deviceFilter, std::shared_ptr<const HxVciChannelFilter>(std::move(filter)));
}

std::shared_ptr<const HxVciChannelFilter> HxVciBaseViewWindow::filterSnapshot() const {
    // The returned pointer keeps its filter alive even if onUpdateFilters swaps in a new one
    // halfway through a batch.
    return std::atomic_load(&m_deviceFilter);
}

HxVciChannelFilter HxVciBaseViewWindow::deviceFilter() const {
    return *filterSnapshot();
}

bool HxVciBaseViewWindow::passes(const HxVciChannelFilter& filter, const _HxVciMessage& message) {
    const auto device = filter.find(message.deviceIndex);
    // A device without an entry is blocked, not unfiltered.
    return device != filter.end() && device->second.count(message.channelIndex) != 0;
}

bool HxVciBaseViewWindow::passesDeviceFilter(const _HxVciMessage& message) const {
    return passes(*filterSnapshot(), message);
}

void HxVciBaseViewWindow::onUpdateFilters(HxVciChannelFilter devices) {
    // The new map is complete before it is stored, so a reader gets the old filter or the new one,
    // never a mix.
    std::atomic_store(&m_deviceFilter,
                      std::shared_ptr<const HxVciChannelFilter>(std::make_shared<HxVciChannelFilter>(std::move(devices))));
}

void HxVciBaseViewWindow::countRecord(uint8_t direction) {
    m_total.fetch_add(1, std::memory_order_relaxed);
    if (direction == 1)
        m_transmitted.fetch_add(1, std::memory_order_relaxed);
    else if (direction == 2)
        m_received.fetch_add(1, std::memory_order_relaxed);
    else
        m_errors.fetch_add(1, std::memory_order_relaxed);
}

void HxVciBaseViewWindow::countCanRecord(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    switch (frame.kind) {
    case HxVciCanKindTx:
    case HxVciCanKindRx:
    case HxVciCanKindError:
        // The kind serves as the direction code: 1 and 2 count as Tx and Rx, and the error kind
        // falls into the error branch of countRecord.
        countRecord(frame.kind);
        break;
    default:
        countTotalOnly();
    }
}

void HxVciBaseViewWindow::countLinRecord(const _HxVciMessage& message) {
    _HxVciLinDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    switch (frame.direction) {
    case 0x00:
    case 0x01:
        countRecord(HxVciCanKindRx); // read: received
        break;
    case 0x10:
    case 0x11:
        countRecord(HxVciCanKindTx); // written: transmitted
        break;
    default:
        // 0 is neither 1 nor 2, so it counts as an error, whereas an unknown CAN kind adds to the
        // total only.
        countRecord(0); // no LIN direction: a fault
    }
}

QString HxVciBaseViewWindow::updateCounterLabel() const {
    // Pads to 12 digits, so 42 reads 000000000042 and the text keeps its length as counts grow.
    auto padded = [](uint64_t value) { return QStringLiteral("%1").arg(value, 12, 10, QLatin1Char('0')); };
    QString text = QStringLiteral("Tl:%1 Rx:%2 Tx:%3 Err:%4")
                       .arg(padded(m_total.load()), padded(m_received.load()), padded(m_transmitted.load()),
                            padded(m_errors.load()));
    // Records lost to a full queue are shown where the user looks, but only
    // once there are any, so the usual text stays as it is.
    if (const uint64_t dropped = m_dropped.load())
        text += QStringLiteral(" Drop:%1").arg(padded(dropped));
    if (const uint64_t passed = passedOverCount())
        text += QStringLiteral(" Pass:%1").arg(padded(passed));
    return text;
}

void HxVciBaseViewWindow::computeVisibleRows(int rowCount, int viewportHeight, int scrollValue, int scrollMaximum) {
    // A list too short to scroll, with value and maximum both 0, also counts as standing at the
    // end.
    m_followBottom = scrollValue == scrollMaximum;
    emitVisibleRows(rowCount, viewportHeight, scrollValue, scrollMaximum);
}

void HxVciBaseViewWindow::computeVisibleRowsAfterResize(int rowCount, int viewportHeight, int scrollValue,
                                                        int scrollMaximum) {
    m_followBottom = m_followBottom || scrollValue == scrollMaximum;
    emitVisibleRows(rowCount, viewportHeight, scrollValue, scrollMaximum);
}

void HxVciBaseViewWindow::emitVisibleRows(int rowCount, int viewportHeight, int scrollValue, int scrollMaximum) {
    // Whole rows only: 100 pixels at a row height of 16 give 6. A viewport lower than one row
    // still counts as one, so the range is not empty.
    int visible = viewportHeight / m_rowHeight;
    if (visible == 0)
        visible = 1;
    const int hidden = std::max(0, rowCount - visible);
    int first = 0;
    int last = rowCount - 1;
    if (hidden != 0) {
        // Scales the bar's position to the rows that do not fit, whatever unit the bar uses. With
        // 1000 rows and 20 visible, 980 are hidden; a bar at 50 of 100 gives rows 490 to 509, and
        // at its end 980 to 999.
        first = scrollMaximum > 0 ? int(double(scrollValue) / double(scrollMaximum) * hidden) : 0;
        last = std::min(first + visible, rowCount) - 1;
    }
    // An empty list yields the range 0 to 0, so receivers of the signal must cope with a row 0
    // that does not exist.
    const int firstRow = rowCount > 0 ? std::clamp(first, 0, rowCount - 1) : 0;
    const int lastRow = std::max(firstRow, std::min(last, rowCount - 1));
    emit sigUpdateVisibleRow(firstRow, lastRow);
}

void HxVciBaseViewWindow::onClearViewWindow(uint8_t windowType) {
    if (!matchesBusType(windowType))
        return;
    emit sigResetUi();
    m_total = 0;
    m_received = 0;
    m_transmitted = 0;
    m_errors = 0;
    m_dropped = 0;
}

void HxVciBaseViewWindow::openChannelFilterDialog() {
    ChannelFilterEditor editor;
    {
        std::lock_guard lock(g_editorMutex);
        // Copied so that the lock is not held while the dialog is open, which would block anyone
        // installing an editor.
        editor = g_filterEditor;
    }
    if (!editor) {
        logWarning("No channel filter dialog is available for view type {}", int(m_windowType));
        return;
    }
    runPaused([&] {
        HxVciChannelFilter edited;
        // When the dialog is cancelled, the current filter stays in force.
        if (editor(m_windowType, deviceFilter(), edited))
            onUpdateFilters(std::move(edited));
    });
}

void HxVciBaseViewWindow::runPaused(const std::function<void()>& step) {
    // Remembers the earlier state, so a view the user had already paused stays paused after the
    // step.
    const bool wasPaused = m_paused.exchange(true);
    step();
    m_paused = wasPaused;
}

void HxVciBaseViewWindow::stopTimers(bool stop) {
    // Asking for the state the view is already in does nothing, which keeps subscribe and
    // unsubscribe calls paired.
    if (stop == !m_ticking)
        return;
    HxVciViewUpdateClock& clock = HxVciViewUpdateClock::instance();
    m_ticking = !stop;
    if (stop) {
        disconnect(&clock, nullptr, this, nullptr);
        clock.unsubscribe();
    } else {
        connect(&clock, &HxVciViewUpdateClock::dataTick, this, &HxVciBaseViewWindow::onUpdateData);
        connect(&clock, &HxVciViewUpdateClock::uiTick, this, &HxVciBaseViewWindow::onUpdateUi);
        clock.subscribe();
    }
}

bool HxVciBaseViewWindow::timersRunning() const {
    return m_ticking && HxVciViewUpdateClock::instance().running();
}

void HxVciBaseViewWindow::beginTeardown() {
    if (m_teardownStarted)
        return;
    // Set before the signal, so a slot that leads back here does not emit it again.
    m_teardownStarted = true;
    emit sigTeardownStarted(this);
}

void HxVciBaseViewWindow::closeEvent(QCloseEvent* event) {
    // Delete-on-close follows: leave the pump's list before anything goes.
    beginTeardown();
    // Has to happen here, as stopRecorder is pure virtual in this class and its destructor cannot
    // call it.
    stopRecorder();
    stopTimers(true);
    event->accept();
}

void HxVciBaseViewWindow::setLinkNotice(int deviceIndex, const QString& text) {
    if (text.isEmpty())
        m_linkNotices.erase(deviceIndex);
    else
        m_linkNotices[deviceIndex] = text;
    // Looked up by object name; a view without such a label still keeps its notices for
    // linkNotice.
    auto* label = findChild<QLabel*>(QStringLiteral("labelLink"));
    if (!label)
        return;
    label->setText(linkNotice());
    label->setVisible(!m_linkNotices.empty());
}

QString HxVciBaseViewWindow::linkNotice() const {
    QStringList lines;
    // The map is ordered by device index, so device 0 is named before device 2 whichever link was
    // lost first.
    for (const auto& entry : m_linkNotices)
        lines << entry.second;
    return lines.join(QStringLiteral("; "));
}

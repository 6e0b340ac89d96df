#pragma once
// Common base of the live trace views (CAN 1, DBC 16, LIN 5, LDF 17): the
// interface through which the UI pump feeds a view, the pause flag, the
// traffic counters, the device/channel filter, the model timers and the
// visible-row computation.
//
// Threads: appendMessages runs on a pump thread while the pump holds the
// read side of its view-list lock; everything else on the GUI thread. The
// device filter is an immutable snapshot swapped atomically, so the pump
// never reads a filter that is being replaced.
//
// Teardown: sigTeardownStarted(this) is emitted once, before anything of the
// view is destroyed (from closeEvent, and as a fallback from this
// destructor); concrete views also call beginTeardown() first thing in their
// own destructors. The pump removes the view from its list on that signal,
// under its write lock, which waits for a running appendMessages.

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "vci/HxVciTypes.h"

class HxVciBaseViewWindow : public QWidget {
    Q_OBJECT
public:
    // Edits a device/channel filter for a bus family; true when confirmed
    // (then `edited` holds the new filter). Installed by whoever provides the
    // channel selection dialog; tests install their own.
    using ChannelFilterEditor =
        std::function<bool(uint8_t windowType, const HxVciChannelFilter& current, HxVciChannelFilter& edited)>;

    HxVciBaseViewWindow(uint8_t windowType, QWidget* parent = nullptr);
    ~HxVciBaseViewWindow() override;

    uint8_t windowType() const { return m_windowType; }
    bool matchesBusType(uint8_t windowType) const;
    bool passesDeviceFilter(const _HxVciMessage& message) const;
    QString updateCounterLabel() const;
    // From the scroll bar: the visible range, and following the newest row
    // while the bar stands at its end.
    void computeVisibleRows(int rowCount, int viewportHeight, int scrollValue, int scrollMaximum);
    // The same after the view changed size (main window resized, views tiled
    // again). Rows that arrived since the last scroll to the end, or a
    // shorter viewport, leave the bar below its end without the user having
    // scrolled, so a change of size never stops following; it only starts
    // it when the bar stands at its end.
    void computeVisibleRowsAfterResize(int rowCount, int viewportHeight, int scrollValue, int scrollMaximum);
    void openChannelFilterDialog();
    void initDeviceFilter();
    HxVciChannelFilter deviceFilter() const;

    bool isPaused() const { return m_paused.load(); }
    void setPaused(bool paused) { m_paused = paused; }
    bool followBottom() const { return m_followBottom; }
    int rowHeight() const { return m_rowHeight; }
    uint64_t totalCount() const { return m_total.load(); }
    uint64_t receivedCount() const { return m_received.load(); }
    uint64_t transmittedCount() const { return m_transmitted.load(); }
    uint64_t errorCount() const { return m_errors.load(); }
    // Accepted records the model's queue had no room for (already counted
    // in the other counters, as they were accepted).
    uint64_t droppedCount() const { return m_dropped.load(); }
    // Accepted records the model took but never showed, as newer ones of
    // the same update filled its rows (counted, recorded, not dropped).
    virtual uint64_t passedOverCount() const { return 0; }
    bool timersRunning() const;

    // The line of the status area that says a device's link was lost (an
    // empty text takes the device's line away); one line per device.
    void setLinkNotice(int deviceIndex, const QString& text);
    QString linkNotice() const;

    virtual void stopTimers(bool stop);
    virtual void stopRecorder() = 0;
    virtual void appendMessages(const std::vector<_HxVciMessage>& batch) = 0;

    static void setChannelFilterEditor(ChannelFilterEditor editor);

public slots:
    virtual void onClearViewWindow(uint8_t windowType);
    virtual void onUpdateData() = 0;
    virtual void onUpdateUi() = 0;
    void onUpdateFilters(HxVciChannelFilter devices);

signals:
    void sigResetUi();
    void sigUpdateVisibleRow(int firstRow, int lastRow);
    void sigTeardownStarted(HxVciBaseViewWindow* view);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Emits sigTeardownStarted once; idempotent.
    void beginTeardown();
    // Counters of one accepted record: `direction` 1 transmitted, 2 received,
    // anything else error.
    void countRecord(uint8_t direction);
    // An accepted record of no known direction: counted in the total only.
    void countTotalOnly() { m_total.fetch_add(1, std::memory_order_relaxed); }
    // A CAN record by its kind: 1 Tx, 2 Rx, 4 Err, any other kind the total only.
    void countCanRecord(const _HxVciMessage& message);
    // A LIN record by its direction byte: 0x00/0x01 Rx, 0x10/0x11 Tx, any
    // other value Err.
    void countLinRecord(const _HxVciMessage& message);
    // An accepted record that the model's queue refused.
    void countDropped() { m_dropped.fetch_add(1, std::memory_order_relaxed); }
    // Runs a modal step (a file dialog) with the view paused, then restores
    // the pause state: no traffic reaches the view meanwhile, so what is
    // saved is what the user saw.
    void runPaused(const std::function<void()>& step);
    // The filter snapshot to use for one whole batch.
    std::shared_ptr<const HxVciChannelFilter> filterSnapshot() const;
    static bool passes(const HxVciChannelFilter& filter, const _HxVciMessage& message);

private:
    void emitVisibleRows(int rowCount, int viewportHeight, int scrollValue, int scrollMaximum);

    const uint8_t m_windowType;
    bool m_ticking = false; // listening to the display clock
    int m_rowHeight = 16;
    bool m_followBottom = false;
    std::shared_ptr<const HxVciChannelFilter> m_deviceFilter; // atomic_load/atomic_store only
    std::atomic<bool> m_paused{false};
    std::atomic<uint64_t> m_total{0};
    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_transmitted{0};
    std::atomic<uint64_t> m_errors{0};
    std::atomic<uint64_t> m_dropped{0};
    bool m_teardownStarted = false;
    std::map<int, QString> m_linkNotices; // by device index
};

/*
 * Checks the message view windows: how a scroll position becomes a range of visible rows, which
 * bus types a view accepts, and how records are counted, filtered, paused and cleared. A record
 * enters through appendMessages, where pause and the device and channel filter decide whether it
 * counts, and waits in the model's queue until an update turns it into a row. Counters can
 * therefore be checked right after appending, rows only after updateData or onUpdateData. The
 * display clock and the channel filter editor are shared by all views, so the tests that use them
 * leave them stopped or reset.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <thread>

#include "MonitorTestUtil.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxLinViewWindow.h"
#include "monitor/HxVciViewUpdateClock.h"

using namespace MonitorTest;

namespace {

// A view that is only its window type, for the family rules.
class FamilyOnlyView : public HxVciBaseViewWindow {
public:
    explicit FamilyOnlyView(uint8_t type) : HxVciBaseViewWindow(type) {}
    void stopRecorder() override {}
    void appendMessages(const std::vector<_HxVciMessage>&) override {}
    void onUpdateData() override { ++dataUpdates; }
    void onUpdateUi() override { ++uiUpdates; }
    using HxVciBaseViewWindow::stopTimers;
    // Callbacks received so far; the clock test compares them between two views to see that both
    // were served by the same ticks.
    int dataUpdates = 0;
    int uiUpdates = 0;
};

// One scroll state and its expected result. first and last are both inclusive, and follow tells
// whether the view should stick to the newest row.
struct VisibleCase {
    int rows, viewport, value, maximum;
    int first, last;
    bool follow;
};

TEST(HxVciBaseViewWindow, VisibleRowRange) {
    HxCanViewWindow view;
    QSignalSpy spy(&view, &HxVciBaseViewWindow::sigUpdateVisibleRow);
    // The numbers imply 16 pixels a row: a viewport of 160 holds 10 rows, so value 45 gives rows
    // 45 to 54. Following needs the value to equal the maximum, as with 90 of 90. In the last case
    // value 3 lies beyond maximum 0, so the range starts at row 0 and the view does not follow.
    const VisibleCase cases[] = {
        {100, 160, 45, 90, 45, 54, false},
        {100, 160, 90, 90, 90, 99, true},
        {0, 160, 0, 0, 0, 0, true},       // empty model
        {5, 160, 0, 0, 0, 4, true},       // everything fits
        {5, 10, 0, 4, 0, 0, false},       // lower than one row counts as one
        {20, 160, 3, 0, 0, 9, false},     // no scroll range: first row
    };
    for (const auto& c : cases) {
        spy.clear();
        view.computeVisibleRows(c.rows, c.viewport, c.value, c.maximum);
        // Asserted, not expected, because the next lines index into the spy and need exactly one
        // emission.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].toInt(), c.first) << c.rows << "/" << c.value;
        EXPECT_EQ(spy[0][1].toInt(), c.last) << c.rows << "/" << c.value;
        EXPECT_EQ(view.followBottom(), c.follow);
    }
}

TEST(HxVciBaseViewWindow, ResizeNeverStopsFollowingButMayStartIt) {
    HxCanViewWindow view;
    QSignalSpy spy(&view, &HxVciBaseViewWindow::sigUpdateVisibleRow);
    view.computeVisibleRows(100, 160, 90, 90);
    ASSERT_TRUE(view.followBottom());
    // The scroll value is still 90 while the maximum has moved to 125 (130 rows less the 5 that
    // fit in 80 pixels). Read as a user scroll this would end following, so the resize path has to
    // keep the state it had.
    view.computeVisibleRowsAfterResize(130, 80, 90, 125); // rows came and the viewport shrank
    EXPECT_TRUE(view.followBottom());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toInt(), 90) << "the range is computed as from the scroll bar";
    view.computeVisibleRows(130, 80, 40, 125); // the user scrolls up
    EXPECT_FALSE(view.followBottom());
    // A resize away from the end must not turn following on either: value 40 is short of the new
    // maximum 120.
    view.computeVisibleRowsAfterResize(130, 160, 40, 120);
    EXPECT_FALSE(view.followBottom());
    // 400 pixels hold 25 rows, so the maximum falls to 130 - 25 = 105 and meets the value. Only
    // then does a resize start following.
    view.computeVisibleRowsAfterResize(130, 400, 105, 105); // grown until the end shows
    EXPECT_TRUE(view.followBottom());
}

TEST(HxVciBaseViewWindow, BusFamilies) {
    HxCanViewWindow can;
    FamilyOnlyView dbc(HxVciWindowDbc);
    HxLinViewWindow lin;
    EXPECT_TRUE(can.matchesBusType(1));
    EXPECT_TRUE(can.matchesBusType(16));
    EXPECT_TRUE(dbc.matchesBusType(1));
    EXPECT_FALSE(can.matchesBusType(5));
    EXPECT_TRUE(lin.matchesBusType(17));
    // Values on both sides of the accepted ones, plus the ends of the byte range; neither family
    // may claim them.
    for (uint8_t odd : {0, 15, 2, 255}) {
        EXPECT_FALSE(can.matchesBusType(odd));
        EXPECT_FALSE(lin.matchesBusType(odd));
    }
}

TEST(HxVciBaseViewWindow, CountsFiltersAndPauses) {
    HxCanViewWindow view;
    EXPECT_TRUE(view.timersRunning());
    // The last two arguments are device and channel. Devices 0 to 15 and channels 0 to 7 pass the
    // default filter, so the first three records count, one of each kind, and the last two leave
    // no trace even in the total.
    view.appendMessages({canMessage(1, HxVciCanKindRx, 0, 0), canMessage(2, HxVciCanKindTx, 15, 7),
                         canMessage(3, HxVciCanKindError, 3, 2), canMessage(4, HxVciCanKindRx, 0, 8),
                         canMessage(5, HxVciCanKindRx, 16, 0)});
    EXPECT_EQ(view.updateCounterLabel(), "Tl:000000000003 Rx:000000000001 Tx:000000000001 Err:000000000001");
    view.model()->updateData();
    EXPECT_EQ(view.model()->rowCount(), 3) << "channel 8 and device 16 are outside the default filter";

    // While paused, a record is neither counted nor queued, so it cannot turn up after resuming:
    // the total stays at 3 and the queue stays empty.
    view.setPaused(true);
    view.appendMessages({canMessage(6)});
    view.onUpdateData();
    EXPECT_EQ(view.totalCount(), 3u);
    EXPECT_EQ(view.model()->queuedApprox(), 0u);

    view.setPaused(false);
    // Only device 3 with channel 2 is let through now. Of the next three records just the middle
    // one matches, which takes the total from 3 to 4.
    view.onUpdateFilters({{3, {2}}});
    view.appendMessages({canMessage(7, 2, 0, 0), canMessage(8, 2, 3, 2), canMessage(9, 2, 3, 1)});
    EXPECT_EQ(view.totalCount(), 4u);
}

TEST(HxVciBaseViewWindow, RecordsTheModelQueueRefusesAreCountedAndShownUntilCleared) {
    // The second argument limits the model's queue to 3 records, so a refusal can be provoked with
    // a handful of messages.
    HxCanViewWindow view(nullptr, 3);
    view.appendMessages({canMessage(1), canMessage(2)});
    EXPECT_EQ(view.updateCounterLabel(), "Tl:000000000002 Rx:000000000002 Tx:000000000000 Err:000000000000")
        << "no drop: the usual text";
    // One place is left in the queue: record 3 takes it, 4 and 5 are refused. Both still count by
    // kind, giving Rx 4 and Tx 1, because the counters describe what arrived and not what is
    // shown.
    view.appendMessages({canMessage(3), canMessage(4), canMessage(5, HxVciCanKindTx)});
    EXPECT_EQ(view.droppedCount(), 2u);
    EXPECT_EQ(view.model()->droppedCount(), 2u);
    EXPECT_EQ(view.updateCounterLabel(),
              "Tl:000000000005 Rx:000000000004 Tx:000000000001 Err:000000000000 Drop:000000000002");
    view.onUpdateData();
    EXPECT_EQ(view.model()->rowCount(), 3);
    // The balance to preserve: 3 rows plus 2 drops make the 5 records received.
    EXPECT_EQ(uint64_t(view.model()->rowCount()) + view.droppedCount(), view.totalCount());
    view.onClearViewWindow(HxVciWindowCan);
    EXPECT_EQ(view.droppedCount(), 0u);
    EXPECT_EQ(view.updateCounterLabel().indexOf("Drop"), -1);
}

TEST(HxVciBaseViewWindow, AnUpdateTooFullToShowPassesOverWithCountersExactAndNoDrop) {
    HxCanViewWindow view;
    // The queue takes all 1000 records, but a single update may leave no more than 100 rows. The
    // other 900 count as passed over, a figure kept apart from drops, which are refusals by the
    // queue.
    view.model()->setRowLimit(100);
    std::vector<_HxVciMessage> batch;
    // Every fourth record is a transmit, so 1000 records split into 250 Tx and 750 Rx.
    for (uint32_t i = 0; i < 1000; ++i)
        batch.push_back(canMessage(i, i % 4 == 0 ? HxVciCanKindTx : HxVciCanKindRx));
    view.appendMessages(batch);
    view.onUpdateData();
    EXPECT_EQ(view.model()->rowCount(), 100);
    EXPECT_EQ(view.passedOverCount(), 900u);
    EXPECT_EQ(view.droppedCount(), 0u);
    EXPECT_EQ(view.totalCount(), 1000u);
    EXPECT_EQ(view.transmittedCount(), 250u);
    EXPECT_EQ(view.receivedCount(), 750u);
    EXPECT_EQ(view.updateCounterLabel(),
              "Tl:000000001000 Rx:000000000750 Tx:000000000250 Err:000000000000 Pass:000000000900")
        << "passed over is not dropped";
    view.onClearViewWindow(HxVciWindowCan);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.updateCounterLabel().indexOf("Pass"), -1);
}

TEST(HxVciBaseViewWindow, ClearOnlyForItsFamilyAndKeepsPause) {
    HxCanViewWindow view;
    view.appendMessages({canMessage(1)});
    view.model()->updateData();
    view.setPaused(true);
    // Type 5 is outside the CAN family and must leave the view alone, while 16 belongs to it and
    // clears both counters and rows.
    view.onClearViewWindow(5);
    EXPECT_EQ(view.totalCount(), 1u);
    view.onClearViewWindow(16);
    EXPECT_EQ(view.totalCount(), 0u);
    EXPECT_EQ(view.model()->rowCount(), 0);
    EXPECT_TRUE(view.isPaused());
}

TEST(HxVciBaseViewWindow, FilterDialogKeepsPauseStateAndAppliesOnlyConfirmed) {
    HxCanViewWindow view;
    bool pausedDuringDialog = false;
    bool confirm = false;
    // The editor is a static hook that stands in for the dialog. It fills edited even when it
    // returns false, so the cancelled run proves that the return value alone decides whether the
    // edit is applied.
    HxVciBaseViewWindow::setChannelFilterEditor(
        [&](uint8_t type, const HxVciChannelFilter& current, HxVciChannelFilter& edited) {
            EXPECT_EQ(type, HxVciWindowCan);
            EXPECT_EQ(current.size(), 16u);
            pausedDuringDialog = view.isPaused();
            edited = {{1, {0}}};
            return confirm;
        });
    view.openChannelFilterDialog();
    EXPECT_TRUE(pausedDuringDialog);
    EXPECT_FALSE(view.isPaused());
    EXPECT_EQ(view.deviceFilter().size(), 16u) << "cancelled: unchanged";

    // Second run from the paused state: the dialog must restore what it found, not simply resume.
    view.setPaused(true);
    confirm = true;
    view.openChannelFilterDialog();
    EXPECT_TRUE(view.isPaused());
    EXPECT_EQ(view.deviceFilter(), (HxVciChannelFilter{{1, {0}}}));
    // The hook holds references to this test's locals and outlives the view, so it has to be
    // removed before the test returns.
    HxVciBaseViewWindow::setChannelFilterEditor(nullptr);
}

TEST(HxVciBaseViewWindow, FilterReplacedWhileThePumpAppends) {
    // The pump reads the filter for every record while the GUI thread swaps
    // it; each batch must see one whole filter, never a half-replaced one.
    HxCanViewWindow view;
    std::atomic<bool> stop{false};
    // Eight records on device 1, one per channel. The default filter lets all 8 through and the
    // replacement just 1, so any other sum would mean that the filter changed in the middle of a
    // batch.
    std::vector<_HxVciMessage> batch;
    for (uint8_t channel = 0; channel < 8; ++channel)
        batch.push_back(canMessage(channel, HxVciCanKindRx, 1, channel));
    std::thread pump([&] {
        while (!stop.load()) {
            // Only this thread adds to the total, so the difference is exactly what this batch
            // contributed.
            const uint64_t before = view.totalCount();
            view.appendMessages(batch);
            const uint64_t added = view.totalCount() - before;
            EXPECT_TRUE(added == 8 || added == 1) << added; // all channels, or only channel 3
        }
    });
    for (int i = 0; i < 2000; ++i) {
        if (i % 2)
            view.initDeviceFilter();
        else
            view.onUpdateFilters({{1, {3}}});
    }
    stop = true;
    // The thread uses the view and the batch by reference, so it must end before they go out of
    // scope.
    pump.join();
}

TEST(HxVciBaseViewWindow, TeardownIsAnnouncedOnceBeforeDestruction) {
    auto* view = new HxCanViewWindow;
    int announced = 0;
    QObject::connect(view, &HxVciBaseViewWindow::sigTeardownStarted, [&](HxVciBaseViewWindow* v) {
        ++announced;
        EXPECT_NE(v->findChild<HxCanViewModel*>(), nullptr) << "the model still exists when the pump is told";
    });
    // Closing hands the view to Qt for deletion, so the test must not delete it as well. The
    // announcement has to come during close, while the model child can still be found.
    view->close(); // delete-on-close
    EXPECT_EQ(announced, 1);
    // Deferred deletes are delivered explicitly here, since no event loop is running to do it. The
    // destructor must not announce a second time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(announced, 1);
}

} // namespace

// Every view updates on the one display clock, in the same tick; the clock
// runs while a view listens and stops with the last.
TEST(HxVciBaseViewWindow, ViewsUpdateTogetherOnOneClock) {
    // The clock is one object for the whole process, so this holds only if no view from an earlier
    // test is still listening.
    HxVciViewUpdateClock& clock = HxVciViewUpdateClock::instance();
    ASSERT_FALSE(clock.running());
    auto first = std::make_unique<FamilyOnlyView>(HxVciWindowCan);
    auto second = std::make_unique<FamilyOnlyView>(HxVciWindowLin);
    // The argument says whether to stop: false starts the updates, true ends them.
    first->stopTimers(false);
    second->stopTimers(false);
    first->stopTimers(false); // twice is once
    EXPECT_TRUE(first->timersRunning());
    EXPECT_TRUE(clock.running());

    int ticks = 0;
    // Comparing inside the tick catches a view that updates at a moment of its own, which totals
    // taken at the end could hide. Once the first view has stopped, its count stands still and the
    // comparison is skipped.
    const auto check = QObject::connect(&clock, &HxVciViewUpdateClock::dataTick, [&] {
        ++ticks;
        if (first->timersRunning())
            EXPECT_EQ(first->dataUpdates, second->dataUpdates) << "both views update in one tick";
    });
    while (second->uiUpdates == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(first->uiUpdates, 1);
    EXPECT_EQ(first->dataUpdates, HxVciViewUpdateClock::DataTicksPerUiTick);
    EXPECT_EQ(second->dataUpdates, HxVciViewUpdateClock::DataTicksPerUiTick);

    first->stopTimers(true);
    EXPECT_FALSE(first->timersRunning());
    EXPECT_TRUE(clock.running()) << "the second view still listens";
    const int before = first->dataUpdates;
    // Two more ticks on the second view alone are enough to show that the first has been let go.
    while (second->dataUpdates < HxVciViewUpdateClock::DataTicksPerUiTick + 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(first->dataUpdates, before) << "a stopped view gets no update";
    second.reset(); // a view that goes while listening lets go of the clock
    EXPECT_FALSE(clock.running());
    QObject::disconnect(check);
    // Equal to the second view's updates, so the clock did not tick again after its last listener
    // left.
    EXPECT_EQ(ticks, HxVciViewUpdateClock::DataTicksPerUiTick + 2);
}

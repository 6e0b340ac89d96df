/*
 * Tests the CAN view model by the path of a record: enqueueMessage puts it into a capped queue,
 * possibly from another thread, and updateData takes what waits into rows. A record refused by the
 * full queue is dropped; one taken but too old to fit the row limit is passed over; the two are
 * counted apart. In append mode each shown record has a row, in fold mode each key has one with a
 * count. setFold only queues its rebuild, so tests run processEvents after it. The fixture keeps a
 * model tester attached, while the queue cap tests build the model bare.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "trace/TraceRecordRole.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWidget>
#include <thread>

#include "MonitorTestUtil.h"
#include "common/log/HxLog.h"
#include "monitor/HxCanViewModel.h"
#include "monitor/HxVciViewFilterWidget.h"
#include "HxTestSupport.h"

using namespace MonitorTest;

namespace {

class CanModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Created before the tester, so that it is there to count from the first fault on.
        testerFailures = std::make_unique<ModelTesterFailures>();
        owner = std::make_unique<QWidget>();
        model = new HxCanViewModel(owner.get());
        // Warning mode reports a fault and lets the test go on; the count in TearDown then fails
        // it.
        tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // Ignores the device and prints the raw number, so a time cell reads t1500 for a timestamp
        // of 1500.
        model->setTimestampFormatter([](uint8_t device, uint64_t ts) { return "t" + std::to_string(ts); });
    }
    void TearDown() override {
        // The tester goes before the model it watches. Deleting owner deletes the model, and the
        // count is read only after that, so faults during destruction are included.
        tester.reset();
        owner.reset();
        EXPECT_EQ(testerFailures->count(), 0) << "QAbstractItemModelTester found a fault";
        testerFailures.reset();
    }
    // The ids run upwards from firstId, so the id in a cell tells which record the row holds.
    void feed(uint32_t firstId, int count, uint8_t kind = HxVciCanKindRx) {
        for (int i = 0; i < count; ++i)
            model->enqueueMessage(canMessage(firstId + uint32_t(i), kind));
    }
    // An invalid value also comes back as an empty string here; tests that must tell the two apart
    // call data() themselves.
    QString cell(int row, int column, int role = Qt::DisplayRole) {
        return model->data(model->index(row, column), role).toString();
    }
    // The text is read as hexadecimal and takes effect at once, without an updateData. The editors
    // live in container, a member, so they remain after this call.
    void enableIdFilter(const QString& text) {
        container = std::make_unique<QWidget>();
        model->filterWidget()->createEditors(container.get());
        model->filterWidget()->setFilterEnabled(true);
        model->filterWidget()->idEditor()->setText(text);
    }

    std::unique_ptr<ModelTesterFailures> testerFailures;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<QWidget> container;
    HxCanViewModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(CanModelTest, UpdateTakesAllWaitingAndPassesOverWhatItWouldEvict) {
    // More waiting than the rows hold: one update shows the newest 10,000
    // in one announced insertion and passes over the rest, which are taken
    // (not dropped) and kept out of the rows without ever entering them.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    feed(0, 25000);
    model->updateData();
    EXPECT_EQ(model->queuedApprox(), 0u);
    EXPECT_EQ(model->takenCount(), 25000u);
    EXPECT_EQ(model->droppedCount(), 0u);
    // 25,000 waiting less the 10,000 that fit.
    EXPECT_EQ(model->passedOverCount(), 15000u);
    ASSERT_EQ(model->rowCount(), 10000);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 9999);
    EXPECT_EQ(removed.count(), 0);
    // Column 4 shows the id in hex. Ids 0 to 14999 were passed over, so the first row holds 15000.
    EXPECT_EQ(cell(0, 4), QString::number(15000, 16));
    EXPECT_EQ(cell(9999, 4), QString::number(24999, 16));
    EXPECT_EQ(idOf(model->getAllMessages().front()), 15000u) << "the kept records are the shown ones";

    // An update that fits passes nothing over; shown rows leave at the cap.
    feed(30000, 300);
    model->updateData();
    EXPECT_EQ(model->passedOverCount(), 15000u);
    EXPECT_EQ(model->rowCount(), 10000);
    // The 300 new rows pushed out 300 old ones: 15000 + 300.
    EXPECT_EQ(cell(0, 4), QString::number(15300, 16));

    model->onClear();
    EXPECT_EQ(model->passedOverCount(), 0u);
}

// The two ids alternate, so the newest ten records hold only five of id 7. Ten rows are still
// expected: the limit counts records that pass the filter. Of the 30 with id 7, 20 are passed
// over, while takenCount covers all 60.
TEST_F(CanModelTest, PassOverCountsOnlyRecordsTheFilterShows) {
    model->setRowLimit(10);
    enableIdFilter(QStringLiteral("7"));
    for (int i = 0; i < 30; ++i) {
        model->enqueueMessage(canMessage(7));
        model->enqueueMessage(canMessage(8));
    }
    model->updateData();
    EXPECT_EQ(model->rowCount(), 10);
    EXPECT_EQ(model->passedOverCount(), 20u) << "the 30 records of 8 are filtered, not passed over";
    EXPECT_EQ(model->takenCount(), 60u);
}

// Passing over records would falsify the fold counts, so here each of the 30,000 must be folded
// although the limit is 100. Three ids in two directions give six keys.
TEST_F(CanModelTest, FoldModeFoldsEveryRecordOfAnOverfullUpdate) {
    model->setRowLimit(100);
    model->setFold(true);
    QCoreApplication::processEvents(); // the queued rebuild of the mode switch
    for (int i = 0; i < 30000; ++i)
        model->enqueueMessage(canMessage(uint32_t(i % 3), i % 2 ? HxVciCanKindTx : HxVciCanKindRx));
    model->updateData();
    EXPECT_EQ(model->rowCount(), 6);
    int32_t counted = 0;
    // foldEntry finds the entry by the key of the record given, so a fresh message with the same
    // id and kind is enough.
    for (uint32_t id = 0; id < 3; ++id)
        for (uint8_t kind : {HxVciCanKindTx, HxVciCanKindRx})
            counted += model->foldEntry(canMessage(id, kind))->count;
    EXPECT_EQ(counted, 30000);
    EXPECT_EQ(model->passedOverCount(), 0u);
}

TEST_F(CanModelTest, CapDropsOldestRowsWithRemovalsAnnounced) {
    // Runs under QAbstractItemModelTester: every removal must be announced
    // before the rows go and every insertion before they appear.
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    feed(0, 10000);
    model->updateData();
    // The queue is empty by now; a further update must leave the rows as they are.
    model->updateData();
    ASSERT_EQ(model->rowCount(), 10000);
    removed.clear();
    inserted.clear();

    feed(20000, 300);
    model->updateData();
    EXPECT_EQ(model->rowCount(), 10000);
    ASSERT_EQ(removed.count(), 1);
    // Rows 0 to 299 leave in a single removal.
    EXPECT_EQ(removed[0][2].toInt(), 299);
    ASSERT_EQ(inserted.count(), 1);
    // The removal comes first and leaves 9,700 rows, so the new ones start at index 9700.
    EXPECT_EQ(inserted[0][1].toInt(), 9700);
    EXPECT_EQ(cell(0, 4), QString::number(300, 16));
    EXPECT_EQ(cell(9999, 4), QString::number(20299, 16));
    EXPECT_TRUE(model->changedFlag());
}

// Switches mode, filter and filter text at different intervals while another thread enqueues, so
// that many combinations meet under the model tester. Its fault count in TearDown is the main
// check; what the rows hold at the end depends on timing.
TEST_F(CanModelTest, ModelTesterWhileRowsStreamFromAnotherThread) {
    model->setRowLimit(500);
    std::atomic<bool> done{false};
    std::thread pump([&] {
        for (uint32_t i = 0; i < 20000; ++i)
            model->enqueueMessage(canMessage(i % 700, uint8_t(1 + i % 2), 0, 0, i * 1000));
        done = true;
    });
    QWidget filterBox;
    model->filterWidget()->createEditors(&filterBox);
    int passes = 0;
    // Both conditions are needed, as the producer may finish while records still wait.
    while (!done.load() || model->queuedApprox() > 0) {
        model->updateData();
        // Fold mode goes off at pass 7, on at 14, off at 21 and so on.
        if (++passes % 7 == 0)
            model->setFold(passes % 14 == 0);
        if (passes % 11 == 0)
            model->filterWidget()->setFilterEnabled(!model->filterWidget()->isFilterEnabled());
        // Pass 5 sets the range, pass 10 clears it, pass 15 sets it again.
        if (passes % 5 == 0)
            model->filterWidget()->idEditor()->setText(passes % 10 ? "0-100" : "");
        // Runs the rebuilds queued by setFold between two updates.
        QCoreApplication::processEvents();
        model->refreshVisibleRows();
    }
    pump.join();
    EXPECT_LE(model->getAllMessages().size(), 500u);
}

TEST_F(CanModelTest, CellsOfOneRecord) {
    model->enqueueMessage(canMessage(0x7DF, HxVciCanKindRx, 2, 1, 1500, {0x01, 0x02, 0x0A, 0xFF}, 0x49));
    model->enqueueMessage(canMessage(0x1, HxVciCanKindTx, 0, 0, 0, {}));
    model->enqueueMessage(canMessage(0x2, HxVciCanKindError, 0, 0, 0, {0x00, 0x03, 0x00, 0x00}));
    model->updateData();
    // Row numbers and channels are shown counting from 1, so channel 1 reads CAN2, while device 2
    // stays 2.
    const QStringList expected{"1", "t1500", "2", "CAN2", "7df", "", "Rx", "CANFDBRS", "Data", "Extend", "4",
                               "01 02 0A FF"};
    for (int column = 0; column < 12; ++column)
        EXPECT_EQ(cell(0, column), expected[column]) << column;
    // The loop above cannot see this: the cell has no value at all, not an empty text.
    EXPECT_FALSE(model->data(model->index(0, 5)).isValid());
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::ForegroundRole).isValid()) << "received rows keep the default";
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_EQ(cell(1, 11), "");
    EXPECT_EQ(model->data(model->index(2, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    // The data bytes 00 03 00 00 are read with the lowest byte first, which gives 0x300.
    EXPECT_EQ(cell(2, 11), "Unknown error code: 0x300");
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::TextAlignmentRole).isValid());
    // Three records fill rows 0 to 2, so row 3 is past the end and has to give an invalid value.
    EXPECT_FALSE(model->data(model->index(3, 0)).isValid());
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "ID(hex)");
    EXPECT_FALSE(model->headerData(12, Qt::Horizontal).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
}

// An export gets the record as raw bytes, identical to what was enqueued, from whichever column it
// asks; here column 3.
TEST_F(CanModelTest, RowsHandTheirRecordToExports) {
    const _HxVciMessage sent = canMessage(0x18DAF110, HxVciCanKindRx, 1, 0, 2500, {0x10, 0x20}, 0x41);
    model->enqueueMessage(sent);
    model->updateData();
    const QByteArray bytes = model->data(model->index(0, 3), Common::TraceRecordRole).toByteArray();
    ASSERT_EQ(bytes.size(), int(sizeof(_HxVciMessage)));
    EXPECT_EQ(std::memcmp(bytes.constData(), &sent, sizeof sent), 0);
    EXPECT_FALSE(model->data(model->index(1, 0), Common::TraceRecordRole).isValid());
}

// A folded row shows its number with the count in brackets, and the last time with the cycle in
// brackets. Timestamps 10000 apart read as 10.00. The same id sent and received makes two rows.
TEST_F(CanModelTest, FoldCountsCyclesAndSeparatesDirections) {
    model->setFold(true);
    QCoreApplication::processEvents(); // the mode switch rebuilds queued
    model->enqueueMessage(canMessage(0x100, HxVciCanKindRx, 0, 0, 0));
    model->updateData();
    EXPECT_EQ(cell(0, 1), "t0") << "first record: no cycle yet";
    model->enqueueMessage(canMessage(0x100, HxVciCanKindRx, 0, 0, 10000));
    model->updateData();
    EXPECT_EQ(cell(0, 0), "1[2]");
    EXPECT_EQ(cell(0, 1), "t10000[10.00]");
    model->enqueueMessage(canMessage(0x100, HxVciCanKindRx, 0, 0, 30000));
    model->enqueueMessage(canMessage(0x100, HxVciCanKindTx, 0, 0, 30000));
    model->updateData();
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), "1[3]");
    // The second gap is 20.00 after a first of 10.00. The shown cycle moves only 3 of the 10
    // between them, so it is smoothed and neither the last gap nor the plain mean of 15.
    EXPECT_EQ(cell(0, 1), "t30000[13.00]");
    EXPECT_EQ(cell(1, 0), "2");
    EXPECT_EQ(cell(1, 6), "Tx");
}

// The filter hides rows but must not stop the folding: the three records of 0x100 are counted
// while unseen, and the count of 3 appears once the filter text is gone.
TEST_F(CanModelTest, FilteredKeyKeepsCountingInFoldMode) {
    model->setFold(true);
    QCoreApplication::processEvents();
    enableIdFilter("200");
    for (int i = 0; i < 3; ++i)
        model->enqueueMessage(canMessage(0x100, HxVciCanKindRx, 0, 0, uint64_t(i) * 1000));
    model->enqueueMessage(canMessage(0x200));
    model->updateData();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(cell(0, 4), "200");
    model->filterWidget()->idEditor()->clear();
    ASSERT_EQ(model->rowCount(), 2);
    // The order of the two rows is left open, so the test looks up where 100 stands.
    int rowOf100 = cell(0, 4) == "100" ? 0 : 1;
    EXPECT_EQ(cell(rowOf100, 0), QStringLiteral("%1[3]").arg(rowOf100 + 1));
}

// Hidden records are kept. Two of each five match 101-102, giving 2 and then 4 rows, and switching
// the filter off brings back all 10.
TEST_F(CanModelTest, AppendModeFilterRebuildsFromKeptRecords) {
    feed(0x100, 5);
    model->updateData();
    enableIdFilter("101-102");
    EXPECT_EQ(model->rowCount(), 2);
    feed(0x100, 5);
    model->updateData();
    EXPECT_EQ(model->rowCount(), 4);
    model->filterWidget()->setFilterEnabled(false);
    EXPECT_EQ(model->rowCount(), 10);
}

TEST_F(CanModelTest, ClearEmptiesRowsButKeepsQueuedRecords) {
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    model->onClear();
    EXPECT_EQ(reset.count(), 0) << "clearing an empty model announces nothing";
    feed(1, 3);
    model->updateData();
    // These two are still in the queue when onClear runs, which empties the rows and kept records
    // only.
    feed(10, 2);
    model->onClear();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->getAllMessages().empty());
    model->updateData();
    EXPECT_EQ(model->rowCount(), 2) << "records enqueued before the clear show after it";
}

// The view tells the model which rows it shows, here 2 to 50, and a refresh announces a change for
// those alone, cut to the rows that exist. With no rows there is nothing to announce.
TEST_F(CanModelTest, RefreshRepaintsOnlyTheVisibleRange) {
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->onUpdateVisibleRow(2, 50);
    model->refreshVisibleRows();
    EXPECT_EQ(changed.count(), 0);

    model->setFold(true);
    QCoreApplication::processEvents();
    feed(0x100, 5);
    model->updateData();
    feed(0x100, 5); // same keys: rows rewritten in place, no new rows
    model->updateData();
    ASSERT_TRUE(model->changedFlag());
    model->refreshVisibleRows();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 4) << "bounded by the last row";
    EXPECT_EQ(changed[0][1].toModelIndex().column(), 11);
    // The refresh resets the flag, so it tells whether anything changed since the last repaint.
    EXPECT_FALSE(model->changedFlag());
}

TEST_F(CanModelTest, RecordsQueuedFromAThreadSurviveTheModelThatWasGone) {
    // A producer thread feeds one model, that model goes (view closed), and
    // the same thread goes on with a new one: no token of the old queue may
    // be left pointing at freed memory.
    auto first = std::make_unique<HxCanViewModel>();
    std::unique_ptr<HxCanViewModel> second;
    std::thread producer([&] {
        first->enqueueMessage(canMessage(1));
        first.reset();
        second = std::make_unique<HxCanViewModel>();
        second->enqueueMessage(canMessage(2));
        // Checked on the producer thread itself, because the tokens belong to a thread. One is
        // left for the second queue; a leftover of the first would make it 2.
        EXPECT_EQ(HxVciMessageQueue::threadTokenCount(), 1u) << "the closed queue's token was released";
    });
    // Only after the join may this thread use second, which the producer assigns.
    producer.join();
    second->updateData();
    EXPECT_EQ(second->rowCount(), 1);
}

} // namespace

namespace {

// A steady clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    HxVciDropReport::Clock function() {
        // The function reads now through a pointer to this object, so moving the clock reaches the
        // model without setting it again.
        return [this] { return now; };
    }
};

// Counts lines, not occurrences: a line that holds the text twice adds 1.
int linesContaining(const HxTest::LogCapture& log, const std::string& text) {
    int count = 0;
    for (const auto& [level, line] : log.lines())
        count += line.find(text) != std::string::npos;
    return count;
}

TEST(CanModelQueueCap, RecordsBeyondTheCapAreDroppedCountedAndReportedOncePerInterval) {
    QWidget owner;
    auto* model = new HxCanViewModel(&owner, 100);
    ManualClock clock;
    model->setDropReportClock(clock.function());
    HxTest::LogCapture log;

    size_t accepted = 0;
    // enqueueMessage returns whether the record was accepted, so adding up the results counts the
    // accepted ones.
    for (uint32_t i = 0; i < 250; ++i)
        accepted += model->enqueueMessage(canMessage(i));
    EXPECT_EQ(accepted, 100u);
    EXPECT_EQ(model->droppedCount(), 150u);
    EXPECT_LE(model->queuedApprox(), model->queueLimit());
    // The first drop is reported at once and so carries only 1. The other 149 gather silently for
    // the next line.
    EXPECT_TRUE(log.contains("CAN view buffer is full (100 records waiting): dropped 1 records", 3));
    EXPECT_EQ(linesContaining(log, "CAN view buffer is full"), 1) << "one line per 5 s";

    // Room again once the GUI thread has taken records in.
    model->updateData();
    EXPECT_EQ(model->takenCount(), 100u);
    EXPECT_TRUE(model->enqueueMessage(canMessage(500)));

    clock.now += std::chrono::seconds(4);
    for (uint32_t i = 0; i < 100; ++i) // 99 fit beside the one waiting
        model->enqueueMessage(canMessage(i));
    // One more record was dropped, but only 4 s have passed since the first line, so it is added
    // to the gathered ones.
    EXPECT_EQ(linesContaining(log, "CAN view buffer is full"), 1);
    clock.now += std::chrono::seconds(1);
    EXPECT_FALSE(model->enqueueMessage(canMessage(1)));
    // 149 from the first loop, 1 from the second and this one make 151.
    EXPECT_TRUE(log.contains("dropped 151 records", 3)) << "the line carries every drop since the last one";
    EXPECT_EQ(linesContaining(log, "CAN view buffer is full"), 2);

    while (model->queuedApprox() > 0)
        model->updateData();
    EXPECT_EQ(model->droppedCount(), 152u);
    // On the left 100 + 100 taken and 152 dropped, on the right the four groups of enqueued
    // records: 352 on both sides.
    EXPECT_EQ(model->takenCount() + model->droppedCount(), 250u + 1u + 100u + 1u)
        << "every record is either taken or dropped";
}

// Ids 0 to 4 fill the table of five keys. Ids 5, 6 and 7 find no room and are counted as unfolded,
// while the second record of id 2 still raises its count to 2.
TEST(CanModelQueueCap, FoldTableHoldsAtMostTheRowLimitOfKeys) {
    QWidget owner;
    auto* model = new HxCanViewModel(&owner);
    model->setRowLimit(5);
    model->setFold(true);
    QCoreApplication::processEvents(); // the queued rebuild of the mode switch
    HxTest::LogCapture log;
    for (uint32_t id = 0; id < 8; ++id)
        model->enqueueMessage(canMessage(id));
    model->enqueueMessage(canMessage(2)); // a known key still folds
    model->updateData();
    EXPECT_EQ(model->foldKeyCount(), 5u);
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->unfoldedCount(), 3u);
    ASSERT_NE(model->foldEntry(canMessage(2)), nullptr);
    EXPECT_EQ(model->foldEntry(canMessage(2))->count, 2);
    EXPECT_EQ(model->foldEntry(canMessage(7)), nullptr);
    // Three records were refused, but they share one log line.
    EXPECT_EQ(linesContaining(log, "CAN view fold table is full (5 identifiers)"), 1);

    // A rebuild folds the kept records, the newest five: the same bound.
    model->setFold(false);
    // Switching off and on again makes the model fold anew from its kept records, so id 7, refused
    // before, now has an entry.
    model->setFold(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->foldKeyCount(), 5u) << "kept: 4, 5, 6, 7, 2";
    EXPECT_NE(model->foldEntry(canMessage(7)), nullptr);
}

} // namespace

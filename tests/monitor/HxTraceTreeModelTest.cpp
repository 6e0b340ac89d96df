// The decoded trace models (DBC, LDF) on their shared tree core, under
// QAbstractItemModelTester while rows stream, the cap removes rows and rows
// are expanded.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTreeView>
#include <QWidget>
#include <thread>

#include "HxTestSupport.h"
#include "MonitorTestUtil.h"
#include "dbc/DbcMessageMap.h"
#include "monitor/HxDbcViewModel.h"
#include "monitor/HxLdfViewModel.h"

using namespace MonitorTest;

namespace {

// The checks use this file's single message, identifier 496. The size check is an EXPECT because
// the ASSERT macros return without a value and do not compile in a function that returns a map.
DbcMessageMap motohawk() {
    DbcMessageMap map = loadDbcMessageMap(HxTest::testDataPath(QStringLiteral("dbc/motohawk.dbc")), "UTF-8");
    EXPECT_EQ(map.size(), 1);
    return map;
}

// Messages 0x100 + i, each with `signalCount` one-byte signals.
DbcMessageMap syntheticMessages(int count, int signalCount = 2) {
    DbcMessageMap map;
    for (int i = 0; i < count; ++i) {
        DbcMessage message;
        message.id = uint32_t(0x100 + i);
        message.name = QStringLiteral("Msg%1").arg(i);
        // One byte per signal, so the message size equals the signal count. With three signals the
        // start bits are 0, 8 and 16, and a frame needs three data bytes to cover them.
        message.size = uint8_t(signalCount);
        for (int s = 0; s < signalCount; ++s) {
            DbcSignal signal;
            signal.name = QStringLiteral("Sig%1").arg(s);
            signal.startBit = uint16_t(8 * s);
            signal.size = 8;
            signal.unit = QStringLiteral("u");
            message.signalList.push_back(signal);
        }
        map.insert(message.id, message);
    }
    return map;
}

_HxVciMessage canFrame(uint32_t id, std::vector<uint8_t> data, uint8_t kind = HxVciCanKindRx, uint8_t channel = 0,
                       uint64_t timestamp = 0) {
    return canMessage(id, kind, 0, channel, timestamp, std::move(data));
}

// With the default parent this reads a top-level message row; with a message row as parent it
// reads that row's children, where child 0 is the header and the signals start at 1.
QString cell(const QAbstractItemModel& model, int row, int column, const QModelIndex& parent = {}) {
    return model.data(model.index(row, column, parent)).toString();
}

class TreeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        failures = std::make_unique<ModelTesterFailures>();
        owner = std::make_unique<QWidget>();
        dbc = new HxDbcViewModel(owner.get());
        dbc->setTimestampFormatter([](uint8_t, uint64_t ts) { return "t" + std::to_string(ts); });
        tester = std::make_unique<QAbstractItemModelTester>(dbc, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        tester.reset();
        owner.reset();
        EXPECT_EQ(failures->count(), 0) << "QAbstractItemModelTester found a fault";
    }
    // Queues the whole batch before a single updateData, so the model handles it in one pass; the
    // insert and remove counts checked below depend on that. A failed ASSERT leaves this helper
    // but not the calling test.
    void feed(const std::vector<_HxVciMessage>& messages) {
        for (const auto& message : messages)
            ASSERT_TRUE(dbc->enqueueMessage(message));
        dbc->updateData();
    }
    // Declares every current row visible, then refreshes. No view reports a visible range in the
    // tests that have none, so without the first call the refresh would not be told which rows to
    // bring up to date.
    void refreshAll() {
        dbc->onUpdateVisibleRow(0, dbc->rowCount() - 1);
        dbc->refreshVisibleRows();
    }

    std::unique_ptr<ModelTesterFailures> failures;
    std::unique_ptr<QWidget> owner;
    HxDbcViewModel* dbc = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TreeModelTest, OneRowPerKeyUpdatedInPlaceAndTransmittedRowsBlue) {
    dbc->setDbcDatabase(motohawk());
    std::vector<_HxVciMessage> frames;
    for (uint64_t i = 1; i <= 50; ++i)
        frames.push_back(canFrame(496, {uint8_t(i), 0, 0, 0, 0, 0, 0, 0}, HxVciCanKindRx, 0, i));
    // Same identifier and channel as the fifty frames before it, but transmitted: the direction is
    // part of the row key, so this makes a second row instead of updating the first.
    frames.push_back(canFrame(496, {0xAA}, HxVciCanKindTx, 0, 99));
    feed(frames);
    ASSERT_EQ(dbc->rowCount(), 2);
    EXPECT_EQ(cell(*dbc, 0, 1), "t50");
    EXPECT_EQ(cell(*dbc, 0, 11), "32 00 00 00 00 00 00 00") << "the 50th frame";
    // The identifier is shown as bare lower-case hex: 496 is 0x1f0.
    EXPECT_EQ(cell(*dbc, 0, 4), "1f0");
    EXPECT_EQ(cell(*dbc, 0, 5), "ExampleMessage");
    EXPECT_EQ(cell(*dbc, 0, 6), "Rx");
    EXPECT_EQ(cell(*dbc, 0, 8), "") << "F-Type stays empty";
    EXPECT_EQ(cell(*dbc, 1, 6), "Tx");
    EXPECT_FALSE(dbc->data(dbc->index(0, 0), Qt::ForegroundRole).isValid());
    EXPECT_EQ(dbc->data(dbc->index(1, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_EQ(dbc->columnCount(), 12);
    EXPECT_EQ(dbc->headerData(11, Qt::Horizontal).toString(), "Data");
    EXPECT_FALSE(dbc->changedFlag()) << "new rows are announced as inserted";
    // The key already has a row, so this frame changes row 1 without an insertion, and the changed
    // flag is what records the pending update.
    feed({canFrame(496, {0xBB}, HxVciCanKindTx, 0, 100)});
    EXPECT_EQ(dbc->rowCount(), 2);
    EXPECT_TRUE(dbc->changedFlag()) << "in-place updates wait for the visible-row refresh";
}

TEST_F(TreeModelTest, GoldenRawAndPhysicalValuesOnlyOnceExpanded) {
    dbc->setDbcDatabase(motohawk());
    feed({canFrame(496, {0x6b, 0x6d, 0xdd, 0x18, 0x77, 0x6a, 0xd7, 0xfb})});
    const QModelIndex row = dbc->index(0, 0);
    ASSERT_EQ(dbc->rowCount(row), 4) << "header row and three signals";
    refreshAll();
    EXPECT_EQ(dbc->decodeCount(), 0u) << "a collapsed row is not decoded";
    EXPECT_EQ(cell(*dbc, 1, 1, row), "");

    // Expanding decodes the stored frame at once, without waiting for another refresh, so the
    // count goes from 0 to 1 right here.
    dbc->setExpanded(0, true);
    EXPECT_EQ(dbc->decodeCount(), 1u);
    const QStringList header{"", "Name", "Raw Value", "Physical Value", "Unit"};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(cell(*dbc, 0, column, row), header[column]);
    // The message's own signal order (by start bit).
    std::map<QString, QStringList> byName;
    // Starts at 1 to skip the header child. Collecting by name keeps the value checks independent
    // of the order in which the signals are listed.
    for (int child = 1; child < 4; ++child) {
        EXPECT_EQ(cell(*dbc, child, 0, row), "") << "cell 0 of a signal row is empty";
        byName[cell(*dbc, child, 1, row)] =
            QStringList{cell(*dbc, child, 2, row), cell(*dbc, child, 3, row), cell(*dbc, child, 4, row)};
    }
    // Raw and physical values differ by scale and offset: -1170 x 0.01 + 250 = 238.3, and 53 x 0.1
    // = 5.3 in the next line. Enable has a value description, so its text joins number and label.
    EXPECT_EQ(byName["Temperature"], (QStringList{"-1170", "238.3", "degK"}));
    EXPECT_EQ(byName["AverageRadius"], (QStringList{"53", "5.3", "m"}));
    EXPECT_EQ(byName["Enable"], (QStringList{"0", "0 - Disabled", "-"}));

    // The row follows its latest frame on the refresh.
    feed({canFrame(496, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})});
    refreshAll();
    for (int child = 1; child < 4; ++child)
        if (cell(*dbc, child, 1, row) == "Enable")
            EXPECT_EQ(cell(*dbc, child, 3, row), "1 - Enabled");

    // A frame too short to decode keeps the row's texts.
    feed({canFrame(496, {0x00})});
    refreshAll();
    // The -1 comes from the all-ones frame before: a signed field with every bit set reads -1. Had
    // the single zero byte been decoded, this text would have changed.
    for (int child = 1; child < 4; ++child)
        if (cell(*dbc, child, 1, row) == "Temperature")
            EXPECT_EQ(cell(*dbc, child, 2, row), "-1");
}

TEST_F(TreeModelTest, CapRemovesTheOldestRowsAnnouncedAndExpandedStateStaysWithItsKey) {
    dbc->setDbcDatabase(syntheticMessages(40));
    dbc->setRowLimit(10);
    QTreeView view; // keeps persistent indexes as a user's tree does
    view.setModel(dbc);
    std::vector<_HxVciMessage> first;
    for (uint32_t i = 0; i < 10; ++i)
        first.push_back(canFrame(0x100 + i, {uint8_t(i), 1}));
    feed(first);
    ASSERT_EQ(dbc->rowCount(), 10);
    // The model's expanded flag and the view's expansion are separate states. Both are set here
    // because the checks below follow each of them through the removal.
    dbc->setExpanded(3, true);
    view.expand(dbc->index(3, 0));
    // Child 2 is the second signal, since child 0 is the header. A persistent index is corrected
    // by the model's row announcements, so it shows whether the removal was announced properly for
    // children too.
    const QPersistentModelIndex signalOfRow3 = dbc->index(2, 1, dbc->index(3, 0));
    EXPECT_EQ(signalOfRow3.data().toString(), "Sig1");

    // The spies start after the first batch, so they count just the signals of the next one.
    QSignalSpy removed(dbc, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(dbc, &QAbstractItemModel::rowsInserted);
    // Two new keys and an update: one removal of rows 0-1, one insertion.
    feed({canFrame(0x100 + 20, {1}), canFrame(0x100 + 5, {9}), canFrame(0x100 + 21, {2})});
    // Ten rows plus two new keys exceed the limit by two, so the two oldest, 0x100 and 0x101,
    // leave together. The update of 0x105 neither adds a row nor moves one. Arguments 1 and 2 of
    // the signal are the first and last removed row.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(dbc->rowCount(), 10);
    // The number follows the row's present position; it is not a running count, which would give
    // 12 for the twelfth key.
    EXPECT_EQ(cell(*dbc, 9, 0), "10");
    EXPECT_EQ(cell(*dbc, 9, 4), "115") << "the newest key is the last row";
    EXPECT_EQ(cell(*dbc, 0, 4), "102");

    // Row 3 moved to row 1: its expanded state and child indexes went with it.
    EXPECT_TRUE(dbc->getRows()[1].expanded);
    EXPECT_FALSE(dbc->getRows()[3].expanded) << "no other key inherits the state";
    EXPECT_TRUE(view.isExpanded(dbc->index(1, 0)));
    ASSERT_TRUE(signalOfRow3.isValid());
    EXPECT_EQ(signalOfRow3.parent().row(), 1);
    EXPECT_EQ(dbc->parent(dbc->index(2, 1, dbc->index(1, 0))).row(), 1);

    // A removed key that comes back gets a new, collapsed row at the end.
    feed({canFrame(0x100, {7})});
    EXPECT_EQ(cell(*dbc, 9, 4), "100");
    EXPECT_FALSE(dbc->getRows()[9].expanded);

    // A pass with more new keys than the cap keeps the newest.
    std::vector<_HxVciMessage> flood;
    for (uint32_t i = 0; i < 25; ++i)
        flood.push_back(canFrame(0x100 + 10 + i, {1}));
    feed(flood);
    // The flood covers 0x10a to 0x122. Two of those keys, 0x114 and 0x115, already have rows, so
    // 23 are new. Of the 33 rows that would result, the last ten stay: 0x119 to 0x122.
    EXPECT_EQ(dbc->rowCount(), 10);
    EXPECT_EQ(cell(*dbc, 9, 4), QString::number(0x100 + 34, 16));
    EXPECT_EQ(cell(*dbc, 0, 4), QString::number(0x100 + 25, 16));
}

TEST_F(TreeModelTest, StreamingWithCapAndExpandedRowsUnderTheTester) {
    dbc->setDbcDatabase(syntheticMessages(64, 3));
    dbc->setRowLimit(20);
    QTreeView view;
    view.setModel(dbc);
    view.resize(600, 400);
    uint32_t next = 0;
    for (int pass = 0; pass < 30; ++pass) {
        std::vector<_HxVciMessage> batch;
        // Since 7 and 64 share no factor, the identifier runs through all 64 values before it
        // repeats. The third pass therefore brings the 21st key, and from there on the limit of 20
        // removes rows while others are expanded.
        for (int i = 0; i < 7; ++i, ++next)
            batch.push_back(canFrame(0x100 + (next * 7) % 64, {uint8_t(next), uint8_t(pass), 3},
                                     next % 3 ? HxVciCanKindRx : HxVciCanKindTx, uint8_t(next % 2)));
        feed(batch);
        if (pass % 4 == 0)
            for (int row = 0; row < dbc->rowCount(); row += 3) {
                dbc->setExpanded(row, true);
                view.expand(dbc->index(row, 0));
            }
        // Comes after the expansions and before the view's own work, so the expanded rows take
        // their latest frames while the tester is watching. The expandAll that follows makes the
        // view ask for the children of every row.
        refreshAll();
        view.expandAll();
        QCoreApplication::processEvents();
    }
    EXPECT_LE(dbc->rowCount(), 20);
    EXPECT_GT(dbc->decodeCount(), 0u);
    dbc->onClear();
    EXPECT_EQ(dbc->rowCount(), 0);
}

TEST_F(TreeModelTest, UnboundOrNewlyBoundDatabase) {
    EXPECT_FALSE(dbc->acceptsMessageId(496)) << "nothing without a bound file";
    dbc->setDbcDatabase(motohawk());
    EXPECT_TRUE(dbc->acceptsMessageId(496));
    EXPECT_FALSE(dbc->acceptsMessageId(497));
    // One byte is too short to decode this message, yet it makes a row: row creation depends on
    // the identifier being known, not on the frame's length.
    feed({canFrame(496, {1})});
    ASSERT_EQ(dbc->rowCount(), 1);
    // Queued under the old file, taken in after a new binding: the new file
    // does not know it, so it makes no row.
    ASSERT_TRUE(dbc->enqueueMessage(canFrame(496, {1})));
    dbc->setDbcDatabase(syntheticMessages(2));
    EXPECT_EQ(dbc->rowCount(), 0) << "binding another file clears the tree";
    dbc->updateData();
    EXPECT_EQ(dbc->rowCount(), 0);
    EXPECT_FALSE(dbc->acceptsMessageId(496));
}

TEST_F(TreeModelTest, PumpReadsTheDatabaseIndexWhileItIsRebound) {
    // The pump thread asks while the GUI thread binds file after file: it
    // sees one whole index or the other, never a half-replaced one.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> accepted{0};
    std::thread pump([&] {
        while (!stop) {
            // Fetched once per sweep and held in a local, so all sixteen lookups ask the same
            // index even if the main thread binds another file meanwhile.
            const auto index = dbc->databaseIndex();
            for (uint32_t id = 0x100; id < 0x110; ++id)
                accepted += index->count(id);
        }
    });
    // At least 200 bindings, and on until the pump has read some.
    for (int i = 0; (i < 200 || accepted.load() == 0) && i < 1000000; ++i)
        dbc->setDbcDatabase(syntheticMessages(i % 2 ? 16 : 1));
    // Must come before the join, because the pump loops until it sees the flag.
    stop = true;
    pump.join();
    EXPECT_GT(accepted.load(), 0u);
}

TEST(TreeModelCells, TextsCutAt127CharactersNeverInsideACharacter) {
    EXPECT_EQ(HxVciTraceTreeModel::cellText(QString(127, 'a')), QString(127, 'a'));
    EXPECT_EQ(HxVciTraceTreeModel::cellText(QString(200, 'a')).size(), 127);
    EXPECT_EQ(HxVciTraceTreeModel::cellText(QString(200, QChar(0x00E9))), QString(127, QChar(0x00E9)))
        << "two UTF-8 bytes each, still 127 characters";
    // A character outside the basic plane (four UTF-8 bytes) across the cut.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x97");
    // QString counts UTF-16 units, and this character takes two. After 126 letters a cut at 127
    // would keep half of the pair, so the text ends at 126 instead.
    const QString text = QString(126, 'x') + emoji + QStringLiteral("tail");
    EXPECT_EQ(HxVciTraceTreeModel::cellText(text), QString(126, 'x')) << "the pair is dropped whole";
    // Here 125 letters and the pair fill the 127 units exactly, so the pair stays and just the
    // final letter goes.
    EXPECT_EQ(HxVciTraceTreeModel::cellText(QString(125, 'x') + emoji + "t"), QString(125, 'x') + emoji);
}

TEST(TreeModelCells, LongSignalNamesAreCutInTheChildRows) {
    QWidget owner;
    auto* model = new HxDbcViewModel(&owner);
    DbcMessageMap map = syntheticMessages(1, 1);
    // The texts are lengthened before the map is moved into the model, so the model receives them
    // uncut and the shortening seen below is its own.
    map[0x100].signalList[0].name = QString(130, QChar(0x00FC));
    map[0x100].signalList[0].unit = QString(140, 'u');
    model->setDbcDatabase(std::move(map));
    model->enqueueMessage(canFrame(0x100, {1}));
    model->updateData();
    // Child texts are filled by decoding, which a collapsed row does not get, so the row has to be
    // expanded before its cells are read.
    model->setExpanded(0, true);
    const QModelIndex row = model->index(0, 0);
    EXPECT_EQ(cell(*model, 1, 1, row), QString(127, QChar(0x00FC)));
    EXPECT_EQ(cell(*model, 1, 4, row).size(), 127);
}

// ---- LDF -------------------------------------------------------------------

LdfFrameMap ldfFrames() {
    LdfFrame frame;
    frame.name = QStringLiteral("BodyFrame");
    frame.id = 0x21;
    frame.length = 2;
    // Speed fills byte 0, Gear the low four bits of byte 1, and Door the bit above them. They are
    // inserted in bit order, which is not alphabetical, so the test can tell the two orders apart.
    const struct {
        const char* name;
        uint16_t offset, size;
    } signalDefs[] = {{"Speed", 0, 8}, {"Gear", 8, 4}, {"Door", 12, 1}};
    for (const auto& def : signalDefs) {
        LdfSignal signal;
        signal.name = QLatin1String(def.name);
        signal.bitOffset = def.offset;
        signal.size = def.size;
        frame.frameSignals.insert(signal.name, signal);
    }
    LdfFrameMap map;
    map.insert(frame.id, frame);
    // A second frame without signals, enough for checking row keys, identifiers and colours.
    LdfFrame other;
    other.name = QStringLiteral("Status");
    other.id = 0x05;
    other.length = 1;
    map.insert(other.id, other);
    return map;
}

TEST(LdfTreeModel, SignalRowsInSignalMapOrderAndLinCells) {
    ModelTesterFailures failures;
    QWidget owner;
    auto* model = new HxLdfViewModel(&owner);
    // Declared after the owner and the failure collector, so it is destroyed before both; the
    // model, a child of the owner, outlives it.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model->setLdfFrames(ldfFrames());
    EXPECT_TRUE(model->acceptsFrameId(0x21));
    EXPECT_FALSE(model->acceptsFrameId(0x12));
    for (const auto& message : {linMessage(0x21, 0x10, 0, 1, 5, {0x7B, 0x13}), linMessage(0x21, 0x00, 0, 1, 6, {1, 2}),
                                linMessage(0x05, 0x11, 0, 0, 7, {0xAA}), linMessage(0x05, 0x00, 0, 0, 8, {0xBB})})
        model->enqueueMessage(message);
    model->updateData();
    ASSERT_EQ(model->rowCount(), 4) << "a master write and a read of one identifier are two rows";
    EXPECT_EQ(cell(*model, 0, 3), "LIN2");
    EXPECT_EQ(cell(*model, 0, 4), "0x21");
    EXPECT_EQ(cell(*model, 2, 4), "0x05");
    EXPECT_EQ(cell(*model, 0, 5), "BodyFrame");
    EXPECT_EQ(cell(*model, 0, 9), "7B 13");
    EXPECT_EQ(model->columnCount(), 11);
    EXPECT_FALSE(model->headerData(10, Qt::Horizontal).isValid()) << "the eleventh column has no header";
    EXPECT_EQ(cell(*model, 0, 10), "");
    EXPECT_EQ(model->data(model->index(2, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue))
        << "a slave write";
    EXPECT_FALSE(model->data(model->index(3, 0), Qt::ForegroundRole).isValid()) << "a master read";

    model->setExpanded(0, true);
    const QModelIndex row = model->index(0, 0);
    ASSERT_EQ(model->rowCount(row), 4);
    EXPECT_EQ(cell(*model, 0, 1, row), "Name");
    EXPECT_EQ(cell(*model, 0, 3, row), "Physical Value");
    // One column fewer than the five of the DBC children: there is no Unit column here.
    EXPECT_EQ(model->columnCount(model->index(0, 0, row)), 4);
    // The signal map is keyed by name, so the rows come alphabetically: Door, Gear, Speed.
    EXPECT_EQ(cell(*model, 1, 1, row), "Door");
    EXPECT_EQ(cell(*model, 2, 1, row), "Gear");
    EXPECT_EQ(cell(*model, 3, 1, row), "Speed");
    // The data is 7B 13. Byte 1 is 0001 0011 in binary: bit 12 of the frame gives Door 1, and the
    // low four bits give Gear 3. Byte 0, 0x7B, gives Speed 123.
    EXPECT_EQ(cell(*model, 1, 2, row), "1");
    EXPECT_EQ(cell(*model, 2, 2, row), "3");
    EXPECT_EQ(cell(*model, 3, 2, row), "123");
    EXPECT_EQ(failures.count(), 0);
}

} // namespace

/*
 * Feeds hand-built CAN records into the log table model and reads the resulting cells, colours and
 * signals back. The fixture sets a session filter before each test. Frames pass two stages:
 * enqueue() just stores them, and processQueue() filters the backlog, appends the accepted rows
 * and trims the oldest ones beyond the row limit. Repainting and following the end are driven
 * separately, through the scroll position handed to updateVisibleRange().
 */
#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QSignalSpy>
#include <cstring>

#include "diag/uds/UdsSessionConfig.h"
#include "diag/udscan/UdsCanDataManager.h"
#include "diag/udscan/UdsCanLogViewModel.h"
#include "vci/HxVciDeviceManager.h"

namespace {

// The CAN record is copied bytewise into the generic payload, so data must fit can.data; 64 bytes
// is the longest used here. The default channel 1 and device 0 match session(), so a frame given
// just an identifier and data passes the channel check.
_HxVciMessage frame(uint32_t id, std::vector<uint8_t> data, uint8_t kind = HxVciCanKindRx, uint8_t channel = 1,
                    uint8_t device = 0) {
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    _HxVciCanDataType can;
    can.id = id;
    can.kind = kind;
    can.dataLength = uint8_t(data.size());
    std::memcpy(can.data, data.data(), data.size());
    std::memcpy(message.payload, &can, sizeof(can));
    return message;
}

// The functional identifiers keep their defaults, and the tests rely on those: 0x7DF and 0x7E9 are
// accepted, 0x800 is not.
UdsSessionConfig session() {
    UdsSessionConfig config;
    config.deviceIndex = 0;
    config.channelIndex = 1;
    config.request_id = 0x7E0;
    config.response_id = 0x7E8;
    return config;
}

QString cell(const UdsCanLogViewModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

class LogModel : public ::testing::Test {
protected:
    void SetUp() override { model.setFilter(session()); }
    // Runs both stages at once. A test that needs frames still waiting calls enqueue() itself.
    void feed(const std::vector<_HxVciMessage>& messages) {
        model.enqueue(messages);
        model.processQueue();
    }
    // Declared before the model, which gets its address, so it is built first and destroyed last.
    HxVciDeviceManager devices;
    UdsCanLogViewModel model{nullptr, &devices};
};

} // namespace

TEST_F(LogModel, TesterPresentFilterHidesOnlyTheKeepAliveExchange) {
    struct Case {
        std::vector<uint8_t> data;
        bool hidden;
    };
    // A negative response to 3E stays visible, as does 10 14 3E 00, where 3E is payload of a first
    // frame. In the last case the length byte promises two bytes but one follows, so it is no
    // complete request.
    const Case cases[] = {
        {{0x02, 0x3E, 0x00}, true},        {{0x02, 0x3E, 0x80}, true},
        {{0x02, 0x7E, 0x00}, true},        {{0x02, 0x3E, 0x01}, false},
        {{0x03, 0x7F, 0x3E, 0x12}, false}, {{0x02, 0x7E, 0x80}, false},
        {{0x10, 0x14, 0x3E, 0x00}, false}, {{0x02, 0x3E}, false},
    };
    for (bool filterOn : {true, false}) {
        // A limit of 100 is far above the eight cases, so trimming cannot disturb the row
        // difference measured below.
        model.setRowLimit(100, filterOn);
        model.onClear();
        for (const Case& c : cases) {
            const int before = model.rowCount();
            // The 7E answers are also sent under the request identifier: the data bytes decide
            // about hiding, not the direction.
            feed({frame(0x7E0, c.data)});
            EXPECT_EQ(model.rowCount() - before, filterOn && c.hidden ? 0 : 1)
                << "filter " << filterOn << " data " << QByteArray(reinterpret_cast<const char*>(c.data.data()),
                                                                  int(c.data.size())).toHex().constData();
        }
    }
}

TEST_F(LogModel, OnlyTheSessionsChannelAndIdentifiersAreShown) {
    // The first two frames carry the right identifier and fail on channel or device alone. Three
    // of the seven remain, in arrival order.
    feed({frame(0x7E8, {0x01}, HxVciCanKindRx, 0),   // other channel
          frame(0x7E8, {0x02}, HxVciCanKindRx, 1, 1), // other device
          frame(0x123, {0x03}),                      // foreign identifier
          frame(0x7E0, {0x04}, HxVciCanKindTx),       // our request (echo)
          frame(0x7E9, {0x05}),                      // functional response range
          frame(0x7DF, {0x06}, HxVciCanKindTx),       // functional request
          frame(0x800, {0x07})});                    // just above the range
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(model, 0, 4), "04");
    EXPECT_EQ(cell(model, 1, 4), "05");
    EXPECT_EQ(cell(model, 2, 4), "06");
    EXPECT_EQ(cell(model, 0, 1), "Tx");
    EXPECT_EQ(cell(model, 1, 1), "Rx");
    EXPECT_EQ(model.data(model.index(0, 2), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    // An invalid variant lets the view use its normal text colour, so only the request identifier
    // stands out here.
    EXPECT_FALSE(model.data(model.index(1, 2), Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(1, 2), Qt::ToolTipRole).isValid());
}

TEST_F(LogModel, CellTextsForIdentifiersFdLengthsAndErrors) {
    UdsSessionConfig config = session();
    // A 29-bit response identifier. 0x7E8 is now accepted through the functional response range,
    // no longer as the session's own response.
    config.response_id = 0x1234567;
    model.setFilter(config);
    std::vector<uint8_t> fd64(64), fd12(12);
    for (size_t i = 0; i < fd64.size(); ++i)
        fd64[i] = uint8_t(i);
    for (size_t i = 0; i < fd12.size(); ++i)
        fd12[i] = uint8_t(0xA0 + i);
    feed({frame(0x7E8, fd64), frame(0x1234567, fd12, 4)});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(cell(model, 0, 2), "000007E8");
    EXPECT_EQ(cell(model, 0, 3), "64");
    // Splitting would give a 65th, empty part if the text ended in a space.
    const QStringList bytes = cell(model, 0, 4).split(' ');
    ASSERT_EQ(bytes.size(), 64);
    EXPECT_EQ(bytes.first(), "00");
    EXPECT_EQ(bytes.last(), "3F");
    EXPECT_EQ(cell(model, 1, 2), "01234567");
    EXPECT_EQ(cell(model, 1, 3), "12");
    EXPECT_EQ(cell(model, 1, 4), "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB");
    EXPECT_EQ(cell(model, 1, 1), "Tx");
    EXPECT_EQ(model.data(model.index(1, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_EQ(model.columnCount(), 5);
    // A table has no children, so below a valid index both counts must be zero.
    EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "ID (Hex)");
}

TEST_F(LogModel, RowLimitKeepsTheNewestAndMarksTheViewForRepaint) {
    model.setRowLimit(3, true);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Five frames in one drain: 01 and 02 fall out, and the view sees a single insertion instead
    // of five.
    feed({frame(0x7E8, {1}), frame(0x7E8, {2}), frame(0x7E8, {3}), frame(0x7E8, {4}), frame(0x7E8, {5})});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(model, 0, 4), "03");
    EXPECT_EQ(cell(model, 2, 4), "05");
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_TRUE(model.isRefreshPending());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The arguments are viewport height, scroll value and scroll maximum. A height of 220 covers
    // ten rows in the following test, so a row takes 22 and 44 covers rows 0 and 1.
    model.updateVisibleRange(44, 0, 0);
    model.refreshVisibleRows();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 1);
    EXPECT_EQ(changed.first().at(1).toModelIndex().column(), 4);
    EXPECT_FALSE(model.isRefreshPending());
    model.refreshVisibleRows();
    EXPECT_EQ(changed.count(), 1) << "nothing pending, nothing repainted";
}

TEST_F(LogModel, OneDrainTakesABusyChannelsBacklogAndKeepsTheNewestRows) {
    // Several drain batches of other traffic around the session's frames:
    // one drain leaves nothing waiting, and the rows are the newest ones.
    model.setRowLimit(100, false);
    const int total = 3 * int(UdsCanLogViewModel::kDrainBatch);
    std::vector<_HxVciMessage> burst;
    // Every tenth frame belongs to the session and carries its index in two bytes, high byte
    // first, so a row tells which frame it came from.
    for (int i = 0; i < total; ++i)
        burst.push_back(i % 10 == 0 ? frame(0x7E8, {uint8_t(i >> 8), uint8_t(i)}) : frame(0x123, {1}));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    feed(burst);
    ASSERT_EQ(model.rowCount(), 100);
    EXPECT_EQ(inserted.count(), 1);
    // Integer division rounds down to a multiple of ten. With a batch of 4096, total is 12288 and
    // last is 12280, shown as "2F F8".
    const int last = (total - 1) / 10 * 10; // the newest session frame
    EXPECT_EQ(cell(model, 99, 4), QString::asprintf("%02X %02X", (last >> 8) & 0xFF, last & 0xFF));
}

TEST_F(LogModel, ClearDropsFramesThatWereNotYetDrained) {
    feed({frame(0x7E8, {1})});
    model.enqueue({frame(0x7E8, {2}), frame(0x7E8, {3})});
    // Clearing must empty the queue as well as the table, or 02 and 03 would reappear at the next
    // drain.
    model.onClear();
    model.processQueue();
    EXPECT_EQ(model.rowCount(), 0);
    feed({frame(0x7E8, {4})});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, 4), "04");
}

// The drain runs about 30 times a second: with nothing arrived it must not
// prepare its 4,096-record buffer again.
TEST_F(LogModel, AnIdleDrainDoesNothing) {
    for (int i = 0; i < 5; ++i)
        model.processQueue();
    // Five drains of an empty queue must not touch the buffer.
    EXPECT_EQ(model.drainBufferPreparations(), 0u);
    feed({frame(0x7E8, {1})});
    feed({frame(0x7E8, {2}), frame(0x7E8, {3})});
    for (int i = 0; i < 5; ++i)
        model.processQueue();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(model, 2, 4), "03");
    EXPECT_LE(model.drainBufferPreparations(), 1u) << "made ready once, kept for later drains";
}

TEST_F(LogModel, FollowingStopsWhenScrolledUpAndResumesAtTheEnd) {
    for (int i = 0; i < 50; ++i)
        feed({frame(0x7E8, {uint8_t(i)})});
    // Scroll value equal to the maximum means the end is in view: rows 40 to 49 of 50.
    model.updateVisibleRange(220, 40, 40);
    EXPECT_TRUE(model.isFollowing());
    EXPECT_EQ(model.lastVisibleRow(), 49);
    // Ten rows from row 10 end at row 19. New frames no longer pull the view down.
    model.updateVisibleRange(220, 10, 40);
    EXPECT_FALSE(model.isFollowing());
    EXPECT_EQ(model.firstVisibleRow(), 10);
    EXPECT_EQ(model.lastVisibleRow(), 19);
    model.updateVisibleRange(220, 40, 40);
    EXPECT_TRUE(model.isFollowing());
}

TEST_F(LogModel, TheWholeIdentifierSpaceAsResponseRangeIsTakenAtOnce) {
    UdsSessionConfig config = session();
    // Both bounds belong to the range, which spans the 29-bit identifiers; 0x20000000 is the first
    // value outside.
    config.funcResMin = 0;
    config.funcResMax = 0x1FFFFFFF;
    // Kept as bounds: a set of half a billion identifiers would not fit.
    model.setFilter(config);
    EXPECT_TRUE(model.acceptsIdentifier(0));
    EXPECT_TRUE(model.acceptsIdentifier(0x1FFFFFFF));
    EXPECT_FALSE(model.acceptsIdentifier(0x20000000));
    // 0x123 was foreign under the default filter and is accepted now.
    feed({frame(0x123, {1}), frame(0x1ABCDEF, {2})});
    EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(LogModel, UiLogRecordSetsLimitAndFilter) {
    UdsUiLogConfig config;
    config.maxLogRows = 1234;
    config.filter3ELog = false;
    // Has the same effect as setRowLimit(1234, false).
    model.setUiLogConfig(config);
    EXPECT_EQ(model.rowLimit(), 1234);
    EXPECT_FALSE(model.hidesTesterPresent());
}

/*
 * Drives the flat LIN trace model from outside: messages enter its queue through enqueueMessage,
 * updateData takes them in, and the tests then read cells, headers, colours and row counts. Each
 * test therefore calls updateData between feeding and checking. The fixture keeps a
 * QAbstractItemModelTester attached while the test body runs and turns whatever it reported into a
 * failure at teardown. The last test moves the feeding to a second thread while the main thread
 * takes in messages, toggles folding and refreshes rows.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWidget>
#include <thread>

#include "MonitorTestUtil.h"
#include "monitor/HxLinViewModel.h"
#include "monitor/HxVciViewFilterWidget.h"

using namespace MonitorTest;

namespace {

// The high hex digit separates writes (1) from reads (0), the low one slave (1) from master (0).
// The Dir column shows MasterWrite as Tx and SlaveRead as Rx.
constexpr uint8_t MasterRead = 0x00;
constexpr uint8_t SlaveRead = 0x01;
constexpr uint8_t MasterWrite = 0x10;
constexpr uint8_t SlaveWrite = 0x11;

class LinModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Created before the tester and read after it is gone, so it spans the tester's whole
        // life.
        testerFailures = std::make_unique<ModelTesterFailures>();
        owner = std::make_unique<QWidget>();
        model = new HxLinViewModel(owner.get());
        tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model->setTimestampFormatter([](uint8_t, uint64_t ts) { return "t" + std::to_string(ts); });
    }
    void TearDown() override {
        // The tester watches the model, and the model is handed to the owner widget as its parent,
        // so the tester has to go first and the widget takes the model with it.
        tester.reset();
        owner.reset();
        EXPECT_EQ(testerFailures->count(), 0) << "QAbstractItemModelTester found a fault";
        testerFailures.reset();
    }
    void fold() {
        model->setFold(true);
        QCoreApplication::processEvents(); // the mode switch rebuilds queued
    }
    // An invalid QVariant also turns into an empty string here, so tests that must tell "no value"
    // from "empty text" call data() directly and check isValid().
    QString cell(int row, int column) { return model->data(model->index(row, column)).toString(); }
    QVariant foreground(int row) { return model->data(model->index(row, 0), Qt::ForegroundRole); }

    std::unique_ptr<ModelTesterFailures> testerFailures;
    std::unique_ptr<QWidget> owner;
    HxLinViewModel* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(LinModelTest, CellsAndHeaders) {
    model->enqueueMessage(linMessage(0x3C, MasterWrite, 1, 2, 2500, {0x01, 0xA0, 0xFF}, 1, 0));
    model->enqueueMessage(linMessage(0x05, SlaveRead, 0, 0, 0, {}, 2, 1));
    model->updateData();
    ASSERT_EQ(model->columnCount(), 11);
    // Channels count from zero in the message and from one in the text, so channel 2 reads LIN3,
    // while device 1 stays 1.
    const QStringList expected{"1", "t2500", "1", "LIN3", "0x3c", "Tx", "Standard", "Master Write", "3", "01 A0 FF",
                               ""};
    for (int column = 0; column < 11; ++column)
        EXPECT_EQ(cell(0, column), expected[column]) << column;
    EXPECT_EQ(cell(1, 4), "0x05");
    EXPECT_EQ(cell(1, 5), "Rx");
    EXPECT_EQ(cell(1, 6), "Enhanced");
    EXPECT_EQ(cell(1, 7), "Slave Read");
    EXPECT_EQ(cell(1, 9), "") << "length 0 shows no data";
    EXPECT_FALSE(model->data(model->index(0, 10)).isValid()) << "Cycle(ms) has a header but no text";
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::BackgroundRole).isValid());

    const QStringList headers{"No.", "Time", "Device", "Channel", "ID(hex)", "Dir", "Check Type", "Msg Type",
                              "Length", "Data", "Cycle(ms)"};
    for (int section = 0; section < 11; ++section)
        EXPECT_EQ(model->headerData(section, Qt::Horizontal).toString(), headers[section]);
    EXPECT_FALSE(model->headerData(11, Qt::Horizontal).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
}

TEST_F(LinModelTest, IdentifierTextPadsToTwoLowerCaseDigits) {
    for (uint8_t id : {0x00, 0x05, 0x3F})
        model->enqueueMessage(linMessage(id, MasterRead));
    model->updateData();
    EXPECT_EQ(cell(0, 4), "0x00");
    EXPECT_EQ(cell(1, 4), "0x05");
    EXPECT_EQ(cell(2, 4), "0x3f");
}

TEST_F(LinModelTest, ColoursByMessageTypeThenDirection) {
    struct Case {
        uint8_t direction;
        uint8_t messageType;
        QVariant colour; // invalid: the view's default
    };
    // Types 1 to 3 leave the colour to the direction: blue for a write, none for a read. Types 5
    // to 7 are red whatever the direction, so MasterWrite is blue with type 1 but red with type 6.
    const std::vector<Case> cases{
        {MasterWrite, 1, QColor(Qt::blue)}, {SlaveWrite, 3, QColor(Qt::blue)}, {SlaveRead, 1, QVariant()},
        {MasterRead, 2, QVariant()},        {MasterRead, 6, QColor(Qt::red)},  {MasterWrite, 6, QColor(Qt::red)},
        {SlaveRead, 5, QColor(Qt::red)},    {SlaveWrite, 7, QColor(Qt::red)},
    };
    for (const auto& c : cases)
        model->enqueueMessage(linMessage(0x10, c.direction, 0, 0, 0, {}, c.messageType));
    model->updateData();
    for (size_t row = 0; row < cases.size(); ++row) {
        const QVariant brush = foreground(int(row));
        if (!cases[row].colour.isValid())
            EXPECT_FALSE(brush.isValid()) << row;
        else
            EXPECT_EQ(brush.value<QBrush>().color(), cases[row].colour.value<QColor>()) << row;
    }
}

TEST_F(LinModelTest, FoldKeySeparatesDirectionsChannelsAndDevices) {
    fold();
    model->enqueueMessage(linMessage(0x10, MasterWrite, 0, 0, 0));
    model->enqueueMessage(linMessage(0x10, SlaveRead, 0, 0, 0));
    model->enqueueMessage(linMessage(0x10, MasterWrite, 0, 0, 10000));
    model->enqueueMessage(linMessage(0x10, MasterWrite, 0, 1, 0));
    model->enqueueMessage(linMessage(0x10, MasterWrite, 1, 0, 0));
    model->enqueueMessage(linMessage(0x10, MasterWrite, 0, 0, 30000));
    model->updateData();
    // Six messages leave four rows, in order of first arrival. The first, third and sixth agree in
    // identifier, direction, device and channel, which gives row 0 its count of 3.
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(cell(0, 0), "1[3]");
    // The timestamp is that of the latest message. The gaps are 10000 and 20000 ticks, shown as 10
    // and 20; 13.00 equals 0.7 x 10 + 0.3 x 20, so the cycle is smoothed and not the plain mean of
    // 15.00.
    EXPECT_EQ(cell(0, 1), "t30000[13.00]") << "the cycle shows in the Time cell";
    EXPECT_FALSE(model->data(model->index(0, 10)).isValid());
    EXPECT_EQ(foreground(0).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_EQ(cell(1, 7), "Slave Read");
    EXPECT_FALSE(foreground(1).isValid());
    EXPECT_EQ(cell(2, 3), "LIN2");
    EXPECT_EQ(cell(3, 2), "1");
    EXPECT_NE(HxLinViewModel::foldKey(linMessage(0x10, MasterWrite)),
              HxLinViewModel::foldKey(linMessage(0x10, SlaveWrite)));
}

TEST_F(LinModelTest, FilterRowUsesTheLinTest) {
    QWidget box;
    model->filterWidget()->createEditors(&box);
    model->filterWidget()->setFilterEnabled(true);
    model->filterWidget()->idEditor()->setText("10");
    model->enqueueMessage(linMessage(0x10, MasterWrite));
    model->enqueueMessage(linMessage(0x11, MasterWrite));
    model->updateData();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(cell(0, 4), "0x10");
    model->filterWidget()->idEditor()->clear();
    // There is no updateData between clearing the editor and this check, so the rebuild has to
    // happen within the edit itself.
    EXPECT_EQ(model->rowCount(), 2) << "relaxing the filter rebuilds from the kept records";
}

TEST_F(LinModelTest, ModelTesterWhileRowsStreamAndTheCapRemovesRows) {
    model->setRowLimit(300);
    std::atomic<bool> done{false};
    std::thread pump([&] {
        for (uint32_t i = 0; i < 20000; ++i)
            model->enqueueMessage(linMessage(uint8_t(i % 64), (i % 3) ? MasterWrite : SlaveRead, 0, uint8_t(i % 2),
                                             i * 1000, {uint8_t(i)}));
        done = true;
    });
    int passes = 0;
    // The flag is read before the queue length. Once done is seen, the last message has already
    // been queued, so an empty queue then means that nothing is left to take in.
    while (!done.load() || model->queuedApprox() > 0) {
        model->updateData();
        // Every seventh pass sets the mode: pass 7 unfolds, pass 14 folds, pass 21 unfolds again.
        // The processEvents below lets the queued rebuild run between batches.
        if (++passes % 7 == 0)
            model->setFold(passes % 14 == 0);
        QCoreApplication::processEvents();
        model->refreshVisibleRows();
    }
    pump.join();
    // The row limit bounds what is kept, not what is taken in, so all 20000 messages count
    // although at most 300 remain.
    EXPECT_EQ(model->takenCount(), 20000u);
    EXPECT_LE(model->getAllMessages().size(), 300u);
}

} // namespace

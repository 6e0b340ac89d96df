/*
 * Checks the identifier list parser on its own and then the filter row built around it. In the
 * row, edits to the identifier, device, channel and direction editors set conditions, and the
 * match methods pass a message only if it meets all of them. The row tests build a fresh row
 * through the fixture, change its editors as a user would, and match hand-made messages against
 * it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWidget>
#include <chrono>

#include "MonitorTestUtil.h"
#include "monitor/HxVciIdFilter.h"
#include "monitor/HxVciViewFilterWidget.h"

using namespace MonitorTest;

namespace {

// A list text with identifiers that must pass and must fail. An empty fail list marks texts that
// should filter nothing out of the sampled values.
struct IdCase {
    const char* text;
    std::vector<uint32_t> pass;
    std::vector<uint32_t> fail;
};

TEST(HxVciIdFilter, TextsAndWhatPasses) {
    // Parts are applied from left to right and a later one wins. Once any inclusion remains,
    // unnamed identifiers fail: after "100-102,!100,!101" only 0x102 is still included, so 5
    // fails. With "100-101,!100,!101" none remains and 5 passes. Parts that do not convert are
    // skipped without affecting the others.
    const IdCase cases[] = {
        {"7FF", {0x7FF}, {0x7FE, 0x800, 0}},
        {"100-200", {0x100, 0x150, 0x200}, {0xFF, 0x201}},
        {"100,200,300", {0x100, 0x200, 0x300}, {0x101, 0x250}},
        {" 7ff ", {0x7FF}, {0x7FE}},
        {"!123", {0, 0x122, 0x124, 0xFFFFFFFF}, {0x123}},
        {"   ", {0, 0x7FF}, {}},
        {",,,", {0, 0x7FF}, {}},
        {"xyz", {0, 0x7FF}, {}},
        {"200-100", {0, 0x150}, {}},       // reversed range: ignored
        {"1-2-3,-5,5-", {0, 1, 5}, {}},     // malformed ranges: ignored
        {"!100-200", {0x150}, {}},          // an excluded range does not convert
        {"100-200,!150,300", {0x100, 0x14F, 0x151, 0x300}, {0x150, 0x99, 0x301}},
        {"!150,100-200", {0x150, 0x100}, {0x201}}, // the later range re-includes 0x150
        {"!1,!2", {0, 3}, {1, 2}},
        // A later exclusion overwrites the only inclusion: the list holds
        // exclusions alone, so everything else passes.
        {"100,!100", {0, 0x200}, {0x100}},
        {"100-101,!100,!101", {5, 0x102}, {0x100, 0x101}},
        {"100-102,!100,!101", {0x102}, {5, 0x100, 0x101}},
        {"!100,100", {0x100}, {5}},
        {"0-1FFFFFFF", {0, 0x1FFFFFFF}, {0x20000000}},
        {"FFFFFFF0-FFFFFFFF", {0xFFFFFFFF, 0xFFFFFFF0}, {0xFFFFFFEF}},
        {"100000000", {0, 1}, {}},          // above 32 bits: does not convert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HxVciIdFilter filter;
        filter.parse(QString::fromLatin1(c.text));
        for (uint32_t id : c.pass)
            EXPECT_TRUE(filter.passes(id)) << std::hex << id;
        for (uint32_t id : c.fail)
            EXPECT_FALSE(filter.passes(id)) << std::hex << id;
    }
}

TEST(HxVciIdFilter, WideRangeStaysAnInterval) {
    HxVciIdFilter filter;
    const auto start = std::chrono::steady_clock::now();
    filter.parse("0-FFFFFFFF,!7DF");
    // Generous bound: expanding entry by entry would take minutes and gigabytes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(filter.passes(0xFFFFFFFF));
    EXPECT_FALSE(filter.passes(0x7DF));
    // 0x7E0 directly follows the excluded 0x7DF, so this shows that the exclusion cuts out one
    // value and leaves the rest of the interval included.
    EXPECT_EQ(filter.markOf(0x7E0), HxVciIdFilter::Mark::Included);
}

class FilterRowTest : public ::testing::Test {
protected:
    // Leaves the row enabled with every condition on "All". Calling it again replaces the row and
    // its container, so one test can cover both CAN and LIN.
    void build(uint8_t windowType) {
        filter = std::make_unique<HxVciViewFilterWidget>(windowType);
        container = std::make_unique<QWidget>();
        filter->createEditors(container.get());
        filter->setFilterEnabled(true);
    }
    // Selects by visible text, so a renamed item fails here. The assertion leaves only this
    // helper: the calling test goes on with the old selection.
    void select(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
    }
    std::unique_ptr<HxVciViewFilterWidget> filter;
    std::unique_ptr<QWidget> container;
};

TEST_F(FilterRowTest, EditorsAndTheirItems) {
    build(HxVciWindowCan);
    EXPECT_TRUE(container->isHidden());
    EXPECT_EQ(filter->idEditor()->placeholderText(), "ID Filter (hex)");
    EXPECT_TRUE(filter->idEditor()->toolTip().startsWith("Support formats:\nSingle ID: 123\n"));
    // 16 devices plus the "All" entry at index 0, which shifts each device to its number plus one.
    EXPECT_EQ(filter->deviceEditor()->count(), 17);
    EXPECT_EQ(filter->deviceEditor()->itemText(1), "Device0");
    EXPECT_EQ(filter->deviceEditor()->itemData(1).toInt(), 0);
    EXPECT_EQ(filter->channelEditor()->itemText(1), "CAN1");
    // Labels count channels from 1 but the data counts from 0, as messages do: index 8 is the
    // eighth channel and carries 7.
    EXPECT_EQ(filter->channelEditor()->itemData(8).toInt(), 7);
    QStringList directions;
    for (int i = 0; i < filter->directionEditor()->count(); ++i)
        directions << QStringLiteral("%1=%2").arg(filter->directionEditor()->itemText(i)).arg(
            filter->directionEditor()->itemData(i).toInt());
    // The data values are the message kinds that the filter compares with, and -1 stands for no
    // condition.
    EXPECT_EQ(directions, QStringList({"All Directions=-1", "Rx=2", "Tx=1", "Error Frame=4"}));

    build(HxVciWindowLin);
    EXPECT_EQ(filter->channelEditor()->itemText(8), "LIN8");
    EXPECT_EQ(filter->directionEditor()->count(), 3);
    // LIN has no error entry, and its Tx item carries 16, the 0x10 bit tested in a message's
    // direction.
    EXPECT_EQ(filter->directionEditor()->itemData(2).toInt(), 16);
}

TEST_F(FilterRowTest, InactiveOrDisabledPassesEverything) {
    build(HxVciWindowCan);
    // Being active takes both an enabled row and at least one condition that is set.
    EXPECT_FALSE(filter->isActive()) << "enabled, but every condition on 'All'";
    EXPECT_TRUE(filter->matchCanMessage(canMessage(0x123, 4, 9, 7)));
    filter->idEditor()->setText("7FF");
    EXPECT_TRUE(filter->isActive());
    EXPECT_FALSE(filter->matchCanMessage(canMessage(0x123)));
    filter->setFilterEnabled(false);
    EXPECT_FALSE(filter->isActive());
    EXPECT_TRUE(filter->matchCanMessage(canMessage(0x123))) << "a hidden row keeps its conditions but filters nothing";
    filter->setFilterEnabled(true);
    EXPECT_FALSE(filter->matchCanMessage(canMessage(0x123))) << "showing the row brings them back";
}

TEST_F(FilterRowTest, CanDeviceChannelDirection) {
    build(HxVciWindowCan);
    // Both selections stay in force for the rest of the test, so the direction checks further down
    // also need device 0 and channel 0, which canMessage uses when they are not given.
    select(filter->deviceEditor(), "Device0");
    select(filter->channelEditor(), "CAN1");
    EXPECT_TRUE(filter->matchCanMessage(canMessage(1, 2, 0, 0)));
    EXPECT_FALSE(filter->matchCanMessage(canMessage(1, 2, 1, 0)));
    EXPECT_FALSE(filter->matchCanMessage(canMessage(1, 2, 0, 1)));
    select(filter->directionEditor(), "Error Frame");
    EXPECT_TRUE(filter->matchCanMessage(canMessage(1, 4)));
    EXPECT_FALSE(filter->matchCanMessage(canMessage(1, 2)));
    select(filter->directionEditor(), "Tx");
    EXPECT_TRUE(filter->matchCanMessage(canMessage(1, 1)));
    EXPECT_FALSE(filter->matchCanMessage(canMessage(1, 4)));
    // The identifier is compared as stored, without the flag bits.
    filter->idEditor()->setText("1");
    EXPECT_TRUE(filter->matchCanMessage(canMessage(1, 1, 0, 0, 0, {}, HxVciCanFlagExtended)));
}

TEST_F(FilterRowTest, LinDirectionByTransmitBitAndIdentifier) {
    build(HxVciWindowLin);
    select(filter->directionEditor(), "Tx");
    // Only bit 0x10 decides: 0x11 is a transmit and 0x01 a receive, whatever the low bit says.
    for (uint8_t direction : {0x10, 0x11})
        EXPECT_TRUE(filter->matchLinMessage(linMessage(1, direction)));
    for (uint8_t direction : {0x00, 0x01})
        EXPECT_FALSE(filter->matchLinMessage(linMessage(1, direction)));
    select(filter->directionEditor(), "Rx");
    EXPECT_TRUE(filter->matchLinMessage(linMessage(1, 0x01)));
    EXPECT_FALSE(filter->matchLinMessage(linMessage(1, 0x11)));
    // Added on top of the Rx condition, hence direction 0x00 in both messages: only the identifier
    // can make the second one fail.
    filter->idEditor()->setText("3C");
    EXPECT_TRUE(filter->matchLinMessage(linMessage(0x3C, 0x00)));
    EXPECT_FALSE(filter->matchLinMessage(linMessage(0x3D, 0x00)));
}

TEST_F(FilterRowTest, SignalsOncePerEditAndOnlyOnRealToggle) {
    build(HxVciWindowCan);
    // Attached after build, so signals from setting up the row are not counted.
    QSignalSpy spy(filter.get(), &HxVciViewFilterWidget::filterUpdated);
    // The row is already enabled, so this changes nothing and must stay silent.
    filter->setFilterEnabled(true);
    EXPECT_EQ(spy.count(), 0);
    // Each insert is a separate text change and signals at once, without waiting for the edit to
    // be finished.
    filter->idEditor()->insert("1");
    filter->idEditor()->insert("2");
    EXPECT_EQ(spy.count(), 2);
    filter->setFilterEnabled(false);
    EXPECT_EQ(spy.count(), 3);
    filter->deviceEditor()->setCurrentIndex(3);
    EXPECT_EQ(spy.count(), 4) << "edits signal even while disabled";
}

} // namespace

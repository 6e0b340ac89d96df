/*
 * Checks how channel statuses reach the screen, first for one status widget fed by hand and then
 * for the dashboard window that fills six of them from the bindings. The dashboard reads
 * DcuTestDataManager when updateAllStatuses() is called, so the tests change the shared manager
 * first and then refresh. No test run is started; the statuses are made up here.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "dcu/DcuTestDataManager.h"
#include "dcu/DcuTestEngine.h"
#include "dcu/ui/DcuChannelStatusWidget.h"
#include "dcu/ui/DcuDashboardWindow.h"

using namespace DCUTest;

namespace {

const QString kRed = QStringLiteral("color: #ff0000;");
const QString kBlue = QStringLiteral("color: #0000ff;");

// Bindings are held by a singleton, so they are cleared before each test as well as after it,
// whatever ran earlier in the process.
class DcuDashboard : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const auto& binding : DcuTestDataManager::getInstance()->getBindings())
            DcuTestDataManager::getInstance()->unbindTest(binding.first);
    }
};

ChannelStatus status(int state, uint32_t current, uint32_t total, uint32_t success, uint32_t fail,
                     uint32_t can = 0, uint32_t crc = 0, bool online = false, int phase = 0) {
    ChannelStatus s;
    s.state = state;
    s.currentCycle = current;
    s.totalCycles = total;
    s.successCount = success;
    s.failCount = fail;
    s.canErrors = can;
    s.crcErrors = crc;
    s.ecuOnline = online;
    s.phase = phase;
    return s;
}

} // namespace

TEST_F(DcuDashboard, StatusWidgetShowsStatesCountsAndColours) {
    // Besides the normal states the table covers a total of 0, shown as it is (4/0), and the
    // unknown state 6. That one is titled Not Run but keeps its counts and dots, while a real
    // NotRun shows zeros and dark dots. The wake dot needs phase 1: the Passed row is online in
    // phase 0 and leaves it off.
    struct Case {
        ChannelStatus s;
        const char* title;
        const char* cycles;
        const char* successFail;
        QString successFailStyle;
        QString canStyle, crcStyle;
        bool ecu, wake;
    } cases[] = {
        {status(Running, 3, 10, 2, 0, 0, 0, true, 1), "Dev0/CAN1 (Running)", "3/10", "2/0", kBlue, "", "", true, true},
        {status(Failed, 4, 0, 3, 1, 5, 0), "Dev0/CAN1 (Failed)", "4/0", "3/1", kRed, kRed, "", false, false},
        {status(Passed, 3, 3, 3, 0, 0, 2, true), "Dev0/CAN1 (Passed)", "3/3", "3/0", kBlue, "", kRed, true, false},
        {status(Aborted, 1, 5, 0, 0), "Dev0/CAN1 (Aborted)", "1/5", "0/0", "", "", "", false, false},
        {status(ConfigError, 0, 3, 0, 0), "Dev0/CAN1 (Configuration Error)", "0/3", "0/0", kRed, "", "", false,
         false},
        {status(6, 9, 9, 9, 9, 9, 9, true, 1), "Dev0/CAN1 (Not Run)", "9/9", "9/9", kRed, kRed, kRed, true, true},
        {status(NotRun, 9, 9, 9, 9, 9, 9, true, 1), "Dev0/CAN1 (Not Run)", "0/0", "0/0", "", "", "", false, false},
    };
    for (const Case& c : cases) {
        DcuChannelStatusWidget widget(QStringLiteral("Dev0/CAN1"));
        // Turns all three styles red first, so a case that expects no colour fails if the second
        // update leaves an old one standing.
        widget.updateStatus(status(Failed, 1, 1, 0, 7, 3, 3)); // colours from before
        widget.updateStatus(c.s);
        SCOPED_TRACE(c.title);
        EXPECT_EQ(widget.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(widget.cyclesText(), QString::fromUtf8(c.cycles));
        EXPECT_EQ(widget.successFailText(), QString::fromUtf8(c.successFail));
        EXPECT_EQ(widget.ecuDotOn(), c.ecu);
        EXPECT_EQ(widget.wakeDotOn(), c.wake);
        // The ConfigError row also has 0/0, and its expected red is the colour left by the failed
        // update before it.
        if (c.s.state != Aborted) { // both counts 0 keep the style they had
            EXPECT_EQ(widget.successFailStyle(), c.successFailStyle);
        }
        EXPECT_EQ(widget.canErrorStyle(), c.canStyle);
        EXPECT_EQ(widget.crcErrorStyle(), c.crcStyle);
        EXPECT_EQ(widget.canErrorText(), QString::number(c.s.state == NotRun ? 0 : c.s.canErrors));
    }
    // An opaque centre and a transparent corner show that the dot is round and not a filled
    // square.
    const QImage dot = DcuChannelStatusWidget::makeStatusDot(DcuChannelStatusWidget::onColor()).toImage();
    EXPECT_EQ(dot.size(), QSize(16, 16));
    EXPECT_EQ(dot.pixelColor(8, 8), QColor(34, 177, 76));
    EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0);
}

TEST_F(DcuDashboard, SixSlotsFromTheBindingsInKeyOrder) {
    DcuDashboardWindow dashboard;
    EXPECT_EQ(dashboard.windowTitle(), QStringLiteral("DCU Test Dashboard"));
    dashboard.updateAllStatuses();
    ASSERT_EQ(dashboard.channelWidgets().size(), 6);
    for (DcuChannelStatusWidget* w : dashboard.channelWidgets()) {
        EXPECT_EQ(w->title(), QStringLiteral("Unbound (Not Run)"));
        EXPECT_FALSE(w->isEnabled());
        EXPECT_EQ(w->cyclesText(), QStringLiteral("0/0"));
        EXPECT_EQ(w->crcErrorText(), QStringLiteral("0"));
        EXPECT_FALSE(w->ecuDotOn());
    }

    TestInfo info;
    // Bound in descending order, so the slots can only match if the dashboard goes by key and not
    // by the order of binding.
    for (ChannelKey key : {0x0100, 0x0001, 0x0000})
        DcuTestDataManager::getInstance()->bindTest(key, info);
    DcuTestDataManager::getInstance()->updateStatus(0x0001, status(Running, 3, 10, 2, 0));
    dashboard.updateAllStatuses();
    // Kept for the second refresh too: the titles read through it at the end must come from the
    // same widgets, updated in place.
    const auto& w = dashboard.channelWidgets();
    EXPECT_EQ(w[0]->title(), QStringLiteral("Dev0/CAN1 (Not Run)"));
    EXPECT_EQ(w[1]->title(), QStringLiteral("Dev0/CAN2 (Running)"));
    EXPECT_EQ(w[1]->cyclesText(), QStringLiteral("3/10"));
    EXPECT_EQ(w[2]->title(), QStringLiteral("Dev1/CAN1 (Not Run)"));
    EXPECT_TRUE(w[2]->isEnabled());
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(w[i]->title(), QStringLiteral("Unbound (Not Run)"));
        EXPECT_FALSE(w[i]->isEnabled());
    }

    // Now 0x0000 to 0x0006 and 0x0100 are bound. The third slot passes from Dev1/CAN1 to
    // Dev0/CAN3, and both 0x0006 and 0x0100 are left without a slot.
    for (ChannelKey key : {0x0002, 0x0003, 0x0004, 0x0005, 0x0006})
        DcuTestDataManager::getInstance()->bindTest(key, info);
    dashboard.updateAllStatuses();
    QStringList titles;
    for (DcuChannelStatusWidget* widget : w)
        titles << widget->title();
    EXPECT_EQ(titles, (QStringList{"Dev0/CAN1 (Not Run)", "Dev0/CAN2 (Running)", "Dev0/CAN3 (Not Run)",
                                   "Dev0/CAN4 (Not Run)", "Dev0/CAN5 (Not Run)", "Dev0/CAN6 (Not Run)"}))
        << "eight bindings: the six smallest keys";
}

// The window's refresh timer follows show() and close(), while the engine's status timer belongs
// to a run and must stay off when a dashboard is merely opened.
TEST_F(DcuDashboard, ShowingWithoutARunStartsOnlyItsOwnRefresh) {
    DcuDashboardWindow dashboard;
    dashboard.show();
    EXPECT_TRUE(dashboard.isRefreshing());
    EXPECT_FALSE(DcuTestEngine::getInstance()->isStatusTimerActive());
    dashboard.close();
    EXPECT_FALSE(dashboard.isRefreshing());
    EXPECT_FALSE(dashboard.isVisible());
}

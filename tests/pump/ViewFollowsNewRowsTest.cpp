// A CAN view that shows the newest row keeps showing it while rows arrive
// and the main window is resized, the views are tiled again or a view is
// maximised; only the
// user scrolling up stops that, and scrolling back to the end resumes it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>

#include "PumpTestWorld.h"
#include "app/HXMasterWindowHelper.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxCanViewWindow.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"

namespace {

class ViewFollowTest : public ::testing::Test, protected PumpTestWorld {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&mainWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QMdiArea(&mainWindow);
        layout->addWidget(area);
        mainWindow.resize(900, 700);
        helper = std::make_unique<HxMasterWindowHelper>(&mainWindow, manager, store);
        helper->setViewFactory([](uint8_t, QWidget* parent) { return new HxCanViewWindow(parent); });
        helper->initialize(area);
        mainWindow.show();
        view = static_cast<HxCanViewWindow*>(helper->openViewWindow(HxVciWindowCan));
        ASSERT_NE(view, nullptr);
        view->stopTimers(true); // the test plays the timers' part
        settle();
    }
    void TearDown() override {
        helper->closeAllViewWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.reset();
    }

    // Rows come in on the 20 ms tick; following happens on the 500 ms tick.
    void rowsArrive(HxCanViewWindow* target, int count) {
        std::vector<_HxVciMessage> batch;
        for (int i = 0; i < count; ++i) {
            _HxVciCanDataType frame;
            frame.id = nextId++;
            frame.kind = HxVciCanKindRx;
            _HxVciMessage message;
            std::memcpy(message.payload, &frame, sizeof(frame));
            batch.push_back(message);
        }
        target->appendMessages(batch);
        target->onUpdateData();
        settle();
    }
    void uiTick(HxCanViewWindow* target) {
        target->onUpdateUi();
        settle();
    }
    static void settle() {
        // Layouts, resizes and the views' delayed item layout.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static bool lastRowVisible(HxCanViewWindow* target) {
        QTableView* table = target->tableView();
        const int rows = target->model()->rowCount();
        if (rows == 0)
            return true;
        const QRect last = table->visualRect(target->model()->index(rows - 1, 0));
        return last.isValid() && last.top() >= 0 && last.bottom() < table->viewport()->height();
    }

    HxCanViewWindow* view = nullptr;
    uint32_t nextId = 0;
};

TEST_F(ViewFollowTest, KeepsFollowingThroughResizesOfTheMainWindow) {
    rowsArrive(view, 300);
    uiTick(view);
    ASSERT_TRUE(lastRowVisible(view));
    ASSERT_TRUE(view->followBottom());

    const QSize sizes[] = {{700, 500}, {1000, 800}, {640, 400}, {900, 700}, {500, 300}};
    for (const QSize& size : sizes) {
        rowsArrive(view, 40); // between two UI ticks: the end is below the viewport
        mainWindow.resize(size);
        settle();
        rowsArrive(view, 40);
        uiTick(view);
        EXPECT_TRUE(view->followBottom()) << size.width() << "x" << size.height();
        EXPECT_TRUE(lastRowVisible(view)) << size.width() << "x" << size.height();
    }
}

TEST_F(ViewFollowTest, KeepsFollowingWhenTheViewsAreTiledAgain) {
    rowsArrive(view, 300);
    uiTick(view);
    ASSERT_TRUE(lastRowVisible(view));

    // A second view re-tiles: the first one shrinks to the top half.
    rowsArrive(view, 40);
    auto* second = static_cast<HxCanViewWindow*>(helper->openViewWindow(HxVciWindowCan));
    ASSERT_NE(second, nullptr);
    second->stopTimers(true);
    settle();
    rowsArrive(view, 40);
    uiTick(view);
    EXPECT_TRUE(lastRowVisible(view));

    // Closing it re-tiles again: the first one grows back.
    rowsArrive(view, 40);
    second->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
    rowsArrive(view, 40);
    uiTick(view);
    EXPECT_TRUE(lastRowVisible(view));

    rowsArrive(view, 40);
    helper->tileViewWindows();
    settle();
    uiTick(view);
    EXPECT_TRUE(lastRowVisible(view));

    // Its sub-window maximised, then back to normal.
    for (const bool maximise : {true, false}) {
        rowsArrive(view, 40);
        if (maximise)
            view->parentWidget()->showMaximized();
        else
            view->parentWidget()->showNormal();
        settle();
        rowsArrive(view, 40);
        uiTick(view);
        EXPECT_TRUE(view->followBottom()) << maximise;
        EXPECT_TRUE(lastRowVisible(view)) << maximise;
    }
}

TEST_F(ViewFollowTest, KeepsFollowingWhenTheRowsAreRebuiltOrCleared) {
    rowsArrive(view, 300);
    uiTick(view);
    ASSERT_TRUE(lastRowVisible(view));
    const std::function<void()> rebuilds[] = {
        [this] { view->model()->onFilter(); },
        [this] { view->model()->setFold(true); },
        [this] { view->model()->setFold(false); },
        [this] { view->onClearViewWindow(HxVciWindowCan); },
    };
    for (size_t i = 0; i < std::size(rebuilds); ++i) {
        rowsArrive(view, 40);
        rebuilds[i]();
        settle();
        rowsArrive(view, 300);
        uiTick(view);
        EXPECT_TRUE(view->followBottom()) << i;
        EXPECT_TRUE(lastRowVisible(view)) << i;
    }
}

TEST_F(ViewFollowTest, ScrollingUpStopsFollowingAndScrollingToTheEndResumesIt) {
    rowsArrive(view, 300);
    uiTick(view);
    QScrollBar* bar = view->tableView()->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub); // as a click above the handle does
    settle();
    EXPECT_FALSE(view->followBottom());
    const int shownValue = bar->value();

    rowsArrive(view, 40);
    mainWindow.resize(700, 500);
    settle();
    rowsArrive(view, 40);
    uiTick(view);
    EXPECT_FALSE(view->followBottom()) << "a resize does not bring following back";
    EXPECT_FALSE(lastRowVisible(view));
    EXPECT_EQ(bar->value(), shownValue) << "the rows the user looks at stay put";

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    settle();
    EXPECT_TRUE(view->followBottom());
    rowsArrive(view, 40);
    uiTick(view);
    EXPECT_TRUE(lastRowVisible(view));
}

} // namespace

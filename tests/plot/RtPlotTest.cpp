/*
 * Drives RtPlot through its own calls and the QCustomPlot widget inside it: signals are added from
 * a SignalConfig, fed with batches of points, and the axes, graphs, legend and selection are read
 * back. A signal is addressed by a key made of its hex message id and name, so id 0x10 with name A
 * becomes 0x10_A. The signal limit comes from the PlotConfig singleton, which outlives a test and
 * is therefore reset around it. Refreshes and selection changes are mostly triggered by calling
 * the slots directly, so their effect can be checked on the next line.
 */
#include "plot/RtPlot.h"

#include "hxcommon/UiPrompt.h"
#include "plot/PlotConfig.h"
#include "HxTestSupport.h"

#include <qcustomplot.h>

#include <QTest>
#include <gtest/gtest.h>

using namespace RealTimePlot;

namespace {

// Display name and signal name start out equal, as do the two ranges. Later tests edit only name
// and yMax, so signalName and maxValue still hold the original values when a reset has to bring
// them back.
SignalConfig makeConfig(uint32_t id, const QString& name, const QString& unit = {}, double yMin = 0,
                        double yMax = 100) {
    SignalConfig config;
    config.name = name;
    config.messageId = id;
    config.signalName = name;
    config.unit = unit;
    config.minValue = yMin;
    config.maxValue = yMax;
    config.yMin = yMin;
    config.yMax = yMax;
    config.color = Qt::red;
    return config;
}

// Point i lies at t0 + i * step and has the value i: ramp(key, 3, 10.0, 1.0) gives the times 10,
// 11, 12 with the values 0, 1, 2. The times ascend as long as step is positive.
SignalDataBatch ramp(const QString& key, int count, double t0 = 0.0, double step = 0.001) {
    SignalDataBatch batch;
    for (int i = 0; i < count; ++i)
        batch.points.push_back({key, t0 + i * step, static_cast<double>(i)});
    return batch;
}

class RtPlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlotConfig::instance().resetToDefaults();
        // The click test aims 100 pixels below the centre of the axis rect, so the plot needs a
        // known height.
        plot.resize(800, 500);
    }
    // GoogleTest builds a new fixture, and with it the plot member, before SetUp runs. Resetting
    // here as well means the next test's plot is already constructed under the default settings.
    void TearDown() override { PlotConfig::instance().resetToDefaults(); }

    // The axes shown, by key.
    std::vector<QString> shownAxes() const {
        std::vector<QString> shown;
        // The configurations form a map, so the keys come out in string order, and the comparisons
        // with whole vectors rely on that. Each configured key must have an axis, because the
        // result of axisOf is dereferenced unchecked.
        for (const auto& [key, config] : plot.signalConfigs())
            if (plot.axisOf(key)->visible())
                shown.push_back(key);
        return shown;
    }
    // Selecting and reacting to the selection are two steps, and the second is called by hand
    // here. A failed ASSERT leaves only this helper; the calling test runs on.
    void select(const QString& key) {
        ASSERT_TRUE(plot.selectSignal(key));
        plot.onSelectionChanged();
    }

    RtPlot plot;
};

TEST_F(RtPlotTest, SignalLimitDuplicatesAndLabels) {
    HxTest::LogCapture log;
    EXPECT_EQ(plot.remainingSignalSlots(), 10);
    EXPECT_TRUE(plot.addSignal(makeConfig(0x100, "Speed", "km/h")));
    EXPECT_EQ(plot.axisOf("0x100_Speed")->label(), "Speed (km/h)");
    // The refusal comes from the key, not from the limit: nine slots are still free.
    EXPECT_FALSE(plot.addSignal(makeConfig(0x100, "Speed", "km/h")));
    EXPECT_TRUE(log.contains("Signal already exists: 0x100_Speed", 2));
    // Nine signals may share one name because the id is part of the key. Together with Speed they
    // make ten, the default limit.
    for (uint32_t id = 1; id < 10; ++id)
        ASSERT_TRUE(plot.addSignal(makeConfig(id, "Bare")));
    // Without a unit the label is the bare name, with no empty parentheses.
    EXPECT_EQ(plot.axisOf("0x1_Bare")->label(), "Bare");
    EXPECT_EQ(plot.remainingSignalSlots(), 0);
    EXPECT_FALSE(plot.addSignal(makeConfig(0x200, "Eleventh")));
    EXPECT_TRUE(log.contains("Maximum number of signals reached", 2));

    // A lowered limit leaves the plotted signals in place.
    PlotConfig::instance().maxYAxis = 5;
    // The count is limit minus signals, 5 - 10, and is not clamped at zero. A caller has to treat
    // negative values as full too.
    EXPECT_EQ(plot.remainingSignalSlots(), -5);
    EXPECT_EQ(plot.currentSignals().size(), 10u);
    EXPECT_EQ(plot.currentSignals().front().messageId, 0x100u); // key order: "0x100_Speed" < "0x1_Bare"
}

TEST_F(RtPlotTest, PlaceholderAxisAndLegendSwitchWithTheFirstAndLastSignal) {
    QCustomPlot* custom = plot.customPlot();
    // While nothing is plotted, the widget's built-in y axis stands in for the signal axes.
    EXPECT_TRUE(custom->yAxis->visible());
    EXPECT_FALSE(custom->legend->visible());
    ASSERT_TRUE(plot.addSignal(makeConfig(0x10, "A")));
    EXPECT_FALSE(custom->yAxis->visible());
    EXPECT_TRUE(custom->legend->visible());
    EXPECT_TRUE(plot.axisOf("0x10_A")->visible());
    // Id and name must both match: 0x11_A is another key than 0x10_A, so nothing is removed.
    EXPECT_FALSE(plot.removeSignal(0x11, "A"));
    ASSERT_TRUE(plot.removeSignal(0x10, "A"));
    EXPECT_TRUE(custom->yAxis->visible());
    EXPECT_FALSE(custom->legend->visible());
    EXPECT_EQ(custom->graphCount(), 0);
}

TEST_F(RtPlotTest, TrimmingKeepsTheNewestPoints) {
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "Full")));
    ASSERT_TRUE(plot.addSignal(makeConfig(2, "Small")));
    // Exactly 50000 points still fit, so this batch trims nothing.
    plot.appendBatch(ramp("0x1_Full", 50000));
    ASSERT_EQ(plot.graphOf("0x1_Full")->dataCount(), 50000);
    plot.appendBatch(ramp("0x1_Full", 20, 100.0));
    // The 20 new points exceed the limit, and a full tenth of it is dropped rather than just 20:
    // 50000 - 5000 + 20 = 45020. Trimming in larger steps spares the next batches from trimming
    // again.
    EXPECT_EQ(plot.graphOf("0x1_Full")->dataCount(), 45020);
    // With a step of 0.001 the dropped points cover 0 to 4.999, which makes 5.0 the first time
    // left.
    EXPECT_DOUBLE_EQ(plot.graphOf("0x1_Full")->data()->constBegin()->key, 5.0); // the oldest 5000 gone

    // A batch beyond the limit on a graph holding less than a tenth of it
    // goes in whole; the next batch trims.
    plot.appendBatch(ramp("0x2_Small", 100));
    // The start times keep the series ascending: the first batch ends at 0.099, this one at
    // 6.9999, and the next starts at 10.
    plot.appendBatch(ramp("0x2_Small", 60000, 1.0, 0.0001));
    EXPECT_EQ(plot.graphOf("0x2_Small")->dataCount(), 60100);
    plot.appendBatch(ramp("0x2_Small", 10, 10.0));
    // 60100 + 10 is 10110 over the limit, more than a tenth of it, so the whole excess goes and
    // exactly 50000 remain.
    EXPECT_EQ(plot.graphOf("0x2_Small")->dataCount(), 50000);

    // Keys that are not plotted change nothing.
    plot.appendBatch(ramp("0x3_Other", 10));
    EXPECT_EQ(plot.customPlot()->graphCount(), 2);
}

// Two devices, or a time reset, give a group whose times do not ascend.
TEST_F(RtPlotTest, OutOfOrderGroupIsDrawnInTimeOrder) {
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "Mixed")));
    plot.appendBatch(ramp("0x1_Mixed", 3, 10.0, 1.0)); // 10, 11, 12
    SignalDataBatch batch;
    // The group is unsorted in itself and also overlaps what the graph holds: 5.0 belongs before
    // the first stored point, 11.5 between 11 and 12.
    for (double t : {13.0, 5.0, 14.0, 11.5})
        batch.points.push_back({"0x1_Mixed", t, t});
    plot.appendBatch(batch);
    const auto& data = plot.graphOf("0x1_Mixed")->data();
    std::vector<double> keys;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it)
        keys.push_back(it->key);
    // All 3 + 4 points survive, sorted by time.
    EXPECT_EQ(keys, (std::vector<double>{5.0, 10.0, 11.0, 11.5, 12.0, 13.0, 14.0}));
}

TEST_F(RtPlotTest, RefreshScrollsOnlyWithAutoScroll) {
    plot.onUpdatePlot(); // no signal: nothing moves
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 30.0);
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "S")));
    plot.onUpdatePlot(); // signals but no point: nothing moves
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 30.0);

    plot.appendBatch(ramp("0x1_S", 11, 90.0, 1.0)); // newest at 100.0
    plot.onUpdatePlot();
    // The newest point becomes the right edge and the 30 wide window reaches back from it: 100 -
    // 30 = 70.
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisLower, 70.0);
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 100.0);

    plot.setAutoScroll(false);
    // The point at 150 lies beyond the visible range and would pull the axis along if scrolling
    // were still on.
    plot.appendBatch(ramp("0x1_S", 1, 150.0));
    plot.onUpdatePlot();
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 100.0);
}

TEST_F(RtPlotTest, AxisVisibilityRules) {
    plot.setShowAllAxes(true); // no signal: the mode stays off
    EXPECT_FALSE(plot.isShowAllAxes());

    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_TRUE(plot.addSignal(makeConfig(1, name)));
    // The earlier request was dropped, not remembered, so the mode has to be switched on again now
    // that signals exist.
    plot.setShowAllAxes(true);
    EXPECT_EQ(shownAxes().size(), 4u);
    plot.setShowAllAxes(false);

    // No selection, nothing merged: the first visible one in key order.
    ASSERT_TRUE(plot.removeSignal(1, "A"));
    EXPECT_EQ(shownAxes(), std::vector<QString>{"0x1_B"});

    // A merged visible signal wins over the first one.
    auto configs = plot.signalConfigs();
    // This edits a copy; the plot sees the change only through applySignalConfigs.
    configs["0x1_D"].merged = true;
    ASSERT_TRUE(plot.applySignalConfigs(configs));
    ASSERT_TRUE(plot.removeSignal(1, "C"));
    // B still comes first in key order, so only the merged flag can bring up D.
    EXPECT_EQ(shownAxes(), std::vector<QString>{"0x1_D"});

    // No visible signal left: no axis at all.
    HxTest::LogCapture log;
    configs = plot.signalConfigs();
    for (auto& entry : configs)
        entry.second.visible = false;
    ASSERT_TRUE(plot.applySignalConfigs(configs));
    EXPECT_TRUE(shownAxes().empty());
    EXPECT_TRUE(log.contains("Must show raw y-axis", 2));
}

TEST_F(RtPlotTest, ApplySignalConfigsStopsAtAnUnknownKey) {
    HxTest::LogCapture log;
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "A")));
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "C")));
    // An empty map is refused as well, although it holds no unknown key.
    EXPECT_FALSE(plot.applySignalConfigs({}));

    // The map is walked in key order, A, B, C. A is applied before B fails, C is never reached,
    // and what A received is not rolled back.
    std::map<QString, SignalConfig> configs = plot.signalConfigs();
    configs["0x1_A"].name = "Renamed";
    configs["0x1_A"].yMax = 500;
    configs["0x1_A"].color = Qt::blue;
    configs["0x1_B"] = makeConfig(1, "B");
    configs["0x1_C"].name = "NotApplied";
    EXPECT_FALSE(plot.applySignalConfigs(configs));
    EXPECT_TRUE(log.contains("Y-axis update failed, unknown signal 0x1_B", 3));

    // The new name must reach both the axis label and the graph, whose name the legend shows.
    EXPECT_EQ(plot.axisOf("0x1_A")->label(), "Renamed");
    EXPECT_DOUBLE_EQ(plot.axisOf("0x1_A")->range().upper, 500.0);
    EXPECT_EQ(plot.graphOf("0x1_A")->name(), "Renamed");
    EXPECT_EQ(plot.graphOf("0x1_A")->pen().color(), QColor(Qt::blue));
    EXPECT_EQ(plot.axisOf("0x1_C")->label(), "C");
}

TEST_F(RtPlotTest, SelectedAxisRangeAndAdjust) {
    HxTest::LogCapture log;
    EXPECT_FALSE(plot.adjustSelectedAxis());
    EXPECT_TRUE(log.contains("Adjust range failed, there no Y axis selected.", 2));
    EXPECT_FALSE(plot.setSelectedAxisRange(0, 1));
    EXPECT_TRUE(log.contains("Set range failed, there no Y axis selected.", 2));

    ASSERT_TRUE(plot.addSignal(makeConfig(1, "Values")));
    ASSERT_TRUE(plot.addSignal(makeConfig(2, "Empty")));
    SignalDataBatch batch;
    // Time equals value here, so the smallest and largest values are neither first nor last in the
    // order of arrival.
    for (double v : {5.0, 2.0, 8.0, 3.0})
        batch.points.push_back({"0x1_Values", v, v});
    plot.appendBatch(batch);

    select("0x2_Empty");
    // Having nothing to fit counts as success; only a missing selection makes the call fail.
    EXPECT_TRUE(plot.adjustSelectedAxis());
    EXPECT_DOUBLE_EQ(plot.axisOf("0x2_Empty")->range().upper, 100.0); // no points: unchanged

    select("0x1_Values");
    int id = 0;
    QString name;
    ASSERT_TRUE(plot.selectedSignal(id, name));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(name, "Values");
    EXPECT_TRUE(plot.adjustSelectedAxis());
    // The values span 2 to 8, and the fitted range adds 0.01 at either end, so the extremes do not
    // sit on the border.
    EXPECT_DOUBLE_EQ(plot.axisOf("0x1_Values")->range().lower, 1.99);
    EXPECT_DOUBLE_EQ(plot.axisOf("0x1_Values")->range().upper, 8.01);
    const AxisRangeInfo info = plot.selectedAxisInfo();
    // The info carries the key rather than the label, and the data limits without the margin.
    EXPECT_EQ(info.name, "0x1_Values");
    EXPECT_DOUBLE_EQ(info.dataMin, 2.0);
    EXPECT_DOUBLE_EQ(info.dataMax, 8.0);
}

TEST_F(RtPlotTest, ClickingALegendItemSelectsThatSignal) {
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "First")));
    ASSERT_TRUE(plot.addSignal(makeConfig(2, "Second")));
    // Ten points within 9 ms are a thin line on a 30 s axis, well away from the later click near
    // the centre.
    plot.appendBatch(ramp("0x2_Second", 10));
    plot.show();
    QCustomPlot* custom = plot.customPlot();
    // A replot lays out the legend; before it, the item's rect would not give a usable click
    // position.
    custom->replot();
    QCPPlottableLegendItem* item = custom->legend->itemWithPlottable(plot.graphOf("0x2_Second"));
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(custom, Qt::LeftButton, Qt::NoModifier, item->rect().center());

    // No slot is called by hand in this test: the click itself has to travel through the widget's
    // signals to the selection.
    EXPECT_EQ(plot.selectedKey(), "0x2_Second");
    EXPECT_TRUE(item->selected());
    EXPECT_EQ(plot.graphOf("0x2_Second")->selection().dataPointCount(), 10);
    EXPECT_EQ(shownAxes(), std::vector<QString>{"0x2_Second"});

    // An empty part of the plot clears the choice; the axes stay as they are.
    QTest::mouseClick(custom, Qt::LeftButton, Qt::NoModifier, custom->axisRect()->rect().center() + QPoint(0, 100));
    EXPECT_TRUE(plot.selectedKey().isEmpty());
    EXPECT_EQ(shownAxes(), std::vector<QString>{"0x2_Second"});
}

TEST_F(RtPlotTest, WheelZoomScalesTheTimeAxisOrTheMergedAxes) {
    ASSERT_TRUE(plot.addSignal(makeConfig(1, "A")));
    ASSERT_TRUE(plot.addSignal(makeConfig(2, "B")));
    ASSERT_TRUE(plot.addSignal(makeConfig(3, "C")));
    const auto wheel = [&](int delta) {
        // The fourth argument is the angle delta, where 120 stands for one notch of a common
        // wheel; positive values zoom in.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        plot.onMouseWheel(&event);
    };

    wheel(120); // wheel zoom off: nothing
    EXPECT_TRUE(plot.isAutoScroll());
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 30.0);

    plot.setWheelZoom(true);
    wheel(120);
    // Zooming switches auto scroll off, since the next refresh would otherwise move the axis back
    // to the newest point.
    EXPECT_FALSE(plot.isAutoScroll());
    // One notch takes a tenth of the width off each end: 0 + 3 and 30 - 3.
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisLower, 3.0);
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 27.0);
    wheel(-120);
    // Zooming out is the exact inverse: the width of 24 is divided by 0.8, which restores 30.
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 30.0);
    EXPECT_DOUBLE_EQ(plot.axisOf("0x1_A")->range().upper, 100.0);

    auto configs = plot.signalConfigs();
    // The shared name together with the merged flag makes these two one group.
    for (const char* key : {"0x1_A", "0x2_B"}) {
        configs[key].merged = true;
        configs[key].name = "Merged";
    }
    ASSERT_TRUE(plot.applySignalConfigs(configs));
    select("0x1_A");
    wheel(120);
    // With a merged signal selected, the wheel scales the group's value axes, 100 - 10 = 90, and
    // leaves C and the time axis alone.
    EXPECT_DOUBLE_EQ(plot.axisOf("0x1_A")->range().upper, 90.0);
    EXPECT_DOUBLE_EQ(plot.axisOf("0x2_B")->range().upper, 90.0);
    EXPECT_DOUBLE_EQ(plot.axisOf("0x3_C")->range().upper, 100.0);
    EXPECT_DOUBLE_EQ(plot.timeAxisInfo().axisUpper, 30.0);
}

TEST_F(RtPlotTest, ClearAndResetAskFirst) {
    // The plot is not handed this object, which must be alive whenever a question is asked;
    // answers are scripted before the call that asks.
    Common::ScriptedUiPrompt prompt;
    plot.clearData(); // nothing plotted: no question
    EXPECT_EQ(prompt.count(Common::UiPrompt::Kind::Question), 0);

    ASSERT_TRUE(plot.addSignal(makeConfig(1, "S", "V", 0, 10)));
    plot.appendBatch(ramp("0x1_S", 5));
    prompt.answerButton(QMessageBox::No);
    plot.clearData();
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Question)->title, "Clear Confirmation");
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Question)->text, "Are you sure to clear the data?");
    EXPECT_EQ(plot.graphOf("0x1_S")->dataCount(), 5);
    prompt.answerButton(QMessageBox::Yes);
    plot.clearData();
    EXPECT_EQ(plot.graphOf("0x1_S")->dataCount(), 0);
    // Clearing drops the points but keeps the signal plotted.
    EXPECT_EQ(plot.currentSignals().size(), 1u);

    auto configs = plot.signalConfigs();
    configs["0x1_S"].name = "Renamed";
    configs["0x1_S"].merged = true;
    // Only the y range changes; minValue and maxValue stay at 0 and 10, the range expected after
    // the reset.
    configs["0x1_S"].yMax = 99;
    ASSERT_TRUE(plot.applySignalConfigs(configs));
    prompt.answerButton(QMessageBox::No);
    plot.resetAxes();
    EXPECT_EQ(plot.axisOf("0x1_S")->label(), "Renamed");
    prompt.answerButton(QMessageBox::Yes);
    plot.resetAxes();
    EXPECT_EQ(prompt.last(Common::UiPrompt::Kind::Question)->title, "Reset Confirmation");
    EXPECT_EQ(plot.axisOf("0x1_S")->label(), "S");
    EXPECT_DOUBLE_EQ(plot.axisOf("0x1_S")->range().upper, 10.0);
    EXPECT_FALSE(plot.signalConfigs()["0x1_S"].merged);
}

} // namespace

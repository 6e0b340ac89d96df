// The whole road of the signal plot: the simulator streams its waveforms on
// loopback, the real device and the main window helper's pump deliver them to
// the CAN analysis window (decoded with the DBC fixture) and to the LIN one
// (the LDF fixture). The graphs must hold what the simulator produced: the
// counter without a gap, times ascending, every waveform value as the
// database decodes it, while signals are added and removed mid-stream.

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QPushButton>
#include <functional>
#include <memory>
#include <tuple>

#include "../live_e2e/LiveTestSupport.h"
#include "HxVciSimulator.h"
#include "StreamWaveforms.h"
#include "app/HXMasterWindowHelper.h"
#include "app/HxSignalAnalysisLink.h"
#include "dbc/DbcManager.h"
#include "hxcommon/UiPrompt.h"
#include "ldf/LdfManager.h"
#include "monitor/HxCanViewWindow.h"
#include "monitor/HxLinViewWindow.h"
#include "plot/HxSignalAnalysisWindow.h"
#include "plot/PlotConfig.h"
#include "plot/RtPlot.h"
#include "plot/RtPlotSignalProcessor.h"
#include "resource/HxResources.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"

using HxVciSim::StreamWaveforms;
using LiveTest::waitUntil;

namespace {

struct Point {
    double time;
    double value;
};

std::vector<Point> pointsOf(QCPGraph* graph) {
    std::vector<Point> points;
    if (!graph)
        return points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points.push_back({it->key, it->value});
    return points;
}

// Physical values of the fixtures' waveforms for a sequence number.
double rampValue(uint32_t n) { return 0.4 * StreamWaveforms::ramp(n); }
double squareValue(uint32_t n) { return 0.5 * StreamWaveforms::square(n) + 10; }
double sineValue(uint32_t n) { return 0.001 * StreamWaveforms::sine(n); }

// The counter has no gap and its times never go back; returns the sequence
// number of each point.
std::vector<uint32_t> checkCounter(const std::vector<Point>& counter, uint64_t modulo) {
    std::vector<uint32_t> sequence;
    for (size_t i = 0; i < counter.size(); ++i) {
        sequence.push_back(uint32_t(counter[i].value));
        if (i == 0)
            continue;
        EXPECT_EQ(uint64_t(counter[i].value), (uint64_t(counter[i - 1].value) + 1) % modulo) << "gap at " << i;
        EXPECT_GE(counter[i].time, counter[i - 1].time) << "time went back at " << i;
        if (::testing::Test::HasFailure())
            break;
    }
    return sequence;
}

// A waveform graph holds the last points.size() frames of the counter: same
// times, the values the database gives for their sequence numbers.
void checkWaveform(const char* name, const std::vector<Point>& points, const std::vector<Point>& counter,
                   const std::vector<uint32_t>& sequence, const std::function<double(uint32_t)>& expected) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(points.empty());
    ASSERT_LE(points.size(), counter.size());
    const size_t first = counter.size() - points.size();
    for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(points[i].time, counter[first + i].time) << i;
        ASSERT_NEAR(points[i].value, expected(sequence[first + i]), 1e-9) << "sequence " << sequence[first + i];
    }
}

class PlotRoad : public ::testing::Test {
protected:
    void SetUp() override {
        QDir("config").removeRecursively();
        RealTimePlot::PlotConfig::instance().resetToDefaults();
        net.apply();
        store().clear();
        HxVciSim::Options options;
        options.deviceCount = 1;
        options.addressBase = net.deviceBase;
        options.port = net.devicePort;
        options.discoveryAddress = net.discoveryAddress;
        options.discoveryPort = net.discoveryPort;
        options.canChannels = 1;
        options.linChannels = 1;
        options.framesPerDatagram = 50;
        options.waveforms = true;
        options.linIntervalMs = 2;
        sim = std::make_unique<HxVciSim::Simulator>(options);
        std::string why;
        ASSERT_TRUE(sim->start(&why)) << why;

        mainWindow.resize(800, 600);
        area = new QMdiArea(&mainWindow);
        helper = std::make_unique<HxMasterWindowHelper>(&mainWindow, manager, store());
        helper->setViewFactory([](uint8_t type, QWidget* parent) -> HxVciBaseViewWindow* {
            if (type == HxVciWindowCan)
                return new HxCanViewWindow(parent);
            if (type == HxVciWindowLin)
                return new HxLinViewWindow(parent);
            return nullptr;
        });
        helper->setAnalysisWindowFactory(HxSignalAnalysisLink::factory(&manager));
        helper->initialize(area);
        HxVciDeviceConfig device;
        device.canChannels.resize(1);
        device.linChannels.resize(1);
        store().addDevice(0, device);
        ASSERT_EQ(manager.openDevice(0), 0);
    }
    void TearDown() override {
        for (uint8_t type : {HxVciWindowCan, HxVciWindowLin})
            if (HxAnalysisWindowLink* link = helper->analysisWindow(type))
                delete link->window();
        helper->shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.reset();
        manager.closeAllDevices();
        sim->stop();
        store().clear();
        HxVciNetworkSettings::getInstance().reloadFromEnvironment();
        QDir("config").removeRecursively();
    }
    static HxVciConfigManager& store() { return HxVciConfigManager::getInstance(); }

    // The selection the window restores when it opens.
    static void saveSelection(const char* file, const QString& database, const QString& id,
                              const QStringList& names) {
        QJsonArray entries;
        for (const QString& name : names)
            entries.append(QJsonObject{{"id", id}, {"signalName", name}});
        QDir().mkpath("config");
        QFile out(QStringLiteral("config/") + file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(QJsonObject{{"filePath", database}, {"signals", entries}}).toJson());
    }
    HxSignalAnalysisWindow* openAnalysis(uint8_t type) {
        helper->showSignalAnalysisWindow(type);
        HxAnalysisWindowLink* link = helper->analysisWindow(type);
        return link ? qobject_cast<HxSignalAnalysisWindow*>(link->window()) : nullptr;
    }
    static size_t countOf(HxSignalAnalysisWindow* window, const char* key) {
        QCPGraph* graph = window->plot()->graphOf(key);
        return graph ? size_t(graph->dataCount()) : 0;
    }

    LiveTest::LoopbackNetwork net = LiveTest::LoopbackNetwork::forThisProcess();
    std::unique_ptr<HxVciSim::Simulator> sim;
    HxVciDeviceManager manager;
    QWidget mainWindow;
    QMdiArea* area = nullptr;
    std::unique_ptr<HxMasterWindowHelper> helper;
    Common::ScriptedUiPrompt prompt;
};

// Bursts of 6,000 frames: the pump drains three batches of 2,000 in one pass,
// so the processor receives several pushes per 10 ms cycle. Signals are
// removed and added while a burst is on its way.
TEST_F(PlotRoad, CanWaveformsReachThePlotWithoutAGapWhileSignalsChange) {
    const QString dbc = HxTest::testDataPath("plot/sim_stream.dbc");
    ASSERT_TRUE(DbcManager::getInstance().hasDbcFile(dbc) || DbcManager::getInstance().addDbcFile(dbc, "UTF-8"));
    saveSelection("can_analysis.json", dbc, "100", {"Counter", "Ramp", "Square"});
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return helper->isCanDriverRunning() && sim->hasHost(0); }));
    HxSignalAnalysisWindow* window = openAnalysis(HxVciWindowCan);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->plot()->currentSignals().size(), 3u);

    constexpr int Bursts = 6;
    constexpr size_t BurstFrames = 6000;
    for (int round = 0; round < Bursts; ++round) {
        ASSERT_TRUE(sim->sendBurst(0, 0, int(BurstFrames)));
        if (round == 2) {
            ASSERT_TRUE(window->plot()->selectSignal("0x100_Square"));
            window->plot()->onSelectionChanged();
            window->onRemoveSelectedSignal();
            EXPECT_EQ(window->plot()->graphOf("0x100_Square"), nullptr);
        }
        if (round == 3) // as a DBC trace view asks for it
            helper->onAddAnalysisSignal(HxVciWindowCan, 0x100, "Sine");
        ASSERT_TRUE(waitUntil([&] { return countOf(window, "0x100_Counter") == (round + 1) * BurstFrames; }))
            << "round " << round << ": " << countOf(window, "0x100_Counter");
    }
    EXPECT_EQ(window->processor()->droppedMessages(), 0u);

    const std::vector<Point> counter = pointsOf(window->plot()->graphOf("0x100_Counter"));
    ASSERT_EQ(counter.size(), Bursts * BurstFrames);
    EXPECT_EQ(counter.front().value, 0.0);
    const std::vector<uint32_t> sequence = checkCounter(counter, uint64_t(1) << 32);
    ASSERT_FALSE(HasFailure());
    const std::vector<Point> ramp = pointsOf(window->plot()->graphOf("0x100_Ramp"));
    EXPECT_EQ(ramp.size(), counter.size());
    checkWaveform("Ramp", ramp, counter, sequence, rampValue);
    const std::vector<Point> sine = pointsOf(window->plot()->graphOf("0x100_Sine"));
    EXPECT_GE(sine.size(), 2 * BurstFrames) << "added during the fourth burst";
    EXPECT_LE(sine.size(), 3 * BurstFrames);
    checkWaveform("Sine", sine, counter, sequence, sineValue);
    // The square was plotted from the start and removed: its graph is gone,
    // and the values it had were right up to then (checked by the LIN test).
    EXPECT_EQ(window->plot()->graphOf("0x100_Square"), nullptr);
}

TEST_F(PlotRoad, LinWaveformsReachTheLinWindowWithoutAGap) {
    const QString ldf = HxTest::testDataPath("plot/sim_stream.ldf");
    ASSERT_TRUE(LdfManager::getInstance().hasLdfFile(ldf) || LdfManager::getInstance().addLdfFile(ldf, "UTF-8"));
    saveSelection("lin_analysis.json", ldf, "10", {"Counter", "Ramp", "Square", "Sine"});
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolLin, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return helper->isLinDriverRunning() && sim->hasHost(0); }));
    HxSignalAnalysisWindow* window = openAnalysis(HxVciWindowLin);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->plot()->currentSignals().size(), 4u);

    sim->setStreamRate(1); // LIN frames every 2 ms; no CAN channel is open
    constexpr size_t Frames = 300;
    ASSERT_TRUE(waitUntil([&] { return countOf(window, "0x10_Sine") >= Frames; }));
    // A frame's four samples reach the plot in one batch: between two
    // batches every graph holds the same frames.
    const std::vector<Point> counter = pointsOf(window->plot()->graphOf("0x10_Counter"));
    ASSERT_FALSE(counter.empty());
    EXPECT_EQ(counter.front().value, 0.0) << "the stream began with the window open";
    // The LIN counter is the low 16 bits of the sequence number.
    const std::vector<uint32_t> sequence = checkCounter(counter, 0x10000);
    ASSERT_FALSE(HasFailure());
    for (const auto& [name, key, expected] :
         std::vector<std::tuple<const char*, const char*, std::function<double(uint32_t)>>>{
             {"Ramp", "0x10_Ramp", rampValue}, {"Square", "0x10_Square", squareValue}, {"Sine", "0x10_Sine", sineValue}}) {
        const std::vector<Point> points = pointsOf(window->plot()->graphOf(key));
        EXPECT_EQ(points.size(), counter.size()) << name;
        checkWaveform(name, points, counter, sequence, expected);
    }
    sim->setStreamRate(0);
}

// The CAN analysis window with three signals against the streaming
// simulator. Under Xvfb (scripts/screenshots.sh) it is saved as a picture;
// offscreen the grab must show each graph drawn in its colour.
class Screenshots : public PlotRoad {};

TEST_F(Screenshots, CanAnalysisWindowWithThreeStreamingSignals) {
    const QString dbc = HxTest::testDataPath("plot/sim_stream.dbc");
    ASSERT_TRUE(DbcManager::getInstance().hasDbcFile(dbc) || DbcManager::getInstance().addDbcFile(dbc, "UTF-8"));
    saveSelection("can_analysis.json", dbc, "100", {"Ramp", "Square", "Sine"});
    ASSERT_EQ(manager.openChannel(0, HxVciProtocolCan, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return helper->isCanDriverRunning() && sim->hasHost(0); }));
    HxResources::initialize(); // the toolbar's icons
    RealTimePlot::PlotConfig::instance().timeWindow = 5;
    HxSignalAnalysisWindow* window = openAnalysis(HxVciWindowCan);
    ASSERT_NE(window, nullptr);
    window->resize(1200, 760);
    window->findChild<QPushButton*>("ShowY")->setChecked(true); // one Y axis per signal
    // 6,000 frames: six ramp and square periods and three sine periods. A
    // picture for people streams them in real time (6 s at 1,000 frames/s),
    // the check in the suite four times as fast.
    const bool forPeople = !qgetenv("HX_SCREENSHOT_DIR").isEmpty();
    sim->setStreamRate(forPeople ? 1000 : 4000);
    const size_t frames = 6000;
    ASSERT_TRUE(waitUntil([&] { return countOf(window, "0x100_Sine") >= frames; }));
    sim->setStreamRate(0);
    window->plot()->onUpdatePlot();
    window->plot()->customPlot()->replot();
    ASSERT_TRUE(HxTest::saveScreenshot(*window, "can_analysis_window.png"));

    const QImage image = window->grab().toImage();
    ASSERT_FALSE(image.isNull());
    for (const char* key : {"0x100_Ramp", "0x100_Square", "0x100_Sine"}) {
        SCOPED_TRACE(key);
        const QRgb colour = window->plot()->graphOf(key)->pen().color().rgb();
        int pixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                pixels += image.pixel(x, y) == colour ? 1 : 0;
        EXPECT_GT(pixels, 100);
    }
}

} // namespace

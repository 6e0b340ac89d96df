// The real signal-analysis window behind the pump: trace-view requests and
// drained batches reach its plot, and a window closed or deleted while a
// device streams drops what was still on its way.

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QPointer>
#include <QStatusBar>
#include <atomic>
#include <cstring>
#include <thread>

#include "HxTestSupport.h"
#include "PumpTestWorld.h"
#include "app/HxSignalAnalysisLink.h"
#include "dbc/DbcManager.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "plot/HxSignalAnalysisWindow.h"
#include "plot/PlotConfig.h"
#include "plot/RtPlot.h"
#include "plot/RtPlotSignalManager.h"

// A decoded trace view as the helper sees one: it asks for signals to be
// plotted through its sigAddAnalysisSignal.
class SignalRequestingView : public HxVciBaseViewWindow {
    Q_OBJECT
public:
    explicit SignalRequestingView(uint8_t type, QWidget* parent) : HxVciBaseViewWindow(type, parent) {}
    ~SignalRequestingView() override { beginTeardown(); }
    void stopRecorder() override {}
    void appendMessages(const std::vector<_HxVciMessage>&) override {}
    void onUpdateData() override {}
    void onUpdateUi() override {}

signals:
    void sigAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName);
};

// A decoded trace view that names the database file it decodes with.
class DecodingView : public HxVciBaseViewWindow {
    Q_OBJECT
public:
    explicit DecodingView(uint8_t type, QWidget* parent) : HxVciBaseViewWindow(type, parent) {}
    ~DecodingView() override { beginTeardown(); }
    void stopRecorder() override {}
    void appendMessages(const std::vector<_HxVciMessage>&) override {}
    void onUpdateData() override {}
    void onUpdateUi() override {}

signals:
    void sigAddAnalysisSignal(uint8_t type, uint32_t id, QString signalName, QString databasePath);
};

namespace {

using HxTest::waitUntil;

constexpr uint32_t StreamId = 0x1A0;

// Counter in bytes 0..3, the rest zero; device time 1 ms per counter step.
std::vector<_HxVciMessage> counterFrames(uint32_t first, size_t count) {
    std::vector<_HxVciMessage> batch(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t counter = first + uint32_t(i);
        _HxVciCanDataType frame;
        frame.id = StreamId;
        frame.kind = HxVciCanKindRx;
        frame.dataLength = 8;
        std::memcpy(frame.data, &counter, sizeof counter);
        batch[i].timestamp = uint64_t(counter) * 1000;
        std::memcpy(batch[i].payload, &frame, sizeof frame);
    }
    return batch;
}

class AnalysisLinkTest : public ::testing::Test, protected PumpTestWorld {
protected:
    void SetUp() override {
        QDir("config").removeRecursively();
        RealTimePlot::PlotConfig::instance().resetToDefaults();
        const QString dbc = HxTest::testDataPath("plot/plot_stream.dbc");
        ASSERT_TRUE(DbcManager::getInstance().hasDbcFile(dbc) || DbcManager::getInstance().addDbcFile(dbc, "UTF-8"));
        // The window opens on this database with nothing plotted.
        QDir().mkpath("config");
        QFile file("config/can_analysis.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"filePath", dbc}, {"signals", QJsonArray{}}}).toJson());
        file.close();

        area = new QMdiArea(&mainWindow);
        helper = std::make_unique<HxMasterWindowHelper>(&mainWindow, manager, store);
        helper->setViewFactory([](uint8_t type, QWidget* parent) { return new SignalRequestingView(type, parent); });
        helper->setAnalysisWindowFactory(HxSignalAnalysisLink::factory(&manager));
        helper->initialize(area);
        HxVciDeviceConfig device;
        device.canChannels.resize(1);
        store.addDevice(0, device);
        store.setChannelStatus(0, 1, 0, 1);
        helper->onStatus(0, HxVciStatusCanOpened);
        QCoreApplication::processEvents();
        ASSERT_TRUE(helper->isCanDriverRunning());
    }
    void TearDown() override {
        helper->closeAllViewWindows();
        if (QWidget* window = analysisWidget())
            delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        helper.reset();
        QDir("config").removeRecursively();
    }
    QWidget* analysisWidget() const {
        HxAnalysisWindowLink* link = helper->analysisWindow(HxVciWindowCan);
        return link ? link->window() : nullptr;
    }
    HxSignalAnalysisWindow* analysis() const { return qobject_cast<HxSignalAnalysisWindow*>(analysisWidget()); }
    // Asks for the counter as a DBC view does and streams from a device
    // thread until stopped.
    HxSignalAnalysisWindow* openStreamingWindow(std::atomic<bool>& stop, std::thread& device) {
        auto* view = static_cast<SignalRequestingView*>(helper->openViewWindow(HxVciWindowDbc));
        emit view->sigAddAnalysisSignal(HxVciWindowCan, StreamId, QStringLiteral("Counter"));
        HxSignalAnalysisWindow* window = analysis();
        device = std::thread([this, &stop] {
            uint32_t counter = 0;
            while (!stop.load()) {
                // Full rate, held below the queue's limit so nothing is
                // refused at the door.
                if (helper->canQueued() > 20000) {
                    std::this_thread::yield();
                    continue;
                }
                helper->onCanMessages(counterFrames(counter, 200));
                counter += 200;
            }
        });
        return window;
    }
};

TEST_F(AnalysisLinkTest, TraceViewRequestsAndDrainedBatchesReachThePlot) {
    auto* view = static_cast<SignalRequestingView*>(helper->openViewWindow(HxVciWindowDbc));
    ASSERT_NE(view, nullptr);
    emit view->sigAddAnalysisSignal(HxVciWindowCan, StreamId, QStringLiteral("Counter"));
    HxSignalAnalysisWindow* window = analysis();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowType(), HxVciWindowCan);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(window->plot()->currentSignals().size(), 1u);

    // A second request reuses the window.
    emit view->sigAddAnalysisSignal(HxVciWindowCan, StreamId, QStringLiteral("Ramp"));
    EXPECT_EQ(analysis(), window);
    EXPECT_EQ(window->plot()->currentSignals().size(), 2u);

    // Several device batches, drained by the pump into the processor.
    for (uint32_t first = 0; first < 5000; first += 500)
        helper->onCanMessages(counterFrames(first, 500));
    QCPGraph* counter = window->plot()->graphOf("0x1a0_Counter");
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(waitUntil([&] { return counter->dataCount() == 5000; }));
    double expected = 0;
    for (auto point = counter->data()->constBegin(); point != counter->data()->constEnd(); ++point)
        ASSERT_EQ(point->value, expected++) << "every counter value once, in order";
}

TEST_F(AnalysisLinkTest, ABatchInFlightToAClosedWindowIsDropped) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stop{false};
        std::thread device;
        QPointer<HxSignalAnalysisWindow> window = openStreamingWindow(stop, device);
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(waitUntil([&] { return window->plot()->graphOf("0x1a0_Counter")->dataCount() > 0; }));
        window->close();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        }));
        EXPECT_EQ(helper->analysisWindow(HxVciWindowCan), nullptr);
        stop = true;
        device.join();
        // What was still queued is drained with no window attached.
        EXPECT_TRUE(waitUntil([&] { return helper->canQueued() == 0; }));
        EXPECT_EQ(helper->canDropped(), 0u);
        helper->closeAllViewWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// "Analysis" in a decoded view plots the signal although the analysis
// window's own database is empty: it had no saved selection, or it opened
// before the manager had loaded its file.
TEST_F(AnalysisLinkTest, AnalysisFromADecodedViewBringsTheViewsDatabase) {
    const QString dbc = HxTest::testDataPath("plot/plot_stream.dbc");
    helper->setViewFactory([](uint8_t type, QWidget* parent) { return new DecodingView(type, parent); });
    for (const bool windowFirst : {false, true}) {
        SCOPED_TRACE(windowFirst ? "window opened before the file was loaded" : "file loaded before the window opened");
        if (windowFirst) {
            // Its saved selection names the file, which the manager does not hold yet.
            ASSERT_TRUE(DbcManager::getInstance().removeDbcFile(dbc));
            helper->showSignalAnalysisWindow(HxVciWindowCan);
            ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, "UTF-8"));
        } else {
            QFile::remove("config/can_analysis.json");
        }
        auto* view = static_cast<DecodingView*>(helper->openViewWindow(HxVciWindowDbc));
        ASSERT_NE(view, nullptr);
        emit view->sigAddAnalysisSignal(HxVciWindowCan, StreamId, QStringLiteral("Counter"), dbc);
        HxSignalAnalysisWindow* window = analysis();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->plot()->currentSignals().size(), 1u);
        EXPECT_EQ(window->manager()->databasePath(), dbc);

        helper->onCanMessages(counterFrames(0, 100));
        QCPGraph* counter = window->plot()->graphOf("0x1a0_Counter");
        ASSERT_NE(counter, nullptr);
        EXPECT_TRUE(waitUntil([&] { return counter->dataCount() == 100; }));
        delete window;
        helper->closeAllViewWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// At start-up the window may open before the manager has loaded the file its
// saved signals come from: they wait for it rather than being lost.
TEST_F(AnalysisLinkTest, SavedSignalsWaitForAFileLoadedAfterTheWindowOpened) {
    const QString dbc = HxTest::testDataPath("plot/plot_stream.dbc");
    const auto writeSelection = [&] {
        QFile file("config/can_analysis.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QJsonArray selection{QJsonObject{{"id", "1a0"}, {"signalName", "Counter"}}};
        file.write(QJsonDocument(QJsonObject{{"filePath", dbc}, {"signals", selection}}).toJson());
    };
    const auto savedSignals = [] {
        QFile file("config/can_analysis.json");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object().value("signals").toArray().size();
    };
    writeSelection();
    ASSERT_TRUE(DbcManager::getInstance().removeDbcFile(dbc));

    // Closed before the file arrives: the saved selection is left as it was.
    helper->showSignalAnalysisWindow(HxVciWindowCan);
    ASSERT_NE(analysis(), nullptr);
    EXPECT_TRUE(analysis()->plot()->currentSignals().empty());
    EXPECT_EQ(analysis()->pendingSignals().size(), 1u);
    EXPECT_TRUE(analysis()->statusBar()->currentMessage().contains(dbc)) << "says what it waits for";
    analysis()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(savedSignals(), 1);

    // The file arrives while the window is open: the signal is plotted.
    helper->showSignalAnalysisWindow(HxVciWindowCan);
    HxSignalAnalysisWindow* window = analysis();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(DbcManager::getInstance().addDbcFile(dbc, "UTF-8"));
    ASSERT_TRUE(waitUntil([&] { return window->plot()->currentSignals().size() == 1; }));
    EXPECT_TRUE(window->pendingSignals().empty());
    helper->onCanMessages(counterFrames(0, 10));
    EXPECT_TRUE(waitUntil([&] { return window->plot()->graphOf("0x1a0_Counter")->dataCount() == 10; }));
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(savedSignals(), 1);
}

// Signals plotted from another file stay; the window says what to load.
TEST_F(AnalysisLinkTest, ASignalOfAnotherFileLeavesThePlottedSignals) {
    helper->setViewFactory([](uint8_t type, QWidget* parent) { return new DecodingView(type, parent); });
    auto* view = static_cast<DecodingView*>(helper->openViewWindow(HxVciWindowDbc));
    const QString dbc = HxTest::testDataPath("plot/plot_stream.dbc");
    emit view->sigAddAnalysisSignal(HxVciWindowCan, StreamId, QStringLiteral("Counter"), dbc);
    HxSignalAnalysisWindow* window = analysis();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->plot()->currentSignals().size(), 1u);
    emit view->sigAddAnalysisSignal(HxVciWindowCan, 0x7FF, QStringLiteral("Other"), QStringLiteral("/elsewhere/other.dbc"));
    EXPECT_EQ(window->plot()->currentSignals().size(), 1u);
    EXPECT_EQ(window->manager()->databasePath(), dbc);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("/elsewhere/other.dbc"));
}

// The main window deletes its children directly at exit.
TEST_F(AnalysisLinkTest, AWindowDeletedDirectlyWhileStreamingIsDetached) {
    std::atomic<bool> stop{false};
    std::thread device;
    HxSignalAnalysisWindow* window = openStreamingWindow(stop, device);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(waitUntil([&] { return window->plot()->graphOf("0x1a0_Counter")->dataCount() > 0; }));
    delete window;
    EXPECT_EQ(helper->analysisWindow(HxVciWindowCan), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the link goes
    stop = true;
    device.join();
    EXPECT_TRUE(waitUntil([&] { return helper->canQueued() == 0; }));
}

} // namespace

#include "AnalysisLinkTest.moc"

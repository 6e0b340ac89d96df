// The strip chart under a steady stream, on the GUI thread as in the
// program: 10 signals x 1,000 samples/s with a 30 s time window (300,000
// points in view once the window is full), appended every 10 ms as the
// processor hands batches over, while the plot's own refresh timer redraws.
// A 5 ms timer measures how late the event loop serves it (target p99 below
// 50 ms). Then the time of one replot at that state, and the resident
// memory once the graphs hold what the point limit lets them keep:
// maxPoints 50,000 and 10,000,000, each after 1,000 s of data.
//
//   hxplot_gui_bench [seconds of measured streaming (10)]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "plot/PlotConfig.h"
#include "plot/RtPlot.h"

using RealTimePlot::PlotConfig;
using RealTimePlot::RtPlot;
using RealTimePlot::SignalConfig;
using RealTimePlot::SignalDataBatch;

namespace {

constexpr int Signals = 10;
constexpr int SamplesPerSecond = 1000;
constexpr int BatchMs = 10;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Appends the samples of [fromMs, toMs) of stream time: a sine per signal.
class Stream {
public:
    explicit Stream(RtPlot& plot) : m_plot(plot) {
        for (int s = 0; s < Signals; ++s) {
            SignalConfig config;
            config.messageId = 0x100;
            config.signalName = QStringLiteral("S%1").arg(s);
            config.name = config.signalName;
            config.minValue = config.yMin = -1;
            config.maxValue = config.yMax = 1;
            config.color = QColor::fromHsv(s * 36, 200, 200);
            m_plot.addSignal(config);
            m_keys.push_back(PlotConfig::signalKey(0x100, config.signalName));
        }
    }
    void appendUntil(int64_t toMs) {
        SignalDataBatch batch;
        for (; m_nextSample * 1000 < toMs * SamplesPerSecond; ++m_nextSample) {
            const double time = double(m_nextSample) / SamplesPerSecond;
            for (int s = 0; s < Signals; ++s)
                batch.points.push_back({m_keys[size_t(s)], time, std::sin(time + s)});
        }
        m_plot.appendBatch(batch);
    }
    int64_t samples() const { return m_nextSample; }

private:
    RtPlot& m_plot;
    std::vector<QString> m_keys;
    int64_t m_nextSample = 0;
};

void steadyStream(double seconds) {
    PlotConfig::instance().maxPoints = PlotConfig::DefaultMaxPoints;
    PlotConfig::instance().timeWindow = 30;
    RtPlot plot;
    plot.resize(1200, 700);
    plot.show();
    Stream stream(plot);
    // The first 30 s at once: the window is full from the start.
    for (int64_t ms = BatchMs; ms <= 30000; ms += BatchMs)
        stream.appendUntil(ms);
    plot.onUpdatePlot();

    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    // Stream time follows the wall clock: a late tick appends more.
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] { stream.appendUntil(30000 + clock.elapsed()); });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    qint64 last = clock.nsecsElapsed();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - 5.0));
        last = now;
    });
    feed.start(BatchMs);
    probe.start(5);
    QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
    QApplication::exec();
    feed.stop();
    probe.stop();

    std::vector<double> replots;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        plot.customPlot()->replot();
        replots.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    int shown = 0;
    for (int s = 0; s < Signals; ++s)
        shown += plot.customPlot()->graph(s)->data()->size();
    std::printf("steady stream, 10 signals x 1,000 samples/s, 30 s window, %.0f s measured (%d points held)\n",
                seconds, shown);
    std::printf("  event-loop lateness (5 ms timer, %zu ticks): p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(target p99 < 50 ms): %s\n",
                lateness.size(), percentile(lateness, 0.5), percentile(lateness, 0.99),
                percentile(lateness, 1.0), percentile(lateness, 0.99) < 50 ? "met" : "NOT MET");
    std::printf("  replot at %d points: p50 %.2f ms, max %.2f ms\n", shown, percentile(replots, 0.5),
                percentile(replots, 1.0));
}

void memoryAt(int maxPoints) {
    PlotConfig::instance().maxPoints = maxPoints;
    const long before = residentKiB();
    {
        RtPlot plot;
        plot.resize(1200, 700);
        plot.show();
        Stream stream(plot);
        for (int64_t ms = 100; ms <= 1000 * 1000; ms += 100)
            stream.appendUntil(ms);
        int held = 0;
        for (int s = 0; s < Signals; ++s)
            held += plot.customPlot()->graph(s)->data()->size();
        plot.onUpdatePlot(); // the last 30 s in view
        QElapsedTimer t;
        t.start();
        plot.customPlot()->replot();
        const double replotMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("maxPoints %d: %lld samples appended, %d points held, resident +%.1f MB, replot %.1f ms\n",
                    maxPoints, static_cast<long long>(stream.samples() * Signals), held,
                    double(residentKiB() - before) / 1024.0, replotMs);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    steadyStream(seconds);
    memoryAt(50000);
    memoryAt(10000000);
    return 0;
}

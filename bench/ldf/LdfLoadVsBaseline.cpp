// LDF load CPU time of our reader against an older commit's, built beside it
// in this process (configure with -DHX_BUILD_BENCH=ON
// -DHX_LDF_BASELINE_SOURCE=<its checkout>).
// For each file the two readers' loads alternate, and each run keeps the
// best CPU time per load of each: the best of many interleaved loads is the
// figure a busy machine disturbs least, and it disturbs both alike.
//
// Usage: hxldf_load_vs_baseline [runs] [loads per run] [file...]
// (files default to four of tests/data/ldf)

#include "LdfBaselineReader.h"

#include "common/log/HxLog.h"
#include "ldf/LdfLoader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int loadOurs(const QString& path) {
    LdfData data;
    return loadLdfData(data, path, QString()) ? data.frames.size() : -1;
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QStringLiteral("?");
}

struct Best {
    double baseline = std::numeric_limits<double>::max();
    double ours = std::numeric_limits<double>::max();
    double ratio() const { return ours / baseline; }
};

double timed(const std::function<void()>& load) {
    const double start = threadCpuSeconds();
    load();
    return threadCpuSeconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Common::setLogLevel(Common::LogNone); // measure reading, not logging
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int loads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    QStringList paths;
    for (int i = 3; i < argc; ++i)
        paths << QString::fromLocal8Bit(argv[i]);
    if (paths.isEmpty())
        for (const char* name : {"lin22.ldf", "iso17987.ldf", "lin_encoders.ldf", "j2602_1.ldf"})
            paths << QStringLiteral(HX_TESTDATA_DIR "/ldf/") + QLatin1String(name);

    // Both readers must read each file (to as many frames), or the times compare nothing.
    for (const QString& path : paths) {
        const int ours = loadOurs(path);
        const int baseline = hxBaselineLoadLdf(path.toUtf8().constData());
        if (ours < 0 || ours != baseline) {
            std::fprintf(stderr, "%s: ours read %d frames, the baseline %d\n", qPrintable(path), ours, baseline);
            return 1;
        }
    }

    std::vector<std::vector<double>> ratios(paths.size());
    for (int run = 1; run <= runs; ++run) {
        std::printf("run %d of %d, %d loads each, load average %s\n", run, runs, loads, qPrintable(loadAverage()));
        std::printf("  %-24s %12s %12s %7s\n", "file", "baseline us", "ours us", "ratio");
        for (int f = 0; f < paths.size(); ++f) {
            const QString path = paths[f];
            const QByteArray pathBytes = path.toUtf8();
            Best best;
            // Each goes first in turn, so neither always finds the caches the other left.
            for (int i = 0; i < 2 * loads; ++i) {
                if ((i + i / 2) % 2 == 0)
                    best.baseline = std::min(best.baseline, timed([&] { hxBaselineLoadLdf(pathBytes.constData()); }));
                else
                    best.ours = std::min(best.ours, timed([&] { loadOurs(path); }));
            }
            ratios[f].push_back(best.ratio());
            std::printf("  %-24s %12.1f %12.1f %7.3f\n", qPrintable(QFileInfo(path).fileName()), best.baseline * 1e6,
                        best.ours * 1e6, best.ratio());
        }
        std::fflush(stdout);
    }
    std::printf("ratio over the runs (ours / baseline): file, median, largest\n");
    for (int f = 0; f < paths.size(); ++f) {
        std::vector<double> r = ratios[f];
        std::sort(r.begin(), r.end());
        std::printf("  %-24s %7.3f %7.3f\n", qPrintable(QFileInfo(paths[f]).fileName()), r[r.size() / 2], r.back());
    }
    return 0;
}

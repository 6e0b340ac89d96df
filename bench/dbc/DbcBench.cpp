// DBC load and decode throughput. Run on demand:
//   build/bench/dbc/hxdbc_bench
// Ratios are taken against baselines measured in the same run (reading and
// decoding the same file's text; copying the messages decoded). The
// independent decoder the golden files come from is no Debian package, so it
// cannot run here; its figures stay a recorded reference, not a ratio:
// 0.47 s to load ford_lincoln_base_pt.dbc (~800 KB) and 5.8 M signals/s,
// recorded before 14 December 2026 (the figures this benchmark carried from
// its first version) on a development machine of this project's kind
// (Debian 12, AMD EPYC, 8 cores shared); the exact day was not written down.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>

#include "common/log/HxLog.h"
#include "dbc/DbcParser.h"

namespace {

const QString kDataDir = QStringLiteral(HX_TESTDATA_DIR "/dbc/");
const QString kLargest = kDataDir + QStringLiteral("ford_lincoln_base_pt.dbc");

// Same-run baseline: reading the file and decoding it to text, the work
// any load does before the first statement is read. Machines are noisy:
// compare BM_LoadLargestFile with this figure from the same run.
void BM_Baseline_ReadAndDecode(benchmark::State& state) {
    for (auto _ : state) {
        QFile file(kLargest);
        file.open(QIODevice::ReadOnly);
        const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(file.readAll());
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_Baseline_ReadAndDecode)->Unit(benchmark::kMillisecond);

long minorFaults(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_minflt;
}

// Every load after the first one of a run is a later load of the same file
// in one process: "faults/load" and "most faults" count the fresh pages such
// a load takes (a few, where buffers given back to the system after each
// load made it hundreds).
void BM_LoadLargestFile(benchmark::State& state) {
    {
        Common::DbcParser first;
        first.load(kLargest, QStringLiteral("UTF-8"));
    }
    long faults = 0, mostFaults = 0;
    for (auto _ : state) {
        const long before = minorFaults();
        {
            Common::DbcParser parser;
            benchmark::DoNotOptimize(parser.load(kLargest, QStringLiteral("UTF-8")));
        }
        const long taken = minorFaults() - before;
        faults += taken;
        mostFaults = std::max(mostFaults, taken);
    }
    state.counters["faults/load"] = double(faults) / double(state.iterations());
    state.counters["most faults"] = double(mostFaults);
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(kLargest).size());
}
BENCHMARK(BM_LoadLargestFile)->Unit(benchmark::kMillisecond);

// What a thread keeps between loads: one file of some 15 MB (the largest
// file twenty times over), then twenty loads of an ordinary file. "held MB"
// is the heap the loading threads still hold, all together, once their
// parsers are gone and before they end (malloc's bytes in use, against those
// before); "kept MB" what their kept buffers report. The ordinary file's
// later loads report the fresh pages each takes ("faults/load", "most
// faults"), counted in the loading thread.
const QString kOrdinary = kDataDir + QStringLiteral("vw_mlb.dbc");

QString largeFilePath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString written = dir.filePath(QStringLiteral("large.dbc"));
        QFile largest(kLargest);
        largest.open(QIODevice::ReadOnly);
        const QByteArray once = largest.readAll();
        QFile file(written);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 20; ++i)
            file.write(once);
        return written;
    }();
    return path;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct ThreadLoads {
    size_t keptBytes = 0;
    long faults = 0;
    long mostFaults = 0;
};

ThreadLoads largeThenOrdinaryLoads(const QString& large) {
    constexpr int kOrdinaryLoads = 20;
    ThreadLoads loads;
    {
        Common::DbcParser parser;
        benchmark::DoNotOptimize(parser.load(large, QStringLiteral("UTF-8")));
    }
    for (int i = 0; i < kOrdinaryLoads; ++i) {
        const long before = minorFaults(RUSAGE_THREAD);
        {
            Common::DbcParser parser;
            benchmark::DoNotOptimize(parser.load(kOrdinary, QStringLiteral("UTF-8")));
        }
        const long taken = minorFaults(RUSAGE_THREAD) - before;
        if (i > 0) {
            loads.faults += taken;
            loads.mostFaults = std::max(loads.mostFaults, taken);
        }
    }
    loads.faults /= kOrdinaryLoads - 1;
    loads.keptBytes = Common::DbcParser::keptBufferBytes();
    return loads;
}

void BM_KeptAfterLargeFile(benchmark::State& state) {
    const int threadCount = int(state.range(0));
    const QString large = largeFilePath();
    constexpr double kMB = 1024.0 * 1024.0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::vector<ThreadLoads> loads(threadCount);
        std::mutex mutex;
        std::condition_variable changed;
        int done = 0;
        bool release = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back([&, t] {
                loads[t] = largeThenOrdinaryLoads(large);
                std::unique_lock<std::mutex> lock(mutex);
                ++done;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done == threadCount; });
            state.counters["held MB"] = (double(heapInUse()) - double(before)) / kMB;
            release = true;
            changed.notify_all();
        }
        for (std::thread& thread : threads)
            thread.join();
        double kept = 0;
        long faults = 0, mostFaults = 0;
        for (const ThreadLoads& one : loads) {
            kept += double(one.keptBytes);
            faults = std::max(faults, one.faults);
            mostFaults = std::max(mostFaults, one.mostFaults);
        }
        state.counters["kept MB"] = kept / kMB;
        state.counters["faults/load"] = double(faults);
        state.counters["most faults"] = double(mostFaults);
    }
}
BENCHMARK(BM_KeptAfterLargeFile)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadWholeFixtureFolder(benchmark::State& state) {
    const QStringList files = QDir(kDataDir).entryList({QStringLiteral("*.dbc"), QStringLiteral("*.DBC")}, QDir::Files);
    for (auto _ : state) {
        for (const QString& file : files) {
            Common::DbcParser parser;
            benchmark::DoNotOptimize(parser.load(kDataDir + file, QStringLiteral("UTF-8")));
        }
    }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_LoadWholeFixtureFolder)->Unit(benchmark::kMillisecond);

// Every message of the largest database decoded from random payloads.
void BM_DecodeSignals(benchmark::State& state) {
    Common::DbcParser parser;
    if (!parser.load(kLargest, QStringLiteral("UTF-8"))) {
        state.SkipWithError("load failed");
        return;
    }
    std::vector<DbcMessage> messages = parser.database().messages;
    std::mt19937 random(42);
    std::vector<std::array<uint8_t, 64>> payloads(messages.size());
    size_t signalsPerPass = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        for (uint8_t& byte : payloads[i])
            byte = uint8_t(random());
        signalsPerPass += messages[i].signalList.size();
    }
    for (auto _ : state) {
        for (size_t i = 0; i < messages.size(); ++i)
            DbcMessage::decode(payloads[i].data(), 64, messages[i]);
        benchmark::ClobberMemory();
    }
    state.counters["signals/s"] =
        benchmark::Counter(double(signalsPerPass) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSignals);

// Same-run baseline of the decode figures: copying every message record once.
void BM_Baseline_CopyMessages(benchmark::State& state) {
    Common::DbcParser parser;
    parser.load(kLargest, QStringLiteral("UTF-8"));
    const std::vector<DbcMessage> messages = parser.database().messages;
    for (auto _ : state) {
        std::vector<DbcMessage> copy = messages;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_Baseline_CopyMessages);

// Decode plus the physical value, as a view shows it.
void BM_DecodeSignalsToPhysical(benchmark::State& state) {
    Common::DbcParser parser;
    parser.load(kLargest, QStringLiteral("UTF-8"));
    std::vector<DbcMessage> messages = parser.database().messages;
    std::array<uint8_t, 64> payload;
    payload.fill(0x5A);
    size_t signalsPerPass = 0;
    for (const DbcMessage& message : messages)
        signalsPerPass += message.signalList.size();
    double sum = 0;
    for (auto _ : state) {
        for (DbcMessage& message : messages) {
            DbcMessage::decode(payload.data(), 64, message);
            for (const DbcSignal& signal : message.signalList)
                sum += DbcSignal::rawToPhysical(signal);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["signals/s"] =
        benchmark::Counter(double(signalsPerPass) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSignalsToPhysical);

// Synthetic files of growing size: time per message must stay flat (no
// quadratic scan). Variant 0 is well formed; variant 1 has a comment whose
// closing quote never comes and a block comment that is never closed, both
// near the top.
QString syntheticFile(int messages, bool unterminated) {
    QString text = QStringLiteral("VERSION \"\"\nNS_ :\nBS_:\nBU_: ECU1 ECU2\n");
    if (unterminated)
        text += QStringLiteral("CM_ BO_ 1 \"never closed\n/* never closed either\n");
    for (int i = 0; i < messages; ++i) {
        text += QStringLiteral("BO_ %1 Msg%1: 8 ECU1\n").arg(i + 1);
        for (int s = 0; s < 4; ++s)
            text += QStringLiteral(" SG_ S%1 : %2|16@1+ (0.1,0) [0|6553.5] \"u\" ECU2\n").arg(s).arg(s * 16);
        text += QLatin1Char('\n');
    }
    for (int i = 0; i < messages; ++i) {
        text += QStringLiteral("CM_ SG_ %1 S0 \"comment %1\";\n").arg(i + 1);
        text += QStringLiteral("BA_ \"GenMsgCycleTime\" BO_ %1 100;\n").arg(i + 1);
        text += QStringLiteral("VAL_ %1 S1 0 \"Off\" 1 \"On\";\n").arg(i + 1);
    }
    if (unterminated) // many statements that can never finish
        for (int i = 0; i < messages; ++i)
            text += QStringLiteral("CM_ SG_ %1 S2 \"open\nBA_ \"X\" BO_ %1 \n").arg(i + 1);
    return text;
}

void BM_SyntheticScaling(benchmark::State& state) {
    const QString text = syntheticFile(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        Common::DbcParser parser;
        benchmark::DoNotOptimize(parser.loadText(text, QStringLiteral("synthetic")));
    }
    state.counters["KB"] = double(text.size()) / 1024.0;
    state.counters["us/message"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyntheticScaling)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

// Console output, then each figure as a ratio to its same-run baseline, in
// CPU time: on a shared machine the wall time mostly measures the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedCPUTime() * timeUnitSeconds(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_LoadLargestFile", "BM_Baseline_ReadAndDecode");
        ratio("BM_DecodeSignals", "BM_Baseline_CopyMessages");
        ratio("BM_DecodeSignalsToPhysical", "BM_Baseline_CopyMessages");
    }

private:
    static double timeUnitSeconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond: return 1.0;
        case benchmark::kMillisecond: return 1e-3;
        case benchmark::kMicrosecond: return 1e-6;
        default: return 1e-9;
        }
    }
    void ratio(const std::string& name, const std::string& baseline) {
        if (m_times.count(name) && m_times.count(baseline) && m_times[baseline] > 0)
            std::printf("ratio %-28s / %-26s = %.2f\n", name.c_str(), baseline.c_str(), m_times[name] / m_times[baseline]);
    }
    std::map<std::string, double> m_times;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Common::setLogLevel(Common::LogNone); // measure parsing, not logging
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

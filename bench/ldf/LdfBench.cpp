// Load time of a large synthetic LDF (60 frames, 400 signals), frame
// encode/decode throughput, and the LDF and DBC readers side by side in
// nanoseconds per byte over the fixture folders. Each figure is also given as
// a ratio to a baseline measured in the same run, since absolute times vary
// by machine:
//   load   / reading and decoding the same file's text
//   encode, decode / copying the frame record they work on

#include "common/log/HxLog.h"
#include "dbc/DbcParser.h"
#include "ldf/LdfLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Times reading, loading, copying, encoding and decoding LDF data, and loading DBC files, then
// turns the results into ratios. main builds the one shared Fixture before the benchmarks run: it
// writes a generated LDF to a temporary folder, loads it, and keeps the path and the parsed data
// for them. The folder benchmarks instead walk the files named by two cached Corpus lists, whose
// byte totals turn times into nanoseconds per byte. RatioReporter gathers CPU times by benchmark
// name and prints the ratios after the last run, so a benchmark renamed here must be renamed in
// Finalize too.
constexpr int kFrames = 60;
// Must equal what syntheticLdf writes: 40 * 7 + 20 * 6 = 400. Fixture checks the loaded file
// against it.
constexpr int kSignals = 400;

// 40 frames of 7 signals and 20 of 6, 8 bits each; four slaves publish the
// odd frames; a few encodings, node attributes and two schedule tables.
QString syntheticLdf() {
    QString t;
    t += "LIN_description_file;\nLIN_protocol_version = \"2.2\";\nLIN_language_version = \"2.2\";\n"
         "LIN_speed = 19.2 kbps;\nChannel_name = \"Bench\";\n\n";
    t += "Nodes {\n  Master: Gateway, 5 ms, 0.1 ms;\n  Slaves: Node0, Node1, Node2, Node3;\n}\n\n";
    QString signalLines, frameText, schedule, representation;
    int signal = 0;
    for (int f = 0; f < kFrames; ++f) {
        const int count = f < 40 ? 7 : 6;
        // For odd f, f % 4 is 1 or 3, so Node1 and Node3 take turns publishing; for even f it is 0
        // or 2, so Node0 and Node2 subscribe to what Gateway sends.
        const QString publisher = f % 2 ? QStringLiteral("Node%1").arg(f % 4) : QStringLiteral("Gateway");
        const QString subscriber = f % 2 ? QStringLiteral("Gateway") : QStringLiteral("Node%1").arg(f % 4);
        // The frame id is f itself: 0 to 59 fills the range LIN gives signal-carrying frames, and
        // a 61st frame would land on id 60, which is reserved for diagnostics.
        frameText += QStringLiteral("  Frame%1: %2, %3, 8 {\n").arg(f).arg(f).arg(publisher);
        // signal counts on across frames while s restarts, so signal names stay unique: Frame1
        // holds Sig7 to Sig13.
        for (int s = 0; s < count; ++s, ++signal) {
            // arg fills the lowest-numbered marker left, wherever it occurs, so the first call
            // sets both %1. The initial value wraps at 200 and so fits the signal's 8 bits: Sig205
            // starts at 5.
            signalLines += QStringLiteral("  Sig%1: 8, %2, %3, %4; // signal %1\n")
                               .arg(signal)
                               .arg(signal % 200)
                               .arg(publisher, subscriber);
            // Bit offsets step by 8, so seven signals end at bit 55 and fit the 8-byte frame
            // without overlap.
            frameText += QStringLiteral("    Sig%1, %2;\n").arg(signal).arg(s * 8);
            // Every third signal is tied to one of the ten encodings, for example Sig33 to Enc3.
            if (signal % 3 == 0)
                representation += QStringLiteral("  Enc%1: Sig%2;\n").arg(signal % 10).arg(signal);
        }
        frameText += "  }\n";
        schedule += QStringLiteral("    Frame%1 delay 10 ms;\n").arg(f);
    }
    t += "Signals {\n" + signalLines + "}\n\nFrames {\n" + frameText + "}\n\n";
    t += "Node_attributes {\n";
    // The last marker picks Sig7, Sig21, Sig35 and Sig49, the first signals of Frame1, Frame3,
    // Frame5 and Frame7. Base 16 in arg gives the NADs 0x10 to 0x13.
    for (int n = 0; n < 4; ++n)
        t += QStringLiteral("  Node%1 {\n    LIN_protocol = \"2.2\";\n    configured_NAD = 0x%2;\n"
                            "    product_id = 0x1E, 0x%3, 1;\n    response_error = Sig%4;\n"
                            "    P2_min = 50 ms;\n    ST_min = 0 ms;\n  }\n")
                 .arg(n)
                 .arg(0x10 + n, 0, 16)
                 .arg(n + 1, 0, 16)
                 .arg(7 + 14 * n);
    t += "}\n\nSchedule_tables {\n  Normal {\n" + schedule + "  }\n  Config {\n    AssignNAD { Node0 } delay 10 ms;\n"
         "    FreeFormat { 1, 2, 3, 4, 5, 6, 7, 8 } delay 10 ms;\n  }\n}\n\n";
    t += "Signal_encoding_types {\n";
    // Raw values 1 to 250 scale as 0.5 * raw - 40, so 100 reads as 10 degC; 0 and 255 stand for
    // the two texts.
    for (int e = 0; e < 10; ++e)
        t += QStringLiteral("  Enc%1 {\n    logical_value, 0, \"off\";\n    physical_value, 1, 250, 0.5, -40, \"degC\";\n"
                            "    logical_value, 255, \"error\";\n  }\n")
                 .arg(e);
    t += "}\n\nSignal_representation {\n" + representation + "}\n";
    return t;
}

// dir deletes its folder when destroyed, so a Fixture has to outlive the last read of path; the
// static in fixture() sees to that.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    LdfData data;

    Fixture() {
        path = dir.filePath(QStringLiteral("synthetic.ldf"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(syntheticLdf().toUtf8());
        // Closing flushes the write buffer; loadLdfData opens the file by its path and could
        // otherwise find it cut short.
        file.close();
        // A failed load or a wrong signal count is only reported on stderr, and the benchmarks
        // still run.
        if (!loadLdfData(data, path, QString()) || data.frames.size() != kFrames)
            std::fprintf(stderr, "synthetic LDF did not load\n");
        int signalCount = 0;
        for (const LdfFrame& f : data.frames)
            signalCount += f.frameSignals.size();
        if (signalCount != kSignals)
            std::fprintf(stderr, "synthetic LDF has %d signals\n", signalCount);
    }
};

// Built on the first call, which main makes ahead of the benchmarks, so generating and first
// loading the file falls in no timed loop.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ReadLdfText(benchmark::State& state) {
    const QString path = fixture().path;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString text = Common::LdfParser::decodeFileBytes(file.readAll(), QString());
        benchmark::DoNotOptimize(text.size());
    }
}
BENCHMARK(BM_ReadLdfText)->Unit(benchmark::kMicrosecond);

void BM_LoadLargeLdf(benchmark::State& state) {
    const QString path = fixture().path;
    for (auto _ : state) {
        // A fresh LdfData makes each load start empty; its destruction is part of the timed loop.
        LdfData data;
        benchmark::DoNotOptimize(loadLdfData(data, path, QString()));
    }
    state.counters["frames"] = kFrames;
    state.counters["signals"] = kSignals;
}
BENCHMARK(BM_LoadLargeLdf)->Unit(benchmark::kMicrosecond);

const LdfFrame& benchFrame() { return fixture().data.frames[QStringLiteral("Frame0")]; }

void BM_CopyFrame(benchmark::State& state) {
    const LdfFrame& source = benchFrame();
    for (auto _ : state) {
        LdfFrame copy = source;
        // Qt containers share their data on copy, so without detach the loop would time little
        // more than a reference count going up. With it, Frame0's seven signals are really copied.
        copy.frameSignals.detach();
        benchmark::DoNotOptimize(copy.frameSignals.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyFrame);

void BM_EncodeFrame(benchmark::State& state) {
    const LdfFrame& frame = benchFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(LdfFrame::encode(frame));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFrame);

void BM_EncodeIntoFrame(benchmark::State& state) {
    const LdfFrame& frame = benchFrame();
    uint8_t buffer[8];
    for (auto _ : state) {
        benchmark::DoNotOptimize(LdfFrame::encodeInto(frame, buffer, 8));
        // Makes the compiler assume buffer is read here, so the writes into it cannot be dropped
        // as dead.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeIntoFrame);

void BM_DecodeFrame(benchmark::State& state) {
    LdfFrame frame = benchFrame();
    // Detached once before timing, so decoding works on signals of its own and no copy of shared
    // data falls inside the loop.
    frame.frameSignals.detach();
    const uint8_t data[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(LdfFrame::decode(data, 8, frame));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFrame);

// --- readers side by side, per byte of file ------------------------------------

struct Corpus {
    QStringList paths;
    int64_t bytes = 0;
};

// Takes the matching files directly in the folder, sorted by name. A missing folder yields no
// paths and zero bytes, and perByte then prints nothing.
Corpus corpus(const QString& folder, const QString& pattern) {
    Corpus c;
    const QDir dir(QStringLiteral(HX_TESTDATA_DIR "/") + folder);
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name)) {
        c.paths << dir.filePath(name);
        c.bytes += QFileInfo(dir.filePath(name)).size();
    }
    return c;
}

// Listed once, on first use. The benchmarks call this before their loops, so the scan is not
// timed.
const Corpus& ldfCorpus() {
    static const Corpus c = corpus(QStringLiteral("ldf"), QStringLiteral("*.ldf"));
    return c;
}
const Corpus& dbcCorpus() {
    static const Corpus c = corpus(QStringLiteral("dbc"), QStringLiteral("*.dbc"));
    return c;
}

// DBC files go through the LDF decoder as well, so both folder baselines do the same kind of work.
// One iteration covers the whole folder, hence iterations times the total bytes.
void readAndDecode(benchmark::State& state, const Corpus& c) {
    for (auto _ : state) {
        for (const QString& path : c.paths) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(Common::LdfParser::decodeFileBytes(file.readAll(), QString()).size());
        }
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void BM_Baseline_ReadLdfFolder(benchmark::State& state) { readAndDecode(state, ldfCorpus()); }
BENCHMARK(BM_Baseline_ReadLdfFolder)->Unit(benchmark::kMicrosecond);

void BM_LoadLdfFolder(benchmark::State& state) {
    const Corpus& c = ldfCorpus();
    for (auto _ : state) {
        for (const QString& path : c.paths) {
            LdfData data;
            benchmark::DoNotOptimize(loadLdfData(data, path, QString()));
        }
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_LoadLdfFolder)->Unit(benchmark::kMicrosecond);

void BM_Baseline_ReadDbcFolder(benchmark::State& state) { readAndDecode(state, dbcCorpus()); }
BENCHMARK(BM_Baseline_ReadDbcFolder)->Unit(benchmark::kMillisecond);

void BM_LoadDbcFolder(benchmark::State& state) {
    const Corpus& c = dbcCorpus();
    for (auto _ : state) {
        for (const QString& path : c.paths) {
            Common::DbcParser parser;
            benchmark::DoNotOptimize(parser.load(path, QString()));
        }
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_LoadDbcFolder)->Unit(benchmark::kMillisecond);

// Console output plus the ratios to the baselines at the end, in CPU time:
// on a shared machine the wall time mostly measures the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Aggregates such as means are skipped; with repetitions the last run overwrites the
        // earlier ones. The adjusted time is in each benchmark's own unit, so it is brought to
        // seconds before different units are compared: 1500 us becomes 0.0015.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedCPUTime() * unitSeconds(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_LoadLargeLdf", "BM_ReadLdfText");
        ratio("BM_EncodeFrame", "BM_CopyFrame");
        ratio("BM_EncodeIntoFrame", "BM_CopyFrame");
        ratio("BM_DecodeFrame", "BM_CopyFrame");
        ratio("BM_LoadLdfFolder", "BM_Baseline_ReadLdfFolder");
        ratio("BM_LoadDbcFolder", "BM_Baseline_ReadDbcFolder");
        perByte("LDF reader", "BM_LoadLdfFolder", ldfCorpus());
        perByte("DBC reader", "BM_LoadDbcFolder", dbcCorpus());
        // perByte uses only the byte count, so this Corpus carries no paths.
        perByte("synthetic LDF", "BM_LoadLargeLdf", {{}, QFileInfo(fixture().path).size()});
        if (m_times.count("BM_LoadLdfFolder") && m_times.count("BM_LoadDbcFolder") && dbcCorpus().bytes > 0)
            std::printf("LDF / DBC reader time per byte = %.2f\n",
                        (m_times["BM_LoadLdfFolder"] / double(ldfCorpus().bytes)) /
                            (m_times["BM_LoadDbcFolder"] / double(dbcCorpus().bytes)));
    }

private:
    static double unitSeconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond: return 1.0;
        case benchmark::kMillisecond: return 1e-3;
        case benchmark::kMicrosecond: return 1e-6;
        default: return 1e-9;
        }
    }
    // For example, 0.002 s per iteration over 100,000 bytes prints 20.0 ns/byte.
    void perByte(const char* label, const std::string& name, const Corpus& c) {
        if (m_times.count(name) && c.bytes > 0)
            std::printf("%-14s %8.1f ns/byte over %lld bytes\n", label, m_times[name] * 1e9 / double(c.bytes),
                        static_cast<long long>(c.bytes));
    }
    // Prints nothing if either benchmark was filtered out. count is asked first because operator[]
    // would insert a zero for a missing name.
    void ratio(const std::string& name, const std::string& baseline) {
        if (m_times.count(name) && m_times.count(baseline) && m_times[baseline] > 0)
            std::printf("ratio %-20s / %-16s = %.2f\n", name.c_str(), baseline.c_str(), m_times[name] / m_times[baseline]);
    }
    // CPU seconds per iteration, keyed by the full benchmark name. An Arg would add a suffix to
    // that name, and the lookups in Finalize would miss it.
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Common::setLogLevel(Common::LogNone); // measure reading, not logging
    benchmark::Initialize(&argc, argv);
    // Comes after the log setting, so this first load is silent too, and before the runs, so it is
    // not timed.
    fixture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

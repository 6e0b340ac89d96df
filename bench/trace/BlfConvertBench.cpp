// BLF to ASC conversion benchmark.
//
// 1. A python-can file of N frames (zlib, every kind of frame) is converted
//    by our streaming converter and by python-can's BLFReader + ASCWriter in
//    the same run: frames/s, MB/s and the ratio (target >= 20x) of the
//    conversions alone (no process start or imports on either side); the
//    ratio of the whole processes is printed beside it.
// 2. Generated files of about 100 MB and 1 GB are converted in a child
//    process each; its peak resident memory must stay bounded and the same
//    for both sizes.
// 3. The same generated data twice, once with each container stating its
//    real inflated size and once with every container stating the reader's
//    cap (64 MiB): time and peak memory of the second as a ratio to the
//    first, in the same run. Memory and time follow the data, not the
//    stated sizes, when both ratios stay near 1.
// Files go to the folder given (default /tmp) and are removed afterwards.
//
//   hxtrace_blf_bench [frames (1000000)] [folder (/tmp)]
//   hxtrace_blf_bench stated [folder (/tmp)] [MB (100)]   (part 3 alone)
//   hxtrace_blf_bench convert <in.blf> <out.asc>          (the child)

#include <spawn.h>
#include <time.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "binlog/binlog.h"
#include "trace/blf/BLFConversion.h"
#include "trace/blf/BLFParser.h"
#include "trace/blf/BLFWriters.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user + system: steadier than wall time on a busy machine
    long peakKiB = 0;
};

ChildRun runChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

double cpuSecondsOfThisProcess() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The conversion alone, from opening the input to the committed output.
struct Timed {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
};

Timed convertTimed(const char* input, const char* output, bool quiet) {
    const auto start = Clock::now();
    const double cpu = cpuSecondsOfThisProcess();
    BLF::BLFParser parser;
    BLF::BLFConversion conversion(parser, [](const QString& text, int, bool isError) {
        if (isError)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    const auto outcome = conversion.run(QString::fromLocal8Bit(input), QString::fromLocal8Bit(output),
                                        BLF::BLFAscWriter::getInstance());
    Timed timed;
    timed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    timed.cpuSeconds = cpuSecondsOfThisProcess() - cpu;
    timed.ok = outcome == BLF::BLFConversion::Outcome::Converted;
    if (!quiet)
        std::printf("%llu frames\n", static_cast<unsigned long long>(conversion.frameCount()));
    return timed;
}

int convert(const char* input, const char* output) {
    return convertTimed(input, output, false).ok ? 0 : 1;
}

template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

// A file of classic and FD frames with random data (so zlib cannot shrink it
// much) in containers of 128 KiB, about `targetBytes` long. With
// `statedCap` every container states the reader's cap as its inflated size.
bool generate(const std::string& path, uint64_t targetBytes, bool statedCap = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> header(144, 0);
    std::memcpy(header.data(), "LOGG", 4);
    put<uint32_t>(header, 4, 144);
    out.write(reinterpret_cast<const char*>(header.data()), 144);
    std::mt19937_64 random(7);
    std::vector<uint8_t> inner;
    std::vector<uint8_t> compressed;
    uint64_t written = 144, frame = 0;
    while (written < targetBytes && out) {
        inner.clear();
        while (inner.size() < 128 * 1024) {
            const bool fd = frame % 4 == 3;
            std::vector<uint8_t> o(fd ? 144 : 48, 0);
            std::memcpy(o.data(), "LOBJ", 4);
            put<uint16_t>(o, 4, 32);
            put<uint16_t>(o, 6, 1);
            put<uint32_t>(o, 8, uint32_t(o.size()));
            put<uint32_t>(o, 12, fd ? 101 : 1);
            put<uint32_t>(o, 16, 2);
            put<uint64_t>(o, 24, frame * 100000);
            if (fd) {
                o[32] = 1;
                o[33] = 15;
                o[34] = 64;
                put<uint32_t>(o, 36, uint32_t(frame & 0x7FF));
                put<uint32_t>(o, 44, 0x3000);
                for (size_t i = 72; i < 136; i += 8)
                    put<uint64_t>(o, i, random());
            } else {
                put<uint16_t>(o, 32, 1);
                o[35] = 8;
                put<uint32_t>(o, 36, uint32_t(frame & 0x7FF));
                put<uint64_t>(o, 40, random());
            }
            inner.insert(inner.end(), o.begin(), o.end());
            ++frame;
        }
        uLongf size = compressBound(uLong(inner.size()));
        compressed.resize(32 + size);
        compress2(compressed.data() + 32, &size, inner.data(), uLong(inner.size()), 1);
        compressed.resize(32 + size);
        std::memset(compressed.data(), 0, 32);
        std::memcpy(compressed.data(), "LOBJ", 4);
        put<uint16_t>(compressed, 4, 16);
        put<uint16_t>(compressed, 6, 1);
        put<uint32_t>(compressed, 8, uint32_t(compressed.size()));
        put<uint32_t>(compressed, 12, 10);
        put<uint16_t>(compressed, 16, 2);
        put<uint32_t>(compressed, 24, statedCap ? binlog::kMaxContainerSize : uint32_t(inner.size()));
        compressed.resize(compressed.size() + compressed.size() % 4);
        out.write(reinterpret_cast<const char*>(compressed.data()), std::streamsize(compressed.size()));
        written += compressed.size();
    }
    return bool(out);
}

double megabytes(const std::string& path) { return double(QFileInfo(QString::fromStdString(path)).size()) / 1e6; }

// Part 3: the same data with honest stated sizes and with every container
// stating the cap, each converted in a child; true when both convert.
bool statedSizeRatio(const std::string& self, const std::string& folder, uint64_t megabytesIn) {
    ChildRun runs[2];
    const char* names[2] = {"real sizes stated", "cap stated"};
    for (int i = 0; i < 2; ++i) {
        const std::string in = folder + "/hx_blf_bench_stated.blf";
        const std::string out = folder + "/hx_blf_bench_stated.asc";
        if (!generate(in, megabytesIn * 1000 * 1000, i == 1)) {
            std::printf("cannot write %s\n", in.c_str());
            return false;
        }
        runs[i] = runChild({self, "convert", in, out});
        std::printf("%-17s %.0f MB -> ASC %.0f MB in %.2f s (cpu %.2f s), peak %ld KiB%s\n", names[i],
                    megabytes(in), megabytes(out), runs[i].seconds, runs[i].cpuSeconds, runs[i].peakKiB,
                    runs[i].ok ? "" : " FAILED");
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
    std::printf("cap stated / real sizes stated: time %.2fx wall, %.2fx cpu, peak memory %.2fx\n",
                runs[1].seconds / runs[0].seconds, runs[1].cpuSeconds / runs[0].cpuSeconds,
                double(runs[1].peakKiB) / double(runs[0].peakKiB));
    return runs[0].ok && runs[1].ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "convert") == 0)
        return convert(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "stated") == 0)
        return statedSizeRatio(argv[0], argc > 2 ? argv[2] : "/tmp", argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100)
                   ? 0
                   : 1;
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string self = argv[0];
    const std::string source = HX_SOURCE_DIR;
    bool ok = true;

    const std::string pythonBlf = folder + "/hx_blf_bench_python.blf";
    const std::string ours = folder + "/hx_blf_bench_ours.asc";
    const std::string theirs = folder + "/hx_blf_bench_python.asc";
    std::printf("writing %ld frames with python-can's BLFWriter ...\n", frames);
    if (!runChild({"/usr/bin/python3", source + "/tests/trace/blf_fixture.py", pythonBlf, "6",
                   std::to_string(frames / 10)})
             .ok) {
        std::printf("python-can is not available: no baseline\n");
        return 1;
    }
    const ChildRun our = runChild({self, "convert", pythonBlf, ours});
    const std::string baseTimes = folder + "/hx_blf_bench_python.times";
    const ChildRun base = runChild(
        {"/usr/bin/python3", source + "/bench/trace/python_blf_to_asc.py", pythonBlf, theirs, baseTimes});
    // The conversions alone, without process start and imports: ours in this
    // process, python-can's as its script timed it.
    const Timed ourWork = convertTimed(pythonBlf.c_str(), ours.c_str(), true);
    double baseWork = 0, baseWorkCpu = 0;
    if (std::FILE* times = std::fopen(baseTimes.c_str(), "r")) {
        if (std::fscanf(times, "%lf %lf", &baseWork, &baseWorkCpu) != 2)
            baseWork = baseWorkCpu = 0;
        std::fclose(times);
    }
    std::remove(baseTimes.c_str());
    const double inMb = megabytes(pythonBlf);
    std::printf("input %.1f MB, ASC %.1f MB (python-can's ASC %.1f MB)\n", inMb, megabytes(ours), megabytes(theirs));
    std::printf("ours       %.3f s (cpu %.3f s)  %10.0f frames/s  %7.1f MB/s in  %7.1f MB/s out  peak %ld KiB\n",
                our.seconds, our.cpuSeconds, frames / our.seconds, inMb / our.seconds, megabytes(ours) / our.seconds,
                our.peakKiB);
    std::printf("python-can %.3f s (cpu %.3f s)  %10.0f frames/s  %7.1f MB/s in\n", base.seconds, base.cpuSeconds,
                frames / base.seconds, inMb / base.seconds);
    std::printf("processes (start, imports and conversion): ratio %.1fx wall, %.1fx cpu\n",
                base.seconds / our.seconds, base.cpuSeconds / our.cpuSeconds);
    std::printf("conversion alone: ours %.3f s (cpu %.3f s, %.0f frames/s, %.1f MB/s in), python-can %.3f s "
                "(cpu %.3f s)\n",
                ourWork.seconds, ourWork.cpuSeconds, frames / ourWork.seconds, inMb / ourWork.seconds, baseWork,
                baseWorkCpu);
    const double ratio = baseWork / ourWork.seconds;
    std::printf("ratio %.1fx wall, %.1fx cpu (target >= 20x): %s\n", ratio, baseWorkCpu / ourWork.cpuSeconds,
                our.ok && base.ok && ourWork.ok && ratio >= 20 ? "met" : "NOT MET");
    ok = ok && our.ok && ourWork.ok && ratio >= 20;
    std::remove(pythonBlf.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());

    long peaks[2] = {0, 0};
    const uint64_t sizes[2] = {100ull * 1000 * 1000, 1000ull * 1000 * 1000};
    for (int i = 0; i < 2; ++i) {
        const std::string in = folder + "/hx_blf_bench_generated.blf";
        const std::string out = folder + "/hx_blf_bench_generated.asc";
        if (!generate(in, sizes[i])) {
            std::printf("cannot write %s\n", in.c_str());
            return 1;
        }
        const ChildRun run = runChild({self, "convert", in, out});
        peaks[i] = run.peakKiB;
        std::printf("generated %.0f MB -> ASC %.0f MB in %.1f s (%.1f MB/s in), peak %ld KiB%s\n", megabytes(in),
                    megabytes(out), run.seconds, megabytes(in) / run.seconds, run.peakKiB, run.ok ? "" : " FAILED");
        ok = ok && run.ok;
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
    const bool bounded = peaks[1] < peaks[0] + peaks[0] / 10 + 1024;
    std::printf("peak memory 1 GB vs 100 MB: %ld vs %ld KiB: %s\n", peaks[1], peaks[0], bounded ? "bounded" : "GROWS");
    ok = statedSizeRatio(self, folder, 100) && ok;
    return ok && bounded ? 0 : 1;
}

// Loads one DBC file and prints the most memory the load held at once:
// the peak of the process's resident memory during the load, less what it
// held before. Run by the load memory test, one process a file, so that
// nothing else the test binary did counts.
//   hxdbc_load_peak FILE  ->  "peak <bytes>" on stdout
// With --again, loads the file three times instead and prints the fresh
// pages (minor page faults) each load after the first took:
//   hxdbc_load_peak --again FILE  ->  "fresh <second> <third>"
// With --after, loads LARGE once and then SMALL 20 times, and prints the
// process's resident memory before and after:
//   hxdbc_load_peak --after LARGE SMALL  ->  "resident <before> <after>"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <sys/resource.h>
#include <cstring>
#include <fstream>
#include <string>

#include "hxcommon/Log.h"
#include "dbc/DbcParser.h"

namespace {

// A field of /proc/self/status in bytes, -1 where it is not there.
long long statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stoll(line.substr(length + 1)) * 1024;
    return -1;
}

// Sets the peak to what the process holds now, so that the start-up's own
// peak does not count; false where the system does not allow it.
bool resetPeak() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

long freshPages() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The fresh pages of a load of `path`, -1 where it fails.
long freshPagesOfLoad(const QString& path) {
    const long before = freshPages();
    bool loaded = false;
    {
        Common::DbcParser parser; // given back with its model within the load
        loaded = parser.load(path, QStringLiteral("UTF-8"));
    }
    return loaded ? freshPages() - before : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool again = argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--again");
    const bool after = argc == 4 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--after");
    if (argc != 2 && !again && !after) {
        std::fprintf(stderr, "usage: %s [--again] FILE | --after LARGE SMALL\n", argv[0]);
        return 2;
    }
    Common::setLogLevel(Common::LogNone); // the load's memory, not the log's
    if (after) {
        const long long before = statusBytes("VmRSS");
        bool loaded = freshPagesOfLoad(QString::fromLocal8Bit(argv[2])) >= 0;
        for (int i = 0; i < 20; ++i)
            loaded = loaded && freshPagesOfLoad(QString::fromLocal8Bit(argv[3])) >= 0;
        if (!loaded) {
            std::fprintf(stderr, "a file does not load\n");
            return 1;
        }
        std::printf("resident %lld %lld\n", before, statusBytes("VmRSS"));
        return 0;
    }
    if (again) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        long fresh[3];
        for (long& pages : fresh)
            if ((pages = freshPagesOfLoad(path)) < 0) {
                std::fprintf(stderr, "the file does not load\n");
                return 1;
            }
        std::printf("fresh %ld %ld\n", fresh[1], fresh[2]);
        return 0;
    }
    const long long before = statusBytes("VmRSS");
    const bool reset = resetPeak();
    {
        Common::DbcParser parser;
        parser.load(QString::fromLocal8Bit(argv[1]), QStringLiteral("UTF-8"));
    }
    const long long peak = statusBytes("VmHWM");
    if (before < 0 || peak < 0) {
        std::fprintf(stderr, "no memory figures in /proc/self/status\n");
        return 1;
    }
    // Without the reset the start-up's peak stays in, which only adds.
    std::printf("peak %lld%s\n", peak - before, reset ? "" : " (start-up included)");
    return 0;
}

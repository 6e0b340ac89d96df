// Loads one DBC file and prints the most memory the load held at once:
// the peak of the process's resident memory during the load, less what it
// held before. Run by the load memory test, one process a file, so that
// nothing else the test binary did counts.
//   hxdbc_load_peak FILE  ->  "peak <bytes>" on stdout

#include <QCoreApplication>
#include <QString>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    Common::setLogLevel(Common::LogNone); // the load's memory, not the log's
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

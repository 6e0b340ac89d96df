// Recorder benchmark: producer threads feed a CAN or LIN recorder at a
// paced rate (default 1,200,000 messages/s in all) as the view thread would;
// reports the rate reached, log() latency (p50, p99, max), the time stop()
// takes, and checks every file: each producer's sequence numbers once each,
// in order, none dropped.
//
//   hxtrace_recorder_bench [messages per second] [seconds] [folder]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "trace/CANLogger.h"
#include "trace/LINLogger.h"
#include "vci/HxVciDeviceManager.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each producer gets its own channel number, its own latency list and its own expected sequence,
// so the final check can follow the producers separately although their lines mix in one file.
constexpr int kProducers = 2;

// Builds a message that can be traced back from the written file: the channel names the producer
// and the first four data bytes hold the sequence number. The bytes are copied in host order, and
// parseLine() rebuilds them lowest byte first, so the two agree on a little-endian machine.
_HxVciMessage makeMessage(bool lin, int producer, uint32_t sequence, uint64_t micros) {
    _HxVciMessage message;
    message.channelIndex = uint8_t(producer);
    message.timestamp = micros;
    if (lin) {
        _HxVciLinDataType record;
        record.id = 0x3C;
        record.pid = 0x3C;
        record.dataLength = 8;
        record.direction = 0x10;
        record.timestamp = micros;
        std::memcpy(record.data, &sequence, sizeof sequence);
        std::memcpy(message.payload, &record, sizeof record);
    } else {
        _HxVciCanDataType record;
        record.id = 0x123;
        record.dataLength = 8;
        record.kind = HxVciCanKindRx;
        record.timestamp = micros;
        std::memcpy(record.data, &sequence, sizeof sequence);
        std::memcpy(message.payload, &record, sizeof record);
    }
    return message;
}

// The sequence number held in a line's data: the first four data bytes.
bool parseLine(const std::string& line, bool lin, bool csv, int& producer, uint32_t& sequence) {
    // Splits at every separator and keeps empty fields, so two spaces in a row would shift the
    // later positions.
    std::vector<std::string> fields;
    size_t start = 0;
    const char separator = csv ? ',' : ' ';
    while (start <= line.size()) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    size_t dataField = 0;
    std::string bytes;
    if (csv) {
        // In CSV the data bytes share one field, separated by spaces, and the LIN layout has it
        // one column later than CAN.
        dataField = lin ? 7 : 6;
        if (fields.size() <= dataField)
            return false;
        bytes = fields[dataField];
    } else {
        dataField = 6; // "t ch LIN Frame id len b0.." and "t ch id Rx d len b0.."
        // Fields 6 to 9 are read below, so at least ten must exist.
        if (fields.size() < dataField + 4)
            return false;
        bytes = fields[dataField] + " " + fields[dataField + 1] + " " + fields[dataField + 2] + " " +
                fields[dataField + 3];
    }
    // Channels are written from 1 while producers count from 0. Text that is not a number gives
    // -1, which runCase() rejects as out of range.
    producer = std::atoi(fields[1].c_str()) - 1;
    unsigned b[4];
    if (std::sscanf(bytes.c_str(), "%x %x %x %x", &b[0], &b[1], &b[2], &b[3]) != 4)
        return false;
    // Lowest byte first: data starting 01 02 00 00 gives 1 + 2 * 256 = 513.
    sequence = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Outcome of one case. The latencies are in microseconds, and lines counts every parsed data line,
// including those found out of order.
struct Result {
    double rate = 0;
    double p50 = 0, p99 = 0, maxUs = 0;
    double stopMs = 0;
    uint64_t dropped = 0;
    bool intact = false;
    uint64_t lines = 0;
    int files = 0;
};

// Runs one recorder from start to checked files. The lin flag must match the Logger type, since it
// selects both the record put into the payload and the columns read back.
template <typename Logger, typename Config>
Result runCase(const std::string& path, bool lin, bool csv, double rate, double seconds) {
    Logger logger;
    Config config;
    config.filePath = path;
    config.csvFormat = csv;
    config.fileSizeLimitMB = 100;
    logger.setConfig(config);
    // A recorder that cannot start ends the whole program with status 1, so the remaining cases do
    // not run.
    if (logger.start() != 0) {
        std::fprintf(stderr, "cannot start %s\n", path.c_str());
        std::exit(1);
    }
    // With the defaults, 1,200,000 * 3 / 2 gives 1,800,000 messages for each producer.
    const uint64_t perProducer = uint64_t(rate * seconds / kProducers);
    std::vector<std::vector<uint32_t>> latencies(kProducers);
    std::vector<std::thread> producers;
    const auto begin = Clock::now();
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // Each thread writes only to its own list, and the outer vector is already at full
            // size, so no lock is needed. Reserving up front keeps reallocation out of the paced
            // loop.
            auto& samples = latencies[size_t(p)];
            samples.reserve(perProducer);
            const double interval = kProducers / rate; // seconds between messages
            constexpr int burst = 100;                // like a device batch
            for (uint64_t i = 0; i < perProducer; i += burst) {
                // Due times count from the common start, not from the previous burst, so a late
                // wake-up does not add up: a producer that is behind sends its next bursts without
                // sleeping. At the default rate a burst of 100 falls due about every 167 us.
                const auto due = begin + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(double(i) * interval));
                std::this_thread::sleep_until(due);
                for (uint64_t k = i; k < std::min(perProducer, i + burst); ++k) {
                    const _HxVciMessage message = makeMessage(lin, p, uint32_t(k), k);
                    // Only log() lies between the two clock readings; building the message and
                    // storing the sample stay outside.
                    const auto t0 = Clock::now();
                    logger.log(message);
                    samples.push_back(uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()));
                }
            }
        });
    }
    for (auto& t : producers)
        t.join();
    const auto fed = Clock::now();
    logger.stop();
    const auto stopped = Clock::now();

    Result result;
    // The rate covers feeding only, up to the last producer's end. The time spent in stop() is
    // reported separately.
    result.rate = double(perProducer * kProducers) / std::chrono::duration<double>(fed - begin).count();
    result.stopMs = std::chrono::duration<double, std::milli>(stopped - fed).count();
    result.dropped = logger.droppedCount();
    std::vector<uint32_t> all;
    for (auto& s : latencies)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Samples are nanoseconds, divided by 1000 for microseconds. Of 3,600,000 sorted samples, p99
    // is the one at index 3,564,000.
    result.p50 = all[all.size() / 2] / 1000.0;
    result.p99 = all[all.size() * 99 / 100] / 1000.0;
    result.maxUs = all.back() / 1000.0;

    // Parts in the order they were finished, then the live file.
    const size_t dot = path.rfind('.');
    std::vector<std::string> files;
    // For bench_can.asc the parts are bench_can.1.asc, bench_can.2.asc and so on; the search ends
    // at the first number that does not open.
    for (int n = 1;; ++n) {
        const std::string part = path.substr(0, dot) + "." + std::to_string(n) + path.substr(dot);
        if (!std::ifstream(part))
            break;
        files.push_back(part);
    }
    files.push_back(path);
    std::vector<uint32_t> next(kProducers, 0);
    bool ok = true;
    for (const std::string& file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            int producer = -1;
            uint32_t sequence = 0;
            // Data lines start with a digit, the time; headers and other text are skipped. A data
            // line that fails to parse is skipped too, but shows up as a gap at that producer's
            // next line.
            if (line.empty() || !(line[0] >= '0' && line[0] <= '9') || !parseLine(line, lin, csv, producer, sequence))
                continue;
            ++result.lines;
            // The expected number does not advance on a mismatch, so after one lost message every
            // later line of that producer fails as well. A repeated line fails in the same way.
            if (producer < 0 || producer >= kProducers || sequence != next[size_t(producer)]) {
                ok = false;
                continue;
            }
            ++next[size_t(producer)];
        }
        // Removed once read, so that a later run does not take these for its own parts.
        std::remove(file.c_str());
    }
    // Catches messages missing at the end, which leave no later line to reveal the gap.
    for (uint32_t n : next)
        ok = ok && n == perProducer;
    result.intact = ok && result.dropped == 0;
    result.files = int(files.size());
    return result;
}

void report(const char* name, const Result& r) {
    std::printf("%-8s rate %9.0f msg/s  lines %9llu  files %d  log p50 %.3f us  p99 %.3f us  max %.1f us  stop "
                "%.1f ms  dropped %llu  %s\n",
                name, r.rate, (unsigned long long)r.lines, r.files, r.p50, r.p99, r.maxUs, r.stopMs,
                (unsigned long long)r.dropped, r.intact ? "all in order" : "LOST OR OUT OF ORDER");
}

} // namespace

int main(int argc, char** argv) {
    const double rate = argc > 1 ? std::atof(argv[1]) : 1200000.0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    const std::string folder = argc > 3 ? argv[3] : "/tmp";
    HxVciDeviceManager::getInstance(); // the time base the recorders use
    std::printf("offered %.0f messages/s for %.1f s by %d producers, files in %s\n", rate, seconds, kProducers,
                folder.c_str());
    bool ok = true;
    const Result ascCan = runCase<Common::CANLogger, Common::CANLoggerConfig>(folder + "/bench_can.asc", false, false, rate, seconds);
    report("CAN ASC", ascCan);
    const Result csvCan = runCase<Common::CANLogger, Common::CANLoggerConfig>(folder + "/bench_can.csv", false, true, rate, seconds);
    report("CAN CSV", csvCan);
    const Result ascLin = runCase<Common::LINLogger, Common::LINLoggerConfig>(folder + "/bench_lin.asc", true, false, rate, seconds);
    report("LIN ASC", ascLin);
    // The threshold is fixed, so a run offered less than 1,000,000 messages/s reports NOT MET and
    // returns 1 even when nothing was lost.
    for (const Result* r : {&ascCan, &csvCan, &ascLin})
        ok = ok && r->intact && r->rate >= 1000000.0;
    std::printf("target: >= 1000000 msg/s with nothing lost: %s\n", ok ? "met" : "NOT MET");
    return ok ? 0 : 1;
}

// Decode throughput of the signal processor in samples per second: CAN and
// LIN, 10 and 500 plotted signals, input pushed in batches of 2,000
// messages as the pump hands them over. Every sample is counted, so the
// figure also shows that nothing is lost on the way.

#include "plot/RtPlotSignalProcessor.h"
#include "vci/HxVciDeviceManager.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using RealTimePlot::RtPlotSignalProcessor;
using RealTimePlot::SignalDataBatch;

namespace {

constexpr size_t BatchSize = 2000;
constexpr int Batches = 500; // 1,000,000 messages per run

// One run's outcome; nothing was lost when samples equals expected.
struct Result {
    double samplesPerSecond = 0;
    uint64_t samples = 0;
    uint64_t expected = 0;
};

// signalsPerMessage signals on each of `ids` identifiers.
Result run(int type, int ids, int signalsPerMessage) {
    // Declared before the processor, which keeps using it by pointer, and therefore destroyed
    // after it.
    HxVciDeviceManager devices;
    RtPlotSignalProcessor processor(type, nullptr, &devices);
    // Atomic because the callback may add to it on another thread while this one polls it.
    std::atomic<uint64_t> samples{0};
    processor.setBatchCallback([&](SignalDataBatch&& batch) { samples += batch.points.size(); });
    for (int id = 0; id < ids; ++id) {
        for (int s = 0; s < signalsPerMessage; ++s) {
            const QString name = QStringLiteral("S%1").arg(s);
            if (type == 1) {
                DbcSignal signal;
                signal.name = name;
                // Signals sit one byte apart and wrap after eight: S7 starts at bit 56, S8 at bit
                // 0 again. Overlapping signals still yield a sample each.
                signal.startBit = static_cast<uint16_t>(s * 8 % 64);
                signal.size = 8;
                signal.factor = 0.5;
                processor.updateCanSignals(0x100 + id, name, signal);
            } else {
                LdfSignal signal;
                signal.name = name;
                signal.bitOffset = static_cast<uint16_t>(s * 8 % 64);
                signal.size = 8;
                processor.updateLinSignals(id, name, signal);
            }
        }
    }
    // Started only after every signal is registered, so the very first message already yields its
    // full number of samples.
    processor.start();

    std::vector<_HxVciMessage> batch;
    uint64_t counter = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < Batches; ++b) {
        // Restores the full size whatever pushMessages() left in the vector.
        batch.resize(BatchSize);
        for (auto& message : batch) {
            // Cycles through the identifiers: with 50 of them, message 123 gets number 23, which
            // is 0x117 on CAN.
            const int id = static_cast<int>(counter % static_cast<uint64_t>(ids));
            if (type == 1) {
                _HxVciCanDataType frame;
                frame.id = 0x100 + id;
                frame.kind = 2;
                frame.dataLength = 8;
                // The counter fills all eight data bytes, so consecutive messages carry different
                // values.
                std::memcpy(frame.data, &counter, 8);
                std::memcpy(message.payload, &frame, sizeof frame);
            } else {
                _HxVciLinDataType frame;
                frame.id = static_cast<uint8_t>(id);
                frame.dataLength = 8;
                std::memcpy(frame.data, &counter, 8);
                std::memcpy(message.payload, &frame, sizeof frame);
            }
            // Incremented only here, after identifier and payload have used the same value; it
            // runs on across batches, so timestamps keep rising.
            message.timestamp = counter++;
        }
        // Stay below the input cap, as a real pump at this rate would not.
        while (processor.pendingMessageCount() > RtPlotSignalProcessor::DefaultPendingCap / 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        processor.pushMessages(batch);
    }
    Result result;
    // Each message carries one identifier and so yields only that identifier's signals: 1,000,000
    // messages with 10 signals make 10,000,000 samples, for 1 identifier as for 50.
    result.expected = counter * static_cast<uint64_t>(signalsPerMessage);
    // A dropped message makes the expected count unreachable, so the first drop also ends the
    // wait.
    while (samples.load() < result.expected && processor.droppedMessages() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read before stop(), so shutdown is not timed; building the messages and waiting for the
    // queue are.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Must come before the return, because the callback refers to the local sample counter.
    processor.stop();
    result.samples = samples.load();
    result.samplesPerSecond = static_cast<double>(result.samples) / seconds;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The number of plotted signals is ids times signalsPerMessage: 50 x 10 gives 500. Type 1
    // takes the CAN branch of run(), any other the LIN branch.
    struct Case {
        const char* name;
        int type;
        int ids;
        int signalsPerMessage;
    };
    const Case cases[] = {
        {"CAN, 10 signals", 1, 1, 10},
        {"CAN, 500 signals", 1, 50, 10},
        {"LIN, 10 signals", 5, 1, 10},
        {"LIN, 500 signals", 5, 50, 10},
    };
    int failures = 0;
    for (const Case& c : cases) {
        const Result r = run(c.type, c.ids, c.signalsPerMessage);
        std::printf("%-18s %12.0f samples/s  (%llu of %llu samples)\n", c.name, r.samplesPerSecond,
                    static_cast<unsigned long long>(r.samples), static_cast<unsigned long long>(r.expected));
        // Only the sample count decides the exit code; speed is printed but not judged.
        failures += r.samples == r.expected ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}

/*
 * Exercises the worker thread that turns raw bus messages into timed samples. A test registers
 * signals and a callback, starts the processor and pushes messages from its own thread; the worker
 * decodes the matching ones and hands them as a batch to the callback, where Collector stores them
 * under a mutex. The tests stop the processor before they read the samples, because an empty input
 * queue does not yet mean that the last batch has been delivered. Further cases cover repeated
 * starts and stops, the cap on waiting input, idle processors and the time base of each device.
 */
#include "plot/RtPlotSignalProcessor.h"

#include "plot/PlotConfig.h"
#include "HxTestSupport.h"
#include "vci/HxVciDeviceManager.h"

#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

using RealTimePlot::PlotConfig;
using RealTimePlot::RtPlotSignalProcessor;
using RealTimePlot::SignalDataBatch;
using RealTimePlot::SignalDataPoint;

namespace {

constexpr int CanType = 1;
constexpr int LinType = 5;

_HxVciMessage canMessage(uint32_t id, uint8_t kind, uint64_t timestamp, uint32_t counter, uint8_t device = 0) {
    _HxVciCanDataType frame;
    frame.id = id;
    frame.dataLength = 8;
    frame.kind = kind;
    frame.timestamp = timestamp;
    std::memcpy(frame.data, &counter, sizeof counter); // little-endian counter in bytes 0..3
    // The cast keeps the low eight bits: a counter of 21 gives 42, and 200 gives 400 - 256 = 144.
    frame.data[4] = static_cast<uint8_t>(counter * 2);
    _HxVciMessage message;
    message.deviceIndex = device;
    message.timestamp = timestamp;
    // The frame travels as raw bytes inside the message. Copying it with memcpy avoids any demand
    // on the payload's alignment.
    std::memcpy(message.payload, &frame, sizeof frame);
    return message;
}

// The LIN counterpart of canMessage. Its counter has 16 bits and fills bytes 0 and 1, where
// linCounter reads it, and the device index keeps its default.
_HxVciMessage linMessage(uint8_t id, uint8_t direction, uint64_t timestamp, uint16_t counter) {
    _HxVciLinDataType frame;
    frame.id = id;
    frame.dataLength = 8;
    frame.direction = direction;
    frame.timestamp = timestamp;
    std::memcpy(frame.data, &counter, sizeof counter);
    _HxVciMessage message;
    message.timestamp = timestamp;
    std::memcpy(message.payload, &frame, sizeof frame);
    return message;
}

// Covers bits 0 to 31, the four bytes into which canMessage copies the counter, so the decoded
// value equals the counter.
DbcSignal counterSignal() {
    DbcSignal signal;
    signal.name = "Counter";
    signal.startBit = 0;
    signal.size = 32;
    return signal;
}

// Start bit 32 is byte 4, which holds twice the counter. The factor 0.5 undoes the doubling, so
// the sample equals the counter as long as it is below 128.
DbcSignal scaledByteSignal() {
    DbcSignal signal;
    signal.name = "Half";
    signal.startBit = 32;
    signal.size = 8;
    signal.factor = 0.5;
    return signal;
}

LdfSignal linCounter() {
    LdfSignal signal;
    signal.name = "LinCounter";
    signal.bitOffset = 0;
    signal.size = 16;
    return signal;
}

// Collects every batch the worker hands over.
class Collector {
public:
    // The returned function keeps a pointer to this collector, so the collector must live longer
    // than the processor that calls it. In the fixture it does: it is a member, while the
    // processors are locals of the test bodies.
    RtPlotSignalProcessor::BatchCallback callback() {
        return [this](SignalDataBatch&& batch) {
            // The callback runs on the worker thread while the test thread may be asking for the
            // size, so both sides take the lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_batches;
            for (SignalDataPoint& point : batch.points)
                m_points.push_back(std::move(point));
        };
    }
    // Returns a copy, so the caller can go through the points without holding the lock.
    std::vector<SignalDataPoint> points() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_points;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_points.size();
    }
    int batches() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<SignalDataPoint> m_points;
    int m_batches = 0;
};

class ProcessorTest : public ::testing::Test {
protected:
    ProcessorTest() {
        // Device timestamps in milliseconds: a time base the test sets.
        devices.timeManager()->setTimeScaleFactor(1000.0);
    }
    // Pushes one batch and waits until the worker has taken it.
    static void pushAndDrain(RtPlotSignalProcessor& processor, std::vector<_HxVciMessage> messages) {
        processor.pushMessages(messages);
        // pushMessages takes the vector's contents and leaves it empty, so a caller must not
        // expect to find its messages there afterwards.
        EXPECT_TRUE(messages.empty());
        // Zero pending means that the worker has taken the messages, not that the callback has
        // finished. Callers therefore stop the processor before they look at the collector.
        ASSERT_TRUE(HxTest::waitUntil([&] { return processor.pendingMessageCount() == 0; }));
    }

    // The processors hold a pointer to this manager for their time conversion, so it has to
    // outlive them.
    HxVciDeviceManager devices;
    Collector collector;
};

TEST_F(ProcessorTest, OnlyReceivedCanFramesAndLinFramesReadOnTheBusGiveSamples) {
    RtPlotSignalProcessor can(CanType, nullptr, &devices);
    can.setBatchCallback(collector.callback());
    can.updateCanSignals(0x100, "Counter", counterSignal());
    ASSERT_TRUE(can.start());
    // Each frame carries its own counter, so a wrongly accepted one can be told by its value. Of
    // the kinds 1, 4, 8 and 2, the last alone may pass, with value 4 at 2000 ms.
    pushAndDrain(can, {canMessage(0x100, 1, 1000, 1), canMessage(0x100, 4, 1000, 2), canMessage(0x100, 8, 1000, 3),
                       canMessage(0x100, 2, 2000, 4)});
    can.stop();

    RtPlotSignalProcessor lin(LinType, nullptr, &devices);
    lin.setBatchCallback(collector.callback());
    lin.updateLinSignals(0x05, "LinCounter", linCounter());
    ASSERT_TRUE(lin.start());
    // Directions 0x10 and 0x11 must give no sample, while 0x00 and 0x01 must give 12 and 13.
    // Together with the CAN sample that makes the three points checked below.
    pushAndDrain(lin, {linMessage(0x05, 0x10, 3000, 10), linMessage(0x05, 0x11, 3000, 11),
                       linMessage(0x05, 0x00, 4000, 12), linMessage(0x05, 0x01, 5000, 13)});
    lin.stop();

    const auto points = collector.points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].key, "0x100_Counter");
    EXPECT_DOUBLE_EQ(points[0].value, 4.0);
    EXPECT_DOUBLE_EQ(points[0].time, 2.0);
    EXPECT_EQ(points[1].key, "0x5_LinCounter");
    EXPECT_DOUBLE_EQ(points[1].value, 12.0);
    EXPECT_DOUBLE_EQ(points[1].time, 4.0);
    EXPECT_DOUBLE_EQ(points[2].value, 13.0);
}

TEST_F(ProcessorTest, TwoSignalsOfOneMessageShareItsTime) {
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    processor.setBatchCallback(collector.callback());
    processor.updateCanSignals(0x1A5, "Counter", counterSignal());
    processor.updateCanSignals(0x1A5, "Half", scaledByteSignal());
    ASSERT_TRUE(processor.start());
    pushAndDrain(processor, {canMessage(0x1A5, 2, 1500, 21), canMessage(0x1A5, 2, 2500, 22)});
    processor.stop();

    const auto points = collector.points();
    ASSERT_EQ(points.size(), 4u);
    // The order of the two signals within a message is not prescribed, so the first pair is looked
    // up by key. The checks after it only ask that the second message repeats the order of the
    // first.
    std::map<QString, double> first;
    for (int i = 0; i < 2; ++i) {
        EXPECT_DOUBLE_EQ(points[i].time, 1.5);
        first[points[i].key] = points[i].value;
    }
    EXPECT_DOUBLE_EQ(first["0x1a5_Counter"], 21.0);
    EXPECT_DOUBLE_EQ(first["0x1a5_Half"], 21.0); // byte 4 = 42, factor 0.5
    // Table order stays the same from one message to the next.
    EXPECT_EQ(points[2].key, points[0].key);
    EXPECT_EQ(points[3].key, points[1].key);
    EXPECT_DOUBLE_EQ(points[2].time, 2.5);
}

TEST_F(ProcessorTest, CycleWithoutMatchMakesNoCallbackAndRemovedSignalsAreSkipped) {
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    processor.setBatchCallback(collector.callback());
    processor.updateCanSignals(0x100, "Counter", counterSignal());
    processor.updateCanSignals(0x200, "Counter", counterSignal());
    ASSERT_TRUE(processor.start());

    // No signal is registered for 0x300, so this cycle decodes nothing and must not call back with
    // an empty batch. The batch count of 1 at the end depends on it.
    pushAndDrain(processor, {canMessage(0x300, 2, 1000, 1)});
    processor.removeSignal(0x200, "Missing"); // unknown key: nothing changes
    processor.removeSignal(0x999, "Counter"); // unknown identifier
    // Both ids have a signal named Counter. Removal goes by id and name together, so the one of
    // 0x100 stays and gives the only sample.
    processor.removeSignal(0x200, "Counter"); // last signal of 0x200
    pushAndDrain(processor, {canMessage(0x200, 2, 1000, 2), canMessage(0x100, 2, 1000, 3)});
    processor.stop();

    EXPECT_EQ(collector.batches(), 1);
    const auto points = collector.points();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].key, "0x100_Counter");
}

TEST_F(ProcessorTest, StartAndStopAreIdempotentAndUnsupportedTypesNeverRun) {
    HxTest::LogCapture log;
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    // Stopping a processor that was never started counts as success, as does a second start or
    // stop.
    EXPECT_TRUE(processor.stop());
    EXPECT_TRUE(processor.start());
    EXPECT_TRUE(processor.start());
    EXPECT_TRUE(processor.isRunning());
    EXPECT_TRUE(processor.stop());
    EXPECT_TRUE(processor.stop());
    EXPECT_FALSE(processor.isRunning());

    RtPlotSignalProcessor unsupported(16, nullptr, &devices);
    unsupported.setBatchCallback(collector.callback());
    EXPECT_FALSE(unsupported.start());
    // A refused start leaves nothing behind that would silence the next one: each attempt logs its
    // own line, hence the count of two below.
    EXPECT_FALSE(unsupported.start());
    EXPECT_FALSE(unsupported.isRunning());
    int lines = 0;
    for (const auto& line : log.lines())
        lines += line.second.find("Unsupported signal type: 16") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(log.contains("CAN signal analysis processor thread(", 1));
}

// Pushes come from the pump's own clock: several land in one cycle at high
// rates, and none of their messages may be lost.
TEST_F(ProcessorTest, ManyPushesPerCycleAndLargePushesLoseNothing) {
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    processor.setBatchCallback(collector.callback());
    processor.updateCanSignals(0x100, "Counter", counterSignal());
    ASSERT_TRUE(processor.start());

    // Runs on across all pushes and serves as both timestamp and value, so a message's number is
    // also its expected place in the output.
    uint32_t counter = 0;
    // One round adds up to 26005 messages, so three rounds push 78015. Tiny and large pushes are
    // mixed so that the worker finds very different amounts waiting.
    const size_t batchSizes[] = {1, 2000, 10000, 3, 2000, 2000, 10000, 1};
    for (int round = 0; round < 3; ++round) {
        for (size_t size : batchSizes) {
            std::vector<_HxVciMessage> batch;
            for (size_t i = 0; i < size; ++i, ++counter)
                batch.push_back(canMessage(0x100, 2, counter, counter));
            processor.pushMessages(batch);
        }
    }
    // Waits with >= and not ==, so that duplicated samples end the wait and then fail the exact
    // count below.
    ASSERT_TRUE(HxTest::waitUntil([&] { return collector.size() >= counter; }));
    processor.stop();

    const auto points = collector.points();
    ASSERT_EQ(points.size(), counter);
    // Comparing value with index catches loss, duplicates and a changed order at once.
    for (uint32_t i = 0; i < counter; ++i)
        ASSERT_DOUBLE_EQ(points[i].value, i) << "at " << i;
    EXPECT_EQ(processor.droppedMessages(), 0u);
}

TEST_F(ProcessorTest, CapDropsTheOldestAndWarnsOnce) {
    HxTest::LogCapture log;
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    processor.setPendingCap(1000);

    // Hold the worker inside its first callback so that input piles up.
    std::mutex mutex;
    std::condition_variable wake;
    bool entered = false;
    bool release = false;
    // Two flags make the handshake: entered tells the test that the worker is inside, and release
    // lets it go on. Waiting gives up the mutex, so the test can set the flag. release then stays
    // true, so later batches pass without stopping.
    processor.setBatchCallback([&](SignalDataBatch&& batch) {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        wake.notify_all();
        wake.wait(lock, [&] { return release; });
        collector.callback()(std::move(batch));
    });
    processor.updateCanSignals(0x100, "Counter", counterSignal());
    ASSERT_TRUE(processor.start());
    std::vector<_HxVciMessage> first{canMessage(0x100, 2, 0, 0)};
    processor.pushMessages(first);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait the first message could still be in the queue during the pushes below;
        // it would then count towards the cap and shift the numbers.
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }

    uint32_t counter = 1;
    // The queue holds 600 after the first push. The second makes 1200 and drops 200, the third
    // makes 1600 and drops 600, so 800 are lost in all. Messages 1 to 800 are gone and 801 to 1800
    // remain.
    for (int push = 0; push < 3; ++push) { // 3 x 600 into a cap of 1000
        std::vector<_HxVciMessage> batch;
        for (int i = 0; i < 600; ++i, ++counter)
            batch.push_back(canMessage(0x100, 2, counter, counter));
        processor.pushMessages(batch);
    }
    EXPECT_EQ(processor.droppedMessages(), 800u);
    EXPECT_EQ(processor.pendingMessageCount(), 1000u);
    {
        // The flag is set under the mutex the worker waits with, so the change cannot slip in
        // between its check and its sleep.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    wake.notify_all();
    // The 1000 kept messages and the first one, which the worker already held, make 1001.
    ASSERT_TRUE(HxTest::waitUntil([&] { return collector.size() == 1001; }));
    processor.stop();

    const auto points = collector.points();
    EXPECT_DOUBLE_EQ(points[1].value, 801.0); // the newest 1000 kept
    EXPECT_DOUBLE_EQ(points.back().value, 1800.0);
    // Two pushes ran over the cap, yet there is one warning, so a lasting overload does not fill
    // the log.
    EXPECT_EQ(log.count(2), 1);
    EXPECT_TRUE(log.contains("dropped", 2));
}

TEST_F(ProcessorTest, IdleAndStoppedProcessorsKeepNothing) {
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    processor.setBatchCallback(collector.callback());

    // Stopped, with a signal.
    processor.updateCanSignals(0x100, "Counter", counterSignal());
    std::vector<_HxVciMessage> batch{canMessage(0x100, 2, 1, 1)};
    // A stopped processor still empties the caller's vector but queues nothing, so input cannot
    // pile up while no worker is there to take it.
    processor.pushMessages(batch);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(processor.pendingMessageCount(), 0u);

    // Running, without a signal: a batch pushed then is never decoded, even
    // after a signal is added.
    processor.removeSignal(0x100, "Counter");
    ASSERT_TRUE(processor.start());
    batch = {canMessage(0x100, 2, 2, 2)};
    processor.pushMessages(batch);
    EXPECT_EQ(processor.pendingMessageCount(), 0u);
    // Had the message with counter 2 been kept, it would now match and appear in the output. The
    // single sample with value 3 shows that it was dropped at the push.
    processor.updateCanSignals(0x100, "Counter", counterSignal());
    pushAndDrain(processor, {canMessage(0x100, 2, 3, 3)});
    processor.stop();

    // After stop, pushes are dropped again.
    batch = {canMessage(0x100, 2, 4, 4)};
    processor.pushMessages(batch);
    EXPECT_EQ(processor.pendingMessageCount(), 0u);

    const auto points = collector.points();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_DOUBLE_EQ(points[0].value, 3.0);
}

TEST_F(ProcessorTest, EachDeviceUsesItsOwnTimeBase) {
    // Gives device 1 a registration of its own, while device 0 is used without an explicit one
    // here.
    devices.timeManager()->registerDevice(1, 0);
    RtPlotSignalProcessor processor(CanType, nullptr, &devices);
    processor.setBatchCallback(collector.callback());
    processor.updateCanSignals(0x100, "Counter", counterSignal());
    ASSERT_TRUE(processor.start());
    // Both messages carry the same timestamp and differ in device index and counter. The expected
    // times come from the manager for each index, so the test checks that the processor passes on
    // the right device, not what the offset between the devices is.
    pushAndDrain(processor, {canMessage(0x100, 2, 5000, 1, 0), canMessage(0x100, 2, 5000, 2, 1)});
    processor.stop();
    const auto points = collector.points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_DOUBLE_EQ(points[0].time, devices.globalRelativeSeconds(0, 5000));
    EXPECT_DOUBLE_EQ(points[1].time, devices.globalRelativeSeconds(1, 5000));
}

} // namespace

// The running side of a channel tester: start, stop, the test thread with
// its Wake and Sleep steps, the timed waits and the error line.

#include <chrono>

#include "dcu/DcuChannelErrorLogger.h"
#include "dcu/DcuChannelTester.h"
#include "dcu/DcuTestDataManager.h"
#include "dcu/MismatchLineLimiter.h"
#include "hxcommon/PeriodSender.h"
#include "hxcommon/SequenceSender.h"
#include "hxcommon/Utils.h"

namespace DCUTest {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Values below 1 count as not set: a wakeTimeout of 0 gives the fallback 2, while 1 is kept.
int orDefault(int value, int fallback) { return value < 1 ? fallback : value; }

uint64_t nowMs() { return Common::Utils::getCurrentMillisecondsFast(); }

} // namespace

// Resets the figures of an earlier run and launches the test thread. A run that ended by itself
// leaves running true until stop() clears it, so start() has to follow a stop() to begin a new
// run; before that it returns true and changes nothing.
bool DcuChannelTester::start() {
    if (running.load())
        return true;
    std::lock_guard<std::mutex> lock(threadMutex);
    if (!device) {
        emit sigTestError(logPrefix + QStringLiteral(" Invalid device handle."));
        return false;
    }
    if (thread.joinable())
        thread.join(); // a tester runs once; a join left over from a finished run
    state.store(NotRun);
    phase.store(0);
    canErrors.exchange(0);
    crcErrors.exchange(0);
    currentCycle.exchange(0);
    successCount.exchange(0);
    failCount.exchange(0);
    totalCycles.exchange(testInfo.script.repeat);
    silenceMonitoring.store(false);
    frameCaptured.store(false);
    finishedByItself.store(false);
    // Replaces what an earlier run published with an all-zero status, before the new thread can
    // publish anything.
    dataManager->updateStatus(ChannelKey(channelKey), ChannelStatus());
    lastRxMs.store(0);
    // Both stores come before the thread exists. run() leaves its loop as soon as it sees running
    // false, and a Running stored after the launch could overwrite a final state the thread had
    // already set.
    running.store(true, std::memory_order_release);
    state.store(Running);
    thread = std::thread([this] { run(); });
    return true;
}

// Ends the run from outside and returns once the test thread has finished. The order matters:
// running goes false first, so that the woken waits and the loops in run() see it, and the join
// comes last. The exchange lets one caller through; later calls return at once.
void DcuChannelTester::stop() {
    if (!running.exchange(false))
        return;
    periodicSender->clear();
    sequenceSender->stop();
    state.store(Aborted);
    {
        // Notifying under waitMutex closes a gap: a waiter holds the mutex from its check of
        // running until it sleeps, so the wake-up cannot fall in between and leave it sleeping
        // until its deadline.
        std::lock_guard<std::mutex> lock(waitMutex);
        waitCondition.notify_all();
    }
    std::lock_guard<std::mutex> lock(threadMutex);
    if (thread.joinable())
        thread.join();
    state.store(Aborted); // also over a Passed or Failed the thread set meanwhile
    // A run the user ended shows Aborted; a run that had already ended keeps
    // the Passed, Failed or Configuration Error it published.
    if (!finishedByItself.load())
        publishStatus();
}

// Called on the test thread. With Qt's automatic connections a receiver living on another thread
// gets the line through its event loop, so the test thread does not wait for it.
void DcuChannelTester::emitLog(const QString& text, const QColor& color) { emit sigLogMessage(text, color); }

// Sends one line to two places: the signal gets it in red, the error log gets it with the time in
// front. The three-argument arg() fills all places in one pass, so a percent sign inside the tag
// or text is not taken for a placeholder.
void DcuChannelTester::logError(const QString& tag, const QString& text) {
    const QString line = QStringLiteral("%1 %2 %3").arg(logPrefix, tag, text);
    emit sigLogMessage(line, QColor(Qt::red));
    if (errorLogger)
        errorLogger->log(std::string(Common::Utils::getCurrentTimeStringFast()) + ' ' + line.toStdString());
}

// Takes the unscaled time and sleeps until the deadline or until stop() clears running. The loop
// goes back to sleep after a wake-up that has neither cause. It does not tell which of the two
// ended it, so callers check running themselves.
void DcuChannelTester::waitMs(int64_t ms) {
    if (ms <= 0)
        return;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(scaled(ms));
    std::unique_lock<std::mutex> lock(waitMutex);
    while (running.load() && SteadyClock::now() < deadline)
        waitCondition.wait_until(lock, deadline);
}

// Waits for a frame newer than the moment of the call: lastRxMs must be greater than t0, so
// traffic from an earlier phase does not count as an answer. A stop ends the wait with false.
bool DcuChannelTester::waitForRx(int seconds) {
    const uint64_t t0 = nowMs();
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(scaled(int64_t(seconds) * 1000));
    std::unique_lock<std::mutex> lock(waitMutex);
    // Raised before the first look at lastRxMs; the other way round, a frame landing between the
    // look and the flag would bring no wake-up.
    rxWaiter.store(true);
    for (;;) {
        if (!running.load() || lastRxMs.load() > t0)
            break;
        if (waitCondition.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    rxWaiter.store(false);
    // Looks at lastRxMs once more, so a frame that arrives just as the wait times out still
    // counts.
    return running.load() && lastRxMs.load() > t0;
}

// Body of the test thread. Each cycle runs the steps in order and ends at the first one that
// fails; a failed cycle ends the run unless continueOnFailure is set. The run closes as a
// configuration error, as Passed or Failed, or as aborted, and each way ends with sigTestFinished.
void DcuChannelTester::run() {
    emitLog(QStringLiteral("%1 Test Started.").arg(logPrefix), QColor(Qt::blue));
    for (const auto& line : preparationLines)
        emitLog(line.first, line.second);
    if (dbcMissing) {
        // Every Wake step would fail for want of frames, blaming the ECU:
        // the run ends at once as the script's fault. The engine names the
        // DBC once for all channels; the channel's error log names it too.
        if (errorLogger)
            errorLogger->log(std::string(Common::Utils::getCurrentTimeStringFast()) + ' ' + logPrefixUtf8 +
                             " [Config] DBC file " + testInfo.script.dbcFilePath.toStdString() +
                             " is not loaded: no frame was sent.");
        // Stored before the finish signal, because the engine's handler reads testState() to see
        // whether a tester is still running.
        state.store(ConfigError);
        emitLog(QStringLiteral("%1 Test Summary: CONFIGURATION ERROR").arg(logPrefix), QColor(Qt::red));
        finishedByItself.store(true);
        publishStatus();
        emit sigTestFinished();
        return;
    }

    const TestConfig& config = testInfo.script;
    // The two timeouts are in seconds, the interval in milliseconds. Through the fallback the
    // sleep grace is at least 1 s.
    const int wakeTimeout = orDefault(config.wakeTimeout, 2);
    const int sleepTimeout = orDefault(config.sleepTimeout, 10);
    const int cycleInterval = orDefault(config.cycleIntervalMs, 2000);
    // Unsigned: a repeat of 2^31 or more runs that many cycles.
    const uint64_t limit = config.repeat == 0 ? EndlessCycleLimit : config.repeat;
    const int stepCount = int(config.steps.size());

    // The counter is wider than 32 bits so that it can pass the limit: a 32-bit one would wrap at
    // 4294967295 and never end the loop.
    for (uint64_t cycle = 1; cycle <= limit; ++cycle) {
        if (!running.load())
            break;
        // The pause lies between cycles, not after the last one: 3 cycles have 2 pauses.
        if (cycle > 1) {
            waitMs(cycleInterval);
            if (!running.load())
                break;
        }
        currentCycle.store(uint32_t(cycle));
        const QString cycleText = config.repeat != 0 ? QStringLiteral("Cycle %1/%2").arg(cycle).arg(limit)
                                                     : QStringLiteral("Cycle %1/Inf").arg(cycle);
        bool failed = false;
        bool interrupted = false;
        for (int i = 0; i < stepCount; ++i) {
            if (!running.load()) {
                interrupted = true;
                break;
            }
            const TestStep& step = config.steps[size_t(i)];
            // Type 1 is a Wake step; every other value runs as Sleep.
            const bool wake = step.type == 1;
            const QString tag = QStringLiteral("[%1] [%2/%3 %4]")
                                    .arg(cycleText)
                                    .arg(i + 1)
                                    .arg(stepCount)
                                    .arg(wake ? QStringLiteral("Wake") : QStringLiteral("Sleep"));
            // A Sleep step leaves silence monitoring on when it returns, so it is switched off
            // here before the next step, where traffic is allowed again.
            silenceMonitoring.store(false);
            phase.store(wake ? 1 : 0);
            const bool passed =
                wake ? runWakePhase(step, wakeTimeout, tag) : runSleepPhase(step, sleepTimeout, tag);
            if (!passed) {
                failed = true;
                break;
            }
        }
        if (interrupted)
            continue; // the loop's next check leaves it
        if (!failed) {
            if (running.load())
                successCount.fetch_add(1);
            continue;
        }
        // A step also returns false when stop() interrupts it; such a cycle is counted neither as
        // a success nor as a failure.
        if (running.load()) {
            failCount.fetch_add(1);
            logError(cycleText, QStringLiteral("Failed."));
            if (!config.continueOnFailure) {
                emitLog(QStringLiteral("%1 Stopping test due to failure.").arg(logPrefix), QColor(Qt::red));
                state.store(Failed);
                break;
            }
        }
    }

    // The last step's frames may still be going out. This also ends any sending that a step
    // started just after stop() had cleared the senders.
    periodicSender->clear();
    sequenceSender->stop();

    for (const auto& held : mismatchLines->takeSuppressed())
        emitLog(QStringLiteral("%1 [Signal Monitor] ... %2 more mismatches of %3, see error log")
                    .arg(logPrefix)
                    .arg(held.second)
                    .arg(held.first),
                QColor(Qt::red));

    // Still running means nobody called stop(). Passing takes more than good cycles: 10 successes
    // and a single CAN error give FAILED.
    if (running.load()) {
        const bool passed = failCount.load() == 0 && canErrors.load() == 0 && crcErrors.load() == 0;
        state.store(passed ? Passed : Failed);
        emitLog(QStringLiteral("%1 Test Summary: %2\n    Total Cycles: %3\n    Success: %4\n    Fail: %5\n"
                               "    CAN Errors: %6\n    CRC Errors: %7")
                    .arg(logPrefix, passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED"))
                    .arg(currentCycle.load())
                    .arg(successCount.load())
                    .arg(failCount.load())
                    .arg(canErrors.load())
                    .arg(crcErrors.load()),
                QColor(passed ? "blue" : "red"));
        // The final state reaches the data manager now: the stop that
        // follows a finished run no longer publishes.
        finishedByItself.store(true);
        publishStatus();
    } else {
        emitLog(QStringLiteral("%1 Test Aborted by User.").arg(logPrefix), QColor(Qt::gray));
    }
    emit sigTestFinished();
}

// Starts the wake frames, waits for the first received frame, then holds. The hold lasts the full
// duration counted from that frame: with a duration of 10 s and an answer after 1.5 s the phase
// takes about 11.5 s.
bool DcuChannelTester::runWakePhase(const TestStep& step, int timeoutS, const QString& tag) {
    emitLog(QStringLiteral("%1 %2 Phase Started (Duration: %3s, Timeout: %4s)...")
                .arg(logPrefix, tag)
                .arg(step.duration_s)
                .arg(timeoutS),
            QColor(Qt::black));
    sequenceSender->stop();
    periodicSender->clear();
    if (!wakeSequenceFrames.empty())
        sequenceSender->start(wakeSequenceFrames);
    if (!periodicWakeFrames.empty())
        periodicSender->addFrames(periodicWakeFrames);

    if (!waitForRx(timeoutS)) {
        logError(tag, QStringLiteral("FAILED: No ECU response within %1s.").arg(timeoutS));
        return false;
    }
    emitLog(QStringLiteral("%1 [Wake] SUCCESS: ECU is Online. Holding for remainder.").arg(logPrefix),
            QColor(Qt::darkGreen));
    const int threshold = orDefault(testInfo.script.wakeKeepAliveIntervalMs, 1000);
    int64_t remaining = int64_t(step.duration_s) * 1000;
    // Time is counted in nominal ticks, so 10 s are 100 rounds; a duration of 0 passes without
    // any.
    while (remaining > 0 && running.load()) {
        waitMs(TickMs);
        remaining -= TickMs;
        // The threshold is scaled like the waits, as both are held against real time. With 1000 ms
        // at scale 1, a gap of exactly 1000 still passes.
        if (testInfo.script.checkWakeKeepAlive && nowMs() - lastRxMs.load() > uint64_t(scaled(threshold))) {
            logError(tag, QStringLiteral("FAILED: Signal lost! No Rx for %1ms.").arg(threshold));
            return false;
        }
    }
    emitLog(QStringLiteral("%1 %2 Phase Completed.").arg(logPrefix, tag), QColor(Qt::black));
    // Also reached when a stop leaves the loop early; run() then sees running false and does not
    // count the cycle.
    return true;
}

// Ends the wake frames, sends the sleep frames, waits out the grace period and then requires
// silence. The grace is part of the duration: 30 s with a grace of 10 leaves 20 s of monitoring.
// With a duration of 5 s the full 10 s are still waited and the step passes unmonitored.
bool DcuChannelTester::runSleepPhase(const TestStep& step, int graceS, const QString& tag) {
    emitLog(QStringLiteral("%1 %2 Phase Started (Duration: %3s, Grace Period: %4s)...")
                .arg(logPrefix, tag)
                .arg(step.duration_s)
                .arg(graceS),
            QColor(Qt::black));
    periodicSender->clear();
    sequenceSender->stop();
    if (!sleepFrames.empty()) {
        sequenceSender->stop();
        sequenceSender->start(sleepFrames);
    }
    if (graceS > 0)
        waitMs(int64_t(graceS) * 1000); // 64 bits: a hand-written grace may exceed 2^31 ms
    if (!running.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(captureMutex);
        // Cleared before monitoring is switched on: a capture left from an earlier Sleep step
        // would fail this one at its first tick.
        frameCaptured.store(false);
    }
    silenceMonitoring.store(true);
    emitLog(QStringLiteral("%1 [Sleep] Grace period over. Monitoring bus silence.").arg(logPrefix),
            QColor(Qt::darkGreen));
    int64_t remaining = (int64_t(step.duration_s) - graceS) * 1000;
    if (remaining <= 0) {
        emitLog(QStringLiteral("%1 %2 Phase Completed (Duration <= Timeout).").arg(logPrefix, tag),
                QColor(Qt::black));
        return true;
    }
    for (;;) {
        if (!running.load())
            break;
        waitMs(TickMs);
        remaining -= TickMs;
        // Checked before the remaining time, so a frame caught during the last tick still fails
        // the step.
        if (frameCaptured.load()) {
            QString id, data;
            {
                // The receive thread may be using the frame; the lock keeps id, length and data
                // from one and the same frame.
                std::lock_guard<std::mutex> lock(captureMutex);
                const int length = capturedFrame.dataLength > 64 ? 64 : capturedFrame.dataLength;
                for (int i = 0; i < length; ++i)
                    data += QStringLiteral("%1 ").arg(capturedFrame.data[i], 2, 16, QLatin1Char('0'));
                id = QString::number(capturedFrame.id, 16);
            }
            logError(tag, QStringLiteral("FAILED: Bus active! Recv: ID=0x%1 Data=[%2]").arg(id, data.trimmed()));
            return false;
        }
        if (remaining <= 0)
            break;
    }
    emitLog(QStringLiteral("%1 %2 Phase Completed.").arg(logPrefix, tag), QColor(Qt::black));
    return true;
}

} // namespace DCUTest

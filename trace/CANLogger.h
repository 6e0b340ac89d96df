#pragma once
// Records CAN and CAN FD messages to ASC or CSV files (see TraceText for
// the texts, TraceRecorder for queueing, writing and rotation). The window
// that owns it calls setConfig and start on the GUI thread; the thread that
// feeds the views calls log for every message.

#include <cstdint>
#include <string>
#include <vector>

#include "trace/TraceRecorder.h"
#include "trace/TraceText.h"

namespace Common {

class UnifiedTimeManager;

struct CANLoggerConfig {
    std::string filePath;
    bool csvFormat = false;
    int fileSizeLimitMB = 10; // clamped to 1..100
    bool logErrorFrames = true;
    bool logExtraInfo = false;
    bool absoluteTimestamps = true;
};

// Size limit in MiB as the recorders apply it.
int clampFileSizeLimitMB(int megabytes);

class CANLogger {
public:
    // Times on the shared time base of the device manager.
    CANLogger();
    // Times from `timeManager`; null takes device timestamps as microseconds.
    explicit CANLogger(const UnifiedTimeManager* timeManager);
    ~CANLogger();
    CANLogger(const CANLogger&) = delete;
    CANLogger& operator=(const CANLogger&) = delete;

    // Idle only; a running recorder keeps its configuration.
    void setConfig(const CANLoggerConfig& config);
    const CANLoggerConfig& config() const { return m_config; }

    int start(); // 0, -1 no path / cannot open, -2 running, -3 header not written
    void stop();
    bool log(const _HxVciMessage& message);

    bool isRunning() const { return m_recorder.isRunning(); }
    uint64_t droppedCount() const { return m_recorder.droppedCount(); }
    std::string failureReason() const { return m_recorder.failureReason(); }
    TraceRecorder& recorder() { return m_recorder; }

private:
    void beginFile(std::string& out);
    void formatBatch(const std::vector<_HxVciMessage>& batch, std::string& out);

    const UnifiedTimeManager* m_timeManager;
    CANLoggerConfig m_config;
    TraceTimeBase m_time;
    TraceRecorder m_recorder; // last: its thread uses the members above
};

// Microseconds of a record on the shared time base (device time as is
// without a time manager).
int64_t traceRecordMicros(const UnifiedTimeManager* timeManager, const _HxVciMessage& message);

} // namespace Common

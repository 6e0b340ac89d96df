#pragma once
// Records LIN messages to ASC or CSV files; the LIN twin of CANLogger.

#include <cstdint>
#include <string>
#include <vector>

#include "trace/TraceRecorder.h"
#include "trace/TraceText.h"

namespace Common {

class UnifiedTimeManager;

struct LINLoggerConfig {
    std::string filePath;
    bool csvFormat = false;
    int fileSizeLimitMB = 10; // clamped to 1..100
    bool logExtraInfo = false;
    bool absoluteTimestamps = true;
};

class LINLogger {
public:
    LINLogger();
    explicit LINLogger(const UnifiedTimeManager* timeManager);
    ~LINLogger();
    LINLogger(const LINLogger&) = delete;
    LINLogger& operator=(const LINLogger&) = delete;

    void setConfig(const LINLoggerConfig& config);
    const LINLoggerConfig& config() const { return m_config; }

    int start();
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
    LINLoggerConfig m_config;
    TraceTimeBase m_time;
    TraceRecorder m_recorder;
};

} // namespace Common

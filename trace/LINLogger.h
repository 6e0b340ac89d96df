#pragma once
// Records LIN messages to ASC or CSV files; the LIN twin of CANLogger.

#include "trace/TraceLogger.h"

namespace Common {

struct LINLoggerConfig {
    std::string filePath;
    bool csvFormat = false;
    int fileSizeLimitMB = 10; // clamped to 1..100
    bool logExtraInfo = false;
    bool absoluteTimestamps = true;
};

class LINLogger : public TraceLogger<LINLogger, LINLoggerConfig> {
public:
    LINLogger();
    explicit LINLogger(const UnifiedTimeManager* timeManager);

private:
    friend class TraceLogger<LINLogger, LINLoggerConfig>;
    static const TraceRecorderTexts& texts();
    void appendHeader(std::string& out);
    bool appendLine(std::string& out, const _HxVciMessage& message);
};

} // namespace Common

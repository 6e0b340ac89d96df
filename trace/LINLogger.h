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

    // A master write of 8 bytes and a slave response without data: the
    // records the recording window previews.
    static std::vector<_HxVciMessage> sampleRecords();

private:
    friend class TraceLogger<LINLogger, LINLoggerConfig>;
    static const TraceRecorderTexts& texts();
    static void appendHeader(std::string& out, const Format& format);
    static bool appendLine(std::string& out, Format& format, const _HxVciMessage& message);
};

} // namespace Common

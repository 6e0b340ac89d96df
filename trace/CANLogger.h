#pragma once
// Records CAN and CAN FD messages to ASC or CSV files (see TraceText for
// the texts, TraceRecorder for queueing, writing and rotation). The window
// that owns it calls setConfig and start on the GUI thread; the thread that
// feeds the views calls log for every message.

#include "trace/TraceLogger.h"

namespace Common {

struct CANLoggerConfig {
    std::string filePath;
    bool csvFormat = false;
    int fileSizeLimitMB = 10; // clamped to 1..100
    bool logErrorFrames = true;
    bool logExtraInfo = false;
    bool absoluteTimestamps = true;
};

class CANLogger : public TraceLogger<CANLogger, CANLoggerConfig> {
public:
    // Times on the shared time base of the device manager.
    CANLogger();
    // Times from `timeManager`; null takes device timestamps as microseconds.
    explicit CANLogger(const UnifiedTimeManager* timeManager);

    // A classic frame, an extended CAN FD frame with bit-rate switch and an
    // error frame: the records the recording window previews.
    static std::vector<_HxVciMessage> sampleRecords();

private:
    friend class TraceLogger<CANLogger, CANLoggerConfig>;
    static const TraceRecorderTexts& texts();
    static void appendHeader(std::string& out, const Format& format);
    // False for an error frame left out.
    static bool appendLine(std::string& out, Format& format, const _HxVciMessage& message);
};

} // namespace Common

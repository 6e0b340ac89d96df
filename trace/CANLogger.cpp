#include "trace/CANLogger.h"

#include "hxcommon/Utils.h"

namespace Common {

CANLogger::CANLogger() : CANLogger(sharedTimeManager()) {}

CANLogger::CANLogger(const UnifiedTimeManager* timeManager) : TraceLogger(timeManager) {}

const TraceRecorderTexts& CANLogger::texts() {
    static const TraceRecorderTexts texts = {
        "CAN logger flush thread started",
        "CAN logger flush thread stopped",
        "Logger already running",
        "File path not set",
        "Failed to open file: {}",
        "Failed to rename file: {} -> {}, error: {}",
        "Cannot change CANLogger config while running",
    };
    return texts;
}

void CANLogger::appendHeader(std::string& out) {
    if (m_config.csvFormat)
        out += TraceText::CanCsvColumns;
    else
        TraceText::appendCanAscHeader(out, Utils::getASCHeaderDateString(), m_config.absoluteTimestamps,
                                      m_config.logErrorFrames);
}

bool CANLogger::appendLine(std::string& out, const _HxVciMessage& message) {
    const AscCanFrame frame = TraceText::ascCanFrame(message);
    if (frame.error && !m_config.logErrorFrames)
        return false;
    const int64_t micros = nextMicros(message);
    if (m_config.csvFormat) {
        TraceText::appendCsvCanLine(out, micros, message);
        if (m_config.logExtraInfo) {
            out += ",Index:";
            TraceText::appendDecimal(out, message.deviceIndex);
        }
    } else {
        TraceText::appendAscCanLine(out, micros, frame);
        if (m_config.logExtraInfo) {
            out += " // Index: ";
            TraceText::appendDecimal(out, message.deviceIndex);
        }
    }
    return true;
}

} // namespace Common

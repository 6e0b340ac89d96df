#include "trace/LINLogger.h"

#include "hxcommon/Utils.h"

namespace Common {

LINLogger::LINLogger() : LINLogger(sharedTimeManager()) {}

LINLogger::LINLogger(const UnifiedTimeManager* timeManager) : TraceLogger(timeManager) {}

const TraceRecorderTexts& LINLogger::texts() {
    static const TraceRecorderTexts texts = {
        "LIN logger flush thread started",
        "LIN logger flush thread stopped",
        "LINLogger already running",
        "LINLogger file path not set",
        "Failed to open LIN log file: {}",
        "Failed to rename LIN log file: {} -> {}, error: {}",
        "Cannot change LINLogger config while running",
    };
    return texts;
}

void LINLogger::appendHeader(std::string& out) {
    if (m_config.csvFormat)
        out += TraceText::LinCsvColumns;
    else
        TraceText::appendLinAscHeader(out, Utils::getASCHeaderDateString(), m_config.absoluteTimestamps);
}

bool LINLogger::appendLine(std::string& out, const _HxVciMessage& message) {
    const int64_t micros = nextMicros(message);
    if (m_config.csvFormat) {
        TraceText::appendCsvLinLine(out, micros, message);
        if (m_config.logExtraInfo) {
            out += ",Index:";
            TraceText::appendDecimal(out, message.deviceIndex);
        }
    } else {
        TraceText::appendAscLinLine(out, micros, message);
        if (m_config.logExtraInfo) {
            out += " // Index:";
            TraceText::appendDecimal(out, message.deviceIndex);
            out += " PID:";
            TraceText::appendHexByte(out, TraceText::linRecord(message).pid, true);
        }
    }
    return true;
}

} // namespace Common

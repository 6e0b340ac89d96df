#include "trace/LINLogger.h"

#include "common/log/HxLog.h"
#include "hxcommon/Utils.h"
#include "trace/CANLogger.h"
#include "vci/HxVciDeviceManager.h"

namespace Common {

namespace {

const TraceRecorderTexts kLinTexts = {
    "LIN logger flush thread started",
    "LIN logger flush thread stopped",
    "LINLogger already running",
    "LINLogger file path not set",
    "Failed to open LIN log file: {}",
    "Failed to rename LIN log file: {} -> {}, error: {}",
};

} // namespace

LINLogger::LINLogger() : LINLogger(HxVciDeviceManager::getInstance().timeManager()) {}

LINLogger::LINLogger(const UnifiedTimeManager* timeManager)
    : m_timeManager(timeManager),
      m_recorder(
          kLinTexts, [this](std::string& out) { beginFile(out); },
          [this](const std::vector<_HxVciMessage>& batch, std::string& out) { formatBatch(batch, out); }) {
    setConfig(m_config);
}

LINLogger::~LINLogger() {
    m_recorder.stop();
}

void LINLogger::setConfig(const LINLoggerConfig& config) {
    if (m_recorder.isRunning()) {
        logWarning("Cannot change LINLogger config while running");
        return;
    }
    m_config = config;
    m_config.fileSizeLimitMB = clampFileSizeLimitMB(config.fileSizeLimitMB);
    m_recorder.configure(m_config.filePath, uint64_t(m_config.fileSizeLimitMB) << 20, !m_config.csvFormat);
    m_time.setAbsolute(m_config.absoluteTimestamps);
    m_time.reset();
}

int LINLogger::start() {
    return m_recorder.start();
}

void LINLogger::stop() {
    m_recorder.stop();
}

bool LINLogger::log(const _HxVciMessage& message) {
    return m_recorder.log(message);
}

void LINLogger::beginFile(std::string& out) {
    m_time.reset();
    if (m_config.csvFormat)
        out += TraceText::LinCsvColumns;
    else
        TraceText::appendLinAscHeader(out, Utils::getASCHeaderDateString(), m_config.absoluteTimestamps);
}

void LINLogger::formatBatch(const std::vector<_HxVciMessage>& batch, std::string& out) {
    for (const _HxVciMessage& message : batch) {
        const int64_t micros = m_time.next(traceRecordMicros(m_timeManager, message));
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
        out.push_back('\n');
    }
}

} // namespace Common

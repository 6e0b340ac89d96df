#include "trace/CANLogger.h"

#include <cstring>

#include "common/log/HxLog.h"
#include "hxcommon/UnifiedTimeManager.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciDeviceManager.h"

namespace Common {

namespace {

const TraceRecorderTexts kCanTexts = {
    "CAN logger flush thread started",
    "CAN logger flush thread stopped",
    "Logger already running",
    "File path not set",
    "Failed to open file: {}",
    "Failed to rename file: {} -> {}, error: {}",
};

} // namespace

int clampFileSizeLimitMB(int megabytes) {
    return megabytes <= 0 ? 1 : megabytes > 100 ? 100 : megabytes;
}

int64_t traceRecordMicros(const UnifiedTimeManager* timeManager, const _HxVciMessage& message) {
    // Both record kinds keep their device timestamp at offset 8.
    uint64_t timestamp = 0;
    static_assert(offsetof(_HxVciCanDataType, timestamp) == 8 && offsetof(_HxVciLinDataType, timestamp) == 8,
                  "record timestamps");
    std::memcpy(&timestamp, message.payload + 8, sizeof timestamp);
    if (!timeManager)
        return int64_t(timestamp);
    return int64_t(timeManager->getGlobalRelativeSeconds(message.deviceIndex, timestamp) * 1000000.0 + 0.5);
}

CANLogger::CANLogger() : CANLogger(HxVciDeviceManager::getInstance().timeManager()) {}

CANLogger::CANLogger(const UnifiedTimeManager* timeManager)
    : m_timeManager(timeManager),
      m_recorder(
          kCanTexts, [this](std::string& out) { beginFile(out); },
          [this](const std::vector<_HxVciMessage>& batch, std::string& out) { formatBatch(batch, out); }) {
    setConfig(m_config);
}

CANLogger::~CANLogger() {
    m_recorder.stop();
}

void CANLogger::setConfig(const CANLoggerConfig& config) {
    if (m_recorder.isRunning()) {
        logWarning("Cannot change CANLogger config while running");
        return;
    }
    m_config = config;
    m_config.fileSizeLimitMB = clampFileSizeLimitMB(config.fileSizeLimitMB);
    m_recorder.configure(m_config.filePath, uint64_t(m_config.fileSizeLimitMB) << 20, !m_config.csvFormat);
    m_time.setAbsolute(m_config.absoluteTimestamps);
    m_time.reset();
}

int CANLogger::start() {
    return m_recorder.start();
}

void CANLogger::stop() {
    m_recorder.stop();
}

bool CANLogger::log(const _HxVciMessage& message) {
    return m_recorder.log(message);
}

void CANLogger::beginFile(std::string& out) {
    m_time.reset();
    if (m_config.csvFormat)
        out += TraceText::CanCsvColumns;
    else
        TraceText::appendCanAscHeader(out, Utils::getASCHeaderDateString(), m_config.absoluteTimestamps,
                                      m_config.logErrorFrames);
}

void CANLogger::formatBatch(const std::vector<_HxVciMessage>& batch, std::string& out) {
    for (const _HxVciMessage& message : batch) {
        const AscCanFrame frame = TraceText::ascCanFrame(message);
        if (frame.error && !m_config.logErrorFrames)
            continue;
        const int64_t micros = m_time.next(traceRecordMicros(m_timeManager, message));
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
        out.push_back('\n');
    }
}

} // namespace Common

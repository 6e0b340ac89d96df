/*
 * Supplies the LIN-specific part of a recorder whose general part is the TraceLogger template. The
 * template takes this class as a parameter and is its friend, so it can reach the private static
 * functions for messages, header and lines. Those functions only append to the string they are
 * given.
 */
#include "trace/LINLogger.h"

#include <cstring>

#include "hxcommon/Utils.h"

namespace Common {

// Uses the shared time manager, the same source that the ASC export in CommonFileManager reads.
LINLogger::LINLogger() : LINLogger(sharedTimeManager()) {}

LINLogger::LINLogger(const UnifiedTimeManager* timeManager) : TraceLogger(timeManager) {}

// The two records lie 10 ms apart. Each pid is the id plus the two LIN parity bits: 0x21 gives
// 0x61, while 0x3C has both bits clear and stays 0x3C. Data bytes count up from 1.
std::vector<_HxVciMessage> LINLogger::sampleRecords() {
    auto record = [](uint64_t micros, uint8_t id, uint8_t pid, uint8_t length, uint8_t checksum, uint8_t direction) {
        _HxVciLinDataType lin;
        lin.id = id;
        lin.pid = pid;
        lin.dataLength = length;
        lin.checksum = checksum;
        lin.checksumType = 1;
        lin.direction = direction;
        lin.timestamp = micros;
        for (uint8_t i = 0; i < length; ++i)
            lin.data[i] = uint8_t(i + 1);
        _HxVciMessage message;
        message.timestamp = micros;
        std::memcpy(message.payload, &lin, sizeof lin);
        return message;
    };
    return {record(1000000, 0x3C, 0x3C, 8, 0xA5, 0x10), record(1010000, 0x21, 0x61, 0, 0x5E, 0x11)};
}

const TraceRecorderTexts& LINLogger::texts() {
    // The texts fill the struct by position, so their order must follow its fields.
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

void LINLogger::appendHeader(std::string& out, const Format& format) {
    if (format.config.csvFormat)
        out += TraceText::LinCsvColumns;
    else
        TraceText::appendLinAscHeader(out, Utils::getASCHeaderDateString(), format.config.absoluteTimestamps);
}

bool LINLogger::appendLine(std::string& out, Format& format, const _HxVciMessage& message) {
    // Taken once per message, before the branch, so both formats write the same time.
    const int64_t micros = format.nextMicros(message);
    if (format.config.csvFormat) {
        TraceText::appendCsvLinLine(out, micros, message);
        if (format.config.logExtraInfo) {
            out += ",Index:";
            TraceText::appendDecimal(out, message.deviceIndex);
        }
    } else {
        TraceText::appendAscLinLine(out, micros, message);
        if (format.config.logExtraInfo) {
            out += " // Index:";
            TraceText::appendDecimal(out, message.deviceIndex);
            out += " PID:";
            // The PID is read back from the message payload; only ASC lines get it.
            TraceText::appendHexByte(out, TraceText::linRecord(message).pid, true);
        }
    }
    return true;
}

} // namespace Common

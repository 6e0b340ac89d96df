/*
 * Turns CAN messages into ASC or CSV text for TraceLogger, its base, which it supplies with status
 * texts, a file header and the line for a message. appendHeader and appendLine both choose the
 * format by csvFormat, so one file needs the same setting throughout. sampleRecords builds fixed
 * messages that run through the same text code for a preview.
 */
#include "trace/CANLogger.h"

#include <cstring>

#include "hxcommon/Utils.h"

namespace Common {

CANLogger::CANLogger() : CANLogger(sharedTimeManager()) {}

CANLogger::CANLogger(const UnifiedTimeManager* timeManager) : TraceLogger(timeManager) {}

std::vector<_HxVciMessage> CANLogger::sampleRecords() {
    auto record = [](uint64_t micros, uint32_t id, uint8_t length, uint8_t flags, uint8_t kind) {
        _HxVciCanDataType can;
        can.id = id;
        can.dataLength = length;
        can.flags = flags;
        can.kind = kind;
        can.timestamp = micros;
        // The factor runs from 1 to 15 and starts again, so the bytes go 0x11, 0x22 up to 0xFF and
        // never overflow. The 12-byte frame ends with 0xCC.
        for (uint8_t i = 0; i < length; ++i)
            can.data[i] = uint8_t(0x11 * (i % 15 + 1));
        _HxVciMessage message;
        message.timestamp = micros;
        std::memcpy(message.payload, &can, sizeof can);
        return message;
    };
    return {record(1000000, 0x123, 8, 0, HxVciCanKindRx),
            record(1001250, 0x18ff0104, 12, HxVciCanFlagExtended | HxVciCanFlagFd | HxVciCanFlagBrs, HxVciCanKindRx),
            record(1002000, 0, 0, 0, HxVciCanKindError)};
}

const TraceRecorderTexts& CANLogger::texts() {
    // The texts are matched to the members of TraceRecorderTexts by position, so their order
    // matters, as does the number of {} places in each.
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

void CANLogger::appendHeader(std::string& out, const Format& format) {
    if (format.config.csvFormat)
        out += TraceText::CanCsvColumns;
    else
        TraceText::appendCanAscHeader(out, Utils::getASCHeaderDateString(), format.config.absoluteTimestamps,
                                      format.config.logErrorFrames);
}

bool CANLogger::appendLine(std::string& out, Format& format, const _HxVciMessage& message) {
    const AscCanFrame frame = TraceText::ascCanFrame(message);
    // This test comes before nextMicros, so an error frame left out takes no part in the time
    // calculation and leaves out unchanged.
    if (frame.error && !format.config.logErrorFrames)
        return false;
    const int64_t micros = format.nextMicros(message);
    if (format.config.csvFormat) {
        TraceText::appendCsvCanLine(out, micros, message);
        if (format.config.logExtraInfo) {
            out += ",Index:";
            TraceText::appendDecimal(out, message.deviceIndex);
        }
    } else {
        TraceText::appendAscCanLine(out, micros, frame);
        if (format.config.logExtraInfo) {
            out += " // Index: ";
            TraceText::appendDecimal(out, message.deviceIndex);
        }
    }
    return true;
}

} // namespace Common

/*
 * Maps LIN records to the rows, colours and cell texts of the live LIN trace table. The frame lies
 * in the record's raw payload, so the key, colour and cell functions each copy it out before
 * reading its fields, while matching is left to the filter widget. The LDF tree model calls
 * frameCell too, so a change to a cell here also changes that view.
 */
#include "monitor/HxLinViewModel.h"

#include <QBrush>
#include <algorithm>
#include <cstring>

#include "monitor/HxVciViewFilterWidget.h"
#include "vci/HxVciRecordText.h"

namespace {

_HxVciLinDataType linFrameOf(const _HxVciMessage& message) {
    _HxVciLinDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame;
}

// Break, sync and PID records are the header's parts, shown as faults of
// the header when they arrive alone.
bool isHeaderPartType(uint8_t messageType) {
    return messageType == 5 || messageType == 6 || messageType == 7;
}

} // namespace

HxLinViewModel::HxLinViewModel(QObject* parent, size_t queueLimit)
    : HxVciTraceTableModel(HxVciWindowLin, "LIN", parent, queueLimit) {}

const QStringList& HxLinViewModel::headers() {
    static const QStringList names{"No.",        "Time",     "Device", "Channel", "ID(hex)",  "Dir",
                                   "Check Type", "Msg Type", "Length", "Data",    "Cycle(ms)"};
    return names;
}

uint64_t HxLinViewModel::foldKey(const _HxVciMessage& message) {
    const auto frame = linFrameOf(message);
    // Device starts at bit 52, channel at bit 44 and direction at bit 36, so byte-sized values
    // cannot overlap. Device 1, channel 2, direction 0x10 and identifier 0x23 give
    // 0x0010210000000023.
    return uint64_t(message.deviceIndex) << 52 | uint64_t(message.channelIndex) << 44 |
           uint64_t(frame.direction) << 36 | uint64_t(frame.id);
}

bool HxLinViewModel::recordMatches(const _HxVciMessage& message) const {
    return filterWidget()->matchLinMessage(message);
}

QVariant HxLinViewModel::recordForeground(const _HxVciMessage& message) const {
    const auto frame = linFrameOf(message);
    // Tested before the direction, so a header part with a transmit direction still gets the fault
    // colour.
    if (isHeaderPartType(frame.messageType))
        return traceFaultBrush();
    if (frame.direction > 1)
        return traceTransmitBrush();
    return {};
}

QVariant HxLinViewModel::frameCell(const _HxVciMessage& message, int column) {
    const _HxVciLinDataType frame = linFrameOf(message);
    switch (column) {
    case 2:
        return int(message.deviceIndex);
    case 3:
        // Channel indexes count from 0 but are shown from 1: index 0 reads "LIN1".
        return QStringLiteral("LIN%1").arg(int(message.channelIndex) + 1);
    case 4:
        return QStringLiteral("0x%1").arg(int(frame.id), 2, 16, QLatin1Char('0'));
    case 5:
        return linDirectionText(frame.direction);
    case 6:
        return linChecksumTypeText(frame.checksumType);
    case 7:
        return linMessageTypeText(frame.messageType, frame.direction);
    case 8:
        // Shows the length as the record states it; only the data text below is capped to the size
        // of the data array.
        return int(frame.dataLength);
    case 9:
        return traceDataText(frame.data, std::min<int>(frame.dataLength, HxVciMaxLinData));
    default:
        return {}; // "Cycle(ms)": the cycle is shown in the Time cell in fold mode
    }
}

/*
 * Turns raw CAN records into the cells, colours and fold keys of the live trace table. Each helper
 * copies the CAN frame out of the message payload and works on that copy, so the static functions
 * share no state and can serve other models. The filter decision is left to the filter widget.
 */
#include "monitor/HxCanViewModel.h"

#include <QBrush>
#include <algorithm>
#include <cstring>

#include "monitor/HxVciViewFilterWidget.h"
#include "vci/HxVciRecordText.h"

namespace {

_HxVciCanDataType canFrameOf(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame;
}

} // namespace

HxCanViewModel::HxCanViewModel(QObject* parent, size_t queueLimit)
    : HxVciTraceTableModel(HxVciWindowCan, "CAN", parent, queueLimit) {}

const QStringList& HxCanViewModel::headers() {
    static const QStringList names{"No.",  "Time", "Device", "Channel",  "ID(hex)", "Name",
                                   "Dir",  "C-Type", "F-Type", "F-Format", "Length",  "Data"};
    return names;
}

// Packs device, channel, kind and identifier into separate bit fields, from bits 52, 44, 36 and 0
// up, so records differing in one of them get rows of their own. Device 1, channel 0, kind 0,
// identifier 0x123 gives 0x0010000000000123.
uint64_t HxCanViewModel::foldKey(const _HxVciMessage& message) {
    const auto frame = canFrameOf(message);
    return uint64_t(message.deviceIndex) << 52 | uint64_t(message.channelIndex) << 44 | uint64_t(frame.kind) << 36 |
           uint64_t(frame.id);
}

bool HxCanViewModel::recordMatches(const _HxVciMessage& message) const {
    return filterWidget()->matchCanMessage(message);
}

QVariant HxCanViewModel::frameForeground(const _HxVciMessage& message) {
    const uint8_t kind = canFrameOf(message).kind;
    if (kind == HxVciCanKindTx)
        return traceTransmitBrush();
    if (kind == HxVciCanKindError || kind == 8)
        return traceFaultBrush();
    return {};
}

QVariant HxCanViewModel::frameCell(const _HxVciMessage& message, int column) {
    const _HxVciCanDataType frame = canFrameOf(message);
    // The case numbers are positions in headers(); moving a heading means moving its case as well.
    // Columns 0 and 1 get an empty value here.
    switch (column) {
    case 2:
        return int(message.deviceIndex);
    case 3:
        // Channels are stored from 0 but shown from 1: index 0 reads "CAN1".
        return QStringLiteral("CAN%1").arg(int(message.channelIndex) + 1);
    case 4:
        return QString::number(frame.id, 16);
    case 5:
        return {};
    case 6:
        return canDirectionText(frame.kind);
    case 7:
        return canTypeText(frame.flags);
    case 8:
        return canFrameFormatText(frame.flags);
    case 9:
        return canIdFormatText(frame.flags);
    case 10:
        return int(frame.dataLength);
    case 11:
        if (frame.kind == HxVciCanKindError)
            return canErrorText(frame.data, frame.dataLength);
        // The length comes from the record, so it is capped to keep the read inside the data
        // array.
        return traceDataText(frame.data, std::min<int>(frame.dataLength, HxVciMaxCanData));
    default:
        return {};
    }
}

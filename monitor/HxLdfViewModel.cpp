/*
 * Places LIN records in the LDF trace tree and fills in their signal rows. A record's key and
 * identifier come straight from its payload, the installed index answers which identifiers are
 * accepted, and the signal rows are decoded from the model's own copy of the frames. setLdfFrames
 * derives both the index and that copy from one map, so a frame that is accepted can also be
 * looked up for decoding.
 */
#include "monitor/HxLdfViewModel.h"

#include <QBrush>
#include <algorithm>
#include <cstring>

#include "monitor/HxLinViewModel.h"

namespace {

_HxVciLinDataType linFrameOf(const _HxVciMessage& message) {
    _HxVciLinDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame;
}

} // namespace

HxLdfViewModel::HxLdfViewModel(QObject* parent, size_t queueLimit) : HxVciTraceTreeModel("LDF", parent, queueLimit) {}

const QStringList& HxLdfViewModel::headers() {
    // The last column has no title: it only takes up the rest of the width.
    static const QStringList names{"No.",  "Time",       "Device",   "Channel", "ID(hex)", "Name",
                                   "Check Type", "Msg Type", "Length", "Data",    QString()};
    return names;
}

const QStringList& HxLdfViewModel::childHeaders() const {
    static const QStringList names{QString(), "Name", "Raw Value", "Physical Value"};
    return names;
}

uint64_t HxLdfViewModel::rowKeyOf(const _HxVciMessage& message) {
    const auto frame = linFrameOf(message);
    // Device 1, channel 2, direction 0x10 and identifier 0x23 give 0x01021023, so a read and a
    // write of one identifier get separate rows.
    return uint64_t(uint32_t(message.deviceIndex) << 24 | uint32_t(message.channelIndex) << 16 |
                    uint32_t(frame.direction) << 8 | frame.id);
}

uint32_t HxLdfViewModel::identifierOf(const _HxVciMessage& message) {
    return linFrameOf(message).id;
}

void HxLdfViewModel::setLdfFrames(LdfFrameMap&& frames) {
    auto index = std::make_shared<DatabaseIndex>();
    index->reserve(size_t(frames.size()));
    // The index has to be filled before the move below gives the map away.
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        index->emplace(it.key(), DatabaseEntry{it->name, int(it->frameSignals.size())});
    m_frames = std::move(frames);
    installDatabase(std::move(index));
}

bool HxLdfViewModel::acceptsFrameId(uint8_t identifier) const {
    // Find and end must come from the same index, so it is fetched once; a new binding between two
    // fetches would mix iterators of different maps.
    const auto index = databaseIndex();
    return index->find(identifier) != index->end();
}

QVariant HxLdfViewModel::recordForeground(const Row& row) const {
    if (linFrameOf(row.message).direction > 1)
        return traceTransmitBrush();
    return {};
}

QVariant HxLdfViewModel::recordCell(const Row& row, int column) const {
    switch (column) {
    case 5:
        return row.name;
    case 10:
        return {};
    default:
        return HxLinViewModel::frameCell(row.message, column);
    }
}

bool HxLdfViewModel::decodeSignals(Row& row) {
    const auto frame = m_frames.find(uint8_t(row.identifier));
    // A frame of 3 signals needs 4 signal rows, as entry 0 is not a signal. Any other count is
    // refused, which keeps the loop below within the rows.
    if (frame == m_frames.end() || row.signalRows.size() != size_t(frame->frameSignals.size()) + 1)
        return false;
    const _HxVciLinDataType record = linFrameOf(row.message);
    // As in the DBC view: a record too short for the frame keeps this row's
    // own texts.
    if (LdfFrame::decode(record.data, std::min<uint8_t>(record.dataLength, HxVciMaxLinData), *frame) != 0)
        return false;
    size_t entry = 1;
    for (const LdfSignal& signal : frame->frameSignals) {
        auto& cells = row.signalRows[entry++].cells;
        cells[1] = cellText(signal.name);
        cells[2] = QString::number(qulonglong(signal.value));
        cells[3] = cellText(LdfSignal::valueText(signal));
    }
    return true;
}

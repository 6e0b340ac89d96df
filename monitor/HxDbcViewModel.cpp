/*
 * Decodes CAN records into a tree of messages and their signals, using a bound DBC file. Binding a
 * file yields two things: an index of names and signal counts, which the identifier check uses,
 * and the full message map, which decodeSignals() writes into. Most cells and the colours come
 * from HxCanViewModel, so both traces look alike.
 */
#include "monitor/HxDbcViewModel.h"

#include <algorithm>
#include <cstring>

#include "monitor/HxCanViewModel.h"

namespace {

_HxVciCanDataType canFrameOf(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame;
}

} // namespace

HxDbcViewModel::HxDbcViewModel(QObject* parent, size_t queueLimit) : HxVciTraceTreeModel("DBC", parent, queueLimit) {}

const QStringList& HxDbcViewModel::headers() {
    static const QStringList names{"No.", "Time", "Device", "Channel",  "ID(hex)", "Name",
                                   "Dir", "C-Type", "F-Type", "F-Format", "Length",  "Data"};
    return names;
}

const QStringList& HxDbcViewModel::childHeaders() const {
    // The first heading is blank; the others match cells 1 to 4, which decodeSignals() fills.
    static const QStringList names{QString(), "Name", "Raw Value", "Physical Value", "Unit"};
    return names;
}

// The fields start at bits 48, 40, 32 and 0, unlike in HxCanViewModel::foldKey(), so the two keys
// must not be mixed. Device 1, channel 2, kind 0, identifier 0x100 gives 0x0001020000000100.
uint64_t HxDbcViewModel::rowKeyOf(const _HxVciMessage& message) {
    const auto frame = canFrameOf(message);
    return uint64_t(message.deviceIndex) << 48 | uint64_t(message.channelIndex) << 40 | uint64_t(frame.kind) << 32 |
           uint64_t(frame.id);
}

uint32_t HxDbcViewModel::identifierOf(const _HxVciMessage& message) {
    return canFrameOf(message).id;
}

void HxDbcViewModel::setDbcDatabase(DbcMessageMap&& messages) {
    auto index = std::make_shared<DatabaseIndex>();
    index->reserve(size_t(messages.size()));
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
        index->emplace(it.key(), DatabaseEntry{it->name, int(it->signalList.size())});
    // The index must be complete before this move, as the loop above reads from `messages`. It
    // holds its own copies of the names and counts.
    m_messages = std::move(messages);
    installDatabase(std::move(index));
}

bool HxDbcViewModel::acceptsMessageId(uint32_t identifier) const {
    // Kept in a local so that find() and end() work on the same index.
    const auto index = databaseIndex();
    return index->find(identifier) != index->end();
}

QVariant HxDbcViewModel::recordForeground(const Row& row) const {
    return HxCanViewModel::frameForeground(row.message);
}

QVariant HxDbcViewModel::recordCell(const Row& row, int column) const {
    switch (column) {
    case 5:
        return row.name;
    case 8:
    case 9:
        return {}; // "F-Type" and "F-Format" stay empty: the view hides them
    default:
        return HxCanViewModel::frameCell(row.message, column);
    }
}

bool HxDbcViewModel::decodeSignals(Row& row) {
    const auto message = m_messages.find(row.identifier);
    // A row needs one entry more than the message has signals: three signals take four entries.
    // This check and the decoding come before the first cell is written, so returning false leaves
    // the row as it was.
    if (message == m_messages.end() || row.signalRows.size() != message->signalList.size() + 1)
        return false;
    const _HxVciCanDataType frame = canFrameOf(row.message);
    // Rows of other channels and kinds share the decoding copy: a frame too
    // short to decode keeps this row's own texts rather than showing values
    // another row's frame left in the copy.
    if (DbcMessage::decode(frame.data, std::min<uint8_t>(frame.dataLength, HxVciMaxCanData), *message) != 0)
        return false;
    for (size_t i = 0; i < message->signalList.size(); ++i) {
        const DbcSignal& signal = message->signalList[i];
        // Entry 0 is not a signal, so signal 0 goes to entry 1, and so on. The values are read
        // from the shared copy right after decode() filled it for this row.
        auto& cells = row.signalRows[i + 1].cells;
        cells[1] = cellText(signal.name);
        // A signed signal's raw value as the number it stands for, not its
        // bit pattern (-1170, not 2926, for a 12-bit field).
        cells[2] = signal.isSigned && !DbcSignal::isFloatType(signal)
                       ? QString::number(qlonglong(DbcSignal::signExtended(signal.rawValue, signal)))
                       : QString::number(qulonglong(signal.rawValue));
        cells[3] = cellText(DbcSignal::valueText(signal));
        cells[4] = cellText(signal.unit);
    }
    return true;
}

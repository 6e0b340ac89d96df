/*
 * Turns the texts and numbers of one send table row into a checked CAN or LIN record and then into
 * a wire frame with its key, period and delay. buildRowSendFrame picks the reader by window type;
 * the reader parses the identifier, checks it and the length against the limits of the frame kind,
 * and only then fills the record. The first failed check ends the reading with its message, and
 * the outputs are written on success only. Nothing is shared between calls.
 */
#include "monitor/send/HxVciSendRow.h"

#include <QObject>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "hxcommon/HexText.h"
#include "hxcommon/Utils.h"
#include "vci/HxVciRecordText.h"
#include "vci/HxVciWireFrame.h"

namespace {

constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
constexpr uint32_t kMaxLinId = 0x3F;
constexpr uint8_t kCanFdBit = 0x40;
constexpr uint8_t kRemoteBit = 0x02;
constexpr uint8_t kExtendedBit = 0x01;

// An empty or mistyped length reads as 0, which passes the range checks and gives a frame without
// data bytes.
uint32_t typedLength(const QString& text) {
    bool ok = false;
    const uint32_t value = text.trimmed().toUInt(&ok, 10);
    return ok ? value : 0;
}

HxVciRowError notHex(const QString& text) {
    return {QObject::tr("Invalid ID '%1'. Must be a hexadecimal number.").arg(text.trimmed())};
}

} // namespace

bool isCanFdLength(uint32_t length) {
    if (length <= 8)
        return true;
    switch (length) {
    case 12: case 16: case 20: case 24: case 32: case 48: case 64:
        return true;
    default:
        return false;
    }
}

bool parseHexIdentifier(const QString& text, uint32_t& identifier) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty())
        return false;
    // Each remaining character must be a hexadecimal digit, so a sign, an inner blank or a second
    // "0x" is refused here and not left to the number conversion.
    for (const QChar c : digits)
        if (!std::isxdigit(c.toLatin1()))
            return false;
    // A hexadecimal text too long for 32 bits is still a number: it reads as
    // the largest identifier, which every range check refuses.
    bool ok = false;
    // Sixteen digits are the most that 64 bits hold; longer text is not converted and leaves ok
    // false. "1FFFFFFFF" has nine digits and converts, but lies above 32 bits, so it also ends as
    // 0xFFFFFFFF.
    const qulonglong value = digits.size() <= 16 ? digits.toULongLong(&ok, 16) : 0;
    identifier = ok && value <= 0xFFFFFFFFull ? uint32_t(value) : 0xFFFFFFFFu;
    return true;
}

uint32_t decimalCellValue(const QString& text) {
    bool ok = false;
    const uint32_t value = text.trimmed().toUInt(&ok, 10);
    return ok ? value : 0;
}

QByteArray rowDataBytes(const QString& text, uint32_t length) {
    QByteArray bytes = Common::bytesFromHexText(text.trimmed());
    // Surplus bytes are cut from the end: "01 02 03" with length 2 gives 01 02. Shorter text is
    // not padded.
    if (uint32_t(bytes.size()) > length)
        bytes.truncate(int(length));
    return bytes;
}

QString defaultRowIdText(uint8_t windowType, int row) {
    // LIN identifiers wrap to stay within 0..63: row 62 gives "3f" and row 63 gives "0". In the
    // other tables row 63 gives "40".
    const int id = isLinWindowType(windowType) ? (row + 1) % 64 : row + 1;
    return QString::number(id, 16);
}

HxVciRowError readCanRow(const HxVciSendRowCells& cells, _HxVciCanDataType& record) {
    uint32_t identifier = 0;
    if (!parseHexIdentifier(cells.idText, identifier))
        return notHex(cells.idText);
    uint8_t flags = 0;
    // Each cell value is masked to its own bits, so an odd value in one cell cannot switch on a
    // flag that belongs to another. The checks below look at these flags and no longer at the
    // cells.
    setCanFdFlags(flags, uint8_t(cells.checkType & 0x48));
    setCanRemoteFlag(flags, uint8_t(cells.frameType & kRemoteBit));
    setCanExtendedFlag(flags, uint8_t(cells.idFormat & kExtendedBit));
    const uint32_t length = typedLength(cells.lengthText);
    const bool extended = flags & kExtendedBit;
    const bool fd = flags & kCanFdBit;
    if (extended && identifier > kMaxExtendedId)
        return {QObject::tr("Invalid Can ID for extended frame. Must be <= 0x1FFFFFFF.")};
    if (!extended && identifier > kMaxStandardId)
        return {QObject::tr("Invalid Can ID for standard frame. Must be <= 0x7FF.")};
    if (fd && (flags & kRemoteBit))
        return {QObject::tr("Invalid frame type for CANFD. CANFD has no remote frames.")};
    if (fd && length > 64)
        return {QObject::tr("Invalid DLC for CANFD. Must be <= 64.")};
    // No DLC code carries 9..11, 13..15, 17..19 ... bytes: such a frame
    // cannot exist on a bus.
    if (fd && !isCanFdLength(length))
        return {QObject::tr("Invalid DLC for CANFD. Must be 0-8, 12, 16, 20, 24, 32, 48 or 64.")};
    if (!fd && length > 8)
        return {QObject::tr("Invalid DLC for standard CAN. Must be <= 8.")};
    record = _HxVciCanDataType();
    record.id = identifier;
    record.flags = flags;
    record.dataLength = uint8_t(length);
    // The length has passed its limit by now, and rowDataBytes returns no more bytes than that, so
    // the limit also bounds the copy. With length 8 and the text "11 22", two bytes are copied
    // while dataLength stays 8.
    const QByteArray bytes = rowDataBytes(cells.dataText, length);
    std::memcpy(record.data, bytes.constData(), size_t(bytes.size()));
    return {};
}

HxVciRowError readLinRow(const HxVciSendRowCells& cells, _HxVciLinDataType& record) {
    uint32_t identifier = 0;
    if (!parseHexIdentifier(cells.idText, identifier))
        return notHex(cells.idText);
    const uint32_t length = typedLength(cells.lengthText);
    if (identifier > kMaxLinId)
        return {QObject::tr("Invalid Lin ID. Must be <= 0x3F.")};
    if (length > 8)
        return {QObject::tr("Invalid DLC for LIN. Must be <= 8.")};
    record = _HxVciLinDataType();
    record.id = uint8_t(identifier);
    record.checksumType = uint8_t(cells.checkType);
    record.messageType = uint8_t(cells.frameType);
    record.dataLength = uint8_t(length);
    const QByteArray bytes = rowDataBytes(cells.dataText, length);
    std::memcpy(record.data, bytes.constData(), size_t(bytes.size()));
    return {};
}

uint64_t sendRowKey(uint8_t windowType, int channel, int row, uint32_t identifier) {
    // An LDF row keeps its key when it changes position, because the key follows the identifier.
    // In other tables the position counts: row 4 gets 5 whatever its identifier is.
    const uint32_t last = windowType == HxVciWindowLdf ? identifier : uint32_t(row + 1);
    return Common::Utils::makeUtilsKey(windowType, uint16_t(channel), last);
}

HxVciRowError buildRowSendFrame(uint8_t windowType, int row, const HxVciSendRowCells& cells,
                                Common::SendFrame& out) {
    const uint8_t channel = uint8_t(cells.channel);
    Common::SendFrame frame;
    if (isLinWindowType(windowType)) {
        _HxVciLinDataType record;
        HxVciRowError error = readLinRow(cells, record);
        if (!error.ok())
            return error;
        frame.data = buildLinTransmitFrame(channel, record);
        frame.key = sendRowKey(windowType, channel, row, record.id);
    } else {
        _HxVciCanDataType record;
        HxVciRowError error = readCanRow(cells, record);
        if (!error.ok())
            return error;
        frame.data = buildCanTransmitFrame(channel, record);
        frame.key = sendRowKey(windowType, channel, row, record.id);
    }
    frame.periodMs = decimalCellValue(cells.periodText);
    frame.delayMs = decimalCellValue(cells.delayText);
    // Assigned last, so a refused row leaves the caller's frame as it was.
    out = std::move(frame);
    return {};
}

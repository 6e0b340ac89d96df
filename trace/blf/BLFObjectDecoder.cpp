/*
 * Turns raw BLF objects into BLFFrame values. decodeObject() resets the frame, converts the time
 * stamp and picks a decoder by the type number at offset 12; messages fill the id, flags and data,
 * while events mostly become a text description. Fields are read at fixed offsets from the
 * object's start without a bounds check, so the caller must provide objectReadSize() readable
 * bytes even for a shorter object. The stored size only limits how many payload bytes are taken.
 */
#include "trace/blf/BLFObjectDecoder.h"

#include <QLocale>
#include <algorithm>
#include <cstring>

#include "binlog/binlog.h"
#include "trace/TraceText.h"

namespace BLF {

namespace {

// objectKind(), objectReadSize() and decodeObject() each switch on these numbers, so a new type
// has to be added to all three.
enum : uint32_t {
    CanMessage = 1,
    CanError = 2,
    CanStatistic = 4,
    CanDriverError = 31,
    SystemVariable = 72,
    CanErrorExt = 73,
    CanMessage2 = 86,
    CanOverrun = 91,
    CanFdMessage = 100,
    CanFdMessage64 = 101,
    CanFdError64 = 104,
    CanSettingChanged = 129,
};

// Copies the bytes instead of casting the pointer, so the offset need not be aligned for T. The
// value is taken in the host's byte order, and the caller answers for offset + sizeof(T) being
// readable.
template <typename T>
T field(const uint8_t* object, size_t offset) {
    T value;
    std::memcpy(&value, object + offset, sizeof value);
    return value;
}

QString hex(uint64_t value) { return QString::number(value, 16); }

// Data bytes as lower-case hex pairs separated by one blank.
QString hexPairs(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

// Count of bytes the object really stores from `offset`, at most `area`.
size_t storedArea(size_t storedSize, size_t offset, size_t area) {
    // With 60 bytes stored, an area of 64 at offset 52 yields 8; with 40 stored it yields 0. The
    // comparison comes first because the unsigned subtraction would wrap to a huge count.
    return storedSize > offset ? std::min(area, storedSize - offset) : 0;
}

QByteArray dataBytes(const uint8_t* object, size_t offset, size_t count) {
    return QByteArray(reinterpret_cast<const char*>(object + offset), static_cast<int>(count));
}

// Fills the frame's data, reusing its buffer from the frame before.
void setData(BLFFrame& frame, const uint8_t* object, size_t offset, size_t count) {
    // The resize must come before the copy to make room. data() detaches a buffer that is shared,
    // so a copy of an earlier frame kept elsewhere is not overwritten.
    frame.data.resize(static_cast<int>(count));
    std::memcpy(frame.data.data(), object + offset, count);
}

// The flags of a classic or FD message byte (types 1, 86, 100).
void applyMessageFlags(BLFFrame& frame, uint8_t flags, uint32_t storedId, bool fd) {
    frame.isFd = fd;
    // Bit 31 of the stored id marks an extended id and is then masked off: 0x98FF0102 becomes
    // extended with id 0x18FF0102.
    frame.isExtended = (storedId & 0x80000000u) != 0;
    frame.id = storedId & 0x7FFFFFFFu;
    // A non-zero value in the low four bits means Tx, not just the value 1.
    frame.dir = (flags & 0x0F) ? QStringLiteral("Tx") : QStringLiteral("Rx");
    frame.isRemote = (flags & 0x80) != 0;
    frame.wu = (flags & 0x40) != 0;
    frame.nerr = (flags & 0x20) != 0;
    frame.frameType = frame.isRemote ? FrameRtr : FrameData;
}

void decodeCanMessage(const uint8_t* o, size_t stored, uint32_t type, BLFFrame& f) {
    f.channel = field<uint16_t>(o, 32);
    const uint8_t flags = o[34];
    f.dlc = o[35];
    applyMessageFlags(f, flags, field<uint32_t>(o, 36), false);
    // The DLC code can exceed the payload: a stored DLC of 15 copies at most 8 bytes, while f.dlc
    // keeps 15 for the writers. A remote frame carries no data, so its area is ignored.
    if (!f.isRemote && f.dlc > 0)
        setData(f, o, 40, std::min<size_t>(f.dlc, storedArea(stored, 40, 8)));
    // Only type 86 has these trailing fields; for type 1 they keep their initial zero.
    if (type == CanMessage2) {
        f.frameLength = field<uint32_t>(o, 48);
        f.bitCount = o[52];
    }
}

void decodeCanFdMessage(const uint8_t* o, size_t stored, BLFFrame& f) {
    f.channel = field<uint16_t>(o, 32);
    const uint8_t flags = o[34];
    f.dlc = o[35];
    f.frameLength = field<uint32_t>(o, 40);
    f.arbBitCount = o[44];
    const uint8_t fdFlags = o[45];
    const uint8_t valid = o[46];
    // EDL decides: classic frames logged on an FD channel stay classic.
    applyMessageFlags(f, flags, field<uint32_t>(o, 36), (fdFlags & 0x01) != 0);
    f.brs = (fdFlags & 0x02) != 0;
    f.esi = (fdFlags & 0x04) != 0;
    if (!f.isRemote) {
        // A non-zero valid count wins over the DLC. Without one, the DLC decides: code 13 means 32
        // bytes on an FD frame but is capped at 8 on a classic one.
        size_t count = valid ? valid : (f.isFd ? canFdLength(f.dlc) : std::min(f.dlc, 8));
        count = std::min(count, storedArea(stored, 52, 64));
        if (count > 0)
            setData(f, o, 52, count);
    }
}

// Holds the same kind of frame as type 100 in another layout: the channel is one byte, and the
// flags are a 32-bit word with other bit positions, which is why applyMessageFlags() cannot be
// used. Flags of 0x3000, for instance, mean an FD frame with brs set.
void decodeCanFdMessage64(const uint8_t* o, size_t stored, BLFFrame& f) {
    f.channel = o[32];
    f.dlc = o[33];
    const uint8_t valid = o[34];
    const uint32_t storedId = field<uint32_t>(o, 36);
    f.frameLength = field<uint32_t>(o, 40);
    const uint32_t flags = field<uint32_t>(o, 44);
    f.arbBitrate = field<uint32_t>(o, 48);
    f.dataBitrate = field<uint32_t>(o, 52);
    f.brsOffset = field<uint32_t>(o, 56);
    f.crcDelOffset = field<uint32_t>(o, 60);
    f.bitCount = field<uint16_t>(o, 64);
    f.dir = o[66] ? QStringLiteral("Tx") : QStringLiteral("Rx");
    f.crc = field<uint32_t>(o, 68);
    f.isFd = (flags & 0x1000) != 0;
    f.isExtended = (storedId & 0x80000000u) != 0;
    f.id = storedId & 0x7FFFFFFFu;
    f.isRemote = (flags & 0x10) != 0;
    f.frameType = f.isRemote ? FrameRtr : FrameData;
    f.brs = (flags & 0x2000) != 0;
    f.esi = (flags & 0x4000) != 0;
    if (!f.isRemote) {
        size_t count = valid ? valid : (f.isFd ? canFdLength(f.dlc) : std::min(f.dlc, 8));
        // Writers may store only the valid bytes: the object can be shorter.
        count = std::min(count, storedArea(stored, 72, 64));
        if (count > 0)
            setData(f, o, 72, count);
    }
}

// The id, DLC and data bytes go only into the description; f.id and f.dlc stay 0 and f.data stays
// empty.
void decodeErrorExt(const uint8_t* o, size_t stored, BLFFrame& f) {
    f.frameType = FrameError;
    f.channel = field<uint16_t>(o, 32);
    const uint32_t flags = field<uint32_t>(o, 36);
    f.dir = (flags & 0x0F) ? QStringLiteral("Tx") : QStringLiteral("Rx");
    const uint8_t code = o[40];
    const uint8_t position = o[41];
    const uint8_t dlc = o[42];
    const uint32_t length = field<uint32_t>(o, 44);
    const uint32_t id = field<uint32_t>(o, 48);
    const uint16_t codeExt = field<uint16_t>(o, 52);
    // Error frames can be a tenth of a trace: formatted into one reused
    // buffer, without a format string to parse.
    using namespace Common::TraceText;
    // One buffer for each thread, so parallel decoding does not mix texts. assign() starts the
    // text afresh, and the QString made at the end is a copy that the next call cannot change.
    static thread_local std::string text;
    text.assign("ErrorFrame Flags = 0x");
    appendHex(text, flags);
    text += " CodeExt = 0x";
    appendHex(text, codeExt);
    text += " Code = 0x";
    appendHex(text, code);
    text += " ID = 0x";
    appendHex(text, id);
    text += " DLC = ";
    appendDecimal(text, dlc);
    text += " Position = ";
    appendDecimal(text, position);
    text += " Length = ";
    appendDecimal(text, length);
    text += ' ';
    if (dlc > 0) {
        // A DLC above 8 still prints at most 8 bytes, and fewer if the object ends earlier.
        const size_t count = std::min<size_t>(dlc, storedArea(stored, 56, 8));
        text += "Data = ";
        appendHexBytes(text, o + 56, count, false);
    }
    f.description = QString::fromLatin1(text.data(), int(text.size()));
}

// The error's id and data bytes are put into the text only, while the bit rates, offsets and crc
// also go into the frame's fields.
void decodeFdError64(const uint8_t* o, size_t stored, BLFFrame& f) {
    f.frameType = FrameFdError;
    f.channel = o[32];
    f.dlc = o[33];
    const uint8_t valid = o[34];
    const uint8_t code = o[35];
    const uint16_t flags = field<uint16_t>(o, 36);
    const uint16_t codeExt = field<uint16_t>(o, 38);
    const uint16_t fdFlags = field<uint16_t>(o, 40);
    const uint32_t id = field<uint32_t>(o, 44);
    f.frameLength = field<uint32_t>(o, 48);
    f.arbBitrate = field<uint32_t>(o, 52);
    f.dataBitrate = field<uint32_t>(o, 56);
    f.brsOffset = field<uint32_t>(o, 60);
    f.crcDelOffset = field<uint32_t>(o, 64);
    f.crc = field<uint32_t>(o, 68);
    const uint16_t position = field<uint16_t>(o, 72);
    // The sense is the reverse of the other decoders: here the set bit means Rx.
    f.dir = (codeExt & 0x20) ? QStringLiteral("Rx") : QStringLiteral("Tx");
    f.brs = (fdFlags & 0x02) != 0;
    f.esi = (fdFlags & 0x04) != 0;
    // Only the valid count is used, with no fallback to the DLC, so a count of 0 prints no data.
    const size_t count = std::min<size_t>(valid, storedArea(stored, 76, 64));
    const QString data = hexPairs(dataBytes(o, 76, count));
    // The first arg() call fills %1 to %9; the second takes the lowest markers left, %10 to %18.
    // Each call must keep passing nine strings in this order, or later values land on the wrong
    // markers. codeExt is passed twice, for %2 and %5.
    f.description = QStringLiteral("%1 ErrorCode: 0x%2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15 %16 %17 %18")
                        .arg(f.dir, hex(codeExt), hex(flags), hex(code), hex(codeExt),
                             (fdFlags & 0x08) ? QStringLiteral("Data") : QStringLiteral("Arb."),
                             QString::number(position), hex(id), QString::number(f.brs ? 1 : 0))
                        .arg(QString::number(f.esi ? 1 : 0), hex(f.dlc), QString::number(count), data,
                             QString::number(f.frameLength), hex(fdFlags), hex(f.crc), hex(f.arbBitrate),
                             hex(f.dataBitrate));
}

void decodeDriverError(const uint8_t* o, BLFFrame& f) {
    f.frameType = FrameDriverError;
    f.channel = field<uint16_t>(o, 32);
    const uint8_t txErrors = o[34];
    const uint8_t rxErrors = o[35];
    const uint32_t code = field<uint32_t>(o, 36);
    // Stays empty when both counters are zero, so the description then ends after "ErrorCount: ".
    QString counts;
    if (txErrors || rxErrors)
        counts = QStringLiteral("TxErr: %1 RxErr: %2").arg(txErrors).arg(rxErrors);
    f.description = QStringLiteral("DriverError: ErrorCode:0x%1 ErrorCount: %2").arg(hex(code), counts);
}

void decodeSetting(const uint8_t* o, BLFFrame& f) {
    f.frameType = FrameSetting;
    f.channel = field<uint16_t>(o, 32);
    const uint8_t changeType = o[34];
    const uint32_t arb = field<uint32_t>(o, 36);
    const uint32_t data = field<uint32_t>(o, 40);
    // For a non-zero change type the two stored words appear in hex in the text and also,
    // unconverted, in the bit rate fields. Otherwise those fields stay 0.
    if (changeType) {
        f.description = QStringLiteral("BitTimingChanged ArbSettings : %1 DataSettings %2").arg(hex(arb), hex(data));
        f.arbBitrate = arb;
        f.dataBitrate = data;
    } else {
        f.description = QStringLiteral("CAN reseted");
    }
}

// The object holds pointers to its name and value rather than the bytes themselves, so that memory
// must still be alive during this call. The description copies what it needs. The name is read up
// to its terminating zero, whereas reads of the value are limited by dataLength.
void decodeSystemVariable(const uint8_t* o, BLFFrame& f) {
    f.frameType = FrameSysVar;
    f.channel = 0;
    const uint32_t valueType = field<uint32_t>(o, 32);
    const uint32_t dataLength = field<uint32_t>(o, 52);
    const char* name = nullptr;
    const uint8_t* data = nullptr;
    std::memcpy(&name, o + binlog::kSystemVariableNameOffset, sizeof name);
    std::memcpy(&data, o + binlog::kSystemVariableDataOffset, sizeof data);
    auto value = [&]() -> QString {
        // Values shorter than their type reads are taken as zero.
        switch (valueType) {
        case 1:
            // Four significant digits are kept: 3.14159 becomes 3.142 and 12345.6 becomes
            // 1.235e+04.
            if (data && dataLength >= sizeof(double))
                return QString::number(field<double>(data, 0), 'g', 4);
            return QStringLiteral("0");
        case 2:
            return hex(data && dataLength >= 4 ? field<uint32_t>(data, 0) : 0);
        case 3: {
            // Text ends at its first zero byte or at dataLength, whichever comes first, so it need
            // not be terminated.
            const QString text = data ? QString::fromUtf8(reinterpret_cast<const char*>(data),
                                                          static_cast<int>(qstrnlen(reinterpret_cast<const char*>(data), dataLength)))
                                      : QString();
            return text.isEmpty() ? QStringLiteral("\"\"") : text;
        }
        case 6:
            return hex(data && dataLength >= 8 ? field<uint64_t>(data, 0) : 0);
        default:
            return QStringLiteral("0");
        }
    };
    // The three strings go into a single arg() call so that a marker such as %3 inside the
    // variable's name is not replaced in turn.
    f.description = QStringLiteral("SV: %1 %2 = %3")
                        .arg(QString::number(valueType), name ? QString::fromUtf8(name) : QString(), value());
}

void decodeStatistic(const uint8_t* o, BLFFrame& f) {
    f.frameType = FrameStatistic;
    f.channel = field<uint16_t>(o, 32);
    int16_t load = field<int16_t>(o, 34);
    // The bit pattern 0x8000 is not taken as a load and is shown as zero.
    if (static_cast<uint16_t>(load) == 0x8000)
        load = 0;
    // The load is in hundredths of a percent: 507 gives 5 and 07, printed as 5.07%; the padding to
    // two digits keeps it from reading 5.7%. The counters are not read in offset order: R comes
    // from 44 and XD from 40.
    f.description = QStringLiteral("Statistic: D %1 R %2 XD %3 XR %4 E %5 O %6 B %7.%8%")
                        .arg(field<uint32_t>(o, 36))
                        .arg(field<uint32_t>(o, 44))
                        .arg(field<uint32_t>(o, 40))
                        .arg(field<uint32_t>(o, 48))
                        .arg(field<uint32_t>(o, 52))
                        .arg(field<uint32_t>(o, 56))
                        .arg(load / 100)
                        .arg(std::abs(load % 100), 2, 10, QLatin1Char('0'));
}

} // namespace

// Codes up to 8 are the length itself, and above that the steps grow: 9 is 12 bytes and 13 is 32.
// Values outside the table are clamped, negative ones to 0 and those above 15 to 64.
int canFdLength(int dlc) {
    static const int lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    if (dlc <= 0)
        return 0;
    return dlc > 15 ? 64 : lengths[dlc];
}

// Handled has to match the cases in decodeObject(), or objects would be passed on without being
// decoded.
ObjectKind objectKind(uint32_t type) {
    switch (type) {
    case CanMessage: case CanMessage2: case CanFdMessage: case CanFdMessage64: case CanError: case CanErrorExt:
    case CanFdError64: case CanDriverError: case CanOverrun: case CanSettingChanged: case SystemVariable:
    case CanStatistic:
        return ObjectKind::Handled;
    case 6: case 7: case 8: case 9: case 65: case 115: case 118: case 119:
        return ObjectKind::SkippedSilently;
    default:
        return ObjectKind::Unhandled;
    }
}

// Each plain number covers the furthest byte its decoder reads; type 101, for example, reads up to
// 72 + 64 = 136 of its 144. Raise it when a decoder reads further. A result of 0 means the type
// has no decoder.
size_t objectReadSize(uint32_t type) {
    switch (type) {
    case CanMessage: case CanMessage2: return 56;
    case CanFdMessage: return 120;
    case CanFdMessage64: return 144;
    case CanError: return 40;
    case CanErrorExt: return 64;
    case CanFdError64: return 152;
    case CanDriverError: return 40;
    case CanOverrun: return 40;
    case CanSettingChanged: return 48;
    case SystemVariable: return binlog::kSystemVariableSize;
    case CanStatistic: return 64;
    default: return 0;
    }
}

// Gives seconds: a stamp of 150000 is 1.5 s with the flag set, and 1500000000 is 1.5 s without it.
double objectTime(const uint8_t* object) {
    const uint32_t flags = field<uint32_t>(object, 16);
    const uint64_t stamp = field<uint64_t>(object, 24);
    // Time unit flag 1: tens of microseconds; otherwise nanoseconds.
    if (flags & binlog::kTimeTenMicroseconds)
        return static_cast<double>(stamp) * 1e-5;
    return static_cast<double>(stamp) * 1e-9;
}

// Tests the same FD bits as the decoders without decoding the frame. The type is read before the
// size is looked at, so at least 16 bytes must be present; a message too short to hold its flags
// counts as not FD.
bool isFdObject(const uint8_t* object, size_t bytes) {
    const uint32_t type = field<uint32_t>(object, 12);
    if (type == CanFdMessage && bytes > 45)
        return (object[45] & 0x01) != 0;
    if (type == CanFdMessage64 && bytes >= 48)
        return (field<uint32_t>(object, 44) & 0x1000) != 0;
    return false;
}

BLFFrame decodeObject(const uint8_t* o, size_t storedSize) {
    BLFFrame f;
    decodeObject(o, storedSize, f);
    return f;
}

// The frame can be reused from call to call, which spares an allocation for each object. The
// buffer is moved out before the reset because assigning a new BLFFrame would discard it.
void decodeObject(const uint8_t* o, size_t storedSize, BLFFrame& f) {
    // Every field back to its initial value; the data buffer's capacity stays.
    QByteArray data = std::move(f.data);
    f = BLFFrame();
    data.resize(0);
    f.data = std::move(data);
    f.time = objectTime(o);
    const uint32_t type = field<uint32_t>(o, 12);
    switch (type) {
    case CanMessage:
    case CanMessage2:
        decodeCanMessage(o, storedSize, type, f);
        break;
    case CanFdMessage:
        decodeCanFdMessage(o, storedSize, f);
        break;
    case CanFdMessage64:
        decodeCanFdMessage64(o, storedSize, f);
        break;
    case CanError:
        f.frameType = FrameError;
        f.channel = field<uint16_t>(o, 32);
        f.dir = QStringLiteral("Rx");
        f.description = QStringLiteral("ErrorFrame");
        break;
    case CanErrorExt:
        decodeErrorExt(o, storedSize, f);
        break;
    case CanFdError64:
        decodeFdError64(o, storedSize, f);
        break;
    case CanDriverError:
        decodeDriverError(o, f);
        break;
    // The channel is at offset 36 here, not at 32 as in the other objects that store one.
    case CanOverrun:
        f.frameType = FrameOverload;
        f.channel = field<uint16_t>(o, 36);
        f.description = QStringLiteral("Reception overrun - messages are lost");
        break;
    case CanSettingChanged:
        decodeSetting(o, f);
        break;
    case SystemVariable:
        decodeSystemVariable(o, f);
        break;
    case CanStatistic:
        decodeStatistic(o, f);
        break;
    // An unknown type leaves a frame with only its time set, and its frameType is FrameData, so it
    // would pass for an empty data frame. Callers need to filter with objectKind() first.
    default:
        break;
    }
}

} // namespace BLF

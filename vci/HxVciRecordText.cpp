/*
 * Turns the raw flag, type and direction bytes of CAN and LIN records into display text, and
 * writes chosen CAN flags back into the byte. The CAN functions share one flags byte: bit 0 is the
 * extended id, bit 1 the remote frame, and the bits of FdMask tell the FD variant. The functions
 * keep no state, and values they don't know get a fallback text instead of failing.
 */
#include "vci/HxVciRecordText.h"

namespace {
constexpr uint8_t FdMask = 0x48;
constexpr uint8_t FdOnly = 0x40;
constexpr uint8_t FdWithBrs = 0x48;
} // namespace

QString canTypeText(uint8_t flags) {
    // Other bits are masked off first, so an extended FD frame with flags 0x49 still matches 0x48
    // and reads "CANFDBRS".
    switch (flags & FdMask) {
    case FdOnly:
        return QStringLiteral("CANFD");
    case FdWithBrs:
        return QStringLiteral("CANFDBRS");
    default:
        return QStringLiteral("CAN"); // a bit-rate switch without FD is plain CAN
    }
}

QString canDirectionText(uint8_t kind) {
    switch (kind) {
    case 1:
        return QStringLiteral("Tx");
    case 2:
        return QStringLiteral("Rx");
    // Everything except 1 and 2 counts as an error record, 0 included.
    default:
        return QStringLiteral("Err");
    }
}

QString canIdFormatText(uint8_t flags) {
    return (flags & 0x01) ? QStringLiteral("Extend") : QStringLiteral("Standard");
}

QString canFrameFormatText(uint8_t flags) {
    return (flags & 0x02) ? QStringLiteral("Remote") : QStringLiteral("Data");
}

QString canErrorText(const uint8_t* data, uint8_t length) {
    // The code is exactly four bytes; a null pointer or another length is answered before data is
    // read.
    if (!data || length != 4)
        return QStringLiteral("Unknown error");
    // The lowest byte comes first: 00 01 00 00 gives 0x100, "Put element in full FIFO". The casts
    // keep the shift by 24 out of the sign bit of an int.
    const uint32_t code = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                          uint32_t(data[3]) << 24;
    // Compares the whole value, not single bits. A code with two bits set, such as 0x3, matches no
    // case and is shown as "Unknown error code: 0x3".
    switch (code) {
    case 0x0: return QStringLiteral("No error");
    case 0x1: return QStringLiteral("Timeout error");
    case 0x2: return QStringLiteral("Peripheral not initialized");
    case 0x4: return QStringLiteral("Peripheral not ready");
    case 0x8: return QStringLiteral("Peripheral not started");
    case 0x10: return QStringLiteral("Mode not supported");
    case 0x20: return QStringLiteral("Parameter error");
    case 0x40: return QStringLiteral("Pending operation");
    case 0x80: return QStringLiteral("Message RAM Access Failure");
    case 0x100: return QStringLiteral("Put element in full FIFO");
    case 0x200: return QStringLiteral("Global Time Error : Synchronization deviation exceeded limit");
    case 0x400: return QStringLiteral("Tx Count Underflow : Less Tx trigger than expected in one matrix cycle");
    case 0x800: return QStringLiteral("Tx Count Overflow : More Tx trigger than expected in one matrix cycle");
    case 0x1000: return QStringLiteral("Scheduling error 1");
    case 0x2000: return QStringLiteral("Scheduling error 2");
    case 0x8000: return QStringLiteral("No system startup due to missing reference message");
    case 0x10000: return QStringLiteral("Missing reference message");
    case 0x20000: return QStringLiteral("Application watchdog not served in time");
    case 0x40000: return QStringLiteral("Error found in trigger list");
    case 0x400000: return QStringLiteral("Overflow of CAN Error Logging Counter");
    case 0x4000000: return QStringLiteral("Message RAM Watchdog event occurred");
    case 0x8000000: return QStringLiteral("Protocol Error in Arbitration Phase (Nominal Bit Time is used)");
    case 0x10000000: return QStringLiteral("Protocol Error in Data Phase (Data Bit Time is used)");
    case 0x20000000: return QStringLiteral("Access to Reserved Address");
    default:
        return QStringLiteral("Unknown error code: 0x%1").arg(QString::number(code, 16).toUpper());
    }
}

// value is ORed in as it is, so it must be 0 or 0x01; any other bit would change a neighbouring
// flag.
void setCanExtendedFlag(uint8_t& flags, uint8_t value) {
    flags = uint8_t((flags & ~0x01) | value);
}

// value must be 0 or 0x02, already in position: passing 1 would set the extended flag instead.
void setCanRemoteFlag(uint8_t& flags, uint8_t value) {
    flags = uint8_t((flags & ~0x02) | value);
}

// value must be 0, 0x40 or 0x48. Both bits are cleared first, so flags 0x4B with value 0 become
// 0x03 and keep the extended and remote bits.
void setCanFdFlags(uint8_t& flags, uint8_t value) {
    flags = uint8_t((flags & ~FdMask) | value);
}

QString linChecksumTypeText(uint8_t type) {
    return type == 1 ? QStringLiteral("Enhanced") : QStringLiteral("Standard");
}

QString linDirectionText(uint8_t direction) {
    // 0 and 1 are the reading directions, 0x10 and 0x11 the writing ones, in line with
    // linMessageTypeText().
    return direction > 1 ? QStringLiteral("Tx") : QStringLiteral("Rx");
}

// Types 2 and 4 share one text, so the type cannot be recovered from it. 10 has no case and reads
// "Unknown".
QString linEventTypeText(int type) {
    switch (type) {
    case 1: return QStringLiteral("Head&Resp");
    case 2: return QStringLiteral("Header");
    case 3: return QStringLiteral("Response");
    case 4: return QStringLiteral("Header");
    case 5: return QStringLiteral("Break");
    case 6: return QStringLiteral("Sync");
    case 7: return QStringLiteral("PID");
    case 8: return QStringLiteral("Data");
    case 9: return QStringLiteral("Check");
    case 11: return QStringLiteral("Wake Up");
    case 12: return QStringLiteral("Clear");
    default: return QStringLiteral("Unknown");
    }
}

QString linMessageTypeText(uint8_t type, uint8_t direction) {
    // The type decides first, as these five texts ignore the direction. Any other type is named by
    // direction alone: type 3 with 0x11 gives "Slave Write".
    switch (type) {
    case 5: return QStringLiteral("Break");
    case 6: return QStringLiteral("Sync");
    case 7: return QStringLiteral("PID");
    case 11: return QStringLiteral("Wake Up");
    case 12: return QStringLiteral("Clear");
    default: break;
    }
    switch (direction) {
    case 0x01: return QStringLiteral("Slave Read");
    case 0x10: return QStringLiteral("Master Write");
    case 0x11: return QStringLiteral("Slave Write");
    default: return QStringLiteral("Master Read");
    }
}

// Keys and texts must stay in step with linChecksumTypeText().
std::map<int, QString> linChecksumTypeItems() {
    return {{0, QStringLiteral("Standard")}, {1, QStringLiteral("Enhanced")}};
}

// A subset of the types in linEventTypeText(), with the same texts. Type 4 is not offered, so
// "Header" appears once, and the map yields the items in key order.
std::map<int, QString> linMessageTypeItems() {
    return {{1, QStringLiteral("Head&Resp")},
            {2, QStringLiteral("Header")},
            {3, QStringLiteral("Response")},
            {11, QStringLiteral("Wake Up")},
            {12, QStringLiteral("Clear")}};
}

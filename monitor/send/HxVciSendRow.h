#pragma once
// One row of a send table as plain values, and its reading into a CAN or LIN
// record and a timed send frame. The table widget copies its cells into a
// HxVciSendRowCells; everything here is free of widgets so the checks and
// the bytes that reach the bus can be tested headless.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "hxcommon/SendFrame.h"
#include "vci/HxVciTypes.h"

struct HxVciSendRowCells {
    bool checked = false;
    bool hasChannelList = true; // false when the channel cell holds no list
    int channel = 0;            // 0-based, the data of the channel list's current item
    QString idText;             // hexadecimal, no prefix
    QString periodText = QStringLiteral("1000");
    QString delayText = QStringLiteral("50");
    int checkType = 0;  // CAN: FD bits 0x00/0x40/0x48; LIN: checksum type 0/1
    int frameType = 0;  // CAN: remote bit 0/2; LIN: message type
    int idFormat = 0;   // CAN: extended bit 0/1
    QString lengthText = QStringLiteral("8");
    QString dataText;   // the data bytes as hexadecimal text
};

// Result of reading a row: empty error text when the row is sound.
struct HxVciRowError {
    QString text;
    bool ok() const { return text.isEmpty(); }
};

// The lengths a CAN FD frame can carry (DLC 0..15).
bool isCanFdLength(uint32_t length);

// Identifier text as hexadecimal ("7ff", "0x7FF"); false for anything else,
// which must never become identifier 0, the bus's highest priority.
bool parseHexIdentifier(const QString& text, uint32_t& identifier);
// Period and delay cells: decimal, 0 when not a number.
uint32_t decimalCellValue(const QString& text);
// Every hexadecimal digit pair of the text, at most `length` bytes.
QByteArray rowDataBytes(const QString& text, uint32_t length);

// Identifier of the row-th new row (0-based): row + 1 in CAN and DBC tables,
// (row + 1) modulo 64 in LIN and LDF tables, lower-case hexadecimal.
QString defaultRowIdText(uint8_t windowType, int row);

// Checks in the order the user reads them and fills the record on success.
HxVciRowError readCanRow(const HxVciSendRowCells& cells, _HxVciCanDataType& record);
HxVciRowError readLinRow(const HxVciSendRowCells& cells, _HxVciLinDataType& record);

// The send-frame key of a row: (window type, channel, row + 1); in LDF
// tables (17, channel, LIN identifier), the key a schedule table gives the
// same frame. Periodic sending adds the window's owner byte (bits 40..47).
uint64_t sendRowKey(uint8_t windowType, int channel, int row, uint32_t identifier);

// Row -> checked record -> wire frame with key, period and delay. The
// channel must be known to be usable; the caller checks it first.
HxVciRowError buildRowSendFrame(uint8_t windowType, int row, const HxVciSendRowCells& cells,
                                Common::SendFrame& out);

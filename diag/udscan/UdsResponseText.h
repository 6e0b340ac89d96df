#pragma once
// Pieces of the UDS tool's Tx/Rx log lines and the numeric part of
// data-identifier decoding, as plain functions the worker calls.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "diag/udscan/PduDefinitions.h"

namespace UdsResponseText {

// Bytes as upper-case hex pairs separated by one space: "22 F1 90".
QString hexText(const QByteArray& bytes);

// "" for a physical exchange (0), else " from 0x7E8" (at least three digits).
QString responderSuffix(uint32_t sourceAddress);

// The raw bits of one DID parameter, read bit by bit so fields of any
// alignment up to 64 bits come out whole. Little-endian: bit 0 is the least
// significant bit of the first data byte; big-endian: bit 0 is the most
// significant bit of the first byte and numbers grow towards the least
// significant bit. Nothing when a position is negative or any bit lies past
// the data; 0 for a length outside 1..64 that still lies within the data.
std::optional<uint64_t> extractBits(const QByteArray& data, int64_t startBit, int64_t bitLength, bool bigEndian);

// raw × factor + offset as the log shows it (10 significant digits, "NaN").
// Signed fields are sign-extended; a 64-bit unsigned field stays unsigned.
QString numericValueText(uint64_t raw, int64_t bitLength, bool isSigned, double factor, double offset);

// The text of a failed exchange or a negative answer; NRC names come from
// the catalogue's 0x7F category. sourceAddress 0 = physical exchange.
// `detail`, when not empty, follows the reason (the key library loader's
// text, for example).
QString formatErrorResponse(int code, const QByteArray& request, const QByteArray& response, uint32_t sourceAddress,
                            const PduDefinitionStore& catalogue, const QString& detail = QString());
// The text of a positive answer, with the DID decoding when it applies.
QString formatPositiveResponse(const QByteArray& request, const QByteArray& response, uint32_t sourceAddress,
                               const PduDefinitionStore& catalogue);
// The decoded lines of one data identifier (data after the identifier).
QString decodeDidParameters(const QByteArray& data, const PduDefinition& definition);

} // namespace UdsResponseText

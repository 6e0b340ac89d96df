/*
 * Turns UDS answers into log text. Both formatters begin with a time stamp and add the raw bytes
 * if there are any, then whatever the catalogue knows: the meaning of a negative response code or
 * the parameters of a data identifier. Decoding runs from formatPositiveResponse through
 * decodeDidParameters, which adds one line per parameter, down to extractBits and numericValueText
 * for numbers. A missing catalogue entry costs only the explanation, not the line itself.
 */
#include "diag/udscan/UdsResponseText.h"

#include <QStringList>
#include <QTime>
#include <cmath>

#include "diag/uds/UdsResultCodes.h"

namespace UdsResponseText {

QString hexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Address 0 stands for an answer without a named responder and adds nothing. 0x12 becomes " from
// 0x012", while addresses longer than three digits are kept whole.
QString responderSuffix(uint32_t sourceAddress) {
    if (sourceAddress == 0)
        return QString();
    return QStringLiteral(" from 0x%1").arg(QString::number(sourceAddress, 16).toUpper().rightJustified(3, QLatin1Char('0')));
}

// The start bit is counted from the top of each byte for big-endian fields and from the bottom for
// little-endian ones. With data 12 34, start 4 and length 8, big-endian gives 0x23 and
// little-endian 0x41. Nullopt means the field does not fit the data; a length of 0 or above 64
// that does fit gives 0.
std::optional<uint64_t> extractBits(const QByteArray& data, int64_t startBit, int64_t bitLength, bool bigEndian) {
    if (startBit < 0 || bitLength < 0)
        return std::nullopt;
    const int64_t size = data.size();
    const int64_t startByte = startBit / 8;
    if (startByte + (bitLength + 7) / 8 > size)
        return std::nullopt;
    if (bitLength < 1 || bitLength > 64)
        return uint64_t(0);
    // The byte check above ignores the offset within the first byte. In 2 bytes, start 12 with
    // length 8 passes it, yet the last bit is 19, in a third byte.
    if ((startBit + bitLength - 1) / 8 >= size)
        return std::nullopt;
    uint64_t value = 0;
    for (int64_t i = 0; i < bitLength; ++i) {
        const int64_t position = startBit + i;
        const auto byte = uint8_t(data[int(position / 8)]);
        if (bigEndian) {
            // The first bit read is the most significant one.
            value = (value << 1) | ((byte >> (7 - position % 8)) & 1u);
        } else {
            // Widened before the shift, since i can reach 63.
            value |= uint64_t((byte >> (position % 8)) & 1u) << i;
        }
    }
    return value;
}

QString numericValueText(uint64_t raw, int64_t bitLength, bool isSigned, double factor, double offset) {
    double number;
    // Sign extension fills the bits above the field with ones: raw 0xFF of length 8 becomes -1.
    // Length 64 has its own branch because shifting a 64-bit value by 64 is undefined.
    if (isSigned && bitLength >= 1 && bitLength < 64 && (raw >> (bitLength - 1)) & 1u)
        number = double(int64_t(raw | (~uint64_t(0) << bitLength)));
    else if (isSigned && bitLength == 64)
        number = double(int64_t(raw));
    else
        number = double(raw);
    const double value = number * factor + offset;
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Ten significant digits show any unscaled 32-bit value exactly; longer numbers are rounded
    // and may switch to exponent form.
    return QString::number(value, 'g', 10);
}

namespace {

QString timeStamp() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")); }

// Returns null if either the category or the id is absent. The pointer refers into the catalogue,
// so it is valid only as long as the catalogue is.
const PduDefinition* findDefinition(const PduDefinitionStore& catalogue, uint16_t category, uint64_t id) {
    const auto it = catalogue.find(category);
    if (it == catalogue.end())
        return nullptr;
    const auto item = it->second.constFind(id);
    return item == it->second.constEnd() ? nullptr : &item.value();
}

const QString kOutOfBounds = QStringLiteral("[Data out of bounds]");

QString parameterLine(const QByteArray& data, const PduParameter& parameter, const QString& prefix) {
    const int64_t start = parameter.startBit;
    const int64_t length = parameter.bitLength;
    const QString head = prefix + parameter.name + QStringLiteral(": ");
    switch (parameter.dataType) {
    case PduUnsigned:
    case PduSigned: {
        const auto raw = extractBits(data, start, length, parameter.endianness == 1);
        if (!raw)
            return head + kOutOfBounds;
        return head + numericValueText(*raw, length, parameter.dataType == PduSigned, parameter.factor,
                                       parameter.offset) +
               QLatin1Char(' ') + parameter.unit;
    }
    case PduAscii:
    case PduHexString:
    case PduBcd: {
        // Negative or past-end positions are out of bounds for every type.
        if (start < 0 || length < 0 || start / 8 >= data.size())
            return head + kOutOfBounds;
        // Text, hex and BCD fields work in whole bytes, so odd bits are dropped: start 12 with
        // length 20 reads 2 bytes from byte 1.
        const int64_t startByte = start / 8;
        const int64_t count = length / 8;
        if (parameter.dataType == PduAscii) {
            // Text is cut to the bytes present, whereas hex and BCD must fit completely. With 10
            // bytes of data, a 4-byte field at byte 8 shows 2 characters as text but is out of
            // bounds as hex.
            const QByteArray bytes = data.mid(int(startByte), int(std::min<int64_t>(count, data.size() - startByte)));
            return head + QLatin1Char('"') + QString::fromLatin1(bytes) + QLatin1Char('"');
        }
        if (startByte + count > data.size())
            return head + kOutOfBounds;
        const QString hex = hexText(data.mid(int(startByte), int(count)));
        return head + hex + (parameter.dataType == PduBcd ? QStringLiteral(" (BCD)") : QString());
    }
    default:
        return QString();
    }
}

} // namespace

// Expects the data without the service byte and identifier, so start bit 0 lies in the first data
// byte. The last parameter gets the closing branch sign.
QString decodeDidParameters(const QByteArray& data, const PduDefinition& definition) {
    QStringList lines;
    lines << QStringLiteral("  \u2514\u2500 ") + definition.text +
                 (definition.description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(definition.description));
    if (definition.parameters) {
        const auto& parameters = *definition.parameters;
        for (size_t i = 0; i < parameters.size(); ++i) {
            const QString prefix = i + 1 == parameters.size() ? QStringLiteral("    \u2514\u2500 ")
                                                              : QStringLiteral("    \u251C\u2500 ");
            lines << parameterLine(data, parameters[i], prefix);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString formatErrorResponse(int code, const QByteArray& request, const QByteArray& response, uint32_t sourceAddress,
                            const PduDefinitionStore& catalogue, const QString& detail) {
    Q_UNUSED(request);
    QString reason;
    // Only a complete three-byte 7F answer has its code looked up: 7F 22 31 gives NRC 0x31. Other
    // failures use the text of the result code.
    if (code == vci::uds::UDS_ERR_NEGATIVE_RESPONSE && response.size() == 3 && uint8_t(response[0]) == 0x7F) {
        const uint8_t nrc = uint8_t(response[2]);
        const PduDefinition* definition = findDefinition(catalogue, kPduCategoryNrcs, nrc);
        reason = QStringLiteral("Negative Response (NRC 0x%1 - %2)")
                     .arg(QString::number(nrc, 16).toUpper(), definition ? definition->text : QStringLiteral("Unknown NRC"));
    } else {
        reason = QString::fromLatin1(vci::uds::resultCodeToString(code));
    }
    if (!detail.isEmpty())
        reason += QStringLiteral(" (") + detail + QLatin1Char(')');
    const QString suffix = responderSuffix(sourceAddress);
    if (response.isEmpty())
        return QStringLiteral("[%1] Error%2: %3").arg(timeStamp(), suffix, reason);
    return QStringLiteral("[%1] Rx%2: %3").arg(timeStamp(), suffix, hexText(response)) +
           QStringLiteral("\n  \u2514\u2500 Error: ") + reason;
}

QString formatPositiveResponse(const QByteArray& request, const QByteArray& response, uint32_t sourceAddress,
                               const PduDefinitionStore& catalogue) {
    QString text = QStringLiteral("[%1] Rx%2: %3").arg(timeStamp(), responderSuffix(sourceAddress), hexText(response));
    const bool readByIdentifier = !request.isEmpty() && uint8_t(request[0]) == 0x22;
    // A physical answer is decoded only if its request was a 0x22 read. Functional answers arrive
    // here without their request, so a nonzero source address is accepted in its place.
    if (response.size() > 2 && uint8_t(response[0]) == 0x62 && (readByIdentifier || sourceAddress != 0)) {
        // The identifier is big-endian: 62 F1 90 gives 0xF190, and the parameters are read from
        // the fourth byte on.
        const uint64_t did = uint64_t(uint8_t(response[1])) << 8 | uint8_t(response[2]);
        if (const PduDefinition* definition = findDefinition(catalogue, kPduCategoryDids, did))
            text += QLatin1Char('\n') + decodeDidParameters(response.mid(3), *definition);
    }
    return text;
}

} // namespace UdsResponseText

#include "diag/udscan/UdsResponseText.h"

#include <cmath>

namespace UdsResponseText {

QString hexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString responderSuffix(uint32_t sourceAddress) {
    if (sourceAddress == 0)
        return QString();
    return QStringLiteral(" from 0x%1").arg(QString::number(sourceAddress, 16).toUpper().rightJustified(3, QLatin1Char('0')));
}

std::optional<uint64_t> extractBits(const QByteArray& data, int64_t startBit, int64_t bitLength, bool bigEndian) {
    if (startBit < 0 || bitLength < 0)
        return std::nullopt;
    const int64_t size = data.size();
    const int64_t startByte = startBit / 8;
    if (startByte + (bitLength + 7) / 8 > size)
        return std::nullopt;
    if (bitLength < 1 || bitLength > 64)
        return uint64_t(0);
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
            value |= uint64_t((byte >> (position % 8)) & 1u) << i;
        }
    }
    return value;
}

QString numericValueText(uint64_t raw, int64_t bitLength, bool isSigned, double factor, double offset) {
    double number;
    if (isSigned && bitLength >= 1 && bitLength < 64 && (raw >> (bitLength - 1)) & 1u)
        number = double(int64_t(raw | (~uint64_t(0) << bitLength)));
    else if (isSigned && bitLength == 64)
        number = double(int64_t(raw));
    else
        number = double(raw);
    const double value = number * factor + offset;
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return QString::number(value, 'g', 10);
}

} // namespace UdsResponseText

/*
 * Turns bytes into hexadecimal text and typed text back into bytes, ignoring whatever is not a
 * digit.
 */
#include "hxcommon/HexText.h"

namespace Common {

QString hexBytesText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

QByteArray bytesFromHexText(const QString& text) {
    QByteArray digits;
    digits.reserve(text.size());
    for (const QChar c : text)
        if (isxdigit(c.unicode()) && c.unicode() < 128)
            digits.append(char(c.unicode()));
    // For 1, 2, 3 the zero goes in at index 2.
    if (digits.size() % 2)
        digits.insert(digits.size() - 1, '0');
    return QByteArray::fromHex(digits);
}

} // namespace Common

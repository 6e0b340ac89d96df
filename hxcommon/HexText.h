#pragma once
// Data bytes as the editors show them: upper-case hexadecimal bytes
// separated by single spaces ("01 A2 00 FF").

#include <QByteArray>
#include <QString>

namespace Common {

QString hexBytesText(const QByteArray& bytes);
// Every hexadecimal digit of the text, paired from the start; other
// characters (spaces, separators) are skipped. A lone last digit is the low
// nibble of a last byte ("1 2 3" gives 12 03).
QByteArray bytesFromHexText(const QString& text);

} // namespace Common

/*
 * Converts the request list between JSON text, table rows and batch steps. Both readers share one
 * array parser but differ in strictness: the table reader skips elements it cannot use and keeps
 * the PDU text unchecked, while the batch reader decodes the hex and rejects the whole list at the
 * first bad PDU. A wait time that is present but not whole, such as 2.5, becomes 0 in the table
 * and 100 in a batch.
 */
#include "diag/udscan/UdsRequestListFormat.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "diag/udscan/UdsTables.h"

namespace {

// Malformed JSON yields a null document, so it ends in nullopt just like valid JSON whose top
// level is not an array.
std::optional<QJsonArray> parseArray(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

// A JSON number that is a whole number fitting an int.
std::optional<int> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined; 2.5 and 3e9 both fail here.
    if (std::trunc(number) != number || number < double(INT32_MIN) || number > double(INT32_MAX))
        return std::nullopt;
    return int(number);
}

} // namespace

// Counts every character that is not white space, hex or not, so "zz" passes as even; the batch
// reader catches it by its missing bytes instead.
bool hasOddHexDigitCount(const QString& text) {
    int digits = 0;
    for (const QChar c : text)
        if (!c.isSpace())
            ++digits;
    return digits % 2 != 0;
}

QString oddHexDigitsMessage() {
    return QCoreApplication::translate("UdsCanWindow", "Hex PDU must have an even number of characters.");
}

QString serializeUdsRequestRows(const QVector<UdsRequestRow>& rows) {
    QJsonArray array;
    for (const UdsRequestRow& row : rows) {
        QJsonObject object;
        object.insert(QStringLiteral("name"), row.name);
        object.insert(QStringLiteral("pdu"), row.pdu);
        bool ok = false;
        const int wait = row.waitTime.trimmed().toInt(&ok, 10);
        object.insert(QStringLiteral("waitTime"), ok ? wait : 0);
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QVector<UdsRequestRow>> parseUdsRequestRows(const QString& text, int limit) {
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QJsonArray> array = parseArray(text);
    if (!array)
        return std::nullopt;
    QVector<UdsRequestRow> rows;
    for (const QJsonValue& value : *array) {
        // The limit counts accepted rows, so skipped elements do not use it up.
        if (rows.size() >= limit)
            break;
        const QJsonObject object = value.toObject();
        if (!value.isObject() || !object.contains(QStringLiteral("pdu")))
            continue;
        UdsRequestRow row;
        row.pdu = object.value(QStringLiteral("pdu")).toString();
        row.name = object.contains(QStringLiteral("name")) ? object.value(QStringLiteral("name")).toString()
                                                           : lookupUdsRequestName(row.pdu);
        if (object.contains(QStringLiteral("waitTime")))
            row.waitTime = QString::number(wholeNumber(object.value(QStringLiteral("waitTime"))).value_or(0));
        else
            row.waitTime = QStringLiteral("1000");
        rows.push_back(row);
    }
    return rows;
}

UdsBatchList parseUdsBatchRequests(const QString& text) {
    UdsBatchList list;
    const std::optional<QJsonArray> array = parseArray(text);
    if (!array) {
        list.error = UdsBatchList::NotAnArray;
        return list;
    }
    if (array->isEmpty()) {
        list.error = UdsBatchList::Empty;
        return list;
    }
    int line = 0;
    for (const QJsonValue& value : *array) {
        ++line;
        const QJsonObject object = value.toObject();
        UdsBatchRequest request;
        request.name = object.value(QStringLiteral("name")).toString();
        const QString pduText = object.value(QStringLiteral("pdu")).toString();
        request.pdu = QByteArray::fromHex(pduText.toUtf8());
        // fromHex skips characters that are not hex digits, so "xyz" decodes to nothing and is
        // reported as InvalidPdu although its count is odd as well. "22F" does yield bytes and is
        // reported as OddHexDigits.
        const bool noByte = !pduText.isEmpty() && request.pdu.isEmpty();
        if (noByte || hasOddHexDigitCount(pduText)) {
            list.error = noByte ? UdsBatchList::InvalidPdu : UdsBatchList::OddHexDigits;
            list.invalidName = request.name;
            list.invalidLine = line;
            // Drops the steps already read, so a failed list never leaves a partial batch behind.
            list.requests.clear();
            return list;
        }
        request.waitTime = std::max(0, wholeNumber(object.value(QStringLiteral("waitTime"))).value_or(100));
        list.requests.push_back(request);
    }
    return list;
}

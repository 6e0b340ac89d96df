#pragma once
// The saved request list of the UDS-on-CAN tool as JSON text: one compact
// array of {"name", "pdu", "waitTime"} objects, the form the configuration
// keeps, exported files hold and the batch runner reads. The table and the
// batch runner read it by different rules, both kept here.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

// A hex text whose digits (blanks aside) cannot pair up: "22 F1 9" would
// otherwise be read as 02 2F 19. Every hex entry refuses it with
// oddHexDigitsMessage(), the direct send's words.
bool hasOddHexDigitCount(const QString& text);
QString oddHexDigitsMessage();

// One row of the request list table as its cells show it.
struct UdsRequestRow {
    QString name;
    QString pdu;
    QString waitTime; // decimal milliseconds as typed
};

constexpr int kUdsRequestListLimit = 1000;

// Compact UTF-8 JSON array; a time that is not a decimal integer writes 0.
QString serializeUdsRequestRows(const QVector<UdsRequestRow>& rows);
// The rows of a stored or imported list for the table: nothing when the text
// is empty or not a JSON array; elements without "pdu" are skipped, a
// missing name is looked up from the PDU, a missing time reads "1000"; at
// most `limit` rows.
std::optional<QVector<UdsRequestRow>> parseUdsRequestRows(const QString& text, int limit = kUdsRequestListLimit);

// One step of a batch run.
struct UdsBatchRequest {
    QString name;
    QByteArray pdu;
    int waitTime = 100; // milliseconds after this request's result
};

struct UdsBatchList {
    enum Error { None, NotAnArray, Empty, InvalidPdu, OddHexDigits };
    Error error = None;
    QString invalidName; // the element whose PDU held no hex byte, or an odd number of digits
    int invalidLine = 0; // its 1-based position in the list
    QVector<UdsBatchRequest> requests;
};

// The batch runner's reading: a missing or fractional wait time gives 100 ms,
// a negative one 0 (a timer cannot wait less); a PDU text without any hex
// byte or with an odd number of digits fails the whole list, an empty one is
// an empty request.
UdsBatchList parseUdsBatchRequests(const QString& text);

#pragma once
// The UDS vocabulary of the UDS-on-CAN tool: display names of request PDUs
// by their leading hex digits, and the standard negative response codes with
// a name and a one-sentence description each. Both tables are built once on
// first use and only read afterwards, so any thread may read them.

#include <QMap>
#include <QString>
#include <cstdint>
#include <map>

struct NrcInfo {
    QString name;
    QString description;
};

// Key (upper-case hex digits, no spaces) -> display name.
const QMap<QString, QString>& udsRequestNameTable();
// NRC -> name and description, in ascending code order.
const std::map<uint8_t, NrcInfo>& standardNrcTable();

// The name of the longest table key that begins the request's hex text
// (spaces removed, upper-cased); "Unnamed Request" for an empty text,
// "Custom Request" when no key matches.
QString lookupUdsRequestName(const QString& pduHex);

#pragma once
// Small plain records of a DBC database. They check nothing themselves: the
// parser validates what goes into them.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <vector>

struct DbcAttributeValue {
    QString name;
    QString value; // as written, without surrounding quotes
};

struct DbcNode {
    QString name;
    QString comment;
    std::vector<DbcAttributeValue> attributes;
    uint8_t j1939SourceAddress = 255;
    QByteArray j1939Addresses;
    bool j1939AddressClaimed = false;
};

struct DbcValueTable {
    QString name;
    QMap<int32_t, QString> entries;
};

struct DbcAttributeDefinition {
    QString name;
    QString objectType; // empty for a network attribute, else "BU_", "BO_", "SG_", ...
    QString valueType;  // "INT", "HEX", "FLOAT", "STRING", "ENUM" or as written
    QVariant minimum;
    QVariant maximum;
    QVariant defaultValue;
    QStringList enumValues;
};

struct DbcSignalValueType {
    uint32_t messageId = 0; // as written
    QString signalName;
    uint8_t type = 0;
};

struct DbcSignalMultiplexValue {
    uint32_t messageId = 0; // as written
    QString signalName;
    QString multiplexorName;
    QString rangesText;
};

struct DbcJ1939Info {
    uint8_t priority = 0;
    uint32_t pgn = 0;
    uint8_t sourceAddress = 0;
    uint8_t destinationAddress = 0;
    uint8_t pduKind = 0;
    uint8_t reserved = 0;
    bool pduFormatEF = false;
};

#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "dbc/DbcRecords.h"

// One SG_ signal and its codec. The codec functions are static and take the
// record they work on, so callers holding copies (views, plots, send tables)
// use them the same way as the database does.
struct DbcSignal {
    QString name;
    uint8_t valueType = 0; // 0 integer, 1 IEEE float, 2 IEEE double
    bool isMultiplexor = false;
    bool isMultiplexed = false;
    int32_t muxValue = -1;
    uint16_t startBit = 0; // DBC numbering, as written
    uint16_t size = 0;     // bits
    bool bigEndian = false;
    bool isSigned = false;
    double factor = 1.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    // Current raw value; a float keeps its bit pattern in the low 32 bits.
    uint64_t rawValue = 0;
    QString unit;
    QStringList receivers;
    QMap<int32_t, QString> valueDescriptions;
    QString comment;
    std::vector<DbcAttributeValue> attributes;

    static double rawToPhysical(const DbcSignal& signal);
    // Never undefined: NaN and values beyond the raw type saturate, so the
    // range checks can reject them.
    static uint64_t physicalToRaw(double physical, const DbcSignal& signal);
    // Reads the field (never beyond `length` bytes) and stores it as rawValue.
    static uint64_t decode(const uint8_t* data, uint8_t length, DbcSignal& signal);
    static QString valueText(const DbcSignal& signal);
    static bool isFloatType(const DbcSignal& signal);
    static bool isPhysicalInRange(double physical, const DbcSignal& signal);
    static bool isRawInRange(uint64_t raw, const DbcSignal& signal);
    // The raw value as a signed integer when the signal is signed (sign
    // extended from its top bit), otherwise unchanged.
    static int64_t signExtended(uint64_t raw, const DbcSignal& signal);
};

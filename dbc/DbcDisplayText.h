#pragma once
// User-facing texts of DBC records: the send type name and the rich-text
// tooltips of a message and a signal. Every text that comes from a file is
// HTML-escaped, so markup characters in names or comments show as written.

#include <QString>
#include <cstdint>

struct DbcMessage;
struct DbcSignal;

QString dbcSendTypeName(const DbcMessage& message);
QString buildDbcMessageTooltip(const DbcMessage& message);
QString buildDbcSignalTooltip(const DbcSignal& signal);

// The raw value a value description stands for. Descriptions are keyed by
// 32-bit integers; a negative key of a signed integer signal means that
// value's bit pattern in the signal's size (-1 on 8 bits is 0xFF), the form
// DbcSignal::valueText shows. Any other key is read as unsigned 32-bit.
uint64_t dbcValueDescriptionRaw(int32_t key, const DbcSignal& signal);

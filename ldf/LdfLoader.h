#pragma once
// Picks the parser class for a file by its protocol version and loads a file
// into a caller's LdfData.

#include <QObject>
#include <QString>

#include "ldf/LdfData.h"
#include "ldf/LdfParser.h"

// A new parser owned by the caller, or null when the file cannot be read or
// declares no protocol version.
Common::LdfParser* createLdfParser(const QString& path, const QString& encoding, QObject* parent = nullptr);
// Parser for a detected protocol (J2602, ISO 17987 or the LIN 2.x reader).
Common::LdfParser* createLdfParserForVersion(uint32_t version, QObject* parent = nullptr);

// True and `data` replaced on success; `data` unchanged on failure.
bool loadLdfData(LdfData& data, const QString& path, const QString& encoding);

#pragma once

#include <QMap>
#include <QString>
#include <cstdint>

#include "dbc/DbcMessage.h"

// Independent copies of the normal messages of one file, by identifier
// (ordered, so lists built from it are stable).
using DbcMessageMap = QMap<uint32_t, DbcMessage>;

// Loads the file, sorts each message's signals by start bit and copies the
// normal messages; empty when the load fails.
DbcMessageMap loadDbcMessageMap(const QString& filePath, const QString& encoding);

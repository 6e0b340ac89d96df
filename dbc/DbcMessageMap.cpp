/*
 * Turns a DBC file into messages keyed by identifier; where two share one, the later in the file
 * stays.
 */
#include "dbc/DbcMessageMap.h"

#include "dbc/DbcParser.h"

DbcMessageMap loadDbcMessageMap(const QString& filePath, const QString& encoding) {
    DbcMessageMap map;
    Common::DbcParser parser;
    if (!parser.load(filePath, encoding))
        return map;
    parser.sortSignalsByStartBit();
    for (const DbcMessage& message : parser.database().messages)
        map.insert(message.id, message);
    return map;
}

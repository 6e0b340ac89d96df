#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "dbc/DbcMessage.h"
#include "dbc/DbcRecords.h"
#include "dbc/DbcSignal.h"

// The contents of one DBC file. The two lookups point into this object's own
// lists, so a database cannot be copied (a copy would point into the
// original); moving keeps the element storage and thus stays valid.
class DbcDatabase {
public:
    using SignalsByName = QHash<QString, DbcSignal*>;

    DbcDatabase() = default;
    DbcDatabase(const DbcDatabase&) = delete;
    DbcDatabase& operator=(const DbcDatabase&) = delete;
    DbcDatabase(DbcDatabase&&) = default;
    DbcDatabase& operator=(DbcDatabase&&) = default;

    QString version;
    QStringList newSymbols;
    std::vector<DbcValueTable> valueTables;
    std::vector<DbcNode> nodes;
    std::vector<DbcMessage> messages;
    std::vector<DbcMessage> specialMessages;
    QStringList networkComments;
    std::vector<DbcAttributeDefinition> attributeDefinitions;
    std::vector<DbcAttributeValue> networkAttributes;
    std::vector<DbcSignalValueType> signalValueTypes;
    std::vector<DbcSignalMultiplexValue> signalMultiplexValues;
    QHash<uint32_t, DbcMessage*> messageById;
    QHash<uint32_t, SignalsByName> signalByMessageAndName;

    void clear();
    // Duplicate signal names of normal messages are reported unless asked not to.
    void rebuildLookups(bool reportDuplicates = true);
    DbcMessage* findMessage(uint32_t id) const;
    DbcSignal* findSignal(uint32_t messageId, const QString& signalName) const;
};

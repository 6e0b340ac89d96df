#pragma once

#include <QString>
#include <vector>

#include "dbc/DbcDatabase.h"

// Refuses an empty list and duplicate identifiers (false, reason in `report`);
// duplicate signal names inside one message only add lines to the report.
bool checkDbcMessagesForExport(const std::vector<DbcMessage>& messages, QString& report);

// Turns a database into DBC text that our parser reads back to the same model.
class DbcWriter {
public:
    explicit DbcWriter(const DbcDatabase& database) : m_database(database) {}

    QString generate() const;
    // Written through a temporary file: a failed write leaves any existing
    // file untouched.
    bool saveToFile(const QString& filePath, const QString& encoding) const;

    // Identifier as a DBC file writes it: bit 31 marks an extended frame.
    static uint32_t writtenId(const DbcMessage& message);
    static QString signalLine(const DbcSignal& signal, bool placeholderWithoutReceivers);

private:
    const DbcAttributeDefinition* definitionFor(const QString& name, const QString& objectType) const;
    QString attributeValueText(const DbcAttributeValue& attribute, const QString& objectType) const;
    QString defaultText(const DbcAttributeDefinition& definition) const;

    const DbcDatabase& m_database;
};

#pragma once

#include <QString>
#include <vector>

#include "dbc/DbcDatabase.h"

// Refuses an empty list and duplicate identifiers (false, reason in `report`);
// duplicate signal names inside one message only add lines to the report.
bool checkDbcMessagesForExport(const std::vector<DbcMessage>& messages, QString& report);

// Turns a database into DBC text that our parser reads back to the same model.
// Names are written as read, a leading digit included. A name that a DBC
// token cannot hold (empty, a blank, a quote, a "%" in it) would not read
// back: the writer then writes nothing, and `error()` names the object.
class DbcWriter {
public:
    explicit DbcWriter(const DbcDatabase& database) : m_database(database) {}

    // The file's text; empty when a name cannot be written (see error()).
    QString generate() const;
    // Written through a temporary file: a failed write leaves any existing
    // file untouched. False with the reason in error().
    bool saveToFile(const QString& filePath, const QString& encoding) const;
    // Why the last generate or saveToFile wrote nothing; empty after success.
    const QString& error() const { return m_error; }

    // The first name of the database a DBC file cannot hold (see
    // DbcText::isTokenName; node names must be identifiers), described with
    // its object ("signal \"a b\" of message M (100)"); empty when all can.
    static QString invalidName(const DbcDatabase& database);
    // The same for one message and its signals.
    static QString invalidName(const DbcMessage& message);

    // Identifier as a DBC file writes it: bit 31 marks an extended frame.
    static uint32_t writtenId(const DbcMessage& message);
    static QString signalLine(const DbcSignal& signal, bool placeholderWithoutReceivers);
    // A message header; a message no node sends names Vector__XXX, since
    // other readers refuse a header without its transmitter.
    static QString headerLine(const DbcMessage& message);

private:
    const DbcAttributeDefinition* definitionFor(const QString& name, const QString& objectType) const;
    QString attributeValueText(const DbcAttributeValue& attribute, const QString& objectType) const;
    QString defaultText(const DbcAttributeDefinition& definition) const;

    const DbcDatabase& m_database;
    mutable QString m_error;
};

/*
 * Checks a database for names a DBC file cannot carry, renders it as DBC text and writes that text
 * to disk in a chosen encoding. saveToFile calls generate, which first runs invalidName over the
 * database and returns an empty string at the first bad name, before any text is built. Otherwise
 * the sections follow in a fixed order, with special messages ahead of ordinary ones. Comments,
 * attributes and value descriptions refer to a message by writtenId, the number its BO_ line
 * carries. m_error keeps the reason of a failure and is cleared once the names pass.
 */
#include "dbc/DbcWriter.h"
#include "hxcommon/AtomicFile.h"

#include <QSet>
#include <QTextCodec>
#include <algorithm>
#include <cmath>

#include "common/log/HxLog.h"
#include "dbc/DbcText.h"

namespace {

// A blank encoding and a name Qt has no codec for both end at the locale's codec, so an unknown
// encoding is not reported as an error.
QTextCodec* codecOrLocale(const QString& encoding) {
    QTextCodec* codec = nullptr;
    if (!encoding.trimmed().isEmpty())
        codec = QTextCodec::codecForName(encoding.trimmed().toLatin1());
    return codec ? codec : QTextCodec::codecForLocale();
}

} // namespace

// Only an empty list or a repeated message id makes this false. Repeated signal names are added to
// the report, one line each, and the result stays true, so a caller has to read the report even on
// success. The report is not cleared here, and a repeated id replaces whatever it held.
bool checkDbcMessagesForExport(const std::vector<DbcMessage>& messages, QString& report) {
    if (messages.empty()) {
        report = QStringLiteral("The current file dbc message is empty");
        return false;
    }
    QSet<uint32_t> seenIds;
    for (const DbcMessage& message : messages) {
        if (seenIds.contains(message.id)) {
            report = QStringLiteral("Duplicate message ID found: 0x%1").arg(message.id & 0x1FFFFFFFu, 0, 16);
            return false;
        }
        seenIds.insert(message.id);
        // A new set for each message: two messages may each have a signal of the same name, but
        // one message may not have it twice.
        QSet<QString> seenNames;
        for (const DbcSignal& signal : message.signalList) {
            if (seenNames.contains(signal.name))
                report += QStringLiteral("Duplicate signal name found: %1\n").arg(signal.name);
            seenNames.insert(signal.name);
        }
    }
    return true;
}

namespace {

// Both texts go into one arg() call, which fills the markers in a single pass, so a bad name such
// as "a%1" is quoted as it stands. The message's own name is added by a later, chained call;
// invalidName has already found it to be a token, without "%", when it passes a message here.
QString describedName(const QString& kind, const QString& name, const DbcMessage* message = nullptr) {
    QString text = QStringLiteral("%1 \"%2\"").arg(kind, name);
    if (message)
        text += QStringLiteral(" of message %1 (%2)").arg(message->name).arg(message->id);
    return text;
}

// A value written without quotes reads back as itself when it is one word:
// not empty, no blank, quote, ";" or comment mark in it.
bool readsBackBare(const QString& value) {
    return !value.isEmpty()
        && std::none_of(value.begin(), value.end(),
                        [](QChar c) { return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char(';'); })
        && !value.contains(QLatin1String("//")) && !value.contains(QLatin1String("/*"));
}

// A value as stored, in quotes where it would not read back bare: the
// reader takes a quoted number for the number it holds.
QString storedText(const QString& value) {
    return readsBackBare(value) ? value : DbcText::quoted(value);
}

// An ENUM value of digits reads back the same bare where it names none of
// the values, or names the one at its own index ("1" of "0","1"); one that
// names a value elsewhere ("1" of "1","0") reads back as that name only in
// quotes: bare, it is the index of another.
bool readsBackAsIndex(const QString& value, const QStringList& names) {
    const bool digits = !value.isEmpty()
        && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (!digits)
        return false;
    const int named = names.indexOf(value);
    // indexOf gives the first value with exactly this spelling. The limit of nine digits keeps
    // toInt within range (999999999 fits an int); a longer run of digits that names a value is
    // therefore treated as a name and quoted. Digits that name nothing, such as "12" in a list of
    // two, pass as a bare index.
    return named < 0 || (value.size() <= 9 && value.toInt() == named);
}

// A node's name as a transmitter or receiver: the reader ends a node list and
// a signal's receivers at a statement word ("FILTER", "CAT_"), so such a node
// would come back as stray text or as no receiver at all.
bool isNodeToken(const QString& name) {
    return DbcText::isTokenName(name) && !DbcText::isStatementWord(QStringRef(&name));
}

QString statementWordNote(const QString& name) {
    return DbcText::isStatementWord(QStringRef(&name)) ? QStringLiteral(", a statement word") : QString();
}

} // namespace

// Returns a description of the first name that would break the message's statements, or an empty
// string when there is none. The message's own name is tested first because the later descriptions
// quote it.
QString DbcWriter::invalidName(const DbcMessage& message) {
    if (!DbcText::isTokenName(message.name))
        return describedName(QStringLiteral("message"), message.name) + QStringLiteral(" (%1)").arg(message.id);
    // An empty transmitter is accepted, since headerLine writes a placeholder for it. An empty
    // entry in transmitterList or among the receivers is refused, because isTokenName is false for
    // an empty name.
    if (!message.transmitter.isEmpty() && !isNodeToken(message.transmitter))
        return describedName(QStringLiteral("transmitter"), message.transmitter, &message)
            + statementWordNote(message.transmitter);
    for (const QString& node : message.transmitterList)
        if (!isNodeToken(node))
            return describedName(QStringLiteral("transmitter"), node, &message) + statementWordNote(node);
    for (const DbcSignal& signal : message.signalList) {
        if (!DbcText::isTokenName(signal.name))
            return describedName(QStringLiteral("signal"), signal.name, &message);
        for (const QString& receiver : signal.receivers)
            if (!isNodeToken(receiver))
                return describedName(QStringLiteral("receiver"), receiver, &message)
                    + QStringLiteral(", signal %1").arg(signal.name) + statementWordNote(receiver);
    }
    return QString();
}

// Covers the names that generate writes outside quotes for nodes, value tables, messages, signals
// and the statements that refer to signals. Attribute names are not tested here.
QString DbcWriter::invalidName(const DbcDatabase& database) {
    // The reader keeps only identifiers in the node list: a node that begins
    // with a digit would not come back, nor one named by a statement word.
    for (const DbcNode& node : database.nodes)
        if (!DbcText::isIdentifier(node.name) || DbcText::isStatementWord(QStringRef(&node.name)))
            return describedName(QStringLiteral("node"), node.name) + statementWordNote(node.name);
    for (const DbcValueTable& table : database.valueTables)
        if (!DbcText::isTokenName(table.name))
            return describedName(QStringLiteral("value table"), table.name);
    // The list holds pointers, so the two message vectors are walked without being copied.
    for (const auto* list : {&database.specialMessages, &database.messages})
        for (const DbcMessage& message : *list) {
            const QString invalid = invalidName(message);
            if (!invalid.isEmpty())
                return invalid;
        }
    // These statements hold their own copy of a signal name, not a link to a signal, so the check
    // of the messages above does not cover them.
    for (const DbcSignalValueType& valueType : database.signalValueTypes)
        if (!DbcText::isTokenName(valueType.signalName))
            return describedName(QStringLiteral("signal"), valueType.signalName)
                + QStringLiteral(" of a value type statement (message %1)").arg(valueType.messageId);
    for (const DbcSignalMultiplexValue& value : database.signalMultiplexValues)
        for (const QString& name : {value.signalName, value.multiplexorName})
            if (!DbcText::isTokenName(name))
                return describedName(QStringLiteral("signal"), name)
                    + QStringLiteral(" of a multiplexing statement (message %1)").arg(value.messageId);
    return QString();
}

// Bit 31 of the written number marks an extended frame: id 0x123 is written as 291 when standard
// and as 2147483939 (0x80000123) when extended. Each line that refers to a message from its
// DbcMessage has to use this number, or it would point to a different one than the BO_ line.
uint32_t DbcWriter::writtenId(const DbcMessage& message) {
    return message.extended ? (message.id | 0x80000000u) : message.id;
}

// The arg() calls are chained, so a "%1" inside the name would be filled by a later call. generate
// comes here only after invalidName has passed the names, and a token holds no "%".
QString DbcWriter::headerLine(const DbcMessage& message) {
    return QStringLiteral("BO_ %1 %2: %3 %4")
        .arg(writtenId(message))
        .arg(message.name)
        .arg(message.size)
        .arg(message.transmitter.isEmpty() ? QStringLiteral("Vector__XXX") : message.transmitter);
}

QString DbcWriter::signalLine(const DbcSignal& signal, bool placeholderWithoutReceivers) {
    QString line = QStringLiteral(" SG_ ") + signal.name;
    // The multiplexing word follows the name: " m3" for a signal present at multiplexor value 3, "
    // M" for a multiplexor, and " m3M" for one that is both.
    if (signal.isMultiplexed)
        line += QStringLiteral(" m%1").arg(signal.muxValue) + (signal.isMultiplexor ? QStringLiteral("M") : QString());
    else if (signal.isMultiplexor)
        line += QStringLiteral(" M");
    // Receivers are joined by commas without blanks. When there are none and no placeholder is
    // asked for, the line ends with the blank after the unit.
    QString receivers = signal.receivers.join(QLatin1Char(','));
    if (receivers.isEmpty() && placeholderWithoutReceivers)
        receivers = QStringLiteral("Vector__XXX");
    // For start bit 8, 16 bits, little-endian, unsigned, factor 0.1 and unit "%", this gives " :
    // 8|16@1+ (0.1,0) [0|100] "%" Vector__XXX" with limits 0 and 100 and no receivers. The last
    // six values share one arg() call, so a unit holding "%" or "%5" is not searched for markers;
    // chaining the unit separately would let the receivers land in it.
    line += QStringLiteral(" : %1|%2@%3%4 (%5,%6) [%7|%8] %9 %10")
                .arg(signal.startBit)
                .arg(signal.size)
                .arg(signal.bigEndian ? QLatin1Char('0') : QLatin1Char('1'))
                .arg(signal.isSigned ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(DbcText::formatNumber(signal.factor), DbcText::formatNumber(signal.offset),
                     DbcText::formatNumber(signal.minimum), DbcText::formatNumber(signal.maximum),
                     DbcText::quoted(signal.unit), receivers);
    return line;
}

// One attribute name may be defined for several object types. The definition for the asked type
// wins wherever it stands in the list; failing that, the first one of that name serves, and
// nullptr means the name is not defined at all. The pointer leads into m_database and is valid
// only while that list is unchanged.
const DbcAttributeDefinition* DbcWriter::definitionFor(const QString& name, const QString& objectType) const {
    const DbcAttributeDefinition* byName = nullptr;
    for (const DbcAttributeDefinition& definition : m_database.attributeDefinitions) {
        if (definition.name != name)
            continue;
        if (definition.objectType == objectType)
            return &definition;
        if (!byName)
            byName = &definition;
    }
    return byName;
}

// For an ENUM of "Cyclic","OnEvent", a message's value "1" is written bare, its value "Cyclic" in
// quotes, and a node's value "1" in quotes. An attribute without a definition has an empty type
// and goes through storedText, as INT and FLOAT values do.
QString DbcWriter::attributeValueText(const DbcAttributeValue& attribute, const QString& objectType) const {
    const DbcAttributeDefinition* definition = definitionFor(attribute.name, objectType);
    const QString type = definition ? definition->valueType : QString();
    // Texts must be quoted (blanks, ";" and quotes would otherwise break the
    // statement); network and node ENUM values are quoted as well, message and
    // signal ENUM values (frame formats, send types) stay bare indices; any
    // other (a name, digits or not) reads back as itself only in quotes.
    const bool isEnum = type == QLatin1String("ENUM");
    // isEnum is true only when a definition was found, and it is tested first, so definition is
    // not null where enumValues is read.
    const bool bareIndex = isEnum && !objectType.isEmpty() && objectType != QLatin1String("BU_")
        && readsBackAsIndex(attribute.value, definition->enumValues);
    const bool quote = type == QLatin1String("STRING") || (isEnum && !bareIndex);
    return quote ? DbcText::quoted(attribute.value) : storedText(attribute.value);
}

// Unlike an attribute value, an ENUM default is quoted even when it is all digits. A FLOAT "0.5"
// becomes 0.500000.
QString DbcWriter::defaultText(const DbcAttributeDefinition& definition) const {
    const QString value = definition.defaultValue.toString();
    const QString& type = definition.valueType;
    if (type == QLatin1String("STRING") || type == QLatin1String("ENUM"))
        return DbcText::quoted(value);
    if (type == QLatin1String("FLOAT")) {
        bool converted = false;
        const double number = value.trimmed().toDouble(&converted);
        // Six decimals unless that would change the value (1e-07 is not 0).
        const QString fixed = QString::number(number, 'f', 6);
        // For 1e-07 the six decimals read "0.000000", which converts back to 0 and not to the
        // number, so formatNumber supplies "1e-07". A text that is not a number, or not a finite
        // one, falls through to storedText.
        if (converted && std::isfinite(number))
            return fixed.toDouble() == number ? fixed : DbcText::formatNumber(number);
    }
    // Any other default as the file wrote it, as attribute values are: a
    // conversion would respell an INT "007" or a FLOAT "NaN".
    return storedText(value);
}

// An empty result means failure and nothing else, because a successful one begins with the VERSION
// line even for an empty database. saveToFile relies on this.
QString DbcWriter::generate() const {
    const DbcDatabase& db = m_database;
    const QString invalid = invalidName(db);
    if (!invalid.isEmpty()) {
        m_error = QStringLiteral("Not a valid DBC identifier, nothing written: %1").arg(invalid);
        logError("{}", m_error.toStdString());
        return QString();
    }
    // Cleared only once the names have passed, so an earlier failure is not reported after a good
    // run.
    m_error.clear();
    QString out;
    out.reserve(64 * 1024);
    const QLatin1Char nl('\n');

    out += QStringLiteral("VERSION ") + DbcText::quoted(db.version) + nl + nl;

    out += QStringLiteral("NS_ :") + nl;
    for (const QString& symbol : db.newSymbols)
        out += QLatin1Char('\t') + symbol + nl;
    out += nl;

    out += QStringLiteral("BS_:") + nl + nl;

    out += QStringLiteral("BU_:");
    for (const DbcNode& node : db.nodes)
        out += QLatin1Char(' ') + node.name;
    out += nl + QString(nl);

    // A table of two entries becomes VAL_TABLE_ Gear 0 "P" 1 "R" ; and an empty one VAL_TABLE_
    // Gear ; with the name alone. The text is the last argument filled in, so a "%" in it is left
    // alone.
    for (const DbcValueTable& table : db.valueTables) {
        out += QStringLiteral("VAL_TABLE_ %1 ").arg(table.name);
        for (auto it = table.entries.constBegin(); it != table.entries.constEnd(); ++it)
            out += QStringLiteral("%1 %2 ").arg(it.key()).arg(DbcText::quoted(it.value()));
        out += QStringLiteral(";") + nl;
    }
    out += nl;

    // The true passed to signalLine asks for the placeholder receiver, so a signal without
    // receivers still has a word after its unit.
    auto writeMessages = [&](const std::vector<DbcMessage>& list) {
        for (const DbcMessage& message : list) {
            out += headerLine(message) + nl;
            for (const DbcSignal& signal : message.signalList)
                out += signalLine(signal, true) + nl;
            out += nl;
        }
    };
    writeMessages(db.specialMessages);
    writeMessages(db.messages);
    // Further transmitters (BO_TX_BU_), after the last message body.
    bool anyTransmitters = false;
    // Only messages with a non-empty list get a line, for example BO_TX_BU_ 291 : A,B; for id
    // 0x123. The names in it were tested by invalidName, since a statement word would end the list
    // early when read.
    for (const auto* list : {&db.specialMessages, &db.messages})
        for (const DbcMessage& message : *list)
            if (!message.transmitterList.isEmpty()) {
                out += QStringLiteral("BO_TX_BU_ %1 : %2;").arg(writtenId(message)).arg(message.transmitterList.join(QLatin1Char(',')))
                    + nl;
                anyTransmitters = true;
            }
    if (anyTransmitters)
        out += nl;
    out += nl;

    // A comment without an object word belongs to the network as a whole. Line breaks within a
    // comment are written as they are, since quoting escapes only quotes and backslashes.
    for (const QString& comment : db.networkComments)
        out += QStringLiteral("CM_ ") + DbcText::quoted(comment) + QStringLiteral(";") + nl;
    for (const DbcNode& node : db.nodes)
        if (!node.comment.isEmpty())
            out += QStringLiteral("CM_ BU_ %1 %2;").arg(node.name, DbcText::quoted(node.comment)) + nl;
    // The signal's name and comment are filled in by one arg() call, so a comment such as "50%2"
    // comes through unchanged.
    auto writeComments = [&](const std::vector<DbcMessage>& list) {
        for (const DbcMessage& message : list) {
            const uint32_t id = writtenId(message);
            if (!message.comment.isEmpty())
                out += QStringLiteral("CM_ BO_ %1 %2;").arg(id).arg(DbcText::quoted(message.comment)) + nl;
            for (const DbcSignal& signal : message.signalList)
                if (!signal.comment.isEmpty())
                    out += QStringLiteral("CM_ SG_ %1 %2 %3;").arg(id).arg(signal.name, DbcText::quoted(signal.comment))
                        + nl;
        }
    };
    writeComments(db.specialMessages);
    writeComments(db.messages);
    out += nl;

    // The object word is left out for a network attribute, whose objectType is empty. What follows
    // the type depends on it: two limits for INT, FLOAT and HEX, the quoted values separated by
    // commas for ENUM, and nothing for others such as STRING, which leaves a blank before the
    // semicolon.
    for (const DbcAttributeDefinition& definition : db.attributeDefinitions) {
        out += QStringLiteral("BA_DEF_ ");
        if (!definition.objectType.isEmpty())
            out += definition.objectType + QLatin1Char(' ');
        out += QLatin1Char('"') + definition.name + QStringLiteral("\" ") + definition.valueType + QLatin1Char(' ');
        const QString& type = definition.valueType;
        if (type == QLatin1String("INT") || type == QLatin1String("FLOAT") || type == QLatin1String("HEX")) {
            out += definition.minimum.toString() + QLatin1Char(' ') + definition.maximum.toString();
        } else if (type == QLatin1String("ENUM")) {
            QStringList values;
            // The order of the values must be kept, because a bare ENUM value elsewhere in the
            // file is an index into this list.
            for (const QString& value : definition.enumValues)
                values.append(DbcText::quoted(value));
            out += values.join(QLatin1Char(','));
        }
        out += QStringLiteral(";") + nl;
    }
    out += nl;

    // An invalid variant means that no default was given, and no line is written. A default that
    // is an empty text is valid and comes out as a pair of quotes.
    for (const DbcAttributeDefinition& definition : db.attributeDefinitions)
        if (definition.defaultValue.isValid())
            out += QStringLiteral("BA_DEF_DEF_ \"%1\" %2;").arg(definition.name, defaultText(definition)) + nl;
    out += nl;

    // The empty object type makes attributeValueText look for a network definition first and put
    // ENUM values in quotes.
    for (const DbcAttributeValue& attribute : db.networkAttributes)
        out += QStringLiteral("BA_ \"%1\" %2;").arg(DbcText::escape(attribute.name),
                                                     attributeValueText(attribute, QString()))
            + nl;
    // In this and the following loops, the object word in the line and the type given to
    // attributeValueText must be the same, since the type decides which definition applies and
    // whether an ENUM value is quoted.
    for (const DbcNode& node : db.nodes)
        for (const DbcAttributeValue& attribute : node.attributes)
            out += QStringLiteral("BA_ \"%1\" BU_ %2 %3;")
                       .arg(attribute.name, node.name, attributeValueText(attribute, QStringLiteral("BU_")))
                + nl;
    auto writeAttributes = [&](const std::vector<DbcMessage>& list) {
        for (const DbcMessage& message : list) {
            const uint32_t id = writtenId(message);
            for (const DbcAttributeValue& attribute : message.attributes)
                out += QStringLiteral("BA_ \"%1\" BO_ %2 %3;")
                           .arg(attribute.name)
                           .arg(id)
                           .arg(attributeValueText(attribute, QStringLiteral("BO_")))
                    + nl;
            for (const DbcSignal& signal : message.signalList)
                for (const DbcAttributeValue& attribute : signal.attributes)
                    out += QStringLiteral("BA_ \"%1\" SG_ %2 %3 %4;")
                               .arg(attribute.name)
                               .arg(id)
                               .arg(signal.name, attributeValueText(attribute, QStringLiteral("SG_")))
                        + nl;
        }
    };
    writeAttributes(db.specialMessages);
    writeAttributes(db.messages);
    out += nl;

    // A signal without descriptions is passed over. One with two gives, for message id 0x123, VAL_
    // 291 Gear 0 "P" 1 "R"; on a single line.
    auto writeDescriptions = [&](const std::vector<DbcMessage>& list) {
        for (const DbcMessage& message : list) {
            for (const DbcSignal& signal : message.signalList) {
                if (signal.valueDescriptions.isEmpty())
                    continue;
                out += QStringLiteral("VAL_ %1 %2").arg(writtenId(message)).arg(signal.name);
                for (auto it = signal.valueDescriptions.constBegin(); it != signal.valueDescriptions.constEnd(); ++it)
                    out += QStringLiteral(" %1 %2").arg(it.key()).arg(DbcText::quoted(it.value()));
                out += QStringLiteral(";") + nl;
            }
        }
    };
    writeDescriptions(db.specialMessages);
    writeDescriptions(db.messages);
    out += nl;

    // messageId is written as it is held, without writtenId, so for an extended frame it must
    // already include bit 31.
    for (const DbcSignalValueType& valueType : db.signalValueTypes)
        out += QStringLiteral("SIG_VALTYPE_ %1 %2 : %3;").arg(valueType.messageId).arg(valueType.signalName).arg(valueType.type)
            + nl;
    out += nl;

    // rangesText goes out word for word and is not tested by invalidName; here too messageId is
    // written as held.
    for (const DbcSignalMultiplexValue& value : db.signalMultiplexValues)
        out += QStringLiteral("SG_MUL_VAL_ %1 %2 %3 %4;")
                   .arg(value.messageId)
                   .arg(value.signalName, value.multiplexorName, value.rangesText)
            + nl;
    out += nl;
    return out;
}

// Returns false with the reason in m_error, set by generate for a bad name and below for a failed
// write. The text is complete before the file is touched, so a bad name leaves an existing file as
// it was.
bool DbcWriter::saveToFile(const QString& filePath, const QString& encoding) const {
    QTextCodec* codec = codecOrLocale(encoding);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader); // no byte-order mark
    const QString text = generate();
    if (text.isEmpty()) // a name no DBC file can hold; generate logged it
        return false;
    const QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    QString failure;
    if (!Common::writeFileAtomicallyLogged(filePath, bytes, "Failed to open file for writing", "Failed to write DBC file",
                                           &failure)) {
        m_error = failure; // names the file and the system's reason
        return false;
    }
    logInfo("Successfully saved DBC file: {}", filePath.toStdString());
    return true;
}

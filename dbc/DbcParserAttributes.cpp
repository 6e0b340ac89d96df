// Comments (CM_) and attributes (BA_DEF_, BA_DEF_DEF_, BA_).

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/log/HxLog.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcText.h"

namespace Common {

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

const QString kVFrameFormat = QStringLiteral("VFrameFormat");
const QString kCanFdBrs = QStringLiteral("CANFD_BRS");
const QString kStartValue = QStringLiteral("GenSigStartValue");
const QString kMessageObject = QStringLiteral("BO_");

// A value: a quoted text (may hold \" and ";") or bare text up to ";".
#define HX_DBC_VALUE "(\"(?:[^\"\\\\]|\\\\.)*\"\\s*|[^;]+)"

// Applied to the words of one comment statement, its text a stand-in.
const QRegularExpression& networkCommentPattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("^CM_\\s+(\"\\d+\")\\s*;$"));
    return pattern;
}

const QRegularExpression& messageCommentPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^CM_\\s+BO_\\s+(\\d+)\\s+(\"\\d+\")\\s*;$"));
    return pattern;
}

const QRegularExpression& signalCommentPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^CM_\\s+SG_\\s+(\\d+)\\s+([^\\s]+)\\s+(\"\\d+\")\\s*;$"));
    return pattern;
}

const QRegularExpression& nodeCommentPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^CM_\\s+BU_\\s+([^\\s]+)\\s+(\"\\d+\")\\s*;$"));
    return pattern;
}

// Each applied to one statement, which ends at its own ";" (inside a
// quoted text a ";" is text).
const QRegularExpression& definitionPattern() {
    static const QRegularExpression pattern = DbcText::compiled(
        QStringLiteral("^BA_DEF_\\s+(?:(\\w+)\\s+)?(\"[^\"]+\")\\s+(\\w+)\\s*([\\s\\S]*);$"));
    return pattern;
}

const QRegularExpression& defaultPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^BA_DEF_DEF_\\s+(\"[^\"]+\")\\s+" HX_DBC_VALUE ";$"));
    return pattern;
}

// The object name may not begin with a quote, so a quoted value with blanks
// ("a b") stays whole instead of lending its first word to the name.
const QRegularExpression& valuePattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral(
        "^BA_\\s+(\"[^\"]+\")\\s+(?:(SG_|BO_|BU_)\\s+(?:(\\d+)\\s+)?(?:([^\\s;\"][^\\s;]*)\\s+)?)?" HX_DBC_VALUE ";$"));
    return pattern;
}

} // namespace

// ---------------------------------------------------------------- comments

bool DbcParser::parseComments(const QString& content) {
    const IndexScope indexes(*this);
    for (const Statement& comment : statementsOf(content)) {
        if (comment.kind != Kind::Comment || isBareKeyword(comment))
            continue;
        if (comment.reading == DbcStatementScanner::Reading::Unreadable || comment.textCount == 0) {
            warn(comment.start, QString(),
                 QStringLiteral("Comment statement not understood or not terminated, not kept: %1").arg(shown(comment)));
            continue;
        }
        // Read up to the next '";', the text holds a quote that closes it
        // nowhere (a doubled or stray quote): kept, and named once. One that
        // holds a line reading as a statement may also be a comment whose
        // closing quote is missing: that line is named.
        if (comment.statementLineInText >= 0)
            warn(comment.statementLineInText, QString(),
                 QStringLiteral("Comment text holds a line that reads as a statement; read as text, up to the "
                                "comment's closing quote and ';': %1")
                     .arg(lineTextAt(comment.statementLineInText)));
        parseCommentStatement(comment);
    }
    return true;
}

void DbcParser::parseCommentStatement(const Statement& comment) {
    // How a text was read is told only of a comment that is kept: a block
    // that is not gets its one warning, naming it.
    const QStringRef statement = statementWords(comment);
    const int position = comment.start;
    // Read up to the next '";', the text holds a quote that closes it
    // nowhere (a doubled or stray quote): kept, and named once, unless a
    // line in it that reads as a statement is named already.
    const auto warnBareQuote = [&] {
        if (comment.reading == DbcStatementScanner::Reading::CommentUpToQuoteAndSemicolon
            && comment.statementLineInText < 0)
            warn(position, QString(),
                 QStringLiteral("Comment text holds a quote that closes no text; read as text, up to the "
                                "comment's closing quote and ';': %1")
                     .arg(lineTextAt(position)));
    };
    const QRegularExpressionMatch messageMatch = DbcText::matchStatement(messageCommentPattern(), statement);
    if (messageMatch.hasMatch()) {
        const uint32_t id = messageMatch.capturedRef(1).toUInt();
        DbcMessage* message = findMessageAsWritten(id);
        warnFinalBackslash(comment);
        warnBareQuote();
        warnUnterminated(comment, QStringLiteral("CM_"), message ? message->name : messageMatch.captured(1));
        if (message)
            message->comment = textValue(messageMatch.capturedRef(2)).trimmed();
        else
            warn(position, QString(), QStringLiteral("Message not found for comment: %1").arg(id));
        return;
    }
    const QRegularExpressionMatch signalMatch = DbcText::matchStatement(signalCommentPattern(), statement);
    if (signalMatch.hasMatch()) {
        const uint32_t id = signalMatch.capturedRef(1).toUInt();
        const QString name = signalMatch.captured(2);
        warnFinalBackslash(comment);
        warnBareQuote();
        warnUnterminated(comment, QStringLiteral("CM_"), name);
        if (DbcSignal* signal = findSignalAsWritten(id, name))
            signal->comment = textValue(signalMatch.capturedRef(3)).trimmed();
        else
            warn(position, name, QStringLiteral("Signal %1 not found in message %2 for comment").arg(name).arg(id));
        return;
    }
    const QRegularExpressionMatch nodeMatch = DbcText::matchStatement(nodeCommentPattern(), statement);
    if (nodeMatch.hasMatch()) {
        const QString name = nodeMatch.captured(1);
        warnFinalBackslash(comment);
        warnBareQuote();
        warnUnterminated(comment, QStringLiteral("CM_"), name);
        if (DbcNode* node = nodeNamed(name)) {
            node->comment = textValue(nodeMatch.capturedRef(2)).trimmed();
            return;
        }
        warn(position, name, QStringLiteral("Node %1 not found for comment").arg(name));
        return;
    }
    const QRegularExpressionMatch networkMatch = DbcText::matchStatement(networkCommentPattern(), statement);
    if (networkMatch.hasMatch()) {
        warnFinalBackslash(comment);
        warnUnterminated(comment, QStringLiteral("CM_"), QString());
        const QString text = textValue(networkMatch.capturedRef(1));
        // A quote before a comment's object makes the object and its own
        // text one network comment: kept, but named. The text as written
        // tells that quote from one written inside it (\").
        static const QRegularExpression objectThenText =
            DbcText::compiled(QStringLiteral("^(?:SG_|BO_|BU_|EV_)\\s+[^\\s\"]+[^\"\\\\]*\""));
        const DbcStatementScanner::Text* written = m_readingScan->textOf(networkMatch.capturedRef(1));
        if (written && m_readingContent
            && objectThenText.match(m_readingContent->midRef(written->open + 1, written->close - written->open - 1))
                   .hasMatch())
            warn(position, QString(),
                 QStringLiteral("Network comment begins with an object and its text; kept as the network's: %1")
                     .arg(lineTextAt(position)));
        else
            warnBareQuote();
        m_database.networkComments.append(text);
        return;
    }
    const QString text = shown(comment);
    warn(position, QString(),
         QStringLiteral("Unknown comment block, not kept: %1").arg(DbcText::leftAtCharacter(QStringRef(&text), 80).toString()));
}

// ---------------------------------------------------------------- attributes

namespace {

// An integer as files write it: decimal digits after an optional sign, or
// hexadecimal digits after "0x".
bool isAttributeInteger(const QStringRef& word) {
    const int digitsFrom = !word.isEmpty() && (word.at(0) == QLatin1Char('-') || word.at(0) == QLatin1Char('+')) ? 1 : 0;
    if (digitsFrom < word.size() && std::all_of(word.begin() + digitsFrom, word.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return true;
    const auto isHexDigit = [](QChar c) {
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    };
    return word.size() > 2 && word.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        && std::all_of(word.begin() + 2, word.end(), isHexDigit);
}

// A number of a definition's range as files write it: decimal, with a
// fraction or an exponent, or hexadecimal after "0x".
bool isAttributeNumber(const QStringRef& word) {
    // Most are plain integers, told apart without a conversion.
    if (isAttributeInteger(word))
        return true;
    bool ok = false;
    word.toDouble(&ok);
    return ok;
}

bool wantsNumber(const DbcAttributeDefinition& definition) {
    const QString& type = definition.valueType;
    return type == QLatin1String("INT") || type == QLatin1String("HEX") || type == QLatin1String("FLOAT");
}

bool isDigits(const QStringRef& word) {
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), isDigit);
}

// What the type of a definition lets its values be.
enum class ValueKind : uint8_t { Any, Integer, Real, Text, Enum };

ValueKind valueKindOf(const DbcAttributeDefinition& definition) {
    const QString& type = definition.valueType;
    if (wantsNumber(definition))
        return type == QLatin1String("FLOAT") ? ValueKind::Real : ValueKind::Integer;
    if (type == QLatin1String("STRING"))
        return ValueKind::Text;
    return type == QLatin1String("ENUM") ? ValueKind::Enum : ValueKind::Any;
}

// How a value (its quotes taken off; `quoted`: it was one text) misses the
// type of its definition, to follow "which" in a warning; empty where it
// fits. INT and HEX take an integer as written (a fraction or an exponent
// would be cut or rounded by whoever reads it as one), FLOAT a finite
// number, STRING a text; an ENUM value is the index of one of its values or,
// as a text, one of them (as defaults are written) or none (an empty text,
// as files write a default none is chosen for; `namesAValue` asks whether
// it names one). Any other type takes any value.
template <typename NamesAValue>
QString misfitOfType(const DbcAttributeDefinition& definition, ValueKind kind, const QString& value, bool quoted,
                     NamesAValue&& namesAValue) {
    const QStringRef number = QStringRef(&value).trimmed();
    switch (kind) {
    case ValueKind::Any:
        return QString();
    case ValueKind::Integer:
        if (isAttributeInteger(number))
            return QString();
        return isAttributeNumber(number) ? QStringLiteral("is no integer") : QStringLiteral("is no number");
    case ValueKind::Real: {
        // One conversion: "0x10" converts to no double but is an integer.
        bool converted = false;
        const double real = number.toDouble(&converted);
        if (!converted && !isAttributeInteger(number))
            return QStringLiteral("is no number");
        return std::isfinite(real) ? QString() : QStringLiteral("is no finite number");
    }
    case ValueKind::Text:
        return quoted ? QString() : QStringLiteral("is not written as a text in quotes");
    case ValueKind::Enum:
        break;
    }
    // An index, blanks around it, read by hand: most ENUM values are one.
    const int count = definition.enumValues.size();
    int from = 0, to = value.size();
    while (from < to && value.at(from).isSpace())
        ++from;
    while (to > from && value.at(to - 1).isSpace())
        --to;
    int index = 0;
    bool digits = from < to && to - from <= 9;
    for (int i = from; digits && i < to; ++i) {
        digits = value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9');
        index = index * 10 + (value.at(i).unicode() - '0');
    }
    // A quoted text that names a value is that value, digits or not.
    if ((digits && index < count) || (quoted && (value.isEmpty() || namesAValue())))
        return QString();
    return QStringLiteral("is neither an index of its %1 values nor one of them in quotes").arg(count);
}

// The objects a value may name, by the word before it: the network (none),
// BU_, BO_ and SG_; -1 for any other. Told by hand: every value asks.
int objectSlotOf(const QStringRef& objectType) {
    if (objectType.isEmpty())
        return 0;
    if (objectType.size() != 3 || objectType.at(2) != QLatin1Char('_'))
        return -1;
    const QChar first = objectType.at(0), second = objectType.at(1);
    if (first == QLatin1Char('B'))
        return second == QLatin1Char('U') ? 1 : second == QLatin1Char('O') ? 2 : -1;
    return first == QLatin1Char('S') && second == QLatin1Char('G') ? 3 : -1;
}

} // namespace

template <typename OnMatch>
void DbcParser::forEachAttributeStatement(const QString& content, Kind kind, const QRegularExpression& pattern,
                                          int nameGroup, OnMatch&& onMatch) {
    const QString keyword = kind == Kind::AttributeDefinition ? QStringLiteral("BA_DEF_")
        : kind == Kind::AttributeDefault                      ? QStringLiteral("BA_DEF_DEF_")
                                                              : QStringLiteral("BA_");
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != kind || isBareKeyword(statement))
            continue;
        // Without its own ";" it is read up to where the next statement
        // begins, with a warning; a text no reading closes, or a quote where
        // a number or a name belongs ("1\";"), leaves it unread.
        const QRegularExpressionMatch match =
            statement.quoteInWord >= 0 ? QRegularExpressionMatch() : readableMatch(pattern, statement);
        if (!match.hasMatch()) {
            warnUnreadAttribute(statement);
            continue;
        }
        if (!statement.terminated)
            warnUnterminated(statement, keyword, textValue(match.capturedRef(nameGroup)));
        onMatch(match, statement.start);
    }
}

bool DbcParser::parseAttributes(const QString& content) {
    const IndexScope indexes(*this);
    parseAttributeDefinitions(content);
    parseAttributeDefaults(content);
    attachTimingDefaults();
    parseAttributeValues(content);
    return true;
}

void DbcParser::attachTimingDefaults() {
    std::vector<DbcAttributeValue> defaults;
    for (const QString& name : DbcMessage::timingAttributeNames()) {
        const DbcAttributeDefinition* definition = definitionNamed(name, &kMessageObject);
        if (!definition || !definition->defaultValue.isValid())
            continue;
        // Own ENUM values are written as indices, defaults as texts: the
        // default is held the way an own value would be.
        QString value = definition->defaultValue.toString();
        const int index = definition->valueType == QLatin1String("ENUM") ? enumValueIndex(*definition, value) : -1;
        if (index >= 0)
            value = QString::number(index);
        defaults.push_back(DbcAttributeValue{name, value});
    }
    if (defaults.empty())
        return;
    for (DbcMessage& message : m_database.messages)
        message.attributeDefaults = defaults;
}

bool DbcParser::parseAttributeDefinitions(const QString& content) {
    forEachAttributeStatement(content, Kind::AttributeDefinition, definitionPattern(), 2,
                              [&](const QRegularExpressionMatch& match, int position) {
        DbcAttributeDefinition definition;
        definition.objectType = match.captured(1);
        definition.name = textValue(match.capturedRef(2));
        definition.valueType = match.captured(3);
        const QString range = match.captured(4).trimmed();
        if (definition.valueType == QLatin1String("STRING") || range.isEmpty()
            || parseAttributeValueRange(definition, range))
            m_database.attributeDefinitions.push_back(std::move(definition));
        else
            warn(position, definition.name,
                 QStringLiteral("Failed to parse value range for attribute: %1, definition not kept: %2")
                     .arg(definition.name, lineTextAt(position)));
    });
    return true;
}

bool DbcParser::parseAttributeValueRange(DbcAttributeDefinition& definition, const QString& rangeText) {
    const QString& type = definition.valueType;
    if (type == QLatin1String("INT") || type == QLatin1String("HEX") || type == QLatin1String("FLOAT")) {
        // Not logged here: the reader names the definition, quoting its line.
        const QVector<QStringRef> parts = DbcText::splitWords(QStringRef(&rangeText));
        if (parts.size() != 2 || !isAttributeNumber(parts[0]) || !isAttributeNumber(parts[1]))
            return false;
        definition.minimum = parts[0].toString();
        definition.maximum = parts[1].toString();
        return true;
    }
    if (type == QLatin1String("ENUM")) {
        // The values are texts, each a stand-in in the statement's words.
        definition.enumValues.clear();
        for (const QStringRef& value : DbcText::splitWords(QStringRef(&rangeText), true))
            if (const DbcStatementScanner::Text* text = m_readingScan ? m_readingScan->textOf(value) : nullptr)
                definition.enumValues.append(text->value);
        return true;
    }
    logError("Unknown attribute value type: {}", str(type));
    return false;
}

bool DbcParser::parseAttributeDefaults(const QString& content) {
    const IndexScope indexes(*this);
    forEachAttributeStatement(content, Kind::AttributeDefault, defaultPattern(), 1,
                              [&](const QRegularExpressionMatch& match, int position) {
        const QString name = textValue(match.capturedRef(1));
        const QStringRef written = match.capturedRef(2).trimmed();
        const QString value = textValue(written);
        if (DbcAttributeDefinition* definition = definitionNamed(name)) {
            const QString misfit = misfitOfType(*definition, valueKindOf(*definition), value,
                                                m_readingScan->textOf(written) != nullptr,
                                                [&] { return enumValueIndex(*definition, value) >= 0; });
            if (!misfit.isEmpty())
                warn(position, name,
                     QStringLiteral("Default %1 of attribute %2 %3 though its type is %4; kept as written: %5")
                         .arg(value, name, misfit, definition->valueType, lineTextAt(position)));
            definition->defaultValue = value;
            return;
        }
        warn(position, name, QStringLiteral("Attribute not found for default value: %1").arg(name));
    });
    return true;
}

bool DbcParser::parseAttributeValues(const QString& content) {
    const IndexScope indexes(*this);
    // The definition a value is checked against, the first of its name for
    // its object, indexed once; files write the values of a few attributes
    // in turns (each signal's, then the next signal's), so the last few
    // found are kept.
    struct Typed {
        const DbcAttributeDefinition* definition = nullptr;
        ValueKind kind = ValueKind::Any;
    };
    QHash<QString, Typed> typedBySlot[4];
    for (const DbcAttributeDefinition& definition : m_database.attributeDefinitions) {
        const int slot = objectSlotOf(QStringRef(&definition.objectType));
        if (slot >= 0 && !typedBySlot[slot].contains(definition.name))
            typedBySlot[slot].insert(definition.name, Typed{&definition, valueKindOf(definition)});
    }
    struct Found {
        int slot = -1;
        QString name;
        Typed typed;
    };
    Found found[8];
    size_t oldest = 0;
    const auto typedOf = [&](const QString& name, int slot) {
        if (slot < 0)
            return Typed();
        for (const Found& known : found)
            if (known.slot == slot && known.name.size() == name.size() && known.name == name)
                return known.typed;
        Found& replaced = found[oldest];
        oldest = (oldest + 1) % std::size(found);
        replaced = Found{slot, name, typedBySlot[slot].value(name)};
        return replaced.typed;
    };
    forEachAttributeStatement(content, Kind::AttributeValue, valuePattern(), 1,
                              [&](const QRegularExpressionMatch& match, int statementStart) {
        DbcAttributeValue attribute;
        attribute.name = textValue(match.capturedRef(1));
        // Where the value is left out, the object's last word is read as the
        // value; such a value is a bare word, never a text.
        const QStringRef writtenValue = match.capturedRef(5).trimmed();
        attribute.value = textValue(writtenValue);
        const QStringRef objectType = match.capturedRef(2);
        const bool bareValue = !writtenValue.startsWith(QLatin1Char('"'));
        // Whether the value is one text, looked up once where asked: the type
        // check and a frame format both ask.
        int oneText = -1;
        const auto isOneText = [&] {
            if (oneText < 0)
                oneText = !bareValue && m_readingScan->textOf(writtenValue) ? 1 : 0;
            return oneText == 1;
        };
        // Kept as written when its object is found; a value that does not fit
        // its definition's type is named, the object described only then
        // (empty where another warning names that value).
        const auto warnUnlessOfItsType = [&](const auto& describeObject) {
            const Typed typed = typedOf(attribute.name, objectSlotOf(objectType));
            if (typed.kind == ValueKind::Any)
                return;
            const bool quoted = (typed.kind == ValueKind::Text || typed.kind == ValueKind::Enum) && isOneText();
            const QString misfit = misfitOfType(*typed.definition, typed.kind, attribute.value, quoted,
                                                [&] { return enumValueIndex(*typed.definition, attribute.value) >= 0; });
            const QString object = misfit.isEmpty() ? QString() : describeObject(*typed.definition);
            if (!object.isEmpty())
                warn(statementStart, attribute.name,
                     QStringLiteral("Attribute %1 of %2 has the value %3, which %4 though its type is %5; kept as "
                                    "written: %6")
                         .arg(attribute.name, object, attribute.value, misfit, typed.definition->valueType,
                              lineTextAt(statementStart)));
        };
        const auto warnNotKept = [&](const QString& what) {
            warn(statementStart, attribute.name,
                 QStringLiteral("%1, not kept: %2").arg(what, lineTextAt(statementStart)));
        };
        if (objectType.isEmpty()) {
            // Words apart without quotes are no one value: most often an
            // object whose keyword is left out. An environment variable's
            // value (EV_ and its name first) is kept as it stands.
            if (bareValue && writtenValue.contains(QLatin1Char(' '))
                && !writtenValue.startsWith(QLatin1String("EV_ ")))
                warn(statementStart, attribute.name,
                     QStringLiteral("Network attribute %1 has the value %2, words apart without quotes; kept as "
                                    "written: %3")
                         .arg(attribute.name, attribute.value, lineTextAt(statementStart)));
            else
                warnUnlessOfItsType([](const DbcAttributeDefinition&) { return QStringLiteral("the network"); });
            m_database.networkAttributes.push_back(std::move(attribute));
        } else if (objectType == QLatin1String("BU_")) {
            const QString nodeName = match.captured(4);
            if (nodeName.isEmpty() && bareValue) {
                warnNotKept(QStringLiteral("Node attribute %1 for node %2 has no value")
                                .arg(attribute.name, writtenValue.toString()));
                return;
            }
            if (DbcNode* node = nodeNamed(nodeName)) {
                warnUnlessOfItsType([&](const DbcAttributeDefinition&) { return QStringLiteral("node %1").arg(nodeName); });
                node->attributes.push_back(std::move(attribute));
                return;
            }
            warn(statementStart, nodeName,
                 QStringLiteral("Node %1 not found for attribute value %2").arg(nodeName, attribute.name));
        } else if (objectType == QLatin1String("BO_")) {
            const QStringRef idText = match.capturedRef(3);
            if (idText.isEmpty()) {
                if (bareValue && isDigits(writtenValue))
                    warnNotKept(QStringLiteral("Message attribute %1 for message %2 has no value")
                                    .arg(attribute.name, writtenValue.toString()));
                else
                    warnNotKept(QStringLiteral("Missing message ID for message attribute: %1").arg(attribute.name));
                return;
            }
            const uint32_t id = idText.toUInt();
            DbcMessage* message = findMessageAsWritten(id);
            if (!message) {
                warn(statementStart, attribute.name,
                     QStringLiteral("Message not found for attribute value: %1 (%2)").arg(id).arg(attribute.name));
                return;
            }
            const bool frameFormat = attribute.name == kVFrameFormat;
            // A frame format that names no value of its ENUM is named as such.
            warnUnlessOfItsType([&](const DbcAttributeDefinition& definition) {
                return frameFormat && definition.valueType == QLatin1String("ENUM")
                    ? QString()
                    : QStringLiteral("message %1 (%2)").arg(message->name, idText.toString());
            });
            const QString value = attribute.value;
            message->attributes.push_back(std::move(attribute));
            if (frameFormat) {
                m_position = statementStart;
                applyFrameFormat(*message, value, isOneText());
                m_position = -1;
            }
        } else { // SG_
            const QStringRef idText = match.capturedRef(3);
            const QStringRef signalName = match.capturedRef(4);
            if (idText.isEmpty() || signalName.isEmpty()) {
                if (!idText.isEmpty() && bareValue && !isAttributeNumber(writtenValue))
                    warnNotKept(QStringLiteral("Signal attribute %1 for signal %2 of message %3 has no value")
                                    .arg(attribute.name, writtenValue.toString(), idText.toString()));
                else
                    warnNotKept(QStringLiteral("Missing message ID or signal name for signal attribute: %1")
                                    .arg(attribute.name));
                return;
            }
            m_position = statementStart;
            // A start value that is no number is named by its signal, a
            // value of a signal not found by that.
            warnUnlessOfItsType([&](const DbcAttributeDefinition&) {
                bool read = false;
                const double start = attribute.value.trimmed().toDouble(&read);
                const bool namedBySignal = attribute.name == kStartValue && !(read && std::isfinite(start));
                return namedBySignal || !findSignalAsWritten(idText.toUInt(), signalName.toString())
                    ? QString()
                    : QStringLiteral("signal %1 of message %2").arg(signalName.toString(), idText.toString());
            });
            addSignalAttribute(idText.toUInt(), signalName.toString(), attribute);
            m_position = -1;
        }
    });
    resolveBitRateSwitch();
    return true;
}

void DbcParser::warnUnreadAttribute(const Statement& statement) {
    warn(statement.start, QString(),
         QStringLiteral("Attribute statement not understood, not kept: %1").arg(lineTextAt(statement.start)));
}

void DbcParser::applyFrameFormat(DbcMessage& message, const QString& value, bool quoted) {
    const IndexScope indexes(*this);
    const DbcAttributeDefinition* definition = definitionNamed(kVFrameFormat, &kMessageObject);
    if (!definition || definition->valueType != QLatin1String("ENUM")) {
        warn(m_position, message.name,
             QStringLiteral("VFrameFormat attribute not found or not an ENUM type in message %1").arg(message.id));
        return;
    }
    // A quoted text that names a value is that value, as in the type check;
    // anything else is an index.
    int index = quoted ? enumValueIndex(*definition, value) : -1;
    bool ok = index >= 0;
    if (!ok)
        index = value.trimmed().toInt(&ok);
    if (!ok || index < 0 || index >= definition->enumValues.size()) {
        warn(m_position, message.name,
             QStringLiteral("Invalid VFrameFormat value %1 in message %2").arg(value, QString::number(message.id)));
        return;
    }
    const QString& format = definition->enumValues.at(index);
    // A J1939 parameter group always travels in a 29-bit frame.
    message.extended = format.startsWith(QLatin1String("Extended")) || format == QLatin1String("J1939PG");
    message.remote = format.contains(QLatin1String("Remote"));
    message.canFd = format.contains(QLatin1String("FD"));
    // The bit-rate switch is settled once every attribute value is read
    // (resolveBitRateSwitch), so a CANFD_BRS written after VFrameFormat counts.
    message.brs = false;
    m_framedMessages.insert(&message);
}

void DbcParser::resolveBitRateSwitch() {
    const DbcAttributeDefinition* definition = definitionNamed(kCanFdBrs, &kMessageObject);
    const bool defaultOn = definition && definition->defaultValue.isValid()
        && definition->defaultValue.toString() == QLatin1String("1");
    for (DbcMessage& message : m_database.messages) {
        if (!message.canFd) {
            message.brs = false;
            continue;
        }
        // The message's own value wins in both directions; without one the
        // default applies to messages that state their frame format.
        const DbcAttributeValue* own = nullptr;
        for (const DbcAttributeValue& attribute : message.attributes) {
            if (attribute.name == kCanFdBrs) {
                own = &attribute;
                break;
            }
        }
        if (own)
            message.brs = own->value.trimmed() == QLatin1String("1");
        else if (m_framedMessages.contains(&message))
            message.brs = defaultOn;
    }
}

void DbcParser::addSignalAttribute(uint32_t messageId, const QString& signalName, const DbcAttributeValue& attribute) {
    DbcSignal* signal = findSignalAsWritten(messageId, signalName);
    if (!signal) {
        warn(m_position, signalName,
             QStringLiteral("Signal %1 not found in message %2 for attribute value %3")
                 .arg(signalName)
                 .arg(messageId)
                 .arg(attribute.name));
        return;
    }
    signal->attributes.push_back(attribute);
    if (attribute.name != kStartValue)
        return;

    bool ok = false;
    const double number = attribute.value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        warn(m_position, signalName,
             QStringLiteral("Signal %1 start value is not a valid number: %2").arg(signalName, attribute.value));
        return;
    }
    const double truncated = std::trunc(number);
    const int bits = std::min<int>(signal->size, 64);
    // Bounds kept as doubles for the comparison, and as integers for the text.
    if (signal->isSigned) {
        const int64_t lowest = bits == 0 ? 0 : (bits == 64 ? INT64_MIN : -(int64_t(1) << (bits - 1)));
        const int64_t highest = bits == 0 ? 0 : (bits == 64 ? INT64_MAX : (int64_t(1) << (bits - 1)) - 1);
        if (truncated < double(lowest) || truncated > double(highest) || truncated >= 9223372036854775808.0) {
            warn(m_position, signalName,
                 QStringLiteral("Signal %1 start value %2 exceeds valid range for bit width %3 (allowed: %4 ~ %5)")
                     .arg(signalName, attribute.value.trimmed())
                     .arg(signal->size)
                     .arg(lowest)
                     .arg(highest));
            return;
        }
        signal->rawValue = uint64_t(int64_t(truncated));
    } else {
        const uint64_t highest = bits == 0 ? 0 : (bits == 64 ? UINT64_MAX : (uint64_t(1) << bits) - 1);
        if (truncated < 0 || truncated > double(highest) || truncated >= 18446744073709551616.0) {
            warn(m_position, signalName,
                 QStringLiteral("Signal %1 start value %2 exceeds valid range for bit width %3 (allowed: 0 ~ %4)")
                     .arg(signalName, attribute.value.trimmed())
                     .arg(signal->size)
                     .arg(highest));
            return;
        }
        signal->rawValue = uint64_t(truncated);
    }
}

} // namespace Common

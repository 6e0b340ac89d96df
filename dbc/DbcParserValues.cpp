// Value tables (VAL_TABLE_), value descriptions (VAL_), signal value types
// (SIG_VALTYPE_), extended multiplexing (SG_MUL_VAL_) and the statistics.

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "common/log/HxLog.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcText.h"

namespace Common {

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

bool isUnsignedDigits(const QStringRef& word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

// Each applied to one statement, which may run over lines.
const QRegularExpression& valueTablePattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("^VAL_TABLE_\\s+(\\w+)\\s+([\\s\\S]*);$"));
    return pattern;
}

const QRegularExpression& valueDescriptionsPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^VAL_\\s*(\\d+)?\\s+([\\w\\d_]+)(?:\\s+([\\s\\S]*))?;$"));
    return pattern;
}

const QRegularExpression& valueTypePattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^SIG_VALTYPE_\\s+(\\d+)\\s+(\\w+)\\s*:\\s*(\\d+)\\s*;"));
    return pattern;
}

const QRegularExpression& multiplexValuePattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^SG_MUL_VAL_\\s+(\\d+)\\s+(\\w+)\\s+(\\w+)\\s+([\\s\\S]+);$"));
    return pattern;
}

// The ranges of an SG_MUL_VAL_ entry, "2-4, 6-6", with or without blanks
// around "-" and ",". Parts that are no range ("x", "5-3") go to
// `unreadable`; empty parts (a trailing comma) are left out.
struct MultiplexRanges {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    QStringList unreadable;

    QString text() const {
        QStringList parts;
        for (const auto& [low, high] : ranges)
            parts.append(QStringLiteral("%1-%2").arg(low).arg(high));
        return parts.join(QStringLiteral(", "));
    }
};

// Whether a list of value descriptions is pairs of a number and a text and
// nothing else: a pair whose number is lost leaves its text alone, which the
// pairs read pass over.
MultiplexRanges readMultiplexRanges(const QString& text) {
    static const QRegularExpression range = DbcText::compiled(QStringLiteral("^(\\d+)\\s*-\\s*(\\d+)$"));
    MultiplexRanges read;
    for (const QStringRef& rawPart : text.splitRef(QLatin1Char(','))) {
        const QStringRef part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const QRegularExpressionMatch match = range.match(part.toString());
        bool lowOk = false, highOk = false;
        const uint32_t low = match.hasMatch() ? match.capturedRef(1).toUInt(&lowOk) : 0;
        const uint32_t high = match.hasMatch() ? match.capturedRef(2).toUInt(&highOk) : 0;
        if (!lowOk || !highOk || high < low)
            read.unreadable.append(part.toString());
        else
            read.ranges.emplace_back(low, high);
    }
    return read;
}

} // namespace

bool DbcParser::parseValueDescriptionList(QMap<int32_t, QString>& map, const QString& text, bool* pairsOnly) {
    // The pairs of a number and a text of a statement's words, each text a
    // stand-in: every match of (-?\d+)\s+"(\d+)", leftmost first, scanned by
    // hand since this runs for every VAL_ statement of a load. The same pass
    // tells whether anything but blanks stands between them.
    const QChar* p = text.constData();
    const int n = text.size();
    auto isDigit = [&](int i) { return i < n && p[i] >= QLatin1Char('0') && p[i] <= QLatin1Char('9'); };
    bool onlyPairs = true;
    int i = 0;
    while (i < n) {
        const bool negative = p[i] == QLatin1Char('-') && isDigit(i + 1);
        if (!negative && !isDigit(i)) {
            onlyPairs = onlyPairs && p[i].isSpace();
            ++i;
            continue;
        }
        const int numberStart = i;
        int j = negative ? i + 1 : i;
        while (isDigit(j))
            ++j;
        const int numberEnd = j;
        int k = j;
        while (k < n && p[k].isSpace())
            ++k;
        if (k == j || k >= n || p[k] != QLatin1Char('"')) {
            onlyPairs = false;
            i = numberEnd; // no later start inside this number can match either
            continue;
        }
        const int close = text.indexOf(QLatin1Char('"'), k + 1);
        if (close < 0) {
            onlyPairs = false;
            break;
        }
        // The text is one word: a blank or the end after it, and no blank in
        // it unless it is a text the scan read (whose stand-in holds none).
        const QStringRef written = text.midRef(k, close - k + 1);
        const DbcStatementScanner::Text* scanned = m_readingScan ? m_readingScan->textOf(written) : nullptr;
        if (onlyPairs && (close + 1 < n && !p[close + 1].isSpace()))
            onlyPairs = false;
        if (onlyPairs && !scanned && std::any_of(p + k + 1, p + close, [](QChar c) { return c.isSpace(); }))
            onlyPairs = false;
        // An unsigned number keeps its 32-bit pattern: 4294967295 is -1; a
        // number beyond 32 bits is 0, as the number readers give it.
        uint64_t magnitude = 0;
        for (int digit = negative ? numberStart + 1 : numberStart; digit < numberEnd && magnitude <= 0xFFFFFFFFu; ++digit)
            magnitude = magnitude * 10 + uint64_t(p[digit].unicode() - '0');
        int32_t key = 0;
        if (negative)
            key = magnitude <= 0x80000000u ? int32_t(-int64_t(magnitude)) : 0;
        else
            key = magnitude <= 0xFFFFFFFFu ? int32_t(uint32_t(magnitude)) : 0;
        map.insert(key, scanned ? scanned->value : textValue(written));
        i = close + 1;
    }
    if (pairsOnly)
        *pairsOnly = onlyPairs;
    return !map.isEmpty();
}

bool DbcParser::parseValueTables(const QString& content) {
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::ValueTable || isBareKeyword(statement))
            continue;
        const QRegularExpressionMatch match = readableMatch(valueTablePattern(), statement);
        if (!match.hasMatch()) {
            warn(statement.start, QString(),
                 QStringLiteral("Value table statement not understood, not kept: %1").arg(shown(statement)));
            continue;
        }
        // A table whose name was lost reads its first number as the name:
        // digits followed by a text are a value and its description.
        if (isUnsignedDigits(match.capturedRef(1)) && match.capturedRef(2).startsWith(QLatin1Char('"'))) {
            warn(statement.start, QString(),
                 QStringLiteral("Value table statement has no name, not kept: %1").arg(shown(statement)));
            continue;
        }
        DbcValueTable table;
        table.name = match.captured(1);
        warnUnterminated(statement, QStringLiteral("VAL_TABLE_"), table.name);
        const QString list = match.captured(2).trimmed();
        bool pairsOnly = true;
        if (!parseValueDescriptionList(table.entries, list, &pairsOnly)) {
            warn(statement.start, table.name,
                 QStringLiteral("Value table %1 has no value description that can be read, not kept").arg(table.name));
            continue;
        }
        if (!pairsOnly)
            warnPartlyRead(statement, QStringLiteral("Value table %1").arg(table.name));
        if (!validateValueTable(table.name, m_database.valueTables)) {
            warn(statement.start, table.name,
                 QStringLiteral("Value table %1 is defined twice; the second one is not kept").arg(table.name));
            continue;
        }
        m_valueTableNames.insert(table.name);
        m_database.valueTables.push_back(std::move(table));
    }
    return true;
}

void DbcParser::warnPartlyRead(const Statement& statement, const QString& what) {
    warn(statement.start, QString(),
         QStringLiteral("%1: only the pairs of a number and a text are kept, the rest not read: %2")
             .arg(what, lineTextAt(statement.start)));
}

bool DbcParser::validateValueTable(const QString& name, const std::vector<DbcValueTable>& tables) {
    // The parser's own list is checked through its name set (files carry
    // hundreds of tables); any other list is searched.
    const bool exists = (&tables == &m_database.valueTables)
        ? m_valueTableNames.contains(name)
        : std::any_of(tables.begin(), tables.end(), [&](const DbcValueTable& table) { return table.name == name; });
    if (exists) {
        logError("Duplicate value table name: {}", str(name));
        return false;
    }
    return true;
}

bool DbcParser::parseValueDescriptions(const QString& content) {
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::ValueDescriptions || isBareKeyword(statement))
            continue;
        const QRegularExpressionMatch match = readableMatch(valueDescriptionsPattern(), statement);
        if (!match.hasMatch()) {
            warn(statement.start, QString(),
                 QStringLiteral("Value description statement not understood, not kept: %1").arg(shown(statement)));
            continue;
        }
        const QString name = match.captured(2);
        const QString list = match.captured(3).trimmed();
        warnUnterminated(statement, QStringLiteral("VAL_"), name);
        if (match.capturedLength(1) > 0) {
            const uint32_t id = match.capturedRef(1).toUInt();
            DbcSignal* signal = findSignalAsWritten(id, name);
            if (!signal) {
                warn(statement.start, name,
                     QStringLiteral("Signal %1 not found in message %2 for its value descriptions, not kept")
                         .arg(name)
                         .arg(id));
                continue;
            }
            bool pairsOnly = true;
            if (!list.isEmpty() && !parseValueDescriptionList(signal->valueDescriptions, list, &pairsOnly))
                warn(statement.start, name,
                     QStringLiteral("Value descriptions of signal %1 in message %2 cannot be read, not kept: %3")
                         .arg(name)
                         .arg(id)
                         .arg(shown(statement)));
            else if (!pairsOnly)
                warnPartlyRead(statement, QStringLiteral("Value descriptions of signal %1 in message %2").arg(name).arg(id));
        } else {
            // Digits alone are a message's identifier whose signal name is
            // left out, not a table's name.
            if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.isDigit(); })) {
                warn(statement.start, QString(),
                     QStringLiteral("Value description statement names no signal, not kept: %1").arg(lineTextAt(statement.start)));
                continue;
            }
            DbcValueTable table;
            table.name = name;
            bool pairsOnly = true;
            if (!list.isEmpty() && !parseValueDescriptionList(table.entries, list, &pairsOnly))
                warn(statement.start, name,
                     QStringLiteral("Value descriptions of table %1 cannot be read: %2").arg(name, shown(statement)));
            else if (!pairsOnly)
                warnPartlyRead(statement, QStringLiteral("Value descriptions of table %1").arg(name));
            m_valueTableNames.insert(table.name);
            m_database.valueTables.push_back(std::move(table));
        }
    }
    return true;
}

bool DbcParser::parseSignalValueTypes(const QString& content) {
    const IndexScope indexes(*this);
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::SignalValueType || isBareKeyword(statement))
            continue;
        const QStringRef text = statementText(statement);
        const QRegularExpressionMatch match = DbcText::matchStatement(valueTypePattern(), text);
        if (!match.hasMatch()) {
            warn(statement.start, QString(),
                 QStringLiteral("Signal value type statement not understood, not kept: %1").arg(shown(statement)));
            continue;
        }
        DbcSignalValueType valueType;
        valueType.messageId = match.capturedRef(1).toUInt();
        valueType.signalName = match.captured(2);
        warnUnterminated(statement, QStringLiteral("SIG_VALTYPE_"), valueType.signalName);
        // Judged by the number written: 256 must not pass as type 0.
        const qulonglong written = match.capturedRef(3).toULongLong();
        valueType.type = written > 0xFF ? 0xFF : uint8_t(written);
        if (!validateSignalValueType(valueType)) {
            warn(statement.start, valueType.signalName,
                 QStringLiteral("Invalid signal value type %1 for signal %2 in message %3, not kept")
                     .arg(match.captured(3), valueType.signalName)
                     .arg(valueType.messageId));
            continue;
        }
        m_database.signalValueTypes.push_back(valueType);
        if (!findSignalAsWritten(valueType.messageId, valueType.signalName))
            warn(statement.start, valueType.signalName,
                 QStringLiteral("Signal %1 not found in message %2 for its value type")
                     .arg(valueType.signalName)
                     .arg(valueType.messageId));
        if (DbcMessage* message = findMessageAsWritten(valueType.messageId))
            applySignalValueType(*message, valueType);
    }
    return true;
}

bool DbcParser::validateSignalValueType(const DbcSignalValueType& valueType) {
    if (valueType.type >= 3) {
        logError("Invalid signal value type {} for signal {} in message {}", valueType.type,
                 str(valueType.signalName), valueType.messageId);
        return false;
    }
    return true;
}

void DbcParser::applySignalValueType(DbcMessage& message, const DbcSignalValueType& valueType) {
    const IndexScope indexes(*this);
    if (DbcSignal* found = firstSignalNamed(message, valueType.signalName)) {
        DbcSignal& signal = *found;
        signal.valueType = valueType.type;
        // Factor, offset and range stay as written: the codec and the range
        // checks leave them out for IEEE types, and the writer must hand other
        // tools the same scaling they would decode with. A line that wrote no
        // range ([0|0]) gets the type's own limits instead of the raw field's.
        if (m_derivedRanges.contains(qMakePair(message.id, signal.name)) && (valueType.type == 1 || valueType.type == 2)) {
            const double limit = valueType.type == 1 ? double(std::numeric_limits<float>::max())
                                                     : std::numeric_limits<double>::max();
            signal.minimum = -limit;
            signal.maximum = limit;
        }
        if (valueType.type == 1 && signal.size != 32)
            logWarning("Float signal {} has non-standard size {} (expected 32)", str(signal.name), signal.size);
        else if (valueType.type == 2 && signal.size != 64)
            logWarning("Double signal {} has non-standard size {} (expected 64)", str(signal.name), signal.size);
        logDebug("Updated signal {} value type to {}", str(signal.name), valueType.type);
    }
}

bool DbcParser::parseSignalMultiplexValues(const QString& content) {
    const IndexScope indexes(*this);
    // The signals written with a bare "m", by message; and the switches
    // already made of them.
    using SignalKey = QPair<QPair<uint32_t, QString>, QString>;
    QSet<SignalKey> bareWords;
    for (const BareSwitchWord& bare : m_bareSwitchWords)
        bareWords.insert(qMakePair(qMakePair(bare.messageId, bare.messageName), bare.signalName));
    QSet<SignalKey> madeSwitches;
    for (const Statement& statement : statementsOf(content)) {
        if (statement.kind != Kind::MultiplexValues || isBareKeyword(statement))
            continue;
        const QStringRef text = statementText(statement);
        const QRegularExpressionMatch match = DbcText::matchStatement(multiplexValuePattern(), text);
        if (!match.hasMatch()) {
            warn(statement.start, QString(),
                 QStringLiteral("Multiplexing statement not understood, not kept: %1").arg(shown(statement)));
            continue;
        }
        DbcSignalMultiplexValue value;
        value.messageId = match.capturedRef(1).toUInt();
        value.signalName = match.captured(2);
        value.multiplexorName = match.captured(3);
        warnUnterminated(statement, QStringLiteral("SG_MUL_VAL_"), value.signalName);
        DbcMessage* message = findMessageAsWritten(value.messageId);
        // Without its switch the statement says nothing of the signal: a
        // signal marked multiplexed by it would be selected by no switch.
        if (message && !firstSignalNamed(*message, value.multiplexorName)) {
            warn(statement.start, value.signalName,
                 QStringLiteral("Switch %1 of signal %2 not found in message %3 (%4); the multiplexing statement is "
                                "not kept: %5")
                     .arg(value.multiplexorName, value.signalName, message->name)
                     .arg(value.messageId)
                     .arg(shown(statement)));
            continue;
        }
        const MultiplexRanges ranges = readMultiplexRanges(match.captured(4));
        if (!ranges.unreadable.isEmpty())
            warn(statement.start, value.signalName,
                 QStringLiteral("Switch value range %1 of signal %2 (switch %3, message %4) cannot be read%5")
                     .arg(ranges.unreadable.join(QStringLiteral(", ")), value.signalName, value.multiplexorName)
                     .arg(value.messageId)
                     .arg(ranges.ranges.empty() ? QStringLiteral("; the entry is not kept")
                                                : QStringLiteral("; the other ranges are kept")));
        if (ranges.ranges.empty())
            continue;
        // Kept in one spelling, "2-4, 6-6", whatever blanks the file used.
        value.rangesText = ranges.text();
        m_database.signalMultiplexValues.push_back(value);
        if (!message) {
            warn(statement.start, value.signalName,
                 QStringLiteral("Message %1 not found for the switch values of signal %2")
                     .arg(value.messageId)
                     .arg(value.signalName));
            continue;
        }
        if (!firstSignalNamed(*message, value.signalName))
            warn(statement.start, value.signalName,
                 QStringLiteral("Signal %1 of a multiplexing statement not found in message %2 (%3)")
                     .arg(value.signalName, message->name)
                     .arg(value.messageId));
        markMultiplexedSignal(*message, value);
        // A switch written with a bare "m" becomes the switch named here
        // (every signal of its name, as a name search would find them).
        const SignalKey switchKey(qMakePair(message->id, message->name), value.multiplexorName);
        if (bareWords.contains(switchKey) && !madeSwitches.contains(switchKey)) {
            madeSwitches.insert(switchKey);
            const SignalNames& names = signalNamesOf(*message);
            for (int i = names.firstAndLast.value(value.multiplexorName, qMakePair(-1, -1)).first; i >= 0;
                 i = names.next[size_t(i)], ++m_steps)
                message->signalList[size_t(i)].isMultiplexor = true;
        }
    }
    return true;
}

void DbcParser::markMultiplexedSignal(DbcMessage& message, const DbcSignalMultiplexValue& multiplexValue) {
    const IndexScope indexes(*this);
    DbcSignal* signal = firstSignalNamed(message, multiplexValue.signalName);
    if (!signal)
        return;
    signal->isMultiplexed = true;
    const MultiplexRanges ranges = readMultiplexRanges(multiplexValue.rangesText);
    if (!ranges.ranges.empty())
        signal->muxValue = int32_t(ranges.ranges.front().first);
}

void DbcParser::logStatistics() {
    if (!shouldLogLevel(LogDebug))
        return;
    const DbcDatabase& db = m_database;
    logDebug("DBC Parsing Statistics:");
    logDebug("- File: {}", str(m_filePath));
    logDebug("- Version: {}", str(db.version));
    logDebug("- Nodes: {}", db.nodes.size());
    if (!db.nodes.empty()) {
        QStringList names;
        for (const DbcNode& node : db.nodes)
            names.append(node.name);
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        logDebug("  Node names: {}", str(names.join(QStringLiteral(", "))));
    }
    size_t multiplexed = 0, j1939 = 0, canFd = 0, signalCount = 0;
    for (const DbcMessage& message : db.messages) {
        if (std::any_of(message.signalList.begin(), message.signalList.end(),
                        [](const DbcSignal& s) { return s.isMultiplexor; }))
            ++multiplexed;
        j1939 += message.isJ1939 ? 1 : 0;
        canFd += message.canFd ? 1 : 0;
        signalCount += message.signalList.size();
    }
    logDebug("- Messages: {}", db.messages.size());
    logDebug("  * Multiplexed Messages: {}", multiplexed);
    logDebug("  * J1939 Messages: {}", j1939);
    logDebug("  * CAN FD Messages: {}", canFd);
    logDebug("  * Special Messages: {}", db.specialMessages.size());
    logDebug("- Total Signals: {}", signalCount);
    logDebug("- Value Tables: {}", db.valueTables.size());
    logDebug("- Attributes: {}", db.attributeDefinitions.size());
    logDebug("- Signal Value Types: {}", db.signalValueTypes.size());
    logDebug("- Signal Multiplex Values: {}", db.signalMultiplexValues.size());
}

} // namespace Common

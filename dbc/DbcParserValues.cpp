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

const QRegularExpression& valueTablePattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("^VAL_TABLE_\\s+(\\w+)\\s+(.*);$"));
    return pattern;
}

const QRegularExpression& valueDescriptionsPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^VAL_\\s*(\\d+)?\\s+([\\w\\d_]+)\\s+(.*);$"));
    return pattern;
}

const QRegularExpression& valueTypePattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^SIG_VALTYPE_\\s+(\\d+)\\s+(\\w+)\\s*:\\s*(\\d+)\\s*;"));
    return pattern;
}

const QRegularExpression& multiplexValuePattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^SG_MUL_VAL_\\s+(\\d+)\\s+(\\w+)\\s+(\\w+)\\s+(.+);$"));
    return pattern;
}

bool firstMultiplexRange(const QString& ranges, uint32_t& low, uint32_t& high) {
    const QRegularExpression range(QStringLiteral("(\\d+)-(\\d+)"));
    const QRegularExpressionMatch match = range.match(ranges);
    if (!match.hasMatch())
        return false;
    low = match.capturedRef(1).toUInt();
    high = match.capturedRef(2).toUInt();
    return true;
}

} // namespace

bool DbcParser::parseValueDescriptionList(QMap<int32_t, QString>& map, const QString& text) {
    // Every match of (-?\d+)\s+"((?:[^"\\]|\\.)*)" in the text, leftmost first,
    // scanned by hand: this runs for every VAL_ statement of a load.
    const QChar* p = text.constData();
    const int n = text.size();
    auto isDigit = [&](int i) { return i < n && p[i] >= QLatin1Char('0') && p[i] <= QLatin1Char('9'); };
    auto isBlank = [&](int i) {
        return i < n && (p[i] == QLatin1Char(' ') || p[i] == QLatin1Char('\t') || p[i] == QLatin1Char('\n')
                         || p[i] == QLatin1Char('\r') || p[i] == QLatin1Char('\f') || p[i] == QLatin1Char('\v'));
    };
    int i = 0;
    while (i < n) {
        const bool negative = p[i] == QLatin1Char('-') && isDigit(i + 1);
        if (!negative && !isDigit(i)) {
            ++i;
            continue;
        }
        const int numberStart = i;
        int j = negative ? i + 1 : i;
        while (isDigit(j))
            ++j;
        const int numberEnd = j;
        int k = j;
        while (isBlank(k))
            ++k;
        if (k == j || k >= n || p[k] != QLatin1Char('"')) {
            i = numberEnd; // no later start inside this number can match either
            continue;
        }
        int close = k + 1;
        while (close < n && p[close] != QLatin1Char('"')) {
            if (p[close] == QLatin1Char('\\') && close + 1 < n)
                ++close;
            ++close;
        }
        if (close >= n) {
            i = numberEnd;
            continue;
        }
        const QStringRef number = text.midRef(numberStart, numberEnd - numberStart);
        // An unsigned number keeps its 32-bit pattern: 4294967295 is -1.
        const int32_t key = negative ? int32_t(number.toInt()) : int32_t(number.toUInt());
        map.insert(key, DbcText::unescape(text.midRef(k + 1, close - k - 1)));
        i = close + 1;
    }
    return !map.isEmpty();
}

bool DbcParser::parseValueTables(const QString& content) {
    for (const QString& statement : collectedStatements(content, QStringLiteral("VAL_TABLE_"))) {
        const QRegularExpressionMatch match = valueTablePattern().match(statement);
        if (!match.hasMatch()) {
            logError("Failed to parse VAL_TABLE_ block: {}", str(statement));
            continue;
        }
        DbcValueTable table;
        table.name = match.captured(1);
        if (!parseValueDescriptionList(table.entries, match.captured(2).trimmed())) {
            logError("Failed to parse value descriptions for table {}", str(table.name));
            continue;
        }
        if (!validateValueTable(table.name, m_database.valueTables)) {
            logWarning("Value table {} failed validation or already exists", str(table.name));
            continue;
        }
        m_valueTableNames.insert(table.name);
        m_database.valueTables.push_back(std::move(table));
    }
    return true;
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
    for (const QString& statement : collectedStatements(content, QStringLiteral("VAL_"))) {
        const QRegularExpressionMatch match = valueDescriptionsPattern().match(statement);
        if (!match.hasMatch()) {
            logError("Failed to parse VAL_ block: {}", str(statement));
            continue;
        }
        const QString name = match.captured(2);
        const QString list = match.captured(3).trimmed();
        if (match.capturedLength(1) > 0) {
            const uint32_t id = match.capturedRef(1).toUInt();
            DbcSignal* signal = findSignalAsWritten(id, name);
            if (!signal) {
                logWarning("Signal {} not found in message {}", str(name), id);
                continue;
            }
            if (!list.isEmpty() && !parseValueDescriptionList(signal->valueDescriptions, list))
                logError("Failed to parse value descriptions for signal {} in message {}\n {}", str(name), id,
                         str(statement));
        } else {
            DbcValueTable table;
            table.name = name;
            if (!list.isEmpty() && !parseValueDescriptionList(table.entries, list))
                logError("Failed to parse value descriptions for table {}\n {}", str(name), str(statement));
            m_valueTableNames.insert(table.name);
            m_database.valueTables.push_back(std::move(table));
        }
    }
    return true;
}

bool DbcParser::parseSignalValueTypes(const QString& content) {
    for (const QString& statement : collectedStatements(content, QStringLiteral("SIG_VALTYPE_"))) {
        const QRegularExpressionMatch match = valueTypePattern().match(statement);
        if (!match.hasMatch()) {
            logWarning("Invalid SIG_VALTYPE_ block: {}", str(statement));
            continue;
        }
        DbcSignalValueType valueType;
        valueType.messageId = match.capturedRef(1).toUInt();
        valueType.signalName = match.captured(2);
        // Judged by the number written: 256 must not pass as type 0.
        const qulonglong written = match.capturedRef(3).toULongLong();
        valueType.type = written > 0xFF ? 0xFF : uint8_t(written);
        if (!validateSignalValueType(valueType)) {
            logError("Invalid signal value type for signal {} in message {}", str(valueType.signalName),
                     valueType.messageId);
            continue;
        }
        m_database.signalValueTypes.push_back(valueType);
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
    for (DbcSignal& signal : message.signalList) {
        if (signal.name != valueType.signalName)
            continue;
        signal.valueType = valueType.type;
        if (valueType.type == 1) {
            if (signal.size != 32)
                logWarning("Float signal {} has non-standard size {} (expected 32)", str(signal.name), signal.size);
            signal.factor = 1;
            signal.offset = 0;
            if (signal.size == 32) {
                signal.minimum = -double(std::numeric_limits<float>::max());
                signal.maximum = double(std::numeric_limits<float>::max());
            }
        } else if (valueType.type == 2) {
            if (signal.size != 64)
                logWarning("Double signal {} has non-standard size {} (expected 64)", str(signal.name), signal.size);
            signal.factor = 1;
            signal.offset = 0;
            if (signal.size == 64) {
                signal.minimum = -std::numeric_limits<double>::max();
                signal.maximum = std::numeric_limits<double>::max();
            }
        }
        logDebug("Updated signal {} value type to {} with appropriate attributes", str(signal.name), valueType.type);
        return;
    }
}

bool DbcParser::parseSignalMultiplexValues(const QString& content) {
    for (const QString& statement : collectedStatements(content, QStringLiteral("SG_MUL_VAL_"))) {
        const QRegularExpressionMatch match = multiplexValuePattern().match(statement);
        if (!match.hasMatch()) {
            logError("Failed to parse SG_MUL_VAL_ block: {}", str(statement));
            continue;
        }
        DbcSignalMultiplexValue value;
        value.messageId = match.capturedRef(1).toUInt();
        value.signalName = match.captured(2);
        value.multiplexorName = match.captured(3);
        value.rangesText = match.captured(4).trimmed();
        if (!validateMultiplexValue(value)) {
            logError("Invalid signal multiplex value for signal {} in message {}", str(value.signalName),
                     value.messageId);
            continue;
        }
        m_database.signalMultiplexValues.push_back(value);
        if (DbcMessage* message = findMessageAsWritten(value.messageId))
            markMultiplexedSignal(*message, value);
        else
            logWarning("Message not found for signal multiplex value: {}", value.messageId);
    }
    return true;
}

bool DbcParser::validateMultiplexValue(const DbcSignalMultiplexValue& multiplexValue) {
    uint32_t low = 0, high = 0;
    if (!firstMultiplexRange(multiplexValue.rangesText, low, high)) {
        logError("Invalid multiplexor value range format: {}", str(multiplexValue.rangesText));
        return false;
    }
    if (high < low) {
        logError("Invalid value range {}-{} for multiplexor", low, high);
        return false;
    }
    return true;
}

void DbcParser::markMultiplexedSignal(DbcMessage& message, const DbcSignalMultiplexValue& multiplexValue) {
    for (DbcSignal& signal : message.signalList) {
        if (signal.name != multiplexValue.signalName)
            continue;
        signal.isMultiplexed = true;
        uint32_t low = 0, high = 0;
        if (firstMultiplexRange(multiplexValue.rangesText, low, high))
            signal.muxValue = int32_t(low);
        return;
    }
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

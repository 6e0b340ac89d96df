// Comments (CM_) and attributes (BA_DEF_, BA_DEF_DEF_, BA_).

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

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

// A value: a quoted text (may hold \" and ";") or bare text up to ";".
#define HX_DBC_VALUE "(\"(?:[^\"\\\\]|\\\\.)*\"\\s*|[^;]+)"

// The head of a comment up to its text: an object kind, or none for a
// comment on the network ("CM_ \"text\";").
const QRegularExpression& commentHeadPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("CM_\\s+(?:(BO_|SG_|BU_|EV_)\\s+|(?=\"))"));
    return pattern;
}

const QRegularExpression& networkCommentPattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("^CM_\\s+\"([\\s\\S]*)\"\\s*;$"));
    return pattern;
}

// True when `position` begins a line (after blanks) and the word there is
// `keyword` followed by a blank and more text on the line: a statement of
// that kind, not a word inside a text or an entry of the NS_ list.
bool opensStatementLine(const QString& content, int position, QLatin1String keyword) {
    const int after = position + keyword.size();
    if (after >= content.size() || content.midRef(position, keyword.size()) != keyword)
        return false;
    if (content.at(after) != QLatin1Char(' ') && content.at(after) != QLatin1Char('\t'))
        return false;
    for (int i = position - 1; i >= 0 && content.at(i) != QLatin1Char('\n'); --i)
        if (content.at(i) != QLatin1Char(' ') && content.at(i) != QLatin1Char('\t'))
            return false;
    for (int i = after; i < content.size() && content.at(i) != QLatin1Char('\n'); ++i)
        if (!content.at(i).isSpace())
            return true;
    return false;
}

QString lineAtPosition(const QString& content, int position) {
    int end = content.indexOf(QLatin1Char('\n'), position);
    if (end < 0)
        end = content.size();
    return content.mid(position, std::min(end - position, 200)).trimmed();
}

// Applied to one complete statement, which ends at its terminating quote and
// ";", so the greedy text group stops exactly there.
const QRegularExpression& messageCommentPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^CM_\\s+BO_\\s+(\\d+)\\s+\"([\\s\\S]*)\"\\s*;$"));
    return pattern;
}

const QRegularExpression& signalCommentPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^CM_\\s+SG_\\s+(\\d+)\\s+([^\\s]+)\\s+\"([\\s\\S]*)\"\\s*;$"));
    return pattern;
}

const QRegularExpression& nodeCommentPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("^CM_\\s+BU_\\s+([^\\s]+)\\s+\"([\\s\\S]*)\"\\s*;$"));
    return pattern;
}

const QRegularExpression& definitionPattern() {
    static const QRegularExpression pattern = DbcText::compiled(
        QStringLiteral("BA_DEF_\\s+(?:(\\w+)\\s+)?\"([^\"]+)\"\\s+(\\w+)\\s*([^;]*);"));
    return pattern;
}

const QRegularExpression& defaultPattern() {
    static const QRegularExpression pattern =
        DbcText::compiled(QStringLiteral("BA_DEF_DEF_\\s+\"([^\"]+)\"\\s+" HX_DBC_VALUE ";"));
    return pattern;
}

// The object name may not begin with a quote, so a quoted value with blanks
// ("a b") stays whole instead of lending its first word to the name.
const QRegularExpression& valuePattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral(
        "BA_\\s+\"([^\"]+)\"\\s+(?:(SG_|BO_|BU_)\\s+(?:(\\d+)\\s+)?(?:([^\\s;\"][^\\s;]*)\\s+)?)?" HX_DBC_VALUE ";"));
    return pattern;
}

// Where the comment whose text opens at `openQuote` ends: just past the ";"
// after the first unescaped quote that only white space separates from it.
// A quote after a backslash is an escape, except where a path ends a text
// ("C:\temp\";): directly followed by ";" at a line's end, with a statement
// on the next line that holds anything, or nothing after it at all; read on,
// it would take every statement up to the next '";' into the text. Searches
// only move forward, so the last result is reused and the whole scan stays
// linear even when a comment is never terminated.
struct CommentTerminator {
    int end = -1; // just past the ";", -1: none
    bool afterBackslash = false;
};

template <typename LineOpensStatement>
class CommentTerminatorFinder {
public:
    CommentTerminatorFinder(const QString& content, LineOpensStatement lineOpensStatement)
        : m_content(content), m_lineOpensStatement(lineOpensStatement) {}

    CommentTerminator endAfter(int openQuote) {
        if (m_exhaustedFrom >= 0 && openQuote >= m_exhaustedFrom)
            return CommentTerminator();
        if (m_lastQuote > openQuote && m_searchedFrom <= openQuote)
            return m_last;
        m_searchedFrom = openQuote;
        const int n = m_content.size();
        for (int i = openQuote + 1; i < n; ++i) {
            if (m_content.at(i) != QLatin1Char('"'))
                continue;
            if (!DbcText::isUnescapedQuote(m_content, i)) {
                if (!endsTextAfterBackslash(i))
                    continue;
                m_lastQuote = i;
                m_last = CommentTerminator{i + 2, true};
                return m_last;
            }
            int j = i + 1;
            while (j < n && m_content.at(j).isSpace())
                ++j;
            if (j < n && m_content.at(j) == QLatin1Char(';')) {
                m_lastQuote = i;
                m_last = CommentTerminator{j + 1, false};
                return m_last;
            }
            i = j - 1;
        }
        m_exhaustedFrom = openQuote;
        return CommentTerminator();
    }

private:
    bool endsTextAfterBackslash(int quote) const {
        const int n = m_content.size();
        int i = quote + 1;
        if (i >= n || m_content.at(i) != QLatin1Char(';'))
            return false;
        for (++i; i < n && m_content.at(i) != QLatin1Char('\n'); ++i)
            if (!m_content.at(i).isSpace())
                return false; // more on the line: the text goes on
        // The lines skipped here are empty, and no quote stands on them: each
        // is passed over once in the whole scan.
        int lineStart = i;
        for (; i < n && m_content.at(i).isSpace(); ++i)
            if (m_content.at(i) == QLatin1Char('\n'))
                lineStart = i + 1;
        return i == n || m_lineOpensStatement(lineStart);
    }

    const QString& m_content;
    LineOpensStatement m_lineOpensStatement;
    int m_searchedFrom = -1;
    int m_lastQuote = -1;
    CommentTerminator m_last;
    int m_exhaustedFrom = -1;
};

// Tells, for positions asked in increasing order, whether a statement may
// start there: at a line's start after blanks, or after a ";" that stands
// outside the quoted texts of its line (texts followed from the line's start,
// with their escapes). The scan only moves forward, so one pass over all
// candidates stays linear in the size of the content.
class StatementPositions {
public:
    explicit StatementPositions(const QString& content) : m_content(content) {}

    bool startsAt(int position) {
        for (; m_at < position; ++m_at) {
            const QChar c = m_content.at(m_at);
            if (c == QLatin1Char('\n')) {
                m_inText = m_escaped = false;
                m_blanksOnly = true;
            } else if (m_inText) {
                readInText(c);
            } else if (c == QLatin1Char(';')) {
                m_blanksOnly = true;
            } else if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
                m_inText = c == QLatin1Char('"');
                m_blanksOnly = false;
            }
        }
        return !m_inText && m_blanksOnly;
    }

    // Goes on just past a statement read up to `end` (past its ";").
    void restart(int end) {
        m_at = end;
        m_inText = m_escaped = false;
        m_blanksOnly = true;
    }

private:
    void readInText(QChar c) {
        if (m_escaped)
            m_escaped = false;
        else if (c == QLatin1Char('\\'))
            m_escaped = true;
        else if (c == QLatin1Char('"'))
            m_inText = false;
    }

    const QString& m_content;
    int m_at = 0;
    bool m_inText = false;
    bool m_escaped = false;    // the character before, inside a text, was an unescaped backslash
    bool m_blanksOnly = true;  // only blanks since the line's start or the last ";" outside a text
};

// The comment texts (`commentTexts`, in order) merged with the quoted texts
// outside them, in order and apart: outside a comment a text opens at a quote
// and closes at the next unescaped quote of its line, or at the line's end (it
// never runs past it). One pass over the content.
std::vector<std::pair<int, int>> withLineTexts(const QString& content,
                                               const std::vector<std::pair<int, int>>& commentTexts) {
    std::vector<std::pair<int, int>> spans;
    const ushort* d = content.utf16();
    const int n = content.size();
    int textStart = -1; // just past the quote that opened the text we are in, -1: none
    int nextQuote = -1;  // the first quote at or after the last search's start, n: none
    int i = 0;
    for (size_t nextComment = 0; i < n; ++nextComment) {
        const int stop = nextComment < commentTexts.size() ? commentTexts[nextComment].first : n;
        while (i < stop) {
            if (textStart < 0) {
                // Most of a file stands outside texts: a vectorised search
                // finds the next quote, and a result beyond `stop` is kept.
                if (nextQuote < i) {
                    nextQuote = content.indexOf(QLatin1Char('"'), i);
                    if (nextQuote < 0)
                        nextQuote = n;
                }
                i = std::min(nextQuote, stop);
                if (i < stop)
                    textStart = ++i;
                continue;
            }
            const ushort c = d[i];
            if (c == '\\' && i + 1 < stop && d[i + 1] != '\n') {
                i += 2; // an escaped character (a line's end still ends the text)
            } else if (c == '"' || c == '\n') {
                if (i > textStart)
                    spans.emplace_back(textStart, i);
                textStart = -1;
                ++i;
            } else {
                ++i;
            }
        }
        if (nextComment >= commentTexts.size())
            break;
        // The comment's opening quote has just opened a text: the comment's
        // own span stands for it, and the line goes on after its ";".
        const std::pair<int, int>& comment = commentTexts[nextComment];
        spans.emplace_back(textStart >= 0 ? textStart : comment.first, comment.second);
        textStart = -1;
        i = comment.second;
    }
    if (textStart >= 0 && n > textStart)
        spans.emplace_back(textStart, n);
    return spans;
}

// Runs `onMatch` for every match of a statement pattern that begins with
// `keyword` (a word starting "BA_", so its occurrences are among `baPositions`)
// and ends with ";", and `onMiss` for every line that opens a statement of
// that kind which the pattern does not read; positions where `insideText`
// holds are inside a quoted text. Attempts stop once no ";" is left (an
// attempt could only fail, after scanning to the end of the text).
template <typename Fn, typename MissFn, typename TextFn>
void forEachStatement(const QString& content, const std::vector<int>& baPositions, QLatin1String keyword,
                      const QRegularExpression& pattern, Fn&& onMatch, MissFn&& onMiss, TextFn&& insideText) {
    const int lastSemicolon = content.lastIndexOf(QLatin1Char(';'));
    int allowedFrom = 0;
    for (const int position : baPositions) {
        if (position < allowedFrom || !content.midRef(position, keyword.size()).startsWith(keyword)
            || insideText(position))
            continue;
        if (position < lastSemicolon) {
            const QRegularExpressionMatch match = pattern.match(
                content, position, QRegularExpression::NormalMatch,
                DbcText::kMatchOptions | QRegularExpression::AnchoredMatchOption);
            if (match.hasMatch()) {
                onMatch(match);
                allowedFrom = match.capturedEnd(0);
                continue;
            }
        }
        if (opensStatementLine(content, position, keyword))
            onMiss(position);
    }
}

const DbcAttributeDefinition* findDefinition(const std::vector<DbcAttributeDefinition>& definitions,
                                             const QString& name, const QString& objectType) {
    for (const DbcAttributeDefinition& definition : definitions)
        if (definition.name == name && definition.objectType == objectType)
            return &definition;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- comments

const std::vector<DbcParser::CommentStatement>& DbcParser::commentStatements(const QString& content) {
    if (m_commentsSource == &content)
        return m_comments;
    m_comments.clear();
    m_commentsSource = nullptr;
    CommentTerminatorFinder terminators(
        content, [&content](int lineStart) { return lineOpensStatement(content, lineStart, true); });
    const QRegularExpression& head = commentHeadPattern();
    // "CM_" also stands inside value descriptions, attribute strings and
    // names: only where a statement can start does it open a comment.
    StatementPositions statementPositions(content);
    int allowedFrom = 0;
    for (const int position : keywordPositions(content).cm) {
        if (position < allowedFrom)
            continue; // inside the text of the comment before
        if (!statementPositions.startsAt(position))
            continue;
        const QRegularExpressionMatch match = head.match(
            content, position, QRegularExpression::NormalMatch,
            DbcText::kMatchOptions | QRegularExpression::AnchoredMatchOption);
        const int openQuote = match.hasMatch() ? content.indexOf(QLatin1Char('"'), match.capturedEnd(0)) : -1;
        const CommentTerminator terminator = openQuote >= 0 ? terminators.endAfter(openQuote) : CommentTerminator();
        const int end = terminator.end;
        m_comments.push_back(CommentStatement{position, openQuote, end, terminator.afterBackslash});
        if (end >= 0) {
            allowedFrom = end;
            statementPositions.restart(end);
        }
    }
    // Kept for the rest of a load only (its content is the one whose
    // keywords are known); a call outside a load finds them afresh.
    m_commentsSource = m_keywordsSource == &content ? &content : nullptr;
    return m_comments;
}

void DbcParser::maskQuotedTexts(const QString& content) {
    m_quotedTexts.spans.clear();
    for (const CommentStatement& comment : commentStatements(content)) {
        if (comment.end < 0)
            continue;
        m_quotedTexts.spans.emplace_back(comment.openQuote + 1, comment.end);
        const int newline = content.indexOf(QLatin1Char('\n'), comment.openQuote);
        if (newline >= 0 && newline < comment.end) {
            // A text that holds a line reading as a statement may also be a
            // comment whose closing quote is missing: the first such line is
            // named. (A text on one line has no line start inside it.)
            const int statementLine = nextStatementLine(content, comment.openQuote, comment.end, true, TextSpans());
            if (statementLine < comment.end)
                warn(statementLine, QString(),
                     QStringLiteral("Comment text holds a line that reads as a statement; read as text, up to the "
                                    "comment's closing quote and ';': %1")
                         .arg(lineAtPosition(content, statementLine)));
        }
        if (comment.endsInBackslash) {
            const int closingLine = content.lastIndexOf(QLatin1Char('\n'), comment.end - 1) + 1;
            warn(closingLine, QString(),
                 QStringLiteral("Comment text ends in a backslash before its closing quote; read as the text's end, "
                                "the backslash kept: %1")
                     .arg(lineAtPosition(content, closingLine)));
        }
    }
    // Statement words also stand in value descriptions, attribute strings
    // and the version text ("BO_ 300 Ghost: 8 ECU1" made a message): every
    // scanner skips those texts too.
    m_quotedTexts.spans = withLineTexts(content, m_quotedTexts.spans);
}

bool DbcParser::parseComments(const QString& content) {
    static const QLatin1String keyword("CM_");
    for (const CommentStatement& comment : commentStatements(content)) {
        if (comment.end >= 0) {
            parseCommentStatement(content.mid(comment.position, comment.end - comment.position), comment.position);
            continue;
        }
        // Only a line that opens a comment statement is named: "CM_" also
        // stands in the NS_ list and inside texts.
        if (opensStatementLine(content, comment.position, keyword))
            warn(comment.position, QString(),
                 QStringLiteral("Comment statement not understood or not terminated, not kept: %1")
                     .arg(lineAtPosition(content, comment.position)));
    }
    return true;
}

void DbcParser::parseCommentStatement(const QString& statement, int position) {
    const QRegularExpressionMatch messageMatch = messageCommentPattern().match(statement);
    if (messageMatch.hasMatch()) {
        const uint32_t id = messageMatch.capturedRef(1).toUInt();
        if (DbcMessage* message = findMessageAsWritten(id))
            message->comment = DbcText::unescape(messageMatch.capturedRef(2)).trimmed();
        else
            warn(position, QString(), QStringLiteral("Message not found for comment: %1").arg(id));
        return;
    }
    const QRegularExpressionMatch signalMatch = signalCommentPattern().match(statement);
    if (signalMatch.hasMatch()) {
        const uint32_t id = signalMatch.capturedRef(1).toUInt();
        const QString name = signalMatch.captured(2);
        if (DbcSignal* signal = findSignalAsWritten(id, name))
            signal->comment = DbcText::unescape(signalMatch.capturedRef(3)).trimmed();
        else
            warn(position, name, QStringLiteral("Signal %1 not found in message %2 for comment").arg(name).arg(id));
        return;
    }
    const QRegularExpressionMatch nodeMatch = nodeCommentPattern().match(statement);
    if (nodeMatch.hasMatch()) {
        const QString name = nodeMatch.captured(1);
        for (DbcNode& node : m_database.nodes) {
            if (node.name == name) {
                node.comment = DbcText::unescape(nodeMatch.capturedRef(2)).trimmed();
                return;
            }
        }
        warn(position, name, QStringLiteral("Node %1 not found for comment").arg(name));
        return;
    }
    const QRegularExpressionMatch networkMatch = networkCommentPattern().match(statement);
    if (networkMatch.hasMatch()) {
        m_database.networkComments.append(DbcText::unescape(networkMatch.capturedRef(1)));
        return;
    }
    warn(position, QString(), QStringLiteral("Unknown comment block, not kept: %1").arg(statement.left(80)));
}

// ---------------------------------------------------------------- attributes

bool DbcParser::parseAttributes(const QString& content) {
    parseAttributeDefinitions(content);
    parseAttributeDefaults(content);
    attachTimingDefaults();
    parseAttributeValues(content);
    return true;
}

void DbcParser::attachTimingDefaults() {
    std::vector<DbcAttributeValue> defaults;
    for (const QString& name : DbcMessage::timingAttributeNames()) {
        const DbcAttributeDefinition* definition = findDefinition(m_database.attributeDefinitions, name, QStringLiteral("BO_"));
        if (!definition || !definition->defaultValue.isValid())
            continue;
        // Own ENUM values are written as indices, defaults as texts: the
        // default is held the way an own value would be.
        QString value = definition->defaultValue.toString();
        const int index = definition->enumValues.indexOf(value);
        if (definition->valueType == QLatin1String("ENUM") && index >= 0)
            value = QString::number(index);
        defaults.push_back(DbcAttributeValue{name, value});
    }
    if (defaults.empty())
        return;
    for (DbcMessage& message : m_database.messages)
        message.attributeDefaults = defaults;
}

bool DbcParser::parseAttributeDefinitions(const QString& content) {
    forEachStatement(content, keywordPositions(content).ba, QLatin1String("BA_DEF_"), definitionPattern(), [&](const QRegularExpressionMatch& match) {
        DbcAttributeDefinition definition;
        definition.objectType = match.captured(1);
        definition.name = match.captured(2);
        definition.valueType = match.captured(3);
        const QString range = match.captured(4).trimmed();
        if (definition.valueType == QLatin1String("STRING") || range.isEmpty()
            || parseAttributeValueRange(definition, range))
            m_database.attributeDefinitions.push_back(std::move(definition));
        else
            warn(match.capturedStart(0), definition.name,
                 QStringLiteral("Failed to parse value range for attribute: %1, definition not kept").arg(definition.name));
    }, [&](int position) { warnUnreadAttribute(content, position); },
       [&](int position) { return m_quotedTexts.contains(position); });
    return true;
}

bool DbcParser::parseAttributeValueRange(DbcAttributeDefinition& definition, const QString& rangeText) {
    const QString& type = definition.valueType;
    if (type == QLatin1String("INT") || type == QLatin1String("HEX") || type == QLatin1String("FLOAT")) {
        const QVector<QStringRef> parts = DbcText::splitWords(QStringRef(&rangeText));
        if (parts.size() != 2) {
            logError("Invalid value range format for attribute {}: {}", str(definition.name), str(rangeText));
            return false;
        }
        definition.minimum = parts[0].toString();
        definition.maximum = parts[1].toString();
        return true;
    }
    if (type == QLatin1String("ENUM")) {
        static const QRegularExpression listStart(QStringLiteral("^\\s*\""));
        static const QRegularExpression listEnd(QStringLiteral("\"\\s*$"));
        static const QRegularExpression separator(QStringLiteral("\"\\s*,\\s*\""));
        QString values = rangeText;
        values.remove(listStart);
        values.remove(listEnd);
        definition.enumValues = values.split(separator);
        return true;
    }
    logError("Unknown attribute value type: {}", str(type));
    return false;
}

bool DbcParser::parseAttributeDefaults(const QString& content) {
    forEachStatement(content, keywordPositions(content).ba, QLatin1String("BA_DEF_DEF_"), defaultPattern(), [&](const QRegularExpressionMatch& match) {
        const QString name = match.captured(1);
        const QString value = DbcText::stripQuotes(match.captured(2).trimmed());
        for (DbcAttributeDefinition& definition : m_database.attributeDefinitions) {
            if (definition.name == name) {
                definition.defaultValue = value;
                return;
            }
        }
        warn(match.capturedStart(0), name, QStringLiteral("Attribute not found for default value: %1").arg(name));
    }, [&](int position) { warnUnreadAttribute(content, position); },
       [&](int position) { return m_quotedTexts.contains(position); });
    return true;
}

bool DbcParser::parseAttributeValues(const QString& content) {
    forEachStatement(content, keywordPositions(content).ba, QLatin1String("BA_"), valuePattern(), [&](const QRegularExpressionMatch& match) {
        const int statementStart = match.capturedStart(0);
        DbcAttributeValue attribute;
        attribute.name = match.captured(1);
        attribute.value = DbcText::stripQuotes(match.capturedRef(5).trimmed());
        const QStringRef objectType = match.capturedRef(2);
        if (objectType.isEmpty()) {
            m_database.networkAttributes.push_back(std::move(attribute));
        } else if (objectType == QLatin1String("BU_")) {
            const QString nodeName = match.captured(4);
            for (DbcNode& node : m_database.nodes) {
                if (node.name == nodeName) {
                    node.attributes.push_back(std::move(attribute));
                    return;
                }
            }
            warn(statementStart, nodeName,
                 QStringLiteral("Node %1 not found for attribute value %2").arg(nodeName, attribute.name));
        } else if (objectType == QLatin1String("BO_")) {
            if (match.capturedRef(3).isEmpty()) {
                warn(statementStart, attribute.name,
                     QStringLiteral("Missing message ID for message attribute: %1").arg(attribute.name));
                return;
            }
            const uint32_t id = match.capturedRef(3).toUInt();
            DbcMessage* message = findMessageAsWritten(id);
            if (!message) {
                warn(statementStart, attribute.name,
                     QStringLiteral("Message not found for attribute value: %1 (%2)").arg(id).arg(attribute.name));
                return;
            }
            const bool frameFormat = attribute.name == kVFrameFormat;
            const QString value = attribute.value;
            message->attributes.push_back(std::move(attribute));
            if (frameFormat) {
                m_position = match.capturedStart(0);
                applyFrameFormat(*message, value);
                m_position = -1;
            }
        } else { // SG_
            if (match.capturedRef(3).isEmpty() || match.capturedRef(4).isEmpty()) {
                warn(statementStart, attribute.name,
                     QStringLiteral("Missing message ID or signal name for signal attribute: %1").arg(attribute.name));
                return;
            }
            m_position = statementStart;
            addSignalAttribute(match.capturedRef(3).toUInt(), match.captured(4), attribute);
            m_position = -1;
        }
    }, [&](int position) { warnUnreadAttribute(content, position); },
       [&](int position) { return m_quotedTexts.contains(position); });
    resolveBitRateSwitch();
    return true;
}

void DbcParser::warnUnreadAttribute(const QString& content, int position) {
    warn(position, QString(),
         QStringLiteral("Attribute statement not understood, not kept: %1").arg(lineAtPosition(content, position)));
}

void DbcParser::applyFrameFormat(DbcMessage& message, const QString& value) {
    const DbcAttributeDefinition* definition =
        findDefinition(m_database.attributeDefinitions, kVFrameFormat, QStringLiteral("BO_"));
    if (!definition || definition->valueType != QLatin1String("ENUM")) {
        warn(m_position, message.name,
             QStringLiteral("VFrameFormat attribute not found or not an ENUM type in message %1").arg(message.id));
        return;
    }
    bool ok = false;
    const int index = value.trimmed().toInt(&ok);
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
    const DbcAttributeDefinition* definition =
        findDefinition(m_database.attributeDefinitions, kCanFdBrs, QStringLiteral("BO_"));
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

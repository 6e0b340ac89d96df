#include "dbc/DbcParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <algorithm>

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "dbc/DbcText.h"
#include "hxcommon/TextUtils.h"

namespace Common {

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

const QRegularExpression& versionPattern() {
    static const QRegularExpression pattern = DbcText::compiled(QStringLiteral("VERSION\\s+\"([^\"]*)\""));
    return pattern;
}

// Writers differ in the blanks around the colon and may leave the
// transmitter out; the header never runs on to the next line.
const QRegularExpression& messageHeaderPattern() {
    static const QRegularExpression pattern = DbcText::compiled(
        QStringLiteral("BO_[ \\t]+(\\d+)[ \\t]+(\\w+)[ \\t]*:[ \\t]*(\\d+)(?:[ \\t]+(\\w+))?"));
    return pattern;
}

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Keywords that open a statement of their own. A message body ends at the
// first line that begins with one; SG_ lines belong to the body.
bool opensStatement(const QStringRef& word) {
    static const QSet<QString> keywords{
        QStringLiteral("VERSION"),     QStringLiteral("NS_"),          QStringLiteral("NS_DESC_"),
        QStringLiteral("BS_"),         QStringLiteral("BU_"),          QStringLiteral("BO_"),
        QStringLiteral("BO_TX_BU_"),   QStringLiteral("CM_"),          QStringLiteral("BA_DEF_"),
        QStringLiteral("BA_DEF_DEF_"), QStringLiteral("BA_"),          QStringLiteral("BA_DEF_REL_"),
        QStringLiteral("BA_REL_"),     QStringLiteral("BA_DEF_DEF_REL_"), QStringLiteral("BA_DEF_SGTYPE_"),
        QStringLiteral("BA_SGTYPE_"),  QStringLiteral("BU_SG_REL_"),   QStringLiteral("BU_EV_REL_"),
        QStringLiteral("BU_BO_REL_"),  QStringLiteral("VAL_"),         QStringLiteral("VAL_TABLE_"),
        QStringLiteral("SIG_VALTYPE_"), QStringLiteral("SIG_GROUP_"),  QStringLiteral("SIG_TYPE_REF_"),
        QStringLiteral("SIGTYPE_VALTYPE_"), QStringLiteral("SGTYPE_"), QStringLiteral("SGTYPE_VAL_"),
        QStringLiteral("SG_MUL_VAL_"), QStringLiteral("EV_"),          QStringLiteral("EV_DATA_"),
        QStringLiteral("ENVVAR_DATA_"), QStringLiteral("CAT_DEF_"),    QStringLiteral("CAT_"),
        QStringLiteral("FILTER")};
    return word != QLatin1String("SG_") && keywords.contains(word.toString());
}

const QString kIndependentSignalsMessage = QStringLiteral("VECTOR__INDEPENDENT_SIG_MSG");
const QString kNoNode = QStringLiteral("Vector__XXX");

} // namespace

DbcParser::DbcParser(QObject* parent) : QObject(parent) {}

DbcParser::~DbcParser() = default;

const QSet<QString>& DbcParser::specialMessageNames() {
    static const QSet<QString> names{kIndependentSignalsMessage, QStringLiteral("CAPL_IDS"),
                                     QStringLiteral("CAPL_MSG")};
    return names;
}

QString DbcDiagnostic::toString() const {
    if (text.isEmpty())
        return QString();
    QString place = file;
    if (line > 0)
        place += (place.isEmpty() ? QStringLiteral("line %1") : QStringLiteral(":%1")).arg(line);
    return place.isEmpty() ? text : place + QStringLiteral(": ") + text;
}

void DbcParser::resetDiagnostics() {
    m_error = DbcDiagnostic();
    m_warnings.clear();
    m_position = -1;
}

bool DbcParser::TextSpans::contains(int position) const {
    const auto after = std::upper_bound(spans.begin(), spans.end(), position,
                                        [](int p, const std::pair<int, int>& span) { return p < span.first; });
    return after != spans.begin() && position < std::prev(after)->second;
}

int DbcParser::lineAt(int position) const {
    if (position < 0 || m_lineStarts.empty())
        return 0;
    return int(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position) - m_lineStarts.begin());
}

DbcDiagnostic DbcParser::diagnostic(int position, const QString& object, const QString& text) const {
    DbcDiagnostic d;
    d.file = m_filePath;
    d.line = lineAt(position);
    d.object = object;
    d.text = text;
    return d;
}

void DbcParser::warn(int position, const QString& object, const QString& text, bool errorLevel) {
    const DbcDiagnostic found = diagnostic(position, object, text);
    // A damaged file can give a warning for every line: the text for the log
    // is made only when the log takes it.
    if (errorLevel) {
        if (shouldLogLevel(LogError))
            logError("{}", str(found.toString()));
    } else if (shouldLogLevel(LogWarning)) {
        logWarning("{}", str(found.toString()));
    }
    // A damaged file can hold a bad statement on every line: the list a
    // caller shows stays bounded, the log keeps them all.
    constexpr int kMaxKeptWarnings = 10000;
    if (m_warnings.size() < kMaxKeptWarnings)
        m_warnings.append(found);
    else if (m_warnings.size() == kMaxKeptWarnings)
        m_warnings.append(diagnostic(-1, QString(), QStringLiteral("Further warnings are only in the log")));
}

void DbcParser::fail(int position, const QString& object, const QString& text) {
    if (m_error.isEmpty()) // the first reason is the one that counts
        m_error = diagnostic(position, object, text);
    logError("{}", str(diagnostic(position, object, text).toString()));
}

bool DbcParser::load(const QString& filePath, const QString& encoding) {
    m_filePath.clear();
    m_database.clear();
    m_nodeNames.clear();
    resetDiagnostics();
    m_filePath = filePath;
    logInfo("Loading DBC file: {}, encoding: {}", str(filePath), str(encoding));

    QFile file(filePath);
    // Binary read: line ends are normalised with the block comments, and a
    // text-mode device would filter every byte on its way in.
    QString reason;
    if (!Common::openForReading(file, &reason)) {
        fail(-1, QString(), QStringLiteral("Failed to open DBC file: %1: %2").arg(filePath, reason));
        return false;
    }
    // The largest real databases are a few MB; a huge file of something else
    // must not take all memory (or exceed what one byte array can hold).
    constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    if (file.size() > kMaxFileBytes) {
        fail(-1, QString(), QStringLiteral("DBC file is too large: %1 (%2 bytes)").arg(filePath).arg(file.size()));
        return false;
    }
    // One read of the known size: readAll's growing buffer copies a large
    // file several times. (Mapping the file was slower still: page faults.)
    QByteArray bytes = file.size() > 0 ? file.read(file.size()) : QByteArray();
    if (!file.atEnd()) // the file grew, or reports no size
        bytes += file.read(kMaxFileBytes + 1 - bytes.size());
    if (bytes.size() > kMaxFileBytes) {
        fail(-1, QString(), QStringLiteral("DBC file is too large: %1 (%2 bytes)").arg(filePath).arg(bytes.size()));
        return false;
    }

    QTextCodec* codec = nullptr;
    if (!encoding.trimmed().isEmpty())
        codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec)
        codec = QTextCodec::codecForLocale();
    // A byte-order mark wins over the given name, as with a text stream.
    codec = QTextCodec::codecForUtfText(bytes, codec);
    QString text = codec->toUnicode(bytes);
    bytes.clear();
    file.close();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return runSections(prepared(text));
}

QString DbcParser::prepared(const QString& text) {
    // Without block comments only the line ends may need work, and bulk
    // replaces do that far faster than a character-by-character copy (the
    // result is the same as stripBlockComments gives).
    if (text.contains(QLatin1String("/*")))
        return stripBlockComments(text);
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised;
}

namespace {

// The patterns run without a UTF-16 check of the subject (see DbcText), so a
// text that did not come from a codec must not carry a lone surrogate.
QString withoutLoneSurrogates(const QString& text) {
    QString out = text;
    const int n = out.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < n && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

} // namespace

bool DbcParser::loadText(const QString& text, const QString& sourceName) {
    m_database.clear();
    m_nodeNames.clear();
    resetDiagnostics();
    m_filePath = sourceName;
    return runSections(prepared(withoutLoneSurrogates(text)));
}

bool DbcParser::runSections(const QString& content) {
    m_statementsSource = &content;
    m_statements.clear();
    m_keywordsSource = nullptr;
    m_keywords = keywordPositions(content);
    m_keywordsSource = &content;
    m_framedMessages.clear();
    m_valueTableNames.clear();
    m_lineStarts.assign(1, 0);
    for (int i = content.indexOf(QLatin1Char('\n')); i >= 0; i = content.indexOf(QLatin1Char('\n'), i + 1))
        m_lineStarts.push_back(i + 1);

    m_bareSwitchWords.clear();
    m_commentsSource = nullptr;
    maskQuotedTexts(content);
    bool ok = parseVersion(content) && parseNewSymbols(content) && parseValueTables(content)
        && parseNodes(content) && parseMessages(content);
    if (ok)
        parseMessageTransmitters(content);
    ok = ok && parseComments(content) && parseAttributes(content) && parseValueDescriptions(content)
        && parseSignalValueTypes(content) && parseSignalMultiplexValues(content);
    if (ok)
        settleMultiplexing();

    m_bareSwitchWords.clear();
    m_commentsSource = nullptr;
    m_comments.clear();
    m_quotedTexts.spans.clear();
    m_statementsSource = nullptr;
    m_statements.clear();
    m_keywordsSource = nullptr;
    m_keywords = KeywordPositions();
    m_framedMessages.clear();
    m_lineStarts.clear();
    m_position = -1;
    if (!ok) {
        if (m_error.isEmpty())
            m_error = diagnostic(-1, QString(), QStringLiteral("Failed to parse DBC file"));
        logError("Failed to parse DBC file");
        return false;
    }
    logStatistics();
    logInfo("Successfully parsed DBC file: {}", str(m_filePath));
    return true;
}

const DbcParser::KeywordPositions& DbcParser::keywordPositions(const QString& content) {
    if (m_keywordsSource == &content)
        return m_keywords;
    KeywordPositions& found = m_scratchKeywords;
    found = KeywordPositions();
    const ushort* d = content.utf16();
    const int n = content.size();
    for (int i = 0; i + 2 < n; ++i) {
        if (d[i + 2] != '_')
            continue;
        if (d[i] == 'B' && d[i + 1] == 'O')
            found.bo.push_back(i);
        else if (d[i] == 'B' && d[i + 1] == 'A')
            found.ba.push_back(i);
        else if (d[i] == 'C' && d[i + 1] == 'M')
            found.cm.push_back(i);
    }
    return found;
}

std::vector<DbcParser::CollectedStatement> DbcParser::collectedStatements(const QString& content,
                                                                          const QString& keyword) {
    static const QStringList kinds{QStringLiteral("VAL_TABLE_"), QStringLiteral("VAL_"), QStringLiteral("SIG_VALTYPE_"),
                                   QStringLiteral("SG_MUL_VAL_")};
    if (m_statementsSource != &content || !kinds.contains(keyword)) {
        QVector<QStringRef> lines = content.splitRef(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::vector<CollectedStatement> statements;
        for (const QString& text : splitKeywordBlocks(lines, keyword))
            statements.push_back(CollectedStatement{text, -1, true});
        return statements;
    }
    if (m_statements.isEmpty()) {
        // One pass, one collector per kind. A statement runs over lines up to
        // the one ending with ";"; a line that opens another statement ends
        // it too (its ";" is missing), so that neither is lost.
        struct Collector {
            QString prefix;
            QString current;
            int position = -1;
            bool collecting = false;
            std::vector<CollectedStatement> statements;
            void finish(bool terminated) {
                if (!terminated)
                    current += QLatin1Char(';'); // read as if it were there; the parser warns
                statements.push_back(CollectedStatement{current, position, terminated});
                current.clear();
                collecting = false;
            }
        };
        std::vector<Collector> collectors;
        for (const QString& kind : kinds)
            collectors.push_back(Collector{kind + QLatin1Char(' '), QString(), -1, false, {}});
        int collecting = 0; // collectors in the middle of a statement
        int start = 0;
        const int n = content.size();
        while (start < n) {
            int end = content.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = n;
            const QStringRef rawLine = content.midRef(start, end - start);
            start = end + 1;
            if (rawLine.isEmpty())
                continue; // an empty part, dropped by the split
            const QStringRef line = rawLine.trimmed();
            // Every kind starts with 'V' or 'S'; most lines concern none.
            const bool mayStart = !line.isEmpty() && (line.at(0) == QLatin1Char('V') || line.at(0) == QLatin1Char('S'));
            if (!mayStart && collecting == 0)
                continue;
            if (m_quotedTexts.contains(rawLine.position()))
                continue; // a line of a comment's text
            bool opensOther = false;
            if (collecting > 0 && !line.isEmpty()) {
                int wordEnd = 0;
                while (wordEnd < line.size() && !line.at(wordEnd).isSpace() && line.at(wordEnd) != QLatin1Char(':'))
                    ++wordEnd;
                const QStringRef word = line.left(wordEnd);
                opensOther = word == QLatin1String("SG_") || opensStatement(word);
            }
            for (Collector& c : collectors) {
                if (c.collecting && opensOther) {
                    c.finish(false);
                    --collecting;
                }
                if (line.startsWith(c.prefix)) {
                    c.current = line.toString();
                    c.position = line.position();
                    c.collecting = true;
                    ++collecting;
                } else if (c.collecting) {
                    c.current += QLatin1Char(' ');
                    c.current += line;
                } else {
                    continue;
                }
                if (line.endsWith(QLatin1Char(';'))) {
                    c.finish(true);
                    --collecting;
                }
            }
        }
        for (Collector& c : collectors)
            if (c.collecting)
                c.finish(false);
        for (size_t i = 0; i < collectors.size(); ++i)
            m_statements.insert(kinds.at(int(i)), std::move(collectors[i].statements));
    }
    return m_statements.value(keyword);
}

void DbcParser::warnUnterminated(const CollectedStatement& statement, const QString& kind, const QString& object) {
    if (statement.terminated)
        return;
    warn(statement.position, object,
         QStringLiteral("%1 statement for %2 has no closing ';': read up to the next statement")
             .arg(kind, object.isEmpty() ? QStringLiteral("(unnamed)") : object));
}

// ---------------------------------------------------------------- cutting

bool DbcParser::extractSection(const QString& content, const QString& keyword, QString& section) {
    const QRegularExpression start(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(keyword)));
    const QRegularExpressionMatch startMatch = start.match(content, 0, QRegularExpression::NormalMatch,
                                                           DbcText::kMatchOptions);
    if (!startMatch.hasMatch()) {
        logDebug("Section '{}' not found in content", str(keyword));
        return false;
    }
    static const QRegularExpression next = DbcText::compiled(
        QStringLiteral("\\b(VERSION|NS_|VAL_TABLE_|BU_|BO_|CM_|BA_DEF_|BA_|VAL_)\\b"));
    const int from = startMatch.capturedEnd(0);
    const QRegularExpressionMatch nextMatch = next.match(content, from, QRegularExpression::NormalMatch,
                                                         DbcText::kMatchOptions);
    const int to = nextMatch.hasMatch() ? nextMatch.capturedStart(0) : content.size();
    section = content.mid(from, to - from).trimmed();
    return true;
}

bool DbcParser::extractNewSymbolsSection(const QString& content, QString& section) {
    const QRegularExpression start(QStringLiteral("^NS_\\s*:"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch startMatch = start.match(content, 0, QRegularExpression::NormalMatch,
                                                           DbcText::kMatchOptions);
    if (!startMatch.hasMatch()) {
        logWarning("NS_ section not found");
        return false;
    }
    const QRegularExpression end(QStringLiteral("^BS_\\s*:"), QRegularExpression::MultilineOption);
    const int from = startMatch.capturedEnd(0);
    const QRegularExpressionMatch endMatch = end.match(content, from, QRegularExpression::NormalMatch,
                                                       DbcText::kMatchOptions);
    const int to = endMatch.hasMatch() ? endMatch.capturedStart(0) : content.size();
    section = content.mid(from, to - from).trimmed();
    return true;
}

QStringList DbcParser::splitKeywordBlocks(const QVector<QStringRef>& lines, const QString& keyword) {
    const QString prefix = keyword + QLatin1Char(' ');
    QStringList statements;
    QString current;
    bool collecting = false;
    for (const QStringRef& rawLine : lines) {
        const QStringRef line = rawLine.trimmed();
        if (line.startsWith(prefix)) {
            current = line.toString();
            collecting = true;
        } else if (collecting) {
            current += QLatin1Char(' ');
            current += line;
        } else {
            continue;
        }
        if (line.endsWith(QLatin1Char(';'))) {
            statements.append(current);
            current.clear();
            collecting = false;
        }
    }
    return statements;
}

QStringList DbcParser::splitKeywordBlocks(const QStringList& lines, const QString& keyword) {
    QVector<QStringRef> refs;
    refs.reserve(lines.size());
    for (const QString& line : lines)
        refs.append(QStringRef(&line));
    return splitKeywordBlocks(refs, keyword);
}

namespace {

// True when a message header (a "BO_" that begins a word and matches the
// header pattern) starts at `position`; `match` receives it.
bool isMessageHeaderAt(const QString& content, int position, QRegularExpressionMatch* match = nullptr) {
    if (position > 0 && isWordCharacter(content.at(position - 1)))
        return false; // TURBO_ 12 ... is part of a name, not a header
    QRegularExpressionMatch found = messageHeaderPattern().match(
        content, position, QRegularExpression::NormalMatch,
        DbcText::kMatchOptions | QRegularExpression::AnchoredMatchOption);
    if (!found.hasMatch())
        return false;
    if (match)
        *match = found;
    return true;
}

// Start of the first message header at or after `from`, or -1.
int nextMessageHeader(const QString& content, const std::vector<int>& occurrences, int from,
                      QRegularExpressionMatch* match = nullptr) {
    for (auto it = std::lower_bound(occurrences.begin(), occurrences.end(), from); it != occurrences.end(); ++it)
        if (isMessageHeaderAt(content, *it, match))
            return *it;
    return -1;
}

std::vector<int> occurrencesOf(const QString& content, QLatin1String word) {
    std::vector<int> positions;
    for (int i = content.indexOf(word); i >= 0; i = content.indexOf(word, i + 1))
        positions.push_back(i);
    return positions;
}

} // namespace

int DbcParser::nextStatementLine(const QString& content, int from, int limit, bool signalLinesToo,
                                 const TextSpans& quotedTexts) {
    const int n = content.size();
    limit = limit < 0 ? n : std::min(limit, n);
    // The rest of the line at `from` belongs to the statement there.
    for (int newline = content.indexOf(QLatin1Char('\n'), from); newline >= 0 && newline < limit;
         newline = content.indexOf(QLatin1Char('\n'), newline + 1)) {
        const int lineStart = newline + 1;
        if (lineOpensStatement(content, lineStart, signalLinesToo) && !quotedTexts.contains(lineStart))
            return std::min(lineStart, limit);
    }
    return limit;
}

bool DbcParser::lineOpensStatement(const QString& content, int lineStart, bool signalLinesToo) {
    const int n = content.size();
    int wordStart = lineStart;
    while (wordStart < n && isBlank(content.at(wordStart)))
        ++wordStart;
    int wordEnd = wordStart;
    while (wordEnd < n && !content.at(wordEnd).isSpace() && content.at(wordEnd) != QLatin1Char(':'))
        ++wordEnd;
    const QStringRef word = content.midRef(wordStart, wordEnd - wordStart);
    return wordEnd > wordStart && (opensStatement(word) || (signalLinesToo && word == QLatin1String("SG_")));
}

int DbcParser::messageBodyEnd(const QString& content, int from, int limit, const TextSpans& quotedTexts) {
    return nextStatementLine(content, from, limit, false, quotedTexts);
}

QString DbcParser::extractMessageBody(const QString& content, int start) {
    const int nextHeader = nextMessageHeader(content, occurrencesOf(content, QLatin1String("BO_")), start);
    const int end = messageBodyEnd(content, start, nextHeader, TextSpans());
    return content.mid(start, end - start);
}

// ---------------------------------------------------------------- sections

bool DbcParser::parseVersion(const QString& content) {
    bool found = false;
    int position = 0;
    while (!found && (position = content.indexOf(QLatin1String("VERSION"), position)) >= 0) {
        const QRegularExpressionMatch match = versionPattern().match(
            content, position, QRegularExpression::NormalMatch,
            DbcText::kMatchOptions | QRegularExpression::AnchoredMatchOption);
        if (match.hasMatch()) {
            m_database.version = match.captured(1);
            found = true;
        }
        position += 7;
    }
    if (!found)
        logWarning("VERSION section not found or empty");
    return true;
}

bool DbcParser::parseNewSymbols(const QString& content) {
    QString section;
    if (!extractNewSymbolsSection(content, section)) {
        // Many real files have no NS_ line at all; nothing in it is needed.
        logWarning("NS_ section not found or empty");
        return true;
    }
    for (const QStringRef& part : section.splitRef(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringRef symbol = part.trimmed();
        if (!symbol.isEmpty() && symbol != QLatin1String(":"))
            m_database.newSymbols.append(symbol.toString());
    }
    return true;
}

bool DbcParser::parseNodes(const QString& content) {
    QString section;
    if (!extractSection(content, QStringLiteral("BU_"), section)) {
        logError("BU_ section not found");
        return true;
    }
    const int colon = section.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        logError("Invalid BU_ section format");
        return true;
    }
    for (const QStringRef& name : DbcText::splitWords(section.midRef(colon + 1))) {
        DbcNode node;
        node.name = name.toString();
        if (validateNode(node.name, m_database.nodes))
            appendNode(std::move(node));
    }
    return true;
}

void DbcParser::appendNode(DbcNode node) {
    m_nodeNames.insert(node.name);
    m_database.nodes.push_back(std::move(node));
}

bool DbcParser::validateNode(const QString& name, const std::vector<DbcNode>& nodes) {
    if (name == kNoNode)
        return false;
    const bool duplicate = (&nodes == &m_database.nodes)
        ? m_nodeNames.contains(name)
        : std::any_of(nodes.begin(), nodes.end(), [&](const DbcNode& node) { return node.name == name; });
    if (duplicate) {
        logWarning("Duplicate node name: {}", str(name));
        return false;
    }
    static const QRegularExpression validName = DbcText::compiled(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    if (!validName.match(name).hasMatch()) {
        logError("Invalid node name format: {}", str(name));
        return false;
    }
    return true;
}

bool DbcParser::parseMessages(const QString& content) {
    // Every header, in order; a line that begins with "BO_" and a blank but
    // is no header would otherwise lose its message without a word.
    std::vector<QRegularExpressionMatch> headers;
    for (const int position : keywordPositions(content).bo) {
        if (m_quotedTexts.contains(position))
            continue; // inside a quoted text
        QRegularExpressionMatch match;
        if (isMessageHeaderAt(content, position, &match)) {
            headers.push_back(match);
            continue;
        }
        const int lineStart = content.lastIndexOf(QLatin1Char('\n'), position) + 1;
        bool atLineStart = true;
        for (int i = lineStart; i < position && atLineStart; ++i)
            atLineStart = isBlank(content.at(i));
        if (!atLineStart || position + 3 >= content.size() || !isBlank(content.at(position + 3)))
            continue;
        const int lineEnd = content.indexOf(QLatin1Char('\n'), position);
        const QString line = content.mid(position, lineEnd < 0 ? -1 : lineEnd - position).trimmed();
        warn(position, line, QStringLiteral("Message header not understood, message skipped: %1").arg(line));
    }

    // Signal lines before the first header belong to no message.
    const int firstHeader = headers.empty() ? content.size() : headers.front().capturedStart(0);
    for (auto it = m_lineStarts.begin(); it != m_lineStarts.end() && *it < firstHeader; ++it) {
        int i = *it;
        while (i < firstHeader && isBlank(content.at(i)))
            ++i;
        if (i + 3 < firstHeader && content.midRef(i, 3) == QLatin1String("SG_") && isBlank(content.at(i + 3))
            && !m_quotedTexts.contains(i)) {
            const int lineEnd = content.indexOf(QLatin1Char('\n'), i);
            const QString line = content.mid(i, lineEnd < 0 ? -1 : lineEnd - i).trimmed();
            warn(i, QString(), QStringLiteral("Signal line before any message, signal skipped: %1").arg(line));
        }
    }

    QHash<QString, uint32_t> firstIdByName;
    for (size_t h = 0; h < headers.size(); ++h) {
        const QRegularExpressionMatch& match = headers[h];
        const int position = match.capturedStart(0);
        const int bodyStart = match.capturedEnd(0);
        // The body ends at the next line that opens another statement (a name
        // holding "BO_", such as TURBO_BOOST, does not end it).
        const int nextHeader = h + 1 < headers.size() ? headers[h + 1].capturedStart(0) : -1;
        const int bodyEnd = messageBodyEnd(content, bodyStart, nextHeader, m_quotedTexts);
        m_position = position;

        DbcMessage message;
        bool idOk = false;
        const uint32_t writtenId = match.capturedRef(1).toUInt(&idOk);
        if (!idOk) {
            warn(position, match.captured(2),
                 QStringLiteral("Identifier %1 of message %2 does not fit 32 bits, message skipped")
                     .arg(match.captured(1), match.captured(2)),
                 true);
            continue;
        }
        message.id = writtenId;
        message.name = match.captured(2);
        bool sizeOk = false;
        m_writtenSize = match.capturedRef(3).toULongLong(&sizeOk);
        if (!sizeOk)
            m_writtenSize = ~0ull; // too many digits: certainly too large
        message.size = uint8_t(m_writtenSize);
        message.transmitter = match.captured(4);
        for (int which = 0; which < 2; ++which) {
            const QString& name = which == 0 ? message.name : message.transmitter;
            const QString remark = name.isEmpty() ? QString() : DbcText::nameRemark(name);
            if (!remark.isEmpty())
                warn(position, message.name,
                     QStringLiteral("%1 name \"%2\" of message %3 %4")
                         .arg(which == 0 ? QStringLiteral("Message") : QStringLiteral("Transmitter"), name,
                              match.captured(1), remark));
        }
        // A message without signals is kept: its body may well be empty.
        const QString body = content.mid(bodyStart, bodyEnd - bodyStart);
        m_bodyOffset = bodyStart;
        // SG_ lines that another statement separates from the body.
        const int strayEnd = nextHeader < 0 ? content.size() : nextHeader;

        if (specialMessageNames().contains(message.name)) {
            if (m_writtenSize > 0xFF)
                warn(position, message.name,
                     QStringLiteral("Invalid message size %1 for message %2 (%3), message skipped")
                         .arg(m_writtenSize)
                         .arg(message.name)
                         .arg(writtenId),
                     true);
            else if (parseSignals(body, message)) {
                attachStraySignals(content, bodyEnd, strayEnd, message);
                m_database.specialMessages.push_back(std::move(message));
            }
            else
                warn(position, message.name,
                     QStringLiteral("Failed to parse signals for independent message %1").arg(message.name), true);
        } else {
            message.id = writtenId & 0x1FFFFFFFu;
            // Many hand-written files give 29-bit identifiers without bit 31; an
            // identifier above 0x7FF can only be an extended frame.
            message.extended = (writtenId & 0x80000000u) != 0 || message.id > 0x7FF;
            // Bits 29 and 30 have no meaning: without bit 31 such a number is
            // no identifier of either format, and only 29 bits are kept.
            if ((writtenId & 0x80000000u) == 0 && writtenId > 0x1FFFFFFFu)
                warn(position, message.name,
                     QStringLiteral("Message %1 has the identifier %2 (0x%3), beyond 29 bits without the extended "
                                    "flag (bit 31); read as %4 (0x%5)")
                         .arg(message.name)
                         .arg(writtenId)
                         .arg(writtenId, 0, 16)
                         .arg(message.id)
                         .arg(message.id, 0, 16));
            message.canFd = message.size > 8 && m_writtenSize <= 0xFF;
            if (!parseSignals(body, message)) {
                warn(position, message.name,
                     QStringLiteral("Failed to parse signals for message: %1 (%2)").arg(message.name).arg(message.id),
                     true);
            } else {
                attachStraySignals(content, bodyEnd, strayEnd, message);
                m_position = position;
                if (validateMessage(message)) {
                    // Kept, as other tools keep it, but a name chosen in a
                    // list or a signal path then stands for two frames.
                    const auto first = firstIdByName.constFind(message.name);
                    if (first != firstIdByName.constEnd())
                        warn(position, message.name,
                             QStringLiteral("Messages %1 and %2 have the same name %3")
                                 .arg(first.value())
                                 .arg(message.id)
                                 .arg(message.name));
                    else
                        firstIdByName.insert(message.name, message.id);
                    m_database.messages.push_back(std::move(message));
                }
            }
        }
    }
    m_bodyOffset = -1;
    m_position = -1;
    m_writtenSize = 0;
    m_database.rebuildLookups();

    if (m_database.messages.empty()) {
        fail(-1, QString(), QStringLiteral("Message not found in dbc file: %1").arg(m_filePath));
        return false;
    }
    return true;
}

bool DbcParser::validateMessage(const DbcMessage& message) {
    if (message.name.startsWith(QLatin1String("DM")))
        return validateDiagnosticMessage(message);
    // The size is judged by the number written, before it is held in 8 bits
    // (a written 300 must not pass as 44).
    const qulonglong size = m_writtenSize ? m_writtenSize : message.size;
    if (size > DbcMessage::kMaxSize) {
        warn(m_position, message.name,
             QStringLiteral("Invalid message size %1 for message %2 (%3), message skipped")
                 .arg(size)
                 .arg(message.name)
                 .arg(message.id),
             true);
        return false;
    }
    if (!message.transmitter.isEmpty() && message.transmitter != kNoNode && !hasNode(message.transmitter))
        warn(m_position, message.name,
             QStringLiteral("Transmitter node %1 not found for message %2 (%3)")
                 .arg(message.transmitter, message.name)
                 .arg(message.id));
    return true;
}

bool DbcParser::validateDiagnosticMessage(const DbcMessage& message) {
    const qulonglong size = m_writtenSize ? m_writtenSize : message.size;
    if (message.name.startsWith(QLatin1String("DM3"))) {
        // Accepted unchecked, but a size that 8 bits cannot hold is refused.
        if (size > 0xFF) {
            warn(m_position, message.name,
                 QStringLiteral("Invalid diagnostic message size %1 for message %2 (%3), message skipped")
                     .arg(size)
                     .arg(message.name)
                     .arg(message.id),
                 true);
            return false;
        }
        return true;
    }
    if (size > DbcMessage::kMaxSize) {
        warn(m_position, message.name,
             QStringLiteral("Invalid diagnostic message size %1 for message %2 (%3), message skipped")
                 .arg(size)
                 .arg(message.name)
                 .arg(message.id),
             true);
        return false;
    }
    if (!message.transmitter.isEmpty() && message.transmitter != kNoNode && !hasNode(message.transmitter))
        warn(m_position, message.name,
             QStringLiteral("Transmitter node %1 not found for diagnostic message %2 (%3)")
                 .arg(message.transmitter, message.name)
                 .arg(message.id));
    return true;
}

void DbcParser::sortSignalsByStartBit() {
    for (DbcMessage& message : m_database.messages)
        std::stable_sort(message.signalList.begin(), message.signalList.end(),
                         [](const DbcSignal& a, const DbcSignal& b) { return a.startBit < b.startBit; });
    // Sorting moved the signal records: the lookups must follow them.
    m_database.rebuildLookups(false);
}

void DbcParser::parseMessageTransmitters(const QString& content) {
    static const QRegularExpression statementPattern =
        DbcText::compiled(QStringLiteral("^BO_TX_BU_[ \\t]+(\\d+)[ \\t]*:([^;]*);$"));
    static const QLatin1String keyword("BO_TX_BU_");
    for (const int position : keywordPositions(content).bo) {
        if (content.midRef(position, keyword.size()) != keyword || m_quotedTexts.contains(position))
            continue;
        const int lineStart = content.lastIndexOf(QLatin1Char('\n'), position) + 1;
        bool atLineStart = true;
        for (int i = lineStart; i < position && atLineStart; ++i)
            atLineStart = isBlank(content.at(i));
        const int after = position + keyword.size();
        if (!atLineStart || (after < content.size() && !content.at(after).isSpace()))
            continue; // part of another word
        int lineEnd = content.indexOf(QLatin1Char('\n'), position);
        if (lineEnd < 0)
            lineEnd = content.size();
        const QString line = content.mid(position, lineEnd - position).trimmed();
        if (line == keyword)
            continue; // the keyword alone: an entry of the NS_ list
        // The statement ends at its ";", or, when that is missing, where the
        // next statement begins: never inside the next one.
        const int nextStatement = nextStatementLine(content, position, -1, true, m_quotedTexts);
        const int semicolon = content.midRef(position, nextStatement - position).indexOf(QLatin1Char(';'));
        CollectedStatement statement;
        statement.position = position;
        statement.terminated = semicolon >= 0;
        statement.text = statement.terminated ? content.mid(position, semicolon + 1)
                                              : content.mid(position, nextStatement - position).trimmed() + QLatin1Char(';');
        const QRegularExpressionMatch match = statementPattern.match(statement.text);
        if (!match.hasMatch()) {
            warn(position, QString(), QStringLiteral("Transmitter statement not understood, not kept: %1").arg(line));
            continue;
        }
        bool ok = false;
        const uint32_t id = match.capturedRef(1).toUInt(&ok);
        DbcMessage* message = ok ? findMessageAsWritten(id) : nullptr;
        if (!message) {
            warn(position, QString(),
                 QStringLiteral("Message %1 of a transmitter statement not found, not kept: %2").arg(match.captured(1), line));
            continue;
        }
        warnUnterminated(statement, QString::fromLatin1(keyword.data(), keyword.size()), message->name);
        for (const QStringRef& name : DbcText::splitWords(match.capturedRef(2), true)) {
            const QString node = name.toString();
            const QString remark = DbcText::nameRemark(node);
            if (!remark.isEmpty())
                warn(position, message->name,
                     QStringLiteral("Message %1 names the transmitter \"%2\", which %3").arg(message->name, node, remark));
            if (!message->transmitterList.contains(node))
                message->transmitterList.append(node);
        }
    }
}

void DbcParser::settleMultiplexing() {
    const auto findMessage = [&](uint32_t id, const QString& name) -> DbcMessage* {
        for (auto* list : {&m_database.messages, &m_database.specialMessages})
            for (DbcMessage& message : *list)
                if (message.id == id && message.name == name)
                    return &message;
        return nullptr;
    };
    for (const BareSwitchWord& bare : m_bareSwitchWords) {
        DbcMessage* message = findMessage(bare.messageId, bare.messageName);
        if (!message)
            continue;
        const DbcSignal* signal = nullptr;
        for (const DbcSignal& s : message->signalList)
            if (s.name == bare.signalName)
                signal = &s;
        if (!signal)
            continue;
        QString reading;
        if (signal->isMultiplexor)
            reading = QStringLiteral("read as the switch that SG_MUL_VAL_ names");
        else if (signal->isMultiplexed)
            reading = QStringLiteral("read as the switched signal that SG_MUL_VAL_ names");
        else
            reading = QStringLiteral("no SG_MUL_VAL_ names it as a switch, read as a plain signal");
        warn(bare.position, bare.signalName,
             QStringLiteral("Signal %1 of message %2 has the multiplexing word m without a switch value; %3")
                 .arg(bare.signalName, bare.messageName, reading));
    }
    // A plain m<n> signal follows the one switch that no other switch
    // selects: with two of them, only SG_MUL_VAL_ entries for every switched
    // signal say which switch selects it (extended multiplexing); otherwise
    // other tools refuse the message.
    QSet<QPair<uint32_t, QString>> named;
    for (const DbcSignalMultiplexValue& value : m_database.signalMultiplexValues)
        named.insert(qMakePair(value.messageId & 0x1FFFFFFFu, value.signalName));
    for (const DbcMessage& message : m_database.messages) {
        QStringList switches;
        bool everySwitchedNamed = true, anySwitched = false;
        for (const DbcSignal& signal : message.signalList) {
            if (signal.isMultiplexor && !signal.isMultiplexed)
                switches.append(signal.name);
            if (signal.isMultiplexed) {
                anySwitched = true;
                everySwitchedNamed = everySwitchedNamed && named.contains(qMakePair(message.id, signal.name));
            }
        }
        if (switches.size() < 2 || (anySwitched && everySwitchedNamed))
            continue;
        int position = -1;
        for (const int bo : m_keywords.bo) {
            QRegularExpressionMatch match;
            if (m_statementsSource && isMessageHeaderAt(*m_statementsSource, bo, &match)
                && match.capturedRef(2) == message.name) {
                position = bo;
                break;
            }
        }
        warn(position, message.name,
             QStringLiteral("Message %1 (%2) has %3 switches (M) that no other switch selects: %4, and no "
                            "SG_MUL_VAL_ says which one selects each signal; other tools refuse such a message")
                 .arg(message.name)
                 .arg(message.id)
                 .arg(switches.size())
                 .arg(switches.join(QStringLiteral(", "))));
    }
}

DbcMessage* DbcParser::findMessageAsWritten(uint32_t writtenId) const {
    if (DbcMessage* message = m_database.findMessage(writtenId))
        return message;
    return m_database.findMessage(writtenId & 0x1FFFFFFFu);
}

DbcSignal* DbcParser::findSignalAsWritten(uint32_t writtenId, const QString& name) const {
    if (DbcSignal* signal = m_database.findSignal(writtenId, name))
        return signal;
    return m_database.findSignal(writtenId & 0x1FFFFFFFu, name);
}

} // namespace Common

#include "dbc/DbcStatementScanner.h"

#include <algorithm>
#include <climits>

namespace Common {

namespace {

using Kind = DbcStatementScanner::Kind;

struct Keyword {
    const char* word;
    int length;
    Kind kind;
};

#define HX_KEYWORD(word, kind) {word, int(sizeof(word) - 1), kind}
// Every word that opens a statement.
const Keyword kKeywords[] = {
    HX_KEYWORD("VERSION", Kind::Version),
    HX_KEYWORD("NS_", Kind::NewSymbols),
    HX_KEYWORD("NS_DESC_", Kind::Other),
    HX_KEYWORD("BS_", Kind::BitTiming),
    HX_KEYWORD("BU_", Kind::Nodes),
    HX_KEYWORD("BO_", Kind::Message),
    HX_KEYWORD("SG_", Kind::Signal),
    HX_KEYWORD("BO_TX_BU_", Kind::Transmitters),
    HX_KEYWORD("CM_", Kind::Comment),
    HX_KEYWORD("BA_DEF_", Kind::AttributeDefinition),
    HX_KEYWORD("BA_DEF_DEF_", Kind::AttributeDefault),
    HX_KEYWORD("BA_", Kind::AttributeValue),
    HX_KEYWORD("BA_DEF_REL_", Kind::Other),
    HX_KEYWORD("BA_REL_", Kind::Other),
    HX_KEYWORD("BA_DEF_DEF_REL_", Kind::Other),
    HX_KEYWORD("BA_DEF_SGTYPE_", Kind::Other),
    HX_KEYWORD("BA_SGTYPE_", Kind::Other),
    HX_KEYWORD("BU_SG_REL_", Kind::Other),
    HX_KEYWORD("BU_EV_REL_", Kind::Other),
    HX_KEYWORD("BU_BO_REL_", Kind::Other),
    HX_KEYWORD("VAL_", Kind::ValueDescriptions),
    HX_KEYWORD("VAL_TABLE_", Kind::ValueTable),
    HX_KEYWORD("SIG_VALTYPE_", Kind::SignalValueType),
    HX_KEYWORD("SIG_GROUP_", Kind::Other),
    HX_KEYWORD("SIG_TYPE_REF_", Kind::Other),
    HX_KEYWORD("SIGTYPE_VALTYPE_", Kind::Other),
    HX_KEYWORD("SGTYPE_", Kind::Other),
    HX_KEYWORD("SGTYPE_VAL_", Kind::Other),
    HX_KEYWORD("SG_MUL_VAL_", Kind::MultiplexValues),
    HX_KEYWORD("EV_", Kind::Other),
    HX_KEYWORD("EV_DATA_", Kind::Other),
    HX_KEYWORD("ENVVAR_DATA_", Kind::Other),
    HX_KEYWORD("CAT_DEF_", Kind::Other),
    HX_KEYWORD("CAT_", Kind::Other),
    HX_KEYWORD("FILTER", Kind::Other),
};
#undef HX_KEYWORD

inline bool isBlank(ushort c) {
    return c == ' ' || c == '\t';
}

inline bool isNameCharacter(ushort c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isSpace(ushort c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// End of the word at `i`: the first white space or ':' (as in "BU_:").
int wordEnd(const ushort* d, int n, int i) {
    while (i < n && !isSpace(d[i]) && d[i] != ':')
        ++i;
    return i;
}

// The kind of statement the word [begin, end) opens; false for no keyword.
bool keywordKind(const ushort* d, int begin, int end, Kind* kind) {
    const int length = end - begin;
    if (length < 2 || length > 16)
        return false;
    for (const Keyword& keyword : kKeywords) {
        if (keyword.length != length || d[begin] != ushort(keyword.word[0]))
            continue;
        int i = 1;
        while (i < length && d[begin + i] == ushort(keyword.word[i]))
            ++i;
        if (i == length) {
            *kind = keyword.kind;
            return true;
        }
    }
    return false;
}

} // namespace

DbcStatementScanner::DbcStatementScanner(const QString& content)
    : m_data(content.utf16()), m_size(content.size()) {
    const ushort* d = m_data;
    const int n = m_size;
    int i = 0;
    while (i < n) {
        for (int end; i < n; i = end) { // white space and block comments between statements
            if (isSpace(d[i])) {
                end = i + 1;
                ++m_steps;
                continue;
            }
            end = blockCommentEnd(i);
            if (end < 0)
                break;
            m_blockComments.emplace_back(i, end);
        }
        if (i >= n)
            break;
        const int wordStop = wordEndAt(i);
        m_steps += wordStop - i;
        Statement statement;
        statement.start = i;
        // Text that opens no statement (a line after a ";" that is no
        // statement word) is read by the same rules, so that its quotes and
        // ";" place the next start, and then left out.
        const bool keyword = keywordKind(d, i, wordStop, &statement.kind);
        readStatement(statement, keyword ? wordStop : i);
        i = statement.end;
        if (keyword)
            m_statements.push_back(std::move(statement));
    }
}

void DbcStatementScanner::readStatement(Statement& statement, int bodyStart) {
    const Kind kind = statement.kind;
    Pass first = read(kind, bodyStart, Mode::Escapes);
    Pass chosen;
    Pass across;
    if (whole(kind, first)) {
        chosen = std::move(first);
    } else if (first.leftOpenAt >= 0 && readAcrossLines(kind, first, across)) {
        // Before the path reading: a text our writer wrote as `say \";` and a
        // line break must not end at its escaped quote.
        chosen = std::move(across);
    } else {
        Pass second;
        if (first.escapedQuotes > 0)
            second = read(kind, bodyStart, Mode::FinalBackslash);
        if (first.escapedQuotes > 0 && whole(kind, second)) {
            statement.reading = Reading::FinalBackslash;
            chosen = std::move(second);
            if (kind != Kind::Comment && kind != Kind::NewSymbols && !first.followedTrail) {
                m_trail.closes.swap(m_closes);
                m_trail.result = std::move(first);
            }
        } else if (kind != Kind::Comment) {
            statement.reading = Reading::Unreadable;
            chosen = std::move(first);
        } else {
            // The comment reading older files rely on: the text runs to the
            // next '";', whatever quotes stand before it.
            const int quote = first.textOpen < 0 ? -1 : quoteBeforeSemicolon(first.textOpen + 1);
            if (quote >= 0) {
                statement.reading = Reading::CommentUpToQuoteAndSemicolon;
                for (const std::pair<int, int>& comment : first.blockComments)
                    if (comment.first < first.textOpen) // after it all is text up to the '";'
                        chosen.blockComments.push_back(comment);
                chosen.textOpen = first.textOpen;
                chosen.textClose = quote;
                chosen.terminated = true;
                int semicolon = quote + 1;
                while (m_data[semicolon] != ';')
                    ++semicolon;
                chosen.end = semicolon + 1;
            } else {
                // Not read; it ends as if its text could not run over lines
                // (without a text the first reading did just that).
                statement.reading = Reading::Unreadable;
                chosen = first.textOpen < 0 ? std::move(first) : read(kind, bodyStart, Mode::LineTexts);
                chosen.textOpen = chosen.textClose = -1;
            }
        }
    }
    keepBlockComments(chosen);
    statement.end = chosen.end;
    statement.terminated = chosen.terminated;
    statement.textOpen = chosen.textOpen;
    statement.textClose = chosen.textClose;
    statement.finalBackslashes = std::move(chosen.finalBackslashes);
}

void DbcStatementScanner::keepBlockComments(const Pass& chosen) {
    const size_t before = m_blockComments.size();
    m_blockComments.insert(m_blockComments.end(), chosen.blockComments.begin(), chosen.blockComments.end());
    if (chosen.trailCommentsAfter < 0)
        return;
    for (const std::pair<int, int>& comment : m_trail.result.blockComments)
        if (comment.first > chosen.trailCommentsAfter)
            m_blockComments.push_back(comment);
    std::sort(m_blockComments.begin() + long(before), m_blockComments.end());
}

bool DbcStatementScanner::whole(Kind kind, const Pass& pass) const {
    // Any statement but a comment may lack its ";": it then ends where the
    // next line opens a statement, and its reader warns where the kind has one.
    if (kind == Kind::Comment)
        return pass.commentWhole;
    return !pass.textLeftOpen;
}

bool DbcStatementScanner::readAcrossLines(Kind kind, const Pass& first, Pass& across) {
    across = first; // the same reading up to the line break it stopped at
    across.textLeftOpen = false;
    across.leftOpenAt = -1;
    const int close = crossLines(kind, first.leftOpenAt, across);
    if (close < 0)
        across.textLeftOpen = true;
    else
        readOn(kind, close + 1, Mode::AcrossLines, across);
    if (whole(kind, across))
        return true;
    for (const int landing : across.landings)
        m_rejectedLandings.emplace(int(kind), landing);
    return false;
}

int DbcStatementScanner::crossLines(Kind kind, int lineBreak, Pass& pass) {
    const int close = closingQuoteAfter(lineBreak);
    if (close < 0) {
        pass.end = m_size;
        return -1;
    }
    pass.landings.push_back(close);
    if (m_rejectedLandings.count({int(kind), close}) || !fitsAfterText(kind, close + 1)) {
        pass.end = close + 1;
        return -1;
    }
    return close;
}

bool DbcStatementScanner::fitsAfterText(Kind kind, int from) {
    const ushort* d = m_data;
    const int n = m_size;
    const auto holdsLineBreak = [d](int begin, int end) { return std::find(d + begin, d + end, '\n') != d + end; };
    int i = from;
    bool lineBreak = false;
    for (int end; i < n; i = end) { // white space and block comments
        if (isSpace(d[i])) {
            lineBreak = lineBreak || d[i] == '\n';
            end = i + 1;
            continue;
        }
        end = blockCommentEnd(i);
        if (end < 0)
            break;
        lineBreak = lineBreak || holdsLineBreak(i, end);
    }
    m_steps += i - from + 1;
    const ushort next = i < n ? d[i] : 0;
    switch (kind) {
    case Kind::Version: // the statement ends with its text
        return i == n || lineBreak || next == ';';
    case Kind::Signal: { // the unit: the receivers, then the line's end
        int k = from;
        for (int end; k < n && d[k] != '\n'; k = end) {
            end = k + 1;
            if (isBlank(d[k]) || isNameCharacter(d[k]) || d[k] == ',')
                continue;
            end = blockCommentEnd(k);
            if (end < 0)
                return false;
            if (holdsLineBreak(k, end))
                return true;
        }
        m_steps += k - from;
        return true;
    }
    case Kind::AttributeDefinition: // an ENUM value: the next one, or the end
        return next == ';' || next == ',';
    case Kind::AttributeDefault:
    case Kind::AttributeValue:
        return next == ';';
    case Kind::ValueTable:
    case Kind::ValueDescriptions: { // the next number and its text, or the end
        if (next == ';')
            return true;
        int k = i < n && d[i] == '-' ? i + 1 : i;
        const int digits = k;
        while (k < n && d[k] >= '0' && d[k] <= '9')
            ++k;
        const int blanks = k;
        while (k < n && isSpace(d[k]))
            ++k;
        m_steps += k - i;
        return k > blanks && blanks > digits && k < n && d[k] == '"';
    }
    default: // no text of its own runs over lines
        return false;
    }
}

int DbcStatementScanner::closingQuoteAfter(int lineBreak) {
    if (!m_closingQuotesIndexed) {
        m_closingQuotesIndexed = true;
        int backslashes = 0;
        for (int i = 0; i < m_size; ++i) {
            const ushort c = m_data[i];
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"' && backslashes % 2 == 0)
                m_closingQuotes.push_back(i);
            backslashes = 0;
        }
        m_steps += m_size;
    }
    const auto at = std::upper_bound(m_closingQuotes.begin(), m_closingQuotes.end(), lineBreak);
    return at == m_closingQuotes.end() ? -1 : *at;
}

DbcStatementScanner::Pass DbcStatementScanner::read(Kind kind, int from, Mode mode) {
    Pass pass;
    readOn(kind, from, mode, pass);
    return pass;
}

void DbcStatementScanner::readOn(Kind kind, int from, Mode mode, Pass& pass) {
    const ushort* d = m_data;
    const int n = m_size;
    const bool commentText = kind == Kind::Comment && mode != Mode::LineTexts;
    // Only a first reading can meet the trail (a comment's ends after its text).
    const bool trailed = mode == Mode::Escapes && !commentText && kind != Kind::NewSymbols;
    if (trailed)
        m_closes.clear();
    int i = from;
    while (i < n) {
        ++m_steps;
        const ushort c = d[i];
        if (c == '"') {
            if (commentText) {
                // The comment's own text; after it only ";" may follow.
                pass.textOpen = i;
                pass.textClose = readText(kind, i, true, mode, pass);
                if (pass.textClose < 0) {
                    pass.textLeftOpen = true;
                    return;
                }
                int k = pass.textClose + 1;
                for (int end; k < n; k = end) { // white space and block comments
                    end = k + 1;
                    if (isSpace(d[k]))
                        continue;
                    end = blockCommentEnd(k);
                    if (end < 0)
                        break;
                    pass.blockComments.emplace_back(k, end);
                }
                m_steps += k - pass.textClose;
                pass.commentWhole = k < n && d[k] == ';';
                pass.terminated = pass.commentWhole;
                pass.end = pass.commentWhole ? k + 1 : k;
                return;
            }
            const int close = readText(kind, i, false, mode, pass);
            if (close < 0) {
                pass.textLeftOpen = true;
                return;
            }
            if (trailed) {
                m_closes.emplace_back(close, pass.escapedQuotes);
                if (followTrail(close, pass))
                    return;
            }
            i = close + 1;
            continue;
        }
        if (c == ';') {
            pass.end = i + 1;
            pass.terminated = true;
            return;
        }
        if (c == '/') {
            const int end = blockCommentEnd(i);
            if (end >= 0) {
                pass.blockComments.emplace_back(i, end);
                const bool lineBreak = std::find(d + i, d + end, '\n') != d + end;
                m_steps += end - i;
                i = end;
                // Blanked, what follows a comment over lines begins a line.
                if (lineBreak && lineOpensStatement(end, kind)) {
                    pass.end = end;
                    return;
                }
                continue;
            }
        }
        if (c == '\n' && lineOpensStatement(i + 1, kind)) {
            pass.end = i + 1;
            return;
        }
        ++i;
    }
    pass.end = n;
    return;
}

bool DbcStatementScanner::followTrail(int closingQuote, Pass& pass) const {
    const std::vector<std::pair<int, int>>& closes = m_trail.closes;
    if (closes.empty() || closingQuote < closes.front().first || closingQuote > closes.back().first)
        return false;
    const auto at = std::lower_bound(closes.begin(), closes.end(), std::make_pair(closingQuote, INT_MIN));
    if (at->first != closingQuote)
        return false;
    // From here both readings stand outside a text at the same place: the
    // rest is the trail's, which met no ";" outside a text.
    pass.escapedQuotes += m_trail.result.escapedQuotes - at->second;
    pass.end = m_trail.result.end;
    pass.terminated = m_trail.result.terminated;
    pass.textLeftOpen = m_trail.result.textLeftOpen;
    pass.leftOpenAt = m_trail.result.leftOpenAt;
    pass.trailCommentsAfter = closingQuote;
    pass.followedTrail = true;
    return true;
}

int DbcStatementScanner::readText(Kind kind, int openQuote, bool anyLine, Mode mode, Pass& pass) {
    const ushort* d = m_data;
    const int n = m_size;
    int j = openQuote + 1;
    while (j < n) {
        ++m_steps;
        const ushort c = d[j];
        if (c == '\\' && j + 1 < n && (d[j + 1] == '"' || d[j + 1] == '\\')) {
            if (d[j + 1] == '"') {
                if (mode == Mode::FinalBackslash) {
                    pass.finalBackslashes.push_back(j);
                    return j + 1;
                }
                ++pass.escapedQuotes;
            }
            j += 2;
            continue;
        }
        if (c == '"')
            return j;
        if (c == '\n' && !anyLine && lineOpensStatement(j + 1, kind)) {
            if (mode == Mode::AcrossLines)
                return crossLines(kind, j, pass);
            pass.end = j + 1;
            pass.leftOpenAt = j;
            return -1;
        }
        ++j;
    }
    pass.end = n;
    return -1;
}

bool DbcStatementScanner::lineOpensStatement(int lineStart, Kind current) {
    const ushort* d = m_data;
    const int n = m_size;
    const int i = skipBlanks(lineStart);
    const int stop = wordEndAt(i);
    m_steps += stop - lineStart;
    Kind kind;
    if (!keywordKind(d, i, stop, &kind))
        return false;
    if (current != Kind::NewSymbols)
        return true;
    // In the NS_ list a statement word alone on its line is a symbol.
    for (int k = skipBlanks(stop); k < n && d[k] != '\n'; k = skipBlanks(k + 1))
        if (d[k] != '\r')
            return true;
    return false;
}

int DbcStatementScanner::skipBlanks(int i) {
    while (i < m_size) {
        if (isBlank(m_data[i])) {
            ++i;
            continue;
        }
        const int end = blockCommentEnd(i);
        if (end < 0)
            break;
        i = end;
    }
    return i;
}

int DbcStatementScanner::wordEndAt(int i) {
    const ushort* d = m_data;
    while (i < m_size && !isSpace(d[i]) && d[i] != ':' && !(d[i] == '/' && blockCommentEnd(i) >= 0))
        ++i;
    return i;
}

int DbcStatementScanner::blockCommentEnd(int open) {
    const ushort* d = m_data;
    const int n = m_size;
    if (open + 1 >= n || d[open] != '/' || d[open + 1] != '*')
        return -1;
    const int from = open + 2; // "/*/" closes nothing
    if (m_commentSearchedFrom <= from && (m_commentClose < 0 || from <= m_commentClose))
        return m_commentClose < 0 ? -1 : m_commentClose + 2;
    const int searchedBefore = m_commentSearchedFrom;
    const int closeBefore = m_commentClose;
    m_commentSearchedFrom = from;
    for (int i = from; i + 1 < n; ++i) {
        if (i == searchedBefore) { // the rest was searched before
            m_commentClose = closeBefore;
            return closeBefore < 0 ? -1 : closeBefore + 2;
        }
        ++m_steps;
        if (d[i] == '*' && d[i + 1] == '/') {
            m_commentClose = i;
            return i + 2;
        }
    }
    m_commentClose = -1;
    return -1;
}

int DbcStatementScanner::quoteBeforeSemicolon(int from) {
    if (m_exhaustedFrom >= 0 && from >= m_exhaustedFrom)
        return -1;
    if (m_foundQuote >= from && m_searchedFrom <= from)
        return m_foundQuote;
    m_searchedFrom = from;
    const ushort* d = m_data;
    const int n = m_size;
    for (int i = from; i < n; ++i) {
        ++m_steps;
        if (d[i] == '\\' && i + 1 < n) {
            ++i; // an escaped character: never the text's end
            continue;
        }
        if (d[i] != '"')
            continue;
        int k = i + 1;
        while (k < n && isSpace(d[k]))
            ++k;
        if (k < n && d[k] == ';') {
            m_foundQuote = i;
            return i;
        }
    }
    m_exhaustedFrom = from;
    return -1;
}

void DbcStatementScanner::blankBlockComments(QString& content) const {
    if (m_blockComments.empty())
        return;
    QChar* text = content.data();
    for (const auto& [start, end] : m_blockComments)
        for (int i = start; i < end; ++i)
            if (text[i] != QLatin1Char('\n'))
                text[i] = QLatin1Char(' ');
}

QString DbcStatementScanner::text(const QString& content, const Statement& statement) {
    if (statement.finalBackslashes.empty())
        return content.mid(statement.start, statement.end - statement.start);
    QString out;
    out.reserve(statement.end - statement.start + int(statement.finalBackslashes.size()));
    int from = statement.start;
    for (const int backslash : statement.finalBackslashes) {
        out += content.midRef(from, backslash + 1 - from);
        out += QLatin1Char('\\');
        from = backslash + 1;
    }
    out += content.midRef(from, statement.end - from);
    return out;
}

QStringRef DbcStatementScanner::firstLine(const QString& content, const Statement& statement) {
    const ushort* d = content.utf16();
    auto finalBackslash = statement.finalBackslashes.begin();
    bool inText = false;
    int i = statement.start;
    for (; i < statement.end; ++i) {
        const ushort c = d[i];
        if (!inText) {
            if (c == '\n')
                break;
            inText = c == '"';
        } else if (c == '\\' && i + 1 < statement.end && (d[i + 1] == '"' || d[i + 1] == '\\')) {
            // As the scan read it: a path's final backslash ends the text.
            const bool final = finalBackslash != statement.finalBackslashes.end() && *finalBackslash == i;
            if (final)
                ++finalBackslash;
            inText = !final;
            ++i;
        } else if (c == '"') {
            inText = false;
        }
    }
    return content.midRef(statement.start, i - statement.start).trimmed();
}

bool DbcStatementScanner::isBareKeyword(const QString& content, const Statement& statement) {
    const ushort* d = content.utf16();
    const int stop = wordEnd(d, content.size(), statement.start);
    for (int i = stop; i < statement.end; ++i)
        if (!isSpace(d[i]))
            return false;
    return true;
}

int DbcStatementScanner::firstStatementLine(const QString& content, int from, int to) {
    const ushort* d = content.utf16();
    for (int newline = content.indexOf(QLatin1Char('\n'), from); newline >= 0 && newline < to;
         newline = content.indexOf(QLatin1Char('\n'), newline + 1)) {
        int i = newline + 1;
        while (i < to && isBlank(d[i]))
            ++i;
        Kind kind;
        if (keywordKind(d, i, wordEnd(d, to, i), &kind))
            return newline + 1;
    }
    return -1;
}

int DbcStatementScanner::closingQuote(const QStringRef& text, int openQuote) {
    for (int j = openQuote + 1; j < text.size(); ++j) {
        const QChar c = text.at(j);
        if (c == QLatin1Char('\\') && j + 1 < text.size()
            && (text.at(j + 1) == QLatin1Char('"') || text.at(j + 1) == QLatin1Char('\\')))
            ++j;
        else if (c == QLatin1Char('"'))
            return j;
    }
    return -1;
}

} // namespace Common

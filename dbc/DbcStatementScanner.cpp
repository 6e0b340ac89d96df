#include "dbc/DbcStatementScanner.h"

#include <algorithm>

#include "dbc/DbcText.h"

namespace Common {

namespace {

using Kind = DbcStatementScanner::Kind;
using Reading = DbcStatementScanner::Reading;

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

constexpr int kLongestKeyword = 16;

inline bool isSpace(ushort c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isNameCharacter(ushort c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool isDigit(ushort c) {
    return c >= '0' && c <= '9';
}

// The statement words of each length, as indices into kKeywords.
struct KeywordsByLength {
    std::vector<int> of[kLongestKeyword + 1];
    KeywordsByLength() {
        for (int k = 0; k < int(sizeof(kKeywords) / sizeof(kKeywords[0])); ++k)
            of[kKeywords[k].length].push_back(k);
    }
};

const KeywordsByLength kKeywordsByLength;

int findKeyword(const ushort* d, int begin, int end) {
    const int length = end - begin;
    if (length < 2 || length > kLongestKeyword)
        return -1;
    for (const int k : kKeywordsByLength.of[length]) {
        const char* word = kKeywords[k].word;
        int i = 0;
        while (i < length && d[begin + i] == ushort(word[i]))
            ++i;
        if (i == length)
            return k;
    }
    return -1;
}

// What each ASCII character may do to a word: end it (white space, ';'),
// open a text ('"'), or begin a comment ('/').
constexpr uint8_t kEndsWord = 1, kOpensText = 2, kMayOpenComment = 4;
struct WordEnds {
    uint8_t of[128] = {};
    constexpr WordEnds() {
        for (const char c : {' ', '\t', '\n', '\r', '\f', '\v', ';'})
            of[int(c)] = kEndsWord;
        of[int('"')] = kOpensText;
        of[int('/')] = kMayOpenComment;
    }
    constexpr uint8_t operator[](ushort c) const { return of[c]; }
};
constexpr WordEnds kWordEnds;

// The kinds the format writes without a closing ";".
bool endsWithoutSemicolon(Kind kind) {
    switch (kind) {
    case Kind::Version:
    case Kind::NewSymbols:
    case Kind::BitTiming:
    case Kind::Nodes:
    case Kind::Message:
    case Kind::Signal:
        return true;
    default:
        return false;
    }
}

// Kinds whose grammar holds no text: a quote there is part of a word.
bool holdsTexts(Kind kind) {
    switch (kind) {
    case Kind::NewSymbols:
    case Kind::BitTiming:
    case Kind::Nodes:
    case Kind::Message:
        return false;
    default:
        return true;
    }
}

bool isWord(const Keyword& keyword, const char* word) {
    return qstrcmp(keyword.word, word) == 0;
}

// True when the statement word `next`, standing as word number `words` (from
// 0) of a statement opened by `opener`, is the object word its grammar puts
// there, so that it continues the statement instead of opening one.
bool continuesStatement(const Keyword& opener, int words, const Keyword& next) {
    const bool objectWord = isWord(next, "BU_") || isWord(next, "BO_") || isWord(next, "SG_") || isWord(next, "EV_");
    const bool relationWord = isWord(next, "BU_SG_REL_") || isWord(next, "BU_EV_REL_") || isWord(next, "BU_BO_REL_");
    if (isWord(opener, "CM_") || isWord(opener, "BA_DEF_"))
        return words == 1 && objectWord;
    if (isWord(opener, "BA_"))
        return words == 2 && objectWord;
    if (isWord(opener, "BA_DEF_REL_"))
        return words == 1 && relationWord;
    if (isWord(opener, "BA_REL_")) // the relation, its node, then the object
        return (words == 2 && relationWord) || (words == 4 && objectWord);
    if (isWord(opener, "BA_SGTYPE_"))
        return words == 2 && isWord(next, "SGTYPE_");
    return false;
}

Reading furthest(Reading a, Reading b) {
    return uint8_t(a) >= uint8_t(b) ? a : b;
}

} // namespace

QString DbcStatementScanner::standIn(int textIndex) {
    QString text;
    appendStandIn(text, textIndex);
    return text;
}

void DbcStatementScanner::appendStandIn(QString& words, int textIndex) {
    char standIn[16];
    int at = int(sizeof(standIn));
    standIn[--at] = '"';
    do {
        standIn[--at] = char('0' + textIndex % 10);
        textIndex /= 10;
    } while (textIndex > 0);
    standIn[--at] = '"';
    words.append(QLatin1String(standIn + at, int(sizeof(standIn)) - at));
}

const DbcStatementScanner::Text* DbcStatementScanner::textOf(const QStringRef& standIn) const {
    // Read by hand: the parser asks this of every value it reads.
    const ushort* p = reinterpret_cast<const ushort*>(standIn.unicode());
    const int size = standIn.size();
    if (size < 3 || p[0] != '"' || p[size - 1] != '"')
        return nullptr;
    size_t index = 0;
    for (int i = 1; i + 1 < size; ++i) {
        if (!isDigit(p[i]) || index > m_texts.size())
            return nullptr;
        index = index * 10 + (p[i] - '0');
    }
    return index < m_texts.size() ? &m_texts[index] : nullptr;
}

DbcStatementScanner::DbcStatementScanner(const QString& content)
    : m_data(content.utf16()), m_size(content.size()) {
    int i = 0;
    while (true) {
        i = skipSpace(i, nullptr, true);
        if (i >= m_size)
            break;
        if (m_data[i] == ';') { // an empty statement holds nothing
            ++i;
            continue;
        }
        const int keyword = keywordAt(i);
        i = keyword >= 0 ? scanStatement(i, keyword) : scanStray(i);
    }
}

int DbcStatementScanner::quoteAfter(int from, bool escaped) {
    const ushort* d = m_data;
    const ushort* const end = d + m_size;
    for (const ushort* quote = d + from;; ++quote) {
        quote = std::find(quote, end, ushort('"'));
        if (quote == end) {
            m_steps += m_size - from;
            return -1;
        }
        // The run of backslashes before it: `from` follows a quote, so the
        // run begins at or after it.
        const ushort* run = quote;
        while (run > d + from && run[-1] == '\\')
            --run;
        if (((quote - run) % 2 == 1) == escaped) {
            m_steps += quote - (d + from) + 1;
            return int(quote - d);
        }
    }
}

int DbcStatementScanner::closingQuoteAsWritten(int open) {
    if (!m_asWritten.answers(open + 1))
        m_asWritten = Search{open + 1, quoteAfter(open + 1, false)};
    return m_asWritten.found;
}

int DbcStatementScanner::keywordAt(int i) const {
    // The word after a text is looked at by its reading and again by the
    // scan, as is the word that ends a statement without ";".
    if (i == m_keywordAt.first)
        return m_keywordAt.second;
    const int keyword = findKeywordAt(i);
    m_keywordAt = {i, keyword};
    return keyword;
}

int DbcStatementScanner::findKeywordAt(int i) const {
    const ushort* d = m_data;
    const int n = m_size;
    // Every statement word starts with an upper-case letter: most words are
    // turned down here, before the table.
    if (i >= n || d[i] < 'A' || d[i] > 'Z')
        return -1;
    int end = i;
    while (end < n && isNameCharacter(d[end])) {
        if (++end - i > kLongestKeyword)
            return -1;
    }
    if (end < n) { // a statement word is a word of its own
        const ushort c = d[end];
        const bool commentStart = c == '/' && end + 1 < n && (d[end + 1] == '/' || d[end + 1] == '*');
        if (!isSpace(c) && c != ':' && c != '"' && c != ';' && !commentStart)
            return -1;
    }
    if (d[end - 1] != '_' && d[i] != 'V' && d[i] != 'F') // all but VERSION and FILTER end in '_'
        return -1;
    return findKeyword(d, i, end);
}

int DbcStatementScanner::keywordIn(int begin, int end) const {
    const ushort* d = m_data;
    if (d[begin] < 'A' || d[begin] > 'Z' || end - begin > kLongestKeyword + 1) // "+ 1": "BU_:"
        return -1;
    int k = begin;
    while (k < end && isNameCharacter(d[k]))
        ++k;
    if (k < end && d[k] != ':' && d[k] != '"') // the word goes on: no statement word
        return -1;
    if (k - begin > kLongestKeyword || (d[k - 1] != '_' && d[begin] != 'V' && d[begin] != 'F'))
        return -1;
    return findKeyword(d, begin, k);
}

bool DbcStatementScanner::opensStatementAt(int i) {
    return keywordAt(i) >= 0;
}

int DbcStatementScanner::blockCommentEnd(int open) {
    if (open + 1 >= m_size || m_data[open] != '/' || m_data[open + 1] != '*')
        return -1;
    if (!m_commentClosesIndexed) { // most files hold no block comment
        m_commentClosesIndexed = true;
        for (int i = 0; i + 1 < m_size; ++i)
            if (m_data[i] == '*' && m_data[i + 1] == '/')
                m_commentCloses.push_back(i);
        m_steps += m_size;
    }
    // "/*/" closes nothing: the "*/" is searched from after the "/*".
    const auto close = std::lower_bound(m_commentCloses.begin(), m_commentCloses.end(), open + 2);
    return close == m_commentCloses.end() ? -1 : *close + 2;
}

int DbcStatementScanner::lineEnd(int i) {
    const ushort* d = m_data;
    const int begin = i;
    while (i < m_size && d[i] != '\n')
        ++i;
    m_steps += i - begin;
    return i;
}

int DbcStatementScanner::statementLineAfter(int from) {
    if (!m_statementLinesIndexed) { // only for a text no reading closes, or a comment's last reading
        m_statementLinesIndexed = true;
        for (int lineStart = 0; lineStart < m_size;) {
            int i = lineStart;
            while (i < m_size && (m_data[i] == ' ' || m_data[i] == '\t'))
                ++i;
            if (keywordAt(i) >= 0)
                m_statementLines.push_back(lineStart);
            lineStart = lineEnd(lineStart) + 1;
        }
    }
    const auto next = std::upper_bound(m_statementLines.begin(), m_statementLines.end(), from);
    return next == m_statementLines.end() ? -1 : *next;
}

int DbcStatementScanner::skipSpace(int i, bool* lineBreak, bool keep) {
    const ushort* d = m_data;
    const int n = m_size;
    while (i < n) {
        const ushort c = d[i];
        if (isSpace(c)) {
            if (c == '\n' && lineBreak)
                *lineBreak = true;
            ++i;
            ++m_steps;
            continue;
        }
        if (c != '/' || i + 1 >= n)
            break;
        if (d[i + 1] == '/') {
            const int end = lineEnd(i);
            m_steps += end - i;
            i = end;
            continue;
        }
        const int end = blockCommentEnd(i);
        if (end < 0)
            break;
        if (keep)
            m_blockComments.emplace_back(i, end);
        if (lineBreak && std::find(d + i, d + end, '\n') != d + end)
            *lineBreak = true;
        m_steps += end - i;
        i = end;
    }
    return i;
}

int DbcStatementScanner::skipSpaceAfterText(int i, bool* lineBreak) {
    const ushort* d = m_data;
    const int n = m_size;
    if (lineBreak)
        *lineBreak = false;
    if (i < n && !isSpace(d[i]) && d[i] != '/') // nothing to skip
        return i;
    // Where each block comment passed here ends: once the walk is done, each
    // of them knows where the white space after it ends.
    std::vector<int>& landings = m_landings;
    landings.clear();
    int lastLineBreak = -1;
    int stop = i;
    while (stop < n) {
        const ushort c = d[stop];
        if (isSpace(c)) {
            if (c == '\n')
                lastLineBreak = stop;
            ++stop;
            ++m_steps;
            continue;
        }
        if (c != '/' || stop + 1 >= n)
            break;
        const int end = d[stop + 1] == '/' ? lineEnd(stop) : blockCommentEnd(stop);
        if (end < 0)
            break;
        if (d[stop + 1] == '*' && std::find(d + stop, d + end, '\n') != d + end)
            lastLineBreak = end - 1;
        stop = end;
        const auto after = m_spaceAfterComment.find(end);
        if (after != m_spaceAfterComment.end()) {
            if (after->second.second)
                lastLineBreak = std::max(lastLineBreak, end);
            stop = after->second.first;
            break;
        }
        landings.push_back(end);
    }
    for (const int landing : landings)
        m_spaceAfterComment.emplace(landing, std::make_pair(stop, lastLineBreak >= landing));
    if (lineBreak)
        *lineBreak = lastLineBreak >= i;
    return stop;
}

int DbcStatementScanner::wordEndAt(int i, bool quotesOpenTexts) {
    const ushort* d = m_data;
    const int n = m_size;
    const int begin = i;
    const uint8_t ends = quotesOpenTexts ? kEndsWord | kOpensText : kEndsWord;
    while (i < n) {
        const ushort c = d[i];
        if (c > ';' || (c >= '0' && c <= ':')) { // letters and digits end no word
            ++i;
            continue;
        }
        const uint8_t kind = kWordEnds[c];
        if (kind == 0) {
            ++i;
            continue;
        }
        if (kind & ends)
            break;
        if (c == '/' && i + 1 < n && (d[i + 1] == '/' || blockCommentEnd(i) >= 0))
            break;
        ++i;
    }
    m_steps += i - begin;
    return i;
}

namespace {

// What the grammar puts after the text number `index` (from 0) of a
// statement; `afterRange` for a signal: its range "[..]" was read.
int followerOf(Kind kind, int index, bool afterRange) {
    enum { Any, Semicolon, EnumValue, Description, Unit, StatementEnd };
    switch (kind) {
    case Kind::Comment:
        return Semicolon;
    case Kind::AttributeValue:
    case Kind::AttributeDefault:
        return index == 0 ? Any : Semicolon;
    case Kind::AttributeDefinition:
        return index == 0 ? Any : EnumValue;
    case Kind::ValueTable:
    case Kind::ValueDescriptions:
        return Description;
    case Kind::Signal:
        return afterRange ? Unit : Any;
    case Kind::Version:
        return StatementEnd;
    default:
        return Any;
    }
}

} // namespace

int DbcStatementScanner::scanStatement(int start, int keywordIndex) {
    const ushort* d = m_data;
    const int n = m_size;
    const Keyword& opener = kKeywords[keywordIndex];
    Statement statement;
    statement.kind = opener.kind;
    statement.start = start;
    statement.firstText = int(m_texts.size());
    QString& words = m_words;
    statement.wordsAt = words.size();
    const bool withoutSemicolon = endsWithoutSemicolon(opener.kind);
    const bool quotesOpenTexts = holdsTexts(opener.kind);
    bool afterRange = false;
    int count = 0; // words and texts so far
    int i = start;
    int next = -1; // where the scan goes on, once known
    // Words one blank apart are copied as one run of the content.
    int runFrom = start, runTo = start;
    const auto flushRun = [&] {
        words.append(reinterpret_cast<const QChar*>(d + runFrom), runTo - runFrom);
        runFrom = runTo = i;
    };
    // Adds the content [i, end) as written, after a blank when one stood before it.
    const auto addVerbatim = [&](int end, bool spaceBefore) {
        if (runTo == i - (spaceBefore ? 1 : 0) && (!spaceBefore || d[i - 1] == ' ')) {
            runTo = end;
            return;
        }
        flushRun();
        if (spaceBefore)
            words += QLatin1Char(' ');
        runFrom = i;
        runTo = end;
    };
    while (true) {
        bool lineBreak = false;
        bool spaceBefore = false;
        if (count > 0) {
            // Most words stand one blank apart.
            const int after = i + 1 < n && d[i] == ' ' && d[i + 1] > ' ' && d[i + 1] != '/' ? i + 1
                                                                                          : skipSpace(i, &lineBreak, true);
            spaceBefore = after > i;
            i = after;
        }
        if (i >= n)
            break;
        const ushort c = d[i];
        if (c == ';') {
            addVerbatim(i + 1, spaceBefore);
            statement.terminated = true;
            statement.end = ++i;
            break;
        }
        const bool text = c == '"' && quotesOpenTexts;
        const int wordEnd = text ? i : wordEndAt(i, quotesOpenTexts);
        if (count > 0 && !text) {
            const int keyword = keywordIn(i, wordEnd);
            if (keyword >= 0) {
                bool opens = true;
                if (opener.kind == Kind::NewSymbols) {
                    // A symbol is a statement word alone on its line.
                    int end = i;
                    while (end < n && isNameCharacter(d[end]))
                        ++end;
                    bool lineBreakAfter = false;
                    opens = skipSpaceAfterText(end, &lineBreakAfter) < n && !lineBreakAfter;
                } else if (!withoutSemicolon) {
                    // Without its ";", before a line that opens what cannot
                    // continue it; inside it a statement word opens nothing.
                    opens = lineBreak && !continuesStatement(opener, count, kKeywords[keyword]);
                }
                if (opens)
                    break;
            }
        }
        if (text) {
            flushRun();
            if (spaceBefore)
                words += QLatin1Char(' ');
            const int follower = followerOf(opener.kind, statement.textCount, afterRange);
            if (!readText(statement, i, Follower(follower))) {
                statement.reading = Reading::Unreadable;
                next = statementLineAfter(i);
                if (next < 0)
                    next = n;
                statement.end = next;
                break;
            }
            appendStandIn(words, int(m_texts.size()) - 1);
            i = runFrom = runTo = m_texts.back().close + 1;
        } else {
            addVerbatim(wordEnd, spaceBefore);
            if (!afterRange && opener.kind == Kind::Signal && std::find(d + i, d + wordEnd, ']') != d + wordEnd)
                afterRange = true;
            i = wordEnd;
        }
        statement.end = i;
        ++count;
    }
    if (next < 0)
        next = i;
    words.append(reinterpret_cast<const QChar*>(d + runFrom), runTo - runFrom);
    statement.wordsSize = words.size() - statement.wordsAt;
    m_statements.push_back(std::move(statement));
    return next;
}

int DbcStatementScanner::scanStray(int start) {
    m_strays.push_back(start);
    int i = start;
    while (i < m_size) {
        if (m_data[i] == ';')
            return i + 1;
        if (i > start && keywordAt(i) >= 0)
            return i;
        i = skipSpace(wordEndAt(i, false), nullptr, true);
    }
    return i;
}

bool DbcStatementScanner::readText(Statement& statement, int open, Follower follower) {
    const int asWritten = closingQuoteAsWritten(open);
    const Fit asWrittenFit = asWritten >= 0 ? fitAfter(follower, asWritten) : Fit::No;

    int close = -1;
    Reading reading = Reading::AsWritten;
    if (asWrittenFit == Fit::Clean) {
        close = asWritten;
    } else {
        int finalBackslash = firstFittingEscapedQuote(follower, open + 1);
        if (finalBackslash >= 0 && asWritten >= 0 && finalBackslash > asWritten)
            finalBackslash = -1; // the text has closed before it
        const int upToSemicolon = statement.kind == Kind::Comment ? quoteBeforeSemicolon(open + 1) : -1;
        if (finalBackslash >= 0 && fitAfter(follower, finalBackslash) == Fit::Clean) {
            close = finalBackslash;
            reading = Reading::FinalBackslash;
        } else if (upToSemicolon >= 0 && fitAfter(Follower::Semicolon, upToSemicolon) == Fit::Clean) {
            close = upToSemicolon;
            reading = Reading::CommentUpToQuoteAndSemicolon;
        } else if (asWrittenFit == Fit::Fits) {
            close = asWritten;
        } else if (finalBackslash >= 0) {
            close = finalBackslash;
            reading = Reading::FinalBackslash;
        } else if (upToSemicolon >= 0) {
            close = upToSemicolon;
            reading = Reading::CommentUpToQuoteAndSemicolon;
        }
    }
    if (close < 0)
        return false;

    Text text;
    text.close = close;
    const QChar* chars = reinterpret_cast<const QChar*>(m_data);
    const bool finalBackslash = reading == Reading::FinalBackslash;
    // With a final backslash, the one before the quote is the text's last
    // character; those before it (an even run) are escapes as usual.
    text.value = QString(chars + open + 1, close - open - (finalBackslash ? 2 : 1));
    if (text.value.contains(QLatin1Char('\\')))
        text.value = DbcText::unescape(QStringRef(&text.value));
    if (finalBackslash) {
        text.value += QLatin1Char('\\');
        if (statement.finalBackslash < 0)
            statement.finalBackslash = close;
    }
    if (reading == Reading::CommentUpToQuoteAndSemicolon) {
        const int line = statementLineAfter(open);
        if (line >= 0 && line < close)
            statement.statementLineInText = line;
    }
    m_steps += close - open;
    statement.reading = furthest(statement.reading, reading);
    ++statement.textCount;
    m_texts.push_back(std::move(text));
    return true;
}

DbcStatementScanner::Fit DbcStatementScanner::fitAfter(Follower follower, int close) {
    const ushort* d = m_data;
    const int n = m_size;
    bool lineBreak = false;
    int i = skipSpaceAfterText(close + 1, &lineBreak);
    if (follower == Follower::Unit) { // past the receivers, no text among them
        i = receiversEnd(i);
        if (i < 0)
            return Fit::No;
    }
    if (i >= n)
        return Fit::Clean;
    if (d[i] == ';') {
        const int after = skipSpaceAfterText(i + 1, nullptr);
        return after >= n || opensStatementAt(after) ? Fit::Clean : Fit::Fits;
    }
    const bool statementWord = opensStatementAt(i);
    switch (follower) {
    case Follower::Any:
    case Follower::Unit: // its receivers end at a statement word
        return statementWord || follower == Follower::Any ? Fit::Clean : Fit::No;
    case Follower::StatementEnd:
        return statementWord ? Fit::Clean : Fit::No;
    case Follower::Semicolon: // or, its ";" left out, the next statement's line
        return lineBreak && statementWord ? Fit::Clean : Fit::No;
    case Follower::EnumValue: // the next value goes on
        return d[i] == ',' || (lineBreak && statementWord) ? Fit::Clean : Fit::No;
    case Follower::Description: { // the next number and its text go on
        if (lineBreak && statementWord)
            return Fit::Clean;
        int k = d[i] == '-' ? i + 1 : i;
        const int digits = k;
        while (k < n && isDigit(d[k]))
            ++k;
        m_steps += k - i;
        if (k == digits)
            return Fit::No;
        const int quote = skipSpaceAfterText(k, nullptr);
        return quote > k && quote < n && d[quote] == '"' ? Fit::Clean : Fit::No;
    }
    default:
        return Fit::No;
    }
}

int DbcStatementScanner::receiversEnd(int i) {
    const ushort* d = m_data;
    const int n = m_size;
    while (i < n && d[i] != ';' && keywordAt(i) < 0) {
        const int begin = i;
        while (i < n && !isSpace(d[i]) && d[i] != ';' && d[i] != '"'
               && !(d[i] == '/' && i + 1 < n && (d[i + 1] == '/' || blockCommentEnd(i) >= 0)))
            ++i;
        m_steps += i - begin;
        if (i == begin)
            return -1; // a quote
        i = skipSpaceAfterText(i, nullptr);
    }
    return i;
}

int DbcStatementScanner::firstFittingEscapedQuote(Follower follower, int from) {
    Search& search = m_fitting[int(follower)];
    if (search.answers(from))
        return search.found;
    search.from = from;
    search.found = -1;
    for (int quote = quoteAfter(from, true); quote >= 0; quote = quoteAfter(quote + 1, true)) {
        if (fitAfter(follower, quote) != Fit::No) {
            search.found = quote;
            break;
        }
    }
    return search.found;
}

int DbcStatementScanner::quoteBeforeSemicolon(int from) {
    if (m_beforeSemicolon.answers(from))
        return m_beforeSemicolon.found;
    m_beforeSemicolon.from = from;
    m_beforeSemicolon.found = -1;
    const ushort* d = m_data;
    const int n = m_size;
    for (int quote = quoteAfter(from, false); quote >= 0; quote = quoteAfter(quote + 1, false)) {
        int k = quote + 1;
        while (k < n && isSpace(d[k]))
            ++k;
        m_steps += k - quote;
        if (k < n && d[k] == ';') {
            m_beforeSemicolon.found = quote;
            break;
        }
    }
    return m_beforeSemicolon.found;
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

} // namespace Common

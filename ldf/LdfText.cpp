#include "ldf/LdfText.h"

#include <QStringList>

#include <algorithm>

namespace Common {

namespace {

bool isLineEnd(ushort c) { return c == '\n' || c == '\r'; }

bool isBlank(ushort c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(ushort c) { return c >= '0' && c <= '9'; }

bool isWordChar(ushort c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_'; }

// A character outside ASCII is taken as part of a name, so that no piece of
// a word is ever read as a name of its own.
bool isNameChar(ushort c) { return isWordChar(c) || c >= 0x80; }

int skipBlanks(const QChar* d, int at, int to) {
    while (at < to && isBlank(d[at].unicode()))
        ++at;
    return at;
}

// Just past the last token in [from, to).
int lastTokenEnd(const QChar* d, int from, int to) {
    while (to > from && isBlank(d[to - 1].unicode()))
        --to;
    return to;
}

// A name, or a number with its fraction ("0x1F", "0.5", "1e"): the index
// just past it.
int wordEnd(const QChar* d, int at, int to) {
    int i = at + 1;
    while (i < to && (isNameChar(d[i].unicode()) || d[i].unicode() == '.'))
        ++i;
    return i;
}

bool isWordAt(const QChar* d, int at, int to, QLatin1String word) {
    const int end = at + word.size();
    if (end > to || (end < to && isNameChar(d[end].unicode())))
        return false;
    for (int k = 0; k < word.size(); ++k)
        if (d[at + k].unicode() != ushort(word.at(k).unicode()))
            return false;
    return true;
}

// Whether only blanks and a line break stand between the token before `at`
// and `at` (a token stands before it).
bool startsLine(const QChar* d, int at) {
    for (int k = at - 1; isBlank(d[k].unicode()); --k)
        if (d[k].unicode() == '\n')
            return true;
    return false;
}

// Every item a header may hold (LIN 2.0 to 2.2, SAE J2602, ISO 17987): a
// keyword missing here would let the item before it, its ";" missing, swallow
// it.
bool isHeaderKeyword(const QChar* d, int at, int to) {
    static const QLatin1String keywords[] = {
        QLatin1String("LIN_description_file"),         QLatin1String("LIN_protocol_version"),
        QLatin1String("LIN_language_version"),         QLatin1String("LIN_speed"),
        QLatin1String("Channel_name"),                 QLatin1String("LDF_file_revision"),
        QLatin1String("LIN_sig_byte_order_big_endian"), QLatin1String("LIN_sig_byte_order_little_endian")};
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&](QLatin1String keyword) { return isWordAt(d, at, to, keyword); });
}

// What a statement holds so far at its own level (never inside its braces,
// texts or comments), as far as it decides whether a name there can only
// begin the next statement because this one's ";" is missing. Each rule
// holds for every statement of the grammar laid out in any way, and for the
// looser forms the readers take (an unquoted text or version), so none of
// them cuts a statement that reads whole:
// - one holding ":" or "=" and a value after it never holds a second: a name
//   followed by ":" or "=" begins the next ("A: 8, 0, M, S" before
//   "B: 4, ..."); right after them it is the value ("LIN_protocol =
//   ISO17987:2015");
// - one holding "=" never opens a block: a name followed by "{" begins the
//   next ("P2_min = 50 ms" before "configurable_frames {");
// - a schedule entry ends with "delay N ms": after the unit (or "Nms"), a
//   name followed by "delay" or "{" begins the next entry (the unit itself
//   may be followed by a frame named "delay");
// - "name, number, ..." (a frame's signal, an encoding's value) never goes
//   on with "name,": that begins the next;
// - a lone name goes on with a name only in a schedule entry ("F delay") or
//   a block's head ("configuration C {"): any other begins the next where it
//   starts a line or is followed by ";", ",", ":" or "=" ("F1" before "F2"
//   in configurable_frames, "bcd_value" before "logical_value"); else, on
//   the same line, it is rather a misspelt word ("F dealy 10 ms");
// - at the top level, which holds header items and sections only, a header
//   item's keyword begins the next ("LIN_speed = 19.2 kbps" before
//   "LIN_sig_byte_order_big_endian"), and so does a name followed by "{":
//   a section's head is its name alone. Elsewhere either may go on the
//   statement;
// - a text given as a value (after "=" or ",") is the last token of its
//   statement (a header item's value, a logical value's text, a physical
//   range's unit): a name after it begins the next ("logical_value, 1,
//   \"on\"" before "bcd_value").
class StatementSoFar {
public:
    explicit StatementSoFar(bool topLevel) : m_topLevel(topLevel) {}

    void addName(const QChar* d, int at, int to) {
        if (m_tokens == 0)
            m_firstIsName = true;
        else if (m_delay)
            m_delayUnit = true;
        else if (isWordAt(d, at, to, QLatin1String("delay")))
            m_delay = true;
        addToken(0);
    }
    void addNumber(const QChar* d, int at, int end) {
        if (m_tokens == 2 && m_firstIsName && m_secondIsComma)
            m_listEntry = true;
        if (m_delay && end - at > 2 && d[end - 2].unicode() == 'm' && d[end - 1].unicode() == 's')
            m_delayUnit = true;
        addToken(0);
    }
    // Punctuation, a quoted text or a brace group.
    void addOther(ushort c) {
        m_equals = m_equals || c == '=';
        if (m_tokens == 1 && c == ',')
            m_secondIsComma = true;
        addToken(c);
    }
    // Whether the name at `at`, followed by the token at `next`, can only
    // begin the next statement.
    bool endsBefore(const QChar* d, int at, int next, int to) const {
        if (m_tokens == 0)
            return false;
        if (m_lastIsValueText)
            return true;
        const ushort c = next < to ? d[next].unicode() : 0;
        if (m_topLevel && (c == '{' || isHeaderKeyword(d, at, to)))
            return true;
        const bool delayFollows = isWordAt(d, next, to, QLatin1String("delay"));
        const bool afterLoneName =
            m_tokens == 1 && m_firstIsName && c != '{' && !isWordAt(d, at, to, QLatin1String("delay"));
        const bool showsItsStatement = c == ';' || c == ',' || c == ':' || c == '=';
        return (afterLoneName && (showsItsStatement || startsLine(d, at))) || (m_listEntry && c == ',') ||
               (m_valueTokens > 0 && (c == ':' || c == '=')) || (m_equals && c == '{') ||
               (m_delayUnit && (c == '{' || delayFollows));
    }

private:
    // `c`: its character for punctuation ('"' a text, '{' a brace group), 0
    // for a name or a number.
    void addToken(ushort c) {
        m_lastIsValueText = c == '"' && (m_last == '=' || m_last == ',');
        m_last = c;
        if (m_assigns)
            ++m_valueTokens;
        else
            m_assigns = c == ':' || c == '=';
        ++m_tokens;
    }

    const bool m_topLevel;
    int m_tokens = 0;
    int m_valueTokens = 0; // after its first ":" or "="
    bool m_firstIsName = false;
    bool m_secondIsComma = false;
    bool m_assigns = false;
    bool m_equals = false;
    bool m_delay = false;
    bool m_delayUnit = false;
    bool m_listEntry = false;
    ushort m_last = 0; // the last token's character, as given to addToken
    bool m_lastIsValueText = false;
};

// Where each text of a stretch ends, for walks that ask in ascending order.
// A text opens at a double quote. It closes at the first quote of its line
// that no odd run of backslashes escapes ("say \"hi\"", "a\\"), where what
// the grammar puts after a text follows: ";", ",", "}" or the line's end
// (past blanks; a comment mark stands for the line's end). Failing that,
// at the first escaped quote before it that such a follower follows, so a
// path ending in a backslash keeps the texts after it on its line ("C:\";
// ... "x"). Failing that, at that unescaped quote anyway, or, with none, at
// the first quote ("C:\" bcd_value), or left open to its line's end with
// none at all. No text spans lines, so a stray quote cannot hide
// the rest of the file. Every reader of texts (comments, statements,
// blanks, fields) takes their ends from here, so none of them can see
// another text.
class TextEnds {
public:
    TextEnds(const QChar* d, int to) : m_d(d), m_to(to) {}

    // Index just past the text that opens at `at`.
    int end(int at) {
        const int unescaped = firstUnescapedQuote(at + 1);
        const bool isQuote = unescaped < m_to && m_d[unescaped].unicode() == '"';
        if (isQuote && m_unescapedIsFollowed)
            return unescaped + 1;
        const int followed = firstFollowedQuote(at + 1, unescaped);
        if (followed >= 0)
            return followed + 1;
        if (isQuote)
            return unescaped + 1;
        int i = at + 1;
        while (i < unescaped && m_d[i].unicode() != '"')
            ++i;
        return i < unescaped ? i + 1 : i;
    }
    // Whether the text that opens at `at` and ends before `end` closed with a
    // quote of its own, not left open or closed for want of one on its line.
    bool closesItself(int at, int end) const {
        return end >= at + 2 && m_d[end - 1].unicode() == '"' && !isEscaped(end - 1);
    }

private:
    bool isEscaped(int quote) const {
        int k = quote;
        while (k > 0 && m_d[k - 1].unicode() == '\\')
            --k;
        return (quote - k) % 2 == 1;
    }

    // Whether what stands from `at` on may follow a text.
    bool isFollower(int at) const {
        while (at < m_to && (m_d[at].unicode() == ' ' || m_d[at].unicode() == '\t'))
            ++at;
        if (at >= m_to)
            return true;
        const ushort c = m_d[at].unicode();
        const bool commentMark =
            c == '/' && at + 1 < m_to && (m_d[at + 1].unicode() == '/' || m_d[at + 1].unicode() == '*');
        return isBlank(c) || c == ';' || c == ',' || c == '}' || commentMark;
    }

    // The first unescaped quote at or after `from` on its line, else the
    // line's end. A later search from before the quote found last finds it
    // again without a second look (keeps the walk linear).
    int firstUnescapedQuote(int from) {
        if (from >= m_searchedFrom && from <= m_unescaped)
            return m_unescaped;
        int i = from;
        while (i < m_to && !isLineEnd(m_d[i].unicode()) && !(m_d[i].unicode() == '"' && !isEscaped(i)))
            ++i;
        m_searchedFrom = from;
        m_unescaped = i;
        m_unescapedIsFollowed = i < m_to && m_d[i].unicode() == '"' && isFollower(i + 1);
        return i;
    }

    // The first quote in [from, to) that a follower follows, or -1. The
    // stretch known to hold none is not looked at again.
    int firstFollowedQuote(int from, int to) {
        const bool known = from >= m_noFollowedFrom && from < m_noFollowedTo;
        int i = known ? m_noFollowedTo : from;
        while (i < to && !(m_d[i].unicode() == '"' && isFollower(i + 1)))
            ++i;
        if (!known)
            m_noFollowedFrom = from;
        m_noFollowedTo = i;
        return i < to ? i : -1;
    }

    const QChar* m_d;
    const int m_to;
    // The last search for an unescaped quote: where it began and what it
    // found.
    int m_searchedFrom = -1;
    int m_unescaped = -1;
    bool m_unescapedIsFollowed = false;
    // A stretch holding no quote that a follower follows.
    int m_noFollowedFrom = 0;
    int m_noFollowedTo = 0;
};

enum class Level { TopLevel, Block };

// LdfText::split; the top level adds its own rule (see StatementSoFar).
QVector<LdfStatement> splitStatements(const QString& text, int from, int to, LdfBraces braces, Level level) {
    const QChar* d = text.constData();
    const bool blocksEnd = braces == LdfBraces::EndStatement;
    TextEnds texts(d, to);
    QVector<LdfStatement> result;
    int i = from;
    for (;;) {
        i = skipBlanks(d, i, to);
        if (i >= to)
            return result;
        LdfStatement s;
        s.begin = i;
        int headEnd = -1;
        int depth = 0;
        bool done = false;
        bool lineEndsStatement = false;
        StatementSoFar soFar(level == Level::TopLevel);
        while (i < to && !done) {
            const ushort c = d[i].unicode();
            if (c == '"') {
                const int end = texts.end(i);
                if (depth == 0) {
                    soFar.addOther(c);
                    // A text left open, or closed only for want of a closing
                    // quote on its line, ends its statement at its line's end
                    // at the latest: a stray quote cannot join the next
                    // line's statement to this one.
                    lineEndsStatement = lineEndsStatement || !texts.closesItself(i, end);
                }
                i = end;
                continue;
            }
            if (depth == 0 && lineEndsStatement && isLineEnd(c)) {
                s.end = headEnd = lastTokenEnd(d, s.begin, i);
                s.ending = LdfStatement::End::NextStatement;
                done = true;
                break;
            }
            if (depth == 0 && isNameChar(c)) {
                const int end = wordEnd(d, i, to);
                if (isDigit(c)) {
                    soFar.addNumber(d, i, end);
                } else if (soFar.endsBefore(d, i, skipBlanks(d, end, to), to)) {
                    // The next statement begins at this name.
                    s.end = headEnd = lastTokenEnd(d, s.begin, i);
                    s.ending = LdfStatement::End::NextStatement;
                    done = true;
                    break;
                } else {
                    soFar.addName(d, i, to);
                }
                i = end;
                continue;
            }
            if (c == ';' && depth == 0) {
                headEnd = i;
                s.end = ++i;
                done = true;
            } else if (c == '{') {
                if (depth == 0) {
                    soFar.addOther(c);
                    if (blocksEnd) {
                        headEnd = i;
                        s.bodyBegin = i + 1;
                    }
                }
                ++depth;
                ++i;
            } else if (c == '}' && depth == 0) {
                // A stray closing brace ends what stands before it, and is
                // kept with it for the reader to name.
                headEnd = i;
                s.end = ++i;
                s.strayBrace = true;
                done = true;
            } else if (c == '}') {
                --depth;
                if (depth == 0 && blocksEnd) {
                    s.bodyEnd = i;
                    s.end = ++i;
                    done = true;
                } else {
                    ++i;
                }
            } else {
                if (depth == 0 && !isBlank(c))
                    soFar.addOther(c);
                ++i;
            }
        }
        if (!done) {
            s.end = to;
            s.ending = LdfStatement::End::EndOfText;
            if (s.isBlock()) {
                s.bodyEnd = to;
                s.closed = false;
            } else {
                // Its last token, not the blanks and blanked comments after it.
                s.end = headEnd = lastTokenEnd(d, s.begin, to);
            }
        }
        s.head = LdfText::normalised(text, s.begin, headEnd);
        if (!s.head.isEmpty() || s.isBlock() || s.strayBrace)
            result.append(s);
    }
}

} // namespace

LdfText::LdfText(const QString& fileText) : m_content(fileText) {
    const QChar* d = fileText.constData();
    const int n = fileText.size();
    QChar* out = nullptr; // the copy is made on the first change only
    auto write = [&](int at, char c) {
        if (!out)
            out = m_content.data();
        out[at] = QLatin1Char(c);
    };
    // Once no "*/" follows, an opening "/*" can never close: it stays as
    // text, and no further search is made (keeps the pass linear).
    bool blockEndAhead = true;
    TextEnds texts(d, n);
    m_charactersVisited = n;
    int i = 0;
    while (i < n) {
        const ushort c = d[i].unicode();
        if (c == '"') {
            i = texts.end(i);
        } else if (c == '\r') {
            // "\r\n" becomes " \n" and a lone "\r" a "\n": one line end each,
            // and every position stays where it was.
            write(i, i + 1 < n && d[i + 1].unicode() == '\n' ? ' ' : '\n');
            ++i;
        } else if (c == '/' && i + 1 < n && d[i + 1].unicode() == '/') {
            int j = i + 2;
            while (j < n && !isLineEnd(d[j].unicode()))
                ++j;
            m_comments.append({i, fileText.mid(i + 2, j - i - 2).trimmed()});
            for (int k = i; k < j; ++k)
                write(k, ' ');
            i = j;
        } else if (c == '/' && blockEndAhead && i + 1 < n && d[i + 1].unicode() == '*') {
            const int close = fileText.indexOf(QLatin1String("*/"), i + 2);
            m_charactersVisited += (close < 0 ? n : close + 2) - (i + 2);
            if (close < 0) {
                blockEndAhead = false;
                ++i;
                continue;
            }
            for (int k = i; k < close + 2; ++k) {
                const ushort b = d[k].unicode();
                if (b == '\n')
                    continue;
                write(k, b == '\r' && !(k + 1 < n && d[k + 1].unicode() == '\n') ? '\n' : ' ');
            }
            i = close + 2;
        } else {
            ++i;
        }
    }

    m_charactersVisited += n;
    m_topLevel = splitStatements(m_content, 0, n, LdfBraces::EndStatement, Level::TopLevel);
}

const LdfStatement* LdfText::section(const QString& name) const {
    for (const LdfStatement& s : m_topLevel)
        if (s.isBlock() && s.head == name)
            return &s;
    return nullptr;
}

QString LdfText::body(const LdfStatement& block) const {
    return block.isBlock() ? m_content.mid(block.bodyBegin, block.bodyEnd - block.bodyBegin) : QString();
}

QVector<LdfStatement> LdfText::statements(const LdfStatement& block, LdfBraces braces) const {
    if (!block.isBlock())
        return QVector<LdfStatement>();
    m_charactersVisited += block.bodyEnd - block.bodyBegin;
    return split(m_content, block.bodyBegin, block.bodyEnd, braces);
}

QString LdfText::lineComment(const LdfStatement& statement, int limit) const {
    const auto it = std::lower_bound(m_comments.begin(), m_comments.end(), statement.begin,
                                     [](const Comment& c, int at) { return c.at < at; });
    if (it == m_comments.end())
        return QString();
    if (it->at < statement.end)
        return it->text;
    if (it->at >= limit)
        return QString();
    for (int i = statement.end; i < it->at; ++i)
        if (m_content.at(i) == QLatin1Char('\n'))
            return QString();
    return it->text;
}

QVector<LdfStatement> LdfText::split(const QString& text, int from, int to, LdfBraces braces) {
    return splitStatements(text, from, to, braces, Level::Block);
}

QString LdfText::normalised(const QString& text, int from, int to) {
    const QChar* d = text.constData();
    TextEnds texts(d, to);
    QString out;
    out.reserve(to - from);
    bool blank = false;
    int i = from;
    while (i < to) {
        const ushort c = d[i].unicode();
        if (isBlank(c)) {
            blank = true;
            ++i;
            continue;
        }
        if (blank && !out.isEmpty())
            out.append(QLatin1Char(' '));
        blank = false;
        // A whole word, or a whole text, in one copy.
        int next = i + 1;
        if (c == '"')
            next = texts.end(i);
        else
            while (next < to && !isBlank(d[next].unicode()) && d[next].unicode() != '"')
                ++next;
        out.append(d + i, next - i);
        i = next;
    }
    return out;
}

QStringList LdfText::fields(const QString& text) {
    const QChar* d = text.constData();
    const int n = text.size();
    TextEnds texts(d, n);
    QStringList result;
    int start = 0;
    int i = 0;
    while (i < n) {
        const ushort c = d[i].unicode();
        if (c == '"') {
            i = texts.end(i);
        } else if (c == ',') {
            result << text.mid(start, i - start).trimmed();
            start = ++i;
        } else {
            ++i;
        }
    }
    result << text.mid(start).trimmed();
    return result;
}

QStringList LdfText::listItems(const QString& text) {
    QStringList items = fields(text);
    items.removeAll(QString());
    return items;
}

bool LdfText::isText(const QString& text) {
    const int n = text.size();
    return n >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')) &&
           TextEnds(text.constData(), n).end(0) == n;
}

bool LdfText::isHeaderItem(const QString& head) { return isHeaderKeyword(head.constData(), 0, head.size()); }

QString LdfText::unquoted(const QString& text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace Common

#include "ldf/LdfText.h"

#include <QStringList>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Common {

namespace {

bool isLineEnd(ushort c) { return c == '\n' || c == '\r'; }

// What an ASCII character is to a walk, looked up once: the walks ask it of
// most characters of a file.
enum CharKind : unsigned char { Blank = 1, NameChar = 2, Fraction = 4 };

struct CharKinds {
    unsigned char of[128] = {};
    constexpr CharKinds() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            of[int(c)] = Blank;
        for (int c = 0; c < 128; ++c)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                of[c] = NameChar;
        of[int('.')] = Fraction;
    }
};
constexpr CharKinds charKinds;

bool is(ushort c, unsigned char kinds) { return c < 128 && (charKinds.of[c] & kinds); }

bool isBlank(ushort c) { return is(c, Blank); }

bool isDigit(ushort c) { return c >= '0' && c <= '9'; }

// The first index in [at, to) that holds one of `Marks`, else `to`. The
// stretches between the characters a walk stops at are most of a file, so
// eight characters are compared at a time where the processor can.
template <ushort... Marks>
int nextMark(const QChar* d, int at, int to) {
#ifdef __SSE2__
    for (; at + 8 <= to; at += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chars, _mm_set1_epi16(short(Marks))))), ...);
        const int mask = _mm_movemask_epi8(hits); // two bits a character
        if (mask != 0)
            return at + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    while (at < to && !((d[at].unicode() == Marks) || ...))
        ++at;
    return at;
}

// A character outside ASCII is taken as part of a name, so that no piece of
// a word is ever read as a name of its own.
bool isNameChar(ushort c) { return c >= 0x80 || is(c, NameChar); }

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

// A character a word may hold after its first.
bool isInWord(ushort c) { return c >= 0x80 || is(c, NameChar | Fraction); }

// A walk that skipped to a quote glued to a word goes back to that word's
// start (no further than `from`, where it began), so the word is read whole,
// its quote part of it, as a walk token by token reads it.
int startOfWordHolding(const QChar* d, int at, int from) {
    if (d[at].unicode() != '"')
        return at;
    while (at > from && isInWord(d[at - 1].unicode()))
        --at;
    return at;
}

// A name, or a number with its fraction ("0x1F", "0.5", "1e"): the index
// just past it. A quote right after a character of a word is part of it
// ("Te\"mp", "0x01\""): no text of the grammar opens there, and the word
// is never split at it.
int wordEnd(const QChar* d, int at, int to) {
    int i = at + 1;
    while (i < to && (isInWord(d[i].unicode()) || d[i].unicode() == '"'))
        ++i;
    return i;
}

// wordEnd, telling also whether a quote stands in the word after its first
// character: the split asks it of every word, and few hold one.
int wordEnd(const QChar* d, int at, int to, bool& holdsQuote) {
    int i = at + 1;
    for (; i < to; ++i) {
        const ushort c = d[i].unicode();
        if (isInWord(c))
            continue;
        if (c != '"')
            break;
        holdsQuote = true;
    }
    return i;
}

int quoteRunEnd(const QChar* d, int at, int to) {
    while (at < to && d[at].unicode() == '"')
        ++at;
    return at;
}

// A "/*" that no "*/" closes before `to` is no comment. Once a search of a
// text finds no "*/" from some place, none follows any later place either
// (the copies with comments blanked only lose "*/"s), so within one call on
// an LdfText (a Scope) that answer is kept per text and end: lines that each
// hold such a "/*" are not searched to the end again and again.
class UnclosedComments {
    struct Memo {
        // (text, end) -> the first place from which no "*/" follows.
        std::map<std::pair<const QChar*, int>, int> noneFrom;
        qint64 walked = 0; // characters the searches looked at
    };

public:
    class Scope {
    public:
        Scope() : m_outer(t_current) { t_current = &m_memo; }
        ~Scope() { t_current = m_outer; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        qint64 charactersWalked() const { return m_memo.walked; }

    private:
        Memo m_memo;
        Memo* m_outer;
    };

    // Just past the "*/" that closes a "/*" whose text begins at `from`, -1: none before `to`.
    static int closeAfter(const QChar* d, int from, int to) {
        Memo* memo = t_current;
        if (memo) {
            const auto known = memo->noneFrom.find({d, to});
            if (known != memo->noneFrom.end() && from >= known->second)
                return -1;
        }
        int close = from;
        while (close + 1 < to && !(d[close].unicode() == '*' && d[close + 1].unicode() == '/'))
            ++close;
        if (memo)
            memo->walked += close - from;
        if (close + 1 < to)
            return close + 2;
        if (memo) {
            int& first = memo->noneFrom.emplace(std::make_pair(d, to), from).first->second;
            first = std::min(first, from);
        }
        return -1;
    }

private:
    static thread_local Memo* t_current;
};

thread_local UnclosedComments::Memo* UnclosedComments::t_current = nullptr;

// The first token at or after `at` on its line, comments read as blanks (a
// "//" runs to the line's end): its index, or the line's end (or `to`). The
// scan asks it of the file as written and the splits of its copy with the
// comments blanked: both get the same answer.
int nextTokenOnLine(const QChar* d, int at, int to) {
    for (;;) {
        while (at < to && isBlank(d[at].unicode()) && !isLineEnd(d[at].unicode()))
            ++at;
        if (at + 1 >= to || d[at].unicode() != '/')
            return at;
        const ushort next = d[at + 1].unicode();
        if (next == '/')
            return nextMark<'\n', '\r'>(d, at, to);
        if (next != '*')
            return at;
        const int close = UnclosedComments::closeAfter(d, at + 2, to);
        if (close < 0)
            return at; // never closes: no comment
        at = close;
    }
}

// The first token at or after `at`, over lines, comments read as blanks.
int nextToken(const QChar* d, int at, int to) {
    for (;;) {
        while (at < to && isBlank(d[at].unicode()))
            ++at;
        if (at + 1 >= to || d[at].unicode() != '/')
            return at;
        at = nextTokenOnLine(d, at, to);
        if (at >= to || !isLineEnd(d[at].unicode()))
            return at;
    }
}

// The character of the last token before `at` (no further back than
// `from`), or 0. Asked of a text whose comments before `at` are blanked.
ushort previousTokenChar(const QChar* d, int at, int from) {
    while (at > from && isBlank(d[at - 1].unicode()))
        --at;
    return at > from ? d[at - 1].unicode() : 0;
}

// Whether the quote at `at` stands alone after a word or a text and before
// ";", "}", a comment or its line's end. The grammar puts a text only after
// "=" or ",", so no text opens there: the quote is a stray, read without.
// `before` holds the text up to `at` with its comments blanked, `after` the
// text from `at` on (comments blanked or not).
bool isLoneQuote(const QChar* before, const QChar* after, int at, int from, int to) {
    const ushort previous = previousTokenChar(before, at, from);
    if (!(previous == '"' || isInWord(previous)))
        return false;
    const int next = nextTokenOnLine(after, at + 1, to);
    if (next >= to)
        return true;
    const ushort c = after[next].unicode();
    return c == ';' || c == '}' || isLineEnd(c);
}

// Whether a text opening at `at` and ending at `end` closes right against a
// word ("\"0, 200, \"V\""), or, after the "," or "=" that a value's text
// follows, against a quote ("\"-20, \"\"", "\"Channel_name = \"\""): the
// grammar puts a text before ";", ",", "}" or a blank, so its quote is
// rather the next text's opening one, and the quote it opened at is a stray,
// part of the word after it.
bool closesAgainstWord(const QChar* d, int at, int end, int to) {
    if (end >= to || d[end - 1].unicode() != '"')
        return false;
    if (isNameChar(d[end].unicode()))
        return true;
    if (d[end].unicode() != '"')
        return false;
    const ushort last = previousTokenChar(d, end - 1, at + 1);
    return last == ',' || last == '=';
}

// Past the closing quote of a text that a line break cut at `lineEnd`: the
// next line holds only the rest of the text, its quote and then its
// statement's ";" ("\"o" then "ff\";"). No ";", brace or other quote may
// stand before that quote, so a quote left open never takes the next line's
// statement (whose text, if any, opens with a quote of its own). -1 where
// the next line does not read so.
int brokenTextClose(const QChar* d, int lineEnd, int to) {
    int k = lineEnd;
    if (k < to && d[k].unicode() == '\r')
        ++k;
    if (k < to && d[k].unicode() == '\n')
        ++k;
    k = nextMark<'"', '\n', '\r', ';', '{', '}'>(d, k, to);
    if (k >= to || d[k].unicode() != '"')
        return -1;
    int after = k + 1;
    while (after < to && (d[after].unicode() == ' ' || d[after].unicode() == '\t'))
        ++after;
    return after < to && d[after].unicode() == ';' ? k + 1 : -1;
}

// Whether a text opening at `at` and ending at `end` is left open at its
// line's end over a ";" or "{" after the word it begins with: it would take
// the statements after it on its line ("configured_NAD = \"0x01; P2_min =
// 50 ms; }") or a block's head ("\"E1 {"), so its quote opens none and is
// part of that word.
bool isOpenOverStatements(const QChar* d, int at, int end, bool closesItself) {
    if (closesItself || at + 1 >= end || !isNameChar(d[at + 1].unicode()))
        return false;
    return std::find_if(d + at + 1, d + end, [](QChar c) { return c == QLatin1Char(';') || c == QLatin1Char('{'); }) !=
           d + end;
}

bool isWordAt(const QChar* d, int at, int to, QLatin1String word);

// Where the token before `at` begins (its word's first character, or the
// mark), or -1 with none from `from` on. Asked of a text with its comments
// blanked.
int previousTokenAt(const QChar* d, int at, int from) {
    while (at > from && isBlank(d[at - 1].unicode()))
        --at;
    if (at == from)
        return -1;
    if (!isInWord(d[at - 1].unicode()))
        return at - 1;
    while (at > from && isInWord(d[at - 1].unicode()))
        --at;
    return at;
}

// Whether the token before `at` is a schedule entry's "delay", or a number
// after it or after "=" (a delay's or an attribute's value): a value, which
// the grammar never follows with a "{" or a ";" before its unit.
bool followsValue(const QChar* d, int at, int from) {
    const QLatin1String delay("delay");
    const int token = previousTokenAt(d, at, from);
    if (token < 0)
        return false;
    if (isWordAt(d, token, at, delay))
        return true;
    if (!isDigit(d[token].unicode()))
        return false;
    const int before = previousTokenAt(d, token, from);
    return before >= 0 && (d[before].unicode() == '=' || isWordAt(d, before, token, delay));
}

// The character of the last token before `at`, past one brace, quote or
// ";" (a stray one may stand between a "," and an array: "\"{1, 2}",
// "{{1, 2}", "}{1, 2}", ";{1, 2}"),
// or 0. One only: a run of them is not walked back for each of its "{"s.
ushort previousCharPastStray(const QChar* d, int at, int from) {
    const ushort previous = previousTokenChar(d, at, from);
    if (previous != '{' && previous != '"' && previous != '}' && previous != ';')
        return previous;
    while (at > from && isBlank(d[at - 1].unicode()))
        --at;
    return previousTokenChar(d, at - 1, from);
}

// Whether the number at `at` is one: a sign, then digits with a fraction,
// or "0x" and hexadecimal digits; never a name that begins with a digit.
bool isNumberAt(const QChar* d, int at, int to) {
    if (at < to && (d[at].unicode() == '-' || d[at].unicode() == '+'))
        ++at;
    if (at >= to || !(isDigit(d[at].unicode()) || d[at].unicode() == '.'))
        return false;
    const int end = wordEnd(d, at, to);
    const bool hex = end - at > 2 && d[at].unicode() == '0' && (d[at + 1].unicode() == 'x' || d[at + 1].unicode() == 'X');
    for (int k = hex ? at + 2 : at; k < end; ++k) {
        const ushort c = d[k].unicode();
        if (!(isDigit(c) || c == '.' || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))))
            return false;
    }
    return true;
}

// Texts already read, by where they begin: (begin, just past the end).
using TextSpans = QVector<QPair<int, int>>;

// Where each text of a stretch ends. A text opens at a double quote and no
// text spans lines, so a stray quote cannot hide the rest of the file. Its
// readings are tried in turn: as written, closing at the first quote of its
// line that no odd run of backslashes escapes ("say \"hi\"", "a\\"); then
// with a final backslash ("C:\") at each escaped quote before that one, in
// order. The first reading after which the rest of its statement and of
// its line read whole stands (see wholeAfter), so a path ending in a
// backslash keeps the texts after it on its line whatever they hold
// ("C:\"; ... ";on"). Failing every one, the first after whose quote
// follows what the grammar puts after a text (";", ",", "}", a blank or the
// line's end; a comment mark stands for the line's end); failing that, the
// unescaped quote anyway, or with none the first quote, or left open to
// its line's end with none at all. Every reader of texts (comments,
// statements, blanks, fields) takes their ends from here, so none of them
// can see another text.
//
// A text whose first quote after it is not escaped closes there, as every
// reading has it, and nothing more is looked at. Otherwise its line's
// readings are decided once, from its end back: each quote is judged once as
// a text's end and once as its start, from what was judged after it, so a
// line costs its length whatever it holds.
class TextEnds {
public:
    // `known`: texts read before, whose ends are taken as they were.
    TextEnds(const QChar* d, int to, const TextSpans* known = nullptr) : m_d(d), m_to(to), m_known(known) {}

    // Index just past the text that opens at `at`.
    int end(int at) {
        if (m_known) {
            const int known = knownEnd(at);
            if (known >= 0)
                return known;
        }
        if (at >= m_lineFrom && at < m_lineEnd)
            return m_ends[indexOf(at)];
        // Most texts: the first quote after it on its line is not escaped, so
        // every reading closes there, and the rest of the line need not be read.
        const int k = nextMark<'"', '\n', '\r'>(m_d, at + 1, m_to);
        m_walked += k - at;
        if (k < m_to && m_d[k].unicode() == '"' && !isEscaped(k))
            return k + 1;
        decideLine(at);
        return m_ends[indexOf(at)];
    }
    // Whether the text that opens at `at` and ends before `end` closed with a
    // quote of its own, not left open or closed for want of one on its line.
    bool closesItself(int at, int end) const {
        return end >= at + 2 && m_d[end - 1].unicode() == '"' && !isEscaped(end - 1);
    }
    // Whether that text ends at a quote, as its reading took it (a final
    // backslash's included).
    bool endsAtQuote(int at, int end) const { return end >= at + 2 && m_d[end - 1].unicode() == '"'; }
    // Characters the readings of its lines have walked.
    qint64 charactersWalked() const { return m_walked; }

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

    // The end of the known text that opens at `at`, or -1. A walk asks in
    // ascending order: from the text asked last, the next is near.
    int knownEnd(int at) {
        const int n = m_known->size();
        const QPair<int, int>* spans = m_known->constData();
        if (m_knownAt < 0 || m_knownAt >= n || spans[m_knownAt].first > at)
            m_knownAt = int(std::lower_bound(spans, spans + n, at,
                                             [](const QPair<int, int>& span, int from) { return span.first < from; }) -
                            spans);
        while (m_knownAt < n && spans[m_knownAt].first < at)
            ++m_knownAt;
        return m_knownAt < n && spans[m_knownAt].first == at ? spans[m_knownAt].second : -1;
    }

    int indexOf(int quote) const {
        return int(std::lower_bound(m_quotes.begin(), m_quotes.end(), quote) - m_quotes.begin());
    }

    // Whether, a text having closed just before `from`, the rest of its
    // statement and of its line read whole as the grammar has them: a ";"
    // first (a text is the last token of its statement; `loose`: or the
    // next statement, its ";" missing, after every text, or the line's
    // end), then names, numbers and punctuation, a text only after "=" or
    // ",", itself read whole, and comments, whatever they hold. A backslash
    // or a quote anywhere else does not read. Asks only of quotes after
    // `from`, which are judged already. `Complete`: whole, and the line ends
    // where a statement or a block does (after ";", "{" or "}", comments
    // read as comments), so no statement of it is left to the next line.
    enum class Fit { Whole, Loose, Complete };
    bool wholeAfter(int from, Fit fit) {
        int k = from;
        const bool whole = wholeFrom(k, fit);
        m_walked += k - from;
        return whole;
    }
    bool wholeFrom(int& k, Fit fit) const {
        const bool loose = fit == Fit::Loose;
        const std::vector<bool>& whole = loose ? m_loose : fit == Fit::Complete ? m_complete : m_whole;
        bool afterText = true;
        ushort previous = '"';
        for (;;) {
            while (k < m_lineEnd && isBlank(m_d[k].unicode()))
                ++k;
            if (k >= m_lineEnd && fit == Fit::Complete)
                return previous == ';' || previous == '{' || previous == '}';
            if (k >= m_lineEnd)
                return !afterText || loose;
            const ushort c = m_d[k].unicode();
            const ushort next = k + 1 < m_lineEnd ? m_d[k + 1].unicode() : 0;
            if (c == '/' && (next == '/' || next == '*')) {
                const auto close =
                    next == '*' ? std::lower_bound(m_blockEnds.begin(), m_blockEnds.end(), k + 2) : m_blockEnds.end();
                k = close == m_blockEnds.end() ? m_lineEnd : *close + 2; // a "//" or "/*" runs to the line's end
                continue;
            }
            if (c == '"') {
                if (afterText || (previous != '=' && previous != ','))
                    return false;
                const int end = m_ends[indexOf(k)];
                if (end <= k + 1 || m_d[end - 1].unicode() != '"')
                    return fit != Fit::Complete; // left open: it ends its statement at the line's end, costing that alone
                return whole[indexOf(end - 1)];
            }
            if (afterText && c != ';' && !(loose && (c == '}' || isNameChar(c))))
                return false;
            afterText = false;
            if (isNameChar(c) || c == '.' || c == '-' || c == '+') {
                while (k < m_lineEnd && (isNameChar(m_d[k].unicode()) || m_d[k].unicode() == '.' ||
                                         m_d[k].unicode() == '-' || m_d[k].unicode() == '+'))
                    ++k;
                previous = 'a';
                continue;
            }
            if (c != ';' && c != ':' && c != ',' && c != '=' && c != '{' && c != '}')
                return false;
            previous = c;
            ++k;
        }
    }

    // Decides every text that may open in [from, the end of its line).
    void decideLine(int from) {
        int lineEnd = from;
        while (lineEnd < m_to && !isLineEnd(m_d[lineEnd].unicode()))
            ++lineEnd;
        m_lineFrom = from;
        m_lineEnd = lineEnd;
        m_walked += lineEnd - from;
        m_quotes.clear();
        m_blockEnds.clear();
        for (int k = from; k < lineEnd; ++k) {
            const ushort c = m_d[k].unicode();
            if (c == '"')
                m_quotes.push_back(k);
            else if (c == '*' && k + 1 < lineEnd && m_d[k + 1].unicode() == '/')
                m_blockEnds.push_back(k);
        }
        const int n = int(m_quotes.size());
        m_ends.assign(n, lineEnd);
        m_whole.assign(n, false);
        m_loose.assign(n, false);
        m_complete.assign(n, false);
        std::vector<bool> follows(n, false);
        // The first quote after the one being judged that is unescaped, and
        // the first that a complete reading, a whole one, one whole but for a
        // missing ";", and a follower close at (-1: none).
        int unescaped = -1, complete = -1, whole = -1, loose = -1, followed = -1;
        for (int i = n - 1; i >= 0; --i) {
            // The readings in turn: as written (at `unescaped`), then at
            // each escaped quote before it, for each rank of fit.
            const int before = unescaped >= 0 ? unescaped : n;
            const struct {
                const std::vector<bool>& fits;
                int first;
            } ranks[] = {{m_complete, complete}, {m_whole, whole}, {m_loose, loose}, {follows, followed}};
            bool decided = false;
            for (const auto& rank : ranks) {
                if (unescaped >= 0 && rank.fits[unescaped])
                    m_ends[i] = m_quotes[unescaped] + 1;
                else if (rank.first >= 0 && rank.first < before)
                    m_ends[i] = m_quotes[rank.first] + 1;
                else
                    continue;
                decided = true;
                break;
            }
            if (!decided && unescaped >= 0)
                m_ends[i] = m_quotes[unescaped] + 1;
            else if (!decided && i + 1 < n)
                m_ends[i] = m_quotes[i + 1] + 1;
            const int quote = m_quotes[i];
            m_whole[i] = wholeAfter(quote + 1, Fit::Whole);
            m_loose[i] = wholeAfter(quote + 1, Fit::Loose);
            m_complete[i] = m_whole[i] && wholeAfter(quote + 1, Fit::Complete);
            follows[i] = isFollower(quote + 1);
            if (!isEscaped(quote))
                unescaped = i;
            if (m_complete[i])
                complete = i;
            if (m_whole[i])
                whole = i;
            if (m_loose[i])
                loose = i;
            if (follows[i])
                followed = i;
        }
    }

    const QChar* m_d;
    const int m_to;
    const TextSpans* m_known;
    int m_knownAt = -1; // the known text asked for last
    // The stretch of a line decided last: its quotes, where a text opening
    // at each ends, and whether the rest of the line reads whole (and whole
    // but for a missing ";") after each as a text's end; the "*/" on it.
    int m_lineFrom = -1;
    int m_lineEnd = -1;
    std::vector<int> m_quotes;
    std::vector<int> m_ends;
    std::vector<bool> m_whole;
    std::vector<bool> m_loose;
    std::vector<bool> m_complete;
    std::vector<int> m_blockEnds;
    qint64 m_walked = 0;
};

// Whether the quote at `quote`, on the line of the mark at `at`, opens a
// value's text: one that closes with a quote, as `texts` reads it, before a
// ";" or ",". (A quote glued to a name opens none: "\"E2 {".)
bool isValueTextAt(const QChar* d, int at, int quote, int to, TextEnds& texts) {
    if (nextMark<'\n', '\r'>(d, at, quote) != quote)
        return false;
    const int end = texts.end(quote);
    if (!texts.endsAtQuote(quote, end))
        return false;
    int after = end;
    while (after < to && (d[after].unicode() == ' ' || d[after].unicode() == '\t'))
        ++after;
    return after < to && (d[after].unicode() == ';' || d[after].unicode() == ',');
}

// Whether what follows the "{" at `at` reads as an array of numbers: numbers
// between commas up to its "}". A signal's initial value is one, a "{" before
// its names is none ("A: 8, {0, M, S;"). One stray "{", ";" or quote before
// a number, or "{", ";" or a glued quote after one on its line, is read past
// ("{1, {2}", "{;1, 2}", "{1, \"2}", "{1{, 2}", "{1, 2;}", "{1, 2\"}"), and an item that lost its
// number leaves the array one ("{1, , 2}"): its reader names the item. The
// walk stops at the first token that is neither, or at a second such mark,
// so a run of them is walked at most twice.
bool readsAsArray(const QChar* d, int at, int to) {
    int k = at + 1;
    bool strayPassed = false;
    for (;;) {
        k = nextToken(d, k, to);
        if (!strayPassed && k < to && (d[k].unicode() == '{' || d[k].unicode() == ';' || d[k].unicode() == '"')) {
            strayPassed = true;
            k = nextToken(d, k + 1, to);
            if (!isNumberAt(d, k, to))
                return false; // "{0 ;" before the section's "}" is no array
        }
        if (k < to && d[k].unicode() == '}')
            return true;
        if (k < to && d[k].unicode() == ',') {
            ++k; // an empty item
            continue;
        }
        int end = k < to ? wordEnd(d, k + (d[k].unicode() == '-' || d[k].unicode() == '+'), to) : to;
        if (!strayPassed && end - 1 > k && d[end - 1].unicode() == '"' && isNumberAt(d, k, end - 1))
            strayPassed = true; // a quote glued after a number: "{1, 2\"}"
        else if (!isNumberAt(d, k, to))
            return false;
        k = nextToken(d, end, to);
        if (!strayPassed && k < to && (d[k].unicode() == '{' || d[k].unicode() == ';') &&
            nextTokenOnLine(d, k + 1, to) == nextToken(d, k + 1, to)) {
            strayPassed = true; // after a number, its line going on: "{1{, 2}", "{1, 2;}"
            k = nextToken(d, k + 1, to);
        }
        if (k < to && d[k].unicode() == '}')
            return true;
        if (k >= to || d[k].unicode() != ',')
            return false;
        ++k;
    }
}

// Whether "Name:" opens a statement right before the token at `size`.
bool opensSignalBefore(const QChar* d, int size, int from) {
    const int colon = previousTokenAt(d, size, from);
    if (colon < 0 || d[colon].unicode() != ':')
        return false;
    const int name = previousTokenAt(d, colon, from);
    if (name < 0 || !isNameChar(d[name].unicode()) || isDigit(d[name].unicode()))
        return false;
    const ushort before = previousTokenChar(d, name, from);
    return before == 0 || before == ';' || before == '{' || before == '}';
}

// Whether the "{" at `at` stands where a signal's initial value does: after
// "Name: size," at its statement's start, past one stray mark ("A: 8, ;{").
bool standsAtInitialValue(const QChar* d, int at, int from) {
    int comma = previousTokenAt(d, at, from);
    if (comma >= 0 && (d[comma].unicode() == '{' || d[comma].unicode() == '}' || d[comma].unicode() == ';' ||
                       d[comma].unicode() == '"'))
        comma = previousTokenAt(d, comma, from);
    if (comma < 0 || d[comma].unicode() != ',')
        return false;
    const int size = previousTokenAt(d, comma, from);
    return size >= 0 && isInWord(d[size].unicode()) && opensSignalBefore(d, size, from);
}

// Whether the "{" at `at` stands right after "Name: size" at its
// statement's start, where a signal's initial value does once the ","
// between them was lost ("A: 16 {1, 2}, M;").
bool followsSignalSize(const QChar* d, int at, int from) {
    const int size = previousTokenAt(d, at, from);
    return size >= 0 && isDigit(d[size].unicode()) && opensSignalBefore(d, size, from);
}

// Whether the "{" at `at`, where a signal's initial value stands, opens its
// array whatever its items hold ("{1, 2 3}", "{1; 2, 3}", "{1, 0x 2, 3}"):
// a "}" closes it, a "," or ";" after that, before any other "{" and
// before a ";" that ends the statement (one no item follows). The array is
// then one value, which costs at most itself: its reader names an item that
// does not read, and the publisher after it stands.
bool closesAsInitialValue(const QChar* d, int at, int to) {
    int k = at + 1;
    for (;;) {
        k = nextToken(d, k, to);
        if (k >= to)
            return false;
        const ushort c = d[k].unicode();
        if (c == '}') {
            const int next = nextToken(d, k + 1, to);
            return next < to && (d[next].unicode() == ',' || d[next].unicode() == ';');
        }
        if (c == '{')
            return false;
        if (c == ';') {
            const int next = nextToken(d, k + 1, to);
            const ushort then = next < to ? d[next].unicode() : 0;
            if (!(isDigit(then) || then == '-' || then == '+' || then == '.' || then == '}'))
                return false;
        }
        k = isInWord(c) || c == '"' ? wordEnd(d, k, to) : k + 1;
    }
}

// Whether a ";" at `at` in an array stands between two of its items, a word
// on each side ("{1; 2, 3}"): an item holding it does not read, and is
// named as such by its reader, as one holding any other mark ("{1: 2}").
// (Before the first item or after the last, it is a stray read past.)
bool standsBetweenItems(const QChar* before, const QChar* after, int at, int from, int to) {
    const int next = nextToken(after, at + 1, to);
    return isInWord(previousTokenChar(before, at, from)) && next < to && isInWord(after[next].unicode());
}

// Whether a "{" at `at` may open a level (or a section) for what stands
// around it: the grammar puts a body, an array or a command's arguments
// after one, never ",", ";", "=", ":" or a schedule entry's "delay" on its
// line (but where a "}" closes it before a ";"); and one never right after
// "=", ":" or a value (see followsValue),
// and after "," only an array, of numbers. (What follows on a later line
// is a body's first statement, which may have lost its first word.)
bool braceMayOpen(const QChar* before, const QChar* after, int at, int from, int to) {
    const int next = nextTokenOnLine(after, at + 1, to);
    const bool onItsLine = next < to && !isLineEnd(after[next].unicode());
    const ushort c = onItsLine ? after[next].unicode() : 0;
    if (c == ',' || c == ';' || c == '=' || c == ':' || (onItsLine && isWordAt(after, next, to, QLatin1String("delay")))) {
        // Unless it is an array whose first number a stray ";" stands before
        // ("D: 16, {;1, 2}"),
        if (c == ';' && previousCharPastStray(before, at, from) == ',' && readsAsArray(after, at, to))
            return true;
        // or a block of names whose first lost its name ("configurable_frames { ; F2; }"),
        if (c == ';') {
            const int name = previousTokenAt(before, at, from);
            if (name >= 0 && isWordAt(before, name, at, QLatin1String("configurable_frames")))
                return true;
        }
        // or a "}" closes it before its statement ends: a command whose
        // first argument is lost ("AssignFrameId { , F }").
        const int mark = nextMark<';', '{', '}', '"'>(after, at + 1, to);
        return mark < to && after[mark].unicode() == '}';
    }
    const ushort previous = previousTokenChar(before, at, from);
    // Ending its line after "Name:", it opens a block whose head lost its
    // value ("MasterReq: {").
    if (previous == '=' || (previous == ':' && onItsLine) || followsValue(before, at, from))
        return false;
    if (previousCharPastStray(before, at, from) != ',' || !onItsLine)
        return true;
    return readsAsArray(after, at, to);
}

// Whether a "{" at the start of a table's entry opens the arguments of a
// command that lost its name: a "}" closes it before any ";", "{" or quote,
// and "delay" follows ("{RSM, F} delay 15 ms"), so the entry is read, and
// named, whole. (A command's arguments hold no level.)
bool opensNamelessCommand(const QChar* d, int at, int to) {
    const int close = nextMark<';', '{', '}', '"'>(d, at + 1, to);
    return close < to && d[close].unicode() == '}' && isWordAt(d, nextToken(d, close + 1, to), to, QLatin1String("delay"));
}

// Whether the statement before the ";" at `at` is an encoding's value short
// of the numbers its grammar gives before any text: a physical range's
// four, a logical value's one ("physical_value, 0, 200, 1"). Asked only
// where a "," follows the ";".
bool isValueShortOfFields(const QChar* d, int at, int from) {
    int begin = at;
    int commas = 0;
    while (begin > from) {
        const ushort c = d[begin - 1].unicode();
        if (c == ';' || c == '{' || c == '}' || c == '"')
            break;
        commas += c == ',';
        --begin;
    }
    begin = skipBlanks(d, begin, at);
    if (isWordAt(d, begin, at, QLatin1String("physical_value")))
        return commas < 4;
    return isWordAt(d, begin, at, QLatin1String("logical_value")) && commas < 1;
}

// Whether a "}" at `at`, where it would close a level, stands inside a
// statement instead: the grammar never puts "=", ":" or a unit's "%" after
// a level's end, nor "," but after an array's (`closesArray`: the level
// opened after ",");
// nor a word right against it but a command's "delay" ("}logical_value");
// and a level that ends right against a word ("{S}", "ms}") ends its line
// or is a command's, "delay" after it ("10} ms;", "F1};"). A command's
// arguments hold no ";": a level that held one (`heldStatements`) is no
// command's, whatever follows ("F1} delay 10 ms;").
// A command's arguments (`closesCommand`: the level opened after a
// command's keyword) end at their "}" whatever follows but those marks or a
// word against it, so one whose "delay" is lost is read as the entry it is
// ("{S} 10 ms").
bool isStrayClosing(const QChar* d, int at, int from, int to, TextEnds& texts, bool closesArray, bool heldStatements,
                    bool closesCommand = false) {
    const int next = nextToken(d, at + 1, to);
    const ushort c = next < to ? d[next].unicode() : 0;
    // A ":" on a later line begins a statement that lost its name.
    const bool colonOnItsLine = c == ':' && nextTokenOnLine(d, at + 1, to) == next;
    if (c == '=' || colonOnItsLine || c == '%' || (c == ',' && !closesArray))
        return true;
    // Nor before more numbers and the array's own "}" ("{16}, 0x16}"); a
    // "}" right after the "," is a stray, never the array's ("{16}, }M").
    if (c == ',') {
        const int item = nextToken(d, next + 1, to);
        if (item < to && d[item].unicode() != '}' && readsAsArray(d, at, to))
            return true;
    }
    // Nor a value's text on its line, a sign or a number: they stand inside
    // a statement ("logical_value, 0, }\"off\";", "0.5, }-20"), but after a
    // command's arguments, whose "delay" is lost ("{S} 10 ms").
    if (!closesCommand && ((c == '"' && isValueTextAt(d, at, next, to, texts)) ||
                           ((c == '-' || c == '+' || isDigit(c) || c == '.') && isNumberAt(d, next, to))))
        return true;
    // Nor a name against it and "{" after it on its line: a block's head
    // holds it ("T} {").
    // (A unit's "%" ends a value as a word does.)
    const bool againstWord = at > from && (isInWord(d[at - 1].unicode()) || d[at - 1].unicode() == '%');
    // Nor a "{" on its line where a statement stands unfinished before it
    // ("AssignNAD }{ S }", "D: 16, }{1, 2}").
    const ushort previous = previousTokenChar(d, at, from);
    const bool inStatement = againstWord || (previous != 0 && previous != ';' && previous != '{' && previous != '}');
    if (c == '{' && inStatement && !closesCommand && nextTokenOnLine(d, at + 1, to) == next)
        return true;
    if (closesArray || next >= to)
        return false;
    if (isWordAt(d, next, to, QLatin1String("delay")))
        return heldStatements;
    if (next == at + 1 && isNameChar(c))
        return true;
    if (closesCommand)
        return false;
    return againstWord && nextTokenOnLine(d, at + 1, to) == next && (c == ';' || isNameChar(c));
}

// Whether the "}" at `at` stands against a word with a "{" after it on its
// line: a stray in a block's head ("T} {"; see isStrayClosing), so a walk
// counts the tokens before it.
bool isInBlockHead(const QChar* d, int at, int from, int to) {
    if (!(at > from && isInWord(d[at - 1].unicode())))
        return false;
    const int next = nextTokenOnLine(d, at + 1, to);
    return next < to && d[next].unicode() == '{';
}

// Of each open level, one bit a depth (the deepest share the last): whether
// it opened after "," (an array), and whether a ";" ended a statement in it.
class LevelKinds {
public:
    void open(int depth, bool afterComma, bool afterCommand) {
        const uint64_t bit = bitOf(depth);
        m_arrays = afterComma ? m_arrays | bit : m_arrays & ~bit;
        m_commands = afterCommand ? m_commands | bit : m_commands & ~bit;
        m_statements &= ~bit;
    }
    void endStatement(int depth) { m_statements |= bitOf(depth); }
    bool isArray(int depth) const { return m_arrays & bitOf(depth); }
    bool isCommand(int depth) const { return m_commands & bitOf(depth); }
    bool heldStatements(int depth) const { return m_statements & bitOf(depth); }

private:
    static uint64_t bitOf(int depth) { return uint64_t(1) << std::min(std::max(depth, 0), 63); }
    uint64_t m_arrays = 0;
    uint64_t m_commands = 0;
    uint64_t m_statements = 0;
};

// Whether the word at [word, end) is a schedule command's keyword: the level
// a "{" opens after it holds its arguments.
bool isCommandKeyword(const QChar* d, int word, int end) {
    static const QLatin1String commands[] = {
        QLatin1String("AssignNAD"),          QLatin1String("ConditionalChangeNAD"), QLatin1String("DataDump"),
        QLatin1String("SaveConfiguration"),  QLatin1String("AssignFrameIdRange"),   QLatin1String("FreeFormat"),
        QLatin1String("AssignFrameId"),      QLatin1String("UnassignFrameId")};
    if (d[word].unicode() < 'A' || d[word].unicode() > 'U')
        return false; // what every keyword begins with: most names are told at once
    return std::any_of(std::begin(commands), std::end(commands),
                       [&](QLatin1String command) { return isWordAt(d, word, end, command); });
}

// Whether the word before `at` is a schedule command's keyword.
bool followsCommandKeyword(const QChar* d, int at, int from) {
    const int word = previousTokenAt(d, at, from);
    return word >= 0 && isCommandKeyword(d, word, at);
}

// Schedule commands stand in a table of Schedule_tables: a level of depth 1
// or 2 in the file is a section's or a block's, never a command's.
constexpr int kCommandDepth = 3;

// Whether the word at `at` (ending by `to`) is a keyword the grammar always
// gives a value after "=": a header item's, a node attribute's. A frame's
// name may end its statement (configurable_frames), a keyword never.
bool isValueKeyword(const QChar* d, int at, int to) {
    static const QLatin1String keywords[] = {
        QLatin1String("LIN_protocol_version"), QLatin1String("LIN_language_version"), QLatin1String("LIN_speed"),
        QLatin1String("Channel_name"),         QLatin1String("LDF_file_revision"),    QLatin1String("LIN_protocol"),
        QLatin1String("configured_NAD"),       QLatin1String("initial_NAD"),          QLatin1String("product_id"),
        QLatin1String("response_error"),       QLatin1String("fault_state_signals"),  QLatin1String("P2_min"),
        QLatin1String("ST_min"),               QLatin1String("N_As_timeout"),         QLatin1String("N_Cr_timeout"),
        QLatin1String("response_tolerance"),   QLatin1String("wakeup_time"),          QLatin1String("poweron_time")};
    return std::any_of(std::begin(keywords), std::end(keywords), [&](QLatin1String word) {
        return to - at >= word.size() && isWordAt(d, at, to, word);
    });
}

// Whether the token before `at` is such a keyword (see isValueKeyword), its
// statement's first token ("LIN_speed; = 19.2 kbps", "configured_NAD; = 0x01").
bool isValueKeywordAlone(const QChar* d, int at, int from) {
    const int keyword = previousTokenAt(d, at, from);
    if (keyword < 0 || !isValueKeyword(d, keyword, at))
        return false;
    const ushort previous = previousTokenChar(d, keyword, from);
    return previous == 0 || previous == ';' || previous == '{' || previous == '}';
}

// Whether the word at [at, end) is a keyword of a node's attribute block.
bool isNodeAttributeKeyword(const QChar* d, int at, int end) {
    static const QLatin1String keywords[] = {
        QLatin1String("LIN_protocol"),        QLatin1String("configured_NAD"), QLatin1String("initial_NAD"),
        QLatin1String("product_id"),          QLatin1String("response_error"), QLatin1String("fault_state_signals"),
        QLatin1String("P2_min"),              QLatin1String("ST_min"),         QLatin1String("N_As_timeout"),
        QLatin1String("N_Cr_timeout"),        QLatin1String("response_tolerance"), QLatin1String("wakeup_time"),
        QLatin1String("poweron_time"),        QLatin1String("configurable_frames")};
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&](QLatin1String word) { return isWordAt(d, at, end, word); });
}

// Whether the statement before `at` is "Name: value", a diagnostic frame's
// head ("SlaveResp: 0x3d"), or a frame's ("F: 0x10, M, 2"): looked at
// backwards over its tokens, at most seven. Where its name begins, else -1.
int namedValueHeadAt(const QChar* d, int at, int from) {
    int value = previousTokenAt(d, at, from);
    int colon = -1;
    for (int commas = 0; colon < 0; ++commas) {
        if (value < 0 || !isNameChar(d[value].unicode()))
            return -1;
        const int mark = previousTokenAt(d, value, from);
        if (mark >= 0 && d[mark].unicode() == ':')
            colon = mark;
        else if (mark < 0 || d[mark].unicode() != ',' || commas == 2)
            return -1;
        else
            value = previousTokenAt(d, mark, from);
    }
    const int name = previousTokenAt(d, colon, from);
    if (name < 0 || !isNameChar(d[name].unicode()) || isDigit(d[name].unicode()))
        return -1;
    const ushort before = previousTokenChar(d, name, from);
    return before == 0 || before == ';' || before == '{' || before == '}' ? name : -1;
}

bool isNamedValueHead(const QChar* d, int at, int from) { return namedValueHeadAt(d, at, from) >= 0; }

// Whether the ";" at `at` stands inside a statement: no statement begins
// with a value after "," or "=" ("B, ;8", "= ;0x01") or with a delay's
// number or unit ("F delay ;10 ms", "F delay 10 ;ms"); and after a
// statement of one name (`oneName`) none begins with ",", ":", "{" or
// "delay" ("logical_value;, 0, ...", "E0 ; { ... }", "F; delay 10 ms"), nor
// after a keyword of a value with "=" (see isValueKeywordAlone). (A
// longer statement before "," is whole, the next one's first word lost.) A
// stray, read without, so the statement (or block) goes on as if it were
// not there. `next`: the token after it (nextToken); `oneName()` is asked
// only where one of those follows.
// A statement that holds ":" or "=" (`assigned`) never begins the next with
// ",", nor ends right after its ":" or a "," with its value on the same line
// ("product_id = 0x5;, 0xA5", "A: 1, 0, ;S, M", "E: ;A").
// `blocksHere`: whether the grammar puts blocks among the statements of
// this level (see blockLevels); where it puts none, a "{" after a ";"
// opens nothing, and it is that "{" which is stray ("F1;{" in
// configurable_frames, "bcd_value;{").
template <typename OneName, typename Assigned>
bool isStraySemicolon(const QChar* before, const QChar* after, int at, int next, int from, int to, TextEnds& texts,
                      OneName oneName, Assigned assigned, bool blocksHere = true) {
    const ushort c = next < to ? after[next].unicode() : 0;
    // Nor does an encoding's value end before its last number
    // ("physical_value, 0, 200, 1;, 0").
    if (c == ',')
        return oneName() || assigned() || isValueShortOfFields(before, at, from);
    if (c == ':')
        return oneName();
    // No statement begins with a value's text: after "=" or "," it is the
    // value the ";" cuts off ("LIN_protocol = ;\"2.1\"", "0, ;\"off\"").
    if (c == '"' && isValueTextAt(after, at, next, to, texts)) {
        const ushort last = previousTokenChar(before, at, from);
        return last == '=' || last == ',';
    }
    if ((isNameChar(c) || c == '-') && nextMark<'\n', '\r'>(after, at, next) == next) {
        const ushort last = previousTokenChar(before, at, from);
        if ((last == ',' || last == ':') && assigned())
            return true;
        // A value after "=" ("response_error = ;E"), unless it begins the
        // next statement ("configured_NAD = ; P2_min = 50 ms").
        const int afterWord = nextToken(after, wordEnd(after, next, to), to);
        const ushort then = afterWord < to ? after[afterWord].unicode() : 0;
        if (last == '=' && assigned() && then != '=' && then != ':' && then != '{')
            return true;
    }
    // A "{" on a later line, or against the word after it, begins the next
    // statement ("F1;" before "{F2;"); on its line, it opens the block of a
    // name ("E0 ; {") or of a frame's head ("SlaveResp: 0x3d; {").
    // Nor between "," and an array ("D: 16, ;{1, 2}").
    if (c == '{' && previousTokenChar(before, at, from) == ',' && readsAsArray(after, next, to))
        return true;
    if (c == '{')
        return (blocksHere && nextMark<'\n', '\r'>(after, at, next) == next &&
                !(next + 1 < to && isNameChar(after[next + 1].unicode())) &&
                (oneName() || isNamedValueHead(before, at, from))) ||
               followsCommandKeyword(before, at, from); // "AssignNAD; {S}"
    if (c == '=')
        return isValueKeywordAlone(before, at, from);
    if (!isDigit(c) && c != 'm' && c != 'd' && c != 'k' && c != 'b' && c != '-' && c != '%')
        return false; // what most statements begin with: told at once
    const QLatin1String delay("delay"), ms("ms");
    if (isWordAt(after, next, to, delay)) // "F; delay 10 ms", "AssignNAD {S}; delay 10 ms"
        return oneName() || previousTokenChar(before, at, from) == '}';
    const int previous = previousTokenAt(before, at, from);
    if (previous < 0)
        return false;
    const ushort last = before[previous].unicode();
    if ((last == ',' || last == '=') && (isDigit(c) || c == '-'))
        return true;
    const bool unit = isWordAt(after, next, to, ms) || isWordAt(after, next, to, QLatin1String("kbps")) || c == '%';
    // A number's unit after it on its line, in a statement that holds ":"
    // (the master's times: "Master: M, 5; ms"), unless it begins the next
    // statement, a name with its ":" ("0; ms: 8, 0").
    if ((unit || isWordAt(after, next, to, QLatin1String("bits"))) && isDigit(before[previous].unicode()) &&
        assigned() && nextMark<'\n', '\r'>(after, at, next) == next) {
        const int then = nextToken(after, c == '%' ? next + 1 : wordEnd(after, next, to), to);
        if (then >= to || (after[then].unicode() != ':' && after[then].unicode() != '='))
            return true;
    }
    return (isWordAt(before, previous, at, delay) && isDigit(c)) ||
           (unit && followsValue(before, at, from) && isDigit(before[previous].unicode()));
}

// Whether the token at `next` is one a ";" after a statement of one name
// may stand before as a stray (see isStraySemicolon): "{", ",", ":", "=" or
// "delay". A walk that skips tokens counts them before such a ";".
bool followsOneNameOnly(const QChar* d, int next, int to) {
    if (next >= to)
        return false;
    const ushort c = d[next].unicode();
    return c == '{' || c == ',' || c == ':' || c == '=' || isWordAt(d, next, to, QLatin1String("delay"));
}

// Whether a ";" at `at` stands between a number and a unit on its line
// ("5; ms", "24 ;bits"): it may be stray as the statement before it decides
// (see isStraySemicolon), so a walk counts that statement's tokens.
bool cutsNumberFromUnit(const QChar* before, const QChar* after, int at, int to) {
    if (!isDigit(previousTokenChar(before, at, 0)))
        return false;
    const int next = nextTokenOnLine(after, at + 1, to);
    return next < to && (after[next].unicode() == '%' || isWordAt(after, next, to, QLatin1String("ms")) ||
                         isWordAt(after, next, to, QLatin1String("bits")) ||
                         isWordAt(after, next, to, QLatin1String("kbps")));
}

// Whether a ";" at `at` follows a ":", "," or "=": it may be stray as the
// statement before it decides (see isStraySemicolon), so a walk counts
// that statement's tokens.
bool followsMark(const QChar* d, int at, int from) {
    const ushort last = previousTokenChar(d, at, from);
    return last == ',' || last == ':' || last == '=';
}

// Where a "{" inside a section opens a level: after a block's or a
// command's head, or after "," (an array of values). At a statement's start,
// right after "}" or in an entry "name, ..." (a frame's signal, a group's
// signal, an encoding's value) the grammar has none: such a "{" opens
// nothing, so it cannot take the rest of its section into a level. Every
// scan of a section keeps one for its innermost level, fed the same tokens.
// It also counts the "{" after a statement's one name that opened nothing:
// a "}" after one closes nothing either ("AssignFrameId { , F }").
class BraceOpenings {
public:
    void restart() {
        m_tokens = 0;
        m_firstIsName = false;
        m_entry = false;
        m_assigns = false;
        m_assigned = false;
        m_strayOpenings = 0;
    }
    void addStrayOpening() {
        if (holdsOneName())
            ++m_strayOpenings;
    }
    // Whether a "}" here pairs with such a "{" (and takes it).
    bool takeStrayOpening() { return m_strayOpenings > 0 && m_strayOpenings-- > 0; }
    void addWord(bool isName) {
        if (m_tokens++ == 0)
            m_firstIsName = isName;
    }
    void addOther(ushort c) {
        if (m_tokens == 1 && m_firstIsName && c == ',')
            m_entry = true;
        if (m_firstIsName && (c == ':' || c == '='))
            m_assigned = true;
        if (m_tokens++ == 1 && m_firstIsName && c == '=')
            m_assigns = true;
    }
    // `afterComma`: an array's "{", which a statement "name = ..." never holds.
    bool opens(bool afterComma) const { return m_tokens > 0 && !m_entry && !(afterComma && m_assigns); }
    // A statement of one name so far: a ";" after it may be stray (see isStraySemicolon).
    bool holdsOneName() const { return m_tokens == 1 && m_firstIsName; }
    // After two tokens no later one changes what opens() answers.
    bool decided() const { return m_tokens >= 2; }
    bool isEmpty() const { return m_tokens == 0; }
    // A ":" or "=" after its first name (see isStraySemicolon).
    bool assigned() const { return m_assigned; }

private:
    int m_tokens = 0;
    bool m_firstIsName = false;
    bool m_entry = false;
    bool m_assigns = false;
    bool m_assigned = false;
    int m_strayOpenings = 0;
};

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
    if (at >= to || (d[at].unicode() != 'L' && d[at].unicode() != 'C'))
        return false; // what every keyword begins with: most names are told at once
    static const QLatin1String keywords[] = {
        QLatin1String("LIN_description_file"),         QLatin1String("LIN_protocol_version"),
        QLatin1String("LIN_language_version"),         QLatin1String("LIN_speed"),
        QLatin1String("Channel_name"),                 QLatin1String("LDF_file_revision"),
        QLatin1String("LIN_sig_byte_order_big_endian"), QLatin1String("LIN_sig_byte_order_little_endian")};
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&](QLatin1String keyword) { return isWordAt(d, at, to, keyword); });
}

// The sections the grammar knows, by what their statements are.
enum class SectionKind { Unknown, ColonLists, Signals, Frames, NodeAttributes, ScheduleTables, Encodings, Composite, Identifiers };

SectionKind sectionKind(const QChar* d, int at, int end) {
    // As UTF-16, so that a name is compared with one as a run of bytes.
    static constexpr std::pair<std::u16string_view, SectionKind> sections[] = {
        {u"Nodes", SectionKind::ColonLists},
        {u"Signals", SectionKind::Signals},
        {u"Diagnostic_signals", SectionKind::Signals},
        {u"Frames", SectionKind::Frames},
        {u"Sporadic_frames", SectionKind::ColonLists},
        {u"Event_triggered_frames", SectionKind::ColonLists},
        {u"Diagnostic_frames", SectionKind::Frames},
        {u"Node_attributes", SectionKind::NodeAttributes},
        {u"Schedule_tables", SectionKind::ScheduleTables},
        {u"Signal_encoding_types", SectionKind::Encodings},
        {u"Signal_representation", SectionKind::ColonLists},
        {u"Signal_groups", SectionKind::Frames},
        {u"Dynamic_frames", SectionKind::Identifiers},
        {u"Diagnostic_addresses", SectionKind::ColonLists},
        {u"composite", SectionKind::Composite}};
    // The sections of each length, a bit each by their index: a name is
    // compared with those of its length only, most other names with none.
    static constexpr std::array<quint16, 32> byLength = [] {
        std::array<quint16, 32> bits{};
        for (int k = 0; k < int(std::size(sections)); ++k)
            bits[sections[k].first.size()] |= quint16(1u << k);
        return bits;
    }();
    static_assert(sizeof(QChar) == sizeof(char16_t), "a QChar is a UTF-16 code unit");
    const int size = end - at;
    if (size <= 0 || size >= int(byLength.size()))
        return SectionKind::Unknown;
    for (quint16 candidates = byLength[size]; candidates; candidates &= candidates - 1) {
        const auto& section = sections[qCountTrailingZeroBits(candidates)];
        if (std::memcmp(d + at, section.first.data(), size * sizeof(char16_t)) == 0)
            return section.second;
    }
    return SectionKind::Unknown;
}

// Sections whose statements hold no text (frames, signals, nodes,
// schedules): a quote in them is part of a word, never the start of a text
// that could hide the rest of its line.
bool isTextlessSection(SectionKind kind) {
    switch (kind) {
    case SectionKind::Unknown:
    case SectionKind::NodeAttributes:
    case SectionKind::Encodings:
    case SectionKind::Composite: return false;
    default: return true;
    }
}

// How deep the grammar puts blocks among the statements of a section of
// that kind (1: its own statements): frames, node attribute blocks and
// their configurable_frames, tables, encodings, composite configurations.
// Sections of lists hold none. Of a section it does not know, anything may
// be a block.
int blockLevels(SectionKind kind) {
    switch (kind) {
    case SectionKind::ColonLists:
    case SectionKind::Signals:
    case SectionKind::Identifiers: return 0;
    case SectionKind::Frames:
    case SectionKind::ScheduleTables:
    case SectionKind::Encodings: return 1;
    case SectionKind::NodeAttributes:
    case SectionKind::Composite: return 2;
    case SectionKind::Unknown: break;
    }
    return std::numeric_limits<int>::max();
}

// Whether a statement of one name stands in a section of that kind: in
// sections of "Name: ..." statements none does, so a name there never ends
// its statement on the line of the next ("E A;" lost its ":").
bool holdsNamesAlone(SectionKind kind) { return kind != SectionKind::ColonLists && kind != SectionKind::Signals; }

// Whether a "{" after the name at [at, end) (-1: none) at the top level
// opens a section: a header item's keyword names none ("LIN_speed {= ...").
bool opensSection(const QChar* d, int at, int end) { return at >= 0 && !isHeaderKeyword(d, at, end); }

// Whether the name at [at, end) stands alone at the top level, as a
// section's name before a stray ";" does.
bool isSectionNameAlone(const QChar* blanked, int at, int end) {
    if (!opensSection(blanked, at, end))
        return false;
    const ushort previous = previousTokenChar(blanked, at, 0);
    return previous == 0 || previous == ';' || previous == '}';
}

// Whether the word at `at` is the keyword of an encoding's value of numbers.
bool isEncodingValueKeyword(const QChar* d, int at, int to) {
    if (at >= to || (d[at].unicode() != 'p' && d[at].unicode() != 'l'))
        return false; // most names are told by their first character
    return isWordAt(d, at, to, QLatin1String("physical_value")) || isWordAt(d, at, to, QLatin1String("logical_value"));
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
//   the same line, it is rather a misspelt word ("F dealy 10 ms"), and so
//   it is before "," but where it names an encoding's value, and before ";"
//   after a keyword of a value or in a section of "Name: ..." statements:
//   the statement lost its ":" or "=" ("E A, B;", "response_error B;",
//   "E A;");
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
    // `namesAlone`: whether a statement of one name stands at this level
    // (see holdsNamesAlone).
    StatementSoFar(bool topLevel, bool namesAlone) : m_topLevel(topLevel), m_namesAlone(namesAlone) {}

    void addName(const QChar* d, int at, int to) {
        if (m_tokens == 0) {
            m_firstIsName = true;
            m_encodingValue = isEncodingValueKeyword(d, at, to);
            m_firstAt = at;
        }
        else if (m_delay)
            m_delayUnit = true;
        else if (isWordAt(d, at, to, QLatin1String("delay")))
            m_delay = true;
        addToken(0);
        m_lastIsName = true;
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
    bool isEmpty() const { return m_tokens == 0; }
    bool lastIsName() const { return m_lastIsName; }
    bool holdsOneName() const { return m_tokens == 1 && m_firstIsName; }
    bool assigns() const { return m_firstIsName && m_assigns; }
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
        // (An encoding's value holds numbers only before its text: a name
        // there is a number that lost a digit, and the next value begins
        // with its keyword.)
        if ((m_listEntry && c == ',' && (!m_encodingValue || isEncodingValueKeyword(d, at, to))) || (m_valueTokens > 0 && (c == ':' || c == '=')) || (m_equals && c == '{') ||
            (m_delayUnit && (c == '{' || isWordAt(d, next, to, QLatin1String("delay")))))
            return true;
        const bool afterLoneName =
            m_tokens == 1 && m_firstIsName && c != '{' && !isWordAt(d, at, to, QLatin1String("delay"));
        if (!afterLoneName || startsLine(d, at))
            return afterLoneName;
        // On its line, a name goes on a lone name that is no statement (its
        // ":" or "=" lost: "E A, B;", "response_error B;"): a name and ","
        // begin an entry after none but an encoding's value, whose keyword
        // it is ("bcd_value logical_value, 1, ..."), and a name and ";" a
        // statement after a frame's name (configurable_frames), never after
        // a keyword of a value nor where no statement is one name ("E A;").
        const bool goesOnLoneName = (c == ',' && !isEncodingValueKeyword(d, at, to)) ||
                                    (c == ';' && (!m_namesAlone || isValueKeyword(d, m_firstAt, to)));
        return (c == ';' || c == ',' || c == ':' || c == '=') && !goesOnLoneName;
    }

private:
    // `c`: its character for punctuation ('"' a text, '{' a brace group), 0
    // for a name or a number.
    void addToken(ushort c) {
        m_lastIsValueText = c == '"' && (m_last == '=' || m_last == ',');
        m_last = c;
        m_lastIsName = false;
        if (m_assigns)
            ++m_valueTokens;
        else
            m_assigns = c == ':' || c == '=';
        ++m_tokens;
    }

    const bool m_topLevel;
    const bool m_namesAlone;
    int m_tokens = 0;
    int m_valueTokens = 0; // after its first ":" or "="
    bool m_firstIsName = false;
    bool m_secondIsComma = false;
    bool m_assigns = false;
    bool m_equals = false;
    bool m_delay = false;
    bool m_delayUnit = false;
    bool m_listEntry = false;
    bool m_encodingValue = false; // its first name is an encoding value's keyword
    int m_firstAt = -1; // where its first name begins, where that is its first token
    ushort m_last = 0; // the last token's character, as given to addToken
    bool m_lastIsValueText = false;
    bool m_lastIsName = false;
};

enum class Level { TopLevel, Block };

// LdfText::normalised, quotes read as the split reads them; the characters
// at `dropped` (ascending: lone quotes, stray braces) are read as blanks.
QString normalisedHead(const QString& text, int from, int to, bool textsOpen, const TextSpans* known,
                       const std::vector<int>& dropped = {}) {
    const QChar* d = text.constData();
    TextEnds texts(d, to, known);
    // Written in place: it is never longer than the stretch.
    QString out(std::max(to - from, 0), Qt::Uninitialized);
    QChar* o = out.data();
    int length = 0;
    bool blank = false;
    auto drop = dropped.begin();
    int textEnd = -1;
    int i = from;
    while (i < to) {
        while (drop != dropped.end() && *drop < i)
            ++drop;
        const ushort c = d[i].unicode();
        if (isBlank(c) || (drop != dropped.end() && *drop == i)) {
            blank = true;
            ++i;
            continue;
        }
        if (blank && length > 0)
            o[length++] = QLatin1Char(' ');
        blank = false;
        // A whole word, or a whole text, in one copy; a quote right after a
        // word or a text opens none.
        auto opensText = [&](int at) {
            return textsOpen && d[at].unicode() == '"' && at != textEnd && !(at > from && isInWord(d[at - 1].unicode()));
        };
        int next = i + 1;
        if (opensText(i)) {
            next = textEnd = std::min(texts.end(i), to);
        } else {
            const int limit = drop != dropped.end() ? std::min(*drop, to) : to;
            while (next < limit && !isBlank(d[next].unicode()) && !opensText(next))
                ++next;
        }
        std::copy(d + i, d + next, o + length);
        length += next - i;
        i = next;
    }
    out.truncate(length);
    return out;
}

// The "{", "}" and ";" the scan found where the grammar does not put them
// (see braceMayOpen, isStrayClosing and isStraySemicolon), by position: the
// splits of its text take them from here, asking in ascending order, rather
// than look again. A split starts at the first mark at or after its first
// question, found by a binary search: walking from the file's first mark at
// every block would cost the blocks' number times the marks'.
class KnownStrays {
public:
    // Counts the steps of the searches made while it stands, for
    // LdfText::charactersVisited.
    class Steps {
    public:
        Steps() : m_outer(t_steps) { t_steps = &m_taken; }
        ~Steps() { t_steps = m_outer; }
        Steps(const Steps&) = delete;
        Steps& operator=(const Steps&) = delete;
        qint64 taken() const { return m_taken; }

    private:
        qint64 m_taken = 0;
        qint64* m_outer;
    };

    explicit KnownStrays(const QVector<int>* marks) : m_marks(marks) {}
    ~KnownStrays() {
        if (t_steps)
            *t_steps += m_steps;
    }
    KnownStrays(const KnownStrays&) = delete;
    KnownStrays& operator=(const KnownStrays&) = delete;
    bool known() const { return m_marks != nullptr; }
    bool has(int at) {
        if (m_next < 0) {
            const auto first = std::lower_bound(m_marks->begin(), m_marks->end(), at);
            m_next = int(first - m_marks->begin());
            for (int left = m_marks->size(); left > 0; left /= 2)
                ++m_steps;
        }
        while (m_next < m_marks->size() && m_marks->at(m_next) < at) {
            ++m_next;
            ++m_steps;
        }
        return m_next < m_marks->size() && m_marks->at(m_next) == at;
    }

private:
    static thread_local qint64* t_steps;
    const QVector<int>* m_marks;
    int m_next = -1; // none asked yet
    qint64 m_steps = 0;
};

thread_local qint64* KnownStrays::t_steps = nullptr;

// The token after a word ending at `end`, as far as it tells whether the
// word ends its statement: a "{" that may not open a level (see
// braceMayOpen) is read past, as the split reads it.
int tokenAfterWord(const QChar* d, int end, int from, int to, KnownStrays& scanned) {
    const int next = skipBlanks(d, end, to);
    if (next < to && d[next].unicode() == '{' &&
        (scanned.known() ? scanned.has(next) : !braceMayOpen(d, d, next, from, to)))
        return skipBlanks(d, next + 1, to);
    return next;
}

// LdfText::split; the top level adds its own rules (see StatementSoFar),
// and a "{" there opens a section only after its name; inside a section a
// "{" opens a level only where BraceOpenings says (the top level gives the
// others, by position, to `strays`, with the "}" and ";" it reads without). `textsOpen`: whether a quote
// opens a text at this level; a section's body reads quotes as its name
// says. A quote that opens no text is a stray: one standing alone makes its
// statement a loneQuote, left out of its head; any other (in a word, against
// punctuation) a strayQuote.
int sectionNameEnd(const QChar* d, int at, int end, int to);

QVector<LdfStatement> splitStatements(const QString& text, int from, int to, LdfBraces braces, Level level,
                                      bool textsOpen, const TextSpans* known, const QVector<int>* knownStrays,
                                      QVector<int>* strays = nullptr, const std::vector<std::pair<int, int>>* whole = nullptr,
                                      const QVector<LdfMissingOpening>* missingOpenings = nullptr, bool namesAlone = true,
                                      const QVector<LdfMissingClosing>* missingClosings = nullptr,
                                      const QVector<int>* nestedSections = nullptr) {
    const QChar* d = text.constData();
    // The blocks the scan found left open before the next head, and the
    // sections it does not know inside a known one, from `from` on.
    const LdfMissingClosing* closing = nullptr;
    const LdfMissingClosing* closingsEnd = nullptr;
    if (missingClosings) {
        closingsEnd = missingClosings->end();
        closing = std::lower_bound(missingClosings->begin(), closingsEnd, from,
                                   [](const LdfMissingClosing& m, int at) { return m.at < at; });
    }
    const int* nested = nullptr;
    const int* nestedEnd = nullptr;
    if (nestedSections) {
        nestedEnd = nestedSections->end();
        nested = std::lower_bound(nestedSections->begin(), nestedEnd, from);
    }
    auto wholeLevel = whole ? std::lower_bound(whole->begin(), whole->end(), std::make_pair(from, -1))
                            : std::vector<std::pair<int, int>>::const_iterator();
    KnownStrays scanned(knownStrays);
    const bool blocksEnd = braces == LdfBraces::EndStatement;
    // The blocks whose "{" the scan found missing, by where it belongs.
    const LdfMissingOpening* missing = nullptr;
    if (missingOpenings && !missingOpenings->isEmpty())
        missing = std::lower_bound(missingOpenings->begin(), missingOpenings->end(), from,
                                   [](const LdfMissingOpening& m, int at) { return m.headEnd < at; });
    TextEnds texts(d, to, known);
    QVector<LdfStatement> result;
    std::vector<int> dropped;
    int textEnd = -1;
    int markAhead = -1; // a quote, brace or ';' with none between it and i
    int i = from;
    for (;;) {
        i = skipBlanks(d, i, to);
        if (i >= to)
            return result;
        LdfStatement s;
        s.begin = i;
        s.textsInBody = textsOpen;
        int headEnd = -1;
        int depth = 0;
        bool done = false;
        bool lineEndsStatement = false;
        int cutTextEnd = -1; // the end of a text of it that did not close itself
        int unopenedClose = -1; // the "}" of its command's arguments, whose "{" is missing
        int nameAt = -1, nameEnd = -1; // its last name at its own level
        StatementSoFar soFar(level == Level::TopLevel, namesAlone);
        BraceOpenings innermost;
        LevelKinds levels;
        bool nestedSection = false; // a block of a statement level: a section the grammar does not know
        dropped.clear();
        while (i < to && !done) {
            // Levels left open end right before the next block's head.
            if (closing && closing != closingsEnd && closing->at <= i) {
                if (depth > 0 && closing->at > s.begin) {
                    depth = std::max(depth - closing->levels, 0);
                    if (depth == 0 && s.isBlock()) {
                        s.bodyEnd = s.end = i = closing->at;
                        done = true;
                    }
                    innermost.restart();
                }
                ++closing;
                if (done)
                    break;
                continue;
            }
            // Inside its braces, once what a "{" there would do is decided,
            // only texts, braces and the ';' that starts a new entry count.
            if (depth > 0 && innermost.decided()) {
                const int skipFrom = i;
                i = nextMark<'"', '{', '}', ';'>(d, i, to);
                if (i == to)
                    break;
                i = startOfWordHolding(d, i, skipFrom);
            } else if (depth > 0) {
                // Undecided, the tokens matter only to a "{" or a quote ahead:
                // a ';' or '}' first starts the count again without them.
                if (markAhead < i)
                    markAhead = nextMark<'"', '{', '}', ';'>(d, i, to);
                // A ';' before a "{" or "delay" may be stray, as the name before it decides.
                if (markAhead == to || (d[markAhead] == '}' && !isInBlockHead(d, markAhead, from, to)) ||
                    (d[markAhead] == ';' &&
                     !(scanned.known() ? scanned.has(markAhead)
                                       : followsOneNameOnly(d, nextToken(d, markAhead + 1, to), to) ||
                                             followsMark(d, markAhead, from))))
                    i = markAhead;
                if (i == to)
                    break;
            }
            const ushort c = d[i].unicode();
            if (isBlank(c) && !(lineEndsStatement && isLineEnd(c))) {
                ++i;
                continue;
            }
            // What stands in the statement's head: its own level, or a brace
            // group inside it.
            const bool inHead = !blocksEnd || depth == 0;
            int wordAt = -1; // a word that begins with quotes: its first other character
            bool opensText = c == '"' && (depth == 0 ? textsOpen : s.textsInBody) && i != textEnd &&
                             !isLoneQuote(d, d, i, from, to);
            const int openTextEnd = opensText ? texts.end(i) : i;
            if (opensText && (isOpenOverStatements(d, i, openTextEnd, texts.closesItself(i, openTextEnd)) ||
                              closesAgainstWord(d, i, openTextEnd, to)))
                opensText = false;
            if (c == '"') {
                const int run = opensText ? i + 1 : quoteRunEnd(d, i, to);
                // Alone: between blanks, the ends of statements, a text's
                // end or nothing.
                auto parts = [&](int at) {
                    return at < from || at >= to || isBlank(d[at].unicode()) || d[at] == ';' || d[at] == '{' ||
                           d[at] == '}';
                };
                const bool alone = (parts(i - 1) || i == textEnd) && parts(run);
                if (!opensText && run < to && isNameChar(d[run].unicode())) {
                    wordAt = run;
                } else if (!opensText) {
                    if (inHead && alone) {
                        s.loneQuote = true;
                        for (int k = i; k < run; ++k)
                            dropped.push_back(k);
                    } else if (inHead) {
                        s.strayQuote = true;
                    }
                    i = run;
                    continue;
                } else {
                    const int end = textEnd = openTextEnd;
                    innermost.addOther(c);
                    if (depth == 0) {
                        soFar.addOther(c);
                        // A text left open, or closed only for want of a
                        // closing quote on its line, ends its statement at its
                        // line's end at the latest: a stray quote cannot join
                        // the next line's statement to this one.
                        if (!texts.closesItself(i, end)) {
                            lineEndsStatement = true;
                            cutTextEnd = end;
                        }
                    }
                    i = end;
                    continue;
                }
            }
            if (depth == 0 && lineEndsStatement && isLineEnd(c)) {
                s.end = headEnd = lastTokenEnd(d, s.begin, i);
                s.ending = LdfStatement::End::NextStatement;
                // A text a line break cut: the rest of it and the ";" after
                // it are this statement's, its head kept as far as its line.
                const int close = i == cutTextEnd ? brokenTextClose(d, i, to) : -1;
                if (close >= 0) {
                    s.end = i = skipBlanks(d, close, to) + 1;
                    s.ending = LdfStatement::End::BrokenText;
                }
                done = true;
                break;
            }
            if (wordAt >= 0 || isNameChar(c)) {
                bool quoted = wordAt >= 0;
                const int end = wordEnd(d, i, to, quoted);
                const ushort first = wordAt >= 0 ? d[wordAt].unicode() : c;
                // Quotes the scan found stray after a section's name.
                int strayQuotes = end;
                if (depth == 0 && level == Level::TopLevel && scanned.known() && quoted && wordAt < 0) {
                    strayQuotes = sectionNameEnd(d, i, end, to);
                    if (strayQuotes < end && scanned.has(strayQuotes)) {
                        for (int k = strayQuotes; k < end; ++k) {
                            if (strays)
                                strays->append(k);
                            dropped.push_back(k);
                        }
                    } else {
                        strayQuotes = end;
                    }
                }
                if (depth > 0) {
                    innermost.addWord(!isDigit(first));
                } else if (isDigit(first)) {
                    soFar.addNumber(d, i, end);
                } else if (soFar.endsBefore(d, i, tokenAfterWord(d, end, from, to, scanned), to)) {
                    // The next statement begins at this name.
                    s.end = headEnd = lastTokenEnd(d, s.begin, i);
                    s.ending = LdfStatement::End::NextStatement;
                    done = true;
                    break;
                } else {
                    soFar.addName(d, i, to);
                    nameAt = i;
                    nameEnd = strayQuotes;
                }
                if (depth == 0)
                    innermost.addWord(!isDigit(first));
                if (inHead && quoted && std::find(d + i, d + strayQuotes, QLatin1Char('"')) != d + strayQuotes)
                    s.strayQuote = true;
                i = end;
                // A block whose "{" the scan found missing after this name:
                // read up to its "}". A command's arguments so found are a
                // level of their entry up to theirs, as if the "{" stood
                // there, so no word of them begins the next entry.
                if (missing && depth == 0) {
                    while (missing != missingOpenings->end() && missing->headEnd < end)
                        ++missing;
                    if (missing != missingOpenings->end() && missing->headEnd == end && missing->arguments == !blocksEnd) {
                        if (blocksEnd) {
                            headEnd = end;
                            s.bodyBegin = end;
                            s.bodyEnd = missing->close;
                            s.end = i = missing->close + 1;
                            done = true;
                        } else {
                            soFar.addOther('{');
                            innermost.restart();
                            levels.open(1, false, false);
                            depth = 1;
                            unopenedClose = missing->close;
                        }
                    }
                }
                continue;
            }
            if (c == ';' && depth == 0 &&
                (scanned.known() ? scanned.has(i)
                                 : isStraySemicolon(
                                       d, d, i, nextToken(d, i + 1, to), from, to, texts,
                                       [&] {
                                           return soFar.holdsOneName() &&
                                                  (level == Level::Block || opensSection(d, nameAt, nameEnd));
                                       },
                                       [&] { return level == Level::Block && soFar.assigns(); }))) {
                // Inside its statement (see isStraySemicolon): read without, named once by the top level.
                if (level == Level::TopLevel && strays)
                    strays->append(i);
                dropped.push_back(i);
                ++i;
            } else if (c == ';' && depth == 0) {
                headEnd = i;
                s.end = ++i;
                done = true;
            } else if (c == '{' && depth == 0 && level == Level::TopLevel && soFar.isEmpty()) {
                // No section's name before it: the "{" is named alone.
                headEnd = i;
                s.end = ++i;
                s.strayOpening = true;
                done = true;
            } else if (c == '{' && depth == 0 && level == Level::TopLevel &&
                       (scanned.known() ? scanned.has(i)
                                        : !(soFar.lastIsName() && opensSection(d, nameAt, nameEnd) &&
                                            braceMayOpen(d, d, i, from, to)))) {
                // In a header item: left out, named by the top level, and the item goes on.
                if (strays)
                    strays->append(i);
                innermost.addStrayOpening();
                dropped.push_back(i);
                ++i;
            } else if (c == '{' && !(depth == 0 && level == Level::TopLevel) &&
                       (scanned.known() ? scanned.has(i)
                                        : !(!(depth > 0 && levels.isCommand(depth)) &&
                                            (innermost.opens(previousTokenChar(d, i, from) == ',') ||
                                             (depth == 0 && innermost.isEmpty() && opensNamelessCommand(d, i, to))) &&
                                            braceMayOpen(d, d, i, from, to)))) {
                // Inside a section, where the grammar opens no level: left
                // out, and named once, by the top level.
                if (level == Level::TopLevel && strays)
                    strays->append(i);
                if (!(depth > 0 && levels.isCommand(depth))) // (known strays: no level is marked)
                    innermost.addStrayOpening();
                if (depth == 0 && soFar.isEmpty())
                    s.begin = i + 1;
                else if (inHead)
                    dropped.push_back(i);
                ++i;
            } else if (c == '{') {
                if (depth == 0 && !blocksEnd && nested) {
                    while (nested != nestedEnd && *nested < i)
                        ++nested;
                    nestedSection = nested != nestedEnd && *nested == i;
                }
                if (depth == 0) {
                    soFar.addOther(c);
                    if (blocksEnd || nestedSection) {
                        headEnd = i;
                        s.bodyBegin = i + 1;
                        if (level == Level::TopLevel)
                            s.textsInBody = !isTextlessSection(sectionKind(d, nameAt, nameEnd));
                    }
                }
                // A level the scan read whole: its marks stand as written,
                // none of them stray, so its body ends at its "}" unwalked.
                if (whole && depth == 0 && blocksEnd) {
                    while (wholeLevel != whole->end() && wholeLevel->first < i)
                        ++wholeLevel;
                    if (wholeLevel != whole->end() && wholeLevel->first == i && wholeLevel->second > i) {
                        s.bodyEnd = wholeLevel->second;
                        s.end = i = wholeLevel->second + 1;
                        done = true;
                        continue;
                    }
                }
                innermost.restart();
                levels.open(depth + 1, previousTokenChar(d, i, from) == ',',
                            !scanned.known() && followsCommandKeyword(d, i, from));
                ++depth;
                ++i;
            } else if (c == '}' && i == unopenedClose) {
                // The end of a command's arguments whose "{" is missing.
                innermost.restart();
                depth = 0;
                unopenedClose = -1;
                ++i;
            } else if (c == '}' && (scanned.known() ? scanned.has(i)
                                                    : innermost.takeStrayOpening() ||
                                                          isStrayClosing(d, i, from, to, texts, depth > 0 && levels.isArray(depth),
                                                                         depth > 0 ? blocksEnd && levels.heldStatements(depth)
                                                                                   : !result.isEmpty(),
                                                                         depth > 0 && levels.isCommand(depth)))) {
                // Inside a statement, where no level ends: left out, and
                // named once, by the top level.
                if (level == Level::TopLevel && strays)
                    strays->append(i);
                if (inHead)
                    dropped.push_back(i);
                ++i;
            } else if (c == '}' && depth == 0) {
                // A stray closing brace ends what stands before it, and is
                // kept with it for the reader to name.
                headEnd = i;
                s.end = ++i;
                s.strayBrace = true;
                done = true;
            } else if (c == '}') {
                innermost.restart();
                --depth;
                if (depth == 0 && (blocksEnd || nestedSection)) {
                    s.bodyEnd = i;
                    s.end = ++i;
                    done = true;
                } else {
                    ++i;
                }
            } else if (c == ';' && (scanned.known() ? scanned.has(i)
                                                    : levels.isCommand(depth) || levels.isArray(depth) ||
                                                          isStraySemicolon(d, d, i, nextToken(d, i + 1, to), from, to, texts,
                                                                           [&] { return innermost.holdsOneName(); },
                                                                           [&] { return innermost.assigned(); }))) {
                // Inside a statement of a level (see isStraySemicolon).
                if (level == Level::TopLevel && strays)
                    strays->append(i);
                if (inHead)
                    dropped.push_back(i);
                ++i;
            } else {
                if (c == ';') {
                    innermost.restart();
                    levels.endStatement(depth);
                } else if (!isBlank(c)) {
                    innermost.addOther(c);
                }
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
                // (Unless a block of an outer level that was left open ends here, and this one with it.)
                s.closed = closing && closing != closingsEnd && closing->at == to;
            } else {
                // Its last token, not the blanks and blanked comments after it.
                s.end = headEnd = lastTokenEnd(d, s.begin, to);
            }
        }
        s.head = normalisedHead(text, s.begin, headEnd, textsOpen, known, dropped);
        if (!s.head.isEmpty() || s.isBlock() || s.strayBrace || s.strayOpening || s.loneQuote)
            result.append(std::move(s));
    }
}

// Reads a section as the grammar writes it, every "{", "}" and ";" at its
// place, before any rule for damaged text is asked: where the section reads
// whole so, its marks are taken as written, whatever their layout ("}F2:",
// "}Signals {", a name that is a word of the grammar elsewhere). The rules
// for stray marks are for the sections that do not read whole. Of the
// sections it does not know, it reads none.
class StrictSection {
public:
    StrictSection(const QChar* d, int n, TextEnds& texts) : m_d(d), m_n(n), m_texts(texts) {}

    // From the "{" at `open` of the section named [nameAt, nameEnd): just
    // past its "}" where it reads whole and what follows can only begin
    // another section or a header item (or ends the file), so no "}" of a
    // damaged statement is taken for its end; else -1.
    int end(int nameAt, int nameEnd, int open) {
        m_end = -1;
        const Kind kind = kindOf(nameAt, nameEnd);
        if (kind == Kind::Unknown)
            return -1;
        start(kind, open);
        return read(statementOf(kind), open, [this] {
            return m_token.kind == 0 ? m_token.at >= m_n
                                     : m_token.kind == 'w' && (kindOf(m_token.at, m_token.end) != Kind::Unknown ||
                                                               isHeaderKeyword(m_d, m_token.at, m_token.end));
        });
    }
    // From the "{" at `open` of a block (a frame's signals, a node's
    // attributes, a table, an encoding, a configuration) of the section named
    // [nameAt, nameEnd): just past its "}" where the block reads whole and
    // the next block's head or the section's "}" follows; else -1. For a
    // section that does not read whole, each block that does.
    int blockEnd(int nameAt, int nameEnd, int open) {
        m_end = -1;
        const Kind kind = kindOf(nameAt, nameEnd);
        const Statement statement = blockStatementOf(kind);
        if (!statement)
            return -1;
        start(kind, open);
        return read(statement, open, [this, kind] {
            if (m_token.kind != 'w')
                return m_token.kind == '}';
            const bool configuration = isWord(QLatin1String("configuration"));
            advance();
            return kind == Kind::Composite ? configuration : m_token.kind == (kind == Kind::Frames ? ':' : '{');
        });
    }
    // What the last reading returned.
    int end() const { return m_end; }
    // Whether the name at [at, end) is a section's the reading knows.
    static bool isSection(const QChar* d, int at, int end) { return kindOf(d, at, end) != Kind::Unknown; }
    // Whether a block's head of the section named [nameAt, nameEnd) begins
    // with the name at [at, end) followed by `next`: a frame's or a group's
    // with ":", a node's, a table's or an encoding's with "{" (never a
    // block's own statement: "configurable_frames {", "AssignNAD {").
    static bool beginsBlockHead(const QChar* d, int nameAt, int nameEnd, int at, int end, ushort next) {
        switch (kindOf(d, nameAt, nameEnd)) {
        case Kind::Frames: return next == ':';
        case Kind::NodeAttributes: return next == '{' && !isWordAt(d, at, end, QLatin1String("configurable_frames"));
        case Kind::ScheduleTables: return next == '{' && !isCommandKeyword(d, at, end);
        case Kind::Encodings: return next == '{';
        default: return false;
        }
    }
    // Characters its readings walked.
    qint64 charactersWalked() const { return m_walked; }
    // What the last reading found, in order: "//" comments to their line's
    // end, "/* */" comments, texts. (Those after the section's end were
    // met looking past it.)
    const std::vector<std::pair<int, int>>& lineComments() const { return m_lineComments; }
    const std::vector<std::pair<int, int>>& blockComments() const { return m_blockComments; }
    const std::vector<std::pair<int, int>>& texts() const { return m_textSpans; }
    // The "{" and "}" of the reading's level and of each inside it, by the
    // "{" (where it read whole).
    const std::vector<std::pair<int, int>>& levels() const { return m_levels; }
    // How far the last reading walked: a section that begins before it was
    // read by that reading already, so asking again would read its stretch
    // twice.
    int reach() const { return m_token.at; }

private:
    using Kind = SectionKind;
    using Statement = bool (StrictSection::*)();

    // A word, a text, a mark ("{", "}", ";", ",", ":", "="), or 0: the end,
    // or what the grammar has no place for.
    struct Token {
        ushort kind;
        int at;
        int end;
    };

    Kind kindOf(int at, int end) const { return kindOf(m_d, at, end); }
    static Kind kindOf(const QChar* d, int at, int end) { return sectionKind(d, at, end); }

    // A reading from the "{" at `open` in a section of that kind.
    void start(Kind kind, int open) {
        m_textsOpen = !isTextlessSection(kind);
        m_lineComments.clear();
        m_blockComments.clear();
        m_textSpans.clear();
        m_token = {0, open, open + 1};
        m_levels.assign(1, {open, -1});
        m_open.assign(1, 0);
        advance();
    }
    // The statements of a reading from the "{" at `open`, then what follows
    // them as `followedRight` asks. Its tokens lie end to end, so it walked
    // from past that "{" to the end of the last.
    template <typename FollowedRight>
    int read(Statement statement, int open, FollowedRight followedRight) {
        m_end = body(statement) && followedRight() ? m_closedAt + 1 : -1;
        m_walked += m_token.end - (open + 1);
        return m_end;
    }

    // The statements of a block of a section of that kind.
    static Statement blockStatementOf(Kind kind) {
        switch (kind) {
        case Kind::Frames: return &StrictSection::placedSignal;
        case Kind::NodeAttributes: return &StrictSection::nodeAttribute;
        case Kind::ScheduleTables: return &StrictSection::scheduleEntry;
        case Kind::Encodings: return &StrictSection::encodingValue;
        case Kind::Composite: return &StrictSection::compositeNode;
        default: return nullptr;
        }
    }

    static Statement statementOf(Kind kind) {
        switch (kind) {
        case Kind::ColonLists: return &StrictSection::colonList;
        case Kind::Signals: return &StrictSection::signal;
        case Kind::Frames: return &StrictSection::frame;
        case Kind::NodeAttributes: return &StrictSection::nodeBlock;
        case Kind::ScheduleTables: return &StrictSection::table;
        case Kind::Encodings: return &StrictSection::encoding;
        case Kind::Composite: return &StrictSection::configuration;
        case Kind::Identifiers: return &StrictSection::identifiers;
        case Kind::Unknown: break;
        }
        return nullptr;
    }

    // (A QString's data ends with a 0, which is neither blank nor in a
    // word: the walks over blanks and words need no test of the end.) It is
    // asked of every token, so the marks are told first and comments, which
    // are rare between tokens, are taken apart from it.
    void advance() {
        const QChar* d = m_d;
        int k = m_token.end;
        while (isBlank(d[k].unicode()))
            ++k;
        if (d[k].unicode() == '/')
            k = pastComments(k);
        const ushort c = k < m_n ? d[k].unicode() : 0;
        switch (c) {
        case '{':
        case '}':
        case ';':
        case ',':
        case ':':
        case '=':
            m_token = {c, k, k + 1};
            return;
        case '"':
            m_token = {0, k, k};
            if (m_textsOpen) {
                const int end = m_texts.end(k);
                if (m_texts.closesItself(k, end)) {
                    m_token = {'"', k, end};
                    m_textSpans.emplace_back(k, end);
                }
            }
            return;
        default:
            break;
        }
        m_token = {0, k, k};
        const bool signed_ = (c == '-' || c == '+') && k + 1 < m_n && isInWord(d[k + 1].unicode());
        if (isInWord(c) || c == '%' || signed_) {
            int end = k + 1;
            for (;;) {
                while (isInWord(d[end].unicode()))
                    ++end;
                if (end >= m_n)
                    break;
                const ushort e = d[end].unicode();
                // A unit's "%", and an exponent's sign in a number ("1.5e-3").
                const bool exponentSign = (e == '-' || e == '+') &&
                                          (d[end - 1].unicode() == 'e' || d[end - 1].unicode() == 'E') &&
                                          (isDigit(c) || signed_ || c == '.');
                if (e != '%' && !exponentSign)
                    break;
                ++end;
            }
            if (end >= m_n || d[end].unicode() != '"') // a quote in a word has no place
                m_token = {'w', k, end};
        }
    }
    // From a "/" at `k`: past the comments there and the blanks after each,
    // each kept; `k` where none begins (a "/" has no place).
    int pastComments(int k) {
        const QChar* d = m_d;
        while (k + 1 < m_n && d[k].unicode() == '/') {
            if (d[k + 1].unicode() == '/') {
                const int lineEnd = nextMark<'\n', '\r'>(d, k, m_n);
                m_lineComments.emplace_back(k, lineEnd);
                k = lineEnd;
            } else {
                const int close = d[k + 1].unicode() == '*' ? UnclosedComments::closeAfter(d, k + 2, m_n) : -1;
                if (close < 0)
                    break;
                m_blockComments.emplace_back(k, close);
                k = close;
            }
            while (isBlank(d[k].unicode()))
                ++k;
        }
        return k;
    }

    bool take(ushort kind) {
        if (m_token.kind != kind)
            return false;
        advance();
        return true;
    }
    bool takeOpening() {
        if (m_token.kind != '{')
            return false;
        m_open.push_back(int(m_levels.size()));
        m_levels.emplace_back(m_token.at, -1);
        advance();
        return true;
    }
    bool takeClosing() {
        if (m_token.kind != '}')
            return false;
        closeLevel();
        advance();
        return true;
    }
    // The "}" at the token closes the innermost level open (the reading's own last).
    void closeLevel() {
        if (m_open.empty())
            return;
        m_levels[m_open.back()].second = m_token.at;
        m_open.pop_back();
    }
    bool isWord(QLatin1String word) const {
        return m_token.kind == 'w' && m_token.end - m_token.at == word.size() && isWordAt(m_d, m_token.at, m_token.end, word);
    }
    bool takeWord(QLatin1String word) {
        if (!isWord(word))
            return false;
        advance();
        return true;
    }

    // Statements up to the "}" of the level whose "{" was taken.
    bool body(Statement statement) {
        for (;;) {
            if (m_token.kind == '}') {
                m_closedAt = m_token.at;
                closeLevel();
                advance();
                return true;
            }
            if (m_token.kind == 0 || !(this->*statement)())
                return false;
        }
    }
    // Names: "S1, S2"
    bool words() {
        if (!take('w'))
            return false;
        while (take(','))
            if (!take('w'))
                return false;
        return true;
    }
    // A list's item: words ("5 ms", "0x10"), a text where texts stand, or
    // (`arrays`) initial values in braces.
    bool item(bool arrays) {
        if (take('"'))
            return true;
        if (arrays && takeOpening())
            return words() && takeClosing();
        if (!take('w'))
            return false;
        while (take('w')) {
        }
        return true;
    }
    bool items(bool arrays = false) {
        if (!item(arrays))
            return false;
        while (take(','))
            if (!item(arrays))
                return false;
        return true;
    }

    // "Master: M, 5 ms, 0.1 ms;", "E: S1, S2;", "SF: F1, F2;"
    bool colonList() { return take('w') && take(':') && items() && take(';'); }
    // "A: 8, {0, 0}, M, S;"
    bool signal() { return take('w') && take(':') && items(true) && take(';'); }
    // "F: 0x10, M, 2 { A, 0; }", "MasterReq: 0x3c { ... }", "G: 16 { A, 0; }"
    bool frame() { return take('w') && take(':') && items() && takeOpening() && body(&StrictSection::placedSignal); }
    bool placedSignal() { return take('w') && take(',') && take('w') && take(';'); }
    // "S { LIN_protocol = \"2.1\"; configurable_frames { F1; F2 = 0x12; } }"
    bool nodeBlock() { return take('w') && takeOpening() && body(&StrictSection::nodeAttribute); }
    bool nodeAttribute() {
        if (takeWord(QLatin1String("configurable_frames")))
            return takeOpening() && body(&StrictSection::configurableFrame);
        return take('w') && take('=') && items() && take(';');
    }
    bool configurableFrame() { return take('w') && (take(';') || (take('=') && take('w') && take(';'))); }
    // "T { F delay 10 ms; AssignNAD { S } delay 10 ms; }"
    bool table() { return take('w') && takeOpening() && body(&StrictSection::scheduleEntry); }
    bool scheduleEntry() {
        if (m_token.kind != 'w')
            return false;
        const bool command = isCommandKeyword(m_d, m_token.at, m_token.end);
        advance();
        if (takeOpening() && !(command && (takeClosing() || (words() && takeClosing()))))
            return false;
        if (!takeWord(QLatin1String("delay")) || !take('w'))
            return false;
        take('w'); // its unit, unless glued to the number
        return take(';');
    }
    // "E { logical_value, 0, \"off\"; physical_value, 0, 200, 0.5, -20, \"deg\"; bcd_value; }"
    bool encoding() { return take('w') && takeOpening() && body(&StrictSection::encodingValue); }
    bool encodingValue() {
        if (takeWord(QLatin1String("logical_value")) || takeWord(QLatin1String("physical_value")))
            return take(',') && items() && take(';');
        return (takeWord(QLatin1String("bcd_value")) || takeWord(QLatin1String("ascii_value"))) && take(';');
    }
    // "configuration C { S { S1, S2 } M { M } }"
    bool configuration() {
        return takeWord(QLatin1String("configuration")) && take('w') && takeOpening() && body(&StrictSection::compositeNode);
    }
    bool compositeNode() {
        if (!take('w'))
            return false;
        if (!takeOpening())
            return (!take(',') || words()) && take(';');
        if (takeClosing())
            return true;
        if (!words())
            return false;
        take(';');
        return takeClosing();
    }
    // "0x3a, 0x3b;"
    bool identifiers() { return words() && take(';'); }

    const QChar* m_d;
    const int m_n;
    TextEnds& m_texts;
    bool m_textsOpen = false;
    Token m_token{0, 0, 0};
    int m_closedAt = -1; // the "}" taken last
    int m_end = -1;
    qint64 m_walked = 0;
    std::vector<std::pair<int, int>> m_lineComments;
    std::vector<std::pair<int, int>> m_blockComments;
    std::vector<std::pair<int, int>> m_textSpans;
    std::vector<std::pair<int, int>> m_levels; // the "{" and "}" of each level taken, by the "{"
    std::vector<int> m_open;                   // those of m_levels still open, innermost last
};

// The end of the name of the word at [at, end) at the top level: where
// quotes are glued after a known section's name and its "{" follows
// ("Frames\" {"), the first of them (they are stray, the name is the
// section's); else `end`.
int sectionNameEnd(const QChar* d, int at, int end, int to) {
    const int quote = int(std::find(d + at, d + end, QLatin1Char('"')) - d);
    if (quote == end || quoteRunEnd(d, quote, end) != end || !StrictSection::isSection(d, at, quote))
        return end;
    const int next = nextToken(d, end, to);
    return next < to && d[next].unicode() == '{' ? quote : end;
}

} // namespace

LdfText::LdfText(const QString& fileText) : m_content(fileText) {
    const UnclosedComments::Scope unclosedComments;
    const QChar* d = fileText.constData();
    const int n = fileText.size();
    QChar* out = nullptr; // the copy is made on the first change only
    auto write = [&](int at, char c) {
        if (!out)
            out = m_content.data();
        out[at] = QLatin1Char(c);
    };
    // "\r\n" becomes " \n" and a lone "\r" a "\n": one line end each, and
    // every position stays where it was.
    auto endLine = [&](int at) { write(at, at + 1 < n && d[at + 1].unicode() == '\n' ? ' ' : '\n'); };
    // A "//" comment at `at` up to its line's end, and a "/* */" one up to
    // just past its "*/": kept (the line comment's text), and blanked with
    // their line ends kept, wherever the scan or the strict reading met them.
    auto takeLineComment = [&](int at, int lineEnd) {
        m_comments.append({at, fileText.mid(at + 2, lineEnd - at - 2).trimmed()});
        for (int k = at; k < lineEnd; ++k)
            write(k, ' ');
    };
    auto blankBlockComment = [&](int at, int end) {
        for (int k = at; k < end; ++k) {
            const ushort b = d[k].unicode();
            if (b == '\n')
                continue;
            write(k, b == '\r' && !(k + 1 < n && d[k + 1].unicode() == '\n') ? '\n' : ' ');
        }
    };
    // Once no "*/" follows, an opening "/*" can never close: it stays as
    // text, and no further search is made (keeps the pass linear).
    bool blockEndAhead = true;
    TextEnds texts(d, n);
    StrictSection strict(d, n, texts);
    m_charactersVisited = n;
    // Where a quote opens a text: at the top level and in the sections whose
    // statements hold texts, but never right after a word or a text, as the
    // top level's split reads them (a "{" opens a section only after its
    // name, and a level inside one only where BraceOpenings says).
    int depth = 0;
    bool textless = false;
    BraceOpenings innermost;
    LevelKinds levels;
    int textEnd = -1;
    int nameAt = -1, nameEnd = -1; // the last token at the top level, where it is a name
    int sectionAt = -1, sectionEnd = -1; // the name of the section open
    int sectionBlockLevels = std::numeric_limits<int>::max(); // its blockLevels, asked once
    bool signalsSection = false; // whether it holds signals, whose initial values may be arrays
    BraceOpenings beforeArray; // what the statement held before the array open in it
    // Whether it is one the grammar does not know: no rule for stray marks
    // holds there, so it is read by its braces alone and skipped whole,
    // whatever blocks it holds.
    bool bracesAlone = false;
    // The depth inside a section the grammar does not know that stands in a
    // known one ("Vendor_x { ... }" among signals), 0 outside one: read by
    // its braces alone too, it is one statement of its level.
    int nestedSectionDepth = 0;
    auto readByBraces = [&] {
        return depth > 0 && (bracesAlone || (nestedSectionDepth > 0 && depth >= nestedSectionDepth));
    };
    SectionKind openKind = SectionKind::Unknown;
    int unopenedSection = -1; // the end of the name of the section open, where its "{" is missing
    // Where the statements of depth 1 and 2 last began: past the "{" or "}"
    // that left the scan at that depth (see missingOpeningBefore).
    int levelStart[3] = {0, 0, 0};
    auto startLevel = [&](int at) {
        if (depth >= 1 && depth <= 2)
            levelStart[depth] = at;
    };
    std::vector<int> openings; // the "{" of each level open, innermost last
    // Whether the innermost level open holds a statement's own braces, not a
    // block of its section: configurable_frames', or a command's arguments.
    auto isStatementBraces = [&](int open) {
        const int word = previousTokenAt(out ? out : d, open, 0);
        if (word < 0 || !isNameChar(d[word].unicode()))
            return false;
        const int end = wordEnd(d, word, n);
        return isWordAt(d, word, end, QLatin1String("configurable_frames")) || isCommandKeyword(d, word, end);
    };
    auto innermostIsStatements = [&] { return !openings.empty() && isStatementBraces(openings.back()); };
    int markAhead = -1; // a quote, brace, ';' or '/' with none between it and i
    // The token after the ';' asked last: both the look ahead and the ';' ask it.
    int semicolonAt = -1, afterSemicolon = -1;
    auto tokenAfter = [&](int semicolon) {
        if (semicolon != semicolonAt) {
            semicolonAt = semicolon;
            afterSemicolon = nextToken(d, semicolon + 1, n);
        }
        return afterSemicolon;
    };
    TextEnds aheadTexts(d, n);
    qint64 aheadWalked = 0; // characters the looks ahead and back below walked
    // A block of a known section whose "{" is missing ("E" alone on its line,
    // its values after it): the end of its name, where the statements of
    // its level since `levelStart` begin with it, else -1. At depth 1, a
    // name before the first word of a statement of the block, not of the
    // level ("E" before "logical_value", "T" before "F delay"); in a node,
    // configurable_frames before a frame's name.
    auto missingOpeningBefore = [&](int at, int level) {
        // A frame's head, "F: 0x10, M, 2" (a diagnostic one's "F: 0x3c"),
        // its first entry after it ("A, 0"): the head's fields run from its
        // ":" over "," to a word that a word follows.
        if (level == 1 && openKind == SectionKind::Frames) {
            const int head = nextToken(d, levelStart[1], at);
            if (head >= at || !isNameChar(d[head].unicode()) || isDigit(d[head].unicode()))
                return -1;
            int k = nextToken(d, wordEnd(d, head, at), at);
            if (k >= at || d[k].unicode() != ':')
                return -1;
            for (int fields = 0; fields < 4; ++fields) {
                const int field = nextToken(d, k + 1, at);
                if (field >= at || !isNameChar(d[field].unicode()))
                    return -1;
                const int fieldEnd = wordEnd(d, field, at);
                k = nextToken(d, fieldEnd, at);
                if (k < at && d[k].unicode() == ',')
                    continue;
                return k < at && isNameChar(d[k].unicode()) && !isDigit(d[k].unicode()) ? fieldEnd : -1;
            }
            return -1;
        }
        if (level == 1 && sectionBlockLevels >= 1) {
            const int head = nextToken(d, levelStart[1], at);
            if (head >= at || !isNameChar(d[head].unicode()) || isDigit(d[head].unicode()))
                return -1;
            const int headEnd = wordEnd(d, head, at);
            const int first = nextToken(d, headEnd, at);
            if (first >= at || !isNameChar(d[first].unicode()))
                return -1;
            const int firstEnd = wordEnd(d, first, at);
            const int then = nextToken(d, firstEnd, at);
            return then < at && d[then].unicode() == '{' && !isCommandKeyword(d, first, firstEnd) ? -1 : headEnd;
        }
        if (level != 2 || openKind != SectionKind::NodeAttributes)
            return -1;
        // The last configurable_frames that begins a statement of the node.
        const QLatin1String frames("configurable_frames");
        for (int k = at - frames.size(); k >= levelStart[2]; --k) {
            ++aheadWalked;
            if (!isWordAt(d, k, at, frames) || (k > 0 && isNameChar(d[k - 1].unicode())))
                continue;
            const ushort before = previousTokenChar(out ? out : d, k, levelStart[2]);
            const int first = nextToken(d, k + frames.size(), at);
            if ((before == 0 || before == ';') && first < at && isNameChar(d[first].unicode()))
                return k + frames.size();
            return -1;
        }
        return -1;
    };
    // A command's arguments whose "{" is missing, the "}" at `at` their end
    // ("AssignNAD S} delay 10 ms"): the end of its keyword, where the entry
    // before that "}" is the keyword and one word or more between ","s, and
    // "delay" follows it; else -1. The walk back stops at the first other
    // token, so no stretch of a table is walked twice.
    auto unopenedArgumentsBefore = [&](int at) {
        if (depth != kCommandDepth - 1 || openKind != SectionKind::ScheduleTables ||
            !isWordAt(d, nextToken(d, at + 1, n), n, QLatin1String("delay")))
            return -1;
        const QChar* blanked = out ? out : d;
        int words = 0; // of the item walked back over: the first item's keyword and argument make two
        int first = -1;
        for (int k = at;;) {
            const int token = previousTokenAt(blanked, k, levelStart[kCommandDepth - 1]);
            aheadWalked += k - std::max(token, levelStart[kCommandDepth - 1]);
            const ushort c = token < 0 ? 0 : blanked[token].unicode();
            if (token < 0 || c == ';' || c == '{' || c == '}')
                break;
            if (c == ',' && words == 1)
                words = 0;
            else if (isNameChar(c) && ++words <= 2)
                first = token;
            else
                return -1;
            k = token;
        }
        const int keywordEnd = first < 0 ? -1 : wordEnd(d, first, n);
        return words == 2 && isCommandKeyword(d, first, keywordEnd) ? keywordEnd : -1;
    };
    // Whether a "}" shares its line with a token other than a "}": the
    // statement it ends, or the head after it.
    auto sharesLine = [&](int at) {
        const QChar* blanked = out ? out : d;
        int k = at;
        while (k > 0 && isBlank(blanked[k - 1].unicode()) && !isLineEnd(blanked[k - 1].unicode()))
            --k;
        if (k > 0 && !isLineEnd(blanked[k - 1].unicode()) && blanked[k - 1].unicode() != '}')
            return true;
        const int next = nextTokenOnLine(d, at + 1, n);
        return next < n && !isLineEnd(d[next].unicode()) && d[next].unicode() != '}';
    };
    // Whether a "}" stands right beside another on its line ("}}"): where a
    // "}" is put in before a block's own, that is the pair.
    auto doubledOnLine = [&](int at) {
        const QChar* blanked = out ? out : d;
        int k = at;
        while (k > 0 && isBlank(blanked[k - 1].unicode()) && !isLineEnd(blanked[k - 1].unicode()))
            --k;
        if (k > 0 && blanked[k - 1].unicode() == '}')
            return true;
        const int next = nextTokenOnLine(d, at + 1, n);
        return next < n && d[next].unicode() == '}';
    };
    // What the walk by braces alone of closesTooMuch found last. From just
    // past each "}" that brought it back to its first level it went on as a
    // walk begun there would, so the "}"s that end there ask no walk again:
    // a section whose blocks' braces all read as strays ("E;{logical_value,
    // ...; }") would be walked to its end at each.
    std::vector<int> walkResumes;
    bool walkAnswer = false;
    // Whether the "}" at `at` is one too many: read as closing, it and the
    // "}"s right after it close the section, and a "}" that closes nothing
    // follows before the next section opens, so the blocks between would
    // stand outside any section ("E { ... } }" before "E2 { ... } }"). Of
    // such a run, the odd one is the end of a block whose "{" is missing,
    // else the first that shares its line with another token ("v; } }",
    // "} }E2 {"), else the first. Right before the "}" that closes nothing,
    // nothing stands outside: only the end of a block whose "{" is missing
    // is then one.
    auto closesTooMuch = [&](int at) {
        if (depth < 1)
            return false;
        int k = at;
        // The end of a block on one line, "E { ...; }", is its own.
        if (depth >= 2 && !openings.empty() && nextMark<'\n', '\r'>(d, openings.back(), at) == at)
            return false;
        std::vector<int> run{at}; // the "}"s that close the section: the one of depth `depth - j` at j
        for (int level = depth - 1; level > 0; --level) {
            k = nextToken(d, k + 1, n);
            if (k >= n || d[k].unicode() != '}')
                return false;
            run.push_back(k);
        }
        int unopened = -1, sharing = -1;
        for (int j = 0; j < int(run.size()); ++j) {
            if (unopened < 0 && missingOpeningBefore(run[j], depth - j) >= 0)
                unopened = run[j];
            if (sharing < 0 && sharesLine(run[j]))
                sharing = run[j];
        }
        if ((unopened >= 0 ? unopened : sharing >= 0 ? sharing : at) != at)
            return false; // a later "}" of the run is the odd one
        const int from = nextToken(d, k + 1, n);
        if (from < n && d[from].unicode() == '}') {
            // Any of the run or the "}" after it can be the odd one at no
            // cost: the doubled one is the "}" put in, not a lone one after.
            if (unopened >= 0)
                return unopened == at;
            run.push_back(from);
            const auto doubled = std::find_if(run.begin(), run.end(), doubledOnLine);
            // Else the one against a statement, each "}" after it alone on its
            // line ("v;}" before the block's own "}").
            return doubled != run.end() ? *doubled == at : sharing == at;
        }
        // A block after it is the section's only where it reads whole as one
        // ("Vendor { a { } }" is no table): else it is read as written.
        const int firstOpening = nextMark<'{', ';'>(d, from, n);
        if (firstOpening < n && d[firstOpening].unicode() == '{' &&
            strict.blockEnd(sectionAt, sectionEnd, firstOpening) < 0)
            return false;
        // By its braces alone, as the file reads without the odd one.
        if (std::binary_search(walkResumes.begin(), walkResumes.end(), k + 1))
            return walkAnswer;
        walkResumes.clear();
        const auto answer = [&](bool closes) { return walkAnswer = closes; };
        int inside = 0; // levels opened after the section's end
        for (k = from; k < n;) {
            const int mark = nextMark<'{', '}', '"', '/'>(d, k, n);
            aheadWalked += mark - k;
            k = mark;
            if (k >= n)
                break;
            const ushort c = d[k].unicode();
            if (c == '"') {
                // A text as the scan reads one: not against a word, nor left
                // open over a "{" or ";" ("\"Signal_groups {").
                const int end = aheadTexts.end(k);
                const bool text = !(k > 0 && isInWord(d[k - 1].unicode())) &&
                                  !isOpenOverStatements(d, k, end, aheadTexts.closesItself(k, end)) &&
                                  !closesAgainstWord(d, k, end, n);
                k = text ? end : quoteRunEnd(d, k, n);
            } else if (c == '/' && k + 1 < n && d[k + 1].unicode() == '/') {
                k = nextMark<'\n', '\r'>(d, k, n);
            } else if (c == '/' && k + 1 < n && d[k + 1].unicode() == '*') {
                const int close = UnclosedComments::closeAfter(d, k + 2, n);
                k = close < 0 ? k + 1 : close;
            } else if (c == '{') {
                const int name = previousTokenAt(d, k, from);
                if (inside == 0 && name >= 0 && StrictSection::isSection(d, name, wordEnd(d, name, k)))
                    return answer(false);
                ++inside;
                ++k;
            } else if (c == '}' && isInWord(d[k - 1].unicode()) && k + 1 < n && isNameChar(d[k + 1].unicode())) {
                ++k; // inside a word ("Signal_enc}oding_types"), where the scan reads it as a stray
            } else if (c == '}') {
                if (inside == 0)
                    return answer(true);
                if (--inside == 0)
                    walkResumes.push_back(k + 1);
                ++k;
            } else {
                ++k;
            }
        }
        return answer(false);
    };
    // Whether the "}" at `at` stands inside a statement (see isStrayClosing),
    // asked where the walk meets it and where it looks ahead to it: the
    // level it would close is the same at both, so the answer is kept.
    int closingAt = -1;
    bool closingStray = false;
    // A "}" before what begins the next section, or the next block of a
    // section of blocks, closes its level whatever stands against it
    // ("}Signals {", "}F2:").
    // And one before a statement of its level, where only another section
    // or block may follow, closes nothing ("S;}" before "B: 4, ...", before
    // "configured_NAD = 0x01;", "logical_value, 1, ..." or "F delay 10 ms;"). (1: the next section or block, -1: a
    // statement of the level, 0: neither.)
    auto whatFollowsClosing = [&](int at) {
        const bool inFrameList = depth == 3 && openKind == SectionKind::NodeAttributes;
        if (depth != 1 && (depth != 2 || sectionBlockLevels < 1) && !inFrameList)
            return 0;
        const int next = nextToken(d, at + 1, n);
        if (next >= n || !isNameChar(d[next].unicode()))
            return 0;
        const int end = wordEnd(d, next, n);
        const int after = nextToken(d, end, n);
        const ushort c = after < n ? d[after].unicode() : 0;
        // A name and ";" stand only in configurable_frames ("F1;}" before
        // "F2;"), and so does a name and "=" but a node attribute's keyword
        // ("F1 = 0x12;}" before "F2 = 0x13;", not before "P2_min = 50 ms;").
        if (inFrameList)
            return c == ';' || (c == '=' && !isNodeAttributeKeyword(d, next, end)) ? -1 : 0;
        // Those of a node whose "{" is missing: its attributes follow.
        if (depth == 2 && openKind == SectionKind::NodeAttributes && innermostIsStatements())
            return 0;
        // A node's configurable frames are its own statement: read as a
        // block of the section, they would make a node of a keyword and
        // leave the node's own "}" the odd one ("ST_min = 0 ms;}" before
        // "configurable_frames {").
        if (depth == 2 && openKind == SectionKind::NodeAttributes && c == '{' &&
            isWordAt(d, next, end, QLatin1String("configurable_frames")))
            return -1;
        if (depth == 1 ? c == '{' && StrictSection::isSection(d, next, end)
                       : StrictSection::beginsBlockHead(d, sectionAt, sectionEnd, next, end, c))
            return 1;
        // (Not ";": a block's head may have gained one, "E2; {".) In a
        // table, an entry: "F delay", "AssignNAD {".
        const bool entry = depth == 2 && (isWordAt(d, after, n, QLatin1String("delay")) ||
                                          (c == '{' && isCommandKeyword(d, next, end)));
        const bool statement = c == ',' || c == ':' || (c == '=' && depth == 2) || entry;
        return statement && !isHeaderKeyword(d, next, end) ? -1 : 0;
    };
    auto closingIsStray = [&](int at) {
        if (readByBraces())
            return false;
        if (at != closingAt) {
            closingAt = at;
            const int follows = whatFollowsClosing(at);
            // A command's arguments where its table's "{" is missing.
            const bool commandBraces =
                depth == kCommandDepth - 1 && openKind == SectionKind::ScheduleTables && innermostIsStatements();
            closingStray = follows < 0 ||
                           (follows == 0 && (isStrayClosing(d, at, 0, n, texts, depth > 0 && levels.isArray(depth),
                                                            levels.heldStatements(depth) ||
                                                                (depth < kCommandDepth && !commandBraces),
                                                            levels.isCommand(depth) || commandBraces) ||
                                             closesTooMuch(at)));
        }
        return closingStray;
    };
    // A stretch from the "{" at `from` that the strict reading read whole:
    // its marks stand as written, and its comments, texts and line ends are
    // those the reading found. The index just past it.
    auto takeStrictReading = [&](int from) {
        const int end = strict.end();
        for (const auto& [at, lineEnd] : strict.lineComments()) {
            if (at >= end)
                break;
            takeLineComment(at, lineEnd);
        }
        for (const auto& [at, close] : strict.blockComments()) {
            if (at >= end)
                break;
            blankBlockComment(at, close);
        }
        for (int r = nextMark<'\r'>(d, from, end); r < end; r = nextMark<'\r'>(d, r + 1, end))
            endLine(r);
        for (const auto& text : strict.texts()) {
            if (text.first >= end)
                break;
            m_texts.append(qMakePair(text.first, text.second));
            textEnd = text.second;
        }
        m_wholeLevels.insert(m_wholeLevels.end(), strict.levels().begin(), strict.levels().end());
        innermost.restart();
        nameAt = -1;
        return end;
    };
    // Whether the name at `at` begins a head of the level at `level` (0: a
    // section's, 1: a block's of the section open).
    auto beginsHeadAt = [&](int at, int level) {
        if (at >= n || !isNameChar(d[at].unicode()))
            return false;
        const int end = wordEnd(d, at, n);
        const int next = nextToken(d, end, n);
        const ushort c = next < n ? d[next].unicode() : 0;
        return level == 0 ? c == '{' && StrictSection::isSection(d, at, end)
                          : StrictSection::beginsBlockHead(d, sectionAt, sectionEnd, at, end, c);
    };
    // Whether the levels open at the "{" at `open` (its own among them) never
    // all close, read by their braces alone (texts and comments as the look
    // of closesTooMuch reads them): a section's name there ends a section
    // left open. The braces from the first "{" asked on are walked once, to
    // the end, and kept: the count after each, and the least count after
    // each, answer every later "{" without a walk.
    std::vector<std::pair<int, int>> braceCounts; // each "{" or "}" after the first asked, and the count after it
    std::vector<int> leastAfter;                  // the least count after each of them (past the last: none)
    auto leftOpen = [&](int open, int levelsOpen) {
        if (braceCounts.empty() && leastAfter.empty()) {
            int count = 0;
            for (int k = open + 1; k < n;) {
                const int mark = nextMark<'{', '}', '"', '/'>(d, k, n);
                aheadWalked += mark - k;
                k = mark;
                if (k >= n)
                    break;
                const ushort c = d[k].unicode();
                if (c == '"') {
                    const int end = aheadTexts.end(k);
                    const bool text = !(k > 0 && isInWord(d[k - 1].unicode())) &&
                                      !isOpenOverStatements(d, k, end, aheadTexts.closesItself(k, end)) &&
                                      !closesAgainstWord(d, k, end, n);
                    k = text ? end : quoteRunEnd(d, k, n);
                } else if (c == '/' && k + 1 < n && d[k + 1].unicode() == '/') {
                    k = nextMark<'\n', '\r'>(d, k, n);
                } else if (c == '/' && k + 1 < n && d[k + 1].unicode() == '*') {
                    const int close = UnclosedComments::closeAfter(d, k + 2, n);
                    k = close < 0 ? k + 1 : close;
                } else if (c == '/') {
                    ++k;
                } else {
                    count += c == '{' ? 1 : -1;
                    braceCounts.emplace_back(k, count);
                    ++k;
                }
            }
            leastAfter.assign(braceCounts.size() + 1, std::numeric_limits<int>::max());
            for (size_t j = braceCounts.size(); j-- > 0;)
                leastAfter[j] = std::min(leastAfter[j + 1], braceCounts[j].second);
        }
        // The count at `open` (0 where the walk began), and the least after it.
        const auto at = std::upper_bound(braceCounts.begin(), braceCounts.end(),
                                         std::make_pair(open, std::numeric_limits<int>::max()));
        const int countAt = at == braceCounts.begin() ? 0 : std::prev(at)->second;
        const int least = leastAfter[size_t(at - braceCounts.begin())];
        return least == std::numeric_limits<int>::max() || levelsOpen + least - countAt > 0;
    };
    struct HeadLeftOpen {
        int at = -1;
        int depth = -1;
    };
    // A "}" right after the "{" at `open` of a head of the level at `level`,
    // the head's own items after it (no head of that level, nor a "}"): the
    // "}" of the block before it moved onto it ("E2 { }", E2's values
    // after it). Its position, else -1.
    auto misplacedAfter = [&](int open, int level) {
        const int after = nextToken(d, open + 1, n);
        if (after >= n || d[after].unicode() != '}')
            return -1;
        const int then = nextToken(d, after + 1, n);
        return then < n && isNameChar(d[then].unicode()) && !beginsHeadAt(then, level) ? after : -1;
    };
    // The head of a block of the section before the "{" at `open`, where a
    // block that holds no blocks is open (an encoding, a table, a frame's
    // signals, a node's configurable frames) or a node's block, or a
    // section's name and "{" inside a section left open (or
    // whose "}" moved onto that head): what is open there was left so, and
    // ends before it. Where that head begins and the depth it stands at,
    // else {-1, -1}.
    auto headLeftOpenBefore = [&](int open) {
        const QChar* blanked = out ? out : d;
        if (depth == 0 || readByBraces() || unopenedSection >= 0 || !braceMayOpen(blanked, d, open, 0, n))
            return HeadLeftOpen{};
        // A frame's head ends with its length: "F2: 0x11, S, 1 {".
        if (depth == 2 && sectionBlockLevels == 1 && openKind == SectionKind::Frames) {
            const int name = namedValueHeadAt(blanked, open, 0);
            return name >= 0 ? HeadLeftOpen{name, 1} : HeadLeftOpen{};
        }
        const int word = previousTokenAt(blanked, open, 0);
        if (word < 0 || !isNameChar(d[word].unicode()) || isDigit(d[word].unicode()))
            return HeadLeftOpen{};
        const int end = wordEnd(d, word, n);
        const ushort before = previousTokenChar(blanked, word, 0);
        const bool startsStatement = before == ';' || before == '{' || before == '}';
        if (startsStatement && end <= open && StrictSection::isSection(d, word, end))
            return misplacedAfter(open, 0) >= 0 || leftOpen(open, depth + 1) ? HeadLeftOpen{word, 0} : HeadLeftOpen{};
        // In a node's block, or its configurable frames, a name and "{" but
        // configurable_frames' is the next node's head.
        if (openKind == SectionKind::NodeAttributes && (depth == 2 || depth == 3))
            return startsStatement && end <= open && !isNodeAttributeKeyword(d, word, end) ? HeadLeftOpen{word, 1}
                                                                                            : HeadLeftOpen{};
        if (depth != 2 || sectionBlockLevels != 1)
            return HeadLeftOpen{};
        // In a table, a command's word and "{" open its arguments, and so
        // does a "{" whose "}" a "delay" follows ("AsignNAD { S } delay").
        const bool head = startsStatement && end <= open &&
                          ((openKind == SectionKind::Encodings && !isEncodingValueKeyword(d, word, end) &&
                            !isWordAt(d, word, end, QLatin1String("bcd_value")) &&
                            !isWordAt(d, word, end, QLatin1String("ascii_value"))) ||
                           (openKind == SectionKind::ScheduleTables && !isCommandKeyword(d, word, end) &&
                            !opensNamelessCommand(d, open, n)));
        return head ? HeadLeftOpen{word, 1} : HeadLeftOpen{};
    };
    int misplacedClosing = -1; // the "}" right after such a head's "{", its items after it
    int i = 0;
    while (i < n) {
        // Inside a section no name counts once what a "{" there would do is
        // decided, and only these may change the text or that decision.
        if (depth > 0 && innermost.decided()) {
            const int skipFrom = i;
            i = nextMark<'"', '{', '}', ';', '/', '\r'>(d, i, n);
            if (i == n)
                break;
            i = startOfWordHolding(d, i, skipFrom);
        } else if (depth > 0) {
            // Undecided, the tokens matter only to a "{", a quote or a
            // comment ahead: a ';' or '}' first starts the count again
            // without them, and only the line ends on the way are rewritten.
            if (markAhead < i)
                markAhead = nextMark<'"', '{', '}', ';', '/'>(d, i, n);
            // A ';' before a "{" or "delay" may be stray, as the name before it decides.
            const bool beforeStraySemicolon = markAhead < n && d[markAhead].unicode() == ';' &&
                                              (followsOneNameOnly(d, tokenAfter(markAhead), n) ||
                                               followsMark(out ? out : d, markAhead, 0) ||
                                               cutsNumberFromUnit(out ? out : d, d, markAhead, n));
            // (A stray "}" starts nothing: the tokens before it still count.)
            if (markAhead == n ||
                (d[markAhead].unicode() == '}' && !isInBlockHead(d, markAhead, 0, n) && !closingIsStray(markAhead)) ||
                (d[markAhead].unicode() == ';' && !beforeStraySemicolon)) {
                for (int r = nextMark<'\r'>(d, i, markAhead); r < markAhead; r = nextMark<'\r'>(d, r + 1, markAhead))
                    endLine(r);
                i = markAhead;
                if (i == n)
                    break;
            } else {
                for (; isBlank(d[i].unicode()); ++i)
                    if (d[i].unicode() == '\r')
                        endLine(i);
            }
        }
        const ushort c = d[i].unicode();
        // The text before i as the splits see it: its comments blanked.
        const QChar* blanked = out ? out : d;
        if (c == '"') {
            nameAt = -1;
            const bool stray = (depth > 0 && textless) || i == textEnd || isLoneQuote(blanked, d, i, 0, n);
            const int end = stray ? i : texts.end(i);
            if (stray || isOpenOverStatements(d, i, end, texts.closesItself(i, end)) || closesAgainstWord(d, i, end, n)) {
                i = quoteRunEnd(d, i, n); // strays
                continue;
            }
            textEnd = end;
            m_texts.append(qMakePair(i, end));
            innermost.addOther(c);
            const int textStart = i;
            i = end;
            // The rest of a text a line break cut is read past, as the
            // splits read it (see brokenTextClose).
            const bool cut = !texts.closesItself(textStart, end) && i < n && isLineEnd(d[i].unicode());
            const int close = cut ? brokenTextClose(d, i, n) : -1;
            if (close >= 0) {
                for (int r = nextMark<'\r'>(d, i, close); r < close; r = nextMark<'\r'>(d, r + 1, close))
                    endLine(r);
                i = close;
            }
        } else if (c == '\r') {
            endLine(i);
            ++i;
        } else if (c == '/' && i + 1 < n && d[i + 1].unicode() == '/') {
            const int j = nextMark<'\n', '\r'>(d, i + 2, n);
            takeLineComment(i, j);
            i = j;
        } else if (c == '/' && blockEndAhead && i + 1 < n && d[i + 1].unicode() == '*') {
            const int close = fileText.indexOf(QLatin1String("*/"), i + 2);
            m_charactersVisited += (close < 0 ? n : close + 2) - (i + 2);
            if (close < 0) {
                blockEndAhead = false;
                nameAt = -1;
                innermost.addOther(c);
                ++i;
                continue;
            }
            blankBlockComment(i, close + 2);
            i = close + 2;
        } else if (c == '{' && depth == 0 && i >= strict.reach() && isSectionNameAlone(blanked, nameAt, nameEnd) &&
                   strict.end(nameAt, nameEnd, i) > i) {
            i = takeStrictReading(i);
        } else if (c == '{') {
            const HeadLeftOpen head = headLeftOpenBefore(i);
            if (head.at >= 0) {
                m_missingClosings.append({head.at, depth - head.depth, openings[size_t(head.depth)]});
                while (depth > head.depth) {
                    --depth;
                    openings.pop_back();
                }
                closingAt = -1; // its answer was for the depth left
                innermost.restart();
                // Its "}" moved onto the head ("E2 { }", E2's values after it).
                misplacedClosing = misplacedAfter(i, head.depth);
                m_missingClosings.back().misplaced = misplacedClosing;
                if (depth == 0) {
                    nameAt = head.at;
                    nameEnd = wordEnd(d, head.at, n);
                    if (i >= strict.reach() && strict.end(nameAt, nameEnd, i) > i) {
                        i = takeStrictReading(i);
                        continue;
                    }
                }
            }
            // A section the grammar does not know, inside a known one where
            // no block stands: one statement, by its braces.
            // (Not a command's arguments, nor inside them or an array.)
            const bool nestedSection = head.at < 0 && depth > sectionBlockLevels && !readByBraces() &&
                                       !levels.isCommand(depth) && !levels.isArray(depth) &&
                                       innermost.holdsOneName() && !isStatementBraces(i) &&
                                       !(depth + 1 == kCommandDepth &&
                                         (followsCommandKeyword(blanked, i, 0) || opensNamelessCommand(d, i, n))) &&
                                       braceMayOpen(blanked, d, i, 0, n);
            if (nestedSection) {
                nestedSectionDepth = depth + 1;
                m_nestedSections.append(i);
            }
            const bool afterComma = previousCharPastStray(blanked, i, 0) == ',';
            // A signal's initial value whose "," before it was lost is the
            // array it would be with it (its reader names the loss).
            const bool sizeCommaLost = !afterComma && depth == 1 && signalsSection &&
                                       followsSignalSize(blanked, i, 0) && closesAsInitialValue(d, i, n);
            const bool array = afterComma || sizeCommaLost;
            // A command's keyword opens its arguments, whatever they lost.
            const bool command = depth + 1 == kCommandDepth && followsCommandKeyword(blanked, i, 0);
            const bool opens =
                readByBraces() || command || head.at >= 0 || nestedSection ||
                ((depth > 0 ? !levels.isCommand(depth) && !levels.isArray(depth) &&
                                  // Among a section's statements where no block stands, a
                                  // "{" inside a statement opens an array or nothing
                                  // ("Master: M, 5{ ms"); after one name, the next
                                  // section's, of one never closed.
                                  ((innermost.opens(afterComma) &&
                                    (depth != 1 || afterComma || innermost.holdsOneName() ||
                                     depth <= sectionBlockLevels)) ||
                                   (depth == kCommandDepth - 1 && innermost.isEmpty() && opensNamelessCommand(d, i, n)))
                            : opensSection(d, nameAt, nameEnd)) &&
                 braceMayOpen(blanked, d, i, 0, n)) ||
                // A signal's initial value in braces is one value, whatever its items hold.
                (depth == 1 && afterComma && signalsSection && standsAtInitialValue(blanked, i, 0) &&
                 closesAsInitialValue(d, i, n)) ||
                sizeCommaLost;
            if (opens && depth == 1 && i >= strict.reach() && strict.blockEnd(sectionAt, sectionEnd, i) > i) {
                // A block of a section that does not read whole, itself whole
                // as written: its "}" closes it whatever follows.
                const bool statementBraces = isStatementBraces(i);
                i = takeStrictReading(i);
                if (!statementBraces)
                    startLevel(i);
                continue;
            }
            if (opens)
                levels.open(depth + 1, array, command);
            if (opens && array)
                beforeArray = innermost;
            if (opens && depth++ == 0) {
                openKind = sectionKind(d, nameAt, nameEnd);
                textless = isTextlessSection(openKind);
                signalsSection = openKind == SectionKind::Signals;
                sectionBlockLevels = blockLevels(openKind);
                bracesAlone = openKind == SectionKind::Unknown;
                sectionAt = nameAt;
                sectionEnd = nameEnd;
            }
            if (opens) {
                startLevel(i + 1);
                openings.push_back(i);
                innermost.restart();
            } else {
                if (!levels.isCommand(depth)) // the "}" after it closes the command's arguments
                    innermost.addStrayOpening();
                m_strayMarks.append(i);
            }
            nameAt = -1;
            ++i;
        } else if (c == '}') {
            if (i == misplacedClosing) { // named with the block it belongs to
                m_strayMarks.append(i);
                ++i;
                continue;
            }
            if (innermost.takeStrayOpening()) {
                m_strayMarks.append(i);
                ++i;
                continue;
            }
            if (closingIsStray(i)) {
                // One too many, or the end of a block whose "{" is missing:
                // that block is read up to it.
                const int headEnd = missingOpeningBefore(i, depth);
                const int keywordEnd = headEnd < 0 ? unopenedArgumentsBefore(i) : -1;
                if (headEnd >= 0) {
                    m_missingOpenings.append({headEnd, i});
                    startLevel(i + 1);
                } else if (keywordEnd >= 0) {
                    m_missingOpenings.append({keywordEnd, i, true});
                }
                m_strayMarks.append(i);
                ++i;
                continue;
            }
            if (depth == 1 && unopenedSection >= 0) {
                m_missingOpenings.append({unopenedSection, i});
                unopenedSection = -1;
            }
            // After an array its statement goes on: what it held before
            // still decides what a mark after it is ("C: 16, {1, 2}, ;S").
            const bool array = depth > 0 && levels.isArray(depth);
            // After a statement's braces, the statements of the level go on.
            const bool statementBraces = innermostIsStatements();
            depth = std::max(depth - 1, 0);
            if (depth < nestedSectionDepth)
                nestedSectionDepth = 0;
            if (!openings.empty())
                openings.pop_back();
            if (!statementBraces)
                startLevel(i + 1);
            innermost.restart();
            if (array) {
                innermost = beforeArray;
                innermost.addOther(c);
            }
            nameAt = -1;
            ++i;
        } else if (isNameChar(c)) {
            bool quoted = false;
            const int end = wordEnd(d, i, n, quoted);
            innermost.addWord(!isDigit(c));
            nameEnd = depth == 0 && quoted ? sectionNameEnd(d, i, end, n) : end;
            for (int k = nameEnd; k < end; ++k)
                m_strayMarks.append(k);
            nameAt = depth > 0 || isDigit(c) ? -1 : i;
            i = end;
            // A section's name alone before its statements ("Nodes" before
            // "Master: ...") or before the "}" of an empty one (that no "{"
            // follows, which would rather open it): its "{" is missing, and
            // the section is read up to its "}".
            if (depth == 0 && nameAt >= 0 && nameEnd == end && StrictSection::isSection(d, nameAt, nameEnd) &&
                isSectionNameAlone(blanked, nameAt, nameEnd)) {
                const int next = nextToken(d, end, n);
                const bool closes = next < n && d[next].unicode() == '}';
                const int afterClose = closes ? nextToken(d, next + 1, n) : n;
                const bool emptyBody = closes && !(afterClose < n && d[afterClose].unicode() == '{');
                if (emptyBody || (next < n && isNameChar(d[next].unicode()) && !isDigit(d[next].unicode()))) {
                    levels.open(1, false, false);
                    openKind = sectionKind(d, nameAt, nameEnd);
                    textless = isTextlessSection(openKind);
                    signalsSection = openKind == SectionKind::Signals;
                    sectionBlockLevels = blockLevels(openKind);
                    bracesAlone = false;
                    sectionAt = nameAt;
                    sectionEnd = nameEnd;
                    unopenedSection = end;
                    depth = 1;
                    startLevel(end);
                    openings.push_back(end);
                    innermost.restart();
                    nameAt = -1;
                }
            }
        } else if (c == ';' && !readByBraces() &&
                   (levels.isCommand(depth) ||
                    (levels.isArray(depth) && !standsBetweenItems(blanked, d, i, 0, n)) ||
                    isStraySemicolon(
                        blanked, d, i, tokenAfter(i), 0, n, texts,
                        [&] {
                            return depth > 0 ? innermost.holdsOneName() : isSectionNameAlone(blanked, nameAt, nameEnd);
                        },
                        [&] { return depth > 0 && innermost.assigned(); }, depth <= sectionBlockLevels))) {
            // (A command's arguments hold no ";", nor does an array but
            // inside an item.)
            m_strayMarks.append(i);
            ++i; // read without: the "{" after it opens as if it were not there
        } else {
            if (c == ';') {
                innermost.restart();
                levels.endStatement(depth);
            } else if (!isBlank(c)) {
                innermost.addOther(c);
            }
            if (!isBlank(c))
                nameAt = -1;
            ++i;
        }
    }

    const KnownStrays::Steps strayMarkSteps;
    std::sort(m_missingOpenings.begin(), m_missingOpenings.end(),
              [](const LdfMissingOpening& a, const LdfMissingOpening& b) { return a.headEnd < b.headEnd; });
    m_topLevel =
        splitStatements(m_content, 0, n, LdfBraces::EndStatement, Level::TopLevel, true, &m_texts, &m_strayMarks,
                        &m_strays, &m_wholeLevels, &m_missingOpenings, true, &m_missingClosings, &m_nestedSections);
    // The "}" of a block whose "{" is missing is that block's, not a stray:
    // the block is named instead. So is one that moved onto the next head.
    if (!m_missingOpenings.isEmpty() || !m_missingClosings.isEmpty()) {
        std::vector<int> closes;
        for (const LdfMissingOpening& m : m_missingOpenings)
            closes.push_back(m.close);
        for (const LdfMissingClosing& m : m_missingClosings)
            if (m.misplaced >= 0)
                closes.push_back(m.misplaced);
        std::sort(closes.begin(), closes.end());
        m_strays.erase(std::remove_if(m_strays.begin(), m_strays.end(),
                                      [&](int at) { return std::binary_search(closes.begin(), closes.end(), at); }),
                       m_strays.end());
    }
    m_charactersVisited += n + texts.charactersWalked() + unclosedComments.charactersWalked() + strict.charactersWalked() +
                           strayMarkSteps.taken() + aheadTexts.charactersWalked() + aheadWalked;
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

bool LdfText::readWhole(const LdfStatement& block) const {
    const int open = block.bodyBegin - 1;
    const auto level = std::lower_bound(m_wholeLevels.begin(), m_wholeLevels.end(), std::make_pair(open, -1));
    return block.isBlock() && level != m_wholeLevels.end() && level->first == open && level->second == block.bodyEnd;
}

QVector<LdfStatement> LdfText::statements(const LdfStatement& block, LdfBraces braces) const {
    if (!block.isBlock())
        return QVector<LdfStatement>();
    const UnclosedComments::Scope unclosedComments;
    const KnownStrays::Steps strayMarkSteps;
    // A section's statements are those of its kind; a block inside one may
    // hold names alone (configurable_frames, an encoding's "bcd_value").
    const auto section = std::lower_bound(m_topLevel.begin(), m_topLevel.end(), block.begin,
                                          [](const LdfStatement& s, int at) { return s.begin < at; });
    const bool namesAlone = section == m_topLevel.end() || section->bodyBegin != block.bodyBegin ||
                            holdsNamesAlone(sectionKind(block.head.constData(), 0, block.head.size()));
    QVector<LdfStatement> result = splitStatements(m_content, block.bodyBegin, block.bodyEnd, braces, Level::Block,
                                                   block.textsInBody, &m_texts, &m_strayMarks, nullptr, &m_wholeLevels,
                                                   &m_missingOpenings, namesAlone, &m_missingClosings, &m_nestedSections);
    m_charactersVisited +=
        block.bodyEnd - block.bodyBegin + unclosedComments.charactersWalked() + strayMarkSteps.taken();
    return result;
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
    const UnclosedComments::Scope unclosedComments;
    return splitStatements(text, from, to, braces, Level::Block, true, nullptr, nullptr);
}

QString LdfText::normalised(const QString& text, int from, int to) {
    const UnclosedComments::Scope unclosedComments;
    return normalisedHead(text, from, to, true, nullptr);
}

QStringList LdfText::fields(const QString& text) {
    const QChar* d = text.constData();
    const int n = text.size();
    TextEnds texts(d, n);
    QStringList result;
    result.reserve(8); // the entries read hold up to six fields: one allocation
    // [from, to) trimmed as QString::trimmed() trims, copied once.
    auto add = [&](int from, int to) {
        while (from < to && d[from].isSpace())
            ++from;
        while (to > from && d[to - 1].isSpace())
            --to;
        result << text.mid(from, to - from);
    };
    int start = 0;
    int i = 0;
    while (i < n) {
        const ushort c = d[i].unicode();
        if (c == '"') {
            i = texts.end(i);
        } else if (c == ',') {
            add(start, i);
            start = ++i;
        } else {
            ++i;
        }
    }
    add(start, n);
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

int LdfText::lineOf(int position) const {
    if (!m_lineBreaksIndexed) {
        for (int i = 0; i < m_content.size(); ++i)
            if (m_content.at(i) == QLatin1Char('\n'))
                m_lineBreaks.push_back(i);
        m_lineBreaksIndexed = true;
    }
    return int(std::lower_bound(m_lineBreaks.begin(), m_lineBreaks.end(), position) - m_lineBreaks.begin()) + 1;
}

} // namespace Common

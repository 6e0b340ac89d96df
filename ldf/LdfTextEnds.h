#pragma once
// Part of LdfText's scan: where each quoted text ends.
// Private to ldf/.

#include "ldf/LdfCharKinds.h"

#include <QChar>
#include <QPair>
#include <QVector>

#include <algorithm>
#include <vector>

namespace Common::ldfscan {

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
    bool isFollower(int at) const;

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
    bool wholeAfter(int from, Fit fit);
    bool wholeFrom(int& k, Fit fit) const;

    // Decides every text that may open in [from, the end of its line).
    void decideLine(int from);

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

} // namespace Common::ldfscan

#pragma once
// The steps over words, blanks, quotes and comments that LdfText's scan
// and its rules for stray marks take.
// Included by LdfText.cpp alone: its functions are static, as they were
// there (see the note in LdfText.cpp).

#include "ldf/LdfCharKinds.h"
#include "ldf/LdfUnclosedComments.h"

#include <QChar>

namespace Common::ldfscan {

static int skipBlanks(const QChar* d, int at, int to) {
    while (at < to && isBlank(d[at].unicode()))
        ++at;
    return at;
}

// Just past the last token in [from, to).
static int lastTokenEnd(const QChar* d, int from, int to) {
    while (to > from && isBlank(d[to - 1].unicode()))
        --to;
    return to;
}

// A walk that skipped to a quote glued to a word goes back to that word's
// start (no further than `from`, where it began), so the word is read whole,
// its quote part of it, as a walk token by token reads it.
static int startOfWordHolding(const QChar* d, int at, int from) {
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
static int wordEnd(const QChar* d, int at, int to) {
    int i = at + 1;
    while (i < to && (isInWord(d[i].unicode()) || d[i].unicode() == '"'))
        ++i;
    return i;
}

// wordEnd, telling also whether a quote stands in the word after its first
// character: the split asks it of every word, and few hold one.
static int wordEnd(const QChar* d, int at, int to, bool& holdsQuote) {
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

static int quoteRunEnd(const QChar* d, int at, int to) {
    while (at < to && d[at].unicode() == '"')
        ++at;
    return at;
}

// The first token at or after `at` on its line, comments read as blanks (a
// "//" runs to the line's end): its index, or the line's end (or `to`). The
// scan asks it of the file as written and the splits of its copy with the
// comments blanked: both get the same answer.
static int nextTokenOnLine(const QChar* d, int at, int to) {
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
static int nextToken(const QChar* d, int at, int to) {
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
static ushort previousTokenChar(const QChar* d, int at, int from) {
    while (at > from && isBlank(d[at - 1].unicode()))
        --at;
    return at > from ? d[at - 1].unicode() : 0;
}

// Where the token before `at` begins (its word's first character, or the
// mark), or -1 with none from `from` on. Asked of a text with its comments
// blanked.
static int previousTokenAt(const QChar* d, int at, int from) {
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

} // namespace Common::ldfscan

#pragma once
// The rules by which LdfText's scan tells a "{", "}", ";" or quote that
// stands where the grammar puts none (a stray, read without) from one that
// opens or ends what the grammar says there. The first pass over the file
// and the splits of its text ask them alike.
// Included by LdfText.cpp alone: its functions are static, as they were
// there (see the note in LdfText.cpp).

#include "ldf/LdfGrammarWords.h"
#include "ldf/LdfTextEnds.h"
#include "ldf/LdfTokenWalks.h"

#include <QString>

#include <algorithm>

namespace Common::ldfscan {

// Whether the quote at `at` stands alone after a word or a text and before
// ";", "}", a comment or its line's end. The grammar puts a text only after
// "=" or ",", so no text opens there: the quote is a stray, read without.
// `before` holds the text up to `at` with its comments blanked, `after` the
// text from `at` on (comments blanked or not).
static bool isLoneQuote(const QChar* before, const QChar* after, int at, int from, int to) {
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
static bool closesAgainstWord(const QChar* d, int at, int end, int to) {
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
static int brokenTextClose(const QChar* d, int lineEnd, int to) {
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
static bool isOpenOverStatements(const QChar* d, int at, int end, bool closesItself) {
    if (closesItself || at + 1 >= end || !isNameChar(d[at + 1].unicode()))
        return false;
    return std::find_if(d + at + 1, d + end, [](QChar c) { return c == QLatin1Char(';') || c == QLatin1Char('{'); }) !=
           d + end;
}

// Whether the token before `at` is a schedule entry's "delay", or a number
// after it or after "=" (a delay's or an attribute's value): a value, which
// the grammar never follows with a "{" or a ";" before its unit.
static bool followsValue(const QChar* d, int at, int from) {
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
static ushort previousCharPastStray(const QChar* d, int at, int from) {
    const ushort previous = previousTokenChar(d, at, from);
    if (previous != '{' && previous != '"' && previous != '}' && previous != ';')
        return previous;
    while (at > from && isBlank(d[at - 1].unicode()))
        --at;
    return previousTokenChar(d, at - 1, from);
}

// Whether the number at `at` is one: a sign, then digits with a fraction,
// or "0x" and hexadecimal digits; never a name that begins with a digit.
static bool isNumberAt(const QChar* d, int at, int to) {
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

// Whether the quote at `quote`, on the line of the mark at `at`, opens a
// value's text: one that closes with a quote, as `texts` reads it, before a
// ";" or ",". (A quote glued to a name opens none: "\"E2 {".)
static bool isValueTextAt(const QChar* d, int at, int quote, int to, TextEnds& texts) {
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
static bool readsAsArray(const QChar* d, int at, int to) {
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
static bool opensSignalBefore(const QChar* d, int size, int from) {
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
static bool standsAtInitialValue(const QChar* d, int at, int from) {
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
static bool followsSignalSize(const QChar* d, int at, int from) {
    const int size = previousTokenAt(d, at, from);
    return size >= 0 && isDigit(d[size].unicode()) && opensSignalBefore(d, size, from);
}

// Whether the "{" at `at`, where a signal's initial value stands, opens its
// array whatever its items hold ("{1, 2 3}", "{1; 2, 3}", "{1, 0x 2, 3}"):
// a "}" closes it, a "," or ";" after that, before any other "{" and
// before a ";" that ends the statement (one no item follows). The array is
// then one value, which costs at most itself: its reader names an item that
// does not read, and the publisher after it stands.
static bool closesAsInitialValue(const QChar* d, int at, int to) {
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
static bool standsBetweenItems(const QChar* before, const QChar* after, int at, int from, int to) {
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
static bool braceMayOpen(const QChar* before, const QChar* after, int at, int from, int to) {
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
static bool opensNamelessCommand(const QChar* d, int at, int to) {
    const int close = nextMark<';', '{', '}', '"'>(d, at + 1, to);
    return close < to && d[close].unicode() == '}' && isWordAt(d, nextToken(d, close + 1, to), to, QLatin1String("delay"));
}

// Whether the statement before the ";" at `at` is an encoding's value short
// of the numbers its grammar gives before any text: a physical range's
// four, a logical value's one ("physical_value, 0, 200, 1"). Asked only
// where a "," follows the ";".
static bool isValueShortOfFields(const QChar* d, int at, int from) {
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
static bool isStrayClosing(const QChar* d, int at, int from, int to, TextEnds& texts, bool closesArray,
                           bool heldStatements, bool closesCommand = false) {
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
static bool isInBlockHead(const QChar* d, int at, int from, int to) {
    if (!(at > from && isInWord(d[at - 1].unicode())))
        return false;
    const int next = nextTokenOnLine(d, at + 1, to);
    return next < to && d[next].unicode() == '{';
}

// Whether the word before `at` is a schedule command's keyword.
static bool followsCommandKeyword(const QChar* d, int at, int from) {
    const int word = previousTokenAt(d, at, from);
    return word >= 0 && isCommandKeyword(d, word, at);
}

// Whether the token before `at` is such a keyword (see isValueKeyword), its
// statement's first token ("LIN_speed; = 19.2 kbps", "configured_NAD; = 0x01").
static bool isValueKeywordAlone(const QChar* d, int at, int from) {
    const int keyword = previousTokenAt(d, at, from);
    if (keyword < 0 || !isValueKeyword(d, keyword, at))
        return false;
    const ushort previous = previousTokenChar(d, keyword, from);
    return previous == 0 || previous == ';' || previous == '{' || previous == '}';
}

// Whether the statement before `at` is "Name: value", a diagnostic frame's
// head ("SlaveResp: 0x3d"), or a frame's ("F: 0x10, M, 2"): looked at
// backwards over its tokens, at most seven. Where its name begins, else -1.
static int namedValueHeadAt(const QChar* d, int at, int from) {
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

static bool isNamedValueHead(const QChar* d, int at, int from) { return namedValueHeadAt(d, at, from) >= 0; }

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
static bool followsOneNameOnly(const QChar* d, int next, int to) {
    if (next >= to)
        return false;
    const ushort c = d[next].unicode();
    return c == '{' || c == ',' || c == ':' || c == '=' || isWordAt(d, next, to, QLatin1String("delay"));
}

// Whether a ";" at `at` stands between a number and a unit on its line
// ("5; ms", "24 ;bits"): it may be stray as the statement before it decides
// (see isStraySemicolon), so a walk counts that statement's tokens.
static bool cutsNumberFromUnit(const QChar* before, const QChar* after, int at, int to) {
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
static bool followsMark(const QChar* d, int at, int from) {
    const ushort last = previousTokenChar(d, at, from);
    return last == ',' || last == ':' || last == '=';
}

} // namespace Common::ldfscan

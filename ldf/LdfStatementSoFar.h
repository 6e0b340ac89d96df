#pragma once
// Part of LdfText's scan: whether a name begins the next statement, its
// ";" missing.
// Included by LdfText.cpp alone: its functions are static, as they were
// there (see the note in LdfText.cpp).

#include "ldf/LdfGrammarWords.h"

#include <QString>

namespace Common::ldfscan {

// Whether only blanks and a line break stand between the token before `at`
// and `at` (a token stands before it).
static bool startsLine(const QChar* d, int at) {
    for (int k = at - 1; isBlank(d[k].unicode()); --k)
        if (d[k].unicode() == '\n')
            return true;
    return false;
}

// Whether the word at `at` is the keyword of an encoding's value of numbers.
static bool isEncodingValueKeyword(const QChar* d, int at, int to) {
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

} // namespace Common::ldfscan

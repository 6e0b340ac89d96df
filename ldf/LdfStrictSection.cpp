/*
 * Recursive descent over one token of lookahead: a name picks a grammar statement, and that
 * statement is repeated until its level's "}". Both entry points look up the section's kind, reset
 * the reading state through start(), and run read(), which also checks what follows the closing
 * brace. The statement methods consume tokens through take() and its relatives, which call
 * advance() on a match and leave the token alone otherwise. A statement that returns false does
 * not rewind; it ends the whole reading with -1. Levels, comments and texts are gathered on the
 * way.
 */
#include "ldf/LdfStrictSection.h"

namespace Common::ldfscan {

int StrictSection::end(int nameAt, int nameEnd, int open) {
    m_end = -1;
    const Kind kind = kindOf(nameAt, nameEnd);
    // Tested before start(), so statementOf() cannot hand body() a null member pointer. The lists
    // of the previous reading stay as they were.
    if (kind == Kind::Unknown)
        return -1;
    start(kind, open);
    return read(statementOf(kind), open, [this] {
        // Kind 0 also stands for a character without a place, so the position decides: at m_n or
        // beyond it is the end of the data.
        return m_token.kind == 0 ? m_token.at >= m_n
                                 : m_token.kind == 'w' && (kindOf(m_token.at, m_token.end) != Kind::Unknown ||
                                                           isHeaderKeyword(m_d, m_token.at, m_token.end));
    });
}

int StrictSection::blockEnd(int nameAt, int nameEnd, int open) {
    m_end = -1;
    const Kind kind = kindOf(nameAt, nameEnd);
    const Statement statement = blockStatementOf(kind);
    if (!statement)
        return -1;
    start(kind, open);
    return read(statement, open, [this, kind] {
        if (m_token.kind != 'w')
            return m_token.kind == '}';
        // Asked before advance(), which replaces the token. A composite block is followed by the
        // word itself, the others by a name and then its mark, as in "F2 :" or "T2 {".
        const bool configuration = isWord(QLatin1String("configuration"));
        advance();
        return kind == Kind::Composite ? configuration : m_token.kind == (kind == Kind::Frames ? ':' : '{');
    });
}

void StrictSection::start(Kind kind, int open) {
    // Set before the advance() below, as the first token may already be a quote.
    m_textsOpen = !isTextlessSection(kind);
    m_lineComments.clear();
    m_blockComments.clear();
    m_textSpans.clear();
    // A placeholder for the "{": advance() continues from a token's end, here open + 1. The brace
    // itself is entered as level 0, its "}" still -1.
    m_token = {0, open, open + 1};
    m_levels.assign(1, {open, -1});
    m_open.assign(1, 0);
    advance();
}

StrictSection::Statement StrictSection::blockStatementOf(Kind kind) {
    switch (kind) {
    case Kind::Frames: return &StrictSection::placedSignal;
    case Kind::NodeAttributes: return &StrictSection::nodeAttribute;
    case Kind::ScheduleTables: return &StrictSection::scheduleEntry;
    case Kind::Encodings: return &StrictSection::encodingValue;
    case Kind::Composite: return &StrictSection::compositeNode;
    default: return nullptr;
    }
}

StrictSection::Statement StrictSection::statementOf(Kind kind) {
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

void StrictSection::advance() {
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
        // Stays 0, and so fails the reading, where the section has no texts or the quote does not
        // close itself.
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
    // Zero width, so a further advance() stays at the same place.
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

// For "Master: M, 5 ms;" items() takes "5 ms" as one item, since an item may be a run of words.
bool StrictSection::colonList() { return take('w') && take(':') && items() && take(';'); }

bool StrictSection::signal() { return take('w') && take(':') && items(true) && take(';'); }

bool StrictSection::frame() {
    return take('w') && take(':') && items() && takeOpening() && body(&StrictSection::placedSignal);
}

// Shared by frame() and blockStatementOf(), so a frame read alone meets the same rule as within
// its section.
bool StrictSection::placedSignal() { return take('w') && take(',') && take('w') && take(';'); }

bool StrictSection::nodeBlock() { return take('w') && takeOpening() && body(&StrictSection::nodeAttribute); }

bool StrictSection::nodeAttribute() {
    // A failed takeWord() consumes nothing, so the plain "name = items;" form starts from the same
    // token.
    if (takeWord(QLatin1String("configurable_frames")))
        return takeOpening() && body(&StrictSection::configurableFrame);
    return take('w') && take('=') && items() && take(';');
}

bool StrictSection::configurableFrame() { return take('w') && (take(';') || (take('=') && take('w') && take(';'))); }

bool StrictSection::table() { return take('w') && takeOpening() && body(&StrictSection::scheduleEntry); }

bool StrictSection::scheduleEntry() {
    if (m_token.kind != 'w')
        return false;
    // Must be known before advance() moves off the name. Braces are accepted after a command
    // alone, empty or with names: "AssignNAD { S } delay 10 ms;" passes, "F { S } delay 10 ms;"
    // does not.
    const bool command = isCommandKeyword(m_d, m_token.at, m_token.end);
    advance();
    if (takeOpening() && !(command && (takeClosing() || (words() && takeClosing()))))
        return false;
    if (!takeWord(QLatin1String("delay")) || !take('w'))
        return false;
    // The result is ignored: "10 ms" is two words, "10ms" was taken whole above.
    take('w'); // its unit, unless glued to the number
    return take(';');
}

bool StrictSection::encoding() { return take('w') && takeOpening() && body(&StrictSection::encodingValue); }

bool StrictSection::encodingValue() {
    if (takeWord(QLatin1String("logical_value")) || takeWord(QLatin1String("physical_value")))
        return take(',') && items() && take(';');
    return (takeWord(QLatin1String("bcd_value")) || takeWord(QLatin1String("ascii_value"))) && take(';');
}

bool StrictSection::configuration() {
    return takeWord(QLatin1String("configuration")) && take('w') && takeOpening() && body(&StrictSection::compositeNode);
}

bool StrictSection::compositeNode() {
    if (!take('w'))
        return false;
    // Without braces, "S;" and "S, A, B;" both pass, but a comma must be followed by names.
    if (!takeOpening())
        return (!take(',') || words()) && take(';');
    if (takeClosing())
        return true;
    if (!words())
        return false;
    // Optional, so "{ S1, S2 }" and "{ S1, S2; }" both read.
    take(';');
    return takeClosing();
}

bool StrictSection::identifiers() { return words() && take(';'); }

} // namespace Common::ldfscan

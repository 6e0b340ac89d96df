#include "ldf/LdfText.h"

#include "ldf/LdfBraceOpenings.h"
#include "ldf/LdfKnownStrays.h"
#include "ldf/LdfLevelKinds.h"
#include "ldf/LdfStatementSoFar.h"
#include "ldf/LdfStrayMarks.h"
#include "ldf/LdfStrictSection.h"

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace Common {

// The parts of the scan stand beside this file (namespace ldfscan), each
// named for what it answers:
//   LdfCharKinds.h        what a character is to a walk; where the next of a few stands
//   LdfGrammarWords.h     whether a word of the grammar stands at a place; what a section's name says
//   LdfUnclosedComments.h which "/*" no "*/" closes
//   LdfTokenWalks.h       where the token before or after a place stands
//   LdfTextEnds.h         where each quoted text ends
//   LdfStrayMarks.h       whether a "{", "}", ";" or quote stands where the grammar puts none
//   LdfLevelKinds.h       what each open level of braces is
//   LdfBraceOpenings.h    whether a "{" opens a level
//   LdfStatementSoFar.h   whether a name begins the next statement, its ";" missing
//   LdfKnownStrays.h      which marks the first pass found stray, for the splits
//   LdfStrictSection.h    whether a section reads whole as the grammar writes it
// The headers only this file includes hold its former helpers as static
// functions, as its unnamed namespace held them: declared inline, the
// compiler would weigh them otherwise, and a load would cost about 1 %
// more instructions.

using namespace ldfscan;

namespace {

// Schedule commands stand in a table of Schedule_tables: a level of depth 1
// or 2 in the file is a section's or a block's, never a command's.
constexpr int kCommandDepth = 3;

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
            // (No walk passes where such levels end: a command's arguments
            // end inside their entry, before its "delay".)
            const int levelsEnd = closing && closing != closingsEnd && closing->arguments ? closing->at : to;
            if (depth > 0 && innermost.decided()) {
                const int skipFrom = i;
                i = nextMark<'"', '{', '}', ';'>(d, i, levelsEnd);
                if (i == to)
                    break;
                if (i == levelsEnd)
                    continue;
                i = startOfWordHolding(d, i, skipFrom);
            } else if (depth > 0) {
                // Undecided, the tokens matter only to a "{" or a quote ahead:
                // a ';' or '}' first starts the count again without them.
                if (markAhead < i)
                    markAhead = nextMark<'"', '{', '}', ';'>(d, i, to);
                if (markAhead > levelsEnd) {
                    i = levelsEnd;
                    continue;
                }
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

// The width of the blanks before `at` on its line, a tab to the next
// multiple of 8; -1 where something else stands before it there.
int indentOf(const QChar* d, int at) {
    int from = at;
    while (from > 0 && (d[from - 1].unicode() == ' ' || d[from - 1].unicode() == '\t'))
        --from;
    if (from > 0 && d[from - 1].unicode() != '\n' && d[from - 1].unicode() != '\r')
        return -1;
    int width = 0;
    for (int k = from; k < at; ++k)
        width = d[k].unicode() == '\t' ? (width / 8 + 1) * 8 : width + 1;
    return width;
}

// The width of the blanks that begin the line holding `at`.
int lineIndentAt(const QChar* d, int at, int n) {
    int from = at;
    while (from > 0 && d[from - 1].unicode() != '\n' && d[from - 1].unicode() != '\r')
        --from;
    int first = from;
    while (first < n && (d[first].unicode() == ' ' || d[first].unicode() == '\t'))
        ++first;
    return indentOf(d, first);
}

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
    int framesLevel = -1, framesWalked = -1, framesLast = -1; // see the node's frames below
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
        // The last configurable_frames of the node, if it begins a statement.
        // Kept: the next "}" of the node walks back only to where this walk
        // began ("ST_min = 0 ms;}}}" asks at each).
        const QLatin1String frames("configurable_frames");
        const int limit = at - frames.size();
        if (framesLevel != levelStart[2] || framesWalked > limit) {
            framesLevel = levelStart[2];
            framesWalked = levelStart[2] - 1;
            framesLast = -1;
        }
        for (int k = limit; k > framesWalked; --k) {
            ++aheadWalked;
            if (isWordAt(d, k, at, frames) && !(k > 0 && isNameChar(d[k - 1].unicode()))) {
                framesLast = k;
                break;
            }
        }
        framesWalked = std::max(framesWalked, limit);
        if (framesLast < 0)
            return -1;
        const int k = framesLast;
        const ushort before = previousTokenChar(out ? out : d, k, levelStart[2]);
        const int first = nextToken(d, k + frames.size(), at);
        return (before == 0 || before == ';') && first < at && isNameChar(d[first].unicode()) ? k + frames.size() : -1;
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
    // A command's arguments whose "}" is missing ("AssignNAD { S delay 10
    // ms;"): they never hold "delay" and its number, so they end before the
    // "delay" of their entry where it stands before any brace or ";". Its
    // position, else -1. The walk stops at the first brace or ";", so no
    // stretch of a table is walked twice.
    auto unclosedArgumentsEnd = [&](int open) {
        const QLatin1String delay("delay");
        for (int k = open + 1; k < n;) {
            const int mark = nextMark<'{', '}', ';', '/', 'd'>(d, k, n);
            aheadWalked += mark - k;
            k = mark;
            if (k >= n)
                return -1;
            const ushort c = d[k].unicode();
            if (c == '{' || c == '}' || c == ';')
                return -1;
            if (c == '/' && k + 1 < n && d[k + 1].unicode() == '/') {
                k = nextMark<'\n', '\r'>(d, k, n);
            } else if (c == '/' && k + 1 < n && d[k + 1].unicode() == '*') {
                const int close = UnclosedComments::closeAfter(d, k + 2, n);
                if (close < 0)
                    return -1;
                k = close;
            } else if (c == 'd' && isBlank(d[k - 1].unicode()) && isWordAt(d, k, wordEnd(d, k, n), delay)) {
                // A "delay" before its number: an argument is never one.
                const int value = nextToken(d, k + delay.size(), n);
                if (value < n && (isDigit(d[value].unicode()) || d[value].unicode() == '.'))
                    return k;
                ++k;
            } else {
                ++k;
            }
        }
        return -1;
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
    // The next "{" or "}" from `k` on for the walks by braces alone (`n`
    // where none is left), past texts and comments. A text as the scan
    // reads one: not against a word, nor left open over a "{" or ";"
    // ("\"Signal_groups {").
    auto nextBraceAt = [&](int k) {
        while (k < n) {
            const int mark = nextMark<'{', '}', '"', '/'>(d, k, n);
            aheadWalked += mark - k;
            k = mark;
            if (k >= n)
                break;
            const ushort c = d[k].unicode();
            if (c == '{' || c == '}')
                return k;
            if (c == '"') {
                const int end = aheadTexts.end(k);
                const bool text = !(k > 0 && isInWord(d[k - 1].unicode())) &&
                                  !isOpenOverStatements(d, k, end, aheadTexts.closesItself(k, end)) &&
                                  !closesAgainstWord(d, k, end, n);
                k = text ? end : quoteRunEnd(d, k, n);
            } else if (k + 1 < n && d[k + 1].unicode() == '/') {
                k = nextMark<'\n', '\r'>(d, k, n);
            } else if (k + 1 < n && d[k + 1].unicode() == '*') {
                const int close = UnclosedComments::closeAfter(d, k + 2, n);
                k = close < 0 ? k + 1 : close;
            } else {
                ++k; // a "/" alone
            }
        }
        return n;
    };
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
        for (k = nextBraceAt(from); k < n; k = nextBraceAt(k)) {
            const ushort c = d[k].unicode();
            if (c == '{') {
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
            }
        }
        return answer(false);
    };
    // Whether the "}" at `at` stands inside a statement (see isStrayClosing),
    // asked where the walk meets it and where it looks ahead to it: the
    // level it would close is the same at both, so the answer is kept.
    int closingAt = -1;
    bool closingStray = false;
    bool closingBeforeItem = false; // and whether a statement of its level follows it
    // The token after the "}"s right after the one at `at` in a node
    // ("ST_min = 0 ms;}}" before "configurable_frames {"): kept for the run,
    // so its "}"s walk it once.
    int closingRunFrom = -1, closingRunNext = -1;
    auto tokenAfterClosingRun = [&](int at) {
        if (at >= closingRunFrom && at < closingRunNext)
            return closingRunNext;
        int k = nextToken(d, at + 1, n);
        while (k < n && d[k].unicode() == '}')
            k = nextToken(d, k + 1, n);
        aheadWalked += std::min(k, n) - at;
        closingRunFrom = at;
        closingRunNext = k;
        return k;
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
        // A node's configurable frames after several "}"s: each is one too
        // many, as one alone is (below).
        if (depth == 2 && openKind == SectionKind::NodeAttributes) {
            const int after = tokenAfterClosingRun(at);
            const int afterEnd = after < n ? wordEnd(d, after, n) : n;
            if (after < n && isWordAt(d, after, afterEnd, QLatin1String("configurable_frames"))) {
                const int then = nextToken(d, afterEnd, n);
                if (then < n && d[then].unicode() == '{')
                    return -1;
            }
        }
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
        if (beginsHeadAt(next, depth == 1 ? 0 : 1))
            return 1;
        // (Not ";": a block's head may have gained one, "E2; {".) In a
        // table, an entry: "F delay", "AssignNAD {".
        const bool entry = depth == 2 && (isWordAt(d, after, n, QLatin1String("delay")) ||
                                          (c == '{' && isCommandKeyword(d, next, end)));
        const bool statement = c == ',' || c == ':' || (c == '=' && depth == 2) || entry;
        return statement && !isHeaderKeyword(d, next, end) ? -1 : 0;
    };
    // The arguments of the entry being read that were left open before its
    // "delay" (their entry in m_missingClosings), else -1: a "}" of that
    // entry after them is theirs, moved.
    int argumentsLeftOpen = -1;
    // Whether the "}" at `at` stands between a statement's last word (or
    // text) and its ";" ("P2_min = 50 ms };", "ms" and the "}" alone on the
    // next line, a delay's "15 } ms;"): no level the grammar writes ends
    // there. It is the stray where its level goes on after the ";" (a
    // statement of it follows: not the next head, a "}", nor the end), or
    // where it shares its line with that word and the level's own "}"
    // follows; else it closes its level, as one after a statement that lost
    // its ";" does. The arguments of its entry left open before their
    // "delay" take it as theirs, wherever it stands before the ";".
    auto standsBeforeSemicolon = [&](int at) {
        if (depth < 1 || levels.isArray(depth) || levels.isCommand(depth))
            return false;
        const QChar* blanked = out ? out : d;
        const int last = previousTokenAt(blanked, at, 0);
        aheadWalked += at - std::max(last, 0);
        if (last < 0 || !(isInWord(blanked[last].unicode()) || blanked[last].unicode() == '"' ||
                          blanked[last].unicode() == '%'))
            return false;
        int semicolon = nextToken(d, at + 1, n);
        aheadWalked += semicolon - at;
        if (cutsNumberFromUnit(blanked, d, at, n)) {
            // "15 } ms;": the ";" after the unit, on its line.
            const int unitEnd = d[semicolon].unicode() == '%' ? semicolon + 1 : wordEnd(d, semicolon, n);
            semicolon = nextTokenOnLine(d, unitEnd, n);
            aheadWalked += semicolon - unitEnd;
        }
        if (semicolon >= n || d[semicolon].unicode() != ';')
            return false;
        if (argumentsLeftOpen >= 0)
            return true;
        const int after = tokenAfter(semicolon);
        if (after >= n)
            return false;
        if (d[after].unicode() == '}')
            return nextMark<'\n', '\r'>(blanked, last, at) == at;
        if (!isNameChar(d[after].unicode()) || isDigit(d[after].unicode()) || beginsHeadAt(after, 0))
            return false;
        // A statement of the level, not the next block's head: its ";" (or
        // a text, or an array after ",") comes before any "{" or "}", but a
        // node's configurable_frames or a command's arguments. A head is
        // short: past a few tokens it is a statement.
        const int wordAfter = wordEnd(d, after, n);
        if (isCommandKeyword(d, after, wordAfter) || isWordAt(d, after, wordAfter, QLatin1String("configurable_frames")))
            return true;
        for (int k = wordAfter, tokens = 0; tokens < 12; ++tokens) {
            const int token = nextToken(d, k, n);
            aheadWalked += token - k;
            if (token >= n)
                return false;
            const ushort c = d[token].unicode();
            if (c == ';' || c == '"')
                return true;
            if (c == '{')
                return previousTokenChar(d, token, after) == ',';
            if (c == '}')
                return false;
            k = isInWord(c) ? wordEnd(d, token, n) : token + 1;
            aheadWalked += k - token;
        }
        return true;
    };
    // Whether the "}" at `at` ends a command's arguments that go on after it
    // on its line: more of them, then the "}" that "delay" follows ("{S,} F}
    // delay", "{} S} delay"). That one is theirs, and this one the stray.
    auto argumentsGoOnAfter = [&](int at) {
        if (depth < 1 || !levels.isCommand(depth))
            return false;
        const int first = nextTokenOnLine(d, at + 1, n);
        const int close = nextMark<'{', '}', ';', '"', '/', '\n', '\r'>(d, at + 1, n);
        aheadWalked += close - at;
        return first < close && close < n && d[close].unicode() == '}' &&
               isWordAt(d, nextToken(d, close + 1, n), n, QLatin1String("delay"));
    };
    // Whether the levels open at the "{" at `open` (its own among them) never
    // all close, read by their braces alone (texts and comments as the look
    // of closesTooMuch reads them): a section's name there ends a section
    // left open. The braces from the first "{" asked on are walked once, to
    // the end, and kept: the count after each, and the least count after
    // each, answer every later "{" without a walk. (A "}" is asked too, see
    // closingIsStray: ahead of the scan, but with no "{" between.)
    std::vector<std::pair<int, int>> braceCounts; // each "{" or "}" after the first asked, and the count after it
    std::vector<int> leastAfter;                  // the least count after each of them (past the last: none)
    auto leftOpen = [&](int open, int levelsOpen) {
        if (braceCounts.empty() && leastAfter.empty()) {
            int count = 0;
            for (int k = nextBraceAt(open + 1); k < n; k = nextBraceAt(k + 1)) {
                count += d[k].unicode() == '{' ? 1 : -1;
                braceCounts.emplace_back(k, count);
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
    auto closingIsStray = [&](int at) {
        if (readByBraces())
            return false;
        if (at != closingAt) {
            closingAt = at;
            if (standsBeforeSemicolon(at) || argumentsGoOnAfter(at)) {
                closingStray = true;
                return true;
            }
            const int follows = whatFollowsClosing(at);
            // A command's arguments where its table's "{" is missing.
            const bool commandBraces =
                depth == kCommandDepth - 1 && openKind == SectionKind::ScheduleTables && innermostIsStatements();
            closingBeforeItem = follows < 0;
            // A block's "}" that ends its line after a statement's ";",
            // before a statement of its level, closes the block where, read
            // as one too many, the braces of the file would never all close:
            // its last items moved out after it, to cost themselves. (The
            // count walked after the "}" is, read without it, the count of
            // the levels it leaves open, as after a "{".) A section's stays
            // one too many: what follows it at the top level would cost its
            // last items more than the section left open does.
            const auto endsLineAfterStatement = [&] {
                const int next = nextTokenOnLine(d, at + 1, n);
                return (next >= n || isLineEnd(d[next].unicode())) && previousTokenChar(out ? out : d, at, 0) == ';';
            };
            const bool closesBeforeItems = follows < 0 && depth >= 2 && endsLineAfterStatement() && leftOpen(at, depth);
            closingStray = (follows < 0 && !closesBeforeItems) ||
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
    struct HeadLeftOpen {
        int at = -1;
        int depth = -1;
    };
    // The "}" of the block before the head whose "{" is at `open` (a head of
    // the level at `level`), moved down onto that head ("E2 { }", E2's values
    // after it) or past its first items ("E2 { logical_value, 0, \"off\"; }",
    // E2's other values after it): the first brace after the "{", a "}"
    // right after it or after a ";", then the head's own items (no head of
    // that level). Past items, the head's own "}" may follow instead, where
    // the layout and the braces show it: first on its line, less deep than
    // the first item, and the `levelsOpen` at the "{" (its own among them)
    // all close. Its position, else -1. The walk to the first brace is kept
    // for its "{": the head and the scan ask it again there.
    int misplacedOpen = -1, misplacedBrace = -1;
    auto misplacedAfter = [&](int open, int level, int levelsOpen) {
        if (open != misplacedOpen) {
            misplacedOpen = open;
            misplacedBrace = nextBraceAt(open + 1);
        }
        const int after = misplacedBrace;
        if (after >= n || d[after].unicode() != '}')
            return -1;
        const int before = previousTokenAt(d, after, open + 1);
        if (before >= 0 && d[before].unicode() != ';')
            return -1;
        const int then = nextToken(d, after + 1, n);
        if (then >= n)
            return -1;
        if (isNameChar(d[then].unicode()))
            return beginsHeadAt(then, level) ? -1 : after;
        const int indent = indentOf(d, then);
        const bool ownClosing = before >= 0 && d[then].unicode() == '}' && indent >= 0 &&
                                indent < indentOf(d, nextToken(d, open + 1, n)) && !leftOpen(open, levelsOpen);
        return ownClosing ? after : -1;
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
        // A block's head stands where the block open before it was left so:
        // its "}" moved onto the head, or the braces never all close. Else
        // the name and "{" open a block inside it, one the grammar does not
        // know ("Vendor_x { a = 1; }" in a node, an encoding or a table).
        // A lone name and "{ }" with items after it is an empty block
        // nested in the one open ("Vendor_x { }" among a node's attributes),
        // but where the layout shows the "}" moved down onto the next
        // block's head or past its first items: the name first on its line,
        // and either no deeper than the open block's line, or the items after
        // that "}" deeper than it, or the "}" after it as deep (its own).
        const auto movedOnto = [&](int at) {
            const int closing = misplacedAfter(open, 1, depth + 1);
            const int indent = closing >= 0 ? indentOf(d, at) : -1;
            if (indent < 0)
                return false;
            if (openings.size() > 1 && indent <= lineIndentAt(d, openings[1], n))
                return true;
            const int then = nextToken(d, closing + 1, n);
            const int thenIndent = indentOf(d, then);
            return thenIndent > indent || (then < n && d[then].unicode() == '}' && thenIndent == indent);
        };
        const auto blockHead = [&](int at, bool loneName) {
            const bool moved = loneName ? movedOnto(at) : misplacedAfter(open, 1, depth + 1) >= 0;
            return moved || leftOpen(open, depth + 1) ? HeadLeftOpen{at, 1} : HeadLeftOpen{};
        };
        // A frame's head ends with its length: "F2: 0x11, S, 1 {".
        if (depth == 2 && sectionBlockLevels == 1 && openKind == SectionKind::Frames) {
            const int name = namedValueHeadAt(blanked, open, 0);
            return name >= 0 ? blockHead(name, false) : HeadLeftOpen{};
        }
        const int word = previousTokenAt(blanked, open, 0);
        if (word < 0 || !isNameChar(d[word].unicode()) || isDigit(d[word].unicode()))
            return HeadLeftOpen{};
        const int end = wordEnd(d, word, n);
        const ushort before = previousTokenChar(blanked, word, 0);
        const bool startsStatement = before == ';' || before == '{' || before == '}';
        if (startsStatement && end <= open && StrictSection::isSection(d, word, end))
            return misplacedAfter(open, 0, depth + 1) >= 0 || leftOpen(open, depth + 1) ? HeadLeftOpen{word, 0}
                                                                                        : HeadLeftOpen{};
        // In a node's block, or its configurable frames, a name and "{" but
        // configurable_frames' is the next node's head.
        if (openKind == SectionKind::NodeAttributes && (depth == 2 || depth == 3))
            return startsStatement && end <= open && !isNodeAttributeKeyword(d, word, end) ? blockHead(word, true)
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
        return head ? blockHead(word, true) : HeadLeftOpen{};
    };
    int misplacedClosing = -1; // the "}" right after such a head's "{", its items after it
    // A section's "}" read as one too many, a statement of the section after
    // it: where the section is then left open, it is the section's own, moved
    // up past its last items, and named with the section (see below).
    int sectionClosingBeforeItems = -1;
    int namedWithSection = -1;
    int argumentsEnd = -1;     // the "delay" before which a command's arguments left open end
    int i = 0;
    while (i < n) {
        // Inside a section no name counts once what a "{" there would do is
        // decided, and only these may change the text or that decision.
        if (depth > 0 && innermost.decided()) {
            const int skipFrom = i;
            const int to = argumentsEnd > i ? argumentsEnd : n;
            i = nextMark<'"', '{', '}', ';', '/', '\r'>(d, i, to);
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
            if (argumentsEnd > i && markAhead > argumentsEnd) {
                // Nothing but words and blanks up to the end of the arguments.
                for (int r = nextMark<'\r'>(d, i, argumentsEnd); r < argumentsEnd;
                     r = nextMark<'\r'>(d, r + 1, argumentsEnd))
                    endLine(r);
                i = argumentsEnd;
            } else if (markAhead == n ||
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
        if (argumentsEnd >= 0 && i >= argumentsEnd) {
            // The arguments end here; their entry goes on with its "delay".
            argumentsEnd = -1;
            --depth;
            openings.pop_back();
            closingAt = -1;
            innermost.restart();
            continue;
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
                const int levelsOpen = depth + 1; // at the head's "{", its own among them
                m_missingClosings.append({head.at, depth - head.depth, openings[size_t(head.depth)]});
                while (depth > head.depth) {
                    --depth;
                    openings.pop_back();
                }
                closingAt = -1; // its answer was for the depth left
                innermost.restart();
                // Its "}" moved onto the head ("E2 { }", E2's values after
                // it) or past its first items: the head's block is then no
                // strict reading's, which would end it there.
                misplacedClosing = misplacedAfter(i, head.depth, levelsOpen);
                m_missingClosings.back().misplaced = misplacedClosing;
                if (misplacedClosing < 0 && head.depth == 0 && sectionClosingBeforeItems > m_missingClosings.back().open)
                    m_missingClosings.back().misplaced = sectionClosingBeforeItems;
                if (depth == 0) {
                    nameAt = head.at;
                    nameEnd = wordEnd(d, head.at, n);
                    if (misplacedClosing < i && i >= strict.reach() && strict.end(nameAt, nameEnd, i) > i) {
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
            if (opens && depth == 1 && misplacedClosing < i && i >= strict.reach() &&
                strict.blockEnd(sectionAt, sectionEnd, i) > i) {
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
                argumentsLeftOpen = -1;
                if (command && openKind == SectionKind::ScheduleTables && !readByBraces()) {
                    argumentsEnd = unclosedArgumentsEnd(i);
                    if (argumentsEnd >= 0) {
                        argumentsLeftOpen = m_missingClosings.size();
                        m_missingClosings.append({argumentsEnd, 1, i, -1, true});
                    }
                }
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
                } else if (argumentsLeftOpen >= 0) {
                    // Their "}", moved past their "delay": named with them.
                    m_missingClosings[argumentsLeftOpen].misplaced = i;
                    argumentsLeftOpen = -1;
                } else if (depth == 1 && closingBeforeItem) {
                    sectionClosingBeforeItems = i;
                }
                m_strayMarks.append(i);
                ++i;
                continue;
            }
            if (depth == 1 && unopenedSection >= 0) {
                m_missingOpenings.append({unopenedSection, i});
                unopenedSection = -1;
            }
            argumentsLeftOpen = -1;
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
                argumentsLeftOpen = -1;
            } else if (!isBlank(c)) {
                innermost.addOther(c);
            }
            if (!isBlank(c))
                nameAt = -1;
            ++i;
        }
    }

    // A section left open at the end: the reader names it.
    if (depth > 0 && !openings.empty() && sectionClosingBeforeItems > openings.front())
        namedWithSection = sectionClosingBeforeItems;
    const KnownStrays::Steps strayMarkSteps;
    std::sort(m_missingOpenings.begin(), m_missingOpenings.end(),
              [](const LdfMissingOpening& a, const LdfMissingOpening& b) { return a.headEnd < b.headEnd; });
    m_topLevel =
        splitStatements(m_content, 0, n, LdfBraces::EndStatement, Level::TopLevel, true, &m_texts, &m_strayMarks,
                        &m_strays, &m_wholeLevels, &m_missingOpenings, true, &m_missingClosings, &m_nestedSections);
    // The "}" of a block whose "{" is missing is that block's, not a stray:
    // the block is named instead. So is one that moved onto the next head,
    // and a section's moved up past its last items.
    if (!m_missingOpenings.isEmpty() || !m_missingClosings.isEmpty() || namedWithSection >= 0) {
        std::vector<int> closes;
        if (namedWithSection >= 0)
            closes.push_back(namedWithSection);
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

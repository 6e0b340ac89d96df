// The forward scan: each statement from its statement word to its end, its
// words copied and its texts read by the reading the weighing chooses, and
// what stands between statements kept as strays. The looks it asks are in
// DbcStatementScannerLooks.cpp and DbcStatementScannerReadsWhole.cpp, the
// walks over characters in DbcStatementScannerWalks.cpp, the weighing of a
// text's readings in DbcStatementScannerWeighing.cpp.

#include "dbc/DbcStatementScanner.h"

#include <algorithm>

#include "dbc/DbcStatementWords.h"
#include "dbc/DbcText.h"

namespace Common {

using namespace DbcScan;

namespace {

bool isNumberWord(const ushort* d, int begin, int end) {
    if (begin < end && d[begin] == '-')
        ++begin;
    if (begin == end)
        return false;
    for (int k = begin; k < end; ++k)
        if (!isDigit(d[k]))
            return false;
    return true;
}

Reading furthest(Reading a, Reading b) {
    return uint8_t(a) >= uint8_t(b) ? a : b;
}

// What the grammar puts after the text number `index` (from 0) of a
// statement; `afterRange` for a signal: its range "[..]" was read.
int followerOf(Kind kind, TextPlaces places, int index, bool afterRange) {
    enum { Any, Semicolon, EnumValue, Description, Unit, StatementEnd, DefinitionName, DefaultName, ValueName };
    switch (kind) {
    case Kind::Comment:
        return Semicolon;
    case Kind::AttributeValue:
        return index == 0 ? ValueName : Semicolon;
    case Kind::AttributeDefault:
        return index == 0 ? DefaultName : Semicolon;
    case Kind::AttributeDefinition:
        return index == 0 ? DefinitionName : EnumValue;
    case Kind::ValueTable:
    case Kind::ValueDescriptions:
        return Description;
    case Kind::Version:
        return StatementEnd;
    default:
        // The statements no section reads follow the grammar of those they
        // name: a relation's value or default ends its statement, as its
        // definition's values and a type's descriptions end theirs.
        switch (places) {
        case TextPlaces::Default:
        case TextPlaces::RelationValue:
            return index == 0 ? Any : Semicolon;
        case TextPlaces::Definition:
            return index == 0 ? Any : EnumValue;
        case TextPlaces::Descriptions:
            return Description;
        default: // a unit (SG_, EV_, SGTYPE_): what follows it up to the statement's end is words
            return afterRange ? Unit : Any;
        }
    }
}

int pastSpace(const QStringRef& text, int i) {
    while (i < text.size() && isSpace(text.at(i).unicode()))
        ++i;
    return i;
}

// How far in a signal statement's words the quote that closes its unit
// written without its opening quote stands from the unit's first character,
// -1: none. The unit's word is the first after the range, where the
// signal's reader takes it: past the first ':', the scaling's "(...)" and
// the range's "[...]" right after it.
int unitUpToQuoteIn(const QStringRef& words) {
    const QStringRef rest = words.mid(3).trimmed();
    const int colon = rest.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return -1;
    const QStringRef definition = rest.mid(colon + 1).trimmed();
    const int scaling = definition.indexOf(QLatin1Char('('));
    const int scalingEnd = scaling < 0 ? -1 : definition.indexOf(QLatin1Char(')'), scaling + 1);
    if (scalingEnd < 0)
        return -1;
    const int range = pastSpace(definition, scalingEnd + 1);
    const int rangeEnd = range < definition.size() && definition.at(range) == QLatin1Char('[')
        ? definition.indexOf(QLatin1Char(']'), range + 1)
        : -1;
    if (rangeEnd < 0)
        return -1;
    const int unitAt = pastSpace(definition, rangeEnd + 1);
    if (unitAt == definition.size() || definition.at(unitAt) == QLatin1Char('"')) // no unit, or a text
        return -1;
    int unitEnd = unitAt;
    while (unitEnd < definition.size() && !isSpace(definition.at(unitEnd).unicode()))
        ++unitEnd;
    // A quote in the unit's word closes it only as that word's last character.
    const int inUnit = definition.mid(unitAt, unitEnd - unitAt).indexOf(QLatin1Char('"'));
    if (inUnit >= 0)
        return unitAt + inUnit == unitEnd - 1 ? inUnit : -1;
    // Else the one quote after it, where that quote ends its word: the
    // receivers follow it.
    const QStringRef after = definition.mid(pastSpace(definition, unitEnd));
    const int quote = after.indexOf(QLatin1Char('"'));
    if (quote < 0 || after.indexOf(QLatin1Char('"'), quote + 1) >= 0)
        return -1;
    const bool endsWord = quote + 1 == after.size() || after.at(quote + 1) == QLatin1Char(' ');
    return endsWord ? after.position() + quote - (definition.position() + unitAt) : -1;
}

} // namespace

QString DbcStatementScanner::standIn(int textIndex) {
    QString text;
    appendStandIn(text, textIndex);
    return text;
}

void DbcStatementScanner::appendStandIn(QString& words, int textIndex) {
    // Written as UTF-16 at once: every text of a file adds one.
    constexpr int kSize = 16;
    QChar standIn[kSize];
    int at = kSize;
    standIn[--at] = QLatin1Char('"');
    do {
        standIn[--at] = QLatin1Char(char('0' + textIndex % 10));
        textIndex /= 10;
    } while (textIndex > 0);
    standIn[--at] = QLatin1Char('"');
    words.append(standIn + at, kSize - at);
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
    takeBuffers();
    // The words are the content less its white space and comments, each text
    // as a stand-in: about its size, so they rarely grow more than once.
    m_words.reserve(m_size + m_size / 16);
    int i = 0;
    while (true) {
        i = skipSpace(i, nullptr, true);
        if (i >= m_size)
            break;
        if (m_data[i] == ';') { // an empty statement holds nothing
            ++i;
            continue;
        }
        i = beginsStatementAt(i) ? scanStatement(i, keywordAt(i)) : scanStray(i);
    }
    // The slots its hash maps looked at: a lookup is work as a walk is.
    m_steps += qint64(hashProbes());
}

DbcStatementScanner::~DbcStatementScanner() {
    keepBuffers();
}

inline bool DbcStatementScanner::wordHolds(int begin, int end, ushort c) {
    const ushort* d = m_data;
    return end - begin <= kNearWord ? std::find(d + begin, d + end, c) != d + end : longWordHolds(begin, end, c);
}

int DbcStatementScanner::scanStatement(int start, int keywordIndex) {
    ScanPoint point;
    point.keywordIndex = keywordIndex;
    point.statement.kind = kKeywords[keywordIndex].kind;
    point.statement.start = start;
    point.statement.firstText = int(m_texts.size());
    point.statement.wordsAt = m_words.size();
    point.i = point.runFrom = point.runTo = start;
    return scanOn(point, nullptr, false);
}

int DbcStatementScanner::scanOn(ScanPoint& point, const Candidate* resume, bool stopAtList) {
    const ushort* d = m_data;
    const int n = m_size;
    const int keywordIndex = point.keywordIndex;
    const Keyword& opener = kKeywords[keywordIndex];
    Statement& statement = point.statement;
    const int start = statement.start;
    QString& words = m_words;
    const bool withoutSemicolon = endsWithoutSemicolon(opener.kind);
    const bool holdsTexts = opener.texts != TextPlaces::None;
    const bool weighing = m_weighDepth > 0; // the weighings below it come back to its depth
    m_quoteInWord = point.quoteInWord;
    // Where the grammar puts a text: by the word's number, the words before it.
    int& word = point.word;
    bool& lastWasText = point.lastWasText;
    bool& afterRange = point.afterRange;
    bool& unitPlacePassed = point.unitPlacePassed;
    bool& enumType = point.enumType;
    bool& numberBefore = point.numberBefore;
    bool& numberWord = point.numberWord;
    int& objectText = point.objectText;
    bool& quotedWordOpen = point.quotedWordOpen;
    int& headerColonWord = point.headerColonWord;
    const auto textAt = [&](int index, bool numberBeforeIt) {
        switch (opener.texts) {
        case TextPlaces::None:
            return false;
        case TextPlaces::First:
            return index == 1;
        case TextPlaces::AfterRange:
            return afterRange && statement.textCount == 0 && !unitPlacePassed;
        case TextPlaces::Comment:
            return index == 1 || index == objectText;
        case TextPlaces::Definition:
            return index == 1 || (index == 2 && objectText >= 0) || enumType;
        case TextPlaces::Default:
            return index == 1 || index == 2;
        case TextPlaces::Value:
            return index == 1 || index == (objectText >= 0 ? objectText : 2);
        case TextPlaces::RelationValue: // the value's place follows from the relation word
            return index == 1 || (objectText >= 0 ? index == objectText : index >= 4);
        case TextPlaces::Descriptions:
            return index >= 2 && numberBeforeIt;
        }
        return false;
    };
    // Whether the grammar puts a text right after the last text read: an
    // attribute's name, then its value.
    const auto textFollowsText = [&] {
        return statement.textCount == 1 && (opener.texts == TextPlaces::Default || opener.texts == TextPlaces::Value);
    };
    int& count = point.count;
    int& i = point.i;
    int& next = point.next;
    // Words one blank apart are copied as one run of the content.
    int& runFrom = point.runFrom;
    int& runTo = point.runTo;
    // A step a character copied, as each scan that weighs a reading copies
    // its statement's words again.
    const auto flushRun = [&] {
        words.append(reinterpret_cast<const QChar*>(d + runFrom), runTo - runFrom);
        m_steps += runTo - runFrom;
        runFrom = runTo = i;
    };
    // Adds the content [i, end) as written, after a blank when one stood
    // before it.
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
    // Whether a ':' stands in the statement's words so far: those copied and
    // the run not copied yet.
    const auto colonRead = [&] {
        return QStringRef(&words, statement.wordsAt, words.size() - statement.wordsAt).contains(QLatin1Char(':'))
            || std::find(d + runFrom, d + runTo, ushort(':')) != d + runTo;
    };
    // A scan made to weigh a reading may come, from many statements, to the
    // same words where no text can open any more (a long list of names):
    // how the statement ends from there is kept by where and in what state.
    std::vector<int64_t> tailKeys;
    bool resuming = resume != nullptr; // at the list's text the point stopped at
    // Whether costFrom scans this statement, from its start: then a rest
    // past a comment or a line break may be taken (see takeRestPastComment).
    const bool restsKept = start == m_restInScan.start && resume == nullptr && count == 0;
    while (true) {
        bool lineBreak = false, spaceBefore = false, skippedMore = false;
        bool newWord = false, gluedText = false, text = false;
        ushort c = '"';
        int wordEnd = i, quotedWordEnd = -1;
        if (resuming) {
            text = true;
            spaceBefore = point.spaceBeforeText;
            gluedText = point.textGlued;
        } else {
            bool pastComment = false;
            if (count > 0) {
                // Most words stand one blank apart.
                const bool oneBlank = i + 1 < n && d[i] == ' ' && d[i + 1] > ' ' && d[i + 1] != '/';
                int after = i + 1;
                if (!oneBlank) {
                    const size_t commentsBefore = m_blockComments.size();
                    after = skipSpace(i, &lineBreak, true);
                    // A line comment ends in a line break.
                    pastComment = m_blockComments.size() > commentsBefore || lineBreak;
                }
                spaceBefore = after > i;
                skippedMore = after > i + 1;
                i = after;
            }
            if (i >= n)
                break;
            if (pastComment && restsKept && holdsTexts && statement.textCount == 0 && m_quoteInWord < 0
                && tailKeys.empty() && takeRestPastComment(point, lineBreak))
                break;
            if (weighing && count > 0
                && (opener.texts == TextPlaces::None
                    || (opener.kind == Kind::Signal && (statement.textCount > 0 || unitPlacePassed)))) {
                const int header = headerColonWord < 0 ? 0 : std::min(word - headerColonWord + 1, 3);
                const int64_t key =
                    ((((((int64_t(i) * 64 + keywordIndex) * 4 + std::min(count, 2)) * 4 + header) * 4 + std::min(word, 3))
                          * 2 + (lastWasText ? 1 : 0)) * 2 + (quotedWordOpen ? 1 : 0)) * 4
                    + (lineBreak ? 2 : 0) + (spaceBefore ? 1 : 0);
                const auto known = m_rests.tailFrom.find(key);
                if (known != m_rests.tailFrom.end()) {
                    const Tail& tail = known->second;
                    statement.end = tail.end;
                    statement.terminated = tail.terminated;
                    if (m_quoteInWord < 0)
                        m_quoteInWord = tail.quoteInWord;
                    next = i = tail.next;
                    break;
                }
                // Kept where scans from elsewhere may meet: its first words, and
                // past a comment or a line break.
                if (m_quoteInWord < 0 && (tailKeys.empty() || lineBreak || skippedMore))
                    tailKeys.push_back(key);
            }
            c = d[i];
            if (c == ';') {
                // Read as one statement, the malformed statement and the rest of
                // a text that lost its opening quote cost one, not two.
                int end = i + 1;
                int rest;
                if (weighing || stopAtList) { // many readings weighed may end at this ';'
                    const auto known = m_rests.closedRestFrom.find(i);
                    rest = known != m_rests.closedRestFrom.end() ? known->second : closedRestEnd(i);
                    m_rests.closedRestFrom.emplace(i, rest);
                } else {
                    rest = closedRestEnd(i);
                }
                if (stopAtList && rest >= 0)
                    m_lists.askedStart = true; // what the scan of a list's rest reads here hangs on its start
                if (rest >= 0 && !readsWholeAt(start)) {
                    if (m_quoteInWord < 0)
                        m_quoteInWord = rest - 2;
                    end = rest;
                }
                addVerbatim(end, spaceBefore);
                statement.terminated = true;
                statement.end = i = end;
                break;
            }
            // Whether the statement ends before the line the scan came to (past
            // a line break, its first piece at i), though that line opens none.
            const auto endsBeforeLine = [&] {
                switch (opener.kind) {
                // The version is one line, the bit timing's numbers go on over
                // lines, and the NS_ list is a statement word a line (its ':' may
                // stand on a line of its own): a line that is none of these (a
                // ':' left by a deleted NS_, "BS_:", a quoted "\"BU_:", nodes that
                // lost their BU_:) is no part of them.
                case Kind::Version:
                    return statement.textCount > 0;
                case Kind::BitTiming:
                    return !isDigit(c) && c != ':' && c != ',';
                case Kind::NewSymbols:
                    return !symbolLineAt(i, count == 1);
                // A signal's receivers stand on its line: what a later line holds
                // that opens no statement (a line that lost its statement word)
                // is a stray of its own, not more receivers.
                // Nor, once its ':' is read, does a signal go on onto a line that
                // holds a signal that lost its SG_: no word of a signal's is
                // followed by ':' and a bit layout.
                case Kind::Signal:
                    if (statement.textCount > 0 || unitPlacePassed)
                        return !receiversGoOnAt(i);
                    return lostWordSignalAt(i) && colonRead();
                // Likewise the node list goes on only onto a line of names (or
                // its ':'),
                case Kind::Nodes:
                    return c != ':' && !receiversGoOnAt(i);
                // and a message header, once its size follows the ':', only onto
                // a line of names (its transmitter): a signal line that lost its
                // SG_ is a stray of its own. Once its transmitter is read, no
                // line goes on with it: names there are a stray, not a header
                // made malformed.
                case Kind::Message:
                    return headerColonWord >= 0 && word > headerColonWord
                        && (word > headerColonWord + 1 || !receiversGoOnAt(i));
                // A comment's text is its last piece: a later line that does not
                // bring its ';' is no part of it (a header that lost its BO_
                // after a comment left without ';').
                case Kind::Comment:
                    return lastWasText && c != ';';
                default:
                    return false;
                }
            };
            if (lineBreak && count > 0 && endsBeforeLine())
                break;
            // A quote right after a backslash is an escaped quote in its word
            // ("CM_ BO_ 100 C:\\t\\\";", its text's opening quote lost), never
            // a text's opening: no name or number ends in a backslash, and a text
            // opened there would run over the statements after it.
            const bool escapedInWord = c == '"' && count > 0 && !spaceBefore && d[i - 1] == '\\';
            // A quote glued to the word before it opens a text where the grammar
            // puts one next ("CM_ BU_ E1\"x\";", "VAL_ 100 A 1\"on\""), and to a
            // text only where a text follows a text (an attribute's name, then
            // its value).
            gluedText = c == '"' && count > 0 && word > 0 && !spaceBefore && !escapedInWord
                && textAt(word + 1, numberWord)
                && (lastWasText ? textFollowsText() : !quotedWordOpen);
            // Any other piece that follows a word with no blank between is part of it.
            newWord = count > 0 && (spaceBefore || lastWasText || word == 0 || gluedText);
            if (newWord) {
                ++word;
                numberBefore = numberWord;
            }
            if (c == '"') { // most words begin with no quote: all below asks of one
                // A value's text begins its word: a quote after a number ("5\";")
                // is no text's, so that it costs its statement only.
                const bool valueText = opener.texts >= TextPlaces::Default && opener.texts <= TextPlaces::RelationValue;
                // A quote right after a word, where a quote in a word before it is
                // left open, closes that quoted word ("CM_ SG_ 400 \"a b\";", its
                // object missing): the statement is malformed either way, and a
                // text opened there would run over the statements after it.
                // A quote right after a text's closing quote ("\"A\"\",\"B\"") opens
                // none: it is a stray in a word, which costs its statement only, where
                // a text opened there would run over the statements after it.
                text = gluedText
                    || (!escapedInWord && textAt(word, numberBefore) && (newWord || !valueText)
                        && (newWord || !quotedWordOpen)
                        && !(lastWasText && !spaceBefore));
                // A statement without ';' ends before a line that begins with a
                // quote where it has no text: that line is malformed alone, and this
                // statement reads whole.
                if (withoutSemicolon && lineBreak && !text && opener.kind != Kind::NewSymbols)
                    break;
                // A quote before a signal among a signal's receivers or after a
                // header's transmitter (a message on one line) is a stray, with
                // that signal where glued to it: the statement before it reads
                // whole, and a signal after a quote alone too.
                // So is one glued to the last receiver before a signal, after
                // a unit read as a text (a quote glued to a unit's word may
                // close that unit, written without its opening quote).
                if (!text
                    && ((opener.kind == Kind::Signal && (statement.textCount > 0 || (newWord && unitPlacePassed)))
                        || (newWord && opener.kind == Kind::Message && headerColonWord >= 0
                            && word >= headerColonWord + 2))
                    && quoteBeforeSignalAt(i, opener.kind == Kind::Message))
                    break;
                if (!text && m_quoteInWord < 0)
                    m_quoteInWord = i;
            }
            wordEnd = text ? i : wordEndAt(i, holdsTexts && c != '"');
            // Only a text follows VERSION: a word there is one that lost its
            // opening quote, up to the quote that closed it. A "//" in it is
            // its own where it would hide a block comment after it on its line.
            if (opener.kind == Kind::Version && !text && statement.textCount == 0 && wordEnd < n && d[wordEnd] == '/') {
                int end = wordEnd;
                while (end < n && !isSpace(d[end]) && d[end] != '"')
                    ++end;
                m_steps += end - wordEnd;
                if (end < n && d[end] == '"' && lineCommentInWordHidesBlockComment(i, end))
                    wordEnd = end + 1;
            }
            // A quote that begins a word where the grammar has none, and closes
            // right before a ';' with no statement's line between, quotes that
            // word ("CM_ SG_ 400 \"a; b\";", its object missing; a comment that
            // lost its CM_): the statement is malformed either way, and read so
            // it leaves nothing behind.
            if (c == '"' && !text && newWord) {
                quotedWordEnd = quotedWordEndAt(i);
                if (quotedWordEnd > wordEnd)
                    wordEnd = quotedWordEnd;
            }
            // Receivers are split by ',' alone: a statement word glued to
            // one after its ',' ends them there, as after a blank.
            if (!text && opener.kind == Kind::Signal && (statement.textCount > 0 || unitPlacePassed))
                wordEnd = receiverWordEnd(i, wordEnd);
            if (count > 0 && !text) {
                const int keyword = keywordIn(i, wordEnd);
                if (keyword >= 0) {
                    bool opens;
                    if (opener.kind == Kind::NewSymbols) {
                        // A symbol is a statement word alone on its line, or one
                        // that its statement does not follow; but one alone on
                        // its line whose statement goes on with its ':' on the
                        // next ("BS_" then ":") is none: the list's own ':'
                        // follows only NS_.
                        int end = i;
                        while (end < n && isNameCharacter(d[end]))
                            ++end;
                        bool lineBreakAfter = false;
                        const int after = skipSpaceAfterText(end, &lineBreakAfter);
                        opens = after < n
                            && (lineBreakAfter ? d[after] == ':' && opensStatementAt(i) : statementAfterSymbols(i) == i);
                    } else if (!withoutSemicolon) {
                        // Without its ";", before a line that opens what cannot
                        // continue it; inside it a statement word opens nothing.
                        if (lineBreak) {
                            const LookPattern* continues = continuation(keywordIndex, word);
                            opens = !(continues && followsAt(i, *continues)) && beginsStatementAt(i);
                        } else {
                            opens = false;
                        }
                    } else if ((opener.kind == Kind::Signal && word == 1)
                               || (opener.kind == Kind::Message && word == 2 && colonAfterName(i))) {
                        // The word after SG_ on its line is the signal's name, even
                        // when a multiplexing word and ':' after it would open
                        // "EV_ m0 :" or "SG_ m0 :"; the word between a message's
                        // id and ':' is its name, even "NS_", "BS_" or "BU_".
                        opens = lineBreak && beginsStatementAt(i);
                    } else if (opener.kind == Kind::Nodes
                               || (opener.kind == Kind::Signal && (statement.textCount > 0 || unitPlacePassed))) {
                        // A node list and a signal's receivers are names, and
                        // the format keeps its statement words for statements:
                        // no node is named by one. One ends them on its line;
                        // what follows is a statement of its own, read where
                        // whole, else a stray named once ("E2 CM_ SG_ 100
                        // \"c\";", a comment that lost its signal's name).
                        opens = true;
                    } else if (kKeywords[keyword].kind == Kind::Signal && opener.kind == Kind::Message
                               && headerColonWord >= 0 && word >= headerColonWord + 2) {
                        // A header's transmitter is a name: a damaged signal
                        // after it is one of its own. A header with more than a
                        // transmitter after its size is malformed either way:
                        // only a signal's name, switch marks and ':' part a
                        // signal from it, not a ':' in a path ("SG_ y C:\\t"),
                        // which would leave a stray beside it.
                        opens = signalAmongNamesAt(i, true) || beginsStatementAt(i);
                    } else {
                        opens = beginsStatementAt(i);
                    }
                    if (opens)
                        break;
                } else if (newWord
                           && ((opener.kind == Kind::Signal && (statement.textCount > 0 || unitPlacePassed))
                               || (opener.kind == Kind::Message && headerColonWord >= 0
                                   && word >= headerColonWord + 2))
                           && lostWordSignalAfter(i, wordEnd)) {
                    // Likewise a signal that lost its SG_: a stray of its own.
                    break;
                }
            }
        }
        if (text) {
            // Each text is read by its reading of least loss, weighed by
            // taking up the scan here once for each reading; a list's
            // within the rest of its list.
            Candidate chosen;
            if (resuming) {
                resuming = false;
                chosen = *resume;
            } else {
                point.spaceBeforeText = spaceBefore;
                point.textGlued = gluedText;
                point.quoteInWord = m_quoteInWord;
                const Follower follower =
                    Follower(followerOf(opener.kind, opener.texts, statement.textCount, afterRange));
                if (follower == Follower::Description || follower == Follower::EnumValue) {
                    if (stopAtList)
                        return -1;
                    chosen = listReading(point);
                } else {
                    chosen = leastLossReading(point, follower);
                }
            }
            // A text stands apart from the word before it in the words, its
            // statement word too ("CM_\"net\";").
            flushRun();
            if (spaceBefore || gluedText || count == 1)
                words += QLatin1Char(' ');
            const int textsBefore = int(m_texts.size());
            if (!readText(statement, i, chosen)) {
                statement.reading = Reading::Unreadable;
                next = statementLineAfterText(i);
                if (next < 0)
                    next = n;
                // A statement that reads whole after one of its ';' on the
                // way ends it there: the text lost costs its statement only.
                // Not one in a comment that opens after its text's quote,
                // whose statement the comment holds.
                int semicolon = semicolonBeforeWholeStatement(i + 1, next);
                for (int end; semicolon >= 0 && (end = commentOpenedAfter(i, semicolon)) >= 0;)
                    semicolon = semicolonBeforeWholeStatement(end, next);
                if (semicolon >= 0) {
                    next = semicolon + 1;
                    statement.terminated = true;
                }
                statement.end = next;
                break;
            }
            appendStandIn(words, textsBefore);
            i = runFrom = runTo = m_texts.back().close + 1;
            numberWord = false;
        } else {
            // Counted only once a word of this statement held a quote.
            if (m_quoteInWord >= 0 || quotedWordOpen) {
                const bool oddQuotes = m_quoteInWord >= 0 && std::count(d + i, d + wordEnd, ushort('"')) % 2 != 0;
                quotedWordOpen = quotedWordEnd < 0 && quotedWordOpen != oddQuotes;
            }
            // A word that touches the text before it stands apart from it in
            // the words, as the grammar's tokens do ("\"Cycle\"INT", "\"on\"0").
            addVerbatim(wordEnd, spaceBefore || (lastWasText && c != ',' && c != ';'));
            if (opener.kind == Kind::Message && headerColonWord < 0 && count > 0 && wordHolds(i, wordEnd, ':'))
                headerColonWord = word;
            if (newWord && opener.texts > TextPlaces::AfterRange) { // the places that follow from words
                numberWord = opener.texts == TextPlaces::Descriptions && isNumberWord(d, i, wordEnd);
                const bool objectWord = (word == 1 && (opener.texts == TextPlaces::Comment
                                                       || opener.texts == TextPlaces::Definition))
                    || (word == 2 && opener.texts == TextPlaces::Value);
                if (objectWord && (isObjectWord(d, i, wordEnd) || isRelationWord(d, i, wordEnd)))
                    objectText = word + (d[i] == 'S' ? 3 : 2); // SG_ names a message and a signal
                // BA_REL_: the relation, its node and its object (SG_, a message
                // and a signal); BA_SGTYPE_: SGTYPE_ and the type.
                if (word == 2 && opener.texts == TextPlaces::RelationValue) {
                    if (isRelationWord(d, i, wordEnd))
                        objectText = d[i + 3] == 'S' ? 7 : 5;
                    else if (wordEnd - i == 7 && std::equal(d + i, d + wordEnd, "SGTYPE_",
                                                            [](ushort x, char y) { return x == ushort(y); }))
                        objectText = 4;
                }
                if (opener.texts == TextPlaces::Definition && word >= 2 && wordEnd - i == 4
                    && std::equal(d + i, d + wordEnd, "ENUM", [](ushort x, char y) { return x == ushort(y); }))
                    enumType = true;
            }
            if (afterRange && newWord)
                unitPlacePassed = true;
            if (!afterRange && opener.texts == TextPlaces::AfterRange && wordHolds(i, wordEnd, ']'))
                afterRange = true;
            i = wordEnd;
        }
        lastWasText = text;
        statement.end = i;
        ++count;
    }
    if (next < 0)
        next = i;
    for (const int64_t key : tailKeys)
        m_rests.tailFrom.emplace(key, Tail{statement.end, next, m_quoteInWord, statement.terminated});
    words.append(reinterpret_cast<const QChar*>(d + runFrom), runTo - runFrom);
    m_steps += runTo - runFrom;
    statement.wordsSize = words.size() - statement.wordsAt;
    statement.quoteInWord = m_quoteInWord;
    if (opener.kind == Kind::Signal && m_quoteInWord >= 0) { // a quote outside texts may close a unit
        statement.unitUpToQuote = unitUpToQuoteIn(QStringRef(&words, statement.wordsAt, statement.wordsSize));
        m_steps += statement.wordsSize;
    }
    m_statements.push_back(std::move(statement));
    return next;
}

int DbcStatementScanner::receiverWordEnd(int begin, int end) {
    if (!wordHolds(begin, end, ','))
        return end;
    for (int comma = begin; comma + 1 < end; ++comma)
        if (m_data[comma] == ',' && keywordIn(comma + 1, end) >= 0)
            return comma + 1;
    return end;
}

int DbcStatementScanner::semicolonBeforeWholeStatement(int from, int to) {
    // The readings of many texts may ask from anywhere: each stretch is
    // walked once, and what it holds is kept.
    int k = from;
    SemicolonWalk& last = m_semicolons.last;
    while (k < to) {
        auto next = m_semicolons.walks.end();
        bool known = last.start <= k && k < last.stop;
        if (!known) {
            next = m_semicolons.walks.upper_bound(k);
            if (next != m_semicolons.walks.begin()) {
                const auto walked = std::prev(next);
                const auto& [stop, found] = walked->second;
                if (k < stop) {
                    last = SemicolonWalk{walked->first, stop, found};
                    known = true;
                }
            }
        }
        if (known) {
            if (last.found >= 0)
                return last.found < to ? last.found : -1;
            k = last.stop;
            ++m_steps;
            continue;
        }
        const int limit = std::min(to, next == m_semicolons.walks.end() ? m_size : next->first);
        const int start = k;
        for (; k < limit; ++k) {
            if (m_data[k] != ';')
                continue;
            const int after = skipSpaceAfterText(k + 1, nullptr);
            if (after >= to) { // only white space up to `to`: what follows is not asked of
                m_steps += k - start;
                if (k > start) {
                    m_semicolons.walks.emplace(start, std::make_pair(k, -1));
                    last = SemicolonWalk{start, k, -1};
                }
                return -1;
            }
            if (readsWholeAt(after)) {
                m_steps += k - start;
                m_semicolons.walks.emplace(start, std::make_pair(k + 1, k));
                last = SemicolonWalk{start, k + 1, k};
                return k;
            }
        }
        m_steps += limit - start;
        m_semicolons.walks.emplace(start, std::make_pair(limit, -1));
        last = SemicolonWalk{start, limit, -1};
    }
    return -1;
}

int DbcStatementScanner::quotedWordEndAt(int open) {
    const int close = closingQuoteAsWritten(open);
    if (close < 0)
        return -1;
    // Over lines only where no line between begins a statement: such a
    // word leaves nothing behind, where the first ';' in it would leave
    // its rest a stray.
    if (lineEndOnce(open) < close) {
        const int statementLine = statementLineAfter(open);
        if (statementLine >= 0 && statementLine < close)
            return -1;
    }
    // Nor over a comment's marks: the comment stays one, what it holds unread
    // (a "//" that would hide a block comment after the word is the word's).
    if (commentOpensBetween(open, close) && !lineCommentInWordHidesBlockComment(open, close))
        return -1;
    const ushort* d = m_data;
    int k = close + 1;
    while (k < m_size && (d[k] == ' ' || d[k] == '\t'))
        ++k;
    m_steps += k - close;
    return k < m_size && d[k] == ';' ? close + 1 : -1;
}

int DbcStatementScanner::closedRestEnd(int semicolon) {
    // Walked no further than the next quote, ';' or line break: each
    // character at most once more than the scan walks it.
    const ushort* d = m_data;
    int k = semicolon + 1;
    while (k < m_size && d[k] != '"' && d[k] != ';' && d[k] != '\n' && !opensComment(k))
        ++k;
    m_steps += k - semicolon;
    // A quote in a comment closes no text: the comment stays one.
    if (k >= m_size || d[k] != '"')
        return -1;
    int after = k + 1;
    while (after < m_size && (d[after] == ' ' || d[after] == '\t'))
        ++after;
    m_steps += after - k;
    if (after >= m_size || d[after] != ';')
        return -1;
    int first = semicolon + 1;
    while (first < k && (d[first] == ' ' || d[first] == '\t'))
        ++first;
    return first < k && beginsStatementAt(first) ? -1 : after + 1;
}

int DbcStatementScanner::scanStray(int start) {
    m_strays.push_back(start);
    int i = start;
    // A first line that ends in ':' is a symbol list's head that lost its
    // NS_ ("\"NS_ :", " :"): the symbols after it, a statement word a
    // line, are the same stray, named with it once.
    bool firstLine = true, listHead = false;
    // The scans that weigh may come to one stray's words past a comment or a
    // line break from many places (readings of a text before them landing
    // each on a statement word of its own): where it ends from there is kept.
    const bool weighing = m_weighDepth > 0;
    std::vector<int64_t>& passed = m_rests.strayWalk;
    passed.clear();
    const auto keyAt = [&](int at) { return int64_t(at) * 4 + (firstLine ? 0 : listHead ? 2 : 1); };
    while (i < m_size) {
        if (m_data[i] == ';') {
            ++i;
            break;
        }
        if (i > start && !(listHead && symbolLineAt(i, false)) && beginsStatementAt(i))
            break;
        int end = wordEndAt(i, false);
        if (m_data[i] == '"') {
            // A "//" in a quoted word would hide a block comment after it.
            const int close = closingQuoteAsWritten(i);
            if (close >= end && lineCommentInWordHidesBlockComment(i, close))
                end = close + 1;
        }
        bool lineBreak = false;
        const size_t commentsBefore = m_blockComments.size();
        i = skipSpace(end, &lineBreak, true);
        if (firstLine && lineBreak) {
            firstLine = false;
            listHead = end > start && m_data[end - 1] == ':';
        }
        if (weighing && (m_blockComments.size() > commentsBefore || lineBreak)) {
            const auto known = m_rests.strayEndFrom.find(keyAt(i));
            if (known != m_rests.strayEndFrom.end()) {
                i = known->second;
                break;
            }
            passed.push_back(keyAt(i));
        }
    }
    if (m_pathLookPutOff < 0) // else an answer on the way waits on a statement further on
        for (const int64_t key : passed)
            m_rests.strayEndFrom.emplace(key, i);
    return i;
}

bool DbcStatementScanner::readText(Statement& statement, int open, const Candidate& chosen) {
    if (chosen.close < 0)
        return false;
    const int close = chosen.close;
    const Reading reading = chosen.reading;
    int valueEnd = chosen.valueEnd;
    if (chosen.cut)
        statement.unitCut = true;
    if (valueEnd < 0)
        valueEnd = close;

    Text text;
    text.open = open;
    text.close = close;
    const QChar* chars = reinterpret_cast<const QChar*>(m_data);
    const bool finalBackslash = reading == Reading::FinalBackslash;
    // With a final backslash, the one before the quote is the text's last
    // character; those before it (an even run) are escapes as usual.
    const int length = valueEnd - open - (finalBackslash ? 2 : 1);
    // A scan made to weigh a reading needs where its texts stand, not what they hold.
    if (m_weighDepth == 0 && !m_weighingList) {
        // Only a text that holds a backslash has escapes to read; a short one
        // not known plain is walked for it, as its copy walks it.
        const ushort* const from = m_data + open + 1;
        const ushort* const to = from + std::max(length, 0);
        const bool escapes = !chosen.plain
            && (length <= kNearWalk ? std::find(from, to, ushort('\\')) != to
                                    : unsigned(firstBackslashFrom(open + 1) - (open + 1)) < unsigned(length));
        if (escapes) {
            // Read from the content in place: a text as long as the file is
            // then held once, not twice.
            const QString written = QString::fromRawData(chars + open + 1, length);
            text.value = DbcText::unescape(QStringRef(&written));
        } else {
            text.value = QString(chars + open + 1, length);
        }
        if (finalBackslash)
            text.value += QLatin1Char('\\');
        m_steps += close - open;
    }
    if (finalBackslash && statement.finalBackslash < 0)
        statement.finalBackslash = close;
    if (reading == Reading::CommentUpToQuoteAndSemicolon) {
        const int line = statementLineAfter(open);
        if (line >= 0 && line < close)
            statement.statementLineInText = line;
    }
    statement.reading = furthest(statement.reading, reading);
    ++statement.textCount;
    m_texts.push_back(std::move(text));
    return true;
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

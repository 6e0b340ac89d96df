// The looks past a text's candidate end: whether what follows is what the
// grammar puts there and the statement reads whole by its reader's grammar
// (its numbers, names, lists and texts, a text ending in a path read with a
// final backslash), each answer kept by where it starts.

#include "dbc/DbcStatementScanner.h"

#include <algorithm>

#include "dbc/DbcScanPutOffs.h"
#include "dbc/DbcStatementWords.h"

namespace Common {

using namespace DbcScan;

bool DbcStatementScanner::readsWholeAt(int i) {
    // Many candidate ends may be followed by the same statement.
    const auto known = m_wholeLooks.readsWhole.find(i);
    if (known != m_wholeLooks.readsWhole.end())
        return known->second;
    const int keyword = keywordAt(i);
    const bool whole = keyword >= 0 && readWhole(i, keyword, i + kKeywords[keyword].length, false, nullptr);
    if (m_pathLookPutOff < 0) // else the answer waits on a statement further on
        m_wholeLooks.readsWhole.emplace(i, whole);
    return whole;
}

int DbcStatementScanner::finalBackslashOfLook(int open) {
    const auto known = m_wholeLooks.finalBackslash.find(open);
    if (known != m_wholeLooks.finalBackslash.end())
        return known->second;
    if (m_pathLookDepth > 0)
        return finalBackslashOfLookOnce(open);
    // The outermost look. A look that reaches kPathLookDepth statements on
    // puts off the statement it would read next; that one is read first,
    // from here, and the look then runs again up to it, so the stack stays
    // small however long the line of such statements is.
    int found = -1;
    settlingPutOffs(
        m_pathLookPutOff, [&] { found = finalBackslashOfLookOnce(open); },
        [&](int putOff) {
            m_pathLookDepth = 1;
            readsWholeAt(putOff);
            m_pathLookDepth = 0;
        },
        &m_morePathLookPutOffs);
    return found;
}

int DbcStatementScanner::finalBackslashOfLookOnce(int open) {
    const ushort* d = m_data;
    const int n = m_size;
    const int asWritten = closingQuoteOfLook(open);
    const int bound = asWritten < 0 ? n : asWritten;
    int found = -1;
    // The statements this look cannot read yet at its depth are put off all
    // in one run, so that a line of many is not walked again for each; once
    // one is, no other is read. Kept in the member, not in this frame, as
    // looks nest.
    const size_t firstPutOff = m_morePathLookPutOffs.size();
    int run = 0; // backslashes right before the character looked at
    for (int q = open + 1; q < bound && found < 0; ++q) {
        const ushort c = d[q];
        if (c == '"' && run % 2 == 1) {
            const int semicolon = skipSpaceAfterText(q + 1, nullptr);
            if (semicolon < n && d[semicolon] == ';') {
                // The statement after it may end in such a text too, and so
                // on along the line. Every answer is kept by position.
                const int after = spaceAfterSemicolonOfLook(semicolon);
                bool followed = after >= n || (keywordAt(after) >= 0 && beginsLineAt(after));
                if (!followed && keywordAt(after) >= 0) {
                    // Inside a scan that weighs a reading, which holds a stack of
                    // its own, the look goes less deep, and least inside the
                    // deepest weighing.
                    const int depth = m_weighDepth > kWeighDepth ? 1
                        : m_weighDepth > 0                       ? kPathLookDepthWeighing
                                                                 : kPathLookDepth;
                    const bool known = m_wholeLooks.readsWhole.count(after) != 0;
                    if (!known && m_pathLookDepth >= depth) {
                        keepPutOff(m_morePathLookPutOffs, after);
                    } else if (!known && m_morePathLookPutOffs.size() > firstPutOff) {
                        break; // no statement is read that a put-off one could make read again
                    } else {
                        ++m_pathLookDepth;
                        followed = readsWholeAt(after);
                        --m_pathLookDepth;
                        if (m_pathLookPutOff >= 0)
                            return -1;
                    }
                }
                if (followed && m_morePathLookPutOffs.size() > firstPutOff)
                    break; // which is the first waits on those put off
                if (followed)
                    found = q;
            }
        }
        run = c == '\\' ? run + 1 : 0;
        ++m_steps;
    }
    if (m_morePathLookPutOffs.size() > firstPutOff) {
        m_pathLookPutOff = m_morePathLookPutOffs.back();
        m_morePathLookPutOffs.pop_back();
        return -1;
    }
    m_wholeLooks.finalBackslash.emplace(open, found);
    return found;
}

int DbcStatementScanner::spaceAfterSemicolonOfLook(int semicolon) {
    const auto known = m_wholeLooks.spaceAfterSemicolon.find(semicolon);
    if (known != m_wholeLooks.spaceAfterSemicolon.end())
        return known->second;
    const int after = skipSpaceAfterText(semicolon + 1, nullptr);
    m_wholeLooks.spaceAfterSemicolon.emplace(semicolon, after);
    return after;
}

bool DbcStatementScanner::readWhole(int i, int keyword, int from, bool afterName, int* end, const Statement* judged,
                                    int listAt, int headEnd, bool* headEndReached) {
    const Keyword& opener = kKeywords[keyword];
    const ushort* d = m_data;
    const int n = m_size;
    int k = from;
    bool lineBreak = false;
    // Once a comment has led the walk on, the looks past other candidate
    // ends that it leads here too may read what follows again: from there
    // on, where a name, a word or a list ends is kept, however long.
    bool shared = false;
    // Each reads one element at k, after white space, and moves k past it.
    const auto next = [&] {
        k = skipSpaceAfterText(k, &lineBreak);
        shared = !judged && (shared || k == m_pastComment);
        if (k >= headEnd) {
            *headEndReached = true;
            return false;
        }
        return k < n;
    };
    const auto is = [&](char c) {
        if (!next() || d[k] != ushort(c))
            return false;
        ++k;
        return true;
    };
    const auto wordEnds = [&](int at) {
        return at >= n || isSpace(d[at]) || d[at] == ';' || d[at] == ':' || d[at] == ',' || d[at] == '"'
            || (d[at] == '/' && at + 1 < n && (d[at + 1] == '/' || d[at + 1] == '*'));
    };
    const auto name = [&] {
        if (!next())
            return false;
        const int begin = k;
        const auto known = shared ? m_walks.wordEnd.find(2 * begin) : m_walks.wordEnd.end();
        if (known != m_walks.wordEnd.end()) {
            k = known->second;
        } else {
            while (k < n && isNameCharacter(d[k]))
                ++k;
            m_steps += k - begin;
            if (shared)
                m_walks.wordEnd.emplace(2 * begin, k);
        }
        return k > begin && wordEnds(k);
    };
    const auto number = [&](char after) { // a number, ended by white space or `after`
        if (!next())
            return false;
        const int end = numberEndAt(k);
        if (end < 0 || (!wordEnds(end) && !(after && end < n && d[end] == ushort(after))))
            return false;
        k = end;
        return true;
    };
    const auto integer = [&] {
        if (!next())
            return false;
        const int digits = d[k] == '-' ? k + 1 : k;
        const int end = digitsEndAt(digits);
        if (end == digits || !wordEnds(end))
            return false;
        k = end;
        return true;
    };
    bool atList = false; // the walk came to `listAt`, where a text stands
    const auto text = [&] {
        if (!next() || d[k] != '"')
            return false;
        if (k == listAt) {
            atList = true;
            return false;
        }
        const int close = judged ? judgedClose(*judged, k) : closingQuoteOfLook(k);
        if (close < 0)
            return false;
        m_steps += 1;
        k = close + 1;
        return true;
    };
    const auto value = [&] { return (k = skipSpaceAfterText(k, nullptr)) < n && d[k] == '"' ? text() : number(0); };
    // The object a comment or an attribute value names, if any (a
    // definition names only its kind).
    const bool definition = opener.kind == Kind::AttributeDefinition;
    const auto object = [&] {
        const int at = skipSpaceAfterText(k, nullptr);
        shared = !judged && (shared || at == m_pastComment);
        const auto known = shared ? m_walks.wordEnd.find(2 * at + 1) : m_walks.wordEnd.end();
        const int end = known != m_walks.wordEnd.end() ? known->second : wordEndAt(at, true);
        if (shared)
            m_walks.wordEnd.emplace(2 * at + 1, end);
        if (!isObjectWord(d, at, end))
            return true;
        k = end;
        if (definition)
            return true;
        switch (d[at]) {
        case 'B':
            return d[at + 1] == 'O' ? integer() : name();
        case 'S':
            return integer() && name();
        default:
            return name();
        }
    };
    // Statements without ';' end where the next begins, at a line's or the
    // file's end; those with one at their ';'.
    const auto ends = [&] {
        lineBreak = false;
        if (!next())
            return true;
        return lineBreak || beginsStatementAt(k);
    };
    const auto semicolon = [&] {
        if (!is(';'))
            return false;
        if (end)
            *end = k;
        return true;
    };
    // The text or value that ends a statement at its ';': as written, or,
    // as the scan may read it, with a final backslash that the ';' follows
    // and a statement after it, so that a statement is judged as it reads.
    const auto lastAndSemicolon = [&](bool isValue) {
        const int at = k;
        if (judged) { // its texts as the scan read them
            k = skipSpaceAfterText(at, nullptr);
            const int close = judgedClose(*judged, k);
            if (close < 0) // no text: a value is a number
                return isValue && number(0) && semicolon();
            k = close + 1;
            return semicolon();
        }
        if ((isValue ? value() : text()) && semicolon())
            return true;
        k = skipSpaceAfterText(at, nullptr);
        const int close = k < n && d[k] == '"' ? finalBackslashOfLook(k) : -1;
        if (close < 0)
            return false;
        k = close + 1;
        return semicolon();
    };
    const auto attributeName = [&] { return afterName || text(); }; // an attribute's name
    // Words and texts to the statement's ';', each text as the scan read it.
    const auto judgedWords = [&] {
        while (next()) {
            if (d[k] == ';')
                return semicolon();
            if (d[k] == '"') {
                if (k == listAt)
                    return true;
                const int close = judgedClose(*judged, k);
                if (close < 0)
                    return false;
                k = close + 1;
            } else if (k >= judged->end) {
                return false; // the next statement: this one has no ';'
            } else {
                const int wordEnd = wordEndAt(k, true);
                k = wordEnd > k ? wordEnd : k + 1;
            }
        }
        return false;
    };
    // (number text)* ';', each text as the scan read it.
    const auto judgedDescriptions = [&] {
        while (next()) {
            if (d[k] == ';')
                return semicolon();
            const int numberEnd = descriptionNumberEnd(k);
            if (numberEnd < 0)
                return false;
            k = numberEnd;
            if (!text())
                return atList;
        }
        return false;
    };
    // Elements split by ',' (ENUM values, transmitters).
    const auto list = [&](auto element, int kind) {
        if (!next())
            return false;
        const int first = k;
        const auto known = shared ? m_walks.list.find(2 * first + kind) : m_walks.list.end();
        if (known != m_walks.list.end()) {
            k = known->second;
            return k >= 0;
        }
        bool whole = element();
        while (whole && is(','))
            whole = element();
        if (shared)
            m_walks.list.emplace(2 * first + kind, whole ? k : -1);
        return whole;
    };
    const QLatin1String word(opener.word, opener.length);
    switch (opener.kind) {
    case Kind::Version:
        return text() && ends();
    case Kind::BitTiming:
        if (!is(':'))
            return false;
        if (ends())
            return true;
        return number(':') && (ends() || (is(':') && number(',') && is(',') && number(0) && ends()));
    case Kind::Nodes:
        return is(':') && nodeListAt(k, shared);
    case Kind::Message:
        return integer() && name() && is(':') && integer() && name() && ends();
    case Kind::Signal: {
        if (!name())
            return false;
        if (!is(':') && !(name() && is(':')))
            return false;
        if (headEnd < n)
            return true;
        if (!next() || (k = bitLayoutEnd(k)) < 0)
            return false;
        ++k; // its scaling's '('
        if (!(number(',') && is(',') && number(')') && is(')') && is('[') && number('|') && is('|') && number(']')
              && is(']') && text()))
            return false;
        bool lineBreak = false;
        const int after = skipSpaceAfterText(k, &lineBreak);
        return (lineBreak && !receiversGoOnAt(after)) || receiversEnd(after, shared) >= 0;
    }
    case Kind::Comment:
        return object() && lastAndSemicolon(false);
    case Kind::AttributeValue:
        return attributeName() && object() && lastAndSemicolon(true);
    case Kind::AttributeDefault:
        return attributeName() && lastAndSemicolon(true);
    case Kind::AttributeDefinition: {
        if ((!afterName && (!object() || !text())) || !next())
            return false;
        // The type word decides what follows it.
        const int typeBegin = k;
        if (!name())
            return false;
        const int typeEnd = k;
        const auto typeIs = [&](const char* t) {
            const int length = int(qstrlen(t));
            return typeEnd - typeBegin == length
                && std::equal(t, t + length, d + typeBegin, [](char x, ushort y) { return ushort(x) == y; });
        };
        if (typeIs("INT") || typeIs("HEX") || typeIs("FLOAT"))
            return number(';') && number(';') && semicolon();
        if (typeIs("STRING"))
            return semicolon();
        if (typeIs("ENUM")) {
            const int values = k;
            if (semicolon())
                return true;
            k = values;
            return (list(text, 0) && semicolon()) || atList;
        }
        return false;
    }
    case Kind::ValueDescriptions:
    case Kind::ValueTable:
        if (word == QLatin1String("VAL_") && (k = skipSpaceAfterText(k, nullptr)) < n && isDigit(d[k]) && !integer())
            return false;
        return name() && (judged ? judgedDescriptions() : descriptionsEndAt(k));
    case Kind::Transmitters:
        return integer() && is(':') && list(name, 1) && semicolon();
    case Kind::SignalValueType:
        if (!integer() || !name())
            return false;
        is(':');
        return integer() && semicolon();
    default:
        break;
    }
    if (word == QLatin1String("SGTYPE_VAL_"))
        return name() && (judged ? judgedDescriptions() : descriptionsEndAt(k));
    if (opener.kind == Kind::NewSymbols || !opener.follows)
        return opensStatementAt(i);
    // The others: words and texts, to the statement's ';', after what the
    // look asks.
    return opensStatementAt(i) && (judged ? judgedWords() : wordsEndAt(k));
}

bool DbcStatementScanner::restReadsWholeAfterName(Follower follower, int close) {
    const int key = 4 * close + int(follower) - int(Follower::DefinitionName);
    const auto known = m_wholeLooks.restAfterName.find(key);
    if (known != m_wholeLooks.restAfterName.end())
        return known->second;
    static const int definition = findKeyword(reinterpret_cast<const ushort*>(u"BA_DEF_"), 0, 7);
    static const int defaultValue = findKeyword(reinterpret_cast<const ushort*>(u"BA_DEF_DEF_"), 0, 11);
    static const int value = findKeyword(reinterpret_cast<const ushort*>(u"BA_"), 0, 3);
    const int keyword = follower == Follower::DefinitionName ? definition
        : follower == Follower::DefaultName                  ? defaultValue
                                                             : value;
    int end = -1;
    bool whole = readWhole(-1, keyword, close + 1, true, &end);
    if (whole) {
        const int after = skipSpaceAfterText(end, nullptr);
        whole = after >= m_size || statementFollowsAt(after);
    }
    m_wholeLooks.restAfterName.emplace(key, whole);
    return whole;
}

template <typename Step>
bool DbcStatementScanner::runsToSemicolon(int i, int list, Step step) {
    // Kept by where each element starts, as the tails of many looks may be
    // one list.
    const ushort* d = m_data;
    const int n = m_size;
    std::vector<int> walked;
    int k = i;
    bool whole = false;
    while (true) {
        k = skipSpaceAfterText(k, nullptr);
        if (k >= n)
            break;
        if (d[k] == ';') {
            whole = true;
            break;
        }
        const auto known = m_wholeLooks.restFrom.find(2 * k + list);
        if (known != m_wholeLooks.restFrom.end()) {
            whole = known->second;
            break;
        }
        walked.push_back(k);
        k = step(k);
        if (k < 0)
            break;
    }
    for (const int at : walked)
        m_wholeLooks.restFrom.emplace(2 * at + list, whole);
    return whole;
}

bool DbcStatementScanner::descriptionsEndAt(int i) {
    // (number text)* ';'
    const ushort* d = m_data;
    const int n = m_size;
    // Where a description's text may end: the ';' or the next number and
    // the quote of its text follow.
    const auto descriptionFollows = [this](int after) {
        return descriptionFollowsAt(skipSpaceAfterText(after, nullptr));
    };
    return runsToSemicolon(i, 0, [&](int k) {
        const int end = descriptionNumberEnd(k);
        if (end < 0)
            return -1;
        k = skipSpaceAfterText(end, nullptr);
        if (k >= n || d[k] != '"')
            return -1;
        const int written = closingQuoteOfLook(k);
        if (written >= 0 && descriptionFollows(written + 1))
            return written + 1;
        // A text ending in a path: the first escaped quote before that close
        // (or, where none closes it, before the next line whose statement
        // reads whole; a line whose statement does not is lost anyway, read
        // into the text or not) that a description or the ';' follows closes
        // it. No quote after it opens a text, so the statements that search
        // reads hold none, and it looks no deeper.
        const int statementLine = written >= 0 ? -1 : openingLineAfter(k);
        const int close = written >= 0 ? written : statementLine >= 0 ? statementLine : n;
        int run = 0;
        for (int q = k + 1; q < close; ++q) {
            if (d[q] == '"' && run % 2 == 1 && descriptionFollows(q + 1))
                return q + 1;
            run = d[q] == '\\' ? run + 1 : 0;
            ++m_steps;
        }
        return written >= 0 ? close + 1 : -1;
    });
}

bool DbcStatementScanner::wordsEndAt(int i) {
    // Words and texts as written up to a ';'.
    return runsToSemicolon(i, 1, [this](int k) {
        if (m_data[k] == '"') {
            const int close = closingQuoteOfLook(k);
            return close < 0 ? -1 : close + 1;
        }
        if (keywordAt(k) >= 0 && beginsLineAt(k) && !goesOnOverLineAt(k))
            return -1; // the next statement: this one has no ';'
        const int end = wordEndAt(k, true);
        return end > k ? end : k + 1;
    });
}

bool DbcStatementScanner::endsItsLine(int close) {
    const ushort* d = m_data;
    int after = close + 1;
    while (true) {
        const int begin = after;
        while (after < m_size && (d[after] == ' ' || d[after] == '\t' || d[after] == '\r'))
            ++after;
        m_steps += after - begin + 1;
        // Comments are white space up to the line's end: what they hold (a
        // ';', a statement) is no part of the file's statements.
        if (after + 1 >= m_size || d[after] != '/')
            break;
        if (d[after + 1] == '/')
            return true;
        const int end = blockCommentEnd(after);
        if (end < 0)
            return false;
        if (lineEndOnce(after) < end) // a line break inside it
            return true;
        after = end;
    }
    return after >= m_size || d[after] == '\n';
}

DbcStatementScanner::Fit DbcStatementScanner::fitAfter(Follower follower, int close, Fit enough) {
    bool lineBreak = false;
    const int i = skipSpaceAfterText(close + 1, &lineBreak);
    // Candidate ends that a comment leads to the same place share what the
    // look walks past from there (receivers, a ';' and the blanks after it,
    // a number): it is walked once, however long.
    if (i != m_pastComment)
        return fitFrom(follower, i, lineBreak, enough);
    const int64_t key = ((int64_t(i) * int(Follower::kCount) + int(follower)) * int(Fit::kCount) + int(enough)) * 2
        + (lineBreak ? 1 : 0);
    const auto known = m_wholeLooks.fitFrom.find(key);
    if (known != m_wholeLooks.fitFrom.end())
        return known->second;
    const Fit fit = fitFrom(follower, i, lineBreak, enough);
    m_wholeLooks.fitFrom.emplace(key, fit);
    return fit;
}

DbcStatementScanner::Fit DbcStatementScanner::fitFrom(Follower follower, int i, bool lineBreak, Fit enough) {
    const ushort* d = m_data;
    const int n = m_size;
    // A unit's reading is clean only with its receivers after it.
    Fit clean = Fit::Clean;
    if (follower == Follower::Unit) { // past the receivers, no text among them
        const int end = lineBreak && !receiversGoOnAt(i) ? i : receiversEnd(i);
        if (end < 0)
            return Fit::No;
        if (end == i)
            clean = Fit::Fits;
        // Receivers that end with their line end their statement.
        if (end > i && end < n && d[end] != '"' && d[end] != ';' && beginsLineAt(end))
            return clean;
        i = end;
    }
    if (i >= n)
        return clean;
    if (d[i] == ';') {
        // The version ends without one: a ';' after it is tolerated, no more.
        if (enough <= Fit::Fits || follower == Follower::StatementEnd)
            return Fit::Fits;
        const int after = skipSpaceAfterText(i + 1, nullptr);
        return after < n && !statementFollowsAt(after) ? Fit::Fits : clean;
    }
    switch (follower) {
    case Follower::Unit: // its receivers end where a statement begins
        return statementFollowsAt(i) ? clean : Fit::Fits;
    case Follower::StatementEnd: // the next statement, or a line after it that is none
        if (!statementFollowsAt(i))
            return lineBreak ? Fit::Fits : Fit::No;
        return Fit::Clean;
    case Follower::Semicolon: // or, its ";" left out, the next statement's line
        return lineBreak && statementFollowsAt(i) ? Fit::Clean : Fit::No;
    default:
        return Fit::No;
    }
}

int DbcStatementScanner::receiversEnd(int i, bool shared) {
    // The looks past many candidate ends may land on the same receivers:
    // each word passed keeps where they end.
    const ushort* d = m_data;
    const int n = m_size;
    std::vector<int>& walked = m_receivers.walk;
    walked.clear();
    int end = -1;
    // As for a node list, the words from where a comment leads are kept.
    size_t keptFrom = shared || i == m_pastComment ? 0 : SIZE_MAX;
    const int from = i;
    while (true) {
        // A word walked before is asked nothing again: a long one would be
        // read once for each look that lands on it.
        const auto known = m_receivers.endFrom.find(i);
        if (known != m_receivers.endFrom.end()) {
            end = known->second;
            break;
        }
        // A quote that begins a line ends them, as it ends their statement.
        // So does a statement word (no node is named by one), and a quote
        // before a signal, a stray of its own.
        if (i >= n || d[i] == ';' || keywordAt(i) >= 0
            || (d[i] == '"' && (beginsLineAt(i) || quoteBeforeSignalAt(i, false)))) {
            end = i;
            break;
        }
        const int begin = i;
        // No name holds a ':' (a path, a URL, a signal's head): receivers
        // read up to one do not read, as up to a quote, but where a signal
        // that lost its SG_ stands there.
        // Nor does one glued to a receiver after its ',' (see receiverWordEnd).
        while (!(i >= n || isSpace(d[i]) || d[i] == ';' || d[i] == '"' || d[i] == ':'
                 || (d[i] == '/' && i + 1 < n && (d[i + 1] == '/' || blockCommentEnd(i) >= 0))
                 || (d[i] == ',' && i + 1 < n && keywordAt(i + 1) >= 0)))
            ++i;
        m_steps += i - begin;
        if (i > begin && lostWordSignalAfter(begin, i < n && d[i] == ':' ? i + 1 : i)) {
            end = begin;
            break;
        }
        if (i < n && d[i] == ',') {
            walked.push_back(begin);
            end = i + 1;
            break;
        }
        if (i == begin)
            break; // a quote or a ':': end stays -1
        walked.push_back(begin);
        if (i < n && d[i] == '"' && quoteBeforeSignalAt(i, false)) { // glued to the last receiver
            end = i;
            break;
        }
        bool lineBreak = false;
        i = skipSpaceAfterText(i, &lineBreak);
        if (lineBreak && !receiversGoOnAt(i)) { // a line that is no receivers' ends them
            end = i;
            break;
        }
        if (i == m_pastComment)
            keptFrom = std::min(keptFrom, walked.size());
    }
    // A short walk costs no more than its lookup: only a long one (many
    // words, or long ones) is kept, and, however short, from the word a
    // comment leads to, where the looks past other candidate ends come in.
    if (walked.size() > kWalkKeptFrom || i - from > kWalkKeptLength)
        keptFrom = 0;
    for (size_t word = keptFrom; word < walked.size(); ++word)
        m_receivers.endFrom.emplace(walked[word], end);
    return end;
}

bool DbcStatementScanner::receiversAreNamesAfter(int close) {
    const int from = skipSpaceAfterText(close + 1, nullptr);
    const auto known = m_receivers.named.find(from);
    if (known != m_receivers.named.end())
        return known->second;
    const int end = receiversEnd(from);
    const ushort* d = m_data;
    bool names = end >= 0;
    for (int k = from; names && k < end;) {
        if (isNameCharacter(d[k]) || d[k] == ',') {
            ++k;
        } else if (isSpace(d[k]) || d[k] == '/') {
            const int past = skipSpaceAfterText(k, nullptr);
            names = past > k; // a '/' that opens no comment is no name's
            k = past;
        } else {
            names = false;
        }
    }
    if (end > from)
        m_steps += end - from;
    m_receivers.named.emplace(from, names);
    return names;
}

bool DbcStatementScanner::receiversGoOnAt(int i) {
    // A line that lost its statement word ("1120 Name: 8 Node" after a
    // signal) is a stray of its own, not more receivers, while receivers
    // written one a line still read. A line that begins with a statement
    // word is no receivers' either: told without a walk, as most lines
    // after a signal are.
    if (keywordAt(i) >= 0)
        return false;
    const auto known = m_receivers.goOn.find(i);
    if (known != m_receivers.goOn.end())
        return known->second;
    const ushort* d = m_data;
    const int n = m_size;
    const int from = i;
    // A block comment that holds a line break keeps the line going, and
    // each word after one is asked again: every word passed keeps the
    // answer, which from there on is the same.
    std::vector<int>& walked = m_receivers.goOnWalk;
    walked.clear();
    bool goesOn = true;
    int passedAtTheirEnd = 0; // comments, passed at their indexed end: a step each
    while (i < n && d[i] != '\n') {
        const ushort c = d[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && d[i + 1] == '/')
            break;
        const int commentEnd = blockCommentEnd(i);
        if (commentEnd >= 0) {
            passedAtTheirEnd += commentEnd - i - 1;
            i = commentEnd;
            continue;
        }
        if (i > from) {
            const auto passed = m_receivers.goOn.find(i);
            if (passed != m_receivers.goOn.end()) {
                goesOn = passed->second;
                break;
            }
            if (keywordAt(i) >= 0) // a statement word ends the receivers
                break;
            walked.push_back(i);
        }
        // Receivers split by ',' may break their line on either side of it.
        const int name = c == ',' ? i + 1 : i;
        const bool commaAlone = c == ',' && (name >= n || isSpace(d[name]) || d[name] == '/');
        if (!commaAlone && !(name < n && isNameCharacter(d[name]) && !isDigit(d[name]))) {
            goesOn = false;
            break;
        }
        while (i < n && (isNameCharacter(d[i]) || d[i] == ','))
            ++i;
        if (i < n && !isSpace(d[i]) && d[i] != '/') {
            goesOn = false;
            break;
        }
    }
    m_steps += i - from - passedAtTheirEnd;
    m_receivers.goOn.emplace(from, goesOn);
    if (walked.size() > kWalkKeptFrom) // a short walk costs no more than its lookup
        for (const int word : walked)
            m_receivers.goOn.emplace(word, goesOn);
    return goesOn;
}

bool DbcStatementScanner::descriptionFollowsAt(int k) {
    const ushort* d = m_data;
    if (k >= m_size || d[k] == ';')
        return true;
    // Candidate ends that a comment leads to the same number share the walk
    // past it, however long the blanks after it.
    const bool shared = k == m_pastComment;
    if (shared) {
        const auto known = m_wholeLooks.descriptionFollows.find(k);
        if (known != m_wholeLooks.descriptionFollows.end())
            return known->second;
    }
    const int numberEnd = numberEndAt(k);
    const int quote = numberEnd < 0 ? m_size : skipSpaceAfterText(numberEnd, nullptr);
    const bool follows = quote < m_size && d[quote] == '"';
    if (shared)
        m_wholeLooks.descriptionFollows.emplace(k, follows);
    return follows;
}

int DbcStatementScanner::descriptionNumberEnd(int k) {
    const int end = numberEndAt(k);
    if (end < 0 || end >= m_size)
        return end;
    const ushort c = m_data[end];
    return isSpace(c) || c == '"' || c == '/' ? end : -1;
}

} // namespace Common

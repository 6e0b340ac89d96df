// The weighing of a text's readings: each reading is taken up by a scan made
// only to weigh, its statement's loss and the least loss of the path after
// it to the content's end; a list's texts are weighed within their
// statement, place by place. The rules are in DbcStatementScanner.h.

#include "dbc/DbcStatementScanner.h"

#include <algorithm>

#include "dbc/DbcScanPutOffs.h"
#include "dbc/DbcStatementWords.h"

namespace Common {

using namespace DbcScan;

bool DbcStatementScanner::takeRestPastComment(ScanPoint& point, bool lineBreak) {
    const Statement& statement = point.statement;
    const int length = statement.end - statement.start; // its head as written, up to its last word
    uint64_t state = listPlaceOf(point).state;
    state = state * 4 + uint64_t(std::min(point.count, 3));
    state = state * 2 + (point.afterRange ? 1 : 0);
    state = state * 2 + (point.unitPlacePassed ? 1 : 0);
    state = state * 4 + uint64_t(point.headerColonWord < 0 ? 0 : std::min(point.word - point.headerColonWord + 1, 3));
    state = state * 2 + (beginsLineAt(statement.start) ? 1 : 0);
    state = state * 2 + (lineBreak ? 1 : 0);
    state = state * 2 + (point.lastWasText ? 1 : 0);
    const auto sameHead = [&](const RestPastComment& rest) {
        if (rest.at != point.i || rest.state != state || rest.headLength != length)
            return false;
        m_steps += length;
        return std::equal(m_data + rest.headStart, m_data + rest.headStart + length, m_data + statement.start);
    };
    const uint64_t place = ((state * 0x9E3779B97F4A7C15ull) ^ uint64_t(uint32_t(point.i))) * 0xC2B2AE3D27D4EB4Full;
    // A broken head takes the rest any broken head kept here before it.
    if (m_restInScan.headBroken < 0)
        m_restInScan.headBroken = int8_t(headBreaksGrammar(point));
    if (m_restInScan.headBroken > 0 && statement.kind == Kind::Signal) {
        // Whether a ':' was read decides where a signal ends before a line:
        // a head that holds one, even in a comment, keeps its own rest.
        if (m_restInScan.colonLookedTo < statement.start)
            m_restInScan.colonLookedTo = statement.start;
        const ushort* const from = m_data + m_restInScan.colonLookedTo;
        m_steps += statement.end - m_restInScan.colonLookedTo;
        if (std::find(from, m_data + statement.end, ushort(':')) != m_data + statement.end)
            m_restInScan.headBroken = 0;
        m_restInScan.colonLookedTo = statement.end;
    }
    if (m_restInScan.headBroken > 0) {
        const int64_t anyBroken = int64_t(((place ^ 0x5851F42D4C957F2Dull) * 0x165667B19E3779F9ull) >> 1);
        const auto kept = m_rests.pastComment.find(anyBroken);
        if (kept != m_rests.pastComment.end() && kept->second.headLength < 0 && kept->second.at == point.i
            && kept->second.state == state) {
            m_restInScan.taken = true;
            m_restInScan.takenCost = kept->second.cost;
            point.next = point.i = kept->second.next;
            return true;
        }
        if (kept == m_rests.pastComment.end()) {
            RestPastComment rest;
            rest.at = point.i;
            rest.headStart = rest.headLength = -1;
            rest.state = state;
            m_restInScan.toKeep.emplace_back(anyBroken, rest);
        }
        return false; // the rest shared by broken heads serves this one too
    }
    // The first head to come here keeps its rest by the place alone; any
    // other (heads taking turns), by the place and a hash of the head,
    // hashed only then: each character once as the scan walks on, however
    // many comments and line breaks part the head.
    int64_t key = int64_t(place >> 1); // the map's keys are not negative
    auto known = m_rests.pastComment.find(key);
    if (known != m_rests.pastComment.end() && !sameHead(known->second)) {
        if (m_restInScan.headHashedTo < statement.start) {
            m_restInScan.headHash = 0;
            m_restInScan.headHashedTo = statement.start;
        }
        m_steps += statement.end - m_restInScan.headHashedTo;
        for (; m_restInScan.headHashedTo < statement.end; ++m_restInScan.headHashedTo)
            m_restInScan.headHash = (m_restInScan.headHash ^ m_data[m_restInScan.headHashedTo]) * 0x100000001B3ull;
        key = int64_t(((place ^ m_restInScan.headHash ^ uint64_t(uint32_t(length))) * 0x165667B19E3779F9ull) >> 1);
        known = m_rests.pastComment.find(key);
        if (known != m_rests.pastComment.end() && !sameHead(known->second))
            return false; // another head shares its key: this one is scanned
    }
    if (known == m_rests.pastComment.end()) {
        RestPastComment rest;
        rest.at = point.i;
        rest.headStart = statement.start;
        rest.headLength = length;
        rest.state = state;
        m_restInScan.toKeep.emplace_back(key, rest);
        return false;
    }
    m_restInScan.taken = true;
    m_restInScan.takenCost = known->second.cost;
    point.next = point.i = known->second.next;
    return true;
}

int DbcStatementScanner::headBreaksGrammar(const ScanPoint& point) {
    // Asked only of the statements whose rest the scan reads alike from any
    // head in the same state, their texts placed by the words before them
    // alone: value descriptions and signals (their ':' aside, see
    // takeRestPastComment). No text stands in the head.
    const Keyword& opener = kKeywords[point.keywordIndex];
    if (opener.kind != Kind::Signal && opener.texts != TextPlaces::Descriptions)
        return 0;
    const int start = point.statement.start;
    bool headEndReached = false;
    const bool whole = readWhole(start, point.keywordIndex, start + opener.length, false, nullptr, &point.statement, -1,
                                 point.i, &headEndReached);
    return headEndReached ? -1 : whole ? 0 : 1;
}

DbcStatementScanner::Mark DbcStatementScanner::mark() const {
    return Mark{m_statements.size(), m_texts.size(), m_strays.size(), m_blockComments.size(), m_words.size(),
                m_quoteInWord};
}

void DbcStatementScanner::rollBack(const Mark& mark) {
    m_statements.resize(mark.statements);
    m_texts.resize(mark.texts);
    m_strays.resize(mark.strays);
    m_blockComments.resize(mark.blockComments);
    m_words.resize(mark.words);
    m_quoteInWord = mark.quoteInWord;
}

DbcStatementScanner::PathCost DbcStatementScanner::costOf(const Statement& statement) {
    // Kept: its reader keeps it. A comment up to '";' is kept, though the
    // bare quote in its text leaves it malformed; so is one whose text
    // closes as written at its line's end, though its ';' is missing.
    bool kept = statement.reading != Reading::Unreadable && statement.quoteInWord < 0 && !statement.unitCut;
    bool malformed = !endsWithoutSemicolon(statement.kind) && !statement.terminated;
    if (kept && statement.kind == Kind::Comment) {
        kept = statement.textCount > 0 && opensStatementAt(statement.start);
        if (kept) {
            const int close = m_texts[size_t(statement.firstText)].close;
            const int semicolon = skipSpaceAfterText(close + 1, nullptr);
            malformed = semicolon >= m_size || m_data[semicolon] != ';' || semicolon + 1 != statement.end;
            kept = !malformed || (statement.reading == Reading::AsWritten && endsItsLine(close));
        }
    } else if (kept && statement.textCount > 0) {
        // Judged by its texts as this scan read them, not as a look would.
        const int keyword = keywordAt(statement.start);
        kept = !malformed && keyword >= 0
            && readWhole(statement.start, keyword, statement.start + kKeywords[keyword].length, false, nullptr,
                         &statement);
    } else if (kept) {
        kept = !malformed && readsWholeAt(statement.start);
    }
    malformed = malformed || !kept || statement.reading == Reading::CommentUpToQuoteAndSemicolon;
    PathCost cost;
    cost.loss = malformed ? 1 : 0;
    cost.kept = kept ? 1 : 0;
    cost.statements = 1;
    // The lines read into its texts: in a malformed statement each that
    // begins with a statement word loses one; in one kept whole, each that
    // begins a statement reading whole, unless its text is read as written
    // (the format's own reading: a text may hold any line).
    if (statement.textCount > 0 && (malformed || statement.reading != Reading::AsWritten)) {
        for (int t = statement.firstText; t < statement.firstText + statement.textCount; ++t) {
            const Text& text = m_texts[size_t(t)];
            if (malformed || readingAsRead(text).reading != Reading::AsWritten)
                cost.loss += linesIn(text.open, text.close, malformed);
        }
    }
    return cost;
}

int DbcStatementScanner::judgedClose(const Statement& statement, int open) const {
    const auto first = m_texts.begin() + statement.firstText;
    const auto last = first + statement.textCount;
    const auto text = std::lower_bound(first, last, open, [](const Text& t, int at) { return t.open < at; });
    return text != last && text->open == open ? text->close : -1;
}

DbcStatementScanner::Candidate DbcStatementScanner::readingAsRead(const Text& text) const {
    // Read as written, its closing quote follows an even run of backslashes
    // (escapes); with a final backslash, an odd one.
    int run = 0;
    for (int i = text.close - 1; i > text.open && m_data[i] == '\\'; --i)
        ++run;
    return Candidate{text.close, run % 2 == 1 ? Reading::FinalBackslash : Reading::AsWritten};
}

int DbcStatementScanner::wholeLinesBefore(int index) {
    // Counted in order, as far as asked: each line's statement is read once.
    if (m_wholeStatementLines.empty())
        m_wholeStatementLines.push_back(0);
    while (int(m_wholeStatementLines.size()) <= index) {
        ++m_steps;
        const int line = m_statementLines[m_wholeStatementLines.size() - 1];
        m_wholeStatementLines.push_back(m_wholeStatementLines.back() + (readsWholeAt(firstWordOfLine(line)) ? 1 : 0));
    }
    return m_wholeStatementLines[size_t(index)];
}

DbcStatementScanner::PathCost DbcStatementScanner::costFrom(int at) {
    const auto known = m_paths.cost.find(at);
    if (known != m_paths.cost.end())
        return known->second;
    if (m_weighDepth >= kWeighDepth) {
        m_weighPutOff = at;
        return PathCost{};
    }
    ++m_weighDepth;
    const Mark before = mark();
    // The statement starts passed, with the cost up to each.
    const DbcLentVectors<std::pair<int, PathCost>>::Lent lentPassed(m_passedRoom);
    std::vector<std::pair<int, PathCost>>& passed = *lentPassed;
    PathCost cost;
    int i = at;
    while (m_weighPutOff < 0) {
        i = skipSpaceAfterText(i, nullptr);
        if (i >= m_size)
            break;
        if (m_data[i] == ';') {
            ++i;
            continue;
        }
        if (i != at) {
            const auto merged = m_paths.cost.find(i);
            if (merged != m_paths.cost.end()) {
                cost += merged->second;
                break;
            }
        }
        passed.emplace_back(i, cost);
        if (beginsStatementAt(i)) {
            // The rest this statement's scan takes or names to keep, kept
            // apart from that of the statement whose scan this weighing is in.
            const int outerScan = m_restInScan.start;
            const bool outerTaken = m_restInScan.taken;
            const PathCost outerTakenCost = m_restInScan.takenCost;
            std::vector<std::pair<int64_t, RestPastComment>> outerToKeep;
            outerToKeep.swap(m_restInScan.toKeep);
            const uint64_t outerHash = m_restInScan.headHash;
            const int outerHashedTo = m_restInScan.headHashedTo;
            const int8_t outerBroken = m_restInScan.headBroken;
            const int outerColonLookedTo = m_restInScan.colonLookedTo;
            m_restInScan.start = i;
            m_restInScan.taken = false;
            m_restInScan.headHashedTo = -1;
            m_restInScan.headBroken = -1;
            m_restInScan.colonLookedTo = -1;
            i = scanStatement(i, keywordAt(i));
            PathCost statementCost;
            if (m_weighPutOff < 0)
                statementCost = m_restInScan.taken ? m_restInScan.takenCost : costOf(m_statements.back());
            if (m_weighPutOff < 0 && m_pathLookPutOff < 0) {
                // The heads up to a rest taken further on share its cost too.
                m_steps += qint64(m_restInScan.toKeep.size());
                for (auto& [key, rest] : m_restInScan.toKeep) {
                    rest.next = i;
                    rest.cost = statementCost;
                    m_rests.pastComment.emplace(key, rest);
                }
            }
            m_restInScan.start = outerScan;
            m_restInScan.taken = outerTaken;
            m_restInScan.takenCost = outerTakenCost;
            m_restInScan.toKeep.swap(outerToKeep);
            m_restInScan.headHash = outerHash;
            m_restInScan.headHashedTo = outerHashedTo;
            m_restInScan.headBroken = outerBroken;
            m_restInScan.colonLookedTo = outerColonLookedTo;
            if (m_weighPutOff >= 0)
                break;
            cost += statementCost;
        } else {
            i = scanStray(i);
            cost.loss += 1;
        }
    }
    rollBack(before);
    --m_weighDepth;
    if (m_weighPutOff >= 0)
        return PathCost{};
    // Where the walk stopped: a start weighed before, or the content's end.
    const int end = std::min(i, m_size);
    if (passed.empty() || passed.front().first != at) {
        m_paths.cost.emplace(at, cost);
        m_paths.next.emplace(at, passed.empty() ? end : passed.front().first);
    }
    for (size_t k = 0; k < passed.size(); ++k) {
        m_paths.cost.emplace(passed[k].first, cost - passed[k].second);
        m_paths.next.emplace(passed[k].first, k + 1 < passed.size() ? passed[k + 1].first : end);
    }
    return cost;
}

int DbcStatementScanner::lossFrom(int at) const {
    if (at >= m_size)
        return 0;
    const auto known = m_paths.cost.find(at);
    return known != m_paths.cost.end() ? known->second.loss : -1;
}

int DbcStatementScanner::lossInComment(int asWritten, int next) {
    if (next >= m_size || asWritten < 0 || next <= asWritten)
        return 0;
    const int end = commentAsWrittenHolding(asWritten, next);
    return end < 0 ? 0 : pathStartsBefore(next, end);
}

int DbcStatementScanner::takenFromComment(int open, int next) {
    if (next >= m_size || next <= open)
        return 0;
    const int end = commentOpenedAfter(open, next);
    return end < 0 ? 0 : pathStartsBefore(next, end);
}

int DbcStatementScanner::pathStartsBefore(int at, int end) {
    // The path from `at` goes on to its first start; `at` is one where the
    // scan's walk stops there.
    int i = at;
    const int first = skipSpaceAfterText(at, nullptr);
    if (first != at || (at < m_size && m_data[at] == ';')) {
        const auto next = m_paths.next.find(at);
        if (next == m_paths.next.end())
            return 0;
        i = next->second;
    }
    // Counted once a position: every start passed keeps its count.
    std::vector<int>& passed = m_paths.startsWalk;
    passed.clear();
    int count = 0;
    for (; i < end && i < m_size; ++m_steps) {
        const auto known = m_paths.startsBefore.find(i);
        if (known != m_paths.startsBefore.end() && known->second.first == end) {
            count = known->second.second;
            break;
        }
        passed.push_back(i);
        const auto next = m_paths.next.find(i);
        if (next == m_paths.next.end())
            break;
        i = next->second;
    }
    for (auto position = passed.rbegin(); position != passed.rend(); ++position) {
        const auto kept = m_paths.startsBefore.emplace(*position, std::make_pair(end, ++count));
        if (!kept.second)
            kept.first->second = std::make_pair(end, count);
    }
    return count;
}

int DbcStatementScanner::firstLossFrom(int at) {
    // Walked once a position: every position passed keeps the answer.
    std::vector<int>& passed = m_paths.firstLossWalk;
    passed.clear();
    int found = -1;
    for (int i = at;; ++m_steps) {
        if (i >= m_size) {
            found = m_size;
            break;
        }
        const auto known = m_paths.firstLoss.find(i);
        if (known != m_paths.firstLoss.end()) {
            found = known->second;
            break;
        }
        const auto next = m_paths.next.find(i);
        const int here = lossFrom(i);
        const int after = next == m_paths.next.end() ? -1 : lossFrom(next->second);
        if (here < 0 || after < 0)
            return -1; // a path not weighed: nothing is kept
        passed.push_back(i);
        if (here > after) {
            found = i;
            break;
        }
        i = next->second;
    }
    for (const int position : passed)
        m_paths.firstLoss.emplace(position, found);
    return found;
}

bool DbcStatementScanner::wholeOverStretch(int next, const std::vector<int>& others) {
    // Nothing lost from there to the content's end: every path meets it by
    // then at the latest, however far on, so its stretch is whole.
    const int fromNext = lossFrom(next);
    if (fromNext == 0)
        return true;
    // Else its stretch is whole where every other path comes to its first
    // loss: from a position both come to, they go on alike. Another path
    // that loses before it is followed from loss to loss, as far as a
    // bounded number of them.
    const int firstLoss = fromNext < 0 ? -1 : firstLossFrom(next);
    if (firstLoss < 0)
        return false;
    m_steps += qint64(others.size());
    for (const int other : others) {
        int loss = other < 0 ? -1 : firstLossFrom(other);
        for (int steps = 0; loss >= 0 && loss < firstLoss && steps < kStretchLosses; ++steps, ++m_steps) {
            const auto after = m_paths.next.find(loss);
            loss = after == m_paths.next.end() ? -1 : firstLossFrom(after->second);
        }
        if (loss != firstLoss)
            return false;
    }
    return true;
}

std::optional<DbcStatementScanner::Candidate> DbcStatementScanner::readingsToWeigh(const ScanPoint& point, Follower follower,
                                                                                  std::vector<Candidate>& candidates) {
    const ushort* d = m_data;
    const Statement& statement = point.statement;
    const int open = point.i;
    const bool comment = statement.kind == Kind::Comment;
    // An attribute's name; a relation's (Any) takes no final backslash: no
    // reader checks it, so that one read so would leave a damaged name
    // unnamed.
    const bool relationName = follower == Follower::Any;
    const bool name = follower >= Follower::DefinitionName || relationName;
    const bool version = follower == Follower::StatementEnd;
    const bool unit = follower == Follower::Unit;
    // Whether its statement reads whole, as far as what follows a text
    // closing at `close` tells: its ';' (the version, the next statement; a
    // unit, its receivers, then the statement's end; a name, the rest of its
    // statement read whole). A relation's name no reader checks.
    const auto endsWhole = [&](int close, Fit least) {
        if (name)
            return !relationName && restReadsWholeAfterName(follower, close);
        if (version || unit)
            return fitAfter(follower, close, least) >= least;
        const int semicolon = skipSpaceAfterText(close + 1, nullptr);
        return semicolon < m_size && d[semicolon] == ';';
    };
    // Most texts close as written on their line with no escape in them, and
    // end their statement there as its grammar asks (a name is a word): no
    // other reading could lose less.
    const auto plainWhole = [&](int close) {
        return name ? close > open + 1 && std::all_of(d + open + 1, d + close, [](ushort c) { return isNameCharacter(c); })
                    : endsWhole(close, Fit::Clean);
    };
    // Not where that close is a comment's quote, the comment opening after
    // the text's: a reading that ends the text before the comment may keep
    // it whole, and is weighed.
    const int plain = plainCloseNear(open);
    if (plain >= 0 && plainWhole(plain) && !closesInCommentOpenedInside(open, plain))
        return Candidate{plain, Reading::AsWritten, false, -1, true};
    const int asWritten = closingQuoteAsWritten(open);
    const int backslash = firstBackslashFrom(open + 1);
    if (plain < 0 && asWritten >= 0 && (backslash < 0 || backslash > asWritten) && lineEndOfText(open) >= asWritten
        && plainWhole(asWritten) && !closesInCommentOpenedInside(open, asWritten))
        return Candidate{asWritten, Reading::AsWritten, false, -1, true};
    // Where a text closing at `close` ends its statement: its ';', or where
    // it has none, the next statement's line; the version, the next
    // statement; a unit, its receivers. A name is followed by the rest of
    // its statement, which the weighing judges.
    const auto endsStatement = [&](int close, Fit least) {
        if (name)
            return true;
        const Follower after = version || unit ? follower : Follower::Semicolon;
        return fitAfter(after, close, least) >= least;
    };
    // A unit stands on its signal's line: no reading runs into the next
    // signal's line, whose unit it would take (sought only where the text
    // does not close on its line).
    // Nor does one that reads otherwise than whole as written run past a
    // signal on its own line: a unit that lost its closing quote would take
    // it, and its receivers after the next text's quote. A final backslash
    // closes no later text's quote, so it may: a unit that holds a whole
    // signal statement and ends in a path before its receivers is read whole.
    int limit = m_size;
    if (unit && (asWritten < 0 || asWritten > lineEndOfText(open))) {
        const int signalLine = signalLineAfter(open);
        if (signalLine >= 0)
            limit = signalLine;
    }
    const int pathLimit = limit;
    if (unit && (asWritten < 0 || !endsStatement(asWritten, Fit::Fits))) {
        const int signal = signalOnLineAfter(open);
        if (signal >= 0 && signal < limit)
            limit = signal;
    }
    // Read as written, the text must end its statement, or, a comment's, its
    // line: a word after it would leave the statement malformed, as when no
    // reading holds, but read otherwise than as written. A unit's does not
    // close where a later signal's range ends, and over lines only with its
    // receivers after it, which the grammar asks for: a unit that lost its
    // closing quote would else take the lines up to the next text's quote.
    // Over lines, its receivers must be names too: a unit that lost its
    // closing quote would else close at a later comment's opening quote and
    // take that comment's words ("see the manual.") for receivers.
    const bool overLines = asWritten >= 0 && lineEndOfText(open) < asWritten;
    if (asWritten >= 0 && asWritten < limit && (!unit || !opensLaterUnit(open, asWritten))
        && (endsStatement(asWritten, unit && overLines ? Fit::Clean : Fit::Fits)
            || (comment && endsItsLine(asWritten)))
        && (!unit || !overLines || receiversAreNamesAfter(asWritten)))
        candidates.push_back(Candidate{asWritten, Reading::AsWritten});
    // A final backslash at each escaped quote before it that a ';' follows
    // (the version's, the next statement; a unit's, its receivers; a name's,
    // the rest of its statement read whole; a relation's name, none). The
    // version's, a unit's and a name's at the first and the last such only:
    // no ';' after them parts what follows into statements whose least loss
    // is kept by where they begin, so weighing each of a run of them would
    // read that rest once for each.
    const bool firstAndLast = name || unit || version;
    const int bound = std::min(asWritten >= 0 ? asWritten : m_size, pathLimit);
    int run = 0;
    int lastOfRun = -1;
    for (int q = backslash < 0 ? bound : std::max(backslash, open + 1); q < bound; ++q) {
        const ushort c = d[q];
        if (c == '"' && run % 2 == 1) {
            const bool ends = endsWhole(q, Fit::Fits);
            if (ends && firstAndLast && !candidates.empty() && candidates.back().reading == Reading::FinalBackslash)
                lastOfRun = q;
            else if (ends)
                candidates.push_back(Candidate{q, Reading::FinalBackslash});
        }
        run = c == '\\' ? run + 1 : 0;
    }
    if (lastOfRun >= 0)
        candidates.push_back(Candidate{lastOfRun, Reading::FinalBackslash});
    if (backslash >= 0 && backslash < bound)
        m_steps += bound - backslash;
    const int upToSemicolon = comment ? quoteBeforeSemicolon(open + 1) : -1;
    if (upToSemicolon >= 0 && upToSemicolon != asWritten)
        candidates.push_back(Candidate{upToSemicolon, Reading::CommentUpToQuoteAndSemicolon});
    // Most texts read one way only, whole, with no statement line in them
    // (a unit, on its line).
    if (candidates.size() == 1 && candidates[0].reading == Reading::AsWritten) {
        const int line = overLines && !unit ? statementLineAfter(open) : -1;
        const bool lineInside = unit ? overLines : line >= 0 && line < asWritten;
        // A relation's name that lost its closing quote holds the next ';'.
        const bool whole = relationName ? std::find(d + open + 1, d + asWritten, ushort(';')) == d + asWritten
                                        : endsWhole(asWritten, Fit::Clean);
        if (whole && !lineInside && !closesInCommentOpenedInside(open, asWritten))
            return candidates[0];
    }
    if (unit) {
        // Cut where it closes on its line, else at its line's end: its
        // signal is kept, named, and the lines after it read on their own.
        const int lineEnd = lineEndOfText(open);
        if (asWritten >= 0 && asWritten < lineEnd && asWritten < limit) {
            candidates.push_back(Candidate{asWritten, Reading::AsWritten, true});
            // Where that close is a comment's quote, the comment opening
            // after the unit's, cut before the comment too: it stays one.
            int mark = -1;
            if (commentOpenedAfter(open, asWritten, &mark) >= 0 && mark > open + 1) {
                int valueEnd = mark;
                while (valueEnd > open + 1 && isSpace(d[valueEnd - 1]))
                    --valueEnd;
                candidates.push_back(Candidate{mark - 1, Reading::AsWritten, true, valueEnd});
            }
        } else if (limit < lineEnd) { // before the signal on its line
            int valueEnd = limit;
            while (valueEnd > open + 1 && isSpace(d[valueEnd - 1]))
                --valueEnd;
            candidates.push_back(Candidate{limit - 1, Reading::AsWritten, true, valueEnd});
        } else {
            const bool carriageReturn = lineEnd > open + 1 && d[lineEnd - 1] == '\r';
            candidates.push_back(Candidate{lineEnd - 1, Reading::AsWritten, true, carriageReturn ? lineEnd - 1 : lineEnd});
        }
    } else if (candidates.empty() || candidates[0].reading != Reading::AsWritten || !endsItsLine(asWritten)
               || closesInCommentOpenedInside(open, asWritten)) {
        // A text that closes as written at its line's end is read so, its
        // ';' missing or not: no reading ends it before.
        candidates.push_back(Candidate{});
    }
    return std::nullopt;
}

DbcStatementScanner::Candidate DbcStatementScanner::leastLossReading(const ScanPoint& point, Follower follower) {
    const DbcLentVectors<Candidate>::Lent lentCandidates(m_candidatesRoom);
    std::vector<Candidate>& candidates = *lentCandidates;
    if (const std::optional<Candidate> only = readingsToWeigh(point, follower, candidates))
        return *only;
    // Ties go to the most statements kept, then to the reading nearest the
    // text as written, then to the most statements, then to the one that
    // keeps the most escapes as written (its final backslash the latest).
    // The reading as written stands where it leaves every statement of its
    // stretch whole (its own, and those after it up to where the other
    // readings' paths meet its own); only where it does not are they weighed.
    const auto weigh = [&](Candidate& best) {
        PathCost bestCost;
        int bestTaken = 0;
        bool any = false;
        int asWritten = -1; // its index, where its statement reads whole
        const DbcLentVectors<int>::Lent lentNexts(m_nextsRoom);
        std::vector<int>& nexts = *lentNexts;
        nexts.reserve(candidates.size());
        // The ends of readings that cannot be weighed at this depth are put
        // off all in one run, so that a text of many readings is weighed
        // again once, not once for each; one put off further on stops it.
        bool putOffEnds = false;
        const int asWrittenClose = closingQuoteAsWritten(point.i);
        for (const Candidate& candidate : candidates) {
            const Mark before = mark();
            ScanPoint scan = point;
            ++m_weighDepth;
            const int next = scanOn(scan, &candidate, false);
            --m_weighDepth;
            PathCost cost = costOf(m_statements.back());
            rollBack(before);
            if (m_weighPutOff >= 0)
                return;
            if (candidate.rank() == Reading::AsWritten && cost.loss == 0 && cost.kept == 1)
                asWritten = int(nexts.size());
            nexts.push_back(next);
            cost += costFrom(next);
            if (m_weighPutOff >= 0 && m_weighPutOff == next) {
                keepPutOff(m_morePutOffs, next);
                m_weighPutOff = -1;
                putOffEnds = true;
            }
            if (m_weighPutOff >= 0)
                return;
            if (putOffEnds)
                continue;
            cost.loss += lossInComment(asWrittenClose, next);
            const int taken = takenFromComment(point.i, next);
            if (!any || cheaper(cost, taken, candidate, bestCost, bestTaken, best)) {
                best = candidate;
                bestCost = cost;
                bestTaken = taken;
                any = true;
            }
        }
        if (putOffEnds) {
            m_weighPutOff = lastPutOff(m_morePutOffs);
            return;
        }
        const auto same = [](const Candidate& a, const Candidate& b) {
            return a.close == b.close && a.reading == b.reading && a.cut == b.cut;
        };
        if (asWritten >= 0 && !same(best, candidates[size_t(asWritten)])) {
            const int next = nexts[size_t(asWritten)];
            nexts.erase(nexts.begin() + asWritten);
            if (wholeOverStretch(next, nexts))
                best = candidates[size_t(asWritten)];
        }
    };
    Candidate best;
    if (m_weighDepth > 0) { // a weighing scan: what it cannot weigh yet is put off
        weigh(best);
        return best;
    }
    // The outermost: a position put off is weighed first, then this again.
    settlingPutOffs(m_weighPutOff, [&] { weigh(best); }, [&](int putOff) { costFrom(putOff); }, &m_morePutOffs);
    return best;
}

bool DbcStatementScanner::cheaper(const PathCost& a, int aTaken, const Candidate& aReading, const PathCost& b,
                                  int bTaken, const Candidate& bReading) {
    if (a.loss == b.loss && aTaken != bTaken)
        return aTaken < bTaken;
    return cheaper(a, aReading, b, bReading);
}

bool DbcStatementScanner::cheaper(const PathCost& a, const Candidate& aReading, const PathCost& b,
                                  const Candidate& bReading) {
    if (a.loss != b.loss)
        return a.loss < b.loss;
    if (a.kept != b.kept)
        return a.kept > b.kept;
    if (aReading.rank() != bReading.rank())
        return aReading.rank() < bReading.rank();
    if (a.statements != b.statements)
        return a.statements > b.statements;
    return aReading.close > bReading.close;
}

int DbcStatementScanner::linesIn(int open, int close, bool all) {
    if (lineEndOnce(open) >= close)
        return 0;
    statementLineAfter(0); // indexes the statement lines
    const auto lines = m_statementLines.begin();
    const int first = int(std::upper_bound(lines, m_statementLines.end(), open) - lines);
    const int last = int(std::lower_bound(lines, m_statementLines.end(), close) - lines);
    return all ? last - first : wholeLinesBefore(last) - wholeLinesBefore(first);
}

bool DbcStatementScanner::listGoesOnAfter(int keywordIndex, int close) {
    const int k = skipSpaceAfterText(close + 1, nullptr);
    if (kKeywords[keywordIndex].texts == TextPlaces::Descriptions)
        return descriptionFollowsAt(k);
    return k < m_size && (m_data[k] == ';' || m_data[k] == ',');
}

bool DbcStatementScanner::listStepReadsWhole(int keywordIndex, int close, int to) {
    // As the statement's reader reads the list (see readWhole).
    const ushort* d = m_data;
    const int n = m_size;
    const Keyword& opener = kKeywords[keywordIndex];
    int k = skipSpaceAfterText(close + 1, nullptr);
    if (opener.texts == TextPlaces::Descriptions) { // a number, then its text
        if (to < 0)
            return k < n && d[k] == ';';
        const int numberEnd = descriptionNumberEnd(k);
        return numberEnd >= 0 && skipSpaceAfterText(numberEnd, nullptr) == to;
    }
    if (opener.kind == Kind::AttributeDefinition) // ENUM values, split by ','
        return to < 0 ? k < n && d[k] == ';' : k < n && d[k] == ',' && skipSpaceAfterText(k + 1, nullptr) == to;
    // Words up to the next text or the ';', no statement's line among them.
    while (k < n && k != to) {
        if (d[k] == ';')
            return to < 0;
        if (d[k] == '"' || (keywordAt(k) >= 0 && beginsLineAt(k)))
            return false;
        const int wordEnd = wordEndAt(k, true);
        k = skipSpaceAfterText(wordEnd > k ? wordEnd : k + 1, nullptr);
    }
    return k == to;
}

bool DbcStatementScanner::listHeadReadsWhole(ScanPoint& point, int open) {
    // Asked once for the words before the list's first text weighed, then
    // on from there for each step the scan read since, so that a long list
    // is walked once.
    if (point.headReadsWhole < 0) {
        const int keyword = point.keywordIndex;
        point.headReadsWhole = readWhole(point.statement.start, keyword,
                                         point.statement.start + kKeywords[keyword].length, false, nullptr,
                                         &point.statement, open);
    } else if (point.headReadsWhole > 0) {
        const auto first = m_texts.begin() + point.statement.firstText;
        const auto last = first + point.statement.textCount;
        auto text = std::lower_bound(first, last, point.headUpTo, [](const Text& t, int at) { return t.open < at; });
        for (; text != last && point.headReadsWhole > 0; ++text) {
            const int to = text + 1 != last ? (text + 1)->open : open;
            point.headReadsWhole = listStepReadsWhole(point.keywordIndex, text->close, to);
        }
    }
    point.headUpTo = open;
    return point.headReadsWhole > 0;
}

DbcStatementScanner::ListPlace DbcStatementScanner::listPlaceOf(const ScanPoint& point) const {
    // What decides, from a list's text on, how the scan reads the rest.
    uint32_t state = uint32_t(std::min(point.word, 7));
    state = state * 2 + (point.numberBefore ? 1 : 0);
    state = state * 2 + (point.numberWord ? 1 : 0);
    state = state * 2 + (point.quotedWordOpen ? 1 : 0);
    state = state * 2 + (point.lastWasText ? 1 : 0);
    state = state * 2 + (point.enumType ? 1 : 0);
    state = state * 8 + uint32_t(std::min(point.objectText + 1, 7));
    state = state * 2 + (point.quoteInWord >= 0 ? 1 : 0);
    state = state * 4 + uint32_t(std::min(point.statement.textCount, 3));
    state = state * 2 + (point.spaceBeforeText ? 1 : 0);
    state = state * 2 + (point.textGlued ? 1 : 0);
    state = state * 64 + uint32_t(point.keywordIndex);
    return ListPlace{-1, point.i, state};
}

const DbcStatementScanner::ListWeights* DbcStatementScanner::listWeightsAt(ListPlace place, int start,
                                                                           bool* byStart) {
    m_steps += qint64(m_lists.weights.bucket_size(m_lists.weights.bucket(place)));
    auto known = m_lists.weights.find(place);
    if (byStart)
        *byStart = false;
    if (known != m_lists.weights.end())
        return &known->second;
    place.start = start;
    m_steps += qint64(m_lists.weights.bucket_size(m_lists.weights.bucket(place)));
    known = m_lists.weights.find(place);
    if (known == m_lists.weights.end())
        return nullptr;
    if (byStart)
        *byStart = true;
    return &known->second;
}

int DbcStatementScanner::plainListText(int keywordIndex, int open) {
    // Most texts close as written on their line with no escape in them and
    // the list goes on after them. Not one whose close is a comment's quote,
    // the comment opening after the text's: that is weighed.
    const ushort* d = m_data;
    const int near = plainCloseNear(open);
    if (near >= 0)
        return listGoesOnAfter(keywordIndex, near) && !closesInCommentOpenedInside(open, near) ? near : -1;
    const int asWritten = closingQuoteAsWritten(open);
    const int backslash = firstBackslashFrom(open + 1);
    const bool plain = asWritten >= 0 && (backslash < 0 || backslash > asWritten)
        && std::find(d + open, d + asWritten, ushort('\n')) == d + asWritten && listGoesOnAfter(keywordIndex, asWritten)
        && !closesInCommentOpenedInside(open, asWritten);
    return plain ? asWritten : -1;
}

void DbcStatementScanner::listReadings(int keywordIndex, int open, std::vector<Candidate>& kept) {
    const ushort* d = m_data;
    const int asWritten = closingQuoteAsWritten(open);
    const int backslash = firstBackslashFrom(open + 1);
    // Read otherwise, the list must go on after the text, or its statement
    // end there, its ';' left out: a word after it would leave the statement
    // malformed, as when no reading holds, but with the text read.
    const auto endsStatementAfter = [&](int close) {
        bool lineBreak = false;
        const int after = skipSpaceAfterText(close + 1, &lineBreak);
        return after >= m_size || (lineBreak && statementFollowsAt(after));
    };
    const auto fits = [&](int close) { return listGoesOnAfter(keywordIndex, close) || endsStatementAfter(close); };
    std::vector<Candidate> readings; // in the room kept, given back at the end
    readings.swap(kept);
    readings.clear();
    bool asWrittenEndsStatement = false;
    if (asWritten >= 0) {
        const bool goesOn = listGoesOnAfter(keywordIndex, asWritten);
        asWrittenEndsStatement = !goesOn && endsStatementAfter(asWritten);
        if (goesOn || asWrittenEndsStatement)
            readings.push_back(Candidate{asWritten, Reading::AsWritten});
    }
    // A final backslash at the first and the last escaped quote before it
    // after which the list goes on (a Windows path such as "C:\temp\"):
    // weighing each of a run of them would scan the rest of the list once
    // for each.
    const int bound = asWritten >= 0 ? asWritten : m_size;
    int run = 0;
    int first = -1, last = -1;
    for (int q = backslash < 0 ? bound : backslash; q < bound; ++q) {
        const ushort c = d[q];
        if (c == '"' && run % 2 == 1 && fits(q)) {
            if (first < 0)
                first = q;
            last = q;
        }
        run = c == '\\' ? run + 1 : 0;
    }
    if (backslash >= 0 && backslash < bound)
        m_steps += bound - backslash;
    if (first >= 0)
        readings.push_back(Candidate{first, Reading::FinalBackslash});
    if (last != first)
        readings.push_back(Candidate{last, Reading::FinalBackslash});
    // A text that closes as written on its line, at the line's end (comments
    // aside), where its statement ends with its ';' left out, is read so: no
    // reading ends it before, and none read unreadable may end at a ';' in a
    // comment after it and read the statement written there.
    if (!asWrittenEndsStatement || !endsItsLine(asWritten) || lineEndOfText(open) < asWritten)
        readings.push_back(Candidate{});
    kept.swap(readings);
}

DbcStatementScanner::Candidate DbcStatementScanner::listReading(ScanPoint& point) {
    const int open = point.i;
    const int plain = plainListText(point.keywordIndex, open);
    if (plain >= 0)
        return Candidate{plain, Reading::AsWritten, false, -1, true};
    std::vector<Candidate>& readings = m_listReadings;
    listReadings(point.keywordIndex, open, readings);
    if (readings.size() == 1)
        return readings[0];
    const ListPlace place = listPlaceOf(point);
    const int start = point.statement.start;
    const ListWeights* weights = listWeightsAt(place, start);
    if (!weights) {
        if (m_weighDepth > 0) { // a weighing scan: what it cannot weigh yet is put off
            weighList(point);
        } else {
            // The outermost: a position put off is weighed first, then the list again.
            settlingPutOffs(m_weighPutOff, [&] { weighList(point); }, [&](int putOff) { costFrom(putOff); },
                            &m_morePutOffs);
        }
        weights = listWeightsAt(place, start);
        if (!weights)
            return Candidate{};
    }
    // What the statement's texts before this one cost, by how it ends
    // (each counted once, as the scan asks on along the list).
    const bool headWhole = listHeadReadsWhole(point, open);
    for (; point.linesCounted < point.statement.textCount; ++point.linesCounted) {
        const Text& text = m_texts[size_t(point.statement.firstText + point.linesCounted)];
        point.linesIfMalformed += linesIn(text.open, text.close, true);
        if (readingAsRead(text).reading != Reading::AsWritten)
            point.linesIfKept += linesIn(text.open, text.close, false);
    }
    const ListWeights& rest = *weights;
    // Read as written to the list's end, where that leaves every statement
    // of its stretch whole, the text stands as written.
    if (headWhole && rest.wholeAsWrittenNext >= 0) {
        std::vector<int>& others = m_stretchOthers;
        others.clear();
        m_steps += qint64(rest.otherEnds.size());
        for (const int end : rest.otherEnds)
            if (end != rest.wholeAsWrittenNext)
                others.push_back(end);
        if (wholeOverStretch(rest.wholeAsWrittenNext, others))
            return rest.asWritten;
    }
    const int before[kListEndings] = {point.linesIfMalformed, point.linesIfKept};
    const bool possible[kListEndings] = {true, headWhole};
    PathCost bestCost;
    int bestTaken = 0;
    Candidate best;
    bool any = false;
    for (int ending = 0; ending < kListEndings; ++ending) {
        if (!possible[ending] || !rest.reaches[ending])
            continue;
        PathCost cost = rest.cost[ending];
        cost.loss += before[ending];
        if (!any || cheaper(cost, rest.taken[ending], rest.best[ending], bestCost, bestTaken, best)) {
            bestCost = cost;
            bestTaken = rest.taken[ending];
            best = rest.best[ending];
            any = true;
        }
    }
    return best;
}

void DbcStatementScanner::weighList(const ScanPoint& point) {
    if (m_listRooms.size() <= m_listDepth)
        m_listRooms.push_back(std::make_unique<ListRoom>());
    ListRoom& room = *m_listRooms[m_listDepth];
    struct Depth {
        size_t& depth;
        ~Depth() { --depth; }
    } depth{++m_listDepth};
    std::vector<ListPlaceScan>& places = room.places;
    std::vector<ListStep>& steps = room.steps;
    room.clear();
    const Mark before = mark();
    const int start = point.statement.start;
    // Whether these weights hang on the statement's start; the flag of a
    // scan weighing another statement's list around this one is left as it was.
    bool askedStart = false;
    struct Restore {
        bool& flag;
        const bool was;
        ~Restore() { flag = was; }
    } restore{m_lists.askedStart, m_lists.askedStart};
    room.add(ListPlaceScan{listPlaceOf(point), point});
    // Every place the list can come to, each scanned once for each reading.
    for (size_t at = 0; at < places.size(); ++at) {
        const int keywordIndex = places[at].point.keywordIndex;
        const int open = places[at].point.i;
        const int plain = plainListText(keywordIndex, open);
        std::vector<Candidate>& readings = room.readings;
        if (plain >= 0)
            readings.assign(1, Candidate{plain, Reading::AsWritten});
        else
            listReadings(keywordIndex, open, readings);
        places[at].stepsFrom = steps.size();
        for (const Candidate& reading : readings) {
            ScanPoint scan = places[at].point;
            m_weighingList = true;
            m_lists.askedStart = false;
            const int next = scanOn(scan, &reading, true);
            askedStart = askedStart || m_lists.askedStart;
            m_weighingList = false;
            ListStep step;
            step.reading = reading;
            if (reading.close >= 0) {
                step.ifMalformed = linesIn(open, reading.close, true);
                step.ifKept = reading.reading == Reading::AsWritten ? 0 : linesIn(open, reading.close, false);
            }
            if (next < 0) { // at the next text
                step.whole = reading.close >= 0 && listStepReadsWhole(keywordIndex, reading.close, scan.i);
                const ListPlace place = listPlaceOf(scan);
                const int seen = room.find(place);
                if (seen >= 0) {
                    step.to = seen;
                } else if (bool byStart = false; listWeightsAt(place, start, &byStart)) {
                    step.to = -2;
                    step.known = place;
                    askedStart = askedStart || byStart;
                } else {
                    step.to = int(places.size());
                    room.add(ListPlaceScan{place, scan});
                }
            } else {
                const Statement& statement = m_statements.back();
                step.next = next;
                step.whole = reading.close >= 0 && statement.terminated && statement.quoteInWord < 0
                    && statement.reading != Reading::Unreadable
                    && listStepReadsWhole(keywordIndex, reading.close, -1);
            }
            rollBack(before);
            steps.push_back(step);
        }
        places[at].stepsTo = steps.size();
    }
    m_steps += qint64(room.probes);
    room.probes = 0;
    // Weighed from the last place back: a step only ever goes on.
    // Places are mostly found in the order they stand in: then the order
    // is theirs reversed (places at one position never step to each other).
    std::vector<size_t>& order = room.order;
    order.resize(places.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = order.size() - 1 - k;
    const auto later = [&](size_t a, size_t b) { return places[a].point.i > places[b].point.i; };
    if (!std::is_sorted(order.begin(), order.end(), later))
        std::sort(order.begin(), order.end(), later);
    std::vector<ListWeights>& weights = room.weights;
    weights.assign(places.size(), ListWeights{});
    for (const size_t at : order) {
        ListWeights& mine = weights[at];
        for (size_t s = places[at].stepsFrom; s < places[at].stepsTo; ++s) {
            const ListStep& step = steps[s];
            PathCost after[kListEndings];
            int taken[kListEndings] = {};
            bool reaches[kListEndings] = {};
            if (step.to == -1) {
                PathCost rest = costFrom(step.next);
                if (m_weighPutOff >= 0)
                    return;
                rest.loss += lossInComment(closingQuoteAsWritten(places[at].point.i), step.next);
                taken[EndsMalformed] = taken[Kept] = takenFromComment(places[at].point.i, step.next);
                after[EndsMalformed] = PathCost{1, 0, 1};
                after[Kept] = PathCost{0, 1, 1};
                for (int ending = 0; ending < kListEndings; ++ending) {
                    after[ending] += rest;
                    reaches[ending] = ending == EndsMalformed || step.whole;
                }
            } else {
                const ListWeights& next = step.to >= 0 ? weights[size_t(step.to)] : *listWeightsAt(step.known, start);
                for (int ending = 0; ending < kListEndings; ++ending) {
                    after[ending] = next.cost[ending];
                    taken[ending] = next.taken[ending];
                    reaches[ending] = next.reaches[ending] && (ending == EndsMalformed || step.whole);
                }
            }
            // The path of every text as written from here, and where the
            // others end the statement.
            const ListWeights* later =
                step.to >= 0 ? &weights[size_t(step.to)] : step.to == -2 ? listWeightsAt(step.known, start) : nullptr;
            if (step.reading.reading == Reading::AsWritten && step.whole) {
                mine.wholeAsWrittenNext = later ? later->wholeAsWrittenNext : step.next;
                mine.asWritten = step.reading;
            }
            const auto addEnd = [this, &mine](int end) {
                m_steps += qint64(mine.otherEnds.size()) + 1;
                if (!mine.otherEnds.empty() && mine.otherEnds.back() < 0)
                    return;
                if (end >= 0 && std::find(mine.otherEnds.begin(), mine.otherEnds.end(), end) != mine.otherEnds.end())
                    return;
                if (end < 0 || mine.otherEnds.size() == kStretchEnds)
                    mine.otherEnds.assignOne(-1); // too many: no stretch is told
                else
                    mine.otherEnds.push_back(end);
            };
            if (later) {
                for (const int end : later->otherEnds)
                    addEnd(end);
                if (later->wholeAsWrittenNext >= 0)
                    addEnd(later->wholeAsWrittenNext);
            } else {
                addEnd(step.next);
            }
            after[EndsMalformed].loss += step.ifMalformed;
            after[Kept].loss += step.ifKept;
            for (int ending = 0; ending < kListEndings; ++ending) {
                if (!reaches[ending])
                    continue;
                if (!mine.reaches[ending]
                    || cheaper(after[ending], taken[ending], step.reading, mine.cost[ending], mine.taken[ending],
                               mine.best[ending])) {
                    mine.cost[ending] = after[ending];
                    mine.taken[ending] = taken[ending];
                    mine.best[ending] = step.reading;
                    mine.reaches[ending] = true;
                }
            }
        }
    }
    for (size_t at = 0; at < places.size(); ++at) {
        m_steps += qint64(weights[at].otherEnds.size()) + 1; // kept
        ListPlace key = places[at].key;
        if (askedStart)
            key.start = start;
        m_steps += qint64(m_lists.weights.bucket_size(m_lists.weights.bucket(key)));
        m_lists.weights.emplace(key, std::move(weights[at]));
    }
}

} // namespace Common

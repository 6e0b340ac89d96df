// The walks over the content's characters that every part asks: white space
// and comments, words, line ends, quotes and backslashes, each walk far made
// once and its answer kept, so that the scan stays linear.

#include "dbc/DbcStatementScanner.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dbc/DbcStatementWords.h"

namespace Common {

using namespace DbcScan;

namespace {

// The first `c` in [from, to), `to` where none is: Qt's search of a
// character, which takes many at a step, for the walks that run far (near
// ones cost less without its calls).
const ushort* findCharacter(const ushort* from, const ushort* to, ushort c) {
    const qsizetype found = QStringView(from, to - from).indexOf(QChar(c));
    return found < 0 ? to : from + found;
}

// The first quote, backslash or line break in [from, to), `to` where none
// is: eight characters at a step where the target takes them so, for the
// look at every text.
const ushort* firstQuoteBackslashOrLineBreak(const ushort* from, const ushort* to) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i lineBreak = _mm_set1_epi16('\n');
    for (; to - from >= 8; from += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, backslash)),
                                          _mm_cmpeq_epi16(chunk, lineBreak));
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        if (mask != 0)
            return from + __builtin_ctz(mask) / 2;
    }
#endif
    for (; from < to; ++from)
        if (*from == '"' || *from == '\\' || *from == '\n')
            break;
    return from;
}

// What each ASCII character may do to a word: end it (white space, ';'),
// open a text ('"'), or begin a comment ('/').
constexpr uint8_t kEndsWord = 1, kOpensText = 2, kMayOpenComment = 4;
struct WordEnds {
    uint8_t of[128] = {};
    constexpr WordEnds() {
        for (const char c : {' ', '\t', '\n', '\r', '\f', '\v', ';'})
            of[int(c)] = kEndsWord;
        of[int('"')] = kOpensText;
        of[int('/')] = kMayOpenComment;
    }
    constexpr uint8_t operator[](ushort c) const { return of[c]; }
};
constexpr WordEnds kWordEnds;

} // namespace

int DbcStatementScanner::quoteAfter(int from) {
    const ushort* d = m_data;
    const ushort* const end = d + m_size;
    for (const ushort* quote = d + from;; ++quote) {
        quote = std::find(quote, end, ushort('"'));
        if (quote == end) {
            m_steps += m_size - from;
            return -1;
        }
        // The run of backslashes before it: `from` follows a quote, so the
        // run begins at or after it.
        const ushort* run = quote;
        while (run > d + from && run[-1] == '\\')
            --run;
        if ((quote - run) % 2 == 0) {
            m_steps += quote - (d + from) + 1;
            return int(quote - d);
        }
    }
}

int DbcStatementScanner::closingQuoteAsWritten(int open) {
    if (!m_asWritten.answers(open + 1))
        m_asWritten = Search{open + 1, quoteAfter(open + 1)};
    return m_asWritten.found;
}

int DbcStatementScanner::plainCloseNear(int open) {
    // One walk tells what the searches for its close, its first backslash
    // and its line's end would, each of which walks further.
    const ushort* d = m_data;
    const int limit = std::min(m_size, open + 1 + kNearWalk);
    const int k = int(firstQuoteBackslashOrLineBreak(d + open + 1, d + limit) - d);
    m_steps += k - open;
    return k < limit && d[k] == '"' ? k : -1;
}

int DbcStatementScanner::blockCommentEnd(int open) {
    if (open + 1 >= m_size || m_data[open] != '/' || m_data[open + 1] != '*')
        return -1;
    if (!m_commentClosesIndexed) { // most files hold no block comment
        m_commentClosesIndexed = true;
        for (int i = 0; i + 1 < m_size; ++i)
            if (m_data[i] == '*' && m_data[i + 1] == '/')
                m_commentCloses.push_back(i);
        m_steps += m_size;
    }
    // "/*/" closes nothing: the "*/" is searched from after the "/*".
    const auto close = std::lower_bound(m_commentCloses.begin(), m_commentCloses.end(), open + 2);
    return close == m_commentCloses.end() ? -1 : *close + 2;
}

bool DbcStatementScanner::opensComment(int i) {
    return m_data[i] == '/' && i + 1 < m_size && (m_data[i + 1] == '/' || blockCommentEnd(i) >= 0);
}

int DbcStatementScanner::lineEnd(int i) {
    const ushort* d = m_data;
    const int begin = i;
    while (i < m_size && d[i] != '\n')
        ++i;
    m_steps += i - begin;
    return i;
}

int DbcStatementScanner::lineEndOnce(int i) {
    return firstOnce(m_walkedLines, i, '\n');
}

int DbcStatementScanner::firstNearOrOnce(WalkedStretches& walked, int i, ushort c) {
    // Most stand near, where a short walk costs less than a lookup.
    const int limit = std::min(m_size, i + kNearWalk);
    const ushort* const near = std::find(m_data + i, m_data + limit, c);
    m_steps += near - (m_data + i);
    if (near != m_data + limit)
        return int(near - m_data);
    return firstOnce(walked, i, c);
}

int DbcStatementScanner::firstOnce(WalkedStretches& walked, int i, ushort c) {
    if (walked.lastFrom <= i && i <= walked.lastFound)
        return walked.lastFound;
    DbcPositionMap<int>& stretches = walked.map;
    const bool pastAll = walked.lastIsLast && i > walked.lastFound;
    auto next = pastAll ? stretches.end() : stretches.upper_bound(i);
    if (!pastAll && next != stretches.begin()) {
        const auto before = std::prev(next);
        if (i <= before->second) {
            walked.lastFrom = before->first;
            walked.lastFound = before->second;
            walked.lastIsLast = next == stretches.end();
            return before->second;
        }
    }
    const bool last = next == stretches.end();
    // Walk up to `c`, or up to a stretch walked before.
    const int stop = next == stretches.end() ? m_size : next->first;
    const ushort* const d = m_data;
    const ushort* const end = findCharacter(d + i, d + stop, c);
    m_steps += end - (d + i);
    int found = int(end - d);
    if (found == stop && next != stretches.end()) {
        found = next->second;
        stretches.erase(next);
    }
    stretches.emplace(i, found);
    walked.lastFrom = i;
    walked.lastFound = found;
    walked.lastIsLast = last;
    return found;
}

int DbcStatementScanner::lineEndOfText(int open) {
    // The scans that weigh a reading go back to texts before the last one
    // asked: every stretch of a line walked far is kept.
    if (!m_textLine.answers(open))
        m_textLine = Search{open, firstNearOrOnce(m_walkedLines, open, '\n')};
    return m_textLine.found;
}

int DbcStatementScanner::firstWordOfLine(int lineStart) {
    // Block comments at a line's start are white space before its first
    // word, as blanks are ("/* note */ VAL_ ...").
    if (m_firstWordOfLine.first == lineStart)
        return m_firstWordOfLine.second;
    int k = lineStart;
    m_walks.commentEndsPassed.clear();
    while (k < m_size) {
        const int blanks = k;
        while (k < m_size && (m_data[k] == ' ' || m_data[k] == '\t'))
            ++k;
        m_steps += k - blanks + 1;
        // A comment is passed at its indexed end, not walked, and what
        // follows it is walked once: the lines of many readings may begin
        // with one that runs to the same far place.
        const int end = k + 1 < m_size && m_data[k] == '/' && m_data[k + 1] == '*' ? blockCommentEnd(k) : -1;
        if (end < 0)
            break;
        const auto known = m_walks.wordAfterComment.find(end);
        if (known != m_walks.wordAfterComment.end()) {
            k = known->second;
            break;
        }
        m_walks.commentEndsPassed.push_back(end);
        k = end;
    }
    for (const int end : m_walks.commentEndsPassed)
        m_walks.wordAfterComment.emplace(end, k);
    m_firstWordOfLine = {lineStart, k};
    return k;
}

int DbcStatementScanner::statementLineAfter(int from) {
    if (!m_statementLinesIndexed) // only for a text no reading closes, or a comment's last reading
        indexLines();
    const auto next = std::upper_bound(m_statementLines.begin(), m_statementLines.end(), from);
    return next == m_statementLines.end() ? -1 : *next;
}

int DbcStatementScanner::skipSpace(int i, bool* lineBreak, bool keep) {
    if (m_weighDepth > 0 || m_weighingList)
        return skipSpaceKeeping<true>(i, lineBreak, keep);
    const ushort* d = m_data;
    const int n = m_size;
    while (i < n) {
        const ushort c = d[i];
        if (isSpace(c)) {
            if (c == '\n' && lineBreak)
                *lineBreak = true;
            ++i;
            ++m_steps;
            continue;
        }
        if (c != '/' || i + 1 >= n)
            break;
        int end;
        if (d[i + 1] == '/') {
            end = lineEnd(i);
        } else {
            end = blockCommentEnd(i);
            if (end < 0)
                break;
            if (keep)
                m_blockComments.emplace_back(i, end);
            if (lineBreak && std::find(d + i, d + end, '\n') != d + end)
                *lineBreak = true;
        }
        m_steps += end - i;
        i = end;
    }
    return i;
}

template <bool kWeighing>
int DbcStatementScanner::skipSpaceKeeping(int i, bool* lineBreak, bool keep) {
    const ushort* d = m_data;
    const int n = m_size;
    if constexpr (!kWeighing) {
        if (lineBreak)
            *lineBreak = false;
        if (i < n && !isSpace(d[i]) && d[i] != '/') // nothing to skip
            return i;
    }
    // Many looks, and the scans that weigh a reading, may pass the same
    // comment from many places: where its line ends is kept, and so is where
    // the white space after it ends, known to each comment passed here once
    // the walk is done (a weighing scan's block comments are rolled back with
    // it). A weighing scan keeps where a long run of it ends too, by where
    // the run starts.
    m_landings.clear();
    const int begin = i;
    bool long_ = false;
    bool longRunLineBreak = false; // the long run kept held a line break
    int lastLineBreak = -1;
    bool pastComment = false;
    while (i < n) {
        if (kWeighing && !long_ && i - begin >= kNearWalk) {
            long_ = true;
            const auto after = m_walks.spaceAfterComment.find(begin);
            if (after != m_walks.spaceAfterComment.end()) {
                longRunLineBreak = after->second.second;
                i = after->second.first;
                break;
            }
            m_landings.push_back(begin);
        }
        const ushort c = d[i];
        if (isSpace(c)) {
            if (c == '\n')
                lastLineBreak = i;
            ++i;
            ++m_steps;
            continue;
        }
        if (c != '/' || i + 1 >= n)
            break;
        const bool lineComment = d[i + 1] == '/';
        const int end = lineComment ? lineEndOnce(i) : blockCommentEnd(i);
        if (end < 0)
            break;
        if (!lineComment) {
            if (kWeighing && keep)
                m_blockComments.emplace_back(i, end);
            if (lineEndOnce(i) < end)
                lastLineBreak = end - 1;
        }
        if (kWeighing)
            ++m_steps;
        i = end;
        pastComment = true;
        const auto after = m_walks.spaceAfterComment.find(end);
        if (after != m_walks.spaceAfterComment.end()) {
            if (after->second.second)
                lastLineBreak = std::max(lastLineBreak, end);
            i = after->second.first;
            break;
        }
        m_landings.push_back(end);
    }
    for (const int landing : m_landings)
        m_walks.spaceAfterComment.emplace(landing, std::make_pair(i, lastLineBreak >= landing));
    const bool passedLineBreak = lastLineBreak >= begin || longRunLineBreak;
    if constexpr (kWeighing) {
        if (lineBreak && passedLineBreak)
            *lineBreak = true;
    } else {
        if (pastComment)
            m_pastComment = i;
        if (lineBreak)
            *lineBreak = passedLineBreak;
    }
    return i;
}

int DbcStatementScanner::skipSpaceAfterText(int i, bool* lineBreak) {
    return skipSpaceKeeping<false>(i, lineBreak, false);
}

int DbcStatementScanner::wordEndAt(int i, bool quotesOpenTexts) {
    const int begin = i;
    const int near = std::min(m_size, i + kNearWord);
    i = wordEndWithin(i, near, quotesOpenTexts);
    if (i < near || i >= m_size)
        return i;
    // A long word: the scans that weigh many readings may walk it from the
    // same place; its end and the first quote in its rest are kept.
    const int64_t key = int64_t(begin) * 2 + (quotesOpenTexts ? 1 : 0);
    const auto known = m_walks.longWord.find(key);
    if (known != m_walks.longWord.end()) {
        ++m_steps;
        if (m_quoteInWord < 0)
            m_quoteInWord = known->second.second;
        return known->second.first;
    }
    const int quoteBefore = m_quoteInWord;
    m_quoteInWord = -1;
    const int end = wordEndWithin(i, m_size, quotesOpenTexts);
    const int quote = m_quoteInWord;
    m_quoteInWord = quoteBefore >= 0 ? quoteBefore : quote;
    m_walks.longWord.emplace(key, std::make_pair(end, quote));
    return end;
}

bool DbcStatementScanner::longWordHolds(int begin, int end, ushort c) {
    const ushort* d = m_data;
    // A long word the scans that weigh many readings may each ask about.
    const int64_t key = int64_t(begin) * 2 + (c == ':' ? 1 : 0);
    const auto known = m_walks.longWordHolds.find(key);
    if (known != m_walks.longWordHolds.end() && known->second.first == end) {
        ++m_steps;
        return known->second.second;
    }
    const bool holds = std::find(d + begin, d + end, c) != d + end;
    m_steps += end - begin;
    m_walks.longWordHolds.emplace(key, std::make_pair(end, holds));
    return holds;
}

inline int DbcStatementScanner::wordEndWithin(int i, int limit, bool quotesOpenTexts) {
    const ushort* d = m_data;
    const int n = m_size;
    const int begin = i;
    const uint8_t ends = quotesOpenTexts ? kEndsWord | kOpensText : kEndsWord;
    while (i < limit) {
        const ushort c = d[i];
        if (c > ';' || (c >= '0' && c <= ':')) { // letters and digits end no word
            ++i;
            continue;
        }
        const uint8_t kind = kWordEnds[c];
        if (kind == 0) {
            ++i;
            continue;
        }
        if (kind & ends)
            break;
        if (c == '/' && i + 1 < n && (d[i + 1] == '/' || blockCommentEnd(i) >= 0))
            break;
        if (kind == kOpensText && m_quoteInWord < 0)
            m_quoteInWord = i;
        ++i;
    }
    m_steps += i - begin;
    return i;
}

int DbcStatementScanner::firstBackslashFrom(int from) {
    // As for a text's line end: the scans that weigh a reading go back.
    if (!m_backslash.answers(from)) {
        const int found = firstNearOrOnce(m_walkedToBackslash, from, '\\');
        m_backslash = Search{from, found == m_size ? -1 : found};
    }
    return m_backslash.found;
}

int DbcStatementScanner::closingQuoteOfLook(int open) {
    // The looks ask from increasing positions, mostly: one search answers
    // every open up to the quote it found.
    if (!m_lookAsWritten.answers(open + 1))
        m_lookAsWritten = Search{open + 1, quoteAfter(open + 1)};
    return m_lookAsWritten.found;
}

int DbcStatementScanner::quoteBeforeSemicolon(int from) {
    if (m_beforeSemicolon.answers(from))
        return m_beforeSemicolon.found;
    m_beforeSemicolon.from = from;
    m_beforeSemicolon.found = -1;
    const ushort* d = m_data;
    const int n = m_size;
    for (int quote = quoteAfter(from); quote >= 0; quote = quoteAfter(quote + 1)) {
        int k = quote + 1;
        while (k < n && isSpace(d[k]))
            ++k;
        m_steps += k - quote;
        if (k < n && d[k] == ';') {
            m_beforeSemicolon.found = quote;
            break;
        }
    }
    return m_beforeSemicolon.found;
}

int DbcStatementScanner::statementLineAfterText(int open) {
    int line = statementLineAfter(open);
    if (line < 0)
        return line;
    const int asWritten = closingQuoteAsWritten(open);
    while (line >= 0) {
        const int first = firstWordOfLine(line);
        int end = commentOpenedAfter(open, first);
        if (end < 0 && asWritten >= 0 && line > asWritten)
            end = commentAsWrittenHolding(asWritten, first);
        if (end < 0)
            break;
        line = statementLineAfter(end - 1);
    }
    return line;
}

void DbcStatementScanner::indexLines() {
    // One walk of every line finds both.
    m_statementLinesIndexed = true;
    m_commentMarksIndexed = true;
    const ushort* d = m_data;
    for (int lineStart = 0; lineStart < m_size;) {
        if (beginsStatementAt(firstWordOfLine(lineStart)))
            m_statementLines.push_back(lineStart);
        const ushort* const end = std::find(d + lineStart, d + m_size, ushort('\n'));
        for (const ushort* mark = std::find(d + lineStart, end, ushort('/')); mark != end;
             mark = std::find(mark + 1, end, ushort('/'))) {
            if (mark + 1 == end)
                break;
            if (mark[1] == '/')
                m_lineCommentMarks.push_back(int(mark - d));
            else if (mark[1] == '*')
                m_blockCommentMarks.push_back(int(mark - d));
        }
        const int i = int(end - d);
        m_steps += i - lineStart;
        lineStart = i + 1;
    }
}

void DbcStatementScanner::indexCommentMarks() {
    if (!m_commentMarksIndexed) // only where a text's readings are weighed, or a word holds a quote
        indexLines();
}

bool DbcStatementScanner::commentOpensBetween(int from, int to) {
    indexCommentMarks();
    m_steps += 2;
    const auto line = std::upper_bound(m_lineCommentMarks.begin(), m_lineCommentMarks.end(), from);
    if (line != m_lineCommentMarks.end() && *line < to)
        return true;
    // Where the first "/*" has no "*/" after it, no later one has.
    const auto block = std::upper_bound(m_blockCommentMarks.begin(), m_blockCommentMarks.end(), from);
    return block != m_blockCommentMarks.end() && *block < to && blockCommentEnd(*block) >= 0;
}

bool DbcStatementScanner::lineCommentInWordHidesBlockComment(int open, int close) {
    indexCommentMarks();
    m_steps += 4;
    const auto line = std::upper_bound(m_lineCommentMarks.begin(), m_lineCommentMarks.end(), open);
    if (line == m_lineCommentMarks.end() || *line >= close)
        return false;
    const int lineEnd = lineEndOnce(open);
    if (close >= lineEnd)
        return false;
    const auto block = std::upper_bound(m_blockCommentMarks.begin(), m_blockCommentMarks.end(), open);
    if (block == m_blockCommentMarks.end() || *block < close || *block >= lineEnd || blockCommentEnd(*block) < 0)
        return false;
    // A line comment of its own after the word hides the block comment as written.
    const auto after = std::upper_bound(line, m_lineCommentMarks.end(), close);
    return after == m_lineCommentMarks.end() || *after > *block;
}

int DbcStatementScanner::commentOpenedAfter(int open, int at, int* opensAt) {
    indexCommentMarks();
    m_steps += 2;
    // The last line comment mark before `at` holds it where no line break
    // stands between them; the last block comment mark, where its "*/"
    // stands past `at` (an earlier one closes no later than it).
    auto mark = std::lower_bound(m_lineCommentMarks.begin(), m_lineCommentMarks.end(), at);
    if (mark != m_lineCommentMarks.begin() && *std::prev(mark) > open) {
        const int lineMark = *std::prev(mark);
        const int end = lineEndOnce(lineMark);
        if (end >= at) {
            if (opensAt)
                *opensAt = lineMark;
            return end;
        }
    }
    mark = std::lower_bound(m_blockCommentMarks.begin(), m_blockCommentMarks.end(), at);
    if (mark != m_blockCommentMarks.begin() && *std::prev(mark) > open) {
        const int end = blockCommentEnd(*std::prev(mark));
        if (end > at) {
            if (opensAt)
                *opensAt = *std::prev(mark);
            return end;
        }
    }
    return -1;
}

bool DbcStatementScanner::closesInCommentOpenedInside(int open, int close) {
    const ushort* d = m_data;
    m_steps += close - open;
    // The text's last "//" with no line break after it holds the close (a
    // line comment runs to its line's end): no index is needed for it.
    const int firstSlash = int(std::find(d + open + 1, d + close, ushort('/')) - d);
    bool holdsMark = false;
    bool lineCommentHoldsClose = false;
    for (int k = firstSlash; k + 1 < close; ++k) {
        if (d[k] == '\n')
            lineCommentHoldsClose = false;
        else if (d[k] == '/' && (d[k + 1] == '/' || d[k + 1] == '*'))
            holdsMark = true, lineCommentHoldsClose = lineCommentHoldsClose || d[k + 1] == '/';
    }
    if (!holdsMark)
        return false;
    if (!lineCommentHoldsClose) {
        int mark = -1;
        if (commentOpenedAfter(open, close, &mark) < 0)
            return false;
        if (d[mark + 1] != '/')
            return true;
    }
    // A line comment that holds no more than the text's ';' past its close
    // ("…///";) gives a reading nothing to take out of it.
    const ushort* const lineEnd = d + m_size;
    const ushort* const taken = std::find_if_not(d + close + 1, lineEnd, [](ushort c) {
        return c == ';' || c == ' ' || c == '\t' || c == '\r';
    });
    m_steps += taken - (d + close);
    return taken != lineEnd && *taken != '\n';
}

int DbcStatementScanner::commentAsWrittenHolding(int close, int at) {
    auto walked = m_commentsAfterText.byClose.find(close);
    if (walked == m_commentsAfterText.byClose.end()) {
        const ushort* d = m_data;
        const int first = int(m_commentsAfterText.comments.size());
        int k = close + 1;
        while (k < m_size && d[k] != '"') {
            if (!opensComment(k)) {
                ++k;
                ++m_steps;
                continue;
            }
            const int end = d[k + 1] == '/' ? lineEndOnce(k) : blockCommentEnd(k);
            m_commentsAfterText.comments.emplace_back(k, end);
            ++m_steps;
            k = end;
        }
        walked = m_commentsAfterText.byClose.emplace(close, std::make_pair(first, int(m_commentsAfterText.comments.size()) - first)).first;
    }
    const auto begin = m_commentsAfterText.comments.begin() + walked->second.first;
    const auto end = begin + walked->second.second;
    const auto holding = std::upper_bound(begin, end, at, [](int position, const std::pair<int, int>& comment) {
        return position < comment.second;
    });
    ++m_steps;
    return holding != end && holding->first <= at ? holding->second : -1;
}

} // namespace Common

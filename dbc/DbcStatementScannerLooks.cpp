// The looks that tell where a statement opens: the statement words, the
// short look at the words after one that its grammar asks for, where a line
// begins, and the lines of signals, symbols and names that decide where a
// statement without ';' goes on.

#include "dbc/DbcStatementScanner.h"

#include <algorithm>

#include "dbc/DbcStatementWords.h"

namespace Common {

using namespace DbcScan;

namespace {

bool isWord(const Keyword& keyword, const char* word) {
    return qstrcmp(keyword.word, word) == 0;
}

// A signal's switch mark: "M", or "m" and a switch value (a bare "m" as the
// signal reader takes it), "M" after it where the signal is a switch itself;
// a stray quote in it aside.
bool isSwitchMark(const ushort* d, int begin, int end) {
    int k = begin;
    const auto next = [&] {
        while (k < end && d[k] == '"')
            ++k;
        return k < end ? d[k] : ushort(0);
    };
    if (next() == 'M') {
        ++k;
        return next() == 0;
    }
    if (next() != 'm')
        return false;
    ++k;
    int digits = 0;
    while (isDigit(next())) {
        ++k;
        ++digits;
    }
    if (digits > 0 && next() == 'M')
        ++k;
    return next() == 0;
}

// What a character does to a word that followsAt reads: ends it (white
// space and ';', ':', ',', words of their own), opens a text, may open a
// comment, or belongs to a name or a number.
constexpr uint8_t kLookEnds = 1, kLookQuote = 2, kLookSlash = 4, kLookName = 8, kLookDigit = 16;
struct LookCharacters {
    uint8_t of[128] = {};
    constexpr LookCharacters() {
        for (const char c : {' ', '\t', '\n', '\r', '\f', '\v', ';', ':', ','})
            of[int(c)] = kLookEnds;
        of[int('"')] = kLookQuote;
        of[int('/')] = kLookSlash;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = kLookName;
        for (int c = 'A'; c <= 'Z'; ++c)
            of[c] = kLookName;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = kLookName | kLookDigit;
        of[int('_')] = kLookName;
    }
};
constexpr LookCharacters kLookCharacters;

} // namespace

int DbcStatementScanner::keywordAt(int i) const {
    // The word after a text is looked at by its reading and again by the
    // scan, as is the word that ends a statement without ";".
    if (i == m_keywordAt.first)
        return m_keywordAt.second;
    const int keyword = findKeywordAt(i);
    m_keywordAt = {i, keyword};
    return keyword;
}

int DbcStatementScanner::findKeywordAt(int i) const {
    const ushort* d = m_data;
    const int n = m_size;
    // Every statement word starts with an upper-case letter: most words are
    // turned down here, before the table.
    if (i >= n || d[i] < 'A' || d[i] > 'Z')
        return -1;
    int end = i;
    while (end < n && isNameCharacter(d[end])) {
        if (++end - i > kLongestKeyword)
            return -1;
    }
    if (end < n) { // a statement word is a word of its own
        const ushort c = d[end];
        const bool commentStart = c == '/' && end + 1 < n && (d[end + 1] == '/' || d[end + 1] == '*');
        if (!isSpace(c) && c != ':' && c != '"' && c != ';' && !commentStart)
            return -1;
    }
    if (d[end - 1] != '_' && d[i] != 'V' && d[i] != 'F') // all but VERSION and FILTER end in '_'
        return -1;
    return findKeyword(d, i, end);
}

int DbcStatementScanner::keywordIn(int begin, int end) const {
    const ushort* d = m_data;
    if (d[begin] < 'A' || d[begin] > 'Z' || end - begin > kLongestKeyword + 1) // "+ 1": "BU_:"
        return -1;
    int k = begin;
    while (k < end && isNameCharacter(d[k]))
        ++k;
    if (k < end && d[k] != ':' && d[k] != '"') // the word goes on: no statement word
        return -1;
    if (k - begin > kLongestKeyword || (d[k - 1] != '_' && d[begin] != 'V' && d[begin] != 'F'))
        return -1;
    return findKeyword(d, begin, k);
}

// A pattern of followsAt, read once from its text.
struct DbcStatementScanner::LookPattern {
    struct Element {
        char code = 0; // 'L': the statement word `literal`
        bool optional = false;
        const char* literal = nullptr;
        int length = 0;
    };
    static constexpr int kMostAlternatives = 5, kMostElements = 5;
    bool quotesInWords = false;
    int alternatives = 0;
    int sizes[kMostAlternatives] = {};
    Element elements[kMostAlternatives][kMostElements];

    explicit LookPattern(const char* text) {
        if (!text)
            return;
        if (*text == '~') {
            quotesInWords = true;
            ++text;
        }
        alternatives = 1;
        for (const char* e = text; *e;) {
            const char* end = e;
            while (*end && *end != ' ' && *end != '|')
                ++end;
            Element& element = elements[alternatives - 1][sizes[alternatives - 1]++];
            element.optional = end[-1] == '?';
            element.length = int(end - e) - (element.optional ? 1 : 0);
            element.code = element.length > 1 ? 'L' : *e;
            element.literal = e;
            if (*end == '|')
                ++alternatives;
            e = *end ? end + 1 : end;
        }
    }
};

const DbcStatementScanner::LookPattern& DbcStatementScanner::patternOf(int keyword) {
    // Each statement word's pattern, read once.
    static const std::vector<LookPattern> follows = [] {
        std::vector<LookPattern> patterns;
        for (const Keyword& word : kKeywords)
            patterns.emplace_back(word.follows);
        return patterns;
    }();
    return follows[size_t(keyword)];
}

bool DbcStatementScanner::opensStatementAt(int i) {
    // A text's readings ask this of the word they land on, as does the scan.
    if (i == m_opensAt.first)
        return m_opensAt.second;
    const int keyword = keywordAt(i);
    bool opens = false;
    if (keyword >= 0) {
        const LookPattern& pattern = patternOf(keyword);
        opens = pattern.alternatives > 0 && followsAt(i + kKeywords[keyword].length, pattern);
    }
    m_opensAt = {i, opens};
    return opens;
}

bool DbcStatementScanner::bitLayoutAt(int from) {
    return bitLayoutEnd(from) >= 0;
}

int DbcStatementScanner::bitLayoutEnd(int from) {
    // "start|length@order sign", white space (line breaks and comments
    // too) between them, then "(". The looks past many candidate ends may
    // land on the same layout.
    const auto known = m_walks.bitLayout.find(from);
    if (known != m_walks.bitLayout.end())
        return known->second;
    const ushort* d = m_data;
    const int n = m_size;
    int k = from;
    const auto blanks = [&] { k = skipSpaceAfterText(k, nullptr); };
    const auto digits = [&] {
        const int begin = k;
        k = digitsEndAt(k);
        blanks();
        return k > begin;
    };
    const auto is = [&](ushort c, ushort or_) {
        if (k >= n || (d[k] != c && d[k] != or_))
            return false;
        ++k;
        blanks();
        return true;
    };
    int scaling = -1;
    if (digits() && is('|', '|') && digits() && is('@', '@') && is('0', '1') && is('+', '-')) {
        if (k < n && d[k] == '(')
            scaling = k;
    }
    m_walks.bitLayout.emplace(from, scaling);
    return scaling;
}

int DbcStatementScanner::digitsEndAt(int i) {
    const ushort* d = m_data;
    int k = i;
    while (k < m_size && isDigit(d[k]) && k - i < 16)
        ++k;
    m_steps += k - i;
    if (k - i < 16 || k >= m_size || !isDigit(d[k]))
        return k;
    // A long run: the looks past many candidate ends may walk it.
    const auto known = m_walks.digits.find(i);
    if (known != m_walks.digits.end())
        return known->second;
    const int begin = k;
    while (k < m_size && isDigit(d[k]))
        ++k;
    m_steps += k - begin;
    m_walks.digits.emplace(i, k);
    return k;
}

int DbcStatementScanner::numberEndAt(int i) {
    const ushort* d = m_data;
    const int n = m_size;
    int k = i < n && (d[i] == '-' || d[i] == '+') ? i + 1 : i;
    const int digits = k;
    k = digitsEndAt(k);
    bool any = k > digits;
    if (k < n && d[k] == '.') {
        const int fraction = k + 1;
        k = digitsEndAt(fraction);
        any = any || k > fraction;
    }
    if (!any)
        return -1;
    if (k + 1 < n && (d[k] == 'e' || d[k] == 'E')) {
        int e = k + 1 < n && (d[k + 1] == '-' || d[k + 1] == '+') ? k + 2 : k + 1;
        const int exponent = e;
        e = digitsEndAt(e);
        if (e > exponent)
            k = e;
    }
    return k;
}

bool DbcStatementScanner::baudRateOrEndAt(int at) {
    // "BS_:" stands alone or before its baud rate.
    return at >= m_size || isDigit(m_data[at]) || keywordAt(at) >= 0;
}

bool DbcStatementScanner::nodeListAt(int from, bool shared) {
    // A node list is names only, so a path or a phrase after "BU_:" inside a
    // text is no list. The walk stops at the first word that is no name, or
    // at the next statement word; each name it passes keeps the answer, for
    // the looks past other candidate ends that land on the same list.
    const ushort* d = m_data;
    const int n = m_size;
    std::vector<int>& walked = m_walked;
    walked.clear();
    int k = from;
    bool list = true;
    // The looks past other candidate ends may come into the list where a
    // comment leads: from there on each word keeps the answer, however few.
    size_t keptFrom = shared ? 0 : SIZE_MAX;
    while (true) {
        k = skipSpaceAfterText(k, nullptr);
        if (k == m_pastComment)
            keptFrom = std::min(keptFrom, walked.size());
        if (k >= n || keywordAt(k) >= 0 || d[k] == ';')
            break;
        const auto known = m_walks.nodeList.find(k);
        if (known != m_walks.nodeList.end()) {
            list = known->second;
            break;
        }
        walked.push_back(k);
        const int begin = k;
        while (k < n && isNameCharacter(d[k]))
            ++k;
        m_steps += k - begin;
        const bool name = k > begin;
        if (k < n && d[k] == ',')
            ++k;
        if (!name || (k < n && !isSpace(d[k]) && d[k] != '/' && d[k] != ';')) {
            list = false; // the word goes on with what no name holds
            break;
        }
    }
    if (walked.size() > kWalkKeptFrom)
        keptFrom = 0;
    for (size_t word = keptFrom; word < walked.size(); ++word)
        m_walks.nodeList.emplace(walked[word], list);
    return list;
}

bool DbcStatementScanner::beginsLineAt(int i) {
    // The scan and the looks past texts ask this of the same word.
    if (i == m_beginsLine.first)
        return m_beginsLine.second;
    // The looks of many readings may ask it of a word after a long run of
    // blanks: that answer is kept, so the run is walked back once.
    const auto kept = m_walks.beginsLineAfterBlanks.find(i);
    if (kept != m_walks.beginsLineAfterBlanks.end()) {
        m_beginsLine = {i, (*kept).second};
        return m_beginsLine.second;
    }
    const ushort* d = m_data;
    int k = i;
    while (k > 0 && (d[k - 1] == ' ' || d[k - 1] == '\t'))
        --k;
    m_steps += i - k;
    bool begins = k == 0 || d[k - 1] == '\n';
    if (!begins && k >= 2 && d[k - 1] == '/' && d[k - 2] == '*') // a block comment before it
        begins = firstWordOfLine(lineStartOf(k)) == i;
    if (i - k > kNearWalk)
        m_walks.beginsLineAfterBlanks.emplace(i, begins);
    m_beginsLine = {i, begins};
    return begins;
}

int DbcStatementScanner::lineStartOf(int i) {
    // Asked in order along a line mostly: the walk back stops where the last
    // one began (no line break stands in [m_lineStart.first, .second)).
    if (m_lineStart.first <= i && i <= m_lineStart.second)
        return m_lineStart.first;
    const bool onFrom = m_lineStart.second < i;
    const int stop = onFrom ? m_lineStart.second : 0;
    int k = i;
    while (k > stop && m_data[k - 1] != '\n')
        --k;
    m_steps += i - k;
    const int start = onFrom && k == stop ? m_lineStart.first : k;
    m_lineStart = {start, i};
    return start;
}

bool DbcStatementScanner::beginsStatementAt(int i) {
    return keywordAt(i) >= 0 && (beginsLineAt(i) || opensStatementAt(i));
}

bool DbcStatementScanner::signalHeadAt(int i, bool switchMarksOnly) {
    static const LookPattern nameAndColon("~x x? x? :");
    static const LookPattern nameMarksAndColon("~x m? m? :");
    const int keyword = keywordAt(i);
    return keyword >= 0 && kKeywords[keyword].kind == Kind::Signal
        && followsAt(i + kKeywords[keyword].length, switchMarksOnly ? nameMarksAndColon : nameAndColon);
}

bool DbcStatementScanner::signalAmongNamesAt(int i, bool switchMarksOnly) {
    static const LookPattern layoutWithoutColon("~x m? m? b");
    const int keyword = keywordAt(i);
    return keyword >= 0 && kKeywords[keyword].kind == Kind::Signal
        && (signalHeadAt(i, switchMarksOnly) || followsAt(i + kKeywords[keyword].length, layoutWithoutColon));
}

bool DbcStatementScanner::quoteBeforeSignalAt(int i, bool switchMarksOnly) {
    const ushort* d = m_data;
    if (i + 1 >= m_size || d[i] != '"')
        return false;
    const int next = isSpace(d[i + 1]) ? skipSpace(i + 1) : i + 1;
    return signalAmongNamesAt(next, switchMarksOnly) || lostWordSignalAt(next);
}

bool DbcStatementScanner::lostWordSignalAt(int i) {
    const ushort* d = m_data;
    int k = i;
    while (k < m_size && isNameCharacter(d[k]))
        ++k;
    m_steps += k - i;
    return k > i && lostWordSignalAfter(i, k);
}

bool DbcStatementScanner::lostWordSignalAfter(int begin, int end) {
    static const LookPattern nameMarksColonLayout("x m? m? : b");
    // Told without a look where no ':' or switch mark follows the word, nor
    // does it end where a bit layout can (most receivers and names): the
    // scan reads a word whole, its ':' glued to the name and the layout
    // ("s1:8|8@1+", "s1:8 |8@1+").
    const ushort* d = m_data;
    if (d[end - 1] != ':') {
        // A comment between the name and its ':' is a blank too (a line
        // comment with its line break).
        int k = end;
        while (true) {
            const int from = k;
            while (k < m_size && (d[k] == ' ' || d[k] == '\t'))
                ++k;
            m_steps += k - from;
            int commentEnd = -1;
            if (k + 1 < m_size && d[k] == '/' && d[k + 1] == '*') {
                commentEnd = blockCommentEnd(k);
            } else if (k + 1 < m_size && d[k] == '/' && d[k + 1] == '/') {
                commentEnd = lineEndOnce(k);
                while (commentEnd < m_size && isSpace(d[commentEnd]))
                    ++commentEnd;
                m_steps += 1;
            }
            if (commentEnd < 0)
                break;
            k = commentEnd;
        }
        const auto layoutMark = [](ushort c) { return c == '|' || c == '@' || c == '+' || c == '-'; };
        const ushort last = d[end - 1];
        const ushort next = k < m_size ? d[k] : 0;
        const bool colonOrMarkAfter = next == ':' || ((next == 'm' || next == 'M') && k > end);
        const bool endsInLayout = layoutMark(last) || (isDigit(last) && layoutMark(next));
        if (!colonOrMarkAfter && !endsInLayout)
            return false;
    }
    return followsAt(begin, nameMarksColonLayout);
}

int DbcStatementScanner::signalOnLineAfter(int open) {
    LineSearch& search = m_signalOnLine;
    if (search.answers(open))
        return search.found;
    const ushort* d = m_data;
    const int stop = lineEndOfText(open);
    static const int signal = findKeyword(reinterpret_cast<const ushort*>(u"SG_"), 0, 3);
    // Its name, switch marks and bit layout, its ':' or not: a path's
    // "SG_ C:\\t" in a unit is none.
    static const LookPattern head("~x m? m? :? b");
    int found = -1;
    for (int k = open + 1; k + 3 <= stop && found < 0; ++k)
        if (d[k] == 'S' && isSpace(d[k - 1]) && keywordAt(k) == signal && followsAt(k + 3, head))
            found = k;
    m_steps += (found >= 0 ? found : stop) - open;
    search = LineSearch{open, found, stop};
    return found;
}

bool DbcStatementScanner::statementFollowsAt(int i) {
    return i < m_size && keywordAt(i) >= 0 && (beginsLineAt(i) || readsWholeAt(i));
}

int DbcStatementScanner::lookWordEnd(int i, bool quotesInWords, uint8_t* shape) {
    const ushort* d = m_data;
    const int n = m_size;
    const ushort c = d[i];
    *shape = 0;
    if (c == ';' || c == ':' || c == ',' || (c == '"' && !quotesInWords))
        return i + 1;
    const int begin = i;
    const uint8_t ends = quotesInWords ? kLookEnds : kLookEnds | kLookQuote;
    uint8_t all = kLookName | kLookDigit; // what every character is
    if (c == '-') { // a negative number
        all = kLookDigit;
        ++i;
    }
    // A long word may be looked at from many candidate ends: its end is kept.
    const int key = 2 * begin + (quotesInWords ? 1 : 0);
    if (n - begin > 32 && d[begin + 32] > ' ') {
        const auto known = m_walks.lookWord.find(key);
        if (known != m_walks.lookWord.end()) {
            *shape = known->second.second;
            return known->second.first;
        }
    }
    // Most words are names or numbers: their characters are passed first.
    while (i < n && d[i] < 128 && (kLookCharacters.of[d[i]] & kLookName)) {
        all &= kLookCharacters.of[d[i]];
        ++i;
    }
    while (i < n) {
        const ushort e = d[i];
        const uint8_t kind = e < 128 ? kLookCharacters.of[e] : 0;
        if (kind & ends)
            break;
        if (kind == kLookSlash && i + 1 < n && (d[i + 1] == '/' || d[i + 1] == '*'))
            break;
        all &= kind;
        ++i;
    }
    if (i == begin) // a '/' that opens no comment
        ++i;
    m_steps += i - begin;
    *shape = i > begin + (c == '-' ? 1 : 0) ? all : 0;
    if (i - begin > 32)
        m_walks.lookWord.emplace(key, std::make_pair(i, *shape));
    return i;
}

bool DbcStatementScanner::followsAt(int from, const LookPattern& pattern) {
    const ushort* d = m_data;
    const int n = m_size;
    // The words from `from` on, each read once whatever the alternatives.
    constexpr int kMostWords = LookPattern::kMostElements;
    int begins[kMostWords], ends[kMostWords];
    uint8_t shapes[kMostWords];
    int known = 0;
    // Whether the word `index` is what `element` asks for.
    const auto fits = [&](const LookPattern::Element& element, int index) {
        while (known <= index) {
            int at = known == 0 ? from : ends[known - 1];
            // Most words stand one blank apart.
            at = at + 1 < n && d[at] == ' ' && d[at + 1] > ' ' && d[at + 1] != '/' ? at + 1
                                                                                  : skipSpaceAfterText(at, nullptr);
            begins[known] = at;
            ends[known] = at < n ? lookWordEnd(at, pattern.quotesInWords, &shapes[known]) : at;
            ++known;
        }
        const int b = begins[index], end = ends[index];
        // These read on to the statement's end, which may be the file's.
        if (element.code == 'l')
            return nodeListAt(b);
        if (element.code == 'a')
            return baudRateOrEndAt(b);
        if (b >= n)
            return false;
        switch (element.code) {
        case 'L':
            return end - b == element.length
                && std::equal(element.literal, element.literal + element.length, d + b,
                              [](char x, ushort y) { return ushort(x) == y; });
        case 'T':
            return d[b] == '"';
        case 'N':
            return (shapes[index] & kLookDigit) != 0;
        case 'W':
            return (shapes[index] & kLookName) != 0;
        case 'v': // a value: a text or a number
            return d[b] == '"' || isDigit(d[b]) || d[b] == '-' || d[b] == '+' || d[b] == '.';
        case 'x': {
            if (end - b == 1 && (d[b] == ':' || d[b] == ';' || d[b] == ','))
                return false;
            // Any word but a statement word that opens its own statement
            // there (looked at one level deep, so a look stays bounded).
            const int keyword = m_lookDepth == 0 ? keywordAt(b) : -1;
            if (keyword < 0)
                return true;
            const LookPattern& nested = patternOf(keyword);
            ++m_lookDepth;
            const bool opens = nested.alternatives > 0 && followsAt(b + kKeywords[keyword].length, nested);
            --m_lookDepth;
            return !opens;
        }
        case 'b': // a signal's bit layout and the '(' of its scaling
            return bitLayoutAt(b);
        case 'm':
            return isSwitchMark(d, b, end);
        case 'o':
            return isObjectWord(d, b, end);
        case 'r':
            return isRelationWord(d, b, end);
        default: // ':' or ';'
            return end - b == 1 && d[b] == ushort(element.code);
        }
    };
    for (int alternative = 0; alternative < pattern.alternatives; ++alternative) {
        int index = 0;
        bool matches = true;
        for (int k = 0; k < pattern.sizes[alternative] && matches; ++k) {
            const LookPattern::Element& element = pattern.elements[alternative][k];
            if (index < kMostWords && fits(element, index))
                ++index;
            else
                matches = element.optional;
        }
        if (matches)
            return true;
    }
    return false;
}

bool DbcStatementScanner::goesOnOverLineAt(int k) {
    const int end = wordEndAt(k, true);
    return (isRelationWord(m_data, k, end) || isObjectWord(m_data, k, end)) && !opensStatementAt(k);
}

int DbcStatementScanner::openingLineAfter(int from) {
    Search& search = m_openingLine;
    if (search.from >= 0 && from >= search.from && (search.found < 0 || from < search.found))
        return search.found;
    int line = statementLineAfter(from);
    while (line >= 0) {
        if (readsWholeAt(firstWordOfLine(line)))
            break;
        line = statementLineAfter(line);
    }
    search = Search{from, line};
    return line;
}

bool DbcStatementScanner::opensLaterUnit(int open, int close) {
    const ushort* d = m_data;
    int k = close;
    while (k > open + 1 && (d[k - 1] == ' ' || d[k - 1] == '\t'))
        --k;
    m_steps += close - k;
    if (d[k - 1] != ']' || std::find(d + open, d + k, ushort('\n')) == d + k)
        return false;
    // The line it closes on: the last that begins a statement before it,
    // unless a line break stands between.
    statementLineAfter(open);
    auto line = std::upper_bound(m_statementLines.begin(), m_statementLines.end(), close);
    if (line == m_statementLines.begin() || *std::prev(line) <= open)
        return false;
    const int lineStart = *std::prev(line);
    if (lineEndOnce(lineStart) < close)
        return false;
    int first = lineStart;
    while (first < m_size && (d[first] == ' ' || d[first] == '\t'))
        ++first;
    m_steps += first - lineStart;
    static const int signal = findKeyword(reinterpret_cast<const ushort*>(u"SG_"), 0, 3);
    return keywordAt(first) == signal && opensStatementAt(first);
}

int DbcStatementScanner::signalLineAfter(int from) {
    Search& search = m_signalLine;
    if (search.from >= 0 && from >= search.from && (search.found < 0 || from < search.found))
        return search.found;
    static const int signal = findKeyword(reinterpret_cast<const ushort*>(u"SG_"), 0, 3);
    int line = statementLineAfter(from);
    while (line >= 0) {
        const int first = firstWordOfLine(line);
        m_steps += first - line;
        if (keywordAt(first) == signal && opensStatementAt(first))
            break;
        line = statementLineAfter(line);
    }
    search = Search{from, line};
    return line;
}

// What must stand from the statement word that is word number `words` (from
// 0) of a statement opened by `opener` for it to continue that statement, as
// the object word its grammar puts there, instead of opening one; nullptr:
// it never does.
const DbcStatementScanner::LookPattern* DbcStatementScanner::continuation(int opener, int words) {
    static const LookPattern comment("BU_ W T|BO_ N T|SG_ N W T|EV_ W T");
    static const LookPattern definition("o T");
    static const LookPattern value("BU_ W v|BO_ N v|SG_ N W v|EV_ W v");
    static const LookPattern relationDefinition("r T");
    static const LookPattern relation("r W");
    static const LookPattern relationObject("o N|o W");
    static const LookPattern typeValue("SGTYPE_ W v");
    const Keyword& word = kKeywords[opener];
    if (isWord(word, "CM_"))
        return words == 1 ? &comment : nullptr;
    if (isWord(word, "BA_DEF_"))
        return words == 1 ? &definition : nullptr;
    if (isWord(word, "BA_"))
        return words == 2 ? &value : nullptr;
    if (isWord(word, "BA_DEF_REL_"))
        return words == 1 ? &relationDefinition : nullptr;
    if (isWord(word, "BA_REL_")) // the relation, its node, then the object
        return words == 2 ? &relation : words == 4 ? &relationObject : nullptr;
    if (isWord(word, "BA_SGTYPE_"))
        return words == 2 ? &typeValue : nullptr;
    return nullptr;
}

bool DbcStatementScanner::colonAfterName(int i) const {
    while (i < m_size && isNameCharacter(m_data[i]))
        ++i;
    while (i < m_size && (m_data[i] == ' ' || m_data[i] == '\t'))
        ++i;
    return i < m_size && m_data[i] == ':';
}

bool DbcStatementScanner::symbolLineAt(int i, bool colon) {
    const ushort* d = m_data;
    const int n = m_size;
    int end = i;
    // A symbol with a stray quote is still one (named as such); one with a
    // ':' is the statement after the list.
    if (colon && i < n && d[i] == ':')
        ++end;
    else if (i < n && !isDigit(d[i]))
        while (end < n && (isNameCharacter(d[end]) || d[end] == '"'))
            ++end;
    if (end == i || std::count(d + i, d + end, ushort('"')) == end - i)
        return false;
    m_steps += end - i;
    bool lineBreak = false;
    const int next = skipSpaceAfterText(end, &lineBreak);
    if (next >= n || lineBreak)
        return true;
    // The list's ':' on the line after NS_: its symbols, or the statement
    // after an empty list, may follow it on that line.
    if (colon && d[i] == ':')
        return keywordAt(next) >= 0;
    // Several symbols on a line: statement words up to its end, or up to
    // the statement after the list ("BA_ BU_: E1 E2"), which the first does
    // not open.
    if (symbolsEndOnLine(i) == i)
        return false;
    const int after = statementAfterSymbols(i);
    return symbolsEndOnLine(i) < 0 || after > i;
}

int DbcStatementScanner::statementAfterSymbols(int i) {
    const int stop = symbolsEndOnLine(i);
    if (stop < 0)
        return -1;
    if (m_symbolRun.opener == -2) {
        // The last statement word up to the first word that is no symbol
        // that opens its statement there: the words before it are symbols,
        // even one that would take the next symbol for its name.
        m_symbolRun.opener = -1;
        if (opensStatementAt(stop)) {
            m_symbolRun.opener = stop;
        } else {
            for (int k = m_symbolRun.from; k < stop;) {
                int end = k;
                while (end < m_size && isNameCharacter(m_data[end]))
                    ++end;
                m_steps += end - k + 1;
                if (opensStatementAt(k))
                    m_symbolRun.opener = k;
                k = skipSpaceAfterText(end, nullptr);
            }
        }
    }
    return m_symbolRun.opener >= i ? m_symbolRun.opener : -1;
}

int DbcStatementScanner::symbolsEndOnLine(int i) {
    // The NS_ list asks this of each word of a line in turn: the walk from
    // the first goes on from where the last one stopped.
    if (m_symbolRun.answers(i))
        return m_symbolRun.found;
    const ushort* d = m_data;
    const int n = m_size;
    m_symbolRun.from = i;
    m_symbolRun.opener = -2;
    while (true) {
        int end = i;
        while (end < n && isNameCharacter(d[end]))
            ++end;
        m_steps += end - i;
        if (end == i || (end < n && !isSpace(d[end]) && d[end] != '/') || keywordIn(i, end) < 0) {
            m_symbolRun.found = m_symbolRun.stop = i;
            return i;
        }
        bool lineBreak = false;
        const int next = skipSpaceAfterText(end, &lineBreak);
        if (next >= n || lineBreak) {
            m_symbolRun.found = -1;
            m_symbolRun.stop = end;
            return -1;
        }
        i = next;
    }
}

} // namespace Common

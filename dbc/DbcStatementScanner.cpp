#include "dbc/DbcStatementScanner.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dbc/DbcText.h"

namespace Common {

namespace {

using Kind = DbcStatementScanner::Kind;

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

using Reading = DbcStatementScanner::Reading;

// Where a statement's grammar puts its texts; a quote anywhere else is
// part of a word.
enum class TextPlaces : uint8_t {
    None,
    First,        // VERSION "text"
    AfterRange,   // a unit: the first text after "[min|max]" (SG_, EV_, SGTYPE_)
    // The places below follow from the words before them.
    Comment,      // CM_ [object word and its id or name] "text"
    Definition,   // BA_DEF_ [object word] "name" type, each ENUM value
    Default,      // BA_DEF_DEF_ "name" value
    Value,        // BA_ "name" [object word and its id or name] value
    RelationValue, // BA_REL_ "name" relation ... value, BA_SGTYPE_ "name" SGTYPE_ type value
    Descriptions, // VAL_, VAL_TABLE_: a text after each value number
};

struct Keyword {
    const char* word;
    int length;
    Kind kind;
    // What must follow the word for it to open a statement (see followsAt);
    // nullptr: nothing does, it opens a statement only alone on its line.
    const char* follows;
    TextPlaces texts;
};

#define HX_KEYWORD(word, kind, follows, texts) {word, int(sizeof(word) - 1), kind, follows, TextPlaces::texts}
// Every word that opens a statement, and the start of that statement.
const Keyword kKeywords[] = {
    HX_KEYWORD("VERSION", Kind::Version, "T", First),
    HX_KEYWORD("NS_", Kind::NewSymbols, ":", None),
    HX_KEYWORD("NS_DESC_", Kind::Other, nullptr, None),
    HX_KEYWORD("BS_", Kind::BitTiming, ": a", None),
    HX_KEYWORD("BU_", Kind::Nodes, ": l", None),
    HX_KEYWORD("BO_", Kind::Message, "N W : N", None),
    // A name of up to three words (a quote part of a word), the multiplexing
    // word among them, then ':', the bit layout and the scaling.
    HX_KEYWORD("SG_", Kind::Signal, "~x x? x? : b", AfterRange),
    HX_KEYWORD("BO_TX_BU_", Kind::Transmitters, "N :", None),
    HX_KEYWORD("CM_", Kind::Comment, "T|BU_ W T|BO_ N T|SG_ N W T|EV_ W T", Comment),
    HX_KEYWORD("BA_DEF_", Kind::AttributeDefinition, "o? T", Definition),
    HX_KEYWORD("BA_DEF_DEF_", Kind::AttributeDefault, "T", Default),
    HX_KEYWORD("BA_", Kind::AttributeValue, "T", Value),
    HX_KEYWORD("BA_DEF_REL_", Kind::Other, "r? T", Definition),
    HX_KEYWORD("BA_REL_", Kind::Other, "T", RelationValue),
    HX_KEYWORD("BA_DEF_DEF_REL_", Kind::Other, "T", Default),
    HX_KEYWORD("BA_DEF_SGTYPE_", Kind::Other, "T", Definition),
    HX_KEYWORD("BA_SGTYPE_", Kind::Other, "T", RelationValue),
    HX_KEYWORD("BU_SG_REL_", Kind::Other, nullptr, None),
    HX_KEYWORD("BU_EV_REL_", Kind::Other, nullptr, None),
    HX_KEYWORD("BU_BO_REL_", Kind::Other, nullptr, None),
    HX_KEYWORD("VAL_", Kind::ValueDescriptions, "N W|W N|W ;", Descriptions),
    HX_KEYWORD("VAL_TABLE_", Kind::ValueTable, "W N|W ;", Descriptions),
    HX_KEYWORD("SIG_VALTYPE_", Kind::SignalValueType, "N W :? N", None),
    HX_KEYWORD("SIG_GROUP_", Kind::Other, "N W N :", None),
    HX_KEYWORD("SIG_TYPE_REF_", Kind::Other, "N W", None),
    HX_KEYWORD("SIGTYPE_VALTYPE_", Kind::Other, "W", None),
    HX_KEYWORD("SGTYPE_", Kind::Other, "W :", AfterRange),
    HX_KEYWORD("SGTYPE_VAL_", Kind::Other, "W N|W ;", Descriptions),
    HX_KEYWORD("SG_MUL_VAL_", Kind::MultiplexValues, "N W W", None),
    HX_KEYWORD("EV_", Kind::Other, "W :", AfterRange),
    HX_KEYWORD("EV_DATA_", Kind::Other, "W :", None),
    HX_KEYWORD("ENVVAR_DATA_", Kind::Other, "W :", None),
    HX_KEYWORD("CAT_DEF_", Kind::Other, "N W", None),
    HX_KEYWORD("CAT_", Kind::Other, nullptr, None),
    HX_KEYWORD("FILTER", Kind::Other, nullptr, None),
};
#undef HX_KEYWORD

constexpr int kLongestKeyword = 16;

// The words a walk past a candidate end (receivers, a node list) passes
// beyond which its answers are kept: a shorter one is walked again.
constexpr size_t kWalkKeptFrom = 8;
constexpr int kWalkKeptLength = 256; // characters

inline bool isSpace(ushort c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Letters, digits and '_', by a table: the statement words' looks ask of
// every character of most words.
struct NameCharacters {
    bool of[128] = {};
    constexpr NameCharacters() {
        for (int c = 0; c < 128; ++c)
            of[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
};
constexpr NameCharacters kNameCharacters;

inline bool isNameCharacter(ushort c) {
    return c < 128 && kNameCharacters.of[c];
}

inline bool isDigit(ushort c) {
    return c >= '0' && c <= '9';
}

// The statement words of each length, as indices into kKeywords.
struct KeywordsByLength {
    std::vector<int> of[kLongestKeyword + 1];
    KeywordsByLength() {
        for (int k = 0; k < int(sizeof(kKeywords) / sizeof(kKeywords[0])); ++k)
            of[kKeywords[k].length].push_back(k);
    }
};

const KeywordsByLength kKeywordsByLength;

int findKeyword(const ushort* d, int begin, int end) {
    const int length = end - begin;
    if (length < 2 || length > kLongestKeyword)
        return -1;
    for (const int k : kKeywordsByLength.of[length]) {
        const char* word = kKeywords[k].word;
        int i = 0;
        while (i < length && d[begin + i] == ushort(word[i]))
            ++i;
        if (i == length)
            return k;
    }
    return -1;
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

// The kinds the format writes without a closing ";".
bool endsWithoutSemicolon(Kind kind) {
    switch (kind) {
    case Kind::Version:
    case Kind::NewSymbols:
    case Kind::BitTiming:
    case Kind::Nodes:
    case Kind::Message:
    case Kind::Signal:
        return true;
    default:
        return false;
    }
}

bool isWord(const Keyword& keyword, const char* word) {
    return qstrcmp(keyword.word, word) == 0;
}

bool isObjectWord(const ushort* d, int begin, int end) {
    if (end - begin != 3 || d[begin + 2] != '_')
        return false;
    const ushort a = d[begin], b = d[begin + 1];
    return (a == 'B' && (b == 'U' || b == 'O')) || (a == 'S' && b == 'G') || (a == 'E' && b == 'V');
}

bool isRelationWord(const ushort* d, int begin, int end) {
    static const char* const words[] = {"BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_"};
    for (const char* word : words) {
        int k = 0;
        while (begin + k < end && word[k] && d[begin + k] == ushort(word[k]))
            ++k;
        if (begin + k == end && !word[k])
            return true;
    }
    return false;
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
    for (const uint64_t probes : {m_strayEndFrom.probes(), m_restPastComment.probes(), m_tailFrom.probes(),
                                  m_fitFrom.probes(), m_longWordFrom.probes(), m_longWordHolds.probes()})
        m_steps += qint64(probes);
}

DbcStatementScanner::~DbcStatementScanner() {
    keepBuffers();
}

size_t DbcStatementScanner::Buffers::bytes() const {
    return statements.capacity() * sizeof(Statement) + texts.capacity() * sizeof(Text)
        + size_t(words.capacity()) * sizeof(QChar)
        + (commentCloses.capacity() + statementLines.capacity()) * sizeof(int) + (listRoom ? listRoom->bytes() : 0)
        + answerMapBytes;
}

DbcStatementScanner::Buffers& DbcStatementScanner::keptBuffers() {
    thread_local Buffers kept;
    return kept;
}

size_t DbcStatementScanner::keptBufferBytes() {
    return keptBuffers().bytes();
}

template <typename Visit>
void DbcStatementScanner::forEachAnswerMap(Visit&& visit) {
    visit(m_receiversNamed);
    visit(m_descriptionFollowsFrom);
    visit(m_costFrom);
    visit(m_strayEndFrom);
    visit(m_restPastComment);
    visit(m_pathNext);
    visit(m_commentsAfterTextOf);
    visit(m_pathStartsBefore);
    visit(m_firstLoss);
    visit(m_tailFrom);
    visit(m_closedRestFrom);
    visit(m_semicolonWalks);
    visit(m_receiversFrom);
    visit(m_receiversGoOn);
    visit(m_nodeListFrom);
    visit(m_readsWhole);
    visit(m_restFrom);
    visit(m_restAfterName);
    visit(m_bitLayoutFrom);
    visit(m_digitsFrom);
    visit(m_wordEndFrom);
    visit(m_listFrom);
    visit(m_lookWordFrom);
    visit(m_finalBackslashOfLook);
    visit(m_spaceAfterSemicolonOfLook);
    visit(m_walkedLines.map);
    visit(m_walkedToBackslash.map);
    visit(m_spaceAfterComment);
    visit(m_fitFrom);
    visit(m_longWordFrom);
    visit(m_longWordHolds);
    visit(m_wordAfterComment);
    visit(m_beginsLineAfterBlanks);
    visit(m_passedRoom);
    visit(m_candidatesRoom);
    visit(m_nextsRoom);
}

// Scans of a few MB fill buffers and answer maps of tens of MB. Given back
// to the allocator at the end of each load, they went back to the system
// (or the heap's top with them), and the next load of the same file took
// every page afresh. So a scan takes the room its thread's last scan left
// and leaves its own; a scan made while another one of its thread is alive
// simply starts empty. The store holds one set, kept only where it is not
// much more than the scan that leaves it needs (see mostKeptBytes): a
// thread that goes on with smaller files gives a larger file's room back
// at its next scan, and an idle thread holds at most what its last file
// needed.
void DbcStatementScanner::takeBuffers() {
    Buffers& kept = keptBuffers();
    m_statements = std::move(kept.statements);
    m_texts = std::move(kept.texts);
    m_words = std::move(kept.words);
    m_commentCloses = std::move(kept.commentCloses);
    m_statementLines = std::move(kept.statementLines);
    if (kept.listRoom)
        m_listRooms.push_back(std::move(kept.listRoom));
    if (!kept.answerMaps.empty()) {
        size_t next = 0;
        forEachAnswerMap([&](auto& map) {
            map = std::move(*static_cast<std::remove_reference_t<decltype(map)>*>(kept.answerMaps[next++].get()));
        });
    }
    kept = Buffers();
    m_statements.clear();
    m_texts.clear();
    m_words.resize(0); // keeps its capacity, unlike clear()
    m_commentCloses.clear();
    m_statementLines.clear();
}

namespace {

// The room a scan of `characters` may leave for the next: about what the
// heaviest forms' weighing keeps (the peak of a load stays within a dozen
// times its file), within a bound for any file; none for a text larger
// than the load keeps (see DbcParser::load).
size_t mostKeptBytes(int characters) {
    constexpr int kMostKeptCharacters = 8 << 20;
    constexpr size_t kMostKeptBytes = size_t(64) << 20;
    constexpr size_t kPerCharacter = 12;
    constexpr size_t kBeyond = size_t(4) << 20;
    if (characters > kMostKeptCharacters)
        return 0;
    return std::min(kMostKeptBytes, kPerCharacter * size_t(characters) + kBeyond);
}

} // namespace

void DbcStatementScanner::keepBuffers() {
    Buffers& kept = keptBuffers();
    Buffers own;
    own.statements = std::move(m_statements);
    own.texts = std::move(m_texts);
    own.words = std::move(m_words);
    own.commentCloses = std::move(m_commentCloses);
    own.statementLines = std::move(m_statementLines);
    if (!m_listRooms.empty())
        own.listRoom = std::move(m_listRooms[0]);
    forEachAnswerMap([&](const auto& map) { own.answerMapBytes += map.bytes(); });
    const size_t bytes = own.bytes();
    if (bytes > mostKeptBytes(m_size) || bytes <= kept.bytes())
        return;
    // What the texts, list places and answers held is the model's now, or of
    // no use: only their room is kept.
    own.texts.clear();
    if (own.listRoom) {
        ListRoom& room = *own.listRoom;
        room.clear();
        room.order.clear();
        room.weights.clear();
    }
    forEachAnswerMap([&](auto& map) {
        map.clearKeepingRoom();
        own.answerMaps.push_back(std::make_shared<std::remove_reference_t<decltype(map)>>(std::move(map)));
    });
    kept = std::move(own);
}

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
    const auto known = m_bitLayoutFrom.find(from);
    if (known != m_bitLayoutFrom.end())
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
    m_bitLayoutFrom.emplace(from, scaling);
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
    const auto known = m_digitsFrom.find(i);
    if (known != m_digitsFrom.end())
        return known->second;
    const int begin = k;
    while (k < m_size && isDigit(d[k]))
        ++k;
    m_steps += k - begin;
    m_digitsFrom.emplace(i, k);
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
        const auto known = m_nodeListFrom.find(k);
        if (known != m_nodeListFrom.end()) {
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
        m_nodeListFrom.emplace(walked[word], list);
    return list;
}

bool DbcStatementScanner::beginsLineAt(int i) {
    // The scan and the looks past texts ask this of the same word.
    if (i == m_beginsLine.first)
        return m_beginsLine.second;
    // The looks of many readings may ask it of a word after a long run of
    // blanks: that answer is kept, so the run is walked back once.
    const auto kept = m_beginsLineAfterBlanks.find(i);
    if (kept != m_beginsLineAfterBlanks.end()) {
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
        m_beginsLineAfterBlanks.emplace(i, begins);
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
    const int next = d[i + 1] == ' ' || d[i + 1] == '\t' ? skipSpace(i + 1) : i + 1;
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
        int k = end;
        while (k < m_size && (d[k] == ' ' || d[k] == '\t'))
            ++k;
        m_steps += k - end;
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

namespace {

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
        const auto known = m_lookWordFrom.find(key);
        if (known != m_lookWordFrom.end()) {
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
        m_lookWordFrom.emplace(key, std::make_pair(i, *shape));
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

namespace {

// Keeps a position put off in `more`, out of the frames of the recursive
// callers, which grow with each local of their own.
[[gnu::noinline]] void keepPutOff(std::vector<int>& more, int position) {
    more.push_back(position);
}

// Takes the last position of `more` off it, out of the frames of the
// recursive callers.
[[gnu::noinline]] int lastPutOff(std::vector<int>& more) {
    const int position = more.back();
    more.pop_back();
    return position;
}

// Moves `more` onto `putOff`, out of the frames of the recursive callers.
[[gnu::noinline]] void takeMorePutOffs(std::vector<int>& putOff, std::vector<int>& more) {
    putOff.insert(putOff.end(), more.begin(), more.end());
    more.clear();
}

// Runs `whole` until it ends without putting a position off (in `putOffSlot`,
// and in `more` where a run put several off): each position put off is first
// settled by `settle`, the latest first, and `whole` then runs again, so the
// stack stays small however long the chain of positions that wait on each
// other.
template <typename Whole, typename Settle>
void settlingPutOffs(int& putOffSlot, Whole whole, Settle settle, std::vector<int>* more = nullptr) {
    std::vector<int> putOff;
    while (true) {
        if (putOff.empty())
            whole();
        else
            settle(putOff.back());
        if (putOffSlot >= 0) {
            putOff.push_back(putOffSlot);
            putOffSlot = -1;
            if (more && !more->empty())
                takeMorePutOffs(putOff, *more);
        } else if (putOff.empty()) {
            return;
        } else {
            putOff.pop_back();
        }
    }
}

} // namespace

bool DbcStatementScanner::readsWholeAt(int i) {
    // Many candidate ends may be followed by the same statement.
    const auto known = m_readsWhole.find(i);
    if (known != m_readsWhole.end())
        return known->second;
    const int keyword = keywordAt(i);
    const bool whole = keyword >= 0 && readWhole(i, keyword, i + kKeywords[keyword].length, false, nullptr);
    if (m_pathLookPutOff < 0) // else the answer waits on a statement further on
        m_readsWhole.emplace(i, whole);
    return whole;
}

int DbcStatementScanner::finalBackslashOfLook(int open) {
    const auto known = m_finalBackslashOfLook.find(open);
    if (known != m_finalBackslashOfLook.end())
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
                    const bool known = m_readsWhole.count(after) != 0;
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
    m_finalBackslashOfLook.emplace(open, found);
    return found;
}

int DbcStatementScanner::spaceAfterSemicolonOfLook(int semicolon) {
    const auto known = m_spaceAfterSemicolonOfLook.find(semicolon);
    if (known != m_spaceAfterSemicolonOfLook.end())
        return known->second;
    const int after = skipSpaceAfterText(semicolon + 1, nullptr);
    m_spaceAfterSemicolonOfLook.emplace(semicolon, after);
    return after;
}

bool DbcStatementScanner::readWhole(int i, int keyword, int from, bool afterName, int* end, const Statement* judged,
                                    int listAt) {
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
        const auto known = shared ? m_wordEndFrom.find(2 * begin) : m_wordEndFrom.end();
        if (known != m_wordEndFrom.end()) {
            k = known->second;
        } else {
            while (k < n && isNameCharacter(d[k]))
                ++k;
            m_steps += k - begin;
            if (shared)
                m_wordEndFrom.emplace(2 * begin, k);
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
        const auto known = shared ? m_wordEndFrom.find(2 * at + 1) : m_wordEndFrom.end();
        const int end = known != m_wordEndFrom.end() ? known->second : wordEndAt(at, true);
        if (shared)
            m_wordEndFrom.emplace(2 * at + 1, end);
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
        const auto known = shared ? m_listFrom.find(2 * first + kind) : m_listFrom.end();
        if (known != m_listFrom.end()) {
            k = known->second;
            return k >= 0;
        }
        bool whole = element();
        while (whole && is(','))
            whole = element();
        if (shared)
            m_listFrom.emplace(2 * first + kind, whole ? k : -1);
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
    const auto known = m_restAfterName.find(key);
    if (known != m_restAfterName.end())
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
    m_restAfterName.emplace(key, whole);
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
        const auto known = m_restFrom.find(2 * k + list);
        if (known != m_restFrom.end()) {
            whole = known->second;
            break;
        }
        walked.push_back(k);
        k = step(k);
        if (k < 0)
            break;
    }
    for (const int at : walked)
        m_restFrom.emplace(2 * at + list, whole);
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
    m_commentEndsPassed.clear();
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
        const auto known = m_wordAfterComment.find(end);
        if (known != m_wordAfterComment.end()) {
            k = known->second;
            break;
        }
        m_commentEndsPassed.push_back(end);
        k = end;
    }
    for (const int end : m_commentEndsPassed)
        m_wordAfterComment.emplace(end, k);
    m_firstWordOfLine = {lineStart, k};
    return k;
}

int DbcStatementScanner::statementLineAfter(int from) {
    if (!m_statementLinesIndexed) { // only for a text no reading closes, or a comment's last reading
        m_statementLinesIndexed = true;
        for (int lineStart = 0; lineStart < m_size;) {
            if (beginsStatementAt(firstWordOfLine(lineStart)))
                m_statementLines.push_back(lineStart);
            lineStart = lineEnd(lineStart) + 1;
        }
    }
    const auto next = std::upper_bound(m_statementLines.begin(), m_statementLines.end(), from);
    return next == m_statementLines.end() ? -1 : *next;
}

int DbcStatementScanner::skipSpace(int i, bool* lineBreak, bool keep) {
    if (m_weighDepth > 0 || m_weighingList)
        return skipSpaceWeighing(i, lineBreak, keep);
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

int DbcStatementScanner::skipSpaceWeighing(int i, bool* lineBreak, bool keep) {
    const ushort* d = m_data;
    const int n = m_size;
    // A scan made to weigh a reading may pass the same comment from many
    // places: where its line ends is kept, and so is where the white space
    // after it ends (its block comments are rolled back with the scan).
    // So is where a long run of it ends, by where the run starts.
    std::vector<int>& landings = m_weighLandings;
    landings.clear();
    const int begin = i;
    bool long_ = false;
    int lastLineBreak = -1;
    while (i < n) {
        if (!long_ && i - begin >= kNearWalk) {
            long_ = true;
            const auto after = m_spaceAfterComment.find(begin);
            if (after != m_spaceAfterComment.end()) {
                if (lineBreak && after->second.second)
                    *lineBreak = true;
                i = after->second.first;
                break;
            }
            landings.push_back(begin);
        }
        const ushort c = d[i];
        if (isSpace(c)) {
            if (c == '\n') {
                if (lineBreak)
                    *lineBreak = true;
                lastLineBreak = i;
            }
            ++i;
            ++m_steps;
            continue;
        }
        if (c != '/' || i + 1 >= n)
            break;
        int end;
        if (d[i + 1] == '/') {
            end = lineEndOnce(i);
            ++m_steps;
        } else {
            end = blockCommentEnd(i);
            if (end < 0)
                break;
            if (keep)
                m_blockComments.emplace_back(i, end);
            if (lineEndOnce(i) < end) {
                if (lineBreak)
                    *lineBreak = true;
                lastLineBreak = end - 1;
            }
            ++m_steps;
        }
        i = end;
        const auto after = m_spaceAfterComment.find(end);
        if (after != m_spaceAfterComment.end()) {
            if (lineBreak && after->second.second)
                *lineBreak = true;
            if (after->second.second)
                lastLineBreak = std::max(lastLineBreak, end);
            i = after->second.first;
            break;
        }
        landings.push_back(end);
    }
    for (const int landing : landings)
        m_spaceAfterComment.emplace(landing, std::make_pair(i, lastLineBreak >= landing));
    return i;
}

int DbcStatementScanner::skipSpaceAfterText(int i, bool* lineBreak) {
    const ushort* d = m_data;
    const int n = m_size;
    if (lineBreak)
        *lineBreak = false;
    if (i < n && !isSpace(d[i]) && d[i] != '/') // nothing to skip
        return i;
    // Where each block comment passed here ends: once the walk is done, each
    // of them knows where the white space after it ends.
    std::vector<int>& landings = m_landings;
    landings.clear();
    int lastLineBreak = -1;
    int stop = i;
    bool pastComment = false;
    while (stop < n) {
        const ushort c = d[stop];
        if (isSpace(c)) {
            if (c == '\n')
                lastLineBreak = stop;
            ++stop;
            ++m_steps;
            continue;
        }
        if (c != '/' || stop + 1 >= n)
            break;
        // Many texts' looks may pass the same comment: its walk is kept.
        const int end = d[stop + 1] == '/' ? lineEndOnce(stop) : blockCommentEnd(stop);
        if (end < 0)
            break;
        if (d[stop + 1] == '*' && lineEndOnce(stop) < end)
            lastLineBreak = end - 1;
        stop = end;
        pastComment = true;
        const auto after = m_spaceAfterComment.find(end);
        if (after != m_spaceAfterComment.end()) {
            if (after->second.second)
                lastLineBreak = std::max(lastLineBreak, end);
            stop = after->second.first;
            break;
        }
        landings.push_back(end);
    }
    for (const int landing : landings)
        m_spaceAfterComment.emplace(landing, std::make_pair(stop, lastLineBreak >= landing));
    if (pastComment)
        m_pastComment = stop;
    if (lineBreak)
        *lineBreak = lastLineBreak >= i;
    return stop;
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
    const auto known = m_longWordFrom.find(key);
    if (known != m_longWordFrom.end()) {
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
    m_longWordFrom.emplace(key, std::make_pair(end, quote));
    return end;
}

inline bool DbcStatementScanner::wordHolds(int begin, int end, ushort c) {
    const ushort* d = m_data;
    return end - begin <= kNearWord ? std::find(d + begin, d + end, c) != d + end : longWordHolds(begin, end, c);
}

bool DbcStatementScanner::longWordHolds(int begin, int end, ushort c) {
    const ushort* d = m_data;
    // A long word the scans that weigh many readings may each ask about.
    const int64_t key = int64_t(begin) * 2 + (c == ':' ? 1 : 0);
    const auto known = m_longWordHolds.find(key);
    if (known != m_longWordHolds.end() && known->second.first == end) {
        ++m_steps;
        return known->second.second;
    }
    const bool holds = std::find(d + begin, d + end, c) != d + end;
    m_steps += end - begin;
    m_longWordHolds.emplace(key, std::make_pair(end, holds));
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

namespace {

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

} // namespace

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

namespace {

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
    // Whether costFrom scans this statement, from its start; and whether
    // its rest past a comment or a line break was taken.
    const bool restsKept = start == m_costScanStart && resume == nullptr && count == 0;
    bool restTaken = false;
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
                && tailKeys.empty() && takeRestPastComment(point, lineBreak)) {
                restTaken = true;
                break;
            }
            if (weighing && count > 0
                && (opener.texts == TextPlaces::None
                    || (opener.kind == Kind::Signal && (statement.textCount > 0 || unitPlacePassed)))) {
                const int header = headerColonWord < 0 ? 0 : std::min(word - headerColonWord + 1, 3);
                const int64_t key =
                    ((((((int64_t(i) * 64 + keywordIndex) * 4 + std::min(count, 2)) * 4 + header) * 4 + std::min(word, 3))
                          * 2 + (lastWasText ? 1 : 0)) * 2 + (quotedWordOpen ? 1 : 0)) * 4
                    + (lineBreak ? 2 : 0) + (spaceBefore ? 1 : 0);
                const auto known = m_tailFrom.find(key);
                if (known != m_tailFrom.end()) {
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
                    const auto known = m_closedRestFrom.find(i);
                    rest = known != m_closedRestFrom.end() ? known->second : closedRestEnd(i);
                    m_closedRestFrom.emplace(i, rest);
                } else {
                    rest = closedRestEnd(i);
                }
                if (stopAtList && rest >= 0)
                    m_listAskedStart = true; // what the scan of a list's rest reads here hangs on its start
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
                const int semicolon = semicolonBeforeWholeStatement(i + 1, next);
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
        m_tailFrom.emplace(key, Tail{statement.end, next, m_quoteInWord, statement.terminated});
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
    // The first head to come here keeps its rest by the place alone; any
    // other (heads taking turns), by the place and a hash of the head,
    // hashed only then: each character once as the scan walks on, however
    // many comments and line breaks part the head.
    const uint64_t place = ((state * 0x9E3779B97F4A7C15ull) ^ uint64_t(uint32_t(point.i))) * 0xC2B2AE3D27D4EB4Full;
    int64_t key = int64_t(place >> 1); // the map's keys are not negative
    auto known = m_restPastComment.find(key);
    if (known != m_restPastComment.end() && !sameHead(known->second)) {
        if (m_restHeadHashedTo < statement.start) {
            m_restHeadHash = 0;
            m_restHeadHashedTo = statement.start;
        }
        m_steps += statement.end - m_restHeadHashedTo;
        for (; m_restHeadHashedTo < statement.end; ++m_restHeadHashedTo)
            m_restHeadHash = (m_restHeadHash ^ m_data[m_restHeadHashedTo]) * 0x100000001B3ull;
        key = int64_t(((place ^ m_restHeadHash ^ uint64_t(uint32_t(length))) * 0x165667B19E3779F9ull) >> 1);
        known = m_restPastComment.find(key);
        if (known != m_restPastComment.end() && !sameHead(known->second))
            return false; // another head shares its key: this one is scanned
    }
    if (known == m_restPastComment.end()) {
        RestPastComment rest;
        rest.at = point.i;
        rest.headStart = statement.start;
        rest.headLength = length;
        rest.state = state;
        m_restsToKeep.emplace_back(key, rest);
        return false;
    }
    m_restTaken = true;
    m_restTakenCost = known->second.cost;
    point.next = point.i = known->second.next;
    return true;
}

int DbcStatementScanner::semicolonBeforeWholeStatement(int from, int to) {
    // The readings of many texts may ask from anywhere: each stretch is
    // walked once, and what it holds is kept.
    int k = from;
    SemicolonWalk& last = m_lastSemicolonWalk;
    while (k < to) {
        auto next = m_semicolonWalks.end();
        bool known = last.start <= k && k < last.stop;
        if (!known) {
            next = m_semicolonWalks.upper_bound(k);
            if (next != m_semicolonWalks.begin()) {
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
        const int limit = std::min(to, next == m_semicolonWalks.end() ? m_size : next->first);
        const int start = k;
        for (; k < limit; ++k) {
            if (m_data[k] != ';')
                continue;
            const int after = skipSpaceAfterText(k + 1, nullptr);
            if (after >= to) { // only white space up to `to`: what follows is not asked of
                m_steps += k - start;
                if (k > start) {
                    m_semicolonWalks.emplace(start, std::make_pair(k, -1));
                    last = SemicolonWalk{start, k, -1};
                }
                return -1;
            }
            if (readsWholeAt(after)) {
                m_steps += k - start;
                m_semicolonWalks.emplace(start, std::make_pair(k + 1, k));
                last = SemicolonWalk{start, k + 1, k};
                return k;
            }
        }
        m_steps += limit - start;
        m_semicolonWalks.emplace(start, std::make_pair(limit, -1));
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
    std::vector<int64_t>& passed = m_strayWalk;
    passed.clear();
    const auto keyAt = [&](int at) { return int64_t(at) * 4 + (firstLine ? 0 : listHead ? 2 : 1); };
    while (i < m_size) {
        if (m_data[i] == ';') {
            ++i;
            break;
        }
        if (i > start && !(listHead && symbolLineAt(i, false)) && beginsStatementAt(i))
            break;
        const int end = wordEndAt(i, false);
        bool lineBreak = false;
        const size_t commentsBefore = m_blockComments.size();
        i = skipSpace(end, &lineBreak, true);
        if (firstLine && lineBreak) {
            firstLine = false;
            listHead = end > start && m_data[end - 1] == ':';
        }
        if (weighing && (m_blockComments.size() > commentsBefore || lineBreak)) {
            const auto known = m_strayEndFrom.find(keyAt(i));
            if (known != m_strayEndFrom.end()) {
                i = known->second;
                break;
            }
            passed.push_back(keyAt(i));
        }
    }
    if (m_pathLookPutOff < 0) // else an answer on the way waits on a statement further on
        for (const int64_t key : passed)
            m_strayEndFrom.emplace(key, i);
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
    const auto known = m_fitFrom.find(key);
    if (known != m_fitFrom.end())
        return known->second;
    const Fit fit = fitFrom(follower, i, lineBreak, enough);
    m_fitFrom.emplace(key, fit);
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
    std::vector<int>& walked = m_receiverWalk;
    walked.clear();
    int end = -1;
    // As for a node list, the words from where a comment leads are kept.
    size_t keptFrom = shared || i == m_pastComment ? 0 : SIZE_MAX;
    const int from = i;
    while (true) {
        // A word walked before is asked nothing again: a long one would be
        // read once for each look that lands on it.
        const auto known = m_receiversFrom.find(i);
        if (known != m_receiversFrom.end()) {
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
        while (!(i >= n || isSpace(d[i]) || d[i] == ';' || d[i] == '"' || d[i] == ':'
                 || (d[i] == '/' && i + 1 < n && (d[i + 1] == '/' || blockCommentEnd(i) >= 0))))
            ++i;
        m_steps += i - begin;
        if (i > begin && lostWordSignalAfter(begin, i < n && d[i] == ':' ? i + 1 : i)) {
            end = begin;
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
        m_receiversFrom.emplace(walked[word], end);
    return end;
}

bool DbcStatementScanner::receiversAreNamesAfter(int close) {
    const int from = skipSpaceAfterText(close + 1, nullptr);
    const auto known = m_receiversNamed.find(from);
    if (known != m_receiversNamed.end())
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
    m_receiversNamed.emplace(from, names);
    return names;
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

bool DbcStatementScanner::receiversGoOnAt(int i) {
    // A line that lost its statement word ("1120 Name: 8 Node" after a
    // signal) is a stray of its own, not more receivers, while receivers
    // written one a line still read. A line that begins with a statement
    // word is no receivers' either: told without a walk, as most lines
    // after a signal are.
    if (keywordAt(i) >= 0)
        return false;
    const auto known = m_receiversGoOn.find(i);
    if (known != m_receiversGoOn.end())
        return known->second;
    const ushort* d = m_data;
    const int n = m_size;
    const int from = i;
    // A block comment that holds a line break keeps the line going, and
    // each word after one is asked again: every word passed keeps the
    // answer, which from there on is the same.
    std::vector<int>& walked = m_goOnWalk;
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
            const auto passed = m_receiversGoOn.find(i);
            if (passed != m_receiversGoOn.end()) {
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
    m_receiversGoOn.emplace(from, goesOn);
    if (walked.size() > kWalkKeptFrom) // a short walk costs no more than its lookup
        for (const int word : walked)
            m_receiversGoOn.emplace(word, goesOn);
    return goesOn;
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
    const auto known = m_costFrom.find(at);
    if (known != m_costFrom.end())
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
            const auto merged = m_costFrom.find(i);
            if (merged != m_costFrom.end()) {
                cost += merged->second;
                break;
            }
        }
        passed.emplace_back(i, cost);
        if (beginsStatementAt(i)) {
            // The rest this statement's scan takes or names to keep, kept
            // apart from that of the statement whose scan this weighing is in.
            const int outerScan = m_costScanStart;
            const bool outerTaken = m_restTaken;
            const PathCost outerTakenCost = m_restTakenCost;
            std::vector<std::pair<int64_t, RestPastComment>> outerToKeep;
            outerToKeep.swap(m_restsToKeep);
            const uint64_t outerHash = m_restHeadHash;
            const int outerHashedTo = m_restHeadHashedTo;
            m_costScanStart = i;
            m_restTaken = false;
            m_restHeadHashedTo = -1;
            i = scanStatement(i, keywordAt(i));
            PathCost statementCost;
            if (m_weighPutOff < 0)
                statementCost = m_restTaken ? m_restTakenCost : costOf(m_statements.back());
            if (m_weighPutOff < 0 && m_pathLookPutOff < 0) {
                // The heads up to a rest taken further on share its cost too.
                m_steps += qint64(m_restsToKeep.size());
                for (auto& [key, rest] : m_restsToKeep) {
                    rest.next = i;
                    rest.cost = statementCost;
                    m_restPastComment.emplace(key, rest);
                }
            }
            m_costScanStart = outerScan;
            m_restTaken = outerTaken;
            m_restTakenCost = outerTakenCost;
            m_restsToKeep.swap(outerToKeep);
            m_restHeadHash = outerHash;
            m_restHeadHashedTo = outerHashedTo;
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
        m_costFrom.emplace(at, cost);
        m_pathNext.emplace(at, passed.empty() ? end : passed.front().first);
    }
    for (size_t k = 0; k < passed.size(); ++k) {
        m_costFrom.emplace(passed[k].first, cost - passed[k].second);
        m_pathNext.emplace(passed[k].first, k + 1 < passed.size() ? passed[k + 1].first : end);
    }
    return cost;
}

int DbcStatementScanner::lossFrom(int at) const {
    if (at >= m_size)
        return 0;
    const auto known = m_costFrom.find(at);
    return known != m_costFrom.end() ? known->second.loss : -1;
}

int DbcStatementScanner::lossInComment(int asWritten, int next) {
    if (next >= m_size || asWritten < 0 || next <= asWritten)
        return 0;
    const int end = commentAsWrittenHolding(asWritten, next);
    return end < 0 ? 0 : pathStartsBefore(next, end);
}

int DbcStatementScanner::statementLineAfterText(int open) {
    int line = statementLineAfter(open);
    if (line < 0)
        return line;
    const int asWritten = closingQuoteAsWritten(open);
    while (line >= 0 && asWritten >= 0 && line > asWritten) {
        const int end = commentAsWrittenHolding(asWritten, firstWordOfLine(line));
        if (end < 0)
            break;
        line = statementLineAfter(end - 1);
    }
    return line;
}

int DbcStatementScanner::commentAsWrittenHolding(int close, int at) {
    auto walked = m_commentsAfterTextOf.find(close);
    if (walked == m_commentsAfterTextOf.end()) {
        const ushort* d = m_data;
        const int first = int(m_commentsAfterText.size());
        int k = close + 1;
        while (k < m_size && d[k] != '"') {
            if (!opensComment(k)) {
                ++k;
                ++m_steps;
                continue;
            }
            const int end = d[k + 1] == '/' ? lineEndOnce(k) : blockCommentEnd(k);
            m_commentsAfterText.emplace_back(k, end);
            ++m_steps;
            k = end;
        }
        walked = m_commentsAfterTextOf.emplace(close, std::make_pair(first, int(m_commentsAfterText.size()) - first)).first;
    }
    const auto begin = m_commentsAfterText.begin() + walked->second.first;
    const auto end = begin + walked->second.second;
    const auto holding = std::upper_bound(begin, end, at, [](int position, const std::pair<int, int>& comment) {
        return position < comment.second;
    });
    ++m_steps;
    return holding != end && holding->first <= at ? holding->second : -1;
}

int DbcStatementScanner::pathStartsBefore(int at, int end) {
    // The path from `at` goes on to its first start; `at` is one where the
    // scan's walk stops there.
    int i = at;
    const int first = skipSpaceAfterText(at, nullptr);
    if (first != at || (at < m_size && m_data[at] == ';')) {
        const auto next = m_pathNext.find(at);
        if (next == m_pathNext.end())
            return 0;
        i = next->second;
    }
    // Counted once a position: every start passed keeps its count.
    std::vector<int>& passed = m_pathStartsWalk;
    passed.clear();
    int count = 0;
    for (; i < end && i < m_size; ++m_steps) {
        const auto known = m_pathStartsBefore.find(i);
        if (known != m_pathStartsBefore.end() && known->second.first == end) {
            count = known->second.second;
            break;
        }
        passed.push_back(i);
        const auto next = m_pathNext.find(i);
        if (next == m_pathNext.end())
            break;
        i = next->second;
    }
    for (auto position = passed.rbegin(); position != passed.rend(); ++position) {
        const auto kept = m_pathStartsBefore.emplace(*position, std::make_pair(end, ++count));
        if (!kept.second)
            kept.first->second = std::make_pair(end, count);
    }
    return count;
}

int DbcStatementScanner::firstLossFrom(int at) {
    // Walked once a position: every position passed keeps the answer.
    std::vector<int>& passed = m_firstLossWalk;
    passed.clear();
    int found = -1;
    for (int i = at;; ++m_steps) {
        if (i >= m_size) {
            found = m_size;
            break;
        }
        const auto known = m_firstLoss.find(i);
        if (known != m_firstLoss.end()) {
            found = known->second;
            break;
        }
        const auto next = m_pathNext.find(i);
        const int here = lossFrom(i);
        const int after = next == m_pathNext.end() ? -1 : lossFrom(next->second);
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
        m_firstLoss.emplace(position, found);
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
            const auto after = m_pathNext.find(loss);
            loss = after == m_pathNext.end() ? -1 : firstLossFrom(after->second);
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
    const int plain = plainCloseNear(open);
    if (plain >= 0 && plainWhole(plain))
        return Candidate{plain, Reading::AsWritten, false, -1, true};
    const int asWritten = closingQuoteAsWritten(open);
    const int backslash = firstBackslashFrom(open + 1);
    if (plain < 0 && asWritten >= 0 && (backslash < 0 || backslash > asWritten) && lineEndOfText(open) >= asWritten
        && plainWhole(asWritten))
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
        if (whole && !lineInside)
            return candidates[0];
    }
    if (unit) {
        // Cut where it closes on its line, else at its line's end: its
        // signal is kept, named, and the lines after it read on their own.
        const int lineEnd = lineEndOfText(open);
        if (asWritten >= 0 && asWritten < lineEnd && asWritten < limit) {
            candidates.push_back(Candidate{asWritten, Reading::AsWritten, true});
        } else if (limit < lineEnd) { // before the signal on its line
            int valueEnd = limit;
            while (valueEnd > open + 1 && isSpace(d[valueEnd - 1]))
                --valueEnd;
            candidates.push_back(Candidate{limit - 1, Reading::AsWritten, true, valueEnd});
        } else {
            const bool carriageReturn = lineEnd > open + 1 && d[lineEnd - 1] == '\r';
            candidates.push_back(Candidate{lineEnd - 1, Reading::AsWritten, true, carriageReturn ? lineEnd - 1 : lineEnd});
        }
    } else if (candidates.empty() || candidates[0].reading != Reading::AsWritten || !endsItsLine(asWritten)) {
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
            if (!any || cheaper(cost, candidate, bestCost, best)) {
                best = candidate;
                bestCost = cost;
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

bool DbcStatementScanner::descriptionFollowsAt(int k) {
    const ushort* d = m_data;
    if (k >= m_size || d[k] == ';')
        return true;
    // Candidate ends that a comment leads to the same number share the walk
    // past it, however long the blanks after it.
    const bool shared = k == m_pastComment;
    if (shared) {
        const auto known = m_descriptionFollowsFrom.find(k);
        if (known != m_descriptionFollowsFrom.end())
            return known->second;
    }
    const int numberEnd = numberEndAt(k);
    const int quote = numberEnd < 0 ? m_size : skipSpaceAfterText(numberEnd, nullptr);
    const bool follows = quote < m_size && d[quote] == '"';
    if (shared)
        m_descriptionFollowsFrom.emplace(k, follows);
    return follows;
}

int DbcStatementScanner::descriptionNumberEnd(int k) {
    const int end = numberEndAt(k);
    if (end < 0 || end >= m_size)
        return end;
    const ushort c = m_data[end];
    return isSpace(c) || c == '"' || c == '/' ? end : -1;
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
    m_steps += qint64(m_listWeights.bucket_size(m_listWeights.bucket(place)));
    auto known = m_listWeights.find(place);
    if (byStart)
        *byStart = false;
    if (known != m_listWeights.end())
        return &known->second;
    place.start = start;
    m_steps += qint64(m_listWeights.bucket_size(m_listWeights.bucket(place)));
    known = m_listWeights.find(place);
    if (known == m_listWeights.end())
        return nullptr;
    if (byStart)
        *byStart = true;
    return &known->second;
}

int DbcStatementScanner::plainListText(int keywordIndex, int open) {
    // Most texts close as written on their line with no escape in them and
    // the list goes on after them.
    const ushort* d = m_data;
    const int near = plainCloseNear(open);
    if (near >= 0)
        return listGoesOnAfter(keywordIndex, near) ? near : -1;
    const int asWritten = closingQuoteAsWritten(open);
    const int backslash = firstBackslashFrom(open + 1);
    const bool plain = asWritten >= 0 && (backslash < 0 || backslash > asWritten)
        && std::find(d + open, d + asWritten, ushort('\n')) == d + asWritten && listGoesOnAfter(keywordIndex, asWritten);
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
    Candidate best;
    bool any = false;
    for (int ending = 0; ending < kListEndings; ++ending) {
        if (!possible[ending] || !rest.reaches[ending])
            continue;
        PathCost cost = rest.cost[ending];
        cost.loss += before[ending];
        if (!any || cheaper(cost, rest.best[ending], bestCost, best)) {
            bestCost = cost;
            best = rest.best[ending];
            any = true;
        }
    }
    return best;
}

size_t DbcStatementScanner::ListRoom::bytes() const {
    return places.capacity() * sizeof(ListPlaceScan) + steps.capacity() * sizeof(ListStep)
        + order.capacity() * sizeof(size_t) + weights.capacity() * sizeof(ListWeights)
        + readings.capacity() * sizeof(Candidate)
        + byKey.capacity() * sizeof(int) + taken.capacity() * sizeof(size_t);
}

void DbcStatementScanner::ListRoom::clear() {
    for (const size_t slot : taken)
        byKey[slot] = -1;
    taken.clear();
    places.clear();
    steps.clear();
}

size_t DbcStatementScanner::ListRoom::slotOf(const ListPlace& key) const {
    const uint64_t hash = (uint64_t(uint32_t(key.open)) * 0x9E3779B97F4A7C15ull)
        ^ (uint64_t(uint32_t(key.start)) * 0xC2B2AE3D27D4EB4Full) ^ (uint64_t(key.state) * 0x165667B19E3779F9ull);
    const size_t mask = byKey.size() - 1;
    size_t slot = size_t(hash >> 32) & mask;
    ++probes;
    while (byKey[slot] >= 0 && !(places[size_t(byKey[slot])].key == key)) {
        ++probes;
        slot = (slot + 1) & mask;
    }
    return slot;
}

int DbcStatementScanner::ListRoom::find(const ListPlace& key) const {
    return byKey.empty() ? -1 : byKey[slotOf(key)];
}

void DbcStatementScanner::ListRoom::add(ListPlaceScan place) {
    places.push_back(std::move(place));
    if (places.size() * 2 > byKey.size()) { // kept at most half full
        byKey.assign(std::max<size_t>(16, byKey.size() * 2), -1);
        taken.clear();
        for (size_t k = 0; k < places.size(); ++k) {
            const size_t slot = slotOf(places[k].key);
            byKey[slot] = int(k);
            taken.push_back(slot);
        }
        return;
    }
    const size_t slot = slotOf(places.back().key);
    byKey[slot] = int(places.size() - 1);
    taken.push_back(slot);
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
    } restore{m_listAskedStart, m_listAskedStart};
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
            m_listAskedStart = false;
            const int next = scanOn(scan, &reading, true);
            askedStart = askedStart || m_listAskedStart;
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
            bool reaches[kListEndings] = {};
            if (step.to == -1) {
                PathCost rest = costFrom(step.next);
                if (m_weighPutOff >= 0)
                    return;
                rest.loss += lossInComment(closingQuoteAsWritten(places[at].point.i), step.next);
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
                if (!mine.reaches[ending] || cheaper(after[ending], step.reading, mine.cost[ending], mine.best[ending])) {
                    mine.cost[ending] = after[ending];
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
        m_steps += qint64(m_listWeights.bucket_size(m_listWeights.bucket(key)));
        m_listWeights.emplace(key, std::move(weights[at]));
    }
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

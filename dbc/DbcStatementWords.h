#pragma once
// The statement words of a DBC file and the characters and words the
// statement scan reads by, shared by the scan's parts (the scan, its looks,
// walks and weighing); private to the scan.

#include <cstdint>
#include <vector>

#include "dbc/DbcStatementScanner.h"

namespace Common {
namespace DbcScan {

using Kind = DbcStatementScanner::Kind;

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
inline const Keyword kKeywords[] = {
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

inline constexpr int kLongestKeyword = 16;

// The words a walk past a candidate end (receivers, a node list) passes
// beyond which its answers are kept: a shorter one is walked again.
inline constexpr size_t kWalkKeptFrom = 8;
inline constexpr int kWalkKeptLength = 256; // characters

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
inline constexpr NameCharacters kNameCharacters;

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

inline const KeywordsByLength kKeywordsByLength;

inline int findKeyword(const ushort* d, int begin, int end) {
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

// The kinds the format writes without a closing ";".
inline bool endsWithoutSemicolon(Kind kind) {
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

inline bool isObjectWord(const ushort* d, int begin, int end) {
    if (end - begin != 3 || d[begin + 2] != '_')
        return false;
    const ushort a = d[begin], b = d[begin + 1];
    return (a == 'B' && (b == 'U' || b == 'O')) || (a == 'S' && b == 'G') || (a == 'E' && b == 'V');
}

inline bool isRelationWord(const ushort* d, int begin, int end) {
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

} // namespace DbcScan
} // namespace Common

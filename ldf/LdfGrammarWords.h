#pragma once
// The words of the LDF grammar the parts of LdfText's scan look for:
// whether a word stands at a place, the keywords of header items and
// schedule commands, and the sections the grammar knows with what their
// statements hold.
// Private to ldf/.

#include "ldf/LdfCharKinds.h"

#include <QString>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace Common::ldfscan {

inline bool isWordAt(const QChar* d, int at, int to, QLatin1String word) {
    const int end = at + word.size();
    if (end > to || (end < to && isNameChar(d[end].unicode())))
        return false;
    for (int k = 0; k < word.size(); ++k)
        if (d[at + k].unicode() != ushort(word.at(k).unicode()))
            return false;
    return true;
}

// Whether the word at [word, end) is a schedule command's keyword: the level
// a "{" opens after it holds its arguments.
inline bool isCommandKeyword(const QChar* d, int word, int end) {
    static const QLatin1String commands[] = {
        QLatin1String("AssignNAD"),          QLatin1String("ConditionalChangeNAD"), QLatin1String("DataDump"),
        QLatin1String("SaveConfiguration"),  QLatin1String("AssignFrameIdRange"),   QLatin1String("FreeFormat"),
        QLatin1String("AssignFrameId"),      QLatin1String("UnassignFrameId")};
    if (d[word].unicode() < 'A' || d[word].unicode() > 'U')
        return false; // what every keyword begins with: most names are told at once
    return std::any_of(std::begin(commands), std::end(commands),
                       [&](QLatin1String command) { return isWordAt(d, word, end, command); });
}

// The keywords of a node's attributes that take a value after "=".
inline const std::array<QLatin1String, 13>& nodeValueKeywords() {
    static const std::array<QLatin1String, 13> keywords{
        {QLatin1String("LIN_protocol"), QLatin1String("configured_NAD"), QLatin1String("initial_NAD"),
         QLatin1String("product_id"), QLatin1String("response_error"), QLatin1String("fault_state_signals"),
         QLatin1String("P2_min"), QLatin1String("ST_min"), QLatin1String("N_As_timeout"),
         QLatin1String("N_Cr_timeout"), QLatin1String("response_tolerance"), QLatin1String("wakeup_time"),
         QLatin1String("poweron_time")}};
    return keywords;
}

// Whether the word at `at` (ending by `to`) is a keyword the grammar always
// gives a value after "=": a header item's, a node attribute's. A frame's
// name may end its statement (configurable_frames), a keyword never.
inline bool isValueKeyword(const QChar* d, int at, int to) {
    static const QLatin1String headerKeywords[] = {
        QLatin1String("LIN_protocol_version"), QLatin1String("LIN_language_version"), QLatin1String("LIN_speed"),
        QLatin1String("Channel_name"), QLatin1String("LDF_file_revision")};
    const auto isKeyword = [&](QLatin1String word) { return to - at >= word.size() && isWordAt(d, at, to, word); };
    return std::any_of(std::begin(headerKeywords), std::end(headerKeywords), isKeyword) ||
           std::any_of(nodeValueKeywords().begin(), nodeValueKeywords().end(), isKeyword);
}

// Whether the word at [at, end) is a keyword of a node's attribute block.
inline bool isNodeAttributeKeyword(const QChar* d, int at, int end) {
    return isWordAt(d, at, end, QLatin1String("configurable_frames")) ||
           std::any_of(nodeValueKeywords().begin(), nodeValueKeywords().end(),
                       [&](QLatin1String word) { return isWordAt(d, at, end, word); });
}

// Every item a header may hold (LIN 2.0 to 2.2, SAE J2602, ISO 17987): a
// keyword missing here would let the item before it, its ";" missing, swallow
// it.
inline bool isHeaderKeyword(const QChar* d, int at, int to) {
    if (at >= to || (d[at].unicode() != 'L' && d[at].unicode() != 'C'))
        return false; // what every keyword begins with: most names are told at once
    static const QLatin1String keywords[] = {
        QLatin1String("LIN_description_file"),         QLatin1String("LIN_protocol_version"),
        QLatin1String("LIN_language_version"),         QLatin1String("LIN_speed"),
        QLatin1String("Channel_name"),                 QLatin1String("LDF_file_revision"),
        QLatin1String("LIN_sig_byte_order_big_endian"), QLatin1String("LIN_sig_byte_order_little_endian")};
    return std::any_of(std::begin(keywords), std::end(keywords),
                       [&](QLatin1String keyword) { return isWordAt(d, at, to, keyword); });
}

// The sections the grammar knows, by what their statements are.
enum class SectionKind { Unknown, ColonLists, Signals, Frames, NodeAttributes, ScheduleTables, Encodings, Composite, Identifiers };

inline SectionKind sectionKind(const QChar* d, int at, int end) {
    // As UTF-16, so that a name is compared with one as a run of bytes.
    static constexpr std::pair<std::u16string_view, SectionKind> sections[] = {
        {u"Nodes", SectionKind::ColonLists},
        {u"Signals", SectionKind::Signals},
        {u"Diagnostic_signals", SectionKind::Signals},
        {u"Frames", SectionKind::Frames},
        {u"Sporadic_frames", SectionKind::ColonLists},
        {u"Event_triggered_frames", SectionKind::ColonLists},
        {u"Diagnostic_frames", SectionKind::Frames},
        {u"Node_attributes", SectionKind::NodeAttributes},
        {u"Schedule_tables", SectionKind::ScheduleTables},
        {u"Signal_encoding_types", SectionKind::Encodings},
        {u"Signal_representation", SectionKind::ColonLists},
        {u"Signal_groups", SectionKind::Frames},
        {u"Dynamic_frames", SectionKind::Identifiers},
        {u"Diagnostic_addresses", SectionKind::ColonLists},
        {u"composite", SectionKind::Composite}};
    // The sections of each length, a bit each by their index: a name is
    // compared with those of its length only, most other names with none.
    static constexpr std::array<quint16, 32> byLength = [] {
        std::array<quint16, 32> bits{};
        for (int k = 0; k < int(std::size(sections)); ++k)
            bits[sections[k].first.size()] |= quint16(1u << k);
        return bits;
    }();
    static_assert(sizeof(QChar) == sizeof(char16_t), "a QChar is a UTF-16 code unit");
    const int size = end - at;
    if (size <= 0 || size >= int(byLength.size()))
        return SectionKind::Unknown;
    for (quint16 candidates = byLength[size]; candidates; candidates &= candidates - 1) {
        const auto& section = sections[qCountTrailingZeroBits(candidates)];
        if (std::memcmp(d + at, section.first.data(), size * sizeof(char16_t)) == 0)
            return section.second;
    }
    return SectionKind::Unknown;
}

// Sections whose statements hold no text (frames, signals, nodes,
// schedules): a quote in them is part of a word, never the start of a text
// that could hide the rest of its line.
inline bool isTextlessSection(SectionKind kind) {
    switch (kind) {
    case SectionKind::Unknown:
    case SectionKind::NodeAttributes:
    case SectionKind::Encodings:
    case SectionKind::Composite: return false;
    default: return true;
    }
}

// How deep the grammar puts blocks among the statements of a section of
// that kind (1: its own statements): frames, node attribute blocks and
// their configurable_frames, tables, encodings, composite configurations.
// Sections of lists hold none. Of a section it does not know, anything may
// be a block.
inline int blockLevels(SectionKind kind) {
    switch (kind) {
    case SectionKind::ColonLists:
    case SectionKind::Signals:
    case SectionKind::Identifiers: return 0;
    case SectionKind::Frames:
    case SectionKind::ScheduleTables:
    case SectionKind::Encodings: return 1;
    case SectionKind::NodeAttributes:
    case SectionKind::Composite: return 2;
    case SectionKind::Unknown: break;
    }
    return std::numeric_limits<int>::max();
}

// Whether a statement of one name stands in a section of that kind: in
// sections of "Name: ..." statements none does, so a name there never ends
// its statement on the line of the next ("E A;" lost its ":").
inline bool holdsNamesAlone(SectionKind kind) {
    return kind != SectionKind::ColonLists && kind != SectionKind::Signals;
}

} // namespace Common::ldfscan

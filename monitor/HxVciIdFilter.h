#pragma once
// The identifier list of a view's filter row ("100-200,!150,300"), parsed
// once per edit and matched per message.
//
// Entries keep their text order: where two entries cover one identifier the
// later one decides whether it counts as included or excluded. Ranges stay
// intervals, so "0-1FFFFFFF" costs one entry, not half a billion.
// A message passes when (there is no inclusion or it is included) and it is
// not excluded.

#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

class HxVciIdFilter {
public:
    enum class Mark { None, Included, Excluded };

    // Replaces the entries with those of `text`; parts that do not convert
    // are ignored without a message.
    void parse(const QString& text);
    void clear();
    bool isEmpty() const { return m_singles.empty() && m_ranges.empty(); }

    Mark markOf(uint32_t id) const;
    bool passes(uint32_t id) const;

private:
    struct Entry {
        bool included;
        uint32_t order; // position in the text; higher wins
    };
    struct Range {
        uint32_t first;
        uint32_t last;
        Entry entry;
    };
    void set(uint32_t first, uint32_t last, bool included);
    bool anyInclusionLeft() const;

    std::unordered_map<uint32_t, Entry> m_singles;
    std::vector<Range> m_ranges;
    uint32_t m_nextOrder = 0;
    bool m_hasInclusion = false;
};

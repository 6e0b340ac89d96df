#include "monitor/HxVciIdFilter.h"

#include <QStringList>

namespace {

bool toId(const QString& text, uint32_t& id) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 16);
    if (!ok || value > 0xFFFFFFFFull)
        return false;
    id = uint32_t(value);
    return true;
}

} // namespace

void HxVciIdFilter::clear() {
    m_singles.clear();
    m_ranges.clear();
    m_nextOrder = 0;
    m_hasInclusion = false;
}

void HxVciIdFilter::set(uint32_t first, uint32_t last, bool included) {
    const Entry entry{included, m_nextOrder++};
    if (first == last)
        m_singles[first] = entry;
    else
        m_ranges.push_back({first, last, entry});
}

bool HxVciIdFilter::anyInclusionLeft() const {
    for (const auto& [id, entry] : m_singles)
        if (entry.included)
            return true;
    // A range is still an inclusion unless later exclusions cover every
    // identifier in it. A range wider than the number of singles cannot be
    // covered, and the walk stops at its first identifier left included.
    for (const auto& range : m_ranges) {
        if (uint64_t(range.last) - range.first + 1 > m_singles.size())
            return true;
        for (uint64_t id = range.first; id <= range.last; ++id) {
            const auto single = m_singles.find(uint32_t(id));
            if (single == m_singles.end() || single->second.order < range.entry.order)
                return true;
        }
    }
    return false;
}

void HxVciIdFilter::parse(const QString& text) {
    clear();
    if (text.isEmpty())
        return;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString part : parts) {
        part = part.trimmed();
        uint32_t first = 0;
        uint32_t last = 0;
        if (part.startsWith(QLatin1Char('!'))) {
            if (toId(part.mid(1), first))
                set(first, first, false);
            continue; // "!100-200" does not convert: ignored
        }
        if (!part.contains(QLatin1Char('-'))) {
            if (toId(part, first))
                set(first, first, true);
            continue;
        }
        const QStringList bounds = part.split(QLatin1Char('-'), Qt::KeepEmptyParts);
        if (bounds.size() == 2 && toId(bounds[0], first) && toId(bounds[1], last) && last >= first)
            set(first, last, true);
    }
    // Later parts overwrite earlier ones, so an inclusion overwritten by
    // exclusions no longer makes the list an inclusion list.
    m_hasInclusion = anyInclusionLeft();
}

HxVciIdFilter::Mark HxVciIdFilter::markOf(uint32_t id) const {
    const Entry* decisive = nullptr;
    const auto single = m_singles.find(id);
    if (single != m_singles.end())
        decisive = &single->second;
    for (const auto& range : m_ranges) {
        if (id >= range.first && id <= range.last && (!decisive || range.entry.order > decisive->order))
            decisive = &range.entry;
    }
    if (!decisive)
        return Mark::None;
    return decisive->included ? Mark::Included : Mark::Excluded;
}

bool HxVciIdFilter::passes(uint32_t id) const {
    if (isEmpty())
        return true;
    const Mark mark = markOf(id);
    if (mark == Mark::Excluded)
        return false;
    return !m_hasInclusion || mark == Mark::Included;
}

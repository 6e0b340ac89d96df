#include "monitor/HxVciDropReport.h"

#include <utility>

HxVciDropReport::HxVciDropReport(std::chrono::nanoseconds interval) : m_intervalNs(interval.count()) {}

void HxVciDropReport::setClock(Clock clock) {
    m_clock = std::move(clock);
}

int64_t HxVciDropReport::nowNs() const {
    const auto now = m_clock ? m_clock() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

uint64_t HxVciDropReport::add(uint64_t count) {
    if (count == 0)
        return 0;
    m_unreported.fetch_add(count);
    const int64_t now = nowNs();
    int64_t last = m_lastLineNs.load();
    if (last != INT64_MIN && now - last < m_intervalNs)
        return 0;
    // One thread wins the line; the others' drops ride along in its sum or
    // wait for the next line.
    if (!m_lastLineNs.compare_exchange_strong(last, now))
        return 0;
    return m_unreported.exchange(0);
}

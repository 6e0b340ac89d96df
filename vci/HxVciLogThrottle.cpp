/*
 * Each kind of line has a window start and a count of suppressed lines, both guarded by m_mutex.
 * report() opens a window with a full line, counts what follows and turns the count into a summary
 * once the period is over; flush() does the same for kinds that have gone silent.
 */
#include "vci/HxVciLogThrottle.h"

#include <fmt/format.h>

#include "hxcommon/Log.h"

namespace {
void writeLine(int level, std::string text) {
    if (Common::shouldLogLevel(level))
        Common::logRawString(level, std::move(text));
}
} // namespace

HxVciLogThrottle::HxVciLogThrottle(Clock clock, std::chrono::milliseconds period)
    : m_clock(std::move(clock)), m_period(period) {}

HxVciLogThrottle::TimePoint HxVciLogThrottle::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void HxVciLogThrottle::report(int level, const std::string& kind, const std::function<std::string()>& fullLine) {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_kinds.find(kind);
    // With a 1000 ms period, a line at 0 is written in full and those at 300 and 600 are counted.
    // One at 1100 logs "2 more in the last 1100 ms" and becomes the first of the next count.
    if (found == m_kinds.end() || (found->second.suppressed == 0 && at - found->second.windowStart >= m_period)) {
        KindState& state = m_kinds[kind];
        state.level = level;
        state.windowStart = at;
        state.suppressed = 0;
        // fullLine runs with m_mutex held, so it must not call back into this throttle.
        writeLine(level, fullLine());
        return;
    }
    KindState& state = found->second;
    if (at - state.windowStart >= m_period) {
        logSummary(kind, state, at);
        state.suppressed = 1; // the flood goes on: this one opens the next count
        return;
    }
    ++state.suppressed;
}

void HxVciLogThrottle::flush() {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_kinds) {
        if (entry.second.suppressed > 0 && at - entry.second.windowStart >= m_period)
            logSummary(entry.first, entry.second, at);
    }
}

void HxVciLogThrottle::flushAll() {
    const TimePoint at = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_kinds) {
        if (entry.second.suppressed > 0)
            logSummary(entry.first, entry.second, at);
    }
}

// The caller holds m_mutex.
void HxVciLogThrottle::logSummary(const std::string& kind, KindState& state, TimePoint at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - state.windowStart).count();
    writeLine(state.level, fmt::format("{}: {} more in the last {} ms", kind, state.suppressed, ms));
    state.windowStart = at;
    state.suppressed = 0;
}

/*
 * Decides per signal, under one mutex, which mismatch lines are shown and how many are held back.
 * addSignal hands out the slot number that admit expects. What is still held back at the end is
 * fetched with takeSuppressed.
 */
#include "dcu/MismatchLineLimiter.h"

#include "hxcommon/Utils.h"

namespace DCUTest {

MismatchLineLimiter::MismatchLineLimiter(Clock c) : clock(std::move(c)) {
    if (!clock)
        clock = [] { return Common::Utils::getCurrentMillisecondsFast(); };
}

int MismatchLineLimiter::addSignal(const QString& label) {
    std::lock_guard<std::mutex> lock(mutex);
    windows.push_back(Window{label, 0, 0, 0});
    return int(windows.size()) - 1;
}

QString MismatchLineLimiter::label(int slot) const {
    std::lock_guard<std::mutex> lock(mutex);
    return slot >= 0 && size_t(slot) < windows.size() ? windows[size_t(slot)].label : QString();
}

bool MismatchLineLimiter::admit(int slot, uint32_t& suppressedBefore) {
    suppressedBefore = 0;
    const uint64_t now = clock();
    std::lock_guard<std::mutex> lock(mutex);
    // An unknown slot is let through, with nothing counted.
    if (slot < 0 || size_t(slot) >= windows.size())
        return true;
    Window& window = windows[size_t(slot)];
    // A window starts with the first mismatch after the old one expired, not on a fixed grid. Of 8
    // mismatches within 1000 ms, five are shown and three counted; the next one after that gets
    // suppressedBefore 3.
    if (window.shown == 0 || now - window.startMs >= WindowMs) {
        suppressedBefore = window.suppressed;
        window.startMs = now;
        window.shown = 0;
        window.suppressed = 0;
    }
    if (window.shown < LinesPerWindow) {
        ++window.shown;
        return true;
    }
    ++window.suppressed;
    return false;
}

std::vector<std::pair<QString, uint32_t>> MismatchLineLimiter::takeSuppressed() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<QString, uint32_t>> held;
    for (Window& window : windows) {
        if (window.suppressed > 0)
            held.emplace_back(window.label, window.suppressed);
        window.suppressed = 0;
    }
    return held;
}

} // namespace DCUTest

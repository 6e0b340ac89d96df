#include "dcu/MismatchLineLimiter.h"

#include "hxcommon/Utils.h"

namespace DCUTest {

MismatchLineLimiter::MismatchLineLimiter(Clock c) : clock(std::move(c)) {
    if (!clock)
        clock = [] { return Common::Utils::getCurrentMillisecondsFast(); };
}

bool MismatchLineLimiter::admit(const QString& signal, uint32_t& suppressedBefore) {
    const uint64_t now = clock();
    std::lock_guard<std::mutex> lock(mutex);
    Window& window = windows[signal];
    suppressedBefore = 0;
    if (window.shown == 0 || now - window.startMs >= WindowMs) {
        suppressedBefore = window.suppressed;
        window = Window{now, 0, 0};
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
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->suppressed > 0)
            held.emplace_back(it.key(), it->suppressed);
        it->suppressed = 0;
    }
    return held;
}

} // namespace DCUTest

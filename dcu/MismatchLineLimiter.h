#pragma once
// Keeps a flood of signal-mismatch lines from swamping the test window. The
// error log file gets every line; the window gets, per signal, at most
// LinesPerWindow lines in each window of WindowMs, and for the rest one
// summary "... n more mismatches of <signal>, see error log" when the signal
// mismatches again after its window, or when the test ends.

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace DCUTest {

class MismatchLineLimiter {
public:
    static constexpr int LinesPerWindow = 5;
    static constexpr uint64_t WindowMs = 1000;
    using Clock = std::function<uint64_t()>;

    explicit MismatchLineLimiter(Clock clock = {});

    // Before use: one slot per monitored signal, named for the summaries.
    int addSignal(const QString& label);
    // One mismatch of the signal in `slot`: true when its line goes to the
    // window. `suppressedBefore` gets the count held back in the signal's
    // previous window (0 when none), to be reported before this line.
    bool admit(int slot, uint32_t& suppressedBefore);
    // Every signal with lines held back and their counts; the counts restart.
    std::vector<std::pair<QString, uint32_t>> takeSuppressed();
    QString label(int slot) const;

private:
    struct Window {
        QString label;
        uint64_t startMs = 0;
        int shown = 0;
        uint32_t suppressed = 0;
    };
    Clock clock;
    mutable std::mutex mutex;
    std::vector<Window> windows;
};

} // namespace DCUTest

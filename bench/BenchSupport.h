#pragma once
// Measuring helpers shared by the benchmarks that drive the GUI event loop.

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace HxBench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Lateness of a 5 ms timer over `ms` milliseconds of event loop.
inline std::vector<double> eventLoopLateness(int ms) {
    std::vector<double> lateness;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    auto expected = Clock::now() + std::chrono::milliseconds(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        lateness.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - expected).count()));
        expected = now + std::chrono::milliseconds(5);
    });
    timer.start(5);
    spin(ms);
    return lateness;
}

// One line: p50, p99 and maximum of the values (ms).
inline void report(const char* label, const std::vector<double>& values) {
    std::printf("%-34s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%zu samples)\n", label, percentile(values, 0.5),
                percentile(values, 0.99), values.empty() ? 0 : *std::max_element(values.begin(), values.end()),
                values.size());
}

} // namespace HxBench

#pragma once
// Helpers shared by every test binary.

#include <QString>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace HxTest {

// Absolute path of a file under the shared test data folder.
QString testDataPath(const QString& relative);

// The per-binary scratch folder that is also the working directory, so
// "config/" and "logs/" land there.
QString workDir();

// Polls `condition`, running queued Qt events in between, until it holds or
// the time is up; the result is the condition's last value. Tests wait on
// conditions this way, never for a fixed time.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Collects every log line (all levels) while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<int, std::string>> lines() const;
    // True when a line of that level (or any level for -1) contains the text.
    bool contains(const std::string& text, int level = -1) const;
    int count(int level) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
    int m_id = 0;
    int m_previousLevel = 0;
};

} // namespace HxTest

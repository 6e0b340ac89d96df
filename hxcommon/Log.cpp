/*
 * Writes time-stamped, tagged log lines to stderr and, when started with files, to a log file
 * rotated by size. The level is tested without a lock, emit builds the line, and one mutex then
 * covers the writing, a possible rotation and the listener calls. That mutex also guards the
 * shared settings, open file and listener table. logInit has to supply a path before a logStart
 * with files.
 */
#include "hxcommon/Log.h"
#include "hxcommon/Utils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

namespace Common {
namespace {

namespace fs = std::filesystem;

// Kept outside LogState as an atomic, so a message below the threshold is dropped without taking
// the mutex.
std::atomic<int> g_threshold{LogInfo};

struct LogState {
    std::mutex mutex;
    std::string path;
    uint64_t maxFileBytes = 5ull * 1024 * 1024;
    int fileCount = 5;
    bool started = false;
    bool consoleOnly = true;
    std::FILE* file = nullptr;
    uint64_t fileBytes = 0;
    std::map<int, LogListener> listeners;
    int nextListenerId = 1;
};

// Leaked on purpose: log calls from static destructors and late threads must
// still find a valid object.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

std::atomic<bool> g_hasListeners{false};

const char* levelTag(int level) {
    switch (level) {
    case LogDebug: return "debug";
    case LogInfo: return "info";
    case LogWarning: return "warning";
    case LogError: return "error";
    default: return "log";
    }
}

std::string timeText() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(buffer + n, sizeof buffer - n, ".%06ld", static_cast<long>(micros));
    return buffer;
}

std::string rotatedName(const std::string& path, int index) {
    const fs::path p(path);
    return (p.parent_path() / (p.stem().string() + "." + std::to_string(index) + p.extension().string())).string();
}

// Called with the mutex held.
void openFile(LogState& s) {
    const fs::path p(s.path);
    std::error_code ec;
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    // Append mode keeps what an earlier run wrote, so the byte count below starts from the
    // existing size rather than 0.
    s.file = std::fopen(s.path.c_str(), "ab");
    if (!s.file)
        throw std::runtime_error("Cannot open log file: " + s.path + ": " + Utils::systemErrorText(errno));
    s.fileBytes = fs::file_size(p, ec);
    if (ec)
        s.fileBytes = 0;
}

// Called with the mutex held: HXMaster.log -> HXMaster.1.log -> ... keeping
// fileCount files in all.
void rotate(LogState& s) {
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    // The calls taking ec report errors there instead of throwing, so numbered files that do not
    // exist yet are simply passed over.
    std::error_code ec;
    const int keep = std::max(1, s.fileCount);
    if (keep == 1) {
        fs::remove(s.path, ec);
    } else {
        // The oldest file goes first and the shift runs from high to low, so no rename overwrites
        // a file still to be moved. With five files, .4 is removed, .3 becomes .4, .2 becomes .3,
        // .1 becomes .2, and the current file becomes .1.
        fs::remove(rotatedName(s.path, keep - 1), ec);
        for (int i = keep - 2; i >= 1; --i)
            fs::rename(rotatedName(s.path, i), rotatedName(s.path, i + 1), ec);
        fs::rename(s.path, rotatedName(s.path, 1), ec);
    }
    try {
        openFile(s);
    } catch (const std::exception&) {
        s.file = nullptr; // keep logging to the console
    }
}

void writeLine(LogState& s, const std::string& line) {
    if (!s.started)
        return;
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (s.consoleOnly || !s.file)
        return;
    // A line longer than the limit still goes into an empty file; without the first test it would
    // rotate the files for nothing.
    if (s.fileBytes > 0 && s.fileBytes + line.size() > s.maxFileBytes)
        rotate(s);
    if (!s.file)
        return;
    std::fwrite(line.data(), 1, line.size(), s.file);
    std::fflush(s.file);
    s.fileBytes += line.size();
}

void emit(int level, const std::string& text) {
    LogState& s = state();
    const std::string line = "[" + timeText() + "] [" + levelTag(level) + "] [" +
                             std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "] " + text + "\n";
    std::lock_guard<std::mutex> lock(s.mutex);
    writeLine(s, line);
    if (g_hasListeners.load(std::memory_order_relaxed)) {
        // Listeners run with the mutex held and get the bare text, without time, tag or thread.
        // One that logs, or adds or removes a listener, would lock the same non-recursive mutex
        // again.
        for (auto& entry : s.listeners)
            entry.second(level, text);
    }
}

} // namespace

void logInit(std::string pathUtf8, int level, int fileSizeMb, int fileCount) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.path = std::move(pathUtf8);
    // Widened before multiplying, since 2048 MB is already 2147483648 bytes, one more than a
    // 32-bit int holds. Zero or negative sizes count as 1 MB.
    s.maxFileBytes = static_cast<uint64_t>(std::max(1, fileSizeMb)) * 1024 * 1024;
    s.fileCount = std::max(1, fileCount);
    g_threshold.store(std::clamp(level, 0, 4), std::memory_order_relaxed);
}

void logStart(bool consoleOnly) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.consoleOnly = consoleOnly;
    // Set before the file is opened, so that lines still reach stderr when openFile throws.
    s.started = true;
    if (!consoleOnly) {
        if (s.path.empty())
            throw std::runtime_error("No log file path configured");
        openFile(s);
    }
}

void logStop() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) {
        std::fflush(s.file);
        std::fclose(s.file);
        s.file = nullptr;
    }
    std::fflush(stderr);
    s.started = false;
}

void logSoftwareInfo(const std::string& name, const std::string& version, const std::string& author,
                     const std::string& platform) {
    // Written at any threshold but "No Log", and with or without log files.
    if (g_threshold.load(std::memory_order_relaxed) >= LogNone)
        return;
    emit(LogInfo, "Software: " + name + " " + version + ", author: " + author + ", platform: " + platform);
}

bool shouldLogLevel(int level) {
    // At threshold 4 the first test alone would let a level 4 message pass.
    return level >= g_threshold.load(std::memory_order_relaxed) && level < LogNone;
}

void setLogLevel(int level) {
    g_threshold.store(std::clamp(level, 0, 4), std::memory_order_relaxed);
}

int logLevel() {
    return g_threshold.load(std::memory_order_relaxed);
}

void logRawString(int level, std::string&& text) {
    if (!shouldLogLevel(level))
        return;
    emit(level, text);
}

void logDebugHex(const char* prefix, const uint8_t* bytes, size_t length) {
    if (!shouldLogLevel(LogDebug))
        return;
    static const char digits[] = "0123456789ABCDEF";
    // A null pointer logs the prefix alone.
    if (!bytes)
        length = 0;
    std::string text(prefix ? prefix : "");
    text.reserve(text.size() + length * 3);
    for (size_t i = 0; i < length; ++i) {
        text.push_back(' ');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    emit(LogDebug, text);
}

int addLogListener(LogListener listener) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Ids only count up, so a removed one is not handed out again.
    const int id = s.nextListenerId++;
    s.listeners.emplace(id, std::move(listener));
    g_hasListeners.store(true);
    return id;
}

// Because emit holds the mutex while it calls listeners, a listener removed here is not running on
// another thread once this returns, and is not called again. An unknown id changes nothing.
void removeLogListener(int id) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listeners.erase(id);
    g_hasListeners.store(!s.listeners.empty());
}

std::string currentLogFilePath() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return (s.started && !s.consoleOnly && s.file) ? s.path : std::string();
}

} // namespace Common

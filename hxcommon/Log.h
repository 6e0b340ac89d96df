#pragma once
// Logging back-end of the product. Every line goes through logRawString;
// the level helpers in common/log/HxLog.h test the level and format first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Common {

enum LogLevel : int { LogDebug = 0, LogInfo = 1, LogWarning = 2, LogError = 3, LogNone = 4 };

// Stores the settings. Never throws: a bad path is reported by logStart.
void logInit(std::string pathUtf8, int level, int fileSizeMb, int fileCount);
// Console only, or console plus size-rotated files. Throws std::runtime_error
// when the log file cannot be opened.
void logStart(bool consoleOnly);
// Flushes and closes. Idempotent; later log calls are harmless no-ops.
void logStop();
// One line with the software identity, written at every threshold except
// "No Log" (4), to the console and, when started with files, the file.
void logSoftwareInfo(const std::string& name, const std::string& version,
                     const std::string& author, const std::string& platform);

// Lock-free level test: threshold 0 (debug) .. 4 (nothing).
bool shouldLogLevel(int level);
void setLogLevel(int level);
int logLevel();

// Adds level tag, time, thread and line end. Thread-safe.
void logRawString(int level, std::string&& text);
// "<prefix> 01 02 ..." at debug level; tests the level before formatting.
void logDebugHex(const char* prefix, const uint8_t* bytes, size_t length);

// Observers of every line that passes the threshold (tests, the debug-log
// view). The callback runs on the logging thread and must not log itself.
using LogListener = std::function<void(int level, const std::string& text)>;
int addLogListener(LogListener listener);
void removeLogListener(int id);

// Path of the file currently written, empty when console only or stopped.
std::string currentLogFilePath();

} // namespace Common

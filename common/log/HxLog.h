#pragma once
// One helper per level. The level is tested before anything is formatted, so
// a disabled debug line on the receive path costs one atomic load. Format
// strings are checked at compile time: a wrong placeholder is a build error.

#include <fmt/format.h>
#include <string>
#include <utility>

#include "hxcommon/Log.h"

namespace HxLogDetail {
template <typename... Args>
inline void write(int level, fmt::format_string<Args...> format, Args&&... args) {
    if (!Common::shouldLogLevel(level))
        return;
    Common::logRawString(level, fmt::vformat(format, fmt::make_format_args(args...)));
}
} // namespace HxLogDetail

template <typename... Args>
inline void logDebug(fmt::format_string<Args...> format, Args&&... args) {
    HxLogDetail::write<Args...>(Common::LogDebug, format, std::forward<Args>(args)...);
}

template <typename... Args>
inline void logInfo(fmt::format_string<Args...> format, Args&&... args) {
    HxLogDetail::write<Args...>(Common::LogInfo, format, std::forward<Args>(args)...);
}

template <typename... Args>
inline void logWarning(fmt::format_string<Args...> format, Args&&... args) {
    HxLogDetail::write<Args...>(Common::LogWarning, format, std::forward<Args>(args)...);
}

template <typename... Args>
inline void logError(fmt::format_string<Args...> format, Args&&... args) {
    HxLogDetail::write<Args...>(Common::LogError, format, std::forward<Args>(args)...);
}

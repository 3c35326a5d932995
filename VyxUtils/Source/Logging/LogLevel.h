#pragma once

#include <cstdint>

namespace vyx {

// Log levels are plain signed 32-bit values: a value outside 0..5 is still
// dispatched (compared like any other) and written as "UNKNOWN".
using LogLevel = std::int32_t;

constexpr LogLevel LOG_LEVEL_TRACE = 0;
constexpr LogLevel LOG_LEVEL_DEBUG = 1;
constexpr LogLevel LOG_LEVEL_INFO = 2;
constexpr LogLevel LOG_LEVEL_WARNING = 3;
constexpr LogLevel LOG_LEVEL_ERROR = 4;
constexpr LogLevel LOG_LEVEL_FATAL = 5;

// "TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL", else "UNKNOWN".
const char* GetLogLevelName(LogLevel level);

}  // namespace vyx

/*
 * Maps each level constant to its fixed name. Any other int32 value, negative or above FATAL,
 * yields "UNKNOWN" instead of failing.
 */
#include "VyxUtils/Source/Logging/LogLevel.h"

namespace vyx {

const char* GetLogLevelName(LogLevel level) {
    switch (level) {
        case LOG_LEVEL_TRACE:
            return "TRACE";
        case LOG_LEVEL_DEBUG:
            return "DEBUG";
        case LOG_LEVEL_INFO:
            return "INFO";
        case LOG_LEVEL_WARNING:
            return "WARNING";
        case LOG_LEVEL_ERROR:
            return "ERROR";
        case LOG_LEVEL_FATAL:
            return "FATAL";
        default:
            return "UNKNOWN";
    }
}

}  // namespace vyx

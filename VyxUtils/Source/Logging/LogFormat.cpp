/*
 * Builds the text forms of a record: a plain line, a syslog line with a priority prefix and no
 * newline, and a bounded syslog stream line. All three give the fields in the same order: time,
 * instance id, root name, level name, the context in brackets, then the message.
 */
#include "VyxUtils/Source/Logging/LogFormat.h"

#include <cstdio>

namespace vyx {

namespace {

constexpr std::size_t FORMAT_BUFFER_SIZE = 2048;

}  // namespace

std::string FormatLogLine(const LogEntry& entry) {
    std::string line;
    // Reserving once, for the fields plus 24 spare characters for the separators and the level
    // name, avoids regrowth while appending.
    line.reserve(entry.time.size() + entry.instanceId.size() + entry.rootName.size() +
                 entry.context.size() + entry.message.size() + 24);
    line += entry.time;
    line += ' ';
    line += entry.instanceId;
    line += ' ';
    line += entry.rootName;
    line += ": ";
    line += GetLogLevelName(entry.level);
    line += " [";
    line += entry.context;
    line += "] ";
    line += entry.message;
    line += '\n';
    return line;
}

std::string FormatSyslogLine(const LogEntry& entry) {
    std::string line = "<";
    line += std::to_string(SYSLOG_PRIORITY);
    line += '>';
    line += entry.time;
    line += ' ';
    line += entry.instanceId;
    line += ' ';
    line += entry.rootName;
    line += ": ";
    line += GetLogLevelName(entry.level);
    line += " [";
    line += entry.context;
    line += "] ";
    line += entry.message;
    return line;
}

std::string FormatSyslogStreamLine(const LogEntry& entry) {
    // The stream form goes through the bounded formatter: at most 2,047
    // characters for the whole line, newline included.
    char buffer[FORMAT_BUFFER_SIZE];
    // n is the length snprintf would have written, which can exceed the buffer.
    const int n =
        std::snprintf(buffer, sizeof buffer, "<%u>%s %s %s: %s [%s] %s\n", SYSLOG_PRIORITY,
                      entry.time.c_str(), entry.instanceId.c_str(), entry.rootName.c_str(),
                      GetLogLevelName(entry.level), entry.context.c_str(), entry.message.c_str());
    // A negative result reports an encoding failure, and the result is then an empty line.
    if (n < 0) return std::string();
    // When the line is truncated, the buffer holds 2,047 characters plus the terminator, so the
    // length is capped there and the trailing newline is lost. For example, n = 3000 gives a
    // length of 2047.
    const std::size_t length = static_cast<std::size_t>(n) < sizeof buffer
                                   ? static_cast<std::size_t>(n)
                                   : sizeof buffer - 1;
    return std::string(buffer, length);
}

}  // namespace vyx

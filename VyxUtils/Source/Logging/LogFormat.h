#pragma once

#include <string>

#include "VyxUtils/Source/Logging/LogEntry.h"

namespace vyx {

// Priority of every syslog line: facility local0, severity informational.
constexpr unsigned SYSLOG_PRIORITY = 134;

// "time instanceId rootName: LEVEL [context] message\n" (console and file form).
std::string FormatLogLine(const LogEntry& entry);

// "<134>time instanceId rootName: LEVEL [context] message", no newline, not cut
// (the datagram form).
std::string FormatSyslogLine(const LogEntry& entry);

// The stream form: the syslog line plus "\n", built through the bounded
// formatter (at most 2,047 characters for the whole line).
std::string FormatSyslogStreamLine(const LogEntry& entry);

}  // namespace vyx

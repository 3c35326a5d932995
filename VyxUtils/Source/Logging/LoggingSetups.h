#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VyxUtils/Source/Logging/LoggingCore.h"

namespace vyx {

// Where remote syslog lines go. There is no built-in collector: the remote
// output exists only when the setting names one.
struct LogCollectorAddress {
    std::string host;
    std::uint16_t udpPort = 514;
};

// Name of the environment variable that names the collector, as "host" or
// "host:port" (the UDP port; 514 when not given).
constexpr const char* LOG_COLLECTOR_ENVIRONMENT_VARIABLE = "ZENTRA_LOG_COLLECTOR";

// Reads the collector from a setting value ("host" or "host:port"); nothing for
// an empty or malformed value.
std::optional<LogCollectorAddress> ParseLogCollectorSetting(const std::string& value);

// The collector setting, read from the environment once (on first use) unless
// overridden with SetLogCollector.
std::optional<LogCollectorAddress> GetLogCollector();
// Replaces the collector setting (start-up configuration and tests).
void SetLogCollector(std::optional<LogCollectorAddress> collector);

// The factory's set-up: one RaknetSyslogLoggerOutput at INFO to the collector's
// UDP port, or no output at all when no collector is configured.
LoggingCorePtr CreateRemoteSyslogLoggingCore();
// Console at INFO with colours and "debug.log" at DEBUG (truncated); with the
// flag, also the remote output of CreateRemoteSyslogLoggingCore (when a
// collector is configured).
LoggingCorePtr CreateConsoleAndFileLoggingCore(bool withRemoteSyslog);
// One console output at INFO without colours.
LoggingCorePtr CreateConsoleLoggingCore();
// A core without outputs.
LoggingCorePtr CreateEmptyLoggingCore();

}  // namespace vyx

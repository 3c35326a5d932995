/*
 * Reads the remote collector address from the environment once and caches it behind a mutex, so
 * that later calls and SetLogCollector agree. It also builds the preset LoggingCore set-ups from
 * console, file and remote syslog outputs. Each preset with a remote output asks GetLogCollector
 * when it is built, so SetLogCollector must run before the core is created to have any effect.
 */
#include "VyxUtils/Source/Logging/LoggingSetups.h"

#include <cstdlib>
#include <mutex>

#include "VyxUtils/Source/Logging/ConsoleLoggerOutput.h"
#include "VyxUtils/Source/Logging/FileLoggerOutput.h"
#include "VyxUtils/Source/Logging/SyslogLoggerOutputs.h"

namespace vyx {

namespace {

struct CollectorSetting {
    std::mutex mutex;
    // Stays false until the environment has been read or a value has been set, so an unset
    // variable is also cached, as no collector.
    bool read = false;
    std::optional<LogCollectorAddress> value;
};

CollectorSetting& Setting() {
    static CollectorSetting setting;
    return setting;
}

LoggerOutputPtr MakeRemoteOutput() {
    const std::optional<LogCollectorAddress> collector = GetLogCollector();
    if (!collector) return nullptr;
    return std::make_shared<RaknetSyslogLoggerOutput>(LOG_LEVEL_INFO, ContextFilterSet(),
                                                      collector->host, collector->udpPort);
}

}  // namespace

std::optional<LogCollectorAddress> ParseLogCollectorSetting(const std::string& value) {
    if (value.empty()) return std::nullopt;
    LogCollectorAddress address;
    // The value is split at the last colon: "logs:70000" gives host "logs" and port 70000, which
    // is refused below; "logs" keeps port 514; "logs:" and ":514" are refused.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) {
        address.host = value;
        return address;
    }
    address.host = value.substr(0, colon);
    const std::string port = value.substr(colon + 1);
    if (address.host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    // At most five digits were checked, so stoul cannot throw here; zero and values above 65535
    // are still refused.
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return std::nullopt;
    address.udpPort = static_cast<std::uint16_t>(number);
    return address;
}

std::optional<LogCollectorAddress> GetLogCollector() {
    CollectorSetting& setting = Setting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    if (!setting.read) {
        const char* value = std::getenv(LOG_COLLECTOR_ENVIRONMENT_VARIABLE);
        setting.value = value ? ParseLogCollectorSetting(value) : std::nullopt;
        setting.read = true;
    }
    return setting.value;
}

void SetLogCollector(std::optional<LogCollectorAddress> collector) {
    CollectorSetting& setting = Setting();
    std::lock_guard<std::mutex> lock(setting.mutex);
    setting.value = std::move(collector);
    setting.read = true;
}

LoggingCorePtr CreateRemoteSyslogLoggingCore() {
    auto core = std::make_shared<LoggingCore>();
    // Without a collector the core has no outputs, and its minimum level lets no level through.
    if (LoggerOutputPtr remote = MakeRemoteOutput()) core->AddOutput(remote);
    return core;
}

LoggingCorePtr CreateConsoleAndFileLoggingCore(bool withRemoteSyslog) {
    auto core = std::make_shared<LoggingCore>();
    core->AddOutput(
        std::make_shared<ConsoleLoggerOutput>(LOG_LEVEL_INFO, ContextFilterSet(), true));
    core->AddOutput(
        std::make_shared<FileLoggerOutput>(LOG_LEVEL_DEBUG, ContextFilterSet(), "debug.log", true));
    if (withRemoteSyslog) {
        if (LoggerOutputPtr remote = MakeRemoteOutput()) core->AddOutput(remote);
    }
    return core;
}

LoggingCorePtr CreateConsoleLoggingCore() {
    auto core = std::make_shared<LoggingCore>();
    core->AddOutput(
        std::make_shared<ConsoleLoggerOutput>(LOG_LEVEL_INFO, ContextFilterSet(), false));
    return core;
}

LoggingCorePtr CreateEmptyLoggingCore() {
    return std::make_shared<LoggingCore>();
}

}  // namespace vyx

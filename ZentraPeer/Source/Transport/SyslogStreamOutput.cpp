/*
 * Turns each log entry into one newline-ended syslog stream line and hands it, under a per-output
 * lock, to a TCP or TLS transport. CreateRemoteSyslogStreamOutput wraps that output in a caching
 * output bounded by kLogStreamQueueLimit. The collector address lives in one process-wide store
 * guarded by a mutex. The environment is read only by the first GetLogStreamCollector call, and
 * only if SetLogStreamCollector has not run before it. After that the stored value, possibly
 * empty, is returned unchanged.
 */
#include "ZentraPeer/Source/Transport/SyslogStreamOutput.h"

#include <cstdlib>

#include "VyxUtils/Source/Logging/CachingLoggerOutput.h"
#include "VyxUtils/Source/Logging/LogFormat.h"
#include "ZentraPeer/Source/Transport/TcpSocket.h"

namespace vyx {

namespace {

struct CollectorStore {
    std::mutex mutex;
    // Records that the environment was read or a value was set, so an empty `value` means "no
    // collector" and does not cause another read.
    bool read = false;
    std::optional<SocketAddress> value;
};

// A function-local static, so it is built on first use with thread-safe initialisation.
CollectorStore& Store() {
    static CollectorStore store;
    return store;
}

}  // namespace

SyslogLoggerOutput::SyslogLoggerOutput(LogLevel level, ContextFilterSet filters,
                                       const std::shared_ptr<ITransport>& transport)
    : AbstractLoggerOutput(level, std::move(filters)), transport_(transport) {}

void SyslogLoggerOutput::Write(const LogEntryPtr& entry) {
    if (!entry) return;
    std::string line = FormatSyslogStreamLine(*entry);
    // An empty line has nothing to send; returning here also keeps line.back() below from touching
    // an empty string.
    if (line.empty()) return;
    // A line cut at the length limit loses its newline; put it back so the
    // collector does not run two records together.
    if (line.back() != '\n') line.back() = '\n';
    WriteRaw(line);
}

void SyslogLoggerOutput::WriteRaw(const std::string& text) {
    // The transports have no locks of their own, so concurrent writers are serialised here.
    std::lock_guard<std::mutex> lock(mutex_);
    transport_->Send(text);
}

std::optional<SocketAddress> ParseLogStreamCollectorSetting(const std::string& value) {
    if (value.empty()) return std::nullopt;
    // The last colon splits the value, so "a:b:80" gives host "a:b" and port 80; a value with no
    // colon is a bare host on port 10514.
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos) return SocketAddress(value, kDefaultLogStreamPort);
    const std::string host = value.substr(0, colon);
    const std::string port = value.substr(colon + 1);
    // At most five digits means stoul can neither throw nor overflow; "h:99999" passes this check
    // and is then refused below.
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return std::nullopt;
    return SocketAddress(host, static_cast<std::uint16_t>(number));
}

std::optional<SocketAddress> GetLogStreamCollector() {
    CollectorStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.read) {
        const char* value = std::getenv("ZENTRA_LOG_STREAM_COLLECTOR");
        // An unset variable and a malformed value both give no collector, and that result is
        // remembered.
        store.value = value ? ParseLogStreamCollectorSetting(value) : std::nullopt;
        store.read = true;
    }
    return store.value;
}

void SetLogStreamCollector(std::optional<SocketAddress> collector) {
    CollectorStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    // Marking the store as read means the environment is never consulted afterwards, even when
    // nullopt is set.
    store.value = std::move(collector);
    store.read = true;
}

LoggerOutputPtr CreateRemoteSyslogStreamOutput(const ContextFilterSet& filters, bool useTls) {
    const std::optional<SocketAddress> collector = GetLogStreamCollector();
    if (!collector) return nullptr;
    std::shared_ptr<ITransport> transport;
    if (useTls) {
        transport = std::make_shared<TlsSocket>(*collector);
    } else {
        transport = std::make_shared<TcpSocket>(*collector);
    }
    auto output = std::make_shared<SyslogLoggerOutput>(LOG_LEVEL_INFO, filters, transport);
    return std::make_shared<CachingLoggerOutput>(output, kLogStreamQueueLimit, 0);
}

}  // namespace vyx

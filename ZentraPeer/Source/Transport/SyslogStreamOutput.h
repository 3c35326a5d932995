// The stream form of the remote syslog output: one line per record,
// "<134>time instanceId rootName: LEVEL [context] message\n" (at most 2,047
// characters), written to a TCP or TLS transport that connects on demand and
// reconnects after the collector went away. It lives here rather than in the
// logging layer because it needs the transports.
//
// The output exists only when a setting names a stream collector:
//   ZENTRA_LOG_STREAM_COLLECTOR  "host" or "host:port" (TCP port 10514 when
//                                not given).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Transport/Transport.h"

namespace vyx {

class SyslogLoggerOutput : public AbstractLoggerOutput {
public:
    SyslogLoggerOutput(LogLevel level, ContextFilterSet filters,
                       const std::shared_ptr<ITransport>& transport);

    void Write(const LogEntryPtr& entry) override;
    // Sends the text unchanged.
    void WriteRaw(const std::string& text) override;

private:
    std::shared_ptr<ITransport> transport_;
    std::mutex mutex_;
};

constexpr std::uint16_t kDefaultLogStreamPort = 10514;
// Most records waiting for the collector; later ones are dropped, so a slow
// or unreachable collector cannot make memory grow without bound.
constexpr std::size_t kLogStreamQueueLimit = 10000;

// "host" or "host:port"; nothing for an empty or malformed value.
std::optional<SocketAddress> ParseLogStreamCollectorSetting(const std::string& value);
// Read from the environment once, unless set.
std::optional<SocketAddress> GetLogStreamCollector();
void SetLogStreamCollector(std::optional<SocketAddress> collector);

// A queued output (its own worker thread) over a SyslogLoggerOutput at INFO
// with the given filters, over a TlsSocket when `useTls` is true, else a
// TcpSocket, to the configured stream collector. Empty when no collector is
// configured.
LoggerOutputPtr CreateRemoteSyslogStreamOutput(const ContextFilterSet& filters, bool useTls);

}  // namespace vyx

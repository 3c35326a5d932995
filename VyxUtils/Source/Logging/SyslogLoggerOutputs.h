#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "VyxUtils/Source/Logging/AbstractLoggerOutput.h"
#include "platform/raknet/RakPeerInterface.h"

namespace vyx {

// Sends one UDP datagram per record to the remote log collector, holding the
// syslog line "<134>time instanceId rootName: LEVEL [context] message" (no
// newline, no terminating zero), through the socket of a RakNet peer of its
// own, bound to any free port on all interfaces at construction. When the peer
// does not start or the collector's host does not resolve, the output is inert
// and writes nothing for its whole life. The datagram is fire-and-forget: no
// handshake, no acknowledgement, the send result is not looked at.
class RaknetSyslogLoggerOutput : public AbstractLoggerOutput {
public:
    RaknetSyslogLoggerOutput(LogLevel level, ContextFilterSet filters, const std::string& host,
                             std::uint16_t port);
    ~RaknetSyslogLoggerOutput() override;

    RaknetSyslogLoggerOutput(const RaknetSyslogLoggerOutput&) = delete;
    RaknetSyslogLoggerOutput& operator=(const RaknetSyslogLoggerOutput&) = delete;

    void Write(const LogEntryPtr& entry) override;
    // The datagram output takes no raw text.
    void WriteRaw(const std::string& text) override;

    // True when the socket is bound and the collector's address is known.
    bool IsStarted() const {
        return socket_ != nullptr && destination_ != RakNet::UNASSIGNED_SYSTEM_ADDRESS;
    }

private:
    RakNet::RakPeerInterface* peer_ = nullptr;
    RakNet::RakNetSocket2* socket_ = nullptr;
    RakNet::SystemAddress destination_;
    std::mutex mutex_;
};

}  // namespace vyx

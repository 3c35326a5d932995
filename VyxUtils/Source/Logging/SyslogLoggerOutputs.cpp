#include "VyxUtils/Source/Logging/SyslogLoggerOutputs.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VyxUtils/Source/Logging/LogFormat.h"

namespace vyx {

static_assert(sizeof(sockaddr_in) <= 16, "destination buffer too small");

RaknetSyslogLoggerOutput::RaknetSyslogLoggerOutput(LogLevel level, ContextFilterSet filters,
                                                   const std::string& host, std::uint16_t port)
    : AbstractLoggerOutput(level, std::move(filters)) {
    // Resolve the collector first: without a destination the output stays inert
    // and needs no socket.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 ||
        found == nullptr) {
        return;
    }
    sockaddr_in destination{};
    std::memcpy(&destination, found->ai_addr, sizeof destination);
    freeaddrinfo(found);
    destination.sin_port = htons(port);

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;  // any free port
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return;
    }
    socket_ = fd;
    std::memcpy(destination_, &destination, sizeof destination);
    hasDestination_ = true;
}

RaknetSyslogLoggerOutput::~RaknetSyslogLoggerOutput() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void RaknetSyslogLoggerOutput::Write(const LogEntryPtr& entry) {
    if (!entry || !IsStarted()) return;
    const std::string line = FormatSyslogLine(*entry);
    std::lock_guard<std::mutex> lock(mutex_);
    // Fire and forget: a datagram that cannot be sent is lost.
    (void)::sendto(socket_, line.data(), line.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(destination_), sizeof(sockaddr_in));
}

void RaknetSyslogLoggerOutput::WriteRaw(const std::string&) {}

}  // namespace vyx

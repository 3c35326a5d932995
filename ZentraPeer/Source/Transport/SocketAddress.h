// One TCP endpoint named by host text and port. A plain value: nothing here
// resolves or validates; resolution happens where a connection is made.
#pragma once

#include <cstdint>
#include <string>

namespace vyx {

class SocketAddress {
public:
    SocketAddress() = default;
    SocketAddress(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    virtual ~SocketAddress() = default;

    SocketAddress(const SocketAddress&) = default;
    SocketAddress& operator=(const SocketAddress&) = default;

    const std::string& GetHost() const { return host_; }
    std::uint16_t GetPort() const { return port_; }

    // "host:port", through the bounded formatter (at most 2,047 characters).
    std::string ToString() const;

    // Host texts byte by byte (a prefix first), then ports numerically.
    bool operator<(const SocketAddress& other) const;
    bool operator==(const SocketAddress& other) const {
        return port_ == other.port_ && host_ == other.host_;
    }

private:
    std::string host_;
    std::uint16_t port_ = 0;
};

}  // namespace vyx

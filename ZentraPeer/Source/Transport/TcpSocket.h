// Blocking client transports for the stream remote log output: TcpSocket
// connects to one address on first use and writes synchronously; TlsSocket
// runs TLS over it. Each object owns a private I/O context and blocks the
// calling thread; the objects have no locks (their user serialises calls).
//
// TLS is verified: TLS 1.2 or later, the server's certificate checked against
// the system's CAs plus an optional extra CA file, the host name (or IP
// address) checked against the certificate and sent as SNI. A TlsSocket
// reports OnConnected only after the handshake. Every write result is
// checked: a failed write drops the connection, so the next send connects
// again. A peer that has closed is noticed before the next write.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Transport/Transport.h"

namespace vyx {

// Settings of the TLS socket.
//   ZENTRA_EXTRA_CA_FILE  a PEM file of CA certificates trusted besides the
//                         system's (the tests' own CA).
struct TransportSettings {
    std::string extraCaFile;
    // How long a connection attempt may take before it counts as failed.
    std::uint32_t connectTimeoutMilliseconds = 5000;

    // Read from the environment once, on first use, unless set.
    static TransportSettings Get();
    static void Set(std::optional<TransportSettings> settings);
};

class TcpSocket : public AbstractTransport, public std::enable_shared_from_this<TcpSocket> {
public:
    explicit TcpSocket(const SocketAddress& address);
    ~TcpSocket() override;

    using AbstractTransport::Send;
    // Connects first when needed; nothing is sent when that fails. Reports
    // OnDataSent when every byte was written.
    void Send(const void* data, std::size_t size) override;
    // Closes the connection and reports OnClosed (also when there was none).
    void Close() override;
    // Resolves the address and connects to the first endpoint that accepts.
    virtual bool Connect();
    // Waits for data and appends one chunk to the input buffer; false when
    // not connected or the peer ended the stream.
    virtual bool Receive();

    bool IsConnected() const;
    const SocketAddress& GetAddress() const { return address_; }

protected:
    // The TCP part of Connect, without telling the listener.
    bool ConnectTcp();
    bool EnsureConnected();
    // Drops the connection without telling the listener.
    virtual void Drop();
    bool PeerHasClosed() const;

    SocketAddress address_;
    boost::asio::io_context io_;
    std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
};

class TlsSocket : public TcpSocket {
public:
    explicit TlsSocket(const SocketAddress& address);
    ~TlsSocket() override;

    using TcpSocket::Send;
    void Send(const void* data, std::size_t size) override;
    void Close() override;
    bool Connect() override;
    bool Receive() override;

protected:
    void Drop() override;

private:
    std::unique_ptr<boost::asio::ssl::context> context_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> stream_;
};

}  // namespace vyx

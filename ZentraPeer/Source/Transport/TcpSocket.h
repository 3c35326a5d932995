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
//
// No peer can hold the caller for long: a connection attempt, a TLS handshake
// and a write each give up after their time-out and drop the connection. A
// peer that made us wait that long is not tried again for a hold-off period
// (read from the process-wide time provider): sends in between are dropped
// at once, so a collector that accepts and never reads, or never answers,
// costs the logging thread one time-out per hold-off rather than one per
// record.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include "VyxUtils/Source/base/Time.h"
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
    // How long one TLS handshake or one write may take.
    std::uint32_t ioTimeoutMilliseconds = 5000;
    // After a time-out, how long sends are dropped without trying.
    std::uint32_t holdOffMilliseconds = 10000;

    // Read from the environment once, on first use, unless set.
    static TransportSettings Get();
    static void Set(std::optional<TransportSettings> settings);
};

// Connects an open socket to `endpoint`, giving up after `timeout` with
// timed_out. Boost.Asio's own blocking connect waits for the kernel's retries
// (minutes when the peer drops the attempt, as a listener with a full queue
// does), whatever the socket's non-blocking mode.
boost::system::error_code ConnectWithin(boost::asio::ip::tcp::socket& socket,
                                        const boost::asio::ip::tcp::endpoint& endpoint,
                                        std::chrono::milliseconds timeout);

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
    // Whether a time-out happened less than the hold-off period ago.
    bool IsHeldOff() const;
    // Logs "<what> <address> timed out" and starts the hold-off period.
    void HoldOff(const char* what);
    // Runs the private I/O context until `done` is set or the I/O time-out
    // has passed. On a time-out the socket is closed, the operation is let
    // finish with an error, and the result is false.
    bool RunUntilDone(const bool& done);
    // Writes all of `data` to `stream` within the I/O time-out; tells the listener
    // when it is sent, drops the connection on a time-out or an error.
    template <class Stream>
    void WriteAll(Stream& stream, const void* data, std::size_t size);

    SocketAddress address_;
    boost::asio::io_context io_;
    std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
    // Microseconds of the time provider; 0 when not held off.
    std::uint64_t heldOffUntil_ = 0;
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

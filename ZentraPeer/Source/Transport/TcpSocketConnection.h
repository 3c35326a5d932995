// One established TCP connection of the connection manager, as a transport.
// The manager reads from its socket into the input buffer and reports data
// and the end of the connection; the connection itself only sends and closes.
// Everything runs on the thread that processes the manager.
//
// The write queue is bounded: a peer that stops reading must not make us
// buffer without limit. A send that would take the queue past either bound is
// refused; the connection then closes (with an error line in the log), drops
// what still waits to be written, and refuses every later send. Its end is
// reported by the manager as for any other close.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "ZentraPeer/Source/Transport/Transport.h"

namespace vyx {

class ITcpSocketConnectionManagerListener;

class TcpSocketConnection : public AbstractTransport,
                            public std::enable_shared_from_this<TcpSocketConnection> {
public:
    using Socket = boost::asio::ip::tcp::socket;

    // Bytes waiting to be written (the write in progress included). The
    // largest frame is a little over 1 MiB and the library's only traffic is
    // a few small requests and answers at a time, so 8 MiB is only reached
    // by a peer that has stopped reading.
    static constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
    // Sends waiting to be written: bounds the per-send overhead of a flood of
    // tiny sends, far beyond the handful queued between two passes.
    static constexpr std::size_t kMaxQueuedSends = 65536;

    // `name` is "client" for outgoing and "server" for accepted connections.
    // `ioContext` is the I/O context the socket belongs to, kept alive for as
    // long as the socket.
    TcpSocketConnection(const std::string& name, const std::shared_ptr<ILoggerRoot>& root,
                        const std::shared_ptr<Socket>& socket,
                        const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener,
                        std::shared_ptr<void> ioContext = nullptr);
    ~TcpSocketConnection() override;

    using AbstractTransport::Send;
    // Queues the bytes; successive sends reach the socket whole and in call
    // order. Each send reports one OnDataSent when its write completes. A
    // send over the queue's bounds, or after that, is refused as described
    // above and reports nothing.
    void Send(const void* data, std::size_t size) override;
    // Closes the socket; the manager's pending read then ends with an error
    // and the manager reports the end (in a later processing pass).
    void Close() override;

    const std::shared_ptr<Socket>& GetSocket() const { return socket_; }
    const std::shared_ptr<ITcpSocketConnectionManagerListener>& GetManagerListener() const {
        return managerListener_;
    }

    std::size_t GetQueuedBytes() const { return queuedBytes_; }
    std::size_t GetQueuedSends() const { return writeQueue_.size(); }
    // Whether a send was refused because the queue was full.
    bool HasWriteQueueOverflowed() const { return overflowed_; }

private:
    void StartNextWrite();
    void WriteHandler(const boost::system::error_code& error, std::size_t length);
    void FailOnOverflow(std::size_t size);

    // Declared first so that it goes last: the socket needs its context.
    std::shared_ptr<void> ioContext_;
    std::shared_ptr<Socket> socket_;
    std::shared_ptr<ITcpSocketConnectionManagerListener> managerListener_;
    std::deque<std::string> writeQueue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool overflowed_ = false;
};

}  // namespace vyx

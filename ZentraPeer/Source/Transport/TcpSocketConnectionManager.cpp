/*
 * Drives all TCP I/O of the manager on one io_context that is only ever polled, so each completion
 * handler runs inside ProcessData on the caller's thread. Outgoing connections go resolve,
 * connect, then RegisterConnection; incoming ones go StartAccept, OnAccept, then
 * RegisterConnection, and each accept queues the next. RegisterConnection keeps the connection in
 * connections_ and starts a read loop: OnData commits the bytes to the connection's input buffer
 * and starts the next read, until a read error reports the end and drops the connection. The
 * shuttingDown_ flag, set only by the destructor, makes every handler return at once.
 */
#include "ZentraPeer/Source/Transport/TcpSocketConnectionManager.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace vyx {

namespace {

// Bytes reserved in the input buffer for each read; one read never commits more than this.
constexpr std::size_t kReadChunkSize = 4096;

// Turns a failing error code into a thrown system_error carrying `what` as context; a success code
// returns without effect.
void ThrowOnError(const boost::system::error_code& error, const char* what) {
    if (error) throw boost::system::system_error(error, what);
}

}  // namespace

// The work guard keeps the io_context from stopping when it runs out of pending operations, so
// later polls still run new handlers; the resolver is bound to the same context so its completions
// also run in ProcessData.
TcpSocketConnectionManager::TcpSocketConnectionManager(const std::string& name,
                                                       const std::shared_ptr<ILoggerRoot>& root,
                                                       IDataProcessorManager* processors)
    : SelfRegisteringDataProcessor(processors),
      logger_("TcpSocketConnectionManager(" + name + ")", root),
      io_(std::make_shared<boost::asio::io_context>()),
      work_(std::make_unique<
            boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          io_->get_executor())),
      resolver_(std::make_unique<boost::asio::ip::tcp::resolver>(*io_)) {}

// Closing an acceptor can throw; each failure is only logged so the remaining acceptors are still
// closed and the destructor itself does not throw.
TcpSocketConnectionManager::~TcpSocketConnectionManager() {
    for (auto& [address, entry] : acceptors_) {
        try {
            CloseAcceptor(*entry);
        } catch (const boost::system::system_error& e) {
            logger_.Error("Failed to close acceptor %s: %s", address.ToString().c_str(), e.what());
        }
    }
    acceptors_.clear();
    // Close every live connection and let its pending operations finish here
    // without telling anyone, so that no completion keeps a connection (and
    // with it the I/O context) alive.
    shuttingDown_ = true;
    // Closing each socket makes its pending read complete during the poll below, where OnData
    // returns at once because shuttingDown_ is already set.
    for (const auto& connection : connections_) {
        boost::system::error_code ignored;
        connection->GetSocket()->close(ignored);
    }
    resolver_->cancel();
    // Without the guard the context can run out of work, so the poll below runs the remaining
    // completions and returns instead of waiting.
    work_.reset();
    boost::system::error_code ignored;
    // Restart makes the poll usable even if the context had stopped; the poll then runs the
    // aborted completions, releasing the connection and socket references their handlers hold.
    io_->restart();
    io_->poll(ignored);
    // Released only after the handlers ran; each connection still holds the context through its
    // own reference, so its socket goes before the context does.
    connections_.clear();
    resolver_.reset();
    io_.reset();
}

// Runs only handlers that are already ready and never blocks; a failure of poll itself is thrown
// to the data-processor pass.
void TcpSocketConnectionManager::ProcessData() {
    boost::system::error_code error;
    io_->poll(error);
    ThrowOnError(error, "poll");
}

void TcpSocketConnectionManager::Connect(
    const SocketAddress& address,
    const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener) {
    logger_.Debug("Connecting to: %s", address.ToString().c_str());
    // The port is passed as a decimal service string, e.g. port 8080 as "8080"; address and
    // listener are copied into the handler so they live until it runs.
    resolver_->async_resolve(
        address.GetHost(), std::to_string(address.GetPort()),
        [this, address, listener](const boost::system::error_code& error,
                                  const boost::asio::ip::tcp::resolver::results_type& results) {
            OnResolve(error, results, address, listener);
        });
}

void TcpSocketConnectionManager::OnResolve(
    const boost::system::error_code& error,
    const boost::asio::ip::tcp::resolver::results_type& results, const SocketAddress& address,
    const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener) {
    // Handlers run by the destructor's final poll return here without calling any listener.
    if (shuttingDown_) return;
    if (error) {
        logger_.Error("Failed to resolve address: address=%s, error=%s", address.ToString().c_str(),
                      error.message().c_str());
        listener->OnConnectionFailed(address);
        return;
    }
    // The socket is shared with the handler, which keeps it alive until async_connect completes.
    auto socket = std::make_shared<Socket>(*io_);
    // Endpoints are tried in resolver order; the operation fails only when
    // every one has failed.
    boost::asio::async_connect(
        *socket, results,
        [this, socket, listener, address](const boost::system::error_code& connectError,
                                          const boost::asio::ip::tcp::endpoint&) {
            OnConnect(socket, listener, address, connectError);
        });
}

void TcpSocketConnectionManager::OnConnect(
    const std::shared_ptr<Socket>& socket,
    const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener,
    const SocketAddress& address, const boost::system::error_code& error) {
    if (shuttingDown_) return;
    if (error) {
        logger_.Error("OnConnect: found error no %lu, message = %s",
                      static_cast<unsigned long>(error.value()), error.message().c_str());
        listener->OnConnectionFailed(address);
        return;
    }
    logger_.Debug("OnConnect:");
    boost::system::error_code ignored;
    // Disables Nagle's algorithm so small frames leave at once; a failure is ignored because the
    // connection works without it.
    socket->set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    // The connection gets io_ so the context stays alive as long as its socket, even after the
    // manager is gone.
    RegisterConnection(std::make_shared<TcpSocketConnection>("client", logger_.GetLoggerRoot(),
                                                             socket, listener, io_),
                       false);
}

void TcpSocketConnectionManager::RegisterConnection(
    const std::shared_ptr<TcpSocketConnection>& connection, bool accepted) {
    // Inserted before the listener hears of it, so the manager owns the connection even if the
    // listener keeps no reference.
    connections_.insert(connection);
    connection->GetManagerListener()->OnConnectionEstablished(connection, accepted);
    // The listener may have closed the connection already; the read then
    // completes with an error and reports the end as usual.
    StartReading(connection);
}

void TcpSocketConnectionManager::StartReading(
    const std::shared_ptr<TcpSocketConnection>& connection) {
    // Reserves kReadChunkSize writable bytes at the end of the input buffer; the read fills at
    // most these and OnData commits what arrived.
    auto space = connection->GetInputBuffer().prepare(kReadChunkSize);
    // The handler holds the connection's shared_ptr, so a connection with a pending read lives at
    // least until that handler runs.
    connection->GetSocket()->async_read_some(
        space, [this, connection](const boost::system::error_code& error, std::size_t length) {
            OnData(connection, error, length);
        });
}

// Only the log line in OnData depends on the result: eof gives kRemote, operation_aborted gives
// kLocal, and any other code, such as timed_out, gives kError.
TcpSocketConnectionManager::CloseKind TcpSocketConnectionManager::ClassifyReadError(
    const boost::system::error_code& error) {
    if (error == boost::asio::error::eof || error == boost::asio::error::connection_reset) {
        return CloseKind::kRemote;
    }
    // Our own Close: the outstanding read is cancelled, or finds the
    // descriptor gone.
    if (error == boost::asio::error::operation_aborted ||
        error == boost::asio::error::connection_aborted ||
        error == boost::asio::error::bad_descriptor) {
        return CloseKind::kLocal;
    }
    return CloseKind::kError;
}

void TcpSocketConnectionManager::OnData(const std::shared_ptr<TcpSocketConnection>& connection,
                                        const boost::system::error_code& error,
                                        std::size_t length) {
    if (shuttingDown_) return;
    if (error) {
        switch (ClassifyReadError(error)) {
            case CloseKind::kRemote:
                logger_.Debug("Connection was closed by remote peer");
                break;
            case CloseKind::kLocal:
                logger_.Debug("Connection was closed by local peer");
                break;
            case CloseKind::kError:
                logger_.Error("Failed to read incomming data: error found %u, message %s",
                              static_cast<unsigned>(error.value()), error.message().c_str());
                break;
        }
        // Transport listener first, then manager listener, then removal from connections_; the
        // handler's own reference keeps the connection alive until this returns.
        if (auto listener = connection->GetListener()) listener->OnClosed();
        connection->GetManagerListener()->OnConnectionClosed(connection);
        connections_.erase(connection);
        return;
    }
    // A successful zero-length read commits nothing and calls no listener, but the read is still
    // re-armed below.
    if (length > 0) {
        auto& input = connection->GetInputBuffer();
        // Moves the received bytes from the prepared area into the readable part, clamped to
        // kReadChunkSize, the size prepared in StartReading.
        input.commit(std::min(length, kReadChunkSize));
        logger_.Debug("OnData: length = %lu, total incomming buffer length = %lu",
                      static_cast<unsigned long>(length), static_cast<unsigned long>(input.size()));
        if (auto listener = connection->GetListener()) listener->OnDataReceived();
    }
    // Each successful read arms the next one, so a live connection has one read pending at a time.
    StartReading(connection);
}

void TcpSocketConnectionManager::StartListening(
    const SocketAddress& address,
    const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener) {
    logger_.Debug("StartListening: address = %s", address.ToString().c_str());
    // A repeated call for an address already listening is ignored and keeps the first listener.
    if (acceptors_.count(address) != 0) return;
    // Held by shared_ptr so the pending accept can refer to the entry through a weak_ptr.
    auto entry = std::make_shared<AcceptorEntry>(*io_);
    entry->listener = listener;
    // The entry is kept only once the acceptor listens, so that a failed
    // attempt can be repeated.
    OpenAcceptor(*entry, address);
    acceptors_[address] = entry;
    // Queues the first accept; each accepted connection queues the next one in OnAccept.
    StartAccept(entry);
}

void TcpSocketConnectionManager::OpenAcceptor(AcceptorEntry& entry, const SocketAddress& address) {
    boost::system::error_code error;
    // make_address parses only numeric addresses, so a host name throws here before any socket is
    // opened.
    const auto ip = boost::asio::ip::make_address(address.GetHost(), error);
    ThrowOnError(error, "address");
    const boost::asio::ip::tcp::endpoint endpoint(ip, address.GetPort());
    entry.acceptor.open(endpoint.protocol(), error);
    ThrowOnError(error, "open");
    // Lets the port be bound again while earlier connections on it still linger in TIME_WAIT.
    entry.acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
    ThrowOnError(error, "set option");
    entry.acceptor.bind(endpoint, error);
    ThrowOnError(error, "bind");
    entry.acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    ThrowOnError(error, "listen");
}

void TcpSocketConnectionManager::StartAccept(const std::shared_ptr<AcceptorEntry>& entry) {
    auto socket = std::make_shared<Socket>(*io_);
    // The handler keeps only a weak_ptr, so erasing the entry in StopListening frees it even while
    // an accept is pending.
    std::weak_ptr<AcceptorEntry> weakEntry = entry;
    entry->acceptor.async_accept(*socket,
                                 [this, socket, weakEntry](const boost::system::error_code& error) {
                                     OnAccept(socket, weakEntry, error);
                                 });
}

void TcpSocketConnectionManager::OnAccept(const std::shared_ptr<Socket>& socket,
                                          const std::weak_ptr<AcceptorEntry>& weakEntry,
                                          const boost::system::error_code& error) {
    if (shuttingDown_) return;
    // Any accept error, including the cancellation from CloseAcceptor, is logged and ends this
    // acceptor's loop: no new accept is started.
    if (error) {
        logger_.Error("OnAccept: found error no %lu, message = %s",
                      static_cast<unsigned long>(error.value()), error.message().c_str());
        return;
    }
    logger_.Debug("OnAccept:");
    auto entry = weakEntry.lock();
    // The entry was removed by StopListening; the socket accepted just then is dropped without
    // becoming a connection.
    if (!entry) return;
    boost::system::error_code ignored;
    socket->set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    RegisterConnection(std::make_shared<TcpSocketConnection>("server", logger_.GetLoggerRoot(),
                                                             socket, entry->listener, io_),
                       true);
    StartAccept(entry);
}

void TcpSocketConnectionManager::StopListening(const SocketAddress& address) {
    logger_.Debug("StopListening: address = %s", address.ToString().c_str());
    auto found = acceptors_.find(address);
    if (found == acceptors_.end()) return;
    // Kept in a local so the entry outlives its removal from the map until its acceptor is closed.
    std::shared_ptr<AcceptorEntry> entry = found->second;
    acceptors_.erase(found);
    CloseAcceptor(*entry);
}

void TcpSocketConnectionManager::CloseAcceptor(AcceptorEntry& entry) {
    boost::system::error_code error;
    // Cancel makes the pending accept complete with operation_aborted, which OnAccept logs without
    // re-arming.
    entry.acceptor.cancel(error);
    ThrowOnError(error, "cancel");
    entry.acceptor.close(error);
    ThrowOnError(error, "close");
}

std::optional<std::uint16_t> TcpSocketConnectionManager::GetListeningPort(
    const SocketAddress& address) const {
    auto found = acceptors_.find(address);
    if (found == acceptors_.end()) return std::nullopt;
    boost::system::error_code error;
    // Asks for the bound endpoint, so an acceptor opened on port 0 reports the port actually
    // chosen; an error yields nullopt like an unknown address.
    auto endpoint = found->second->acceptor.local_endpoint(error);
    if (error) return std::nullopt;
    return endpoint.port();
}

}  // namespace vyx

// The asynchronous TCP layer: resolves and connects outgoing connections,
// listens and accepts, wraps every established socket in a
// TcpSocketConnection, reads from every live connection and reports its end.
// It has no thread of its own: ProcessData polls its I/O service, so every
// completion and listener call runs on the thread of the data-processor pass.
// A connection that outlives its manager is closed and inert.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Transport/TcpSocketConnection.h"

namespace vyx {

class ITcpSocketConnectionManagerListener {
public:
    virtual ~ITcpSocketConnectionManagerListener() = default;
    // `accepted` is true for a connection taken by a listening acceptor.
    virtual void OnConnectionEstablished(const std::shared_ptr<TcpSocketConnection>& connection,
                                         bool accepted) = 0;
    virtual void OnConnectionFailed(const SocketAddress& address) = 0;
    virtual void OnConnectionClosed(const std::shared_ptr<TcpSocketConnection>& connection) = 0;
};

class ITcpSocketConnectionManager {
public:
    virtual ~ITcpSocketConnectionManager() = default;
    // Throws boost::system::system_error when the address is not a numeric
    // IP address or the acceptor cannot be opened, bound or set listening;
    // the address is then not kept, so the call can be repeated.
    virtual void StartListening(const SocketAddress& address,
                                const std::shared_ptr<ITcpSocketConnectionManagerListener>& l) = 0;
    virtual void StopListening(const SocketAddress& address) = 0;
    // Exactly one OnConnectionEstablished (accepted false) or
    // OnConnectionFailed follows, inside a later ProcessData.
    virtual void Connect(const SocketAddress& address,
                         const std::shared_ptr<ITcpSocketConnectionManagerListener>& l) = 0;
};

class TcpSocketConnectionManager : public SelfRegisteringDataProcessor,
                                   public ITcpSocketConnectionManager {
public:
    TcpSocketConnectionManager(const std::string& name, const std::shared_ptr<ILoggerRoot>& root,
                               IDataProcessorManager* processors);
    ~TcpSocketConnectionManager() override;

    // Runs every completion that is ready and returns without waiting.
    void ProcessData() override;

    void StartListening(const SocketAddress& address,
                        const std::shared_ptr<ITcpSocketConnectionManagerListener>& l) override;
    void StopListening(const SocketAddress& address) override;
    void Connect(const SocketAddress& address,
                 const std::shared_ptr<ITcpSocketConnectionManagerListener>& l) override;

    // The port an acceptor is bound to (useful when listening on port 0).
    std::optional<std::uint16_t> GetListeningPort(const SocketAddress& address) const;
    std::size_t GetConnectionCount() const { return connections_.size(); }

    // How a read error ended a connection.
    enum class CloseKind { kRemote, kLocal, kError };
    static CloseKind ClassifyReadError(const boost::system::error_code& error);

protected:
    virtual void OnResolve(const boost::system::error_code& error,
                           const boost::asio::ip::tcp::resolver::results_type& results,
                           const SocketAddress& address,
                           const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener);

private:
    using Socket = boost::asio::ip::tcp::socket;

    struct AcceptorEntry {
        explicit AcceptorEntry(boost::asio::io_context& io) : acceptor(io) {}
        boost::asio::ip::tcp::acceptor acceptor;
        std::shared_ptr<ITcpSocketConnectionManagerListener> listener;
    };

    void OnConnect(const std::shared_ptr<Socket>& socket,
                   const std::shared_ptr<ITcpSocketConnectionManagerListener>& listener,
                   const SocketAddress& address, const boost::system::error_code& error);
    void RegisterConnection(const std::shared_ptr<TcpSocketConnection>& connection, bool accepted);
    void StartReading(const std::shared_ptr<TcpSocketConnection>& connection);
    void OnData(const std::shared_ptr<TcpSocketConnection>& connection,
                const boost::system::error_code& error, std::size_t length);
    void OpenAcceptor(AcceptorEntry& entry, const SocketAddress& address);
    void StartAccept(const std::shared_ptr<AcceptorEntry>& entry);
    void OnAccept(const std::shared_ptr<Socket>& socket, const std::weak_ptr<AcceptorEntry>& entry,
                  const boost::system::error_code& error);
    void CloseAcceptor(AcceptorEntry& entry);

    ContextLogger logger_;
    std::map<SocketAddress, std::shared_ptr<AcceptorEntry>> acceptors_;
    // Shared with the connections, whose sockets need it until they go.
    std::shared_ptr<boost::asio::io_context> io_;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::unique_ptr<boost::asio::ip::tcp::resolver> resolver_;
    std::set<std::shared_ptr<TcpSocketConnection>> connections_;
    // Set by the destructor: completions that still run return at once.
    bool shuttingDown_ = false;
};

}  // namespace vyx

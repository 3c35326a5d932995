// A framed protobuf connection that keeps itself connected to one address.
// Over each TCP connection the manager establishes it runs a fresh
// VyxPbConnection; when a connection over which the peer answered a request
// ends it asks for a new one at once; when an attempt fails, or a connection
// ends before the peer answered anything, it waits 100 ms, doubling up to
// 800 ms. While disconnected it queues ad-hoc messages,
// requests and responses and sends them, in that order, once connected.
//
// Requests: this object alone owns a request's time-out and resends (the
// framed connection under it arms none), and each request has exactly one
// outcome: after the first, its context is finished and a late answer or
// failure is dropped. A request whose connection ends goes back to the queue
// without using a retry; only its time-outs and server errors use retries.
// Sequence numbers come from one counter for all connections.
//
// Single-threaded: everything runs on the thread of the data-processor
// manager and scheduler given at creation.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>

#include <boost/asio/ip/tcp.hpp>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/SocketAddress.h"
#include "ZentraPeer/Source/Transport/TcpSocketConnectionManager.h"
#include "ZentraPeer/Source/Transport/VyxPbConnection.h"

namespace vyx {

class SelfManagingVyxPbConnection
    : public IVyxPbConnection,
      public std::enable_shared_from_this<SelfManagingVyxPbConnection> {
public:
    // Decides whether a connected peer may be spoken to; a refused connection
    // is closed and counts as a failed attempt.
    using PeerCheck = std::function<bool(const boost::asio::ip::tcp::endpoint& peer)>;

    static const TimeInterval kInitialReconnectDelay;  // 100 ms
    static const TimeInterval kMaximumReconnectDelay;  // 800 ms

    static std::shared_ptr<SelfManagingVyxPbConnection> Create(
        const std::shared_ptr<ILoggerRoot>& root, IDataProcessorManager* processors,
        Scheduler* scheduler, const SocketAddress& address, PeerCheck peerCheck = PeerCheck());
    // Only through Create (the key type is private).
    struct CreateKey {
    private:
        friend class SelfManagingVyxPbConnection;
        CreateKey() = default;
    };
    SelfManagingVyxPbConnection(CreateKey, const std::shared_ptr<ILoggerRoot>& root,
                                IDataProcessorManager* processors, Scheduler* scheduler,
                                const SocketAddress& address, PeerCheck peerCheck);
    ~SelfManagingVyxPbConnection() override;

    SelfManagingVyxPbConnection(const SelfManagingVyxPbConnection&) = delete;
    SelfManagingVyxPbConnection& operator=(const SelfManagingVyxPbConnection&) = delete;

    void Initialize(const std::shared_ptr<IVyxPbMessageListener>& listener) override;
    void SendAdHocMessage(const std::shared_ptr<VyxPbMessage>& message) override;
    // Throws InvalidArgumentError for content over the frame cap.
    void SendRequest(const std::shared_ptr<VyxPbRequest>& request,
                     const std::shared_ptr<IVyxPbResponseListener>& listener) override;
    void SendResponse(const std::shared_ptr<VyxPbResponse>& response) override;

    bool IsConnected() const { return connection_ != nullptr; }
    std::size_t GetQueuedRequestCount() const { return requestQueue_.size(); }
    std::size_t GetLiveRequestCount() const { return liveContexts_.size(); }
    const TimeInterval& GetReconnectDelay() const { return reconnectDelay_; }

private:
    class RequestContext;
    class SocketConnectionManagerListener;
    friend class RequestContext;
    friend class SocketConnectionManagerListener;

    void RequestNewConnectionNow();
    void RequestNewConnectionIn();
    void BackOff();
    void OnConnectionEstablished(const std::shared_ptr<TcpSocketConnection>& connection);
    void OnConnectionFailed();
    void OnConnectionClosed(const std::shared_ptr<TcpSocketConnection>& connection);
    void SendRequestContext(const std::shared_ptr<RequestContext>& context);
    void QueueRequestContext(const std::shared_ptr<RequestContext>& context);
    void ResendScheduledMessages();
    void OnContextFinished(RequestContext* context);

    ContextLogger logger_;
    Scheduler* scheduler_;
    SocketAddress address_;
    PeerCheck peerCheck_;
    std::shared_ptr<RequestSequenceCounter> sequences_;
    std::shared_ptr<TcpSocketConnectionManager> connectionManager_;
    std::shared_ptr<SocketConnectionManagerListener> managerListener_;
    std::shared_ptr<IVyxPbMessageListener> messageListener_;
    std::shared_ptr<VyxPbConnection> connection_;
    std::shared_ptr<TcpSocketConnection> tcpConnection_;
    std::shared_ptr<UnsafeCallbackTask> reconnectTask_;
    TimeInterval reconnectDelay_;
    std::deque<std::shared_ptr<VyxPbMessage>> adHocQueue_;
    std::deque<std::shared_ptr<RequestContext>> requestQueue_;
    std::deque<std::shared_ptr<VyxPbResponse>> responseQueue_;
    // Every request that has not had its outcome yet.
    std::set<std::shared_ptr<RequestContext>> liveContexts_;
};

}  // namespace vyx

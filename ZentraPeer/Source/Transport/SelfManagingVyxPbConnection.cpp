/*
 * Keeps one framed request/response connection to a fixed address and lets callers send whether or
 * not it is up at the moment. The TCP connection manager reports connection established, failed
 * and closed through SocketConnectionManagerListener. Failed attempts, and closes before any
 * answer, back off with a growing delay, while a close after an answer reconnects at once. While
 * there is no connection, ad-hoc messages, requests and responses wait in three queues, which are
 * drained in that order once a new connection passes the peer check. Each request gets a
 * RequestContext that owns its time-out and resend tasks. It turns server errors and time-outs
 * into retries, and calls the caller's listener at most once.
 */
#include "ZentraPeer/Source/Transport/SelfManagingVyxPbConnection.h"

#include <algorithm>

#include <boost/system/system_error.hpp>

#include "VyxUtils/Source/base/Errors.h"

namespace vyx {

// The reconnect back-off starts at 100 ms and is capped at 800 ms.
const TimeInterval SelfManagingVyxPbConnection::kInitialReconnectDelay =
    TimeInterval::FromMicroseconds(100000);
const TimeInterval SelfManagingVyxPbConnection::kMaximumReconnectDelay =
    TimeInterval::FromMicroseconds(800000);

// One request of the caller, from SendRequest to its one outcome.
class SelfManagingVyxPbConnection::RequestContext
    : public IVyxPbResponseListener,
      public std::enable_shared_from_this<RequestContext> {
public:
    RequestContext(const std::shared_ptr<ILoggerRoot>& root,
                   const std::weak_ptr<SelfManagingVyxPbConnection>& owner,
                   const std::shared_ptr<VyxPbRequest>& request,
                   const std::shared_ptr<IVyxPbResponseListener>& listener)
        : logger_("SelfManagingVyxPbConnection::ResponseListener", root),
          owner_(owner),
          request_(request),
          listener_(listener) {}
    // Destroying a context cancels its tasks, including when the owner's destructor clears
    // liveContexts_ without calling any listener.
    ~RequestContext() override { CancelTasks(); }

    const std::shared_ptr<VyxPbRequest>& GetRequest() const { return request_; }
    bool IsFinished() const { return finished_; }
    bool IsQueued() const { return queued_; }
    void SetQueued(bool queued) { queued_ = queued; }

    // Any running time-out is cancelled before a new one starts. The new one is scheduled on the
    // owner's scheduler, uses the request's GetTimeout as whole seconds, and is given only a weak
    // pointer to this context.
    void ArmTimeout(SelfManagingVyxPbConnection& owner) {
        if (timeoutTask_) timeoutTask_->Cancel();
        timeoutTask_ = std::make_shared<WeakTimeoutTask<RequestContext>>(
            weak_from_this(),
            TimeInterval::FromSeconds(static_cast<std::uint32_t>(request_->GetTimeout())));
        owner.scheduler_->Schedule(timeoutTask_);
    }

    void OnResponse(const std::shared_ptr<VyxPbRequest>&,
                    const std::shared_ptr<VyxPbResponse>& response) override {
        // A response that arrives after the context has finished, for example after a time-out
        // already failed the request, is logged and ignored.
        if (finished_) {
            logger_.Debug("Dropping a late response: code=%u", response->GetCode());
            return;
        }
        auto owner = owner_.lock();
        // If the owner is gone, the context returns without calling its listener.
        if (!owner) return;
        // A server error spends one retry and resends after ServerErrorResendDelay. With no retry
        // left, or for any other response, the request finishes and the listener receives the
        // response itself, server errors included.
        if (response->IsServerError() && request_->ConsumeRetry()) {
            const TimeInterval delay = ServerErrorResendDelay(*response);
            logger_.Warning(
                "Request finished with a server error response; scheduling the request for "
                "resending after %g s",
                delay.ToSeconds());
            // The time-out waits while the resend is pending; the resend arms
            // it again with the doubled value.
            if (timeoutTask_) timeoutTask_->Cancel();
            // The resend task captures only a weak pointer, so a context destroyed in the meantime
            // is not resent.
            std::weak_ptr<RequestContext> weak = weak_from_this();
            resendTask_ = std::make_shared<UnsafeCallbackTask>(
                [weak] {
                    if (auto self = weak.lock()) self->Resend();
                },
                delay);
            owner->scheduler_->Schedule(resendTask_);
            return;
        }
        logger_.Trace("Request finished with a response: code=%u", response->GetCode());
        // The strong self keeps this object alive while Finish erases it from liveContexts_, which
        // may hold the last other reference, and while the listener runs.
        auto self = shared_from_this();
        Finish(*owner);
        listener_->OnResponse(request_, response);
    }

    // From the framed connection: its TCP connection ended while this request
    // waited for the answer. The request waits for the next connection; only
    // its own time-out decides when to give up.
    void OnFailure(const std::shared_ptr<VyxPbRequest>&) override {
        // Loss of the connection spends no retry: the context is only queued, and its running
        // time-out still bounds the wait.
        if (finished_) return;
        auto owner = owner_.lock();
        if (!owner) return;
        logger_.Debug("Connection lost while waiting for the response; requeueing the request");
        owner->QueueRequestContext(shared_from_this());
    }

    void OnTimeout() {
        if (finished_) return;
        auto owner = owner_.lock();
        if (!owner) return;
        // The task that just fired is dropped first, so that ArmTimeout does not cancel it.
        timeoutTask_.reset();
        // With a retry left, a fresh time-out is armed and the request is sent again, or queued if
        // there is no connection. With none left, the listener gets OnFailure.
        if (request_->ConsumeRetry()) {
            logger_.Warning("Reached request timeout; scheduling the request for resending");
            ArmTimeout(*owner);
            owner->SendRequestContext(shared_from_this());
            return;
        }
        logger_.Trace("Reached request timeout; resending not desired");
        // The strong self is needed here for the same reason as in OnResponse: Finish may drop the
        // last other reference.
        auto self = shared_from_this();
        Finish(*owner);
        listener_->OnFailure(request_);
    }

private:
    // This runs from the resend task. Clearing resendTask_ first leaves nothing for a later Finish
    // to cancel.
    void Resend() {
        resendTask_.reset();
        if (finished_) return;
        auto owner = owner_.lock();
        if (!owner) return;
        ArmTimeout(*owner);
        owner->SendRequestContext(shared_from_this());
    }

    // finished_ is set before anything else, so calls that arrive while the listener runs are
    // ignored. The owner then forgets the request and drops the context from liveContexts_.
    void Finish(SelfManagingVyxPbConnection& owner) {
        finished_ = true;
        CancelTasks();
        owner.OnContextFinished(this);
    }

    void CancelTasks() {
        if (timeoutTask_) timeoutTask_->Cancel();
        if (resendTask_) resendTask_->Cancel();
        timeoutTask_.reset();
        resendTask_.reset();
    }

    ContextLogger logger_;
    std::weak_ptr<SelfManagingVyxPbConnection> owner_;
    std::shared_ptr<VyxPbRequest> request_;
    std::shared_ptr<IVyxPbResponseListener> listener_;
    std::shared_ptr<WeakTimeoutTask<RequestContext>> timeoutTask_;
    std::shared_ptr<UnsafeCallbackTask> resendTask_;
    bool finished_ = false;
    bool queued_ = false;
};

// The plain owner pointer is safe: the owner's destruction destroys the
// connection manager, which discards pending operations without calling back.
class SelfManagingVyxPbConnection::SocketConnectionManagerListener
    : public ITcpSocketConnectionManagerListener {
public:
    SocketConnectionManagerListener(const std::shared_ptr<ILoggerRoot>& root,
                                    SelfManagingVyxPbConnection* owner)
        : logger_("SelfManagingVyxPbConnection::SocketConnectionManagerListener", root),
          owner_(owner) {}

    void OnConnectionEstablished(const std::shared_ptr<TcpSocketConnection>& connection,
                                 bool) override {
        // Each event goes unchanged to the owner's handler of the same name; the bool and the
        // address parameters are not used.
        owner_->OnConnectionEstablished(connection);
    }
    void OnConnectionFailed(const SocketAddress&) override { owner_->OnConnectionFailed(); }
    void OnConnectionClosed(const std::shared_ptr<TcpSocketConnection>& connection) override {
        owner_->OnConnectionClosed(connection);
    }

private:
    ContextLogger logger_;
    SelfManagingVyxPbConnection* owner_;
};

// Builds the object inside a shared_ptr, which weak_from_this in SendRequest needs.
std::shared_ptr<SelfManagingVyxPbConnection> SelfManagingVyxPbConnection::Create(
    const std::shared_ptr<ILoggerRoot>& root, IDataProcessorManager* processors,
    Scheduler* scheduler, const SocketAddress& address, PeerCheck peerCheck) {
    return std::make_shared<SelfManagingVyxPbConnection>(CreateKey(), root, processors, scheduler,
                                                         address, std::move(peerCheck));
}

SelfManagingVyxPbConnection::SelfManagingVyxPbConnection(
    CreateKey, const std::shared_ptr<ILoggerRoot>& root, IDataProcessorManager* processors,
    Scheduler* scheduler, const SocketAddress& address, PeerCheck peerCheck)
    : logger_("SelfManagingVyxPbConnection", root),
      scheduler_(scheduler),
      address_(address),
      peerCheck_(std::move(peerCheck)),
      sequences_(std::make_shared<RequestSequenceCounter>()),
      connectionManager_(std::make_shared<TcpSocketConnectionManager>("SelfManagingVyxPbConnection",
                                                                      root, processors)),
      managerListener_(std::make_shared<SocketConnectionManagerListener>(root, this)),
      reconnectDelay_(kInitialReconnectDelay) {
    // Connecting starts right here, so an attempt is already under way before the first send;
    // until it succeeds, sends are queued.
    RequestNewConnectionNow();
}

SelfManagingVyxPbConnection::~SelfManagingVyxPbConnection() {
    // The reconnect task captures a raw this, so it is cancelled before anything else is torn
    // down.
    if (reconnectTask_) reconnectTask_->Cancel();
    reconnectTask_.reset();
    responseQueue_.clear();
    requestQueue_.clear();
    adHocQueue_.clear();
    // Contexts go without a listener call; their destructors cancel their
    // tasks.
    liveContexts_.clear();
    connection_.reset();
    tcpConnection_.reset();
    messageListener_.reset();
    connectionManager_.reset();
    // managerListener_ is released only after the connection manager that was given it.
    managerListener_.reset();
}

void SelfManagingVyxPbConnection::RequestNewConnectionNow() {
    logger_.Debug("Requesting for a new connection now");
    // Cancelling a pending delayed reconnect keeps the number of attempts in flight from this
    // object to one.
    if (reconnectTask_) {
        reconnectTask_->Cancel();
        reconnectTask_.reset();
    }
    connectionManager_->Connect(address_, managerListener_);
}

void SelfManagingVyxPbConnection::RequestNewConnectionIn() {
    logger_.Debug("Requesting for a new connection in %llu us",
                  static_cast<unsigned long long>(reconnectDelay_.ToMicroseconds()));
    if (reconnectTask_) reconnectTask_->Cancel();
    // The task captures a raw this; both the destructor and RequestNewConnectionNow cancel it.
    reconnectTask_ = std::make_shared<UnsafeCallbackTask>([this] { RequestNewConnectionNow(); },
                                                          reconnectDelay_);
    scheduler_->Schedule(reconnectTask_);
}

void SelfManagingVyxPbConnection::BackOff() {
    RequestNewConnectionIn();
    // The attempt just scheduled uses the delay before doubling, so successive failures wait 100,
    // 200, 400, 800 and then 800 ms again, because min(1600, 800) is 800.
    const TimeInterval doubled = reconnectDelay_ * 2;
    reconnectDelay_ = doubled > kMaximumReconnectDelay ? kMaximumReconnectDelay : doubled;
}

void SelfManagingVyxPbConnection::OnConnectionEstablished(
    const std::shared_ptr<TcpSocketConnection>& connection) {
    // Without a peer check every peer is accepted. An endpoint that cannot be read is refused like
    // a peer that fails the check.
    if (peerCheck_) {
        boost::system::error_code error;
        const auto peer = connection->GetSocket()->remote_endpoint(error);
        if (error || !peerCheck_(peer)) {
            logger_.Warning("Refusing a connection to an unexpected peer %s",
                            error ? "(unknown)" : peer.address().to_string().c_str());
            // Its end is reported later, as a connection that never spoke.
            try {
                // connection_ stays empty after a refusal, so sends keep going to the queues.
                connection->Close();
            } catch (const boost::system::system_error& e) {
                logger_.Error("Failed to close the refused connection: %s", e.what());
            }
            return;
        }
    }
    logger_.Info("Connection established");
    VyxPbConnection::Options options;
    // Time-outs stay with the RequestContexts, and the one sequence counter created in the
    // constructor is handed to every new VyxPbConnection.
    options.ownsTimeouts = false;
    options.sequences = sequences_;
    connection_ = std::make_shared<VyxPbConnection>(logger_.GetLoggerRoot(), *scheduler_,
                                                    connection, options);
    tcpConnection_ = connection;
    // The message listener stored by an earlier Initialize call is handed on. If Initialize comes
    // later, it reaches the connection directly.
    connection_->Initialize(messageListener_);
    // Queued items go out only after the new connection has been initialized.
    ResendScheduledMessages();
}

void SelfManagingVyxPbConnection::OnConnectionFailed() {
    logger_.Debug("Connection failed");
    BackOff();
}

void SelfManagingVyxPbConnection::OnConnectionClosed(
    const std::shared_ptr<TcpSocketConnection>& connection) {
    logger_.Info("Connection closed");
    bool answered = false;
    // A close of a connection other than the current one, such as a refused one, clears nothing
    // and leaves answered false, so it backs off.
    if (connection == tcpConnection_) {
        // HasAnsweredRequest is read before connection_ is reset.
        answered = connection_ && connection_->HasAnsweredRequest();
        connection_.reset();
        tcpConnection_.reset();
    }
    if (answered) {
        // The peer had answered a request: a working service went away. Try
        // again at once and start any following failure series from the
        // beginning.
        reconnectDelay_ = kInitialReconnectDelay;
        RequestNewConnectionNow();
        return;
    }
    // A peer that closes without having answered anything (at once, or after
    // sending bytes or frames of its own) is treated like a failed attempt,
    // so that it cannot make us reconnect in a tight loop.
    logger_.Debug("Connection closed before the peer answered a request");
    BackOff();
}

void SelfManagingVyxPbConnection::Initialize(
    const std::shared_ptr<IVyxPbMessageListener>& listener) {
    logger_.Debug("Initializing, connection %s", connection_ ? "present" : "not present");
    messageListener_ = listener;
    if (connection_) connection_->Initialize(listener);
}

void SelfManagingVyxPbConnection::SendAdHocMessage(const std::shared_ptr<VyxPbMessage>& message) {
    // Oversized content throws before anything is queued or sent. Requests are checked the same
    // way before any context exists, so their listener is never called.
    if (message->GetContent().size() > kMaxFrameContentSize) {
        throw InvalidArgumentError("Message content over the frame limit");
    }
    if (connection_) {
        connection_->SendAdHocMessage(message);
        return;
    }
    logger_.Debug("Scheduling ad-hoc message for sending later: no connection");
    // A queued ad-hoc message has no time-out; it waits until the next connection is established.
    adHocQueue_.push_back(message);
}

void SelfManagingVyxPbConnection::SendResponse(const std::shared_ptr<VyxPbResponse>& response) {
    if (response->GetContent().size() > kMaxFrameContentSize) {
        throw InvalidArgumentError("Response content over the frame limit");
    }
    if (connection_) {
        connection_->SendResponse(response);
        return;
    }
    logger_.Debug("Scheduling response message for sending later: no connection");
    responseQueue_.push_back(response);
}

void SelfManagingVyxPbConnection::SendRequest(
    const std::shared_ptr<VyxPbRequest>& request,
    const std::shared_ptr<IVyxPbResponseListener>& listener) {
    if (request->GetContent().size() > kMaxFrameContentSize) {
        throw InvalidArgumentError("Request content over the frame limit");
    }
    // The context stays in liveContexts_ until it finishes. Its time-out starts now, even if the
    // request only waits in the queue.
    auto context = std::make_shared<RequestContext>(logger_.GetLoggerRoot(), weak_from_this(),
                                                    request, listener);
    liveContexts_.insert(context);
    context->ArmTimeout(*this);
    SendRequestContext(context);
}

void SelfManagingVyxPbConnection::SendRequestContext(
    const std::shared_ptr<RequestContext>& context) {
    if (connection_) {
        // The context itself listens to the framed connection, so answers and failures pass
        // through it before they reach the caller's listener.
        connection_->SendRequest(context->GetRequest(), context);
        return;
    }
    QueueRequestContext(context);
}

void SelfManagingVyxPbConnection::QueueRequestContext(
    const std::shared_ptr<RequestContext>& context) {
    // A request waits in the queue once, however often it is resent.
    if (context->IsQueued()) return;
    logger_.Debug("Scheduling request message for sending later: no connection");
    // The flag is set before the push and cleared when ResendScheduledMessages pops the context.
    context->SetQueued(true);
    requestQueue_.push_back(context);
}

void SelfManagingVyxPbConnection::ResendScheduledMessages() {
    logger_.Info(
        "Resending scheduled messages: adHocMessageCount=%llu, requestMessageCount=%llu, "
        "responseMessageCount=%llu",
        static_cast<unsigned long long>(adHocQueue_.size()),
        static_cast<unsigned long long>(requestQueue_.size()),
        static_cast<unsigned long long>(responseQueue_.size()));
    // Each send may end the connection (a refused frame); stop then and keep
    // the rest queued.
    while (connection_ && !adHocQueue_.empty()) {
        auto message = adHocQueue_.front();
        adHocQueue_.pop_front();
        connection_->SendAdHocMessage(message);
    }
    while (connection_ && !requestQueue_.empty()) {
        auto context = requestQueue_.front();
        requestQueue_.pop_front();
        // The flag is cleared before the finished check, so a context that finished while it was
        // queued leaves the queue for good and is not sent.
        context->SetQueued(false);
        if (context->IsFinished()) continue;
        connection_->SendRequest(context->GetRequest(), context);
    }
    while (connection_ && !responseQueue_.empty()) {
        auto response = responseQueue_.front();
        responseQueue_.pop_front();
        connection_->SendResponse(response);
    }
}

void SelfManagingVyxPbConnection::OnContextFinished(RequestContext* context) {
    // Only the current connection is told to forget the request; with no connection, this step is
    // skipped.
    if (connection_) connection_->ForgetRequest(context->GetRequest());
    // liveContexts_ holds shared_ptrs, so the entry is found by comparing each one's raw pointer,
    // and at most one is erased.
    for (auto it = liveContexts_.begin(); it != liveContexts_.end(); ++it) {
        if (it->get() == context) {
            liveContexts_.erase(it);
            break;
        }
    }
    // A finished context still in the queue is skipped when the queue is sent.
}

}  // namespace vyx

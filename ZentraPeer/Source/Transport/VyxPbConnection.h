// The framed protobuf protocol over one transport: numbers outgoing requests,
// matches responses by sequence, resends on time-out and on server errors,
// and hands incoming requests and ad-hoc messages to one message listener.
// Lives as long as one transport connection. Everything runs on one thread:
// the transport events and the scheduler's tasks both come from its passes.
#pragma once

#include <list>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/Transport.h"
#include "ZentraPeer/Source/Transport/VyxPbMessages.h"

namespace vyx {

class IVyxPbResponseListener {
public:
    virtual ~IVyxPbResponseListener() = default;
    virtual void OnResponse(const std::shared_ptr<VyxPbRequest>& request,
                            const std::shared_ptr<VyxPbResponse>& response) = 0;
    virtual void OnFailure(const std::shared_ptr<VyxPbRequest>& request) = 0;
};

class IVyxPbMessageListener {
public:
    virtual ~IVyxPbMessageListener() = default;
    // A request or ad-hoc message from the peer.
    virtual void OnMessage(const std::shared_ptr<VyxPbMessage>& message) = 0;
};

class IVyxPbConnection {
public:
    virtual ~IVyxPbConnection() = default;
    virtual void Initialize(const std::shared_ptr<IVyxPbMessageListener>& listener) = 0;
    virtual void SendAdHocMessage(const std::shared_ptr<VyxPbMessage>& message) = 0;
    // Exactly one of OnResponse and OnFailure follows for each request,
    // unless the connection is destroyed first.
    virtual void SendRequest(const std::shared_ptr<VyxPbRequest>& request,
                             const std::shared_ptr<IVyxPbResponseListener>& listener) = 0;
    virtual void SendResponse(const std::shared_ptr<VyxPbResponse>& response) = 0;
};

// Longest wait a peer's retry-after can impose before a request is resent.
// The time-out is not armed during that wait, so without a cap a peer could
// park a request for up to 136 years; a minute keeps any sensible "come back
// later" of a service.
constexpr std::uint32_t kMaxRetryAfterSeconds = 60;

// The wait before resending a request answered with a server error: the
// response's retry-after when present and not 0 (at most the cap above),
// otherwise 100 ms.
TimeInterval ServerErrorResendDelay(const VyxPbResponse& response);

class VyxPbConnection : public IVyxPbConnection,
                        public std::enable_shared_from_this<VyxPbConnection> {
public:
    struct Options {
        // When false, a layer above owns time-outs and resends: this
        // connection arms no time-out and delivers every response, server
        // errors included, to the response listener.
        bool ownsTimeouts = true;
        // Shared by the connections of one owner so that numbers never repeat
        // across connections; a fresh counter when empty.
        std::shared_ptr<RequestSequenceCounter> sequences;
    };

    VyxPbConnection(const std::shared_ptr<ILoggerRoot>& root, Scheduler& scheduler,
                    const std::shared_ptr<ITransport>& transport);
    VyxPbConnection(const std::shared_ptr<ILoggerRoot>& root, Scheduler& scheduler,
                    const std::shared_ptr<ITransport>& transport, Options options);
    ~VyxPbConnection() override;

    void Initialize(const std::shared_ptr<IVyxPbMessageListener>& listener) override;
    void SendAdHocMessage(const std::shared_ptr<VyxPbMessage>& message) override;
    // Sending a request that is already pending here sends its frame again
    // (same sequence) without a second context.
    void SendRequest(const std::shared_ptr<VyxPbRequest>& request,
                     const std::shared_ptr<IVyxPbResponseListener>& listener) override;
    void SendResponse(const std::shared_ptr<VyxPbResponse>& response) override;

    // Forgets a pending request without calling its listener (its outcome
    // was decided elsewhere); a later answer to it is dropped.
    void ForgetRequest(const std::shared_ptr<VyxPbRequest>& request);

    std::size_t GetPendingCount() const { return pending_.size(); }
    // Whether the peer has answered one of our requests over this
    // connection: what tells a working service from a peer that only talks.
    bool HasAnsweredRequest() const { return answeredRequest_; }
    const std::shared_ptr<ITransport>& GetTransport() const { return transport_; }

protected:
    virtual void SendMessage(const std::shared_ptr<VyxPbRequest>& request);

private:
    class RequestContext;
    class SocketConnectionListener;

    void WriteFrame(protocols::pb::Header& header, const std::string& content);
    // One frame from the transport's input; false when it has to wait for
    // more input or the frame was refused (the transport is then closed).
    bool ReceiveOne(SocketConnectionListener& socketListener);
    void OnResponseReceived(const std::shared_ptr<VyxPbResponse>& response);
    void OnTransportClosed();
    void RemoveContext(RequestContext* context);

    std::list<std::shared_ptr<RequestContext>> pending_;
    ContextLogger logger_;
    Scheduler& scheduler_;
    std::shared_ptr<ITransport> transport_;
    Options options_;
    bool answeredRequest_ = false;
};

}  // namespace vyx

/*
 * Implements the framed request/response connection. Outgoing requests go SendRequest →
 * SendMessage → WriteFrame, and each one waiting for an answer gets a RequestContext in pending_.
 * Incoming bytes arrive through SocketConnectionListener::OnDataReceived, which calls ReceiveOne
 * until it returns false; responses are matched to a pending context by sequence, and every other
 * frame goes to the message listener. Each context holds at most one scheduled task, either a
 * time-out or a delayed resend, and uses the connection's scheduler and options. A transport close
 * fails every pending request at once.
 */
#include "ZentraPeer/Source/Transport/VyxPbConnection.h"

#include <algorithm>
#include <cstdint>

#include <boost/system/system_error.hpp>

#include "VyxUtils/Source/base/Errors.h"

namespace vyx {

namespace pb = protocols::pb;

// For example, a retry-after of 30 gives 30 s, 600 is capped to 60 s, and an absent retry-after or
// one of 0 gives 100 ms.
TimeInterval ServerErrorResendDelay(const VyxPbResponse& response) {
    if (!response.HasRetryAfter() || response.GetRetryAfter() == 0) {
        return TimeInterval::FromMilliseconds(100);
    }
    return TimeInterval::FromSeconds(std::min(response.GetRetryAfter(), kMaxRetryAfterSeconds));
}

// One request waiting for its response. Owned by the connection's pending
// list; its tasks reach it only weakly (time-outs) or are cancelled with it
// (resends).
class VyxPbConnection::RequestContext : public std::enable_shared_from_this<RequestContext> {
public:
    // connection_ is a plain reference, so this relies on the connection clearing pending_ in its
    // destructor; outside a call, pending_ is the only place the connection keeps a context.
    RequestContext(const std::shared_ptr<ILoggerRoot>& root, const std::string& loggerName,
                   VyxPbConnection& connection, const std::shared_ptr<VyxPbRequest>& request,
                   const std::shared_ptr<IVyxPbResponseListener>& listener)
        : logger_(loggerName + "::RequestContext", root),
          connection_(connection),
          request_(request),
          listener_(listener) {}
    // Cancelling here keeps a delayed-resend lambda, which captures a raw pointer to this context,
    // from ever running after the context is gone.
    virtual ~RequestContext() { CancelTask(); }

    const std::shared_ptr<VyxPbRequest>& GetRequest() const { return request_; }
    const std::shared_ptr<IVyxPbResponseListener>& GetListener() const { return listener_; }

    // Replaces any earlier task. The time-out is read again on each arm, so after ConsumeRetry has
    // doubled it, a 3 s time-out is armed as 6 s. The task holds only a weak reference, so it does
    // not keep a removed context alive.
    void ArmTimeout() {
        if (!connection_.options_.ownsTimeouts) return;
        const std::int32_t seconds = request_->GetTimeout();
        logger_.Debug("Initialize: requestTimeout=%u", static_cast<unsigned>(seconds));
        SetTask(std::make_shared<WeakTimeoutTask<RequestContext>>(
            weak_from_this(), TimeInterval::FromSeconds(static_cast<std::uint32_t>(seconds))));
    }

    // The resend keeps the request's sequence, because SendMessage numbers only unassigned
    // requests, so an answer to the earlier send still matches this context.
    void OnTimeout() {
        if (request_->ConsumeRetry()) {
            logger_.Warning("Reached request timeout; scheduling the request for resending");
            connection_.SendMessage(request_);
            ArmTimeout();
            return;
        }
        logger_.Trace("Reached request timeout; resending not desired");
        // Keep this context alive until the end of the call: removing it from
        // the pending list may release the last reference.
        auto self = shared_from_this();
        listener_->OnFailure(request_);
        connection_.RemoveContext(this);
    }

    // Returns whether the request is finished.
    bool OnResponse(const std::shared_ptr<VyxPbResponse>& response) {
        // Covers codes of 500 and above, including codes the schema does not list. The response is
        // not delivered and false keeps the context pending. The delayed resend replaces the
        // time-out task, so no time-out runs while it waits.
        if (connection_.options_.ownsTimeouts && response->IsServerError() &&
            request_->ConsumeRetry()) {
            const TimeInterval delay = ServerErrorResendDelay(*response);
            logger_.Warning(
                "Request finished with a server error response; scheduling the request for "
                "resending after %g s",
                delay.ToSeconds());
            // The task is cancelled when this context goes, so the plain
            // pointer is never used after that.
            RequestContext* self = this;
            // Runs once after the delay, resends with the same sequence and then arms a new
            // time-out.
            SetTask(std::make_shared<UnsafeCallbackTask>(
                [self] {
                    self->connection_.SendMessage(self->request_);
                    self->ArmTimeout();
                },
                delay));
            return false;
        }
        logger_.Trace("Request finished with a response: code=%u", response->GetCode());
        // Returning true makes OnResponseReceived remove this context.
        listener_->OnResponse(request_, response);
        return true;
    }

private:
    void CancelTask() {
        if (task_) task_->Cancel();
        task_.reset();
    }
    // Cancelling first means a context never has two live tasks, for example a time-out and a
    // resend both firing.
    void SetTask(const std::shared_ptr<IDeferredTask>& task) {
        CancelTask();
        task_ = task;
        connection_.scheduler_.Schedule(task);
    }

    ContextLogger logger_;
    VyxPbConnection& connection_;
    std::shared_ptr<VyxPbRequest> request_;
    std::shared_ptr<IVyxPbResponseListener> listener_;
    // The one outstanding time-out or delayed resend, or empty.
    std::shared_ptr<IDeferredTask> task_;
};

// Holds the connection only weakly, so the transport that owns this listener does not keep the
// connection alive. Events that arrive after the connection is gone are ignored.
class VyxPbConnection::SocketConnectionListener : public ITransportListener {
public:
    SocketConnectionListener(const std::shared_ptr<ILoggerRoot>& root,
                             const std::string& loggerName,
                             const std::weak_ptr<VyxPbConnection>& connection,
                             const std::shared_ptr<IVyxPbMessageListener>& listener)
        : logger_(loggerName + "::SocketConnectionListener", root),
          connection_(connection),
          messageListener_(listener) {}

    void OnConnected() override { logger_.Debug("Socket connection created"); }
    void OnDataSent() override { logger_.Debug("Data sent"); }
    void OnDataReceived() override {
        auto connection = connection_.lock();
        logger_.Debug("Data received; protocol connection %s",
                      connection ? "present" : "not present");
        if (!connection) return;
        // Drains every complete frame already buffered. A partial frame stays in the transport,
        // with its header in pendingHeader, until the next data event.
        while (connection->ReceiveOne(*this)) {
        }
    }
    void OnClosed() override {
        auto connection = connection_.lock();
        if (!connection) return;
        logger_.Debug("Socket connection closed; protocol connection present");
        // Fails every pending request of the connection.
        connection->OnTransportClosed();
    }

    const std::shared_ptr<IVyxPbMessageListener>& GetMessageListener() const {
        return messageListener_;
    }

    // A header whose content has not fully arrived yet.
    std::shared_ptr<pb::Header> pendingHeader;

private:
    ContextLogger logger_;
    std::weak_ptr<VyxPbConnection> connection_;
    std::shared_ptr<IVyxPbMessageListener> messageListener_;
};

VyxPbConnection::VyxPbConnection(const std::shared_ptr<ILoggerRoot>& root, Scheduler& scheduler,
                                 const std::shared_ptr<ITransport>& transport)
    : VyxPbConnection(root, scheduler, transport, Options()) {}

VyxPbConnection::VyxPbConnection(const std::shared_ptr<ILoggerRoot>& root, Scheduler& scheduler,
                                 const std::shared_ptr<ITransport>& transport, Options options)
    : logger_("VyxPbConnection", root),
      scheduler_(scheduler),
      transport_(transport),
      options_(std::move(options)) {
    // Without a shared counter, sequence numbers are unique only within this connection.
    if (!options_.sequences) options_.sequences = std::make_shared<RequestSequenceCounter>();
}

VyxPbConnection::~VyxPbConnection() {
    // Contexts go without their listeners being called; their tasks are
    // cancelled by their destructors.
    pending_.clear();
}

// weak_from_this is empty unless the connection is already owned by a shared_ptr. Calling this
// earlier leaves the listener unable to lock the connection, so incoming data would be ignored.
void VyxPbConnection::Initialize(const std::shared_ptr<IVyxPbMessageListener>& listener) {
    transport_->SetListener(std::make_shared<SocketConnectionListener>(
        logger_.GetLoggerRoot(), logger_.GetName(), weak_from_this(), listener));
}

// EncodeFrameHead throws for an over-cap header or content before anything is sent, so a refused
// frame leaves the stream intact.
void VyxPbConnection::WriteFrame(pb::Header& header, const std::string& content) {
    logger_.Debug("Sending message: oseq=%u, sort=%u, type=%u, contentSize=%lu", header.oseq(),
                  header.sort(), header.type(), static_cast<unsigned long>(content.size()));
    // One send per frame: the frame leaves in one write, so the peer never
    // waits for the rest of a frame until this thread's next pass.
    std::string frame = EncodeFrameHead(header, content.size());
    frame += content;
    transport_->Send(frame);
}

// Carries no oseq, gets no context and expects no answer.
void VyxPbConnection::SendAdHocMessage(const std::shared_ptr<VyxPbMessage>& message) {
    pb::Header header;
    header.set_sort(message->GetSort());
    header.set_type(message->GetType());
    WriteFrame(header, message->GetContent());
}

void VyxPbConnection::SendMessage(const std::shared_ptr<VyxPbRequest>& request) {
    // The sequence is assigned once and kept for every resend. The counter never hands out 0, so 0
    // always means unassigned.
    if (request->GetSequence() == 0) request->SetSequence(options_.sequences->Next());
    pb::Header header;
    header.set_sort(request->GetSort());
    header.set_type(request->GetType());
    header.set_oseq(request->GetSequence());
    WriteFrame(header, request->GetContent());
}

// The frame goes out before the duplicate check, and WriteFrame can throw before any context
// exists. For a request already pending, the new listener is ignored and the first context's
// listener gets the outcome.
void VyxPbConnection::SendRequest(const std::shared_ptr<VyxPbRequest>& request,
                                  const std::shared_ptr<IVyxPbResponseListener>& listener) {
    SendMessage(request);
    for (const auto& context : pending_) {
        if (context->GetRequest() == request) return;
    }
    auto context = std::make_shared<RequestContext>(logger_.GetLoggerRoot(), logger_.GetName(),
                                                    *this, request, listener);
    context->ArmTimeout();
    // Added after arming, so the context is pending only once its time-out is set.
    pending_.push_back(context);
}

void VyxPbConnection::SendResponse(const std::shared_ptr<VyxPbResponse>& response) {
    pb::Header header;
    header.set_sort(response->GetSort());
    header.set_type(response->GetType());
    // Receivers tell a response from other frames by the presence of rseq, as ReceiveOne does.
    header.SetExtension(pb::Response::rseq, response->GetRequestSequence());
    if (pb::Response_Code_IsValid(static_cast<int>(response->GetCode()))) {
        header.SetExtension(pb::Response::code,
                            static_cast<pb::Response::Code>(response->GetCode()));
    } else {
        // A code the schema does not list goes out as its number.
        header.mutable_unknown_fields()->AddVarint(101, response->GetCode());
    }
    // Always set, even when the description is empty.
    header.SetExtension(pb::Response::description, response->GetDescription());
    if (response->HasRetryAfter()) {
        header.SetExtension(pb::Response::retry_after, response->GetRetryAfter());
    }
    WriteFrame(header, response->GetContent());
}

// Works in two phases. First the length prefix and header are read and parsed, then the call waits
// until the whole content is buffered. For example, prefix bytes 0x00 0x10 give a 16-byte header,
// and nothing is consumed until 18 bytes are available.
bool VyxPbConnection::ReceiveOne(SocketConnectionListener& socketListener) {
    if (!socketListener.pendingHeader) {
        if (transport_->GetAvailableSize() < 2) return false;
        unsigned char lengthBytes[2];
        // Peek leaves the prefix in place, so an incomplete header is re-read from the same bytes
        // on the next call.
        transport_->Peek(lengthBytes, 2);
        const std::size_t length = (static_cast<std::size_t>(lengthBytes[0]) << 8) | lengthBytes[1];
        if (length > kMaxFrameHeaderSize) {
            // Refused at once: waiting for the bytes would only buffer them.
            logger_.Warning("Refusing a frame header of %lu bytes; closing the connection",
                            static_cast<unsigned long>(length));
            transport_->Close();
            return false;
        }
        if (transport_->GetAvailableSize() < length + 2) return false;
        transport_->Skip(2);
        std::string bytes;
        transport_->Read(bytes, length);
        auto header = std::make_shared<pb::Header>();
        if (!header->ParseFromString(bytes)) {
            logger_.Warning("Failed to parse an incoming frame header; closing the connection");
            transport_->Close();
            return false;
        }
        // The content cap is checked as soon as the header is known, before any content is waited
        // for.
        if (header->size() > kMaxFrameContentSize) {
            logger_.Warning("Refusing a frame content of %u bytes; closing the connection",
                            header->size());
            transport_->Close();
            return false;
        }
        logger_.Debug("Incoming header: oseq=%u, sort=%u, type=%u, size=%u", header->oseq(),
                      header->sort(), header->type(), header->size());
        // Kept so the next call goes straight to waiting for content.
        socketListener.pendingHeader = header;
    }
    const pb::Header& header = *socketListener.pendingHeader;
    const std::size_t available = transport_->GetAvailableSize();
    if (available < header.size()) {
        logger_.Debug("Incoming data size is %u while expecting %u bytes of content; aborting",
                      static_cast<unsigned>(available), header.size());
        return false;
    }
    std::shared_ptr<pb::Header> kept = std::move(socketListener.pendingHeader);
    // Cleared before the content is read and any listener runs, so the next call starts on a new
    // frame header.
    socketListener.pendingHeader.reset();

    if (kept->HasExtension(pb::Response::rseq)) {
        const std::uint32_t rseq = kept->GetExtension(pb::Response::rseq);
        logger_.Debug("Identified Incoming message as a response: rseq=%u", rseq);
        auto response = std::make_shared<VyxPbResponse>();
        response->SetSort(kept->sort());
        response->SetType(kept->type());
        response->SetRequestSequence(rseq);
        response->SetCode(ReadResponseCode(*kept));
        response->SetDescription(kept->GetExtension(pb::Response::description));
        if (kept->HasExtension(pb::Response::retry_after)) {
            response->SetRetryAfter(kept->GetExtension(pb::Response::retry_after));
        }
        // With a size of 0 there is nothing to read, because the frame has no content bytes.
        if (kept->size() != 0) transport_->Read(response->GetContent(), kept->size());
        OnResponseReceived(response);
        return true;
    }
    logger_.Debug("Identified incoming message as either a request or an ad-hoc message");
    auto message = std::make_shared<VyxPbMessage>();
    message->SetSort(kept->sort());
    message->SetType(kept->type());
    // An absent oseq and an oseq of 0 both leave the message unsequenced, like an ad-hoc message.
    if (kept->has_oseq() && kept->oseq() != 0) message->SetSequence(kept->oseq());
    if (kept->size() != 0) transport_->Read(message->GetContent(), kept->size());
    if (const auto& listener = socketListener.GetMessageListener()) {
        listener->OnMessage(message);
    } else {
        logger_.Debug("Dropping an incoming message: no message listener (sort=%u, type=%u)",
                      message->GetSort(), message->GetType());
    }
    return true;
}

// Matches only the first pending context with that sequence. A response that matches nothing, such
// as one to a forgotten request, is dropped without a log.
void VyxPbConnection::OnResponseReceived(const std::shared_ptr<VyxPbResponse>& response) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if ((*it)->GetRequest()->GetSequence() != response->GetRequestSequence()) continue;
        // The copy keeps the context alive across RemoveContext, which erases the list's
        // reference.
        std::shared_ptr<RequestContext> context = *it;
        answeredRequest_ = true;
        if (context->OnResponse(response)) RemoveContext(context.get());
        // Returns at once because removal may have invalidated the iterator.
        return;
    }
}

// Matches by request object, not by sequence. The removed context's destructor cancels its
// time-out or resend.
void VyxPbConnection::ForgetRequest(const std::shared_ptr<VyxPbRequest>& request) {
    pending_.remove_if([&request](const auto& entry) { return entry->GetRequest() == request; });
}

void VyxPbConnection::RemoveContext(RequestContext* context) {
    pending_.remove_if([context](const auto& entry) { return entry.get() == context; });
}

void VyxPbConnection::OnTransportClosed() {
    // Requests handed over while this walk runs land in a fresh list: a
    // listener that resends from OnFailure is not failed again by the same
    // close, so one close never uses up a request's whole retry budget.
    std::list<std::shared_ptr<RequestContext>> failing;
    failing.swap(pending_);
    for (const auto& context : failing) {
        // The contexts are destroyed with the local list when this returns, which cancels their
        // tasks.
        context->GetListener()->OnFailure(context->GetRequest());
    }
}

}  // namespace vyx

// libFuzzer target for the framed connection's receive side: the step that
// splits the byte stream from a peer into frames (length, header, content) and
// turns each into a message or a response. The input is a mode byte followed by
// the stream, which arrives in chunks of varying size with the manual clock
// moving between them, so that time-outs and resends run in between.
//
// Beyond "no crash, no hang, no sanitizer report", after every chunk the
// connection must agree with a plain reference reading of the same stream:
// it has consumed exactly the bytes of the complete frames and of the header of
// an unfinished one (so nothing whole is left waiting and nothing is buffered
// beyond one unfinished frame's content), it has
// closed exactly when the reference meets a refused frame, and it has handed
// on exactly the reference's requests and ad-hoc messages, with their content.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <google/protobuf/stubs/logging.h>

#include "VyxUtils/Source/Logging/ILoggerRoot.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "VyxUtils/Source/processing/Scheduler.h"
#include "ZentraPeer/Source/Transport/Transport.h"
#include "ZentraPeer/Source/Transport/VyxPbConnection.h"
#include "ZentraPeer/Source/Transport/VyxPbMessages.h"

namespace {

namespace pb = vyx::protocols::pb;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Drops every record: the connection logs a line per frame.
class NullLoggerRoot : public vyx::ILoggerRoot {
public:
    void Log(vyx::IContextLogger*, vyx::LogLevel, const std::string&, const std::string&) override {
    }
    void WriteRaw(vyx::IContextLogger*, const std::string&) override {}
    void Register(vyx::IContextLogger*) override {}
    void Unregister(vyx::IContextLogger*) override {}
    std::shared_ptr<vyx::IScopedLoggerRoot> CreateScopedRoot(const std::string&) override {
        return nullptr;
    }
    vyx::LoggerOutputSet GetOutputs() const override { return {}; }
    const std::string& GetName() const override { return name_; }
    const std::string& GetInstanceId() const override { return name_; }
    bool IsLevelEnabled(vyx::LogLevel) const override { return false; }

private:
    std::string name_ = "fuzz";
};

// Stands in for the TCP connection: the fuzzer fills its input; a close is
// reported in the next pass, as the connection manager does.
class FuzzTransport : public vyx::AbstractTransport {
public:
    explicit FuzzTransport(const std::shared_ptr<vyx::ILoggerRoot>& root)
        : AbstractTransport("FuzzTransport", root) {}

    using AbstractTransport::Send;
    void Send(const void*, std::size_t size) override {
        ++sends;
        sentBytes += size;
    }
    void Close() override { closed = true; }

    void Deliver(const std::uint8_t* data, std::size_t size) {
        auto space = GetInputBuffer().prepare(size);
        boost::asio::buffer_copy(space, boost::asio::buffer(data, size));
        GetInputBuffer().commit(size);
        if (auto listener = GetListener()) listener->OnDataReceived();
    }

    bool closed = false;
    std::size_t sends = 0;
    std::size_t sentBytes = 0;
};

struct Received {
    std::uint32_t sort, type, sequence;
    std::string content;
};

// Records what is handed on; answers requests when asked to, so that sending
// runs from inside the receive step as it does in a server.
class Messages : public vyx::IVyxPbMessageListener {
public:
    void OnMessage(const std::shared_ptr<vyx::VyxPbMessage>& message) override {
        received.push_back({message->GetSort(), message->GetType(), message->GetSequence(),
                            message->GetContent()});
        if (!answer) return;
        if (auto live = connection.lock()) {
            auto response = std::make_shared<vyx::VyxPbResponse>();
            response->SetSort(message->GetSort());
            response->SetType(message->GetType() + 1);
            response->SetRequestSequence(message->GetSequence());
            response->SetCode(200);
            live->SendResponse(response);
        }
    }

    std::vector<Received> received;
    bool answer = false;
    std::weak_ptr<vyx::VyxPbConnection> connection;
};

// Counts outcomes; a failed request is sent once more from inside the
// callback, as the self-managing connection does.
class Outcomes : public vyx::IVyxPbResponseListener {
public:
    void OnResponse(const std::shared_ptr<vyx::VyxPbRequest>&,
                    const std::shared_ptr<vyx::VyxPbResponse>&) override {
        ++responses;
    }
    void OnFailure(const std::shared_ptr<vyx::VyxPbRequest>& request) override {
        ++failures;
        if (resend && failures < 8) {
            if (auto live = connection.lock()) live->SendRequest(request, self.lock());
        }
    }

    int responses = 0;
    int failures = 0;
    bool resend = false;
    std::weak_ptr<vyx::VyxPbConnection> connection;
    std::weak_ptr<Outcomes> self;
};

// The reference reading of a stream: how far the complete frames (and the
// header of an unfinished one) reach, whether a refused frame comes first,
// and the non-response frames.
struct Reference {
    std::size_t consumed = 0;
    bool refused = false;
    std::vector<Received> messages;
    int responses = 0;
};

Reference ReadReference(const std::string& stream) {
    Reference result;
    std::size_t at = 0;
    for (;;) {
        if (stream.size() - at < 2) break;
        const std::size_t length = (static_cast<std::uint8_t>(stream[at]) << 8) |
                                   static_cast<std::uint8_t>(stream[at + 1]);
        if (length > vyx::kMaxFrameHeaderSize) {
            result.refused = true;
            break;
        }
        if (stream.size() - at < 2 + length) break;
        pb::Header header;
        if (!header.ParseFromArray(stream.data() + at + 2, static_cast<int>(length))) {
            result.refused = true;
            break;
        }
        if (header.size() > vyx::kMaxFrameContentSize) {
            result.refused = true;
            break;
        }
        if (stream.size() - at - 2 - length < header.size()) {
            // A whole header is taken from the input and kept until its
            // content has arrived.
            at += 2 + length;
            break;
        }
        const std::string content = stream.substr(at + 2 + length, header.size());
        if (header.HasExtension(pb::Response::rseq)) {
            ++result.responses;
        } else {
            const std::uint32_t sequence = header.has_oseq() ? header.oseq() : 0;
            result.messages.push_back({header.sort(), header.type(), sequence, content});
        }
        at += 2 + length + header.size();
    }
    result.consumed = at;
    return result;
}

bool Same(const Received& a, const Received& b) {
    return a.sort == b.sort && a.type == b.type && a.sequence == b.sequence &&
           a.content == b.content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        google::protobuf::SetLogHandler(nullptr);
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;

    vyx::ManualTimeProvider clock;
    vyx::ScopedTimeProvider installed(&clock);
    vyx::DataProcessorManager processors;
    vyx::Scheduler scheduler(&processors, &clock);
    auto root = std::make_shared<NullLoggerRoot>();
    auto transport = std::make_shared<FuzzTransport>(root);
    vyx::VyxPbConnection::Options options;
    options.ownsTimeouts = (mode & 1) != 0;
    auto connection =
        std::make_shared<vyx::VyxPbConnection>(root, scheduler, transport, std::move(options));
    auto messages = std::make_shared<Messages>();
    messages->answer = (mode & 4) != 0;
    messages->connection = connection;
    connection->Initialize((mode & 2) != 0 ? messages : nullptr);

    // Requests 1 to 3 wait for answers, so that responses in the stream can
    // match one.
    auto outcomes = std::make_shared<Outcomes>();
    outcomes->resend = (mode & 8) != 0;
    outcomes->connection = connection;
    outcomes->self = outcomes;
    for (int i = 0; i < 3; ++i) {
        auto request = std::make_shared<vyx::VyxPbRequest>();
        request->SetSort(1);
        request->SetType(3);
        connection->SendRequest(request, outcomes);
    }

    // Chunk sizes and clock steps from a small generator seeded by the mode,
    // so that one stream is tried with several splits.
    std::uint32_t state = 0x9e3779b9u ^ (static_cast<std::uint32_t>(mode) * 0x85ebca6bu);
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const std::string stream(reinterpret_cast<const char*>(data), size);
    std::size_t delivered = 0;
    while (delivered < size) {
        const std::size_t chunk = std::min<std::size_t>(size - delivered, 1 + next() % 48);
        transport->Deliver(data + delivered, chunk);
        delivered += chunk;

        const Reference reference = ReadReference(stream.substr(0, delivered));
        if (transport->closed != reference.refused) Fail("close decision differs");
        if (transport->closed) {
            // The manager reports the end in its next pass; every waiting
            // request fails then and nothing is waited for any more.
            if (auto listener = transport->GetListener()) listener->OnClosed();
            if (connection->GetPendingCount() != 0 && !outcomes->resend) {
                Fail("requests still pending after the close");
            }
            break;
        }
        if (delivered - transport->GetAvailableSize() != reference.consumed) {
            Fail("consumed bytes differ from the reference");
        }
        if (transport->GetAvailableSize() > 2 + vyx::kMaxFrameHeaderSize &&
            transport->GetAvailableSize() > vyx::kMaxFrameContentSize) {
            Fail("more than one unfinished frame buffered");
        }
        if ((mode & 2) != 0) {
            if (messages->received.size() != reference.messages.size()) {
                Fail("number of messages handed on differs");
            }
            for (std::size_t i = 0; i < reference.messages.size(); ++i) {
                if (!Same(messages->received[i], reference.messages[i])) Fail("message differs");
            }
        }
        clock.Advance(vyx::TimeInterval::FromSeconds(next() % 8));
        processors.ProcessData();
    }
    // At most one outcome per request and resend: never more outcomes than
    // the requests sent.
    if (outcomes->responses + outcomes->failures > 3 + (outcomes->resend ? 7 : 0)) {
        Fail("more outcomes than requests");
    }
    return 0;
}

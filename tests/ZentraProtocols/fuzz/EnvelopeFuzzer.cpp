// libFuzzer target for the parsers that take bytes from outside the process:
// the RakNet message envelope (all sixteen instances) and the framed
// connection's header and desktop-service content. Beyond "no crash, no
// sanitizer report", every accepted input must survive a round trip: what
// parsed once serialises, parses again and serialises to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "ZentraProtocols/Source/vyx_pb.pb.h"
#include "ZentraProtocols/Source/zentra_desktop_service.pb.h"

namespace {

namespace p2s = zentra::common::protocols::peer_to_server;
namespace p2p = zentra::common::protocols::peer_to_peer;
namespace conn = zentra::common::protocols::connection;
namespace ds = zentra::protocols::desktop_service;
namespace pb = vyx::protocols::pb;

// Writes the broken invariant to stderr and aborts, so libFuzzer records the input as a crash and
// saves it as a reproducer.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Rejected inputs are ignored. An accepted one must begin with this type's kId and kType bytes,
// and serialising it, parsing that output and serialising again must give identical bytes. The
// second output is compared with the first, not with the raw input, so inputs that parse but are
// not in the form the type writes still pass.
template <typename Envelope>
void CheckEnvelope(const std::uint8_t* data, std::uint32_t length) {
    Envelope envelope;
    if (!envelope.Deserialize(data, length)) {
        return;
    }
    // The length test comes first so that data[0] and data[1] are read only when both bytes exist.
    if (length < 2 || data[0] != Envelope::kId || data[1] != Envelope::kType) {
        Fail("envelope accepted a payload with other identifier or type bytes");
    }
    std::string first;
    if (!envelope.Serialize(first)) Fail("serialise after a successful parse");
    Envelope again;
    if (!again.Deserialize(reinterpret_cast<const std::uint8_t*>(first.data()),
                           static_cast<std::uint32_t>(first.size()))) {
        Fail("envelope re-parse of its own output");
    }
    std::string second;
    if (!again.Serialize(second) || second != first) Fail("envelope round trip not stable");
}

template <typename T, typename Inspect>
void CheckBody(const std::uint8_t* data, std::size_t size, Inspect inspect) {
    // ParseFromArray takes an int size, so inputs larger than INT_MAX are skipped rather than
    // truncated.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return;
    T message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) {
        return;
    }
    // The inspect callback runs on the parsed message before any serialising, so its field reads
    // happen under the sanitizers on what the parser produced.
    inspect(message);
    std::string first;
    // A successful ParseFromArray means required fields are present, so the full SerializeToString
    // must succeed here.
    if (!message.SerializeToString(&first)) Fail("complete message failed to serialise");
    T again;
    if (!again.ParseFromString(first)) Fail("body re-parse of its own output");
    std::string second;
    if (!again.SerializePartialToString(&second) || second != first) {
        Fail("body round trip not stable");
    }
}

// Volatile, so each callback's computed value is stored and its field reads cannot be optimised
// away.
volatile std::uint64_t sink;

}  // namespace

// Parse failures for missing required fields are written to protobuf's own
// log; at thousands of inputs a second that log only slows the run down.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A null handler discards protobuf's log messages for the whole run.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Deserialize takes a 32-bit length. A larger input, for example 5,000,000,000 bytes, is
    // passed as 4,294,967,295, so the envelopes see only that prefix while CheckBody gets the full
    // size.
    const std::uint32_t length = size > std::numeric_limits<std::uint32_t>::max()
                                     ? std::numeric_limits<std::uint32_t>::max()
                                     : static_cast<std::uint32_t>(size);

    // Every envelope type sees the same bytes. Because of the identifier check, an input can only
    // be accepted by types whose kId and kType equal its first two bytes.
    CheckEnvelope<p2s::CreateLobbyRequestMessage>(data, length);
    CheckEnvelope<p2s::CreateLobbyResponseMessage>(data, length);
    CheckEnvelope<p2s::JoinLobbyRequestMessage>(data, length);
    CheckEnvelope<p2s::JoinLobbyResponseMessage>(data, length);
    CheckEnvelope<p2s::LobbyEnteredNotificationMessage>(data, length);
    CheckEnvelope<p2s::MemberJoinedNotificationMessage>(data, length);
    CheckEnvelope<p2s::MemberLeftNotificationMessage>(data, length);
    CheckEnvelope<p2s::NewLobbyOwnerVoteMessage>(data, length);
    CheckEnvelope<p2s::NewLobbyOwnerNotificationMessage>(data, length);
    CheckEnvelope<p2s::PeerConnectionStateChangeReportMessage>(data, length);
    CheckEnvelope<p2p::LobbyPropertiesNotificationMessage>(data, length);
    CheckEnvelope<p2p::LobbyMemberPropertiesNotificationMessage>(data, length);
    CheckEnvelope<p2p::CustomPacketMessage>(data, length);
    CheckEnvelope<p2p::LobbyMessageMessage>(data, length);
    CheckEnvelope<conn::PingMessage>(data, length);
    CheckEnvelope<conn::PongMessage>(data, length);

    // The framed connection parses a header, then the content it announces.
    CheckBody<pb::Header>(data, size, [](const pb::Header& header) {
        // Adding the values together puts every accessor's result to use. Unsigned overflow in the
        // sum only wraps around.
        std::uint64_t mix = header.sort() + header.type() + header.size() + header.oseq();
        // GetExtension returns the default for an absent extension, so these reads run on every
        // accepted header.
        mix += header.GetExtension(pb::Response::rseq);
        mix += static_cast<std::uint64_t>(header.GetExtension(pb::Response::code));
        mix += header.GetExtension(pb::Response::description).size();
        mix += header.GetExtension(pb::Response::retry_after);
        if (header.HasExtension(pb::Response::code) &&
            !pb::Response::Code_IsValid(header.GetExtension(pb::Response::code))) {
            Fail("header kept a response code that its enum does not list");
        }
        sink = mix;
    });
    CheckBody<ds::AuthInfoResponse>(data, size, [](const ds::AuthInfoResponse& message) {
        // This check also runs when environment_type is unset, so the field's default must itself
        // be a listed value.
        if (!ds::EnvironmentType_IsValid(message.environment_type())) {
            Fail("auth info kept an environment type that its enum does not list");
        }
        sink = message.refresh_token().size();
    });
    return 0;
}

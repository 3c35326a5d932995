// Byte-exact encodings of the wire schemas and the RakNet envelope, checked in
// both directions, and the payloads that must be refused.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "ZentraProtocols/Source/vyx_pb.pb.h"
#include "ZentraProtocols/Source/zentra_desktop_service.pb.h"

namespace {

namespace p2s = zentra::common::protocols::peer_to_server;
namespace p2p = zentra::common::protocols::peer_to_peer;
namespace conn = zentra::common::protocols::connection;
namespace ds = zentra::protocols::desktop_service;
namespace pb = vyx::protocols::pb;
using zentra::common::protocols::Message;

using Bytes = std::vector<std::uint8_t>;

// Protobuf parses from and serializes to std::string, while the expected encodings are byte
// vectors. This copies each byte unchanged, embedded zero bytes included.
std::string ToString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
// The reverse copy, so serialized output can be compared with an expected vector.
Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The ZentraID type sits in the top byte, so as a little-endian fixed64 kLobby5 is written 05 00
// 00 00 00 00 00 01, the pattern after each 0x09 lobby_id tag below.
constexpr std::uint64_t kLobby5 = (std::uint64_t{1} << 56) | 5;  // ZentraID type 1, id 5
// Likewise kUser9 is written 09 00 00 00 00 00 00 02, seen after the 0x11 user_id tags.
constexpr std::uint64_t kUser9 = (std::uint64_t{2} << 56) | 9;   // ZentraID type 2, id 9

// One known encoding: encode() must give `bytes`, and decode(bytes) must accept
// them, show the expected fields and encode back to the same bytes.
struct WireCase {
    // Also used as the test name suffix, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    std::string name;
    // Expected encoding. For envelope cases the first byte is the protocol identifier (0x87, 0x88
    // or 0x89) and the second is the message type; the protobuf body follows.
    Bytes bytes;
    // Builds a message from scratch and returns its serialization. A failed Serialize is flagged
    // without aborting, so the string is still returned and the byte comparison reports as well.
    std::function<std::string()> encode;
    // Parses the given bytes, runs the field checks and re-serializes. An ASSERT failure returns
    // from this callback only.
    std::function<void(const Bytes&)> decode;
};

// GoogleTest calls this overload to print a parameter in failure messages, so a case shows as its
// name and length rather than its std::function members.
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << c.name << " (" << c.bytes.size() << " bytes)";
}

// A case for a whole envelope (identifier, type, body).
template <typename Envelope>
WireCase EnvelopeCase(std::string name, Bytes bytes,
                      std::function<void(typename Envelope::MessageType&)> fill,
                      std::function<void(const typename Envelope::MessageType&)> check) {
    // fill and check get the message inside the envelope through GetMessage. They deal with
    // protobuf fields only, while the envelope adds the identifier and type bytes.
    WireCase c;
    c.name = std::move(name);
    c.bytes = std::move(bytes);
    // fill is captured by value, so the lambda stays usable after EnvelopeCase returns and the
    // case is copied into the vector.
    c.encode = [fill] {
        Envelope envelope;
        fill(envelope.GetMessage());
        std::string out;
        EXPECT_TRUE(envelope.Serialize(out));
        return out;
    };
    c.decode = [check](const Bytes& in) {
        Envelope envelope;
        // Deserialize takes a raw pointer and a 32-bit length. Every vector here is a few dozen
        // bytes, so the cast loses nothing.
        ASSERT_TRUE(envelope.Deserialize(in.data(), static_cast<std::uint32_t>(in.size())));
        check(envelope.GetMessage());
        std::string again;
        // Comparing the re-serialized bytes with the input shows that nothing read was dropped or
        // reordered on the way back out. Fields are written in field-number order, so each
        // expected vector has to be in that order too.
        ASSERT_TRUE(envelope.Serialize(again));
        EXPECT_EQ(ToBytes(again), in);
    };
    return c;
}

// A case for a bare message body (the framed connection's headers and
// contents, and bodies that the envelope cases do not show on their own).
template <typename T>
WireCase BodyCase(std::string name, Bytes bytes, std::function<void(T&)> fill,
                  std::function<void(const T&)> check) {
    // T is the protobuf message itself. No envelope bytes are added, so the expected bytes start
    // at the first field tag.
    WireCase c;
    c.name = std::move(name);
    c.bytes = std::move(bytes);
    c.encode = [fill] {
        T message;
        fill(message);
        std::string out;
        // SerializePartialToString skips the required-field check, so encode writes whatever fill
        // set. ParseFromString in decode does check required fields, which the rejected header and
        // auth cases below rely on.
        EXPECT_TRUE(message.SerializePartialToString(&out));
        return out;
    };
    c.decode = [check](const Bytes& in) {
        T message;
        ASSERT_TRUE(message.ParseFromString(ToString(in)));
        check(message);
        std::string again;
        ASSERT_TRUE(message.SerializePartialToString(&again));
        EXPECT_EQ(ToBytes(again), in);
    };
    return c;
}

std::vector<WireCase> KnownEncodings() {
    // Tags in these bodies are (field number << 3) | wire type. For example, 0x08 is field 1
    // varint, 0x09 is field 1 fixed64, 0x10 is field 2 varint, 0x11 is field 2 fixed64, and 0x0a,
    // 0x12 and 0x1a are fields 1, 2 and 3 length-delimited.
    std::vector<WireCase> cases;

    // --- connection (137) ---
    cases.push_back(EnvelopeCase<conn::PingMessage>(
        "PingEnvelope5", {0x89, 0x01, 0x08, 0x05}, [](conn::Ping& m) { m.set_ping_time(5); },
        [](const conn::Ping& m) { EXPECT_EQ(m.ping_time(), 5u); }));
    // A ping_time of zero is still written as 08 00 and reads back as present. The field keeps
    // explicit presence rather than being skipped at its default.
    cases.push_back(EnvelopeCase<conn::PingMessage>(
        "PingEnvelope0", {0x89, 0x01, 0x08, 0x00}, [](conn::Ping& m) { m.set_ping_time(0); },
        [](const conn::Ping& m) {
            EXPECT_TRUE(m.has_ping_time());
            EXPECT_EQ(m.ping_time(), 0u);
        }));
    // 300 = 2 × 128 + 44. The low seven bits, 44 (0x2c), with the continuation bit set give 0xac,
    // and the remaining 300 >> 7 = 2 gives 0x02.
    cases.push_back(EnvelopeCase<conn::PingMessage>(
        "PingEnvelope300", {0x89, 0x01, 0x08, 0xac, 0x02},
        [](conn::Ping& m) { m.set_ping_time(300); },
        [](const conn::Ping& m) { EXPECT_EQ(m.ping_time(), 300u); }));
    // 4294967295 takes four full 7-bit groups (0xff each, continuation set) and a last group of
    // 0x0f: five bytes, the longest varint a 32-bit value can need.
    cases.push_back(EnvelopeCase<conn::PongMessage>(
        "PongEnvelopeMaxTime", {0x89, 0x02, 0x08, 0xff, 0xff, 0xff, 0xff, 0x0f},
        [](conn::Pong& m) { m.set_ping_time(4294967295u); },
        [](const conn::Pong& m) { EXPECT_EQ(m.ping_time(), 4294967295u); }));

    // --- peer-to-server (135) ---
    cases.push_back(EnvelopeCase<p2s::CreateLobbyRequestMessage>(
        "CreateLobbyRequest",
        {0x87, 0x01, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03},
        [](p2s::CreateLobbyRequest& m) {
            // The body is the 9-byte fixed64 field 1 followed by 10 03 for nat_type. Dropping
            // nat_type is refused below as CreateLobbyRequestWithoutNatType.
            m.set_lobby_id(kLobby5);
            m.set_nat_type(3);
        },
        [](const p2s::CreateLobbyRequest& m) {
            EXPECT_EQ(m.lobby_id(), kLobby5);
            EXPECT_EQ(m.nat_type(), 3u);
        }));
    // Same layout as the request, with success true written as 10 01. The type byte 0x02 is what
    // separates it from the request.
    cases.push_back(EnvelopeCase<p2s::CreateLobbyResponseMessage>(
        "CreateLobbyResponse",
        {0x87, 0x02, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x01},
        [](p2s::CreateLobbyResponse& m) {
            m.set_lobby_id(kLobby5);
            m.set_success(true);
        },
        [](const p2s::CreateLobbyResponse& m) {
            EXPECT_EQ(m.lobby_id(), kLobby5);
            EXPECT_TRUE(m.success());
        }));
    // Both member lists are repeated and empty here, so they write no bytes. The encoding matches
    // CreateLobbyResponse apart from the type byte 0x04.
    cases.push_back(EnvelopeCase<p2s::JoinLobbyResponseMessage>(
        "JoinLobbyResponseSuccessNoMembers",
        {0x87, 0x04, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x01},
        [](p2s::JoinLobbyResponse& m) {
            m.set_lobby_id(kLobby5);
            m.set_success(true);
        },
        [](const p2s::JoinLobbyResponse& m) {
            EXPECT_TRUE(m.success());
            EXPECT_EQ(m.zentra_member_infos_size(), 0);
            EXPECT_EQ(m.joining_zentra_member_infos_size(), 0);
        }));
    // Each member info is 20 bytes (two 9-byte fixed64 fields plus the 2-byte nat_type), hence the
    // 0x14 lengths. The two repeated fields are field 3 (tag 0x1a) and field 4 (tag 0x22).
    cases.push_back(EnvelopeCase<p2s::JoinLobbyResponseMessage>(
        "JoinLobbyResponseWithMembers",
        {0x87, 0x04,                                            //
         0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  // lobby_id
         0x10, 0x01,                                            // success
         0x1a, 0x14,                                            // member infos[0]
         0x09, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //   member_id 7
         0x11, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  //   user_id
         0x18, 0x01,                                            //   nat_type 1
         0x22, 0x14,                                            // joining infos[0]
         0x09, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  //   no member
         0x11, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  //   user_id
         0x18, 0x04},                                           //   nat_type 4
        [](p2s::JoinLobbyResponse& m) {
            m.set_lobby_id(kLobby5);
            m.set_success(true);
            auto* member = m.add_zentra_member_infos();
            member->set_member_id(7);
            member->set_user_id(kUser9);
            member->set_nat_type(1);
            auto* joining = m.add_joining_zentra_member_infos();
            // An all-ones member_id is written as eight 0xff bytes. As fixed64 it stays at 8
            // bytes, where a varint would take 10.
            joining->set_member_id(~std::uint64_t{0});
            joining->set_user_id(kUser9);
            joining->set_nat_type(4);
        },
        [](const p2s::JoinLobbyResponse& m) {
            ASSERT_EQ(m.zentra_member_infos_size(), 1);
            EXPECT_EQ(m.zentra_member_infos(0).member_id(), 7u);
            EXPECT_EQ(m.zentra_member_infos(0).user_id(), kUser9);
            EXPECT_EQ(m.zentra_member_infos(0).nat_type(), 1u);
            ASSERT_EQ(m.joining_zentra_member_infos_size(), 1);
            EXPECT_EQ(m.joining_zentra_member_infos(0).member_id(), ~std::uint64_t{0});
            EXPECT_EQ(m.joining_zentra_member_infos(0).nat_type(), 4u);
        }));
    // Vote and member-left share one layout; only the type byte tells them apart.
    cases.push_back(EnvelopeCase<p2s::NewLobbyOwnerVoteMessage>(
        "NewLobbyOwnerVote", {0x87, 0x08, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
                              0x11, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        [](p2s::NewLobbyOwnerVote& m) {
            m.set_lobby_id(kLobby5);
            // member_id is field 2 fixed64 (tag 0x11), so 7 still takes eight bytes.
            m.set_member_id(7);
        },
        [](const p2s::NewLobbyOwnerVote& m) { EXPECT_EQ(m.member_id(), 7u); }));
    cases.push_back(EnvelopeCase<p2s::MemberLeftNotificationMessage>(
        "MemberLeftNotification",
        {0x87, 0x07, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
         0x11, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        [](p2s::MemberLeftNotification& m) {
            m.set_lobby_id(kLobby5);
            m.set_member_id(7);
        },
        [](const p2s::MemberLeftNotification& m) { EXPECT_EQ(m.member_id(), 7u); }));
    // state_change is field 3 varint, and LOST is written 02. A number the enum does not list is
    // refused below as StateChangeNotListed.
    cases.push_back(EnvelopeCase<p2s::PeerConnectionStateChangeReportMessage>(
        "PeerConnectionStateReportLost",
        {0x87, 0x0a, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
         0x11, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x02},
        [](p2s::PeerConnectionStateChangeReport& m) {
            m.set_lobby_id(kLobby5);
            m.set_member_id(7);
            m.set_state_change(p2s::PeerConnectionStateChangeReport::LOST);
        },
        [](const p2s::PeerConnectionStateChangeReport& m) {
            EXPECT_EQ(m.state_change(), p2s::PeerConnectionStateChangeReport::LOST);
        }));

    // --- peer-to-peer (136) ---
    cases.push_back(EnvelopeCase<p2p::LobbyMemberPropertiesNotificationMessage>(
        "EmptyMemberProperties", {0x88, 0x02}, [](p2p::LobbyMemberPropertiesNotification&) {},
        [](const p2p::LobbyMemberPropertiesNotification& m) {
            // An envelope with no body bytes parses, so nothing in this notification is required,
            // and an empty property list writes nothing after the two envelope bytes.
            EXPECT_EQ(m.properties_size(), 0);
        }));
    cases.push_back(EnvelopeCase<p2p::LobbyMemberPropertiesNotificationMessage>(
        "MemberPropertiesOneEntry", {0x88, 0x02, 0x1a, 0x06, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x62},
        [](p2p::LobbyMemberPropertiesNotification& m) {
            // Each entry is a nested Property under field 3: 1a 06, then name 0a 01 61 and value
            // 12 01 62.
            auto* property = m.add_properties();
            property->set_name("a");
            property->set_value("b");
        },
        [](const p2p::LobbyMemberPropertiesNotification& m) {
            ASSERT_EQ(m.properties_size(), 1);
            EXPECT_EQ(m.properties(0).name(), "a");
            EXPECT_EQ(m.properties(0).value(), "b");
        }));
    // Here the entries are field 2 and member_max_count is field 3 varint (18 02). Only
    // member_max_count is required, so the list may be empty.
    cases.push_back(EnvelopeCase<p2p::LobbyPropertiesNotificationMessage>(
        "LobbyPropertiesNoEntries", {0x88, 0x01, 0x18, 0x02},
        [](p2p::LobbyPropertiesNotification& m) { m.set_member_max_count(2); },
        [](const p2p::LobbyPropertiesNotification& m) {
            EXPECT_EQ(m.properties_size(), 0);
            EXPECT_EQ(m.member_max_count(), 2u);
        }));
    // Entries keep their order and a name may repeat.
    cases.push_back(EnvelopeCase<p2p::LobbyPropertiesNotificationMessage>(
        "LobbyPropertiesOrderAndRepeatedName",
        {0x88, 0x01,                                      //
         0x12, 0x06, 0x0a, 0x01, 0x6b, 0x12, 0x01, 0x32,  // k=2
         0x12, 0x06, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x31,  // a=1
         0x12, 0x06, 0x0a, 0x01, 0x6b, 0x12, 0x01, 0x33,  // k=3
         0x18, 0x02},
        [](p2p::LobbyPropertiesNotification& m) {
            // Entries are added in the order k, a, k, so the decoded order and both "k" entries
            // can be checked.
            for (auto [name, value] : {std::pair{"k", "2"}, {"a", "1"}, {"k", "3"}}) {
                auto* property = m.add_properties();
                property->set_name(name);
                property->set_value(value);
            }
            m.set_member_max_count(2);
        },
        [](const p2p::LobbyPropertiesNotification& m) {
            ASSERT_EQ(m.properties_size(), 3);
            EXPECT_EQ(m.properties(0).name() + m.properties(0).value(), "k2");
            EXPECT_EQ(m.properties(1).name() + m.properties(1).value(), "a1");
            EXPECT_EQ(m.properties(2).name() + m.properties(2).value(), "k3");
        }));
    // Both fields are set to their empty or zero values and are still written, as 0a 00 and 10 00.
    // The rejected cases below show that each of them is required.
    cases.push_back(EnvelopeCase<p2p::CustomPacketMessage>(
        "CustomPacketEmptyData", {0x88, 0x03, 0x0a, 0x00, 0x10, 0x00},
        [](p2p::CustomPacket& m) {
            m.set_data("");
            m.set_channel(0);
        },
        [](const p2p::CustomPacket& m) {
            EXPECT_TRUE(m.has_data());
            EXPECT_TRUE(m.has_channel());
            EXPECT_TRUE(m.data().empty());
        }));
    cases.push_back(EnvelopeCase<p2p::CustomPacketMessage>(
        "CustomPacketBinaryData",
        {0x88, 0x03, 0x0a, 0x08, 'r', 'o', 'l', 'l', 0x00, 0xff, 0x80, 0x00, 0x10, 0x01},
        [](p2p::CustomPacket& m) {
            // The length argument keeps the embedded zero bytes, which the C-string constructor
            // would cut at the first '\0'.
            m.set_data(std::string("roll\0\xff\x80\0", 8));
            m.set_channel(1);
        },
        [](const p2p::CustomPacket& m) {
            EXPECT_EQ(m.data(), std::string("roll\0\xff\x80\0", 8));
            EXPECT_EQ(m.channel(), 1u);
        }));
    // data is field 2 here (tag 0x12), not field 1 as in CustomPacket.
    cases.push_back(EnvelopeCase<p2p::LobbyMessageMessage>(
        "LobbyMessageWithZeroByte", {0x88, 0x04, 0x12, 0x03, 'h', 0x00, 'i'},
        [](p2p::LobbyMessage& m) { m.set_data(std::string("h\0i", 3)); },
        [](const p2p::LobbyMessage& m) { EXPECT_EQ(m.data(), std::string("h\0i", 3)); }));

    // --- framed header ---
    cases.push_back(BodyCase<pb::Header>(
        "RequestHeaderNoContent", {0x08, 0x01, 0x10, 0x03, 0x20, 0x01},
        [](pb::Header& h) {
            // Header fields are sort 1, type 2, size 3 and oseq 4. size is left unset here and so
            // writes no bytes.
            h.set_sort(1);
            h.set_type(3);
            h.set_oseq(1);
        },
        [](const pb::Header& h) {
            EXPECT_FALSE(h.has_size());
            EXPECT_EQ(h.oseq(), 1u);
            // rseq is an extension of Header scoped in Response. A request header carries none.
            EXPECT_FALSE(h.HasExtension(pb::Response::rseq));
        }));
    cases.push_back(BodyCase<pb::Header>(
        "RequestHeaderWithSize", {0x08, 0x01, 0x10, 0x03, 0x18, 0x0c, 0x20, 0x01},
        [](pb::Header& h) {
            h.set_oseq(1);  // set out of order: the encoding is still in number order
            h.set_size(12);
            h.set_type(3);
            h.set_sort(1);
        },
        [](const pb::Header& h) {
            EXPECT_EQ(h.size(), 12u);
            EXPECT_EQ(h.oseq(), 1u);
        }));
    // Extension tags take two varint bytes: a0 06 is (100 << 3) | 0, so rseq is field 100. a8 06
    // is field 101 for code, whose OK value is written c8 01, which is 200.
    cases.push_back(BodyCase<pb::Header>(
        "ResponseHeader",
        {0x08, 0x01, 0x10, 0x04, 0x18, 0x28, 0xa0, 0x06, 0x05, 0xa8, 0x06, 0xc8, 0x01},
        [](pb::Header& h) {
            // Extensions are set before the regular fields, yet the bytes put them after size,
            // because serialization follows field number rather than call order.
            h.SetExtension(pb::Response::code, pb::Response::OK);
            h.SetExtension(pb::Response::rseq, 5u);
            h.set_sort(1);
            h.set_type(4);
            h.set_size(40);
        },
        [](const pb::Header& h) {
            EXPECT_EQ(h.sort(), 1u);
            EXPECT_EQ(h.type(), 4u);
            EXPECT_EQ(h.size(), 40u);
            EXPECT_FALSE(h.has_oseq());
            EXPECT_TRUE(h.HasExtension(pb::Response::rseq));
            EXPECT_EQ(h.GetExtension(pb::Response::rseq), 5u);
            EXPECT_TRUE(h.HasExtension(pb::Response::code));
            EXPECT_EQ(h.GetExtension(pb::Response::code), pb::Response::OK);
        }));
    // b2 06 is field 102 length-delimited (description), and b8 06 is field 103 varint
    // (retry_after, with 30 written as 0x1e). UNAVAILABLE is the varint f7 03.
    cases.push_back(BodyCase<pb::Header>(
        "ResponseHeaderAllExtensions",
        {0x08, 0x01, 0x10, 0x04, 0xa0, 0x06, 0x09, 0xa8, 0x06, 0xf7, 0x03,  //
         0xb2, 0x06, 0x04, 'b',  'u',  's',  'y',  0xb8, 0x06, 0x1e},
        [](pb::Header& h) {
            h.set_sort(1);
            h.set_type(4);
            h.SetExtension(pb::Response::retry_after, 30u);
            h.SetExtension(pb::Response::description, "busy");
            h.SetExtension(pb::Response::code, pb::Response::UNAVAILABLE);
            h.SetExtension(pb::Response::rseq, 9u);
        },
        [](const pb::Header& h) {
            EXPECT_EQ(h.GetExtension(pb::Response::rseq), 9u);
            EXPECT_EQ(h.GetExtension(pb::Response::code), pb::Response::UNAVAILABLE);
            EXPECT_EQ(h.GetExtension(pb::Response::description), "busy");
            EXPECT_EQ(h.GetExtension(pb::Response::retry_after), 30u);
        }));

    // --- desktop service ---
    // environment_type goes out whenever it was set, even to its default.
    cases.push_back(BodyCase<ds::AuthInfoResponse>(
        "AuthInfoResponseProductionSet", {0x0a, 0x03, 't', 'o', 'k', 0x10, 0x00},
        [](ds::AuthInfoResponse& m) {
            // ENVIRONMENT_PRODUCTION is written 10 00. Even though it equals the default, setting
            // it marks the field present.
            m.set_environment_type(ds::ENVIRONMENT_PRODUCTION);
            m.set_refresh_token("tok");
        },
        [](const ds::AuthInfoResponse& m) {
            EXPECT_EQ(m.refresh_token(), "tok");
            EXPECT_TRUE(m.has_environment_type());
            EXPECT_EQ(m.environment_type(), ds::ENVIRONMENT_PRODUCTION);
        }));
    cases.push_back(BodyCase<ds::AuthInfoResponse>(
        "AuthInfoResponseTest", {0x0a, 0x01, 'r', 0x10, 0x01},
        [](ds::AuthInfoResponse& m) {
            m.set_refresh_token("r");
            // ENVIRONMENT_TEST is written 10 01, after the token as field order requires.
            m.set_environment_type(ds::ENVIRONMENT_TEST);
        },
        [](const ds::AuthInfoResponse& m) {
            EXPECT_EQ(m.environment_type(), ds::ENVIRONMENT_TEST);
        }));
    // An empty but set token still satisfies the required-field check. Leaving the token out
    // entirely is refused below as AuthInfoWithoutToken.
    cases.push_back(BodyCase<ds::AuthInfoResponse>(
        "AuthInfoResponseEmptyTokenNoEnvironment", {0x0a, 0x00},
        [](ds::AuthInfoResponse& m) { m.set_refresh_token(""); },
        [](const ds::AuthInfoResponse& m) {
            EXPECT_TRUE(m.has_refresh_token());
            EXPECT_TRUE(m.refresh_token().empty());
            EXPECT_FALSE(m.has_environment_type());
            EXPECT_EQ(m.environment_type(), ds::ENVIRONMENT_PRODUCTION);
        }));
    // A Property on its own has the same bytes as the nested entries in the notification cases,
    // without the outer tag and length.
    cases.push_back(BodyCase<p2p::Property>(
        "PropertyAB", {0x0a, 0x01, 0x61, 0x12, 0x01, 0x62},
        [](p2p::Property& m) {
            m.set_name("a");
            m.set_value("b");
        },
        [](const p2p::Property& m) {
            EXPECT_EQ(m.name(), "a");
            EXPECT_EQ(m.value(), "b");
        }));
    // Names and values are not checked for UTF-8.
    cases.push_back(BodyCase<p2p::Property>(
        "PropertyNotUtf8", {0x0a, 0x02, 0xff, 0xfe, 0x12, 0x02, 0xc3, 0x00},
        [](p2p::Property& m) {
            // 0xff and 0xfe never occur in UTF-8, and 0xc3 starts a two-byte sequence that 0x00
            // cannot finish.
            m.set_name("\xff\xfe");
            m.set_value(std::string("\xc3\0", 2));
        },
        [](const p2p::Property& m) {
            EXPECT_EQ(m.name(), "\xff\xfe");
            EXPECT_EQ(m.value(), std::string("\xc3\0", 2));
        }));
    return cases;
}

// Each WireCase from KnownEncodings becomes one instance of both tests below, named after the
// case.
class KnownEncodingTest : public testing::TestWithParam<WireCase> {};

TEST_P(KnownEncodingTest, EncodesToTheBytes) {
    // Encoding starts from a fresh message and is independent of decode, so a failure here points
    // at serialization alone.
    EXPECT_EQ(ToBytes(GetParam().encode()), GetParam().bytes);
}

TEST_P(KnownEncodingTest, DecodesFromTheBytes) {
    // decode holds its own expectations and re-encodes what it read, so a case passes only if the
    // bytes survive a full round trip.
    GetParam().decode(GetParam().bytes);
}

// KnownEncodings runs once, at registration. The callback turns each case's name into the test
// name suffix.
INSTANTIATE_TEST_SUITE_P(Protocols, KnownEncodingTest, testing::ValuesIn(KnownEncodings()),
                         [](const testing::TestParamInfo<WireCase>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Payloads that must be refused.

struct RejectCase {
    std::string name;
    Bytes bytes;
    // Returns the parser's verdict. Every case expects false.
    std::function<bool(const Bytes&)> parse;
};

// Same printing as for WireCase, so failures name the payload rather than the callback.
void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name << " (" << c.bytes.size() << " bytes)";
}

// Parses through the envelope type, so a wrong identifier, a wrong type or a bad body all end as a
// false result.
template <typename Envelope>
std::function<bool(const Bytes&)> ViaEnvelope() {
    return [](const Bytes& in) {
        Envelope envelope;
        return envelope.Deserialize(in.data(), static_cast<std::uint32_t>(in.size()));
    };
}

// Parses a bare protobuf message. ParseFromString fails both on malformed bytes and when required
// fields are unset after parsing.
template <typename T>
std::function<bool(const Bytes&)> ViaBody() {
    return [](const Bytes& in) {
        T message;
        return message.ParseFromString(ToString(in));
    };
}

// Empty and OneByte are shorter than the two envelope bytes. WrongIdentifier and WrongType send
// 135/2 and 136/3 to the 136/2 message, and PongBytesIntoPing sends a valid Pong to the Ping type.
// The missing-field cases stop just before a required field. Nested ones leave a field out of an
// entry; for example, JoinResponseIncompleteMember's entry 1a 02 18 01 holds only nat_type.
// StateChangeNotListed sends 18 07.
std::vector<RejectCase> RejectedPayloads() {
    using CreateReq = p2s::CreateLobbyRequestMessage;
    // Fault traces: 29 is field 5 fixed64 with only two of eight bytes. A lone 10 is a tag with no
    // value. ff ff ends with the continuation bit set. Eleven varint bytes exceed the ten-byte
    // limit. 1a 05 and 1a 07 claim more bytes than remain. 00 is field number 0, and 0f is wire
    // type 7. 0c ends a group for field 1 that never started, while 13 starts one for field 2 that
    // never closes. The header cases drop sort or type, or cut description after one of four
    // bytes.
    return {
        // Envelope bytes.
        {"Empty", {}, ViaEnvelope<conn::PingMessage>()},
        {"OneByte", {0x89}, ViaEnvelope<conn::PingMessage>()},
        {"WrongIdentifier",
         {0x87, 0x02},
         ViaEnvelope<p2p::LobbyMemberPropertiesNotificationMessage>()},
        {"WrongType", {0x88, 0x03}, ViaEnvelope<p2p::LobbyMemberPropertiesNotificationMessage>()},
        {"PongBytesIntoPing", {0x89, 0x02, 0x08, 0x05}, ViaEnvelope<conn::PingMessage>()},
        // Missing required fields.
        {"PingWithoutTime", {0x89, 0x01}, ViaEnvelope<conn::PingMessage>()},
        {"PongWithoutTime", {0x89, 0x02}, ViaEnvelope<conn::PongMessage>()},
        {"CreateLobbyRequestWithoutNatType",
         {0x87, 0x01, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         ViaEnvelope<CreateReq>()},
        {"CustomPacketWithoutChannel",
         {0x88, 0x03, 0x0a, 0x00},
         ViaEnvelope<p2p::CustomPacketMessage>()},
        {"CustomPacketWithoutData",
         {0x88, 0x03, 0x10, 0x00},
         ViaEnvelope<p2p::CustomPacketMessage>()},
        {"LobbyMessageWithoutData", {0x88, 0x04}, ViaEnvelope<p2p::LobbyMessageMessage>()},
        {"LobbyPropertiesWithoutMaxCount",
         {0x88, 0x01, 0x12, 0x06, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x62},
         ViaEnvelope<p2p::LobbyPropertiesNotificationMessage>()},
        // Incomplete nested messages.
        {"LobbyPropertiesEntryWithoutValue",
         {0x88, 0x01, 0x12, 0x03, 0x0a, 0x01, 0x61, 0x18, 0x02},
         ViaEnvelope<p2p::LobbyPropertiesNotificationMessage>()},
        {"MemberPropertiesEntryWithoutName",
         {0x88, 0x02, 0x1a, 0x03, 0x12, 0x01, 0x62},
         ViaEnvelope<p2p::LobbyMemberPropertiesNotificationMessage>()},
        {"MemberJoinedInfoWithoutNatType",
         {0x87, 0x06, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
          0x12, 0x12,                                                        //
          0x09, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              //
          0x11, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02},
         ViaEnvelope<p2s::MemberJoinedNotificationMessage>()},
        {"MemberJoinedWithoutInfo",
         {0x87, 0x06, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         ViaEnvelope<p2s::MemberJoinedNotificationMessage>()},
        {"JoinResponseIncompleteMember",
         {0x87, 0x04, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x01,  //
          0x1a, 0x02, 0x18, 0x01},
         ViaEnvelope<p2s::JoinLobbyResponseMessage>()},
        {"JoinResponseIncompleteJoiningMember",
         {0x87, 0x04, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x01,  //
          0x22, 0x02, 0x18, 0x01},
         ViaEnvelope<p2s::JoinLobbyResponseMessage>()},
        // An enum number that its enum does not list leaves a required field unset.
        {"StateChangeNotListed",
         {0x87, 0x0a, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
          0x11, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x07},
         ViaEnvelope<p2s::PeerConnectionStateChangeReportMessage>()},
        // Malformed or cut bodies. Each one is complete up to the fault, so only
        // the fault itself can make the parse fail.
        {"CutInsideFixed64",
         {0x87, 0x01, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x03,  //
          0x29, 0x01, 0x02},
         ViaEnvelope<CreateReq>()},
        {"TagWithoutValue", {0x89, 0x01, 0x08, 0x05, 0x10}, ViaEnvelope<conn::PingMessage>()},
        {"UnterminatedVarint",
         {0x89, 0x01, 0x08, 0x05, 0x10, 0xff, 0xff},
         ViaEnvelope<conn::PingMessage>()},
        {"OverlongVarint",
         {0x89, 0x01, 0x08, 0x05, 0x10, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
          0x01},
         ViaEnvelope<conn::PingMessage>()},
        {"LengthPastEnd",
         {0x88, 0x04, 0x12, 0x01, 0x61, 0x1a, 0x05, 0x61},
         ViaEnvelope<p2p::LobbyMessageMessage>()},
        {"NestedLengthPastEnd",
         {0x88, 0x02, 0x1a, 0x07, 0x0a, 0x01, 0x61, 0x12, 0x01, 0x62},
         ViaEnvelope<p2p::LobbyMemberPropertiesNotificationMessage>()},
        {"FieldNumberZero", {0x89, 0x01, 0x08, 0x05, 0x00}, ViaEnvelope<conn::PingMessage>()},
        {"InvalidWireType", {0x89, 0x01, 0x08, 0x05, 0x0f}, ViaEnvelope<conn::PingMessage>()},
        {"StrayEndGroup", {0x89, 0x01, 0x08, 0x05, 0x0c}, ViaEnvelope<conn::PingMessage>()},
        {"UnclosedGroup",
         {0x89, 0x01, 0x08, 0x05, 0x13, 0x08, 0x01},
         ViaEnvelope<conn::PingMessage>()},
        // Framed headers and desktop-service content.
        {"HeaderWithoutSort", {0x10, 0x03, 0x20, 0x01}, ViaBody<pb::Header>()},
        {"HeaderWithoutType", {0x08, 0x01, 0x20, 0x01}, ViaBody<pb::Header>()},
        {"ResponseHeaderWithoutType", {0x08, 0x01, 0xa0, 0x06, 0x05}, ViaBody<pb::Header>()},
        {"HeaderCutInsideExtension",
         {0x08, 0x01, 0x10, 0x04, 0xb2, 0x06, 0x04, 'b'},
         ViaBody<pb::Header>()},
        {"AuthInfoWithoutToken", {0x10, 0x01}, ViaBody<ds::AuthInfoResponse>()},
    };
}

class RejectedPayloadTest : public testing::TestWithParam<RejectCase> {};

// Only the boolean result is checked, so any failure inside Deserialize or ParseFromString counts
// as long as it returns false.
TEST_P(RejectedPayloadTest, FailsToParse) {
    EXPECT_FALSE(GetParam().parse(GetParam().bytes));
}

// Named after each case, like the known encodings, so names must be unique here too.
INSTANTIATE_TEST_SUITE_P(Protocols, RejectedPayloadTest, testing::ValuesIn(RejectedPayloads()),
                         [](const testing::TestParamInfo<RejectCase>& info) {
                             return info.param.name;
                         });

}  // namespace

// Behaviour of the envelope and the schemas beyond fixed byte vectors: output
// replacement, clearing before a parse, unknown fields and enum values,
// repeated occurrences, extension defaults and registration.

#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "ZentraProtocols/Source/SchemaRegistration.h"
#include "ZentraProtocols/Source/vyx_pb.pb.h"
#include "ZentraProtocols/Source/zentra_desktop_service.pb.h"

namespace {

namespace p2s = zentra::common::protocols::peer_to_server;
namespace p2p = zentra::common::protocols::peer_to_peer;
namespace conn = zentra::common::protocols::connection;
namespace ds = zentra::protocols::desktop_service;
namespace pb = vyx::protocols::pb;

using Bytes = std::vector<std::uint8_t>;
// Copies the bytes unchanged, without any encoding step. AsText does the reverse, so the two
// round-trip exactly.
Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Narrows the length to the 32-bit size that the envelope's Deserialize takes. The test buffers
// are far below that limit.
template <typename Envelope>
bool Deserialize(Envelope& envelope, const Bytes& bytes) {
    return envelope.Deserialize(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(ProtocolsEnvelope, ConstructorSetsBytesAndAnEmptyMessage) {
    p2p::CustomPacketMessage envelope;
    // A freshly constructed envelope already carries its fixed message id and type, and no message
    // field is set.
    EXPECT_EQ(envelope.GetMessageId(), 136);
    EXPECT_EQ(envelope.GetMessageType(), 3);
    EXPECT_FALSE(envelope.GetMessage().has_data());
    EXPECT_FALSE(envelope.GetMessage().has_channel());
}

TEST(ProtocolsEnvelope, SerializeReplacesWhatTheOutputHeld) {
    conn::PingMessage envelope;
    envelope.GetMessage().set_ping_time(5);
    std::string out = "stale bytes that must go";
    // Serialize replaces the contents of `out` instead of appending to them. The expected bytes
    // contain none of the stale text.
    ASSERT_TRUE(envelope.Serialize(out));
    EXPECT_EQ(AsBytes(out), (Bytes{0x89, 0x01, 0x08, 0x05}));
}

TEST(ProtocolsEnvelope, SerializeSendsAnIncompleteMessageThatTheReceiverRefuses) {
    p2s::CreateLobbyRequestMessage sender;
    sender.GetMessage().set_nat_type(3);  // lobby_id left unset
    std::string out;
    // Serialize does not check that the message is complete, so the missing lobby_id is found only
    // on the receiving side.
    ASSERT_TRUE(sender.Serialize(out));
    EXPECT_EQ(AsBytes(out), (Bytes{0x87, 0x01, 0x10, 0x03}));

    p2s::CreateLobbyRequestMessage receiver;
    // The same bytes that the sender produced are refused by a fresh envelope. This shows that the
    // completeness check happens at Deserialize.
    EXPECT_FALSE(Deserialize(receiver, AsBytes(out)));
}

TEST(ProtocolsEnvelope, DeserializeClearsTheMessageFirst) {
    p2s::JoinLobbyResponseMessage envelope;
    Bytes withMember = {0x87, 0x04, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10,
                        0x01, 0x1a, 0x14, 0x09, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x11, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x18, 0x01};
    // The first parse fills the repeated member list, which the second parse must not keep.
    ASSERT_TRUE(Deserialize(envelope, withMember));
    ASSERT_EQ(envelope.GetMessage().zentra_member_infos_size(), 1);

    Bytes bare = {0x87, 0x04, 0x09, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00};
    // The same envelope is reused. Deserialize clears the message first, so the member list,
    // success flag and lobby id show only the second buffer's values. A plain merge would have
    // kept the first member.
    ASSERT_TRUE(Deserialize(envelope, bare));
    EXPECT_EQ(envelope.GetMessage().zentra_member_infos_size(), 0);
    EXPECT_FALSE(envelope.GetMessage().success());
    // Compares only the low eight bits of the lobby id.
    EXPECT_EQ(envelope.GetMessage().lobby_id() & 0xff, 6u);
}

TEST(ProtocolsEnvelope, DeserializeReadsOnlyTheGivenLength) {
    // The buffer holds a complete ping, but the length given stops inside the
    // value; the parse must fail rather than read on.
    const Bytes buffer = {0x89, 0x01, 0x08, 0xac, 0x02};
    conn::PingMessage envelope;
    EXPECT_FALSE(envelope.Deserialize(buffer.data(), 4));
    // The full five bytes parse to 300, which shows that the four-byte attempt failed only because
    // of the given length.
    EXPECT_TRUE(envelope.Deserialize(buffer.data(), 5));
    EXPECT_EQ(envelope.GetMessage().ping_time(), 300u);
}

TEST(ProtocolsEnvelope, DeserializeRefusesNullAndOversizedLengths) {
    conn::PingMessage envelope;
    // A null buffer is refused even though the length claims four bytes.
    EXPECT_FALSE(envelope.Deserialize(nullptr, 4));
    // A length the protobuf parser cannot take is refused before any body byte
    // is read (only the two envelope bytes exist here).
    const Bytes head = {0x89, 0x01};
    // After the two envelope bytes, the body length would be 0x80000000, which is one more than
    // the largest int.
    EXPECT_FALSE(envelope.Deserialize(head.data(), 0x80000002u));
}

TEST(ProtocolsEnvelope, UnknownFieldIsKeptAndWrittenAfterTheKnownOnes) {
    // Field 9 (varint 42) before the known field 1.
    const Bytes in = {0x89, 0x01, 0x48, 0x2a, 0x08, 0x05};
    conn::PingMessage envelope;
    ASSERT_TRUE(Deserialize(envelope, in));
    EXPECT_EQ(envelope.GetMessage().ping_time(), 5u);
    // Unknown fields are read through reflection. The parse kept field 9 instead of dropping it.
    const auto& unknown =
        envelope.GetMessage().GetReflection()->GetUnknownFields(envelope.GetMessage());
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 9);
    EXPECT_EQ(unknown.field(0).varint(), 42u);

    std::string out;
    ASSERT_TRUE(envelope.Serialize(out));
    // Known fields are written first and unknown ones after them. The round trip therefore
    // reorders the input, and its bytes differ from what was received.
    EXPECT_EQ(AsBytes(out), (Bytes{0x89, 0x01, 0x08, 0x05, 0x48, 0x2a}));
}

TEST(ProtocolsSchemas, RepeatedScalarOccurrenceKeepsTheLastValue) {
    conn::PingMessage envelope;
    // Standard protobuf parsing: when a scalar field occurs twice, the later value wins.
    ASSERT_TRUE(Deserialize(envelope, {0x89, 0x01, 0x08, 0x05, 0x08, 0x07}));
    EXPECT_EQ(envelope.GetMessage().ping_time(), 7u);
}

TEST(ProtocolsSchemas, TwoOccurrencesOfANestedMessageAreMerged) {
    // The member info comes in two halves: ids first, NAT type second.
    const Bytes in = {0x87, 0x06, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  //
                      0x12, 0x12,                                                        //
                      0x09, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              //
                      0x11, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,              //
                      0x12, 0x02, 0x18, 0x03};
    p2s::MemberJoinedNotificationMessage envelope;
    // The two halves of the nested message are merged into one member info instead of the second
    // replacing the first.
    ASSERT_TRUE(Deserialize(envelope, in));
    const auto& info = envelope.GetMessage().zentra_member_info();
    EXPECT_EQ(info.member_id(), 7u);
    EXPECT_EQ(info.user_id(), (std::uint64_t{2} << 56) | 9);
    EXPECT_EQ(info.nat_type(), 3u);
}

TEST(ProtocolsSchemas, FieldsParseInAnyOrder) {
    const Bytes in = {0x87, 0x01, 0x10, 0x03, 0x09, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    p2s::CreateLobbyRequestMessage envelope;
    // Fields are matched by their number, not by their position, so a nat_type that comes before
    // lobby_id still parses.
    ASSERT_TRUE(Deserialize(envelope, in));
    EXPECT_EQ(envelope.GetMessage().nat_type(), 3u);
    EXPECT_EQ(envelope.GetMessage().lobby_id(), (std::uint64_t{1} << 56) | 5);
}

TEST(ProtocolsSchemas, UnlistedDesktopEnvironmentReadsAsProduction) {
    ds::AuthInfoResponse message;
    ASSERT_TRUE(message.ParseFromString(AsText({0x0a, 0x01, 'r', 0x10, 0x05})));
    // An enum number that the schema does not list is not stored in the field, so has_ is false.
    EXPECT_FALSE(message.has_environment_type());
    EXPECT_EQ(message.environment_type(), ds::ENVIRONMENT_PRODUCTION);
    // The unlisted value is kept as the only unknown field, so it would be written out again on
    // serialisation.
    EXPECT_EQ(message.GetReflection()->GetUnknownFields(message).field_count(), 1);
}

// ---------------------------------------------------------------------------
// Header extensions.

pb::Header ParseHeader(const Bytes& bytes) {
    pb::Header header;
    // Uses EXPECT because a function that returns a value cannot use ASSERT. On a failed parse,
    // the failure is still reported and the partly filled header is returned.
    EXPECT_TRUE(header.ParseFromString(AsText(bytes)));
    return header;
}

TEST(ProtocolsFrameHeader, AbsentExtensionsReadTheirDefaults) {
    const pb::Header header = ParseHeader({0x08, 0x01, 0x10, 0x03});
    EXPECT_FALSE(header.HasExtension(pb::Response::rseq));
    EXPECT_EQ(header.GetExtension(pb::Response::rseq), 0u);
    EXPECT_FALSE(header.HasExtension(pb::Response::code));
    // An absent code reads as OK, which the registration test shows to be number 200. A missing
    // code and a code of zero therefore read differently.
    EXPECT_EQ(header.GetExtension(pb::Response::code), pb::Response::OK);
    EXPECT_FALSE(header.HasExtension(pb::Response::description));
    EXPECT_EQ(header.GetExtension(pb::Response::description), "");
    EXPECT_FALSE(header.HasExtension(pb::Response::retry_after));
    EXPECT_EQ(header.GetExtension(pb::Response::retry_after), 0u);
    // The plain header fields that the input did not set also read zero.
    EXPECT_EQ(header.size(), 0u);
    EXPECT_EQ(header.oseq(), 0u);
}

TEST(ProtocolsFrameHeader, CodeZeroReadsUnknownResponse) {
    const pb::Header header = ParseHeader({0x08, 0x01, 0x10, 0x04, 0xa8, 0x06, 0x00});
    EXPECT_TRUE(header.HasExtension(pb::Response::code));
    // An explicit zero is present and maps to UNKNOWN_RESPONSE, not to the default OK.
    EXPECT_EQ(header.GetExtension(pb::Response::code), pb::Response::UNKNOWN_RESPONSE);
}

TEST(ProtocolsFrameHeader, UnlistedCodeIsKeptUnknownAndReadsOk) {
    // code 429 (ad 03) is no value of Code.
    const Bytes in = {0x08, 0x01, 0x10, 0x04, 0xa0, 0x06, 0x02, 0xa8, 0x06, 0xad, 0x03};
    const pb::Header header = ParseHeader(in);
    EXPECT_EQ(header.GetExtension(pb::Response::rseq), 2u);
    // A listed extension given an unlisted enum number is treated like an unknown field. It is not
    // set and reads as the default OK, while rseq from the same buffer is read normally.
    EXPECT_FALSE(header.HasExtension(pb::Response::code));
    EXPECT_EQ(header.GetExtension(pb::Response::code), pb::Response::OK);
    const auto& unknown = header.GetReflection()->GetUnknownFields(header);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 101);
    EXPECT_EQ(unknown.field(0).varint(), 429u);

    std::string out;
    ASSERT_TRUE(header.SerializePartialToString(&out));
    // The output equals the input only because the unknown field already came after the known ones
    // in the input.
    EXPECT_EQ(AsBytes(out), in);
}

TEST(ProtocolsFrameHeader, RetryAfterZeroIsToldApartFromAbsent) {
    const pb::Header withZero = ParseHeader({0x08, 0x01, 0x10, 0x04, 0xb8, 0x06, 0x00});
    // A retry_after of zero that is sent explicitly counts as present. Only HasExtension tells it
    // apart from an absent one, because both read 0.
    EXPECT_TRUE(withZero.HasExtension(pb::Response::retry_after));
    EXPECT_EQ(withZero.GetExtension(pb::Response::retry_after), 0u);
    const pb::Header without = ParseHeader({0x08, 0x01, 0x10, 0x04});
    EXPECT_FALSE(without.HasExtension(pb::Response::retry_after));
    EXPECT_EQ(without.GetExtension(pb::Response::retry_after), 0u);
}

TEST(ProtocolsFrameHeader, UnregisteredHighFieldStaysUnknownAndGoesLast) {
    // Field 150 (b0 09, varint 1) arrives before the registered extension 100.
    const Bytes in = {0x08, 0x01, 0x10, 0x04, 0xb0, 0x09, 0x01, 0xa0, 0x06, 0x05};
    const pb::Header header = ParseHeader(in);
    EXPECT_EQ(header.GetExtension(pb::Response::rseq), 5u);
    const auto& unknown = header.GetReflection()->GetUnknownFields(header);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 150);

    std::string out;
    ASSERT_TRUE(header.SerializePartialToString(&out));
    // The unknown field 150 moves behind extension 100, so this round trip does not keep the input
    // order.
    EXPECT_EQ(AsBytes(out), (Bytes{0x08, 0x01, 0x10, 0x04, 0xa0, 0x06, 0x05, 0xb0, 0x09, 0x01}));
}

TEST(ProtocolsFrameHeader, ClearedExtensionIsNotWritten) {
    pb::Header header;
    header.set_sort(1);
    header.set_type(4);
    header.SetExtension(pb::Response::rseq, 5u);
    header.SetExtension(pb::Response::description, "x");
    // Clearing removes the extension entirely, so description appears in neither the output nor
    // the size.
    header.ClearExtension(pb::Response::description);
    std::string out;
    ASSERT_TRUE(header.SerializeToString(&out));
    EXPECT_EQ(AsBytes(out), (Bytes{0x08, 0x01, 0x10, 0x04, 0xa0, 0x06, 0x05}));
}

// ---------------------------------------------------------------------------
// Registration.

struct SchemaFile {
    const char* fileName;
    const char* package;
    // The size of the file's descriptor once it is copied to a FileDescriptorProto and serialised.
    int descriptorBytes;
    // Listed in declaration order, because the check compares them against the descriptor by
    // index.
    std::vector<const char*> messages;
};

TEST(ProtocolsRegistration, RegistersEveryFileWithItsMessages) {
    // The test checks the pool only after the second call, so it fails if repeating the
    // registration changes or duplicates any file.
    zentra::common::protocols::RegisterWireSchemas();
    zentra::common::protocols::RegisterWireSchemas();  // a second call is harmless

    // The serialised descriptor sizes pin the schemas' names, numbers, labels,
    // types and defaults to the ones the other side was built from.
    const std::vector<SchemaFile> files = {
        {"zentra_desktop_service.proto",
         "zentra.protocols.desktop_service",
         970,
         {"LibraryInfoResponse", "AuthInfoResponse", "LaunchElevatedRequest",
          "LaunchElevatedResponse", "FixDirectoryPrivilegesRequest"}},
        {"zentra_peer_to_peer.proto",
         "zentra.common.protocols.peer_to_peer",
         565,
         {"Property", "LobbyPropertiesNotification", "LobbyMemberPropertiesNotification",
          "CustomPacket", "LobbyMessage"}},
        {"zentra_peer_to_server.proto",
         "zentra.common.protocols.peer_to_server",
         1542,
         {"ZentraLobbyMemberInfo", "CreateLobbyRequest", "CreateLobbyResponse", "JoinLobbyRequest",
          "JoinLobbyResponse", "LobbyEnteredNotification", "MemberJoinedNotification",
          "MemberLeftNotification", "NewLobbyOwnerVote", "NewLobbyOwnerNotification",
          "PeerConnectionStateChangeReport"}},
        {"vyx_pb.proto", "vyx.protocols.pb", 520, {"Header", "Response"}},
        {"zentra_connection.proto", "zentra.common.protocols.connection", 171, {"Ping", "Pong"}},
    };

    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    auto* factory = google::protobuf::MessageFactory::generated_factory();
    for (const auto& file : files) {
        SCOPED_TRACE(file.fileName);
        // Looks the file up by name in the generated pool, which is where registration must have
        // placed it.
        const google::protobuf::FileDescriptor* descriptor = pool->FindFileByName(file.fileName);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->package(), file.package);
        // Each file must stand alone: it may import no other file and declare no service.
        EXPECT_EQ(descriptor->dependency_count(), 0);
        EXPECT_EQ(descriptor->service_count(), 0);
        google::protobuf::FileDescriptorProto proto;
        descriptor->CopyTo(&proto);
        // Compares the serialised size of the whole descriptor, so any change to a name, number,
        // type, label or default changes the size and fails this check.
        EXPECT_EQ(static_cast<int>(proto.ByteSizeLong()), file.descriptorBytes);

        // Requires an exact count, so a message added to or removed from a file fails here before
        // the names are compared.
        ASSERT_EQ(descriptor->message_type_count(), static_cast<int>(file.messages.size()));
        for (std::size_t i = 0; i < file.messages.size(); ++i) {
            const auto* message = descriptor->message_type(static_cast<int>(i));
            EXPECT_EQ(message->name(), file.messages[i]);
            // A prototype from the generated factory shows that the message's generated class is
            // linked in, not just its descriptor.
            EXPECT_NE(factory->GetPrototype(message), nullptr) << file.messages[i];
        }
    }
}

TEST(ProtocolsRegistration, HeaderExtensionsAreRegisteredWithTheirTypes) {
    // Calls the generated function that adds vyx_pb.proto to the pool. The lookups below therefore
    // do not rely on another test having registered it first.
    vyx::protocols::pb::protobuf_AddDesc_vyx_5fpb_2eproto();
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* header = pb::Header::descriptor();
    using FD = google::protobuf::FieldDescriptor;
    const struct {
        int number;
        const char* name;
        FD::Type type;
    } expected[] = {{100, "rseq", FD::TYPE_UINT32},
                    {101, "code", FD::TYPE_ENUM},
                    {102, "description", FD::TYPE_STRING},
                    {103, "retry_after", FD::TYPE_UINT32}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const FD* field = pool->FindExtensionByNumber(header, e.number);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->name(), e.name);
        EXPECT_EQ(field->type(), e.type);
        EXPECT_FALSE(field->is_repeated());
        // The extensions are declared inside Response, so Response is their scope even though they
        // extend Header.
        EXPECT_EQ(field->extension_scope(), pb::Response::descriptor());
    }
    // The declared default of code is number 200. This is the value that an absent code reads as.
    EXPECT_EQ(pool->FindExtensionByNumber(header, 101)->default_value_enum()->number(), 200);
    ASSERT_EQ(header->extension_range_count(), 1);
    EXPECT_EQ(header->extension_range(0)->start, 100);
    // extension_range stores an exclusive end, and 536870911 is the largest field number protobuf
    // allows. Header therefore accepts extensions from 100 up to that limit.
    EXPECT_EQ(header->extension_range(0)->end, 536870911 + 1);
}

}  // namespace

#pragma once

// The two-byte envelope of every message that the peer library exchanges over
// RakNet: byte 0 names the schema (135 peer-to-server, 136 peer-to-peer,
// 137 connection), byte 1 the message type within it, and the rest of the
// packet is the protobuf encoding of the message, with no length prefix.

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "ZentraProtocols/Source/zentra_connection.pb.h"
#include "ZentraProtocols/Source/zentra_peer_to_peer.pb.h"
#include "ZentraProtocols/Source/zentra_peer_to_server.pb.h"

namespace zentra::common::protocols {

// Message identifiers (byte 0 of the envelope).
inline constexpr std::uint8_t kPeerToServerMessageId = 135;
inline constexpr std::uint8_t kPeerToPeerMessageId = 136;
inline constexpr std::uint8_t kConnectionMessageId = 137;

// Binds one generated message class T to its identifier and type bytes. The
// envelope owns one T, created empty; the sender fills it and serialises, the
// receiver deserialises and reads it.
template <std::uint8_t ID, std::uint8_t TYPE, typename T>
class Message {
public:
    static constexpr std::uint8_t kId = ID;
    static constexpr std::uint8_t kType = TYPE;
    using MessageType = T;

    Message() : messageId_(ID), messageType_(TYPE), message_(std::make_unique<T>()) {}
    virtual ~Message() = default;

    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    T& GetMessage() { return *message_; }
    const T& GetMessage() const { return *message_; }

    std::uint8_t GetMessageId() const { return messageId_; }
    std::uint8_t GetMessageType() const { return messageType_; }

    // Replaces the contents of out with the two envelope bytes followed by the
    // message's encoding. Required fields are not checked: an unset one is
    // simply absent, and the receiver's Deserialize rejects the message.
    bool Serialize(std::string& out) const {
        out.clear();
        out.push_back(static_cast<char>(ID));
        out.push_back(static_cast<char>(TYPE));
        return message_->AppendPartialToString(&out);
    }

    // Accepts a received payload when its first byte is ID, its second is TYPE
    // and the rest parses as a complete T (every required field present, in T
    // and in every message nested in it). Parses nothing when the length is
    // below two bytes or either byte differs; never reads past data + length.
    bool Deserialize(const std::uint8_t* data, std::uint32_t length) {
        if (data == nullptr || length < 2) {
            return false;
        }
        if (data[0] != ID || data[1] != TYPE) {
            return false;
        }
        const std::uint32_t bodyLength = length - 2;
        if (bodyLength > static_cast<std::uint32_t>(INT_MAX)) {
            return false;
        }
        return message_->ParseFromArray(data + 2, static_cast<int>(bodyLength));
    }

private:
    std::uint8_t messageId_;
    std::uint8_t messageType_;
    std::unique_ptr<T> message_;
};

// The sixteen envelopes in use.
namespace peer_to_server {
using CreateLobbyRequestMessage =
    Message<kPeerToServerMessageId, CREATE_LOBBY_REQUEST, CreateLobbyRequest>;
using CreateLobbyResponseMessage =
    Message<kPeerToServerMessageId, CREATE_LOBBY_RESPONSE, CreateLobbyResponse>;
using JoinLobbyRequestMessage =
    Message<kPeerToServerMessageId, JOIN_LOBBY_REQUEST, JoinLobbyRequest>;
using JoinLobbyResponseMessage =
    Message<kPeerToServerMessageId, JOIN_LOBBY_RESPONSE, JoinLobbyResponse>;
using LobbyEnteredNotificationMessage =
    Message<kPeerToServerMessageId, LOBBY_ENTERED_NOTIFICATION, LobbyEnteredNotification>;
using MemberJoinedNotificationMessage =
    Message<kPeerToServerMessageId, MEMBER_JOINED_NOTIFICATION, MemberJoinedNotification>;
using MemberLeftNotificationMessage =
    Message<kPeerToServerMessageId, MEMBER_LEFT_NOTIFICATION, MemberLeftNotification>;
using NewLobbyOwnerVoteMessage =
    Message<kPeerToServerMessageId, NEW_LOBBY_OWNER_VOTE, NewLobbyOwnerVote>;
using NewLobbyOwnerNotificationMessage =
    Message<kPeerToServerMessageId, NEW_LOBBY_OWNER_NOTIFICATION, NewLobbyOwnerNotification>;
using PeerConnectionStateChangeReportMessage =
    Message<kPeerToServerMessageId, PEER_CONNECTION_STATE_REPORT, PeerConnectionStateChangeReport>;
}  // namespace peer_to_server

namespace peer_to_peer {
using LobbyPropertiesNotificationMessage =
    Message<kPeerToPeerMessageId, LOBBY_PROPERTIES_NOTIFICATION, LobbyPropertiesNotification>;
using LobbyMemberPropertiesNotificationMessage =
    Message<kPeerToPeerMessageId, LOBBY_MEMBER_PROPERTIES_NOTIFICATION,
            LobbyMemberPropertiesNotification>;
using CustomPacketMessage = Message<kPeerToPeerMessageId, CUSTOM_PACKET, CustomPacket>;
using LobbyMessageMessage = Message<kPeerToPeerMessageId, LOBBY_MESSAGE, LobbyMessage>;
}  // namespace peer_to_peer

namespace connection {
using PingMessage = Message<kConnectionMessageId, PING, Ping>;
using PongMessage = Message<kConnectionMessageId, PONG, Pong>;
}  // namespace connection

}  // namespace zentra::common::protocols

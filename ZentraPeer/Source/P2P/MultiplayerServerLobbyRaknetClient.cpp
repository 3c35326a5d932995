/*
 * Implements the lobby-protocol client. Each Send method fills one request with the current lobby
 * id and the NAT type or member id it carries, serializes it, and hands it to RakNet for the
 * server's GUID. OnReceive picks incoming packets from that GUID by their first two bytes and
 * routes each to one handler per message kind. Every handler goes through Parse, which bounds the
 * size, deserializes and matches the lobby id. Where entries are present it then validates them,
 * and it notifies one listener type through the lobby context's registry. The lobby context must
 * hold a lobby for any send or receive, since each path dereferences GetLobby().
 */
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"

#include <string>

#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::peer {

namespace {

namespace p2s = common::protocols::peer_to_server;

// NAT types in RakNet's numbering run from 0 (none) to 7 (supports UPnP).
constexpr std::uint32_t kMaxNatType = 7;

// A member entry is accepted only if its member id is not NONE and its NAT type is at most 7. For
// example, NAT type 8 fails here, and in each caller that drops the whole message.
bool ValidInfo(const p2s::ZentraLobbyMemberInfo& info) {
    return info.member_id() != vyx::LobbyMemberID::NONE && info.nat_type() <= kMaxNatType;
}

// Converts a wire entry to the record type. The 64-bit user id is split into its low and high
// 32-bit halves, so 0x0000000200000005 becomes the halves 5 and 2. The NAT type is narrowed to a
// signed int, which is lossless once ValidInfo has kept it at 7 or less.
vyx::ZentraLobbyMemberInfo ToRecord(const p2s::ZentraLobbyMemberInfo& info) {
    const std::uint64_t user = info.user_id();
    return vyx::ZentraLobbyMemberInfo(
        vyx::LobbyMemberID(info.member_id()),
        vyx::UserID(static_cast<std::uint32_t>(user), static_cast<std::uint32_t>(user >> 32)),
        static_cast<std::int32_t>(info.nat_type()));
}

}  // namespace

// The server's GUID is rebuilt from the 64-bit id, and OnReceive compares every packet's sender
// against it. The lobby context pointer is used on every send and receive, so it must outlive this
// object.
MultiplayerServerLobbyRaknetClient::MultiplayerServerLobbyRaknetClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, const MultiplayerServerID& serverId,
    ILobbyClientContext* lobbyContext, std::uint32_t natType)
    : logger_("MultiplayerServerLobbyRaknetClient", loggerRoot),
      badInputLog_(logger_),
      serverGuid_(serverId.ToUint64()),
      lobbyContext_(lobbyContext),
      natType_(natType) {}

// Every Send method funnels through here. Until the plug-in is attached, rakPeerInterface is null
// and the message is dropped without a log. Otherwise it goes reliable, ordered and with
// acknowledgement receipt on channel 0, to the server's GUID only, since broadcast is false.
template <class Envelope>
void MultiplayerServerLobbyRaknetClient::Send(const Envelope& envelope) {
    if (rakPeerInterface == nullptr) {
        return;
    }
    std::string bytes;
    envelope.Serialize(bytes);
    rakPeerInterface->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::MEDIUM_PRIORITY,
                           RakNet::RELIABLE_ORDERED_WITH_ACK_RECEIPT, 0, serverGuid_, false);
}

// The lobby the context currently holds is the one to create on the server. The answer comes back
// as CREATE_LOBBY_RESPONSE and is handled by OnCreateLobbyResponse.
void MultiplayerServerLobbyRaknetClient::SendCreateLobbyRequest() {
    p2s::CreateLobbyRequestMessage envelope;
    envelope.GetMessage().set_lobby_id(lobbyContext_->GetLobby()->GetLobbyID().ToUint64());
    envelope.GetMessage().set_nat_type(natType_);
    Send(envelope);
}

// Same shape as the create request; the server's answer comes back as JOIN_LOBBY_RESPONSE and
// reaches OnJoinLobbyResponse.
void MultiplayerServerLobbyRaknetClient::SendJoinLobbyRequest() {
    p2s::JoinLobbyRequestMessage envelope;
    envelope.GetMessage().set_lobby_id(lobbyContext_->GetLobby()->GetLobbyID().ToUint64());
    envelope.GetMessage().set_nat_type(natType_);
    Send(envelope);
}

// The candidate goes out as its 64-bit member id. The result of the vote comes back as
// NEW_LOBBY_OWNER_NOTIFICATION and reaches OnNewOwner.
void MultiplayerServerLobbyRaknetClient::SendNewLobbyOwnerVote(
    const vyx::LobbyMemberID& candidate) {
    p2s::NewLobbyOwnerVoteMessage envelope;
    envelope.GetMessage().set_lobby_id(lobbyContext_->GetLobby()->GetLobbyID().ToUint64());
    envelope.GetMessage().set_member_id(candidate.ToUint64());
    Send(envelope);
}

void MultiplayerServerLobbyRaknetClient::SendReportPeerConnectionStateChange(
    const vyx::LobbyMemberID& member, std::uint32_t stateChange) {
    // Valid values run from 0 up to LOST, so for example 3 is rejected here, before the cast below
    // could produce a value outside the enumeration.
    if (stateChange > p2s::PeerConnectionStateChangeReport::LOST) {
        logger_.Error("SendReportPeerConnectionStateChange: unknown connection state change");
        return;
    }
    p2s::PeerConnectionStateChangeReportMessage envelope;
    envelope.GetMessage().set_lobby_id(lobbyContext_->GetLobby()->GetLobbyID().ToUint64());
    envelope.GetMessage().set_member_id(member.ToUint64());
    envelope.GetMessage().set_state_change(
        static_cast<p2s::PeerConnectionStateChangeReport::ConnectionStateChange>(stateChange));
    Send(envelope);
}

// A packet is claimed only if three checks pass: it comes from the server's GUID, it has at least
// the message id and kind bytes, and its first byte is the peer-to-server id. Anything else,
// including an unknown kind from the server itself, is passed on to later plug-ins.
RakNet::PluginReceiveResult MultiplayerServerLobbyRaknetClient::OnReceive(RakNet::Packet* packet) {
    if (packet->guid != serverGuid_ || packet->length < 2 ||
        packet->data[0] != common::protocols::kPeerToServerMessageId) {
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    switch (packet->data[1]) {
        case p2s::CREATE_LOBBY_RESPONSE:
            OnCreateLobbyResponse(packet);
            break;
        case p2s::JOIN_LOBBY_RESPONSE:
            OnJoinLobbyResponse(packet);
            break;
        case p2s::LOBBY_ENTERED_NOTIFICATION:
            OnLobbyEntered(packet);
            break;
        case p2s::MEMBER_JOINED_NOTIFICATION:
            OnMemberJoined(packet);
            break;
        case p2s::MEMBER_LEFT_NOTIFICATION:
            OnMemberLeft(packet);
            break;
        case p2s::NEW_LOBBY_OWNER_NOTIFICATION:
            OnNewOwner(packet);
            break;
        default:
            return RakNet::RR_CONTINUE_PROCESSING;
    }
    // Recognised kinds are consumed even when their handler drops them for bad content, so no
    // later plug-in sees them.
    return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
}

// The size bound is checked before deserializing, so a packet over 64 KiB is never parsed. The
// lobby id is compared with the lobby the context holds at the moment of receipt, so a message
// about any other lobby is rejected. Both failures go through badInputLog_ rather than logger_.
template <class Envelope>
bool MultiplayerServerLobbyRaknetClient::Parse(const char* name, RakNet::Packet* packet,
                                               Envelope& envelope) {
    logger_.Debug("%s", name);
    if (packet->length > kMaxServerMessageSize ||
        !envelope.Deserialize(packet->data, packet->length)) {
        badInputLog_.Error("%s: Failed to deserialize message", name);
        return false;
    }
    const std::uint64_t own = lobbyContext_->GetLobby()->GetLobbyID().ToUint64();
    const std::uint64_t received = envelope.GetMessage().lobby_id();
    if (received != own) {
        badInputLog_.Error(
            "%s: received message about other lobby(id from message=%llu, id from client=%llu)",
            name, static_cast<unsigned long long>(received), static_cast<unsigned long long>(own));
        return false;
    }
    return true;
}

// One response drives one of two callbacks on the create listeners, chosen by the success flag.
// The lobby id passed on is the context's, which Parse has already matched against the message.
void MultiplayerServerLobbyRaknetClient::OnCreateLobbyResponse(RakNet::Packet* packet) {
    p2s::CreateLobbyResponseMessage envelope;
    if (!Parse("OnReceivedCreateLobbyResponse", packet, envelope)) {
        return;
    }
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    const bool success = envelope.GetMessage().success();
    lobbyContext_->GetListenerRegistry()
        ->NotifyListeners<common::IMultiplayerServerClientLobbyCreateListener>(
            [&](common::IMultiplayerServerClientLobbyCreateListener* listener) {
                if (success) {
                    listener->OnLobbyCreated(lobbyId);
                } else {
                    listener->OnLobbyCreatingError(lobbyId);
                }
            });
}

// Both lists are bounded before any entry is read, then converted. A single invalid entry in
// either list drops the whole response, and no listener is called.
void MultiplayerServerLobbyRaknetClient::OnJoinLobbyResponse(RakNet::Packet* packet) {
    static const char* const kName = "OnReceivedJoinLobbyResponse";
    p2s::JoinLobbyResponseMessage envelope;
    if (!Parse(kName, packet, envelope)) {
        return;
    }
    const p2s::JoinLobbyResponse& response = envelope.GetMessage();
    if (response.zentra_member_infos_size() > kMaxMemberInfosPerList ||
        response.joining_zentra_member_infos_size() > kMaxMemberInfosPerList) {
        badInputLog_.Error("%s: member lists of %d and %d entries (at most %d each); dropped",
                           kName, response.zentra_member_infos_size(),
                           response.joining_zentra_member_infos_size(), kMaxMemberInfosPerList);
        return;
    }
    // The entries are collected in sets, so entries that compare equal collapse into one.
    common::MemberInfoSet members;
    common::MemberInfoSet joining;
    for (const auto& info : response.zentra_member_infos()) {
        if (!ValidInfo(info)) {
            badInputLog_.Error("%s: invalid member info (member=%llu, nat type=%u); dropped", kName,
                               static_cast<unsigned long long>(info.member_id()), info.nat_type());
            return;
        }
        members.insert(ToRecord(info));
    }
    for (const auto& info : response.joining_zentra_member_infos()) {
        if (!ValidInfo(info)) {
            badInputLog_.Error("%s: invalid member info (member=%llu, nat type=%u); dropped", kName,
                               static_cast<unsigned long long>(info.member_id()), info.nat_type());
            return;
        }
        joining.insert(ToRecord(info));
    }
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    const bool success = response.success();
    // A success with an empty member list is only logged here. The lambda below requires both
    // success and members, so listeners receive a joining error in that case.
    if (success && members.empty()) {
        logger_.Error("%s: success = true but no members were set. calling error", kName);
    }
    lobbyContext_->GetListenerRegistry()
        ->NotifyListeners<common::IMultiplayerServerClientLobbyJoinListener>(
            [&](common::IMultiplayerServerClientLobbyJoinListener* listener) {
                if (success && !members.empty()) {
                    listener->OnLobbyJoined(lobbyId, members, joining);
                } else {
                    listener->OnLobbyJoiningError(lobbyId);
                }
            });
}

// The owner id is passed on as received, without the checks that member infos get.
void MultiplayerServerLobbyRaknetClient::OnLobbyEntered(RakNet::Packet* packet) {
    p2s::LobbyEnteredNotificationMessage envelope;
    if (!Parse("OnReceivedMemberEntered", packet, envelope)) {
        return;
    }
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    const vyx::LobbyMemberID owner(envelope.GetMessage().owner_id());
    lobbyContext_->GetListenerRegistry()
        ->NotifyListeners<common::IMultiplayerServerClientLobbyEnterListener>(
            [&](common::IMultiplayerServerClientLobbyEnterListener* listener) {
                listener->OnLobbyEntered(lobbyId, owner);
            });
}

// Carries a single member entry, validated like the entries of a join answer; an invalid entry
// drops the notification.
void MultiplayerServerLobbyRaknetClient::OnMemberJoined(RakNet::Packet* packet) {
    static const char* const kName = "OnReceivedMemberJoinedNotification";
    p2s::MemberJoinedNotificationMessage envelope;
    if (!Parse(kName, packet, envelope)) {
        return;
    }
    const p2s::ZentraLobbyMemberInfo& info = envelope.GetMessage().zentra_member_info();
    if (!ValidInfo(info)) {
        badInputLog_.Error("%s: invalid member info (member=%llu, nat type=%u); dropped", kName,
                           static_cast<unsigned long long>(info.member_id()), info.nat_type());
        return;
    }
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    const vyx::ZentraLobbyMemberInfo member = ToRecord(info);
    lobbyContext_->GetListenerRegistry()
        ->NotifyListeners<common::IMultiplayerServerClientLobbyMembersListener>(
            [&](common::IMultiplayerServerClientLobbyMembersListener* listener) {
                listener->OnMemberJoined(lobbyId, member);
            });
}

// The leaving member's id is passed on as received, without any check against the known members.
void MultiplayerServerLobbyRaknetClient::OnMemberLeft(RakNet::Packet* packet) {
    p2s::MemberLeftNotificationMessage envelope;
    if (!Parse("OnReceivedMemberLeftNotification", packet, envelope)) {
        return;
    }
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    const vyx::LobbyMemberID member(envelope.GetMessage().member_id());
    lobbyContext_->GetListenerRegistry()
        ->NotifyListeners<common::IMultiplayerServerClientLobbyMembersListener>(
            [&](common::IMultiplayerServerClientLobbyMembersListener* listener) {
                listener->OnMemberLeft(lobbyId, member);
            });
}

// The result of the owner vote is reported to the members listeners (type 18), together with joins
// and leaves.
void MultiplayerServerLobbyRaknetClient::OnNewOwner(RakNet::Packet* packet) {
    p2s::NewLobbyOwnerNotificationMessage envelope;
    if (!Parse("OnReceivedNewLobbyOwnerNotification", packet, envelope)) {
        return;
    }
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    const vyx::LobbyMemberID owner(envelope.GetMessage().new_owner_id());
    lobbyContext_->GetListenerRegistry()
        ->NotifyListeners<common::IMultiplayerServerClientLobbyMembersListener>(
            [&](common::IMultiplayerServerClientLobbyMembersListener* listener) {
                listener->OnNewOwnerVotingResult(lobbyId, owner);
            });
}

}  // namespace zentra::peer

/*
 * Sends lobby text messages to the members of the current lobby and hands received ones to the
 * registered messaging listeners. SendLobbyMessage wraps the text in a LobbyMessageMessage
 * envelope and sends one copy per member by GUID. OnReceive claims only packets whose first two
 * bytes mark a peer-to-peer lobby message; HandleLobbyMessage then bounds the size, decodes,
 * checks the sender and notifies. Both directions read the lobby through lobbyContext_ on each
 * call.
 */
#include "ZentraPeer/Source/P2P/RaknetMessagingClient.h"

#include <string>

#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::peer {

namespace {
namespace p2p = common::protocols::peer_to_peer;
}  // namespace

RaknetMessagingClient::RaknetMessagingClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                             ILobbyClientContext* lobbyContext)
    : logger_("RaknetMessagingClient", loggerRoot),
      badInputLog_(logger_),
      lobbyContext_(lobbyContext) {}

void RaknetMessagingClient::SendLobbyMessage(const std::shared_ptr<LobbyMessage>& message) {
    if (rakPeerInterface == nullptr || !message) {
        return;
    }
    p2p::LobbyMessageMessage envelope;
    envelope.GetMessage().set_data(message->GetText());
    std::string bytes;
    // The envelope is serialized once, and the same bytes go to every member's GUID.
    envelope.Serialize(bytes);
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    for (const vyx::LobbyMember& member : lobby->GetMembers()) {
        rakPeerInterface->Send(bytes.data(), static_cast<int>(bytes.size()),
                               RakNet::MEDIUM_PRIORITY, RakNet::RELIABLE_ORDERED_WITH_ACK_RECEIPT,
                               0, member.GetInfo().GetMemberID().ToRakNetGUID(), false);
    }
}

RakNet::PluginReceiveResult RaknetMessagingClient::OnReceive(RakNet::Packet* packet) {
    // Shorter packets or other ids and types are left to the following plug-ins.
    if (packet->length < 2 || packet->data[0] != common::protocols::kPeerToPeerMessageId ||
        packet->data[1] != p2p::LOBBY_MESSAGE) {
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    HandleLobbyMessage(packet);
    // A claimed packet stops here and is freed by RakNet even when HandleLobbyMessage drops it.
    return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
}

void RaknetMessagingClient::HandleLobbyMessage(RakNet::Packet* packet) {
    const vyx::LobbyMemberID senderMember(packet->guid.g);
    // Bound checked before parsing: with kMaxLobbyMessageSize at 64 * 1024 = 65536, a packet over
    // 65600 bytes is refused without decoding.
    if (packet->length > kMaxLobbyMessageSize + 64) {
        badInputLog_.Error("OnReceiveLobbyMessage: dropped message of %u bytes from %s (too large)",
                           packet->length, senderMember.ToString().c_str());
        return;
    }
    p2p::LobbyMessageMessage envelope;
    if (!envelope.Deserialize(packet->data, packet->length)) {
        badInputLog_.Error("OnReceiveLobbyMessage: Failed to deserialize message");
        return;
    }
    // The decoded text is checked again against the exact cap, since the raw bound lets up to 64
    // more bytes through.
    if (envelope.GetMessage().data().size() > kMaxLobbyMessageSize) {
        badInputLog_.Error(
            "OnReceiveLobbyMessage: dropped message of %zu bytes from %s (too large)",
            envelope.GetMessage().data().size(), senderMember.ToString().c_str());
        return;
    }
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    auto member = lobby->GetMembers().FindByMemberID(senderMember);
    // The sender is known only by the packet's GUID read as a member id; a none id or a GUID not
    // in the lobby record is dropped.
    if (senderMember.IsNone() || member == lobby->GetMembers().end()) {
        badInputLog_.Warning(
            "OnReceiveLobbyMessage: dropped message from %s, which is no member of the lobby",
            senderMember.ToString().c_str());
        return;
    }
    // Listeners see the member's user id, not the member id the packet came from.
    auto message =
        std::make_shared<LobbyMessage>(envelope.GetMessage().data(), member->GetInfo().GetUserID());
    const vyx::LobbyID lobbyId = lobby->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::IMessagingClientListener>(
        [&](common::IMessagingClientListener* listener) {
            listener->OnLobbyMessageReceived(lobbyId, message);
        });
}

}  // namespace zentra::peer

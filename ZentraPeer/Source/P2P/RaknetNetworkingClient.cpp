/*
 * Sends the game's peer-to-peer packets to a lobby member or to the lobby owner, and delivers
 * received ones as NetworkPacket objects to the networking listeners. SendP2PPacket resolves the
 * recipient through the current lobby record, packs the channel and the from-server and to-lobby
 * flags into one byte, then sends the payload in a CustomPacketMessage envelope by GUID. On
 * receipt OnReceive claims peer-to-peer custom packets, and HandleCustomPacket bounds the size,
 * decodes, checks the sender's membership and the flags against the lobby roles, sets the reported
 * sender and notifies.
 */
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"

#include <string>

#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::peer {

namespace {
namespace p2p = common::protocols::peer_to_peer;
}  // namespace

RaknetNetworkingClient::RaknetNetworkingClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                               ILobbyClientContext* lobbyContext)
    : logger_("RaknetNetworkingClient", loggerRoot),
      badInputLog_(logger_),
      lobbyContext_(lobbyContext) {}

bool RaknetNetworkingClient::SendP2PPacket(const vyx::ZentraID& recipient, const void* data,
                                           std::uint32_t size, bool reliable, bool fromServer,
                                           std::uint8_t channel) {
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    // The channel is masked by kPacketChannelMask so the flag bits ORed on top cannot be
    // overwritten by it; the result travels in the envelope's channel field.
    std::uint8_t flags = channel & kPacketChannelMask;
    if (fromServer) {
        flags |= kPacketFromServerFlag;
    }
    vyx::LobbyMemberID destination;
    // A recipient equal to the lobby id addresses the lobby itself: the packet goes to the owner's
    // member with the to-lobby flag, which the receiver accepts only while it owns the lobby.
    if (recipient == lobby->GetLobbyID()) {
        destination = lobby->GetOwner();
        flags |= kPacketToLobbyFlag;
    } else {
        // Any other recipient is read as a user id and must be in the lobby record; an unknown
        // user returns false and nothing is sent.
        const vyx::UserID user(recipient);
        auto member = lobby->GetMembers().FindByUserID(user);
        if (member == lobby->GetMembers().end()) {
            return false;
        }
        destination = member->GetInfo().GetMemberID();
    }
    if (destination.IsNone()) {
        // A lobby without an owner: there is nobody to deliver to.
        return false;
    }
    // Checked after the recipient, so an unknown recipient returns false without this warning;
    // size 0 with null data passes and sends an empty payload.
    if (size > kMaxCustomPacketSize || (size > 0 && data == nullptr)) {
        logger_.Warning("SendP2PPacket: packet of %u bytes refused (at most %zu bytes)", size,
                        kMaxCustomPacketSize);
        return false;
    }
    if (rakPeerInterface == nullptr) {
        return false;
    }
    p2p::CustomPacketMessage message;
    message.GetMessage().set_data(static_cast<const char*>(data), size);
    message.GetMessage().set_channel(flags);
    std::string bytes;
    message.Serialize(bytes);
    // Unreliable sends use UNRELIABLE_SEQUENCED, so RakNet drops an older packet arriving after a
    // newer one on ordering channel 0; reliable sends keep every packet in order.
    const std::uint32_t receipt = rakPeerInterface->Send(
        bytes.data(), static_cast<int>(bytes.size()), RakNet::MEDIUM_PRIORITY,
        reliable ? RakNet::RELIABLE_ORDERED : RakNet::UNRELIABLE_SEQUENCED, 0,
        destination.ToRakNetGUID(), false);
    // RakNet's Send returns 0 when it refuses the message; any other value is the receipt number
    // logged below.
    if (receipt == 0) {
        return false;
    }
    logger_.Trace("SendP2PPacket: sent packet to %s, receipt: %u", destination.ToString().c_str(),
                  receipt);
    return true;
}

bool RaknetNetworkingClient::CanSendTo(const vyx::ZentraID& recipient) {
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    // Applies the same recipient rule as SendP2PPacket but not its owner, size or peer checks, so
    // true here does not promise that a send succeeds.
    if (recipient == lobby->GetLobbyID()) {
        return true;
    }
    const vyx::UserID user(recipient);
    return lobby->GetMembers().FindByUserID(user) != lobby->GetMembers().end();
}

int RaknetNetworkingClient::GetPingWith(const vyx::LobbyMemberID& member) {
    // -1 without an attached RakNet peer; otherwise RakNet's last ping for the member's GUID.
    if (rakPeerInterface == nullptr) {
        return -1;
    }
    return rakPeerInterface->GetLastPing(member.ToRakNetGUID());
}

RakNet::PluginReceiveResult RaknetNetworkingClient::OnReceive(RakNet::Packet* packet) {
    if (packet->length < 3 || packet->data[0] != common::protocols::kPeerToPeerMessageId ||
        packet->data[1] != p2p::CUSTOM_PACKET) {
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    HandleCustomPacket(packet);
    return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
}

void RaknetNetworkingClient::HandleCustomPacket(RakNet::Packet* packet) {
    const vyx::LobbyMemberID senderMember(packet->guid.g);
    // The envelope adds two bytes, the encoding a few more; anything far
    // beyond the cap is refused before it is parsed.
    if (packet->length > kMaxCustomPacketSize + 64) {
        badInputLog_.Error("OnReceiveCustomPacket: dropped packet of %u bytes from %s (too large)",
                           packet->length, senderMember.ToString().c_str());
        return;
    }
    p2p::CustomPacketMessage message;
    if (!message.Deserialize(packet->data, packet->length)) {
        badInputLog_.Error("OnReceiveCustomPacket: Failed to deserialize message");
        return;
    }
    const p2p::CustomPacket& custom = message.GetMessage();
    // The wire channel field can hold more than a byte, so a value over 0xff is refused here
    // rather than truncated by the cast below.
    if (custom.data().size() > kMaxCustomPacketSize || custom.channel() > 0xff) {
        badInputLog_.Error(
            "OnReceiveCustomPacket: dropped malformed packet from %s (size=%zu channel=%u)",
            senderMember.ToString().c_str(), custom.data().size(), custom.channel());
        return;
    }
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    auto member = lobby->GetMembers().FindByMemberID(senderMember);
    // The sender is known only by the packet's GUID read as a member id; a none id or a non-member
    // is dropped before its flags are trusted.
    if (senderMember.IsNone() || member == lobby->GetMembers().end()) {
        badInputLog_.Warning(
            "OnReceiveCustomPacket: dropped packet from %s, which is no member of the lobby",
            senderMember.ToString().c_str());
        return;
    }
    auto networkPacket =
        std::make_shared<NetworkPacket>(custom.data(), static_cast<std::uint8_t>(custom.channel()));
    // The flag bits are decoded by NetworkPacket from the channel byte; a from-server packet
    // counts only when the sending member is the lobby owner.
    if (networkPacket->IsFromServer() && senderMember != lobby->GetOwner()) {
        badInputLog_.Warning(
            "OnReceiveCustomPacket: dropped packet from %s marked as from the server; only the "
            "lobby owner sends those",
            senderMember.ToString().c_str());
        return;
    }
    // The to-lobby check compares this peer's own member id with the owner, so a peer that is not
    // the owner drops packets meant for the lobby.
    if (networkPacket->IsToLobby() && lobbyContext_->GetLobbyMemberID() != lobby->GetOwner()) {
        badInputLog_.Warning(
            "OnReceiveCustomPacket: dropped packet from %s addressed to the lobby; this peer "
            "does not own it",
            senderMember.ToString().c_str());
        return;
    }
    // A from-server packet is reported as sent by the lobby id, so listeners see the server
    // instead of the owner's user id; other packets carry the sender's user id.
    if (networkPacket->IsFromServer()) {
        networkPacket->SetSender(lobby->GetLobbyID());
        logger_.Trace("OnReceiveCustomPacket: Received packet from server; length=%u channel=%u",
                      networkPacket->GetSize(), networkPacket->GetChannel());
    } else {
        networkPacket->SetSender(member->GetInfo().GetUserID());
        logger_.Trace("OnReceiveCustomPacket: Received packet from %s; length=%u channel=%u",
                      senderMember.ToString().c_str(), networkPacket->GetSize(),
                      networkPacket->GetChannel());
    }
    std::shared_ptr<INetworkPacket> shared = networkPacket;
    // Every listener receives the same packet object through the shared pointer captured by
    // reference; the lambda runs within this call.
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::INetworkingClientListener>(
        [&](common::INetworkingClientListener* listener) {
            listener->OnP2PPacketReceived(shared);
        });
}

}  // namespace zentra::peer

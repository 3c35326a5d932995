/*
 * Serializes either the lobby's properties with its member limit or this peer's own member
 * properties into peer-to-peer protocol messages, and sends them through the RakNet peer this
 * plugin is attached to. Each build and send reads the lobby afresh from the lobby context. As a
 * RakNet plugin, OnReceive picks out the two notification types by the packet's first two bytes.
 * Each handler checks the size, deserializes, checks that the sender is listed, and only then
 * notifies the lobby members client listeners through the context's registry.
 */
#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"

#include <string>

#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraProtocols/Source/ProtocolMessage.h"
#include "platform/raknet/RakPeerInterface.h"

namespace zentra::peer {

namespace {

namespace p2p = common::protocols::peer_to_peer;

// Appends one protocol entry per property, copying its name and value.
template <class RepeatedProperties>
void WriteProperties(const vyx::Properties& properties, RepeatedProperties* out) {
    for (const vyx::Property& property : properties) {
        p2p::Property* entry = out->Add();
        entry->set_name(property.GetName());
        entry->set_value(property.GetValue());
    }
}

// Builds a fresh record by setting each received name to its value, in message order.
template <class RepeatedProperties>
vyx::Properties ReadProperties(const RepeatedProperties& in) {
    vyx::Properties properties;
    for (const p2p::Property& entry : in) {
        properties.Set(entry.name(), entry.value());
    }
    return properties;
}

}  // namespace

LobbyMembersRaknetClient::LobbyMembersRaknetClient(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, ILobbyClientContext* lobbyContext)
    : logger_("LobbyMembersRaknetClient", loggerRoot),
      badInputLog_(logger_),
      lobbyContext_(lobbyContext) {}

bool LobbyMembersRaknetClient::BuildLobbyProperties(std::string& bytes) {
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    p2p::LobbyPropertiesNotificationMessage message;
    WriteProperties(lobby->GetProperties(), message.GetMessage().mutable_properties());
    message.GetMessage().set_member_max_count(lobby->GetMaxMembers());
    return message.Serialize(bytes);
}

// Looks this peer up by its own member id in the members list. When it is absent, the operation
// name is logged and false is returned, so the callers send nothing.
bool LobbyMembersRaknetClient::BuildOwnMemberProperties(std::string& bytes, const char* operation) {
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    auto own = lobby->GetMembers().FindByMemberID(lobbyContext_->GetLobbyMemberID());
    if (own == lobby->GetMembers().end()) {
        logger_.Error("%s: failed to retrieve our properties", operation);
        return false;
    }
    p2p::LobbyMemberPropertiesNotificationMessage message;
    WriteProperties(own->GetProperties(), message.GetMessage().mutable_properties());
    return message.Serialize(bytes);
}

void LobbyMembersRaknetClient::Send(const std::string& bytes, const vyx::LobbyMemberID& member) {
    // rakPeerInterface stays null until the plugin is attached to a RakPeer; until then sends are
    // skipped.
    if (rakPeerInterface == nullptr) {
        return;
    }
    // The message goes at medium priority, reliable and ordered with an ack receipt, on ordering
    // channel 0, and only to the member's GUID, since broadcast is false.
    rakPeerInterface->Send(bytes.data(), static_cast<int>(bytes.size()), RakNet::MEDIUM_PRIORITY,
                           RakNet::RELIABLE_ORDERED_WITH_ACK_RECEIPT, 0, member.ToRakNetGUID(),
                           false);
}

void LobbyMembersRaknetClient::BroadcastLobbyProperties() {
    std::string bytes;
    BuildLobbyProperties(bytes);
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    for (const vyx::LobbyMember& member : lobby->GetMembers()) {
        Send(bytes, member.GetInfo().GetMemberID());
    }
    for (const vyx::LobbyMember& member : lobby->GetConnectedMembers()) {
        Send(bytes, member.GetInfo().GetMemberID());
    }
}

// Returns early when this peer is not in the members list, so nothing is sent to anyone.
void LobbyMembersRaknetClient::BroadcastLobbyMemberProperties() {
    std::string bytes;
    if (!BuildOwnMemberProperties(bytes, "BroadcastLobbyMemberProperties")) {
        return;
    }
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    for (const vyx::LobbyMember& member : lobby->GetMembers()) {
        Send(bytes, member.GetInfo().GetMemberID());
    }
    for (const vyx::LobbyMember& member : lobby->GetConnectedMembers()) {
        Send(bytes, member.GetInfo().GetMemberID());
    }
}

void LobbyMembersRaknetClient::SendLobbyProperties(const vyx::LobbyMemberID& member) {
    std::string bytes;
    BuildLobbyProperties(bytes);
    Send(bytes, member);
}

void LobbyMembersRaknetClient::SendLobbyMemberProperties(const vyx::LobbyMemberID& member) {
    std::string bytes;
    if (BuildOwnMemberProperties(bytes, "SendLobbyMemberProperties")) {
        Send(bytes, member);
    }
}

RakNet::PluginReceiveResult LobbyMembersRaknetClient::OnReceive(RakNet::Packet* packet) {
    // The length check comes first, so data[1] is never read from a packet shorter than two bytes.
    // Packets of other protocols or types go on to the next plugin.
    if (packet->length < 2 || packet->data[0] != common::protocols::kPeerToPeerMessageId) {
        return RakNet::RR_CONTINUE_PROCESSING;
    }
    switch (packet->data[1]) {
        case p2p::LOBBY_PROPERTIES_NOTIFICATION:
            HandleLobbyProperties(packet);
            // Both notification types are consumed even when the handler drops them, so a rejected
            // message is not passed on to other plugins.
            return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
        case p2p::LOBBY_MEMBER_PROPERTIES_NOTIFICATION:
            HandleMemberProperties(packet);
            return RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
        default:
            return RakNet::RR_CONTINUE_PROCESSING;
    }
}

bool LobbyMembersRaknetClient::IsListedMember(const vyx::LobbyMemberID& sender) const {
    // A sender id that is none is never accepted; otherwise both the members list and the pending
    // members list are searched.
    if (sender.IsNone()) {
        return false;
    }
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    return lobby->GetMembers().FindByMemberID(sender) != lobby->GetMembers().end() ||
           lobby->GetPendingMembers().FindByMemberID(sender) != lobby->GetPendingMembers().end();
}

void LobbyMembersRaknetClient::HandleLobbyProperties(RakNet::Packet* packet) {
    logger_.Debug("OnReceivedLobbyProperties");
    // The sender comes from the packet's RakNet GUID, not from the message, so the membership
    // check rests on the connection.
    const vyx::LobbyMemberID sender(packet->guid.g);
    // The size limit is checked before deserializing: a packet of 70,000 bytes exceeds 65,536 and
    // is dropped without being parsed.
    if (packet->length > kMaxPropertiesMessageSize) {
        badInputLog_.Error("OnReceivedLobbyProperties: dropped message of %u bytes from %s",
                           packet->length, sender.ToString().c_str());
        return;
    }
    p2p::LobbyPropertiesNotificationMessage message;
    if (!message.Deserialize(packet->data, packet->length)) {
        badInputLog_.Error("OnReceivedLobbyProperties: Failed to deserialize message");
        return;
    }
    if (!IsListedMember(sender)) {
        badInputLog_.Warning(
            "OnReceivedLobbyProperties: dropped message from %s, which is no member of the lobby",
            sender.ToString().c_str());
        return;
    }
    // The properties, the member limit and the lobby id are read into locals before notifying,
    // because the lambda captures them by reference for each listener.
    const vyx::Properties properties = ReadProperties(message.GetMessage().properties());
    const std::uint32_t maxCount = message.GetMessage().member_max_count();
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::ILobbyMembersClientListener>(
        [&](common::ILobbyMembersClientListener* listener) {
            listener->OnLobbyPropertiesChanged(lobbyId, properties, maxCount);
        });
}

void LobbyMembersRaknetClient::HandleMemberProperties(RakNet::Packet* packet) {
    logger_.Debug("OnReceivedLobbyMemberProperties");
    const vyx::LobbyMemberID sender(packet->guid.g);
    if (packet->length > kMaxPropertiesMessageSize) {
        badInputLog_.Error("OnReceivedLobbyMemberProperties: dropped message of %u bytes from %s",
                           packet->length, sender.ToString().c_str());
        return;
    }
    p2p::LobbyMemberPropertiesNotificationMessage message;
    if (!message.Deserialize(packet->data, packet->length)) {
        badInputLog_.Error("OnReceivedLobbyMemberProperties: Failed to deserialize message");
        return;
    }
    if (!IsListedMember(sender)) {
        badInputLog_.Warning(
            "OnReceivedLobbyMemberProperties: dropped message from %s, which is no member of the "
            "lobby",
            sender.ToString().c_str());
        return;
    }
    // The listeners get the sender's member id along with its properties, so they can tell which
    // member changed.
    const vyx::Properties properties = ReadProperties(message.GetMessage().properties());
    const vyx::LobbyID lobbyId = lobbyContext_->GetLobby()->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::ILobbyMembersClientListener>(
        [&](common::ILobbyMembersClientListener* listener) {
            listener->OnLobbyMemberPropertiesChanged(lobbyId, sender, properties);
        });
}

}  // namespace zentra::peer

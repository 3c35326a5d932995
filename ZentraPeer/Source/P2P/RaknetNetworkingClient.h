// Carries the game's peer-to-peer packets between the members of one lobby as
// message 136 type 3 (CustomPacket), and hands received ones to the internal
// listeners of type 19 as NetworkPacket objects.
//
// Library send rules (every message: RakNet Send by GUID, never broadcast, no
// forced receipt, ordering channel 0):
//   135 all types          MEDIUM_PRIORITY  RELIABLE_ORDERED_WITH_ACK_RECEIPT  server
//   136/1, 136/2           MEDIUM_PRIORITY  RELIABLE_ORDERED_WITH_ACK_RECEIPT  members
//   136/3 CustomPacket     MEDIUM_PRIORITY  UNRELIABLE_SEQUENCED (unreliable send)
//                                           else RELIABLE_ORDERED             member or owner
//   136/4 LobbyMessage     MEDIUM_PRIORITY  RELIABLE_ORDERED_WITH_ACK_RECEIPT  each member
//   137/1, 137/2           MEDIUM_PRIORITY  RELIABLE_ORDERED                   connection
//
// A received packet is taken only from a member of the lobby record; the
// from-server flag only from the lobby owner's member, and a to-lobby packet
// only while this peer owns the lobby. Anything else is dropped and logged.
// Internal thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"
#include "platform/raknet/PluginInterface2.h"

namespace zentra::peer {

class INetworkingClient {
public:
    virtual ~INetworkingClient() = default;
    // True when RakNet accepted the message. Throws InvalidArgumentError "Not
    // the ID of a user" for a recipient that is neither this lobby's id nor a
    // user id.
    virtual bool SendP2PPacket(const vyx::ZentraID& recipient, const void* data, std::uint32_t size,
                               bool reliable, bool fromServer, std::uint8_t channel) = 0;
    virtual bool CanSendTo(const vyx::ZentraID& recipient) = 0;
    // RakNet's last ping to the member in ms; negative without a connection.
    virtual int GetPingWith(const vyx::LobbyMemberID& member) = 0;
};

class RaknetNetworkingClient : public INetworkingClient, public RakNet::PluginInterface2 {
public:
    RaknetNetworkingClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           ILobbyClientContext* lobbyContext);

    bool SendP2PPacket(const vyx::ZentraID& recipient, const void* data, std::uint32_t size,
                       bool reliable, bool fromServer, std::uint8_t channel) override;
    bool CanSendTo(const vyx::ZentraID& recipient) override;
    int GetPingWith(const vyx::LobbyMemberID& member) override;

    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;

private:
    void HandleCustomPacket(RakNet::Packet* packet);

    vyx::ContextLogger logger_;
    RateLimitedLog badInputLog_;
    ILobbyClientContext* lobbyContext_;
};

}  // namespace zentra::peer

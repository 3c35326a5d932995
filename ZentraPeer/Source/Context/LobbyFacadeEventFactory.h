// Builds the facade events through which the lobby side's results and the
// traffic of the lobbies reach the caller's side: a lobby left, a peer-to-peer
// packet received, a lobby message received. The caller side's event classes
// are given to the peer context as one factory, so the lobby layer depends
// only on the event base.
#pragma once

#include <memory>

#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::peer {

class INetworkPacket;
class LobbyMessage;

class ILobbyFacadeEventFactory {
public:
    virtual ~ILobbyFacadeEventFactory() = default;
    // Drops the lobby from the caller-side cache and calls the left listener.
    virtual std::shared_ptr<FacadeEvent> CreateLeaveLobbyEvent(const vyx::LobbyID& lobbyID) = 0;
    // Holds the shared packet; the bytes are not copied.
    virtual std::shared_ptr<FacadeEvent> CreateNetworkPacketReceivedEvent(
        const std::shared_ptr<INetworkPacket>& packet) = 0;
    virtual std::shared_ptr<FacadeEvent> CreateLobbyMessageReceivedEvent(
        const vyx::LobbyID& lobbyID, const std::shared_ptr<LobbyMessage>& message) = 0;
};

}  // namespace zentra::peer

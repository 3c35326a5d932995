// The outcome of a lobby peer's search for a multiplayer server, as the lobby
// create and join operations hear it (internal listener type 14).
#pragma once

#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::common {

class IZentraLobbyPeerListener : public TypeAwareListener<14> {
public:
    // Connected to a server, every client attached, the lobby marked connected.
    virtual void OnLobbyPeerInitialized(const vyx::LobbyID& lobbyID) = 0;
    // No server could be reached.
    virtual void OnLobbyPeerError(const vyx::LobbyID& lobbyID) = 0;
};

}  // namespace zentra::common

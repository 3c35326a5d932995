// Applies the lobby data and member data that arrive from the lobby's members
// (this peer's own broadcasts included) to the lobby record of the lobby's
// context, and tells the caller about every change of an entered lobby.
// Before a lobby is entered the data is stored and nobody is told; the
// entered event then carries what arrived so far. Internal thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"

namespace zentra::peer {

class LobbyDataManager
    : public common::InternalSelfRegisteringListener<common::ILobbyMembersClientListener> {
public:
    LobbyDataManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext);

    // Replaces the lobby's data as a whole and marks it received.
    void OnLobbyPropertiesChanged(const vyx::LobbyID& lobbyID, const vyx::Properties& properties,
                                  std::uint32_t memberMaxCount) override;
    // Replaces the member's data (looked up in the connected members, then
    // the members, then the pending members) and marks it received; data that
    // was and stays empty is not reported.
    void OnLobbyMemberPropertiesChanged(const vyx::LobbyID& lobbyID,
                                        const vyx::LobbyMemberID& memberID,
                                        const vyx::Properties& properties) override;

private:
    vyx::ContextLogger logger_;
    PeerContext* peerContext_;
};

}  // namespace zentra::peer

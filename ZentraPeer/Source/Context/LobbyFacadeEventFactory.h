// Builds the facade events through which the lobby side's results and the
// traffic of the lobbies reach the caller's side: a lobby left, a peer-to-peer
// packet received, a lobby message received, a lobby created or entered, a
// lobby record retrieved, a lobby list retrieved. The caller side's event classes
// are given to the peer context as one factory, so the lobby layer depends
// only on the event base.
#pragma once

#include <memory>
#include <vector>

#include "VyxUtils/Source/processing/CrossThreadSchedulers.h"
#include "VyxUtils/Source/processing/FacadeContext.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"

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

    // The events below carry copies of the lobby records they are given.
    // Created: the record is empty on failure (result 1).
    virtual std::shared_ptr<FacadeEvent> CreateLobbyCreatedEvent(const vyx::LobbyPtr& lobby,
                                                                 uint32_t result) = 0;
    // Entered: the record is empty on failure (result 1, 2 or 3).
    virtual std::shared_ptr<FacadeEvent> CreateLobbyEnteredEvent(const vyx::LobbyID& lobbyID,
                                                                 const vyx::LobbyPtr& lobby,
                                                                 uint32_t result) = 0;
    // A lobby record fetched for the caller's lobby cache; `memberID` is the
    // user whose data changed (id 0: the lobby's own data).
    virtual std::shared_ptr<FacadeEvent> CreateLobbyDataUpdatedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberID) = 0;
    // A lobby list in the service's order; `failure` reports an I/O failure.
    virtual std::shared_ptr<FacadeEvent> CreateLobbyListEvent(
        const std::vector<vyx::LobbyPtr>& lobbies, bool failure) = 0;
    // The events of the lobby data and membership managers and of the ping
    // watcher. Each lobby event carries a copy of the record as it is now;
    // a member of user id 0 stands for the lobby's own data.
    virtual std::shared_ptr<FacadeEvent> CreateLobbyMemberStateChangedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& member, uint32_t change) = 0;
    virtual std::shared_ptr<FacadeEvent> CreateLobbyOwnerChangedEvent(
        const vyx::LobbyPtr& lobby, const vyx::ZentraID& newOwner) = 0;
    // The table is handed over; the caller's side replaces its own with it.
    virtual std::shared_ptr<FacadeEvent> CreateUpdatePingsEvent(
        const std::shared_ptr<FacadeContext::PingTable>& pings) = 0;
};

}  // namespace zentra::peer

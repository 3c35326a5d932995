// Keeps the member lists of every lobby this peer is in up to date from the
// multiplayer server's membership notifications (joined, left, owner vote
// result) and from the outcomes of the direct connections with the members
// (established, closed, failed). It reports connection changes to the server,
// votes for a new owner when the owner leaves (every remaining member votes
// for the smallest member id), closes the connection with a member that left,
// sends this peer's member data (and, as owner, the lobby data) to each newly
// connected member, and raises the member-state and owner-change events of
// entered lobbies. No state of its own; internal thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"

namespace zentra::peer {

class PeerLobbyContext;

// The connection changes reported to the multiplayer server.
enum PeerConnectionStateChange : std::uint32_t {
    kConnectionEstablished = 0,
    kConnectionClosed = 1,
    kConnectionLost = 2,
};
// The member-state changes raised to the caller.
enum MemberStateChange : std::uint32_t {
    kMemberJoined = 1,
    kMemberLeft = 2,
};

class LobbyMembershipManager
    : public common::InternalSelfRegisteringListener<
          common::IMultiplayerServerClientLobbyMembersListener>,
      public common::InternalSelfRegisteringListener<common::IPeerConnectionsListener> {
public:
    LobbyMembershipManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                           PeerContext* peerContext);

    void OnMemberJoined(const vyx::LobbyID& lobbyID,
                        const vyx::ZentraLobbyMemberInfo& member) override;
    void OnMemberLeft(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& member) override;
    void OnNewOwnerVotingResult(const vyx::LobbyID& lobbyID,
                                const vyx::LobbyMemberID& newOwner) override;

    void OnConnectionWithPeerEstablished(const vyx::LobbyID& lobbyID,
                                         const vyx::LobbyMemberID& memberID,
                                         bool isIncoming) override;
    void OnConnectionWithPeerClosed(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID,
                                    bool connectionLost) override;
    void OnConnectionWithPeerFailed(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID,
                                    const std::string& reason) override;

private:
    // The lobby's context; null, with "<operation>: lobby %s not found"
    // logged, when there is none.
    PeerLobbyContext* Find(const vyx::LobbyID& lobbyID, const char* operation);
    // "[lobby:own member]".
    static std::string Scope(const PeerLobbyContext& context);
    void PostMemberState(PeerLobbyContext& context, const vyx::UserID& user,
                         MemberStateChange change);

    vyx::ContextLogger logger_;
    PeerContext* peerContext_;
};

}  // namespace zentra::peer

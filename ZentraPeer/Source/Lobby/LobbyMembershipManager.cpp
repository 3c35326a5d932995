/*
 * Each handler first resolves the lobby's context through Find and returns after a warning when
 * there is none. It then edits the lobby record that the context holds. A member's entry sits in
 * one of three lists: members (named by the server), pending members, or connected members (a
 * direct connection came up before the server named it). Joining moves the entry from connected or
 * pending into members, and leaving takes it out of members or pending. Connection outcomes set
 * the listed entry's state. Reports to the server go out only while the lobby is connected with
 * it.
 */
#include "ZentraPeer/Source/Lobby/LobbyMembershipManager.h"

#include <set>

#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"

namespace zentra::peer {

namespace {

// Takes the member out of the list; false when it is not there.
bool TakeOut(vyx::LobbyMemberList& list, const vyx::LobbyMemberID& id, vyx::LobbyMember& out) {
    const auto it = list.FindByMemberID(id);
    if (it == list.end()) return false;
    // Copied before erase, because the erased element and its iterator are gone afterwards.
    out = *it;
    list.erase(it);
    return true;
}

// The member's entry in the members, or else in the pending members; null.
vyx::LobbyMember* FindListed(vyx::Lobby& lobby, const vyx::LobbyMemberID& id) {
    // Members are searched before pending members, so an id in both returns the members entry.
    // Connected members are never searched here; callers handle that list separately.
    for (vyx::LobbyMemberList* list : {&lobby.GetMembers(), &lobby.GetPendingMembers()}) {
        const auto it = list->FindByMemberID(id);
        if (it != list->end()) return &*it;
    }
    return nullptr;
}

}  // namespace

LobbyMembershipManager::LobbyMembershipManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                               PeerContext* peerContext)
    : InternalSelfRegisteringListener<common::IMultiplayerServerClientLobbyMembersListener>(
          peerContext->GetListenerRegistrar()),
      InternalSelfRegisteringListener<common::IPeerConnectionsListener>(
          peerContext->GetListenerRegistrar()),
      logger_("LobbyMembershipManager", loggerRoot),
      peerContext_(peerContext) {}

PeerLobbyContext* LobbyMembershipManager::Find(const vyx::LobbyID& lobbyID, const char* operation) {
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*peerContext_);
    // A peer with no contexts collection is handled the same as a lobby that has no context.
    PeerLobbyContext* context = contexts ? contexts->Find(lobbyID) : nullptr;
    if (!context) {
        logger_.Warning("%s: lobby %s not found", operation, lobbyID.ToString().c_str());
    }
    return context;
}

std::string LobbyMembershipManager::Scope(const PeerLobbyContext& context) {
    std::string scope = "[";
    scope += context.GetLobby()->GetLobbyID().ToString();
    scope += ':';
    scope += context.GetLobbyMemberID().ToString();
    scope += ']';
    return scope;
}

void LobbyMembershipManager::PostMemberState(PeerLobbyContext& context, const vyx::UserID& user,
                                             MemberStateChange change) {
    // Lobbies that are still joining get their lists edited but raise no member-state event.
    if (!context.IsEntered()) return;
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(
        factory ? factory->CreateLobbyMemberStateChangedEvent(context.GetLobby(), user, change)
                : nullptr);
}

void LobbyMembershipManager::OnMemberJoined(const vyx::LobbyID& lobbyID,
                                            const vyx::ZentraLobbyMemberInfo& member) {
    PeerLobbyContext* context = Find(lobbyID, "OnMemberJoined");
    if (!context) return;
    const std::string scope = Scope(*context);
    const std::string info = member.ToString();
    logger_.Debug("%s OnMemberJoined: memberInfo=%s", scope.c_str(), info.c_str());
    vyx::Lobby& lobby = *context->GetLobby();
    // A repeated notification updates the listed entry instead of listing
    // the member twice.
    const auto listed = lobby.GetMembers().FindByMemberID(member.GetMemberID());
    if (listed != lobby.GetMembers().end()) {
        listed->SetInfo(member);
    } else {
        vyx::LobbyMember entry;
        // The entry taken out is reused, so the connection state already recorded for a connected
        // or pending member carries over into members; SetInfo below then fills in the server's
        // info.
        if (!TakeOut(lobby.GetConnectedMembers(), member.GetMemberID(), entry) &&
            !TakeOut(lobby.GetPendingMembers(), member.GetMemberID(), entry)) {
            logger_.Info("%s OnMemberJoined: lobby does not have member %s", scope.c_str(),
                         info.c_str());
            // A member the peer has not seen yet gets a fresh entry marked as having its
            // properties received, the same as the placeholders built for connected members.
            entry = vyx::LobbyMember();
            entry.SetPropertiesReceived(true);
        }
        entry.SetInfo(member);
        lobby.GetMembers().push_back(entry);
    }
    // Posted for a repeated notification too, not only for a new member.
    PostMemberState(*context, member.GetUserID(), kMemberJoined);
}

void LobbyMembershipManager::OnMemberLeft(const vyx::LobbyID& lobbyID,
                                          const vyx::LobbyMemberID& memberID) {
    PeerLobbyContext* context = Find(lobbyID, "OnMemberLeft");
    if (!context) return;
    const std::string scope = Scope(*context);
    const std::string member = memberID.ToString();
    logger_.Debug("%s OnMemberLeft: memberID=%s", scope.c_str(), member.c_str());
    vyx::Lobby& lobby = *context->GetLobby();
    vyx::LobbyMember entry;
    // Connected-only entries are not searched. A member the server never named is therefore warned
    // about, and its connection is left open.
    if (!TakeOut(lobby.GetMembers(), memberID, entry) &&
        !TakeOut(lobby.GetPendingMembers(), memberID, entry)) {
        logger_.Warning("%s OnMemberLeft: lobby does not have member %s", scope.c_str(),
                        member.c_str());
        return;
    }
    // Checked after the removal. Clearing the owner leaves the lobby without one until
    // OnNewOwnerVotingResult sets it.
    const bool wasOwner = lobby.GetOwner() == memberID;
    if (wasOwner) lobby.ClearOwner();
    PostMemberState(*context, entry.GetInfo().GetUserID(), kMemberLeft);
    if (IPeerConnectionsClient* connections = context->GetPeerConnectionsClient()) {
        connections->CloseConnectionWithPeer(memberID);
    }
    if (!wasOwner) return;
    // A std::set sorts the ids, so the candidate is the smallest remaining member id whatever the
    // list order. For example, members 7, 3 and 5 give 3. Pending members are not candidates.
    std::set<vyx::LobbyMemberID> candidates;
    for (const vyx::LobbyMember& remaining : lobby.GetMembers()) {
        candidates.insert(remaining.GetInfo().GetMemberID());
    }
    // No vote is sent when no member remains in the members list.
    if (candidates.empty()) return;
    const vyx::LobbyMemberID candidate = *candidates.begin();
    logger_.Debug("OnMemberLeft: Lobby Owner has left, voting for new owner which is %s",
                  candidate.ToString().c_str());
    if (IMultiplayerServerLobbyClient* server = context->GetMultiplayerServerLobbyClient()) {
        server->SendNewLobbyOwnerVote(candidate);
    }
}

void LobbyMembershipManager::OnNewOwnerVotingResult(const vyx::LobbyID& lobbyID,
                                                    const vyx::LobbyMemberID& newOwner) {
    PeerLobbyContext* context = Find(lobbyID, "OnNewOwnerVotingResult");
    if (!context) return;
    logger_.Debug("OnNewOwnerVotingResult: lobbyID=%s, newOwnerID=%s", lobbyID.ToString().c_str(),
                  newOwner.ToString().c_str());
    vyx::Lobby& lobby = *context->GetLobby();
    // The owner is stored even while the lobby is still joining. The event needs both an entered
    // lobby and an owner present in the members list.
    lobby.SetOwner(newOwner);
    if (!context->IsEntered()) return;
    const auto owner = lobby.GetMembers().FindByMemberID(newOwner);
    // An owner the lobby does not list has no user to report.
    if (owner == lobby.GetMembers().end()) return;
    logger_.Info("Calling zentra listener: OnLobbyOwnerChanged(%s, %s)", lobbyID.ToString().c_str(),
                 owner->GetInfo().ToString().c_str());
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(factory
                                          ? factory->CreateLobbyOwnerChangedEvent(
                                                context->GetLobby(), owner->GetInfo().GetUserID())
                                          : nullptr);
}

void LobbyMembershipManager::OnConnectionWithPeerEstablished(const vyx::LobbyID& lobbyID,
                                                             const vyx::LobbyMemberID& memberID,
                                                             bool isIncoming) {
    PeerLobbyContext* context = Find(lobbyID, "OnConnectionWithPeerEstablished");
    if (!context) return;
    const std::string scope = Scope(*context);
    logger_.Debug("%s OnConnectionWithPeerEstablished: isIncoming=%d, memberID=%s", scope.c_str(),
                  isIncoming ? 1 : 0, memberID.ToString().c_str());
    vyx::Lobby& lobby = *context->GetLobby();
    // A listed member only changes state. An unlisted one gets a placeholder in connected members
    // carrying just its member id and an empty user id, which OnMemberJoined later moves into
    // members.
    if (vyx::LobbyMember* entry = FindListed(lobby, memberID)) {
        entry->SetConnectionState(vyx::LobbyMember::CONNECTION_ESTABLISHED);
    } else {
        vyx::LobbyMemberList& connected = lobby.GetConnectedMembers();
        auto it = connected.FindByMemberID(memberID);
        // An existing connected entry is reused, so a repeated notification does not add a
        // duplicate.
        if (it == connected.end()) {
            connected.emplace_back();
            it = std::prev(connected.end());
        }
        it->SetInfo(vyx::ZentraLobbyMemberInfo(memberID, vyx::UserID(), 0));
        it->SetConnectionState(vyx::LobbyMember::CONNECTION_ESTABLISHED);
        it->SetPropertiesReceived(true);
    }
    if (ILobbyMembersClient* members = context->GetLobbyMembersClient()) {
        members->SendLobbyMemberProperties(memberID);
        // Every connected member is sent this peer's member data. The lobby data goes only when
        // this peer is the owner.
        if (lobby.GetOwner() == context->GetLobbyMemberID()) members->SendLobbyProperties(memberID);
    }
    IMultiplayerServerLobbyClient* server = context->GetMultiplayerServerLobbyClient();
    // Without the server connection the established state is not reported, and nothing here sends
    // it later.
    if (!lobby.IsConnectedWithServer() || !server) {
        logger_.Warning(
            "%s OnConnectionWithPeerEstablished - not connected with multiplayer server: "
            "isIncoming=%d",
            scope.c_str(), isIncoming ? 1 : 0);
        return;
    }
    logger_.Info("%s OnConnectionWithPeerEstablished: reporting established connection",
                 scope.c_str());
    server->SendReportPeerConnectionStateChange(memberID, kConnectionEstablished);
}

void LobbyMembershipManager::OnConnectionWithPeerClosed(const vyx::LobbyID& lobbyID,
                                                        const vyx::LobbyMemberID& memberID,
                                                        bool connectionLost) {
    PeerLobbyContext* context = Find(lobbyID, "OnConnectionWithPeerClosed");
    if (!context) return;
    const std::string scope = Scope(*context);
    const std::string member = memberID.ToString();
    const int lost = connectionLost ? 1 : 0;
    logger_.Debug("%s OnConnectionWithPeerClosed: connectionLost=%d, memberID=%s", scope.c_str(),
                  lost, member.c_str());
    vyx::Lobby& lobby = *context->GetLobby();
    vyx::LobbyMemberList& connected = lobby.GetConnectedMembers();
    const auto it = connected.FindByMemberID(memberID);
    // A connected-only entry exists only for its connection, so it is dropped entirely. A listed
    // member stays listed, with state none.
    if (it != connected.end()) {
        connected.erase(it);
    } else if (vyx::LobbyMember* entry = FindListed(lobby, memberID)) {
        entry->SetConnectionState(vyx::LobbyMember::CONNECTION_NONE);
    } else {
        // Reached when the member is in no list, for example after OnMemberLeft removed it, so
        // nothing is reported to the server.
        logger_.Info(
            "%s OnConnectionWithPeerClosed: a member who left lobby just disconnected; not "
            "reporting as there is no such need; connectionLost=%d, memberID=%s",
            scope.c_str(), lost, member.c_str());
        return;
    }
    IMultiplayerServerLobbyClient* server = context->GetMultiplayerServerLobbyClient();
    if (!lobby.IsConnectedWithServer() || !server) {
        logger_.Info(
            "%s OnConnectionWithPeerClosed - not connected with multiplayer server: "
            "connectionLost=%d, memberID=%s",
            scope.c_str(), lost, member.c_str());
        return;
    }
    // connectionLost chooses between the lost and closed reports, 2 or 1 in
    // PeerConnectionStateChange.
    server->SendReportPeerConnectionStateChange(
        memberID, connectionLost ? kConnectionLost : kConnectionClosed);
}

void LobbyMembershipManager::OnConnectionWithPeerFailed(const vyx::LobbyID& lobbyID,
                                                        const vyx::LobbyMemberID& memberID,
                                                        const std::string& reason) {
    PeerLobbyContext* context = Find(lobbyID, "OnConnectionWithPeerFailed");
    if (!context) return;
    logger_.Warning("%s OnConnectionWithPeerFailed: reason=%s, memberID=%s",
                    Scope(*context).c_str(), reason.c_str(), memberID.ToString().c_str());
    // Only listed members record the failure. A connected-only placeholder is left as it is, and
    // no failure is reported to the server.
    if (vyx::LobbyMember* entry = FindListed(*context->GetLobby(), memberID)) {
        entry->SetConnectionState(vyx::LobbyMember::CONNECTION_FAILED);
    }
}

}  // namespace zentra::peer

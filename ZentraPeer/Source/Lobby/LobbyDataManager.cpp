/*
 * Handles lobby-data and member-data notifications for lobbies that have a context. It writes the
 * received data into the context's shared lobby record and schedules a data-updated event only
 * when the context is marked entered. A notification for a lobby without a context is logged and
 * dropped.
 */
#include "ZentraPeer/Source/Lobby/LobbyDataManager.h"

#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"

namespace zentra::peer {

namespace {

// Looks in the connected members, then the members, then the pending members, and returns the
// first match. The pointer stays valid only while that list is not changed.
vyx::LobbyMember* FindInLists(vyx::Lobby& lobby, const vyx::LobbyMemberID& memberID) {
    for (vyx::LobbyMemberList* list :
         {&lobby.GetConnectedMembers(), &lobby.GetMembers(), &lobby.GetPendingMembers()}) {
        const auto it = list->FindByMemberID(memberID);
        if (it != list->end()) return &*it;
    }
    return nullptr;
}

}  // namespace

LobbyDataManager::LobbyDataManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                   PeerContext* peerContext)
    : InternalSelfRegisteringListener(peerContext->GetListenerRegistrar()),
      logger_("LobbyDataManager", loggerRoot),
      peerContext_(peerContext) {}

void LobbyDataManager::OnLobbyPropertiesChanged(const vyx::LobbyID& lobbyID,
                                                const vyx::Properties& properties,
                                                std::uint32_t memberMaxCount) {
    const std::string lobby = lobbyID.ToString();
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*peerContext_);
    PeerLobbyContext* context = contexts ? contexts->Find(lobbyID) : nullptr;
    if (!context) {
        logger_.Warning("Received lobby properties changed: lobbyID=%s; lobby not found",
                        lobby.c_str());
        return;
    }
    logger_.Info("Received lobby properties changed: lobbyID=%s", lobby.c_str());
    // The record is shared with the context, so writing through it updates the data that later
    // events carry.
    const std::shared_ptr<vyx::Lobby> record = context->GetLobby();
    record->SetProperties(properties);
    // Clears change tracking on the stored properties, so the data just received starts out as
    // unchanged.
    record->GetProperties().ResetChanged();
    record->SetMaxMembers(memberMaxCount);
    record->SetPropertiesReceived(true);
    // Data for a lobby not yet entered is stored with no event. The entered event carries the
    // record later.
    if (!context->IsEntered()) return;
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(
        factory ? factory->CreateLobbyDataUpdatedEvent(record, vyx::UserID()) : nullptr);
}

void LobbyDataManager::OnLobbyMemberPropertiesChanged(const vyx::LobbyID& lobbyID,
                                                      const vyx::LobbyMemberID& memberID,
                                                      const vyx::Properties& properties) {
    const std::string lobby = lobbyID.ToString();
    const std::string member = memberID.ToString();
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*peerContext_);
    PeerLobbyContext* context = contexts ? contexts->Find(lobbyID) : nullptr;
    if (!context) {
        logger_.Warning(
            "Received lobby member properties changed: lobbyID=%s, memberID=%s; lobby not found",
            lobby.c_str(), member.c_str());
        return;
    }
    const std::shared_ptr<vyx::Lobby> record = context->GetLobby();
    // The member may be in any of the three lists, depending on how far its connection has got.
    vyx::LobbyMember* entry = FindInLists(*record, memberID);
    if (!entry) {
        logger_.Warning(
            "Received lobby member properties changed: lobbyID=%s, memberID=%s; member not found "
            "in any collection",
            lobby.c_str(), member.c_str());
        return;
    }
    // The member is marked received before the empty check, so an empty first update still counts
    // as received.
    entry->SetPropertiesReceived(true);
    // Only the case where the old and the new data are both empty is skipped. Emptying non-empty
    // data is stored and reported.
    if (properties.IsEmpty() && entry->GetProperties().IsEmpty()) {
        logger_.Info(
            "Received lobby member properties changed: lobbyID=%s, memberID=%s; not notifying "
            "since they were and still are empty",
            lobby.c_str(), member.c_str());
        return;
    }
    entry->SetProperties(properties);
    entry->GetProperties().ResetChanged();
    logger_.Info("Received lobby member properties changed: lobbyID=%s, memberID=%s", lobby.c_str(),
                 member.c_str());
    if (!context->IsEntered()) return;
    const auto& factory = peerContext_->GetLobbyFacadeEventFactory();
    peerContext_->ScheduleFacadeEvent(
        factory ? factory->CreateLobbyDataUpdatedEvent(record, entry->GetInfo().GetUserID())
                : nullptr);
}

}  // namespace zentra::peer

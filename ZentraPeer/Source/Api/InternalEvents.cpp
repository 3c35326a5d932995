/*
 * Implements the constructor, Execute and ToString of each internal event. The constructor stores
 * copies of the request. For most events Execute runs on the internal thread and hands an
 * operation to the peer context. ToString gives a one-line log form. Most events go through Queue,
 * which uses the logger root of the event's logger. Leaving and lobby data changes use the lobby's
 * scoped root when this peer has a context for the lobby. The two send events go to RunAtOnce
 * instead of the runner.
 */
#include "ZentraPeer/Source/Api/InternalEvents.h"

#include "VyxUtils/Source/base/StringFormat.h"
#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/LobbyCreateOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyJoinOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyLeaveOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyRetrievalOperations.h"
#include "ZentraPeer/Source/Lobby/LobbySetDataOperations.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"
#include "ZentraPeer/Source/Lobby/SendOperations.h"
#include "ZentraPeer/Source/Operations/SignInOperations.h"
#include "ZentraPeer/Source/Operations/UserDataOperations.h"

namespace zentra::peer {

namespace {

using ULL = unsigned long long;

// Builds Operation from the logger's root, the peer context and the forwarded arguments, then
// hands it to the context's operation runner with AddOperation.
template <class Operation, class... Args>
void Queue(vyx::ContextLogger& logger, PeerContext* context, Args&&... args) {
    context->GetOperationRunner()->AddOperation(
        std::make_shared<Operation>(logger.GetLoggerRoot(), context, std::forward<Args>(args)...));
}

// The lobby's context, or null when this peer is not in the lobby.
PeerLobbyContext* LobbyContextOf(PeerContext* context, const vyx::LobbyID& lobbyId) {
    // A null collection is treated the same as a lobby that is not found.
    PeerLobbyContextCollection* contexts = LobbyContextsOf(*context);
    return contexts ? contexts->Find(lobbyId) : nullptr;
}

// The logger root of the lobby's scope ("%llu:%llu": lobby id, own member
// id) for operations on a lobby this peer is in.
std::shared_ptr<vyx::ILoggerRoot> LobbyRoot(PeerLobbyContext& lobby, const vyx::LobbyID& lobbyId) {
    // The scope is built on the lobby context's own logger root, not on the event's logger, so
    // operations on a lobby log under that lobby and under this peer's member id there.
    return lobby.GetLoggerRoot()->CreateScopedRoot(LobbyScope(lobbyId, lobby.GetLobbyMemberID()));
}

// A data change of a lobby this peer is in, logged in the lobby's scope;
// changes for any other lobby are dropped without a notification.
template <class Operation>
void QueueLobbyDataChange(PeerContext* context, const vyx::LobbyID& lobbyId,
                          const DataChanges& changes) {
    // The event's logger plays no part here. Without a lobby context, no operation is created, so
    // nothing runs for this change.
    PeerLobbyContext* lobby = LobbyContextOf(context, lobbyId);
    if (!lobby) return;
    // Both lobby data events share this path and differ only in the Operation type.
    context->GetOperationRunner()->AddOperation(
        std::make_shared<Operation>(LobbyRoot(*lobby, lobbyId), context, lobbyId, changes));
}

}  // namespace

// Stores both values unchanged for LobbyCreateOperation; this constructor checks neither of them.
CreateLobbyInternalEvent::CreateLobbyInternalEvent(uint32_t lobbyType, uint32_t maxMembers)
    : InternalEvent("CreateLobbyInternalEvent", true),
      lobbyType_(lobbyType),
      maxMembers_(maxMembers) {}

void CreateLobbyInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    Queue<LobbyCreateOperation>(logger, context, lobbyType_, maxMembers_);
}

std::string CreateLobbyInternalEvent::ToString() const {
    // For example, lobbyType 2 and maxMembers 8 give the event's name followed by ": lobbyType=2,
    // maxMembers=8".
    return vyx::FormatString("%s: lobbyType=%u, maxMembers=%u", GetName().c_str(), lobbyType_,
                             maxMembers_);
}

// Copy-constructing the record means later changes to the facade's Lobby object do not reach the
// queued join.
JoinLobbyInternalEvent::JoinLobbyInternalEvent(const vyx::LobbyID& lobbyId,
                                               const vyx::LobbyPtr& cachedLobby)
    : InternalEvent("JoinLobbyInternalEvent", true),
      lobbyId_(lobbyId),
      cachedLobby_(cachedLobby ? std::make_shared<vyx::Lobby>(*cachedLobby) : nullptr) {}

void JoinLobbyInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    // The copy, or null, is passed to LobbyJoinOperation as it is.
    Queue<LobbyJoinOperation>(logger, context, lobbyId_, cachedLobby_);
}

std::string JoinLobbyInternalEvent::ToString() const {
    // hasCachedLobby is written as 1 or 0; the record itself is not logged.
    return vyx::FormatString("%s: lobbyID=%s, hasCachedLobby=%u", GetName().c_str(),
                             lobbyId_.ToString().c_str(), cachedLobby_ ? 1u : 0u);
}

LeaveLobbyInternalEvent::LeaveLobbyInternalEvent(const vyx::LobbyID& lobbyId)
    : InternalEvent("LeaveLobbyInternalEvent", true), lobbyId_(lobbyId) {}

void LeaveLobbyInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    // In the lobby's scope, as the leave after a lost server; a lobby this
    // peer is not in has none.
    PeerLobbyContext* lobby = LobbyContextOf(context, lobbyId_);
    // Not in the lobby: the same operation is still queued, but logged under the event's logger
    // root.
    if (!lobby) {
        Queue<LobbyLeaveOperation>(logger, context, lobbyId_);
        return;
    }
    // In the lobby: the operation is logged under the lobby's scoped root built by LobbyRoot.
    context->GetOperationRunner()->AddOperation(
        std::make_shared<LobbyLeaveOperation>(LobbyRoot(*lobby, lobbyId_), context, lobbyId_));
}

std::string LeaveLobbyInternalEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s", GetName().c_str(), lobbyId_.ToString().c_str());
}

RequestLobbyDataInternalEvent::RequestLobbyDataInternalEvent(const vyx::LobbyID& lobbyId)
    : InternalEvent("RequestLobbyDataInternalEvent", true), lobbyId_(lobbyId) {}

void RequestLobbyDataInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    // Queued whether or not this peer has a context for the lobby.
    Queue<LobbyGetDataOperation>(logger, context, lobbyId_);
}

std::string RequestLobbyDataInternalEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s", GetName().c_str(), lobbyId_.ToString().c_str());
}

// The whole filter set is copied into the event, so the caller's set may change after posting.
RequestLobbyListInternalEvent::RequestLobbyListInternalEvent(const common::LobbyFilterSet& filters)
    : InternalEvent("RequestLobbyListInternalEvent", true), filters_(filters) {}

void RequestLobbyListInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    Queue<LobbyGetListOperation>(logger, context, filters_);
}

std::string RequestLobbyListInternalEvent::ToString() const {
    // size_t is cast to unsigned long long to match %llu. Three filters log as filtersCount=3.
    return vyx::FormatString("%s: filtersCount=%llu", GetName().c_str(),
                             static_cast<ULL>(filters_.size()));
}

SetLobbyDataInternalEvent::SetLobbyDataInternalEvent(const vyx::LobbyID& lobbyId,
                                                     const DataChanges& changes)
    : InternalEvent("SetLobbyDataInternalEvent", true), lobbyId_(lobbyId), changes_(changes) {}

// The logger parameter is unnamed because the lobby's scoped root is used instead.
void SetLobbyDataInternalEvent::Execute(vyx::ContextLogger&, PeerContext* context) {
    QueueLobbyDataChange<LobbySetDataOperation>(context, lobbyId_, changes_);
}

std::string SetLobbyDataInternalEvent::ToString() const {
    // Only the number of pairs is logged, never the keys or values.
    return vyx::FormatString("%s: lobbyID=%s, keyValue pairs count=%llu", GetName().c_str(),
                             lobbyId_.ToString().c_str(), static_cast<ULL>(changes_.size()));
}

SetLobbyMemberDataInternalEvent::SetLobbyMemberDataInternalEvent(const vyx::LobbyID& lobbyId,
                                                                 const DataChanges& changes)
    : InternalEvent("SetLobbyMemberDataInternalEvent", true),
      lobbyId_(lobbyId),
      changes_(changes) {}

// Same path as SetLobbyDataInternalEvent, but with the member-data operation.
void SetLobbyMemberDataInternalEvent::Execute(vyx::ContextLogger&, PeerContext* context) {
    QueueLobbyDataChange<LobbySetMemberDataOperation>(context, lobbyId_, changes_);
}

std::string SetLobbyMemberDataInternalEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, keyValue pairs count=%llu", GetName().c_str(),
                             lobbyId_.ToString().c_str(), static_cast<ULL>(changes_.size()));
}

// The false passed to InternalEvent here and for packets differs from the true that every other
// event passes.
SendLobbyMessageInternalEvent::SendLobbyMessageInternalEvent(const vyx::LobbyID& lobbyId,
                                                             const std::string& message)
    : InternalEvent("SendLobbyMessageInternalEvent", false), lobbyId_(lobbyId), message_(message) {}

void SendLobbyMessageInternalEvent::Execute(vyx::ContextLogger&, PeerContext* context) {
    // A message for a lobby without a lobby context is dropped. It never
    // waits behind a running lobby request (see RunAtOnce).
    PeerLobbyContext* lobby = LobbyContextOf(context, lobbyId_);
    if (!lobby) return;
    // Unlike the other lobby paths, this uses the lobby context's root directly, without the scope
    // of lobby and member id.
    RunAtOnce(std::make_shared<SendLobbyMessageOperation>(lobby->GetLoggerRoot(), context, lobbyId_,
                                                          message_));
}

std::string SendLobbyMessageInternalEvent::ToString() const {
    // The message length is cast to unsigned for %u; the content is not logged.
    return vyx::FormatString("%s: lobbyID=%s, contentLength=%u", GetName().c_str(),
                             lobbyId_.ToString().c_str(), static_cast<unsigned>(message_.size()));
}

SendP2PPacketsInternalEvent::SendP2PPacketsInternalEvent(const OutgoingPackets& packets)
    : InternalEvent("SendP2PPacketsInternalEvent", false), packets_(packets) {}

// Unlike the lobby message, no lobby context is looked up, and the operation is built under the
// event's logger root.
void SendP2PPacketsInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    // Game packets never wait behind a running lobby request (see RunAtOnce).
    RunAtOnce(std::make_shared<SendPacketsOperation>(logger.GetLoggerRoot(), context, packets_));
}

std::string SendP2PPacketsInternalEvent::ToString() const {
    // Only the number of packets is logged.
    return vyx::FormatString("%s: packets count=%llu", GetName().c_str(),
                             static_cast<ULL>(packets_.size()));
}

// Carries no data; the operation is given only the logger root and the peer context.
RequestUserDataInternalEvent::RequestUserDataInternalEvent()
    : InternalEvent("RequestUserDataInternalEvent", true) {}

void RequestUserDataInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    Queue<GetUserDataOperation>(logger, context);
}

std::string RequestUserDataInternalEvent::ToString() const {
    return GetName();
}

SetUserDataInternalEvent::SetUserDataInternalEvent(const DataChanges& changes)
    : InternalEvent("SetUserDataInternalEvent", true), changes_(changes) {}

void SetUserDataInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    // No sign-in or lobby check happens here before queuing.
    Queue<SetUserDataOperation>(logger, context, changes_);
}

std::string SetUserDataInternalEvent::ToString() const {
    return vyx::FormatString("%s: keyValue pairs count=%llu", GetName().c_str(),
                             static_cast<ULL>(changes_.size()));
}

// The event holds both strings for as long as it lives, since Execute hands them to the operation.
SignInWithCredentialsInternalEvent::SignInWithCredentialsInternalEvent(const std::string& login,
                                                                       const std::string& password)
    : InternalEvent("SignInWithCredentialsInternalEvent", true),
      login_(login),
      password_(password) {}

void SignInWithCredentialsInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    Queue<SignInWithCredentialsOperation>(logger, context, login_, password_);
}

std::string SignInWithCredentialsInternalEvent::ToString() const {
    // The login is replaced by <redacted>, and the password is left out entirely.
    return vyx::FormatString("%s: login=<redacted>", GetName().c_str());
}

SignInWithZentraInternalEvent::SignInWithZentraInternalEvent()
    : InternalEvent("SignInWithZentraInternalEvent", true) {}

void SignInWithZentraInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    Queue<SignInWithZentraOperation>(logger, context);
}

std::string SignInWithZentraInternalEvent::ToString() const {
    return GetName();
}

// Both strings are kept for SignInWithSteamOperation.
SignInWithSteamInternalEvent::SignInWithSteamInternalEvent(const std::string& encryptedAppTicket,
                                                           const std::string& personaName)
    : InternalEvent("SignInWithSteamInternalEvent", true),
      encryptedAppTicket_(encryptedAppTicket),
      personaName_(personaName) {}

void SignInWithSteamInternalEvent::Execute(vyx::ContextLogger& logger, PeerContext* context) {
    Queue<SignInWithSteamOperation>(logger, context, encryptedAppTicket_, personaName_);
}

std::string SignInWithSteamInternalEvent::ToString() const {
    // Only the ticket's length is logged; for example, a 240-byte ticket logs
    // encryptedAppTicketLength=240.
    return vyx::FormatString("%s: encryptedAppTicketLength=%u, personaName=<redacted>",
                             GetName().c_str(), static_cast<unsigned>(encryptedAppTicket_.size()));
}

RequestUserStatsAndAchievementsInternalEvent::RequestUserStatsAndAchievementsInternalEvent(
    const vyx::ZentraID& userId)
    : InternalEvent("RequestUserStatsAndAchievementsInternalEvent", true), userId_(userId) {}

void RequestUserStatsAndAchievementsInternalEvent::Execute(vyx::ContextLogger&, PeerContext*) {}

std::string RequestUserStatsAndAchievementsInternalEvent::ToString() const {
    // The user id is written through its own ToString.
    return vyx::FormatString("%s: userID=%s", GetName().c_str(), userId_.ToString().c_str());
}

StoreStatsAndAchievementsInternalEvent::StoreStatsAndAchievementsInternalEvent(
    const std::vector<vyx::UserStat>& stats, const std::vector<vyx::UserAchievement>& achievements)
    : InternalEvent("StoreStatsAndAchievementsInternalEvent", true),
      stats_(stats),
      achievements_(achievements) {}

void StoreStatsAndAchievementsInternalEvent::Execute(vyx::ContextLogger&, PeerContext*) {}

// Neither the contents nor the sizes of the two lists are logged.
std::string StoreStatsAndAchievementsInternalEvent::ToString() const {
    return GetName();
}

ResetStatsAndAchievementsInternalEvent::ResetStatsAndAchievementsInternalEvent()
    : InternalEvent("ResetStatsAndAchievementsInternalEvent", true) {}

void ResetStatsAndAchievementsInternalEvent::Execute(vyx::ContextLogger&, PeerContext*) {}

std::string ResetStatsAndAchievementsInternalEvent::ToString() const {
    return GetName();
}

}  // namespace zentra::peer

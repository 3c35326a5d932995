/*
 * Implements dispatching and logging for each facade event, plus the two factories that build
 * them. A factory builds an event on the producing side. The event keeps its own copy of any lobby
 * record, and an empty object where a list, message, packet or ping table pointer is null.
 * Dispatch later runs against the FacadeContext. It first updates the context's shared state:
 * lobby cache, entered-lobby set, current lobby list, per-lobby message logs, packet queues, ping
 * table and user data. Most events then notify every listener of one public interface. Where
 * listeners must read that state, the order of these two steps matters.
 */
#include "ZentraPeer/Source/Api/FacadeEvents.h"

#include <algorithm>
#include <bit>

#include <boost/function.hpp>

#include "VyxUtils/Source/base/StringFormat.h"
#include "Zentra/Listeners.h"
#include "ZentraPeer/Source/Api/IdConversion.h"

namespace zentra::peer::facade {

namespace {

using ULL = unsigned long long;

// Wraps the callable as boost::function<void(I*)> and hands it to the registry, which looks the
// listeners up under I's type id.
template <class I, class F>
void Notify(FacadeContext* context, F&& call) {
    context->GetListenerRegistry()->NotifyListeners<I>(I::GetTypeId(),
                                                       boost::function<void(I*)>(call));
}

// True when at least one listener of the given type is registered; packet dispatch uses this to
// decide whether a packet stays queued.
bool HasListeners(FacadeContext* context, uint32_t type) {
    return context->GetListenerRegistry()->GetListenerGroup(type)->GetCount() != 0;
}

// The event's own copy of a handed record; none for a null pointer.
vyx::LobbyPtr CopyLobby(const vyx::LobbyPtr& lobby) {
    return lobby ? std::make_shared<vyx::Lobby>(*lobby) : vyx::LobbyPtr();
}

// Null-tolerant accessor: a missing record yields a default LobbyID, which is what failure events
// report.
vyx::LobbyID LobbyIdOf(const vyx::LobbyPtr& lobby) {
    return lobby ? lobby->GetLobbyID() : vyx::LobbyID();
}

// A missing record counts as zero members, so ToString works on failure events too.
ULL MemberCountOf(const vyx::LobbyPtr& lobby) {
    return lobby ? static_cast<ULL>(lobby->GetMembers().size()) : 0;
}

// Drops are logged at the first one and whenever their count doubles, so
// that a flood costs a handful of lines.
bool LogDrop(uint64_t before, uint64_t after) {
    // bit_width gives 0 for 0, 1 for 1, 2 for 2..3, 3 for 4..7. Going from 0 to 1 drops logs, as
    // do 1 to 2 and 3 to 4, but 2 to 3 does not. When Push or Append dropped nothing, before
    // equals after and nothing is logged.
    return std::bit_width(after) > std::bit_width(before);
}

}  // namespace

AuthSuccessFacadeEvent::AuthSuccessFacadeEvent(const vyx::UserID& userId,
                                               const std::string& userName)
    : FacadeEvent("AuthSuccessFacadeEvent", true), userId_(userId), userName_(userName) {}

void AuthSuccessFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // Both values are stored before notifying, so OnAuthSuccess handlers can already read the id
    // and persona name from the context.
    context->SetZentraID(userId_);
    context->SetPersonaName(userName_);
    Notify<api::IAuthListener>(context, [](api::IAuthListener* l) { l->OnAuthSuccess(); });
}

std::string AuthSuccessFacadeEvent::ToString() const {
    // An empty name prints as empty; any other prints as a placeholder, never the name itself.
    return vyx::FormatString("%s: userID=%s, username=%s", GetName().c_str(),
                             userId_.ToString().c_str(), userName_.empty() ? "" : "<redacted>");
}

AuthFailureFacadeEvent::AuthFailureFacadeEvent(uint32_t reason)
    : FacadeEvent("AuthFailureFacadeEvent", true), reason_(reason) {}

void AuthFailureFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // The raw code is cast to the public enum as is, with no range check.
    const auto reason = static_cast<api::IAuthListener::FailureReason>(reason_);
    Notify<api::IAuthListener>(context,
                               [reason](api::IAuthListener* l) { l->OnAuthFailure(reason); });
}

std::string AuthFailureFacadeEvent::ToString() const {
    return vyx::FormatString("%s: reason=%u", GetName().c_str(), reason_);
}

AuthLostFacadeEvent::AuthLostFacadeEvent() : FacadeEvent("AuthLostFacadeEvent", true) {}

void AuthLostFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    Notify<api::IAuthListener>(context, [](api::IAuthListener* l) { l->OnAuthLost(); });
}

std::string AuthLostFacadeEvent::ToString() const {
    return GetName();
}

LeaveLobbyFacadeEvent::LeaveLobbyFacadeEvent(const vyx::LobbyID& lobbyId)
    : FacadeEvent("LeaveLobbyFacadeEvent", true), lobbyId_(lobbyId) {}

void LeaveLobbyFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // Erased before the callback, so during OnLobbyLeft the lobby no longer counts as entered,
    // while its cached record and messages are still there.
    context->GetEnteredLobbies().erase(lobbyId_);
    const api::ZentraID id = ToPublic(lobbyId_);
    // The lobby's data stays readable during the callback.
    Notify<api::ILobbyLeftListener>(
        context, [&id](api::ILobbyLeftListener* l) { l->OnLobbyLeft(id, false); });
    // Cache entry and message log go only after every listener has returned; moving these above
    // Notify would empty the lobby's data inside OnLobbyLeft.
    context->GetLobbyCache()->Remove(lobbyId_);
    context->GetLobbyMessages().erase(lobbyId_);
}

std::string LeaveLobbyFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s", GetName().c_str(), lobbyId_.ToString().c_str());
}

LobbyCreatedFacadeEvent::LobbyCreatedFacadeEvent(const vyx::LobbyPtr& lobby, uint32_t result)
    : FacadeEvent("LobbyCreatedFacadeEvent", true), lobby_(CopyLobby(lobby)), result_(result) {}

void LobbyCreatedFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // A result of 0 with a record present is the only case that caches the lobby and marks it
    // entered. This happens before the listeners run, so OnLobbyCreated can read the new lobby.
    if (result_ == 0 && lobby_) {
        context->GetLobbyCache()->Put(lobby_);
        context->GetEnteredLobbies().insert(lobby_->GetLobbyID());
    }
    // With no record, listeners get the default LobbyID converted to the public form.
    const api::ZentraID id = ToPublic(LobbyIdOf(lobby_));
    const auto result = static_cast<api::LobbyCreateResult>(result_);
    Notify<api::ILobbyCreatedListener>(
        context, [&id, result](api::ILobbyCreatedListener* l) { l->OnLobbyCreated(id, result); });
}

std::string LobbyCreatedFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, createResult=%u", GetName().c_str(),
                             LobbyIdOf(lobby_).ToString().c_str(), result_);
}

LobbyEnteredFacadeEvent::LobbyEnteredFacadeEvent(const vyx::LobbyID& lobbyId,
                                                 const vyx::LobbyPtr& lobby, uint32_t result)
    : FacadeEvent("LobbyEnteredFacadeEvent", true),
      lobbyId_(lobbyId),
      lobby_(CopyLobby(lobby)),
      result_(result) {}

void LobbyEnteredFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // Same rule as for creation. The entered set gets the separately passed lobbyId_, not the
    // record's own id.
    if (result_ == 0 && lobby_) {
        context->GetLobbyCache()->Put(lobby_);
        context->GetEnteredLobbies().insert(lobbyId_);
    }
    // The requested id is reported even when entering failed and no record came.
    const api::ZentraID id = ToPublic(lobbyId_);
    const auto result = static_cast<api::LobbyEnterResult>(result_);
    Notify<api::ILobbyEnteredListener>(
        context, [&id, result](api::ILobbyEnteredListener* l) { l->OnLobbyEntered(id, result); });
}

std::string LobbyEnteredFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, enterResult=%u, lobbyMemberCount=%llu",
                             GetName().c_str(), lobbyId_.ToString().c_str(), result_,
                             MemberCountOf(lobby_));
}

// A null list becomes an empty one, so Dispatch and ToString can always dereference list_.
LobbyListFacadeEvent::LobbyListFacadeEvent(const std::shared_ptr<LobbyList>& list, bool failure)
    : FacadeEvent("LobbyListFacadeEvent", true),
      list_(list ? list : std::make_shared<LobbyList>()),
      failure_(failure) {}

void LobbyListFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // On failure, listeners get a count of 0 and the failure flag, and the context's current list
    // is left untouched.
    if (failure_) {
        Notify<api::ILobbyListListener>(
            context, [](api::ILobbyListListener* l) { l->OnLobbyList(0, true); });
        return;
    }
    // Counted before installing, so every listener gets the same count even if a nested dispatch
    // replaces the context's list.
    const auto count = static_cast<uint32_t>(list_->GetCount());
    // The list is readable only from inside the callbacks. A callback that
    // processes again may deliver another list meanwhile; this one is back
    // when that has ended.
    const std::shared_ptr<LobbyList> outer = context->GetLobbyList();
    context->SetLobbyList(list_);
    // The catch restores the previous list before rethrowing, so a throwing listener cannot leave
    // this list installed. Example: A is installed, this event installs B, and a nested event
    // installs C and restores B; after Notify, A is back.
    try {
        Notify<api::ILobbyListListener>(
            context, [count](api::ILobbyListListener* l) { l->OnLobbyList(count, false); });
    } catch (...) {
        context->SetLobbyList(outer);
        throw;
    }
    context->SetLobbyList(outer);
}

std::string LobbyListFacadeEvent::ToString() const {
    // A failure prints lobbiesCount=0 and result=1; a success prints the list's count and
    // result=0.
    return vyx::FormatString("%s: lobbiesCount=%llu, result=%u", GetName().c_str(),
                             failure_ ? 0ull : static_cast<ULL>(list_->GetCount()),
                             failure_ ? 1u : 0u);
}

LobbyDataNotifyFacadeEvent::LobbyDataNotifyFacadeEvent(const vyx::LobbyID& lobbyId,
                                                       const vyx::ZentraID& memberId)
    : FacadeEvent("LobbyDataNotifyFacadeEvent", true), lobbyId_(lobbyId), memberId_(memberId) {}

// Touches no cache: it only converts both ids and calls the same listener method as a data update
// carrying a record.
void LobbyDataNotifyFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    const api::ZentraID lobby = ToPublic(lobbyId_);
    const api::ZentraID member = ToPublic(memberId_);
    Notify<api::ILobbyDataListener>(context, [&lobby, &member](api::ILobbyDataListener* l) {
        l->OnLobbyDataUpdated(lobby, member);
    });
}

std::string LobbyDataNotifyFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, userID=%s", GetName().c_str(),
                             lobbyId_.ToString().c_str(), memberId_.ToString().c_str());
}

LobbyDataUpdatedFacadeEvent::LobbyDataUpdatedFacadeEvent(const vyx::LobbyPtr& lobby,
                                                         const vyx::ZentraID& memberId)
    : FacadeEvent("LobbyDataUpdatedFacadeEvent", true),
      lobby_(CopyLobby(lobby)),
      memberId_(memberId) {}

void LobbyDataUpdatedFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // The fresh record replaces the cached one before listeners run; a null record caches nothing
    // and reports the default id.
    if (lobby_) context->GetLobbyCache()->Put(lobby_);
    const api::ZentraID lobby = ToPublic(LobbyIdOf(lobby_));
    const api::ZentraID member = ToPublic(memberId_);
    Notify<api::ILobbyDataListener>(context, [&lobby, &member](api::ILobbyDataListener* l) {
        l->OnLobbyDataUpdated(lobby, member);
    });
}

std::string LobbyDataUpdatedFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, userID=%s, lobbyMemberCount=%llu", GetName().c_str(),
                             LobbyIdOf(lobby_).ToString().c_str(), memberId_.ToString().c_str(),
                             MemberCountOf(lobby_));
}

LobbyMemberStateChangedFacadeEvent::LobbyMemberStateChangedFacadeEvent(
    const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberId, uint32_t change)
    : FacadeEvent("LobbyMemberStateChangedFacadeEvent", true),
      lobby_(CopyLobby(lobby)),
      memberId_(memberId),
      change_(change) {}

void LobbyMemberStateChangedFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // Cached before notifying, so the state-change listeners read the record as it came, departing
    // member included.
    if (lobby_) context->GetLobbyCache()->Put(lobby_);
    const api::ZentraID lobby = ToPublic(LobbyIdOf(lobby_));
    const api::ZentraID member = ToPublic(memberId_);
    const auto change = static_cast<api::LobbyMemberStateChange>(change_);
    Notify<api::ILobbyMemberStateListener>(
        context, [&lobby, &member, change](api::ILobbyMemberStateListener* l) {
            l->OnLobbyMemberStateChanged(lobby, member, change);
        });
    // Only exactly 2, 4, 8 or 16 count here; a value with several of these bits set, such as 6,
    // does not.
    const bool departure = change_ == 2 || change_ == 4 || change_ == 8 || change_ == 16;
    // The member is removed from this event's copy only after the listeners ran. Only the first
    // entry whose user id matches is erased, and a member not found leaves the list as it is.
    if (departure && lobby_) {
        vyx::LobbyMemberList& members = lobby_->GetMembers();
        const auto it = std::find_if(members.begin(), members.end(), [this](const auto& m) {
            return m.GetInfo().GetUserID() == memberId_;
        });
        if (it != members.end()) members.erase(it);
    }
}

std::string LobbyMemberStateChangedFacadeEvent::ToString() const {
    // Run after a departure's Dispatch, the printed member count is one lower when the member was
    // found.
    return vyx::FormatString("%s: lobbyID=%s, userID=%s, stateChanged=%u, lobbyMemberCount=%llu",
                             GetName().c_str(), LobbyIdOf(lobby_).ToString().c_str(),
                             memberId_.ToString().c_str(), change_, MemberCountOf(lobby_));
}

LobbyMessageReceivedFacadeEvent::LobbyMessageReceivedFacadeEvent(
    const vyx::LobbyID& lobbyId, const std::shared_ptr<LobbyMessage>& message)
    : FacadeEvent("LobbyMessageReceivedFacadeEvent", false),
      lobbyId_(lobbyId),
      message_(message ? message : std::make_shared<LobbyMessage>()) {}

void LobbyMessageReceivedFacadeEvent::Dispatch(vyx::ContextLogger& logger, FacadeContext* context) {
    LobbyMessageLog& messages = context->GetLobbyMessages()[lobbyId_];
    // Sampled before Append so LogDrop can tell whether this append dropped older messages; Append
    // is given the text's byte size for the byte bound.
    const uint64_t droppedBefore = messages.GetDroppedCount();
    // The id Append returns is the one listeners receive, with which they can find this message in
    // the lobby's log.
    const uint32_t messageId = messages.Append(message_, message_->GetText().size());
    if (LogDrop(droppedBefore, messages.GetDroppedCount())) {
        logger.Warning(
            "Lobby %s holds %zu messages (%zu bytes) at most; dropped the oldest ones "
            "(%llu so far)",
            lobbyId_.ToString().c_str(), LobbyMessageLog::kMaxMessages, LobbyMessageLog::kMaxBytes,
            static_cast<ULL>(messages.GetDroppedCount()));
    }
    // Byte length of the text, narrowed to 32 bits for the listener call.
    const auto length = static_cast<uint32_t>(message_->GetText().size());
    const api::ZentraID lobby = ToPublic(lobbyId_);
    const api::ZentraID sender = ToPublic(message_->GetSender());
    Notify<api::ILobbyMessageListener>(
        context, [&lobby, &sender, messageId, length](api::ILobbyMessageListener* l) {
            l->OnLobbyMessageReceived(lobby, sender, messageId, length);
        });
}

std::string LobbyMessageReceivedFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, sender=%s, contentLength=%u", GetName().c_str(),
                             lobbyId_.ToString().c_str(), message_->GetSender().ToString().c_str(),
                             static_cast<unsigned>(message_->GetText().size()));
}

LobbyOwnerChangedFacadeEvent::LobbyOwnerChangedFacadeEvent(const vyx::LobbyPtr& lobby,
                                                           const vyx::ZentraID& newOwnerId)
    : FacadeEvent("LobbyOwnerChangedFacadeEvent", true),
      lobby_(CopyLobby(lobby)),
      newOwnerId_(newOwnerId) {}

void LobbyOwnerChangedFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    if (lobby_) context->GetLobbyCache()->Put(lobby_);
    const api::ZentraID lobby = ToPublic(LobbyIdOf(lobby_));
    const api::ZentraID owner = ToPublic(newOwnerId_);
    Notify<api::ILobbyOwnerChangeListener>(context,
                                           [&lobby, &owner](api::ILobbyOwnerChangeListener* l) {
                                               l->OnLobbyOwnerChanged(lobby, owner);
                                           });
}

std::string LobbyOwnerChangedFacadeEvent::ToString() const {
    return vyx::FormatString("%s: lobbyID=%s, newOwnerID=%s, lobbyMemberCount=%llu",
                             GetName().c_str(), LobbyIdOf(lobby_).ToString().c_str(),
                             newOwnerId_.ToString().c_str(), MemberCountOf(lobby_));
}

NetworkPacketReceivedFacadeEvent::NetworkPacketReceivedFacadeEvent(
    const std::shared_ptr<NetworkPacket>& packet)
    : FacadeEvent("NetworkPacketReceivedFacadeEvent", false),
      packet_(packet ? packet : std::make_shared<NetworkPacket>(std::string(), 0)) {}

void NetworkPacketReceivedFacadeEvent::Dispatch(vyx::ContextLogger& logger,
                                                FacadeContext* context) {
    const bool toLobby = packet_->IsToLobby();
    const uint8_t channel = packet_->GetChannel();
    const uint32_t size = packet_->GetSize();
    // Packets sent to the lobby go to the server-side queues, all others to the client-side ones;
    // each side keeps its own drop counters.
    IncomingPacketQueues& queues =
        toLobby ? context->GetServerIncomingPackets() : context->GetIncomingPackets();
    // Both counters are read before Push, since one push can drop by channel limit, by byte limit,
    // or both, and each kind is logged on its own schedule.
    const uint64_t channelDropsBefore = queues.GetChannelDropCount();
    const uint64_t byteDropsBefore = queues.GetByteDropCount();
    queues.Push(channel, packet_, size);
    if (LogDrop(channelDropsBefore, queues.GetChannelDropCount())) {
        logger.Warning(
            "%s packet queue of channel %u is full; dropped its oldest packet (%llu so far)",
            toLobby ? "Server" : "Client", static_cast<unsigned>(channel),
            static_cast<ULL>(queues.GetChannelDropCount()));
    }
    if (LogDrop(byteDropsBefore, queues.GetByteDropCount())) {
        logger.Warning(
            "%s packet queues hold %zu bytes at most; dropped the oldest packets (%llu so far)",
            toLobby ? "Server" : "Client", IncomingPacketQueues::kMaxBytes,
            static_cast<ULL>(queues.GetByteDropCount()));
    }

    // With no listener of the matching side's type, nobody is told and the packet stays queued for
    // a later read.
    bool notified = false;
    if (toLobby && HasListeners(context, api::SERVER_NETWORKING)) {
        Notify<api::IServerNetworkingListener>(context,
                                               [size, channel](api::IServerNetworkingListener* l) {
                                                   l->OnP2PPacketAvailable(size, channel);
                                               });
        notified = true;
    } else if (!toLobby && HasListeners(context, api::NETWORKING)) {
        Notify<api::INetworkingListener>(context, [size, channel](api::INetworkingListener* l) {
            l->OnP2PPacketAvailable(size, channel);
        });
        notified = true;
    }
    if (notified) {
        // The listeners had their chance to read it; this packet (and no older
        // one still waiting) leaves the queue, unless they already read it.
        queues.Remove(channel, packet_);
    }
}

std::string NetworkPacketReceivedFacadeEvent::ToString() const {
    // isToServer is printed from IsToLobby, as 1 or 0.
    return vyx::FormatString("%s: sender=%s, channel=%u, isToServer=%u, contentLength=%u",
                             GetName().c_str(), packet_->GetSender().ToString().c_str(),
                             static_cast<unsigned>(packet_->GetChannel()),
                             packet_->IsToLobby() ? 1u : 0u, packet_->GetSize());
}

UpdatePingsFacadeEvent::UpdatePingsFacadeEvent(
    const std::shared_ptr<FacadeContext::PingTable>& pings)
    : FacadeEvent("UpdatePingsFacadeEvent", false),
      pings_(pings ? pings : std::make_shared<FacadeContext::PingTable>()) {}

void UpdatePingsFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // Replaces the context's ping table with this event's table; no listener is notified.
    context->SetPingTable(pings_);
}

std::string UpdatePingsFacadeEvent::ToString() const {
    std::string entries;
    // Entries are joined with ", ", so an empty table prints as pings=().
    for (const auto& [user, ping] : *pings_) {
        if (!entries.empty()) entries += ", ";
        entries += user.ToString() + "->" + std::to_string(ping);
    }
    return vyx::FormatString("%s: pings=(%s)", GetName().c_str(), entries.c_str());
}

UpdateUserDataFacadeEvent::UpdateUserDataFacadeEvent(const vyx::Properties& userData)
    : FacadeEvent("UpdateUserDataFacadeEvent", true), userData_(userData) {}

void UpdateUserDataFacadeEvent::Dispatch(vyx::ContextLogger&, FacadeContext* context) {
    // Stored before notifying, so OnUserDataUpdated handlers read the new values from the context.
    context->SetUserData(userData_);
    Notify<api::IUserDataListener>(context,
                                   [](api::IUserDataListener* l) { l->OnUserDataUpdated(); });
}

std::string UpdateUserDataFacadeEvent::ToString() const {
    return vyx::FormatString("%s: UserData entries: %u", GetName().c_str(),
                             static_cast<unsigned>(userData_.GetCount()));
}

std::shared_ptr<FacadeEvent> FacadeEventFactory::CreateAuthSuccessEvent(
    const vyx::UserID& userId, const std::string& userName) {
    return std::make_shared<AuthSuccessFacadeEvent>(userId, userName);
}

std::shared_ptr<FacadeEvent> FacadeEventFactory::CreateAuthFailureEvent(AuthFailureReason reason) {
    return std::make_shared<AuthFailureFacadeEvent>(reason);
}

std::shared_ptr<FacadeEvent> FacadeEventFactory::CreateAuthLostEvent() {
    return std::make_shared<AuthLostFacadeEvent>();
}

std::shared_ptr<FacadeEvent> FacadeEventFactory::CreateUpdateUserDataEvent(
    const vyx::Properties& userData) {
    return std::make_shared<UpdateUserDataFacadeEvent>(userData);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLeaveLobbyEvent(
    const vyx::LobbyID& lobbyID) {
    return std::make_shared<LeaveLobbyFacadeEvent>(lobbyID);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateNetworkPacketReceivedEvent(
    const std::shared_ptr<INetworkPacket>& packet) {
    // A packet already of this library's kind is passed on as the same shared object. A null
    // packet stays null, and the event's constructor then substitutes an empty one.
    auto own = std::dynamic_pointer_cast<NetworkPacket>(packet);
    if (!own && packet) {
        const auto* data = reinterpret_cast<const char*>(packet->GetData());
        // The channel bits, masked by kPacketChannelMask, share one byte with the from-server and
        // to-lobby flag bits, which is how NetworkPacket takes them.
        const std::uint8_t flags =
            static_cast<std::uint8_t>((packet->GetChannel() & kPacketChannelMask) |
                                      (packet->IsFromServer() ? kPacketFromServerFlag : 0) |
                                      (packet->IsToLobby() ? kPacketToLobbyFlag : 0));
        // Null data yields an empty payload whatever GetSize reports; otherwise exactly GetSize
        // bytes are copied.
        own = std::make_shared<NetworkPacket>(
            data ? std::string(data, packet->GetSize()) : std::string(), flags);
        // The sender is not carried in the flags byte, so it is set on the copy separately.
        own->SetSender(packet->GetSender());
    }
    return std::make_shared<NetworkPacketReceivedFacadeEvent>(own);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyMessageReceivedEvent(
    const vyx::LobbyID& lobbyID, const std::shared_ptr<LobbyMessage>& message) {
    return std::make_shared<LobbyMessageReceivedFacadeEvent>(lobbyID, message);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyCreatedEvent(
    const vyx::LobbyPtr& lobby, uint32_t result) {
    return std::make_shared<LobbyCreatedFacadeEvent>(lobby, result);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyEnteredEvent(
    const vyx::LobbyID& lobbyID, const vyx::LobbyPtr& lobby, uint32_t result) {
    return std::make_shared<LobbyEnteredFacadeEvent>(lobbyID, lobby, result);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyDataUpdatedEvent(
    const vyx::LobbyPtr& lobby, const vyx::ZentraID& memberID) {
    return std::make_shared<LobbyDataUpdatedFacadeEvent>(lobby, memberID);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyListEvent(
    const std::vector<vyx::LobbyPtr>& lobbies, bool failure) {
    // The vector is always wrapped in a new LobbyList, even on failure, where the event then
    // ignores it.
    return std::make_shared<LobbyListFacadeEvent>(std::make_shared<LobbyList>(lobbies), failure);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyMemberStateChangedEvent(
    const vyx::LobbyPtr& lobby, const vyx::ZentraID& member, uint32_t change) {
    return std::make_shared<LobbyMemberStateChangedFacadeEvent>(lobby, member, change);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateLobbyOwnerChangedEvent(
    const vyx::LobbyPtr& lobby, const vyx::ZentraID& newOwner) {
    return std::make_shared<LobbyOwnerChangedFacadeEvent>(lobby, newOwner);
}

std::shared_ptr<FacadeEvent> LobbyFacadeEventFactory::CreateUpdatePingsEvent(
    const std::shared_ptr<FacadeContext::PingTable>& pings) {
    return std::make_shared<UpdatePingsFacadeEvent>(pings);
}

}  // namespace zentra::peer::facade

/*
 * Implements the caller-side matchmaking interface on a shared facade context. Anything that needs
 * the network, such as create, join, leave, the lobby list, fetching lobby data and messages, is
 * posted as an internal event. Questions are answered at once from the context's lobby cache, last
 * lobby list and message store. List filters collect in pendingFilters_ until RequestLobbyList
 * sends and clears them. Lobby and member data writes collect per lobby and key until
 * SendPendingLobbyData posts and clears them, with a deletion stored as an empty value.
 */
#include "ZentraPeer/Source/Api/MatchmakingFacade.h"

#include <algorithm>
#include <cstring>

#include "ZentraPeer/Source/Api/FacadeEvents.h"
#include "ZentraPeer/Source/Api/FacadeSupport.h"
#include "ZentraPeer/Source/Api/IdConversion.h"
#include "ZentraPeer/Source/Api/InternalEvents.h"
#include "ZentraPeer/Source/Api/LobbyList.h"

namespace zentra::peer::facade {

namespace {

using ULL = unsigned long long;

// Every public entry converts lobby IDs through here. Any rejection of an ID of the wrong kind
// comes from ToLobbyID itself.
vyx::LobbyID CheckLobbyID(api::ZentraID id) {
    return ToLobbyID(id);
}
vyx::UserID CheckUserID(api::ZentraID id) {
    return ToUserID(id);
}

// The size includes the terminating NUL, so a 1022-character key gives 1023 and passes, while 1023
// characters give 1024 and throw. A null key counts as size 1 and passes.
void CheckKey(const char* operation, const char* key) {
    const unsigned long size = static_cast<unsigned long>(key ? std::strlen(key) : 0) + 1;
    if (size > MatchmakingFacade::kMaxKeySize) {
        throw api::FacadeInvalidArgumentError(
            "%s: given key has %lu characters, which is more than max key size (%lu)", operation,
            size, MatchmakingFacade::kMaxKeySize);
    }
}

// Same rule for values: up to 4095 characters (4096 with the NUL) pass, and a null value counts as
// size 1.
void CheckValue(const char* operation, const char* value) {
    const unsigned long size = static_cast<unsigned long>(value ? std::strlen(value) : 0) + 1;
    if (size > MatchmakingFacade::kMaxValueSize) {
        throw api::FacadeInvalidArgumentError(
            "%s: given value has %lu characters, which is more than max value size (%lu)",
            operation, size, MatchmakingFacade::kMaxValueSize);
    }
}

}  // namespace

MatchmakingFacade::MatchmakingFacade(const std::shared_ptr<FacadeContext>& context)
    : logger_("MatchmakingFacade", context->GetLoggerRoot()), context_(context) {}

void MatchmakingFacade::CreateLobby(api::LobbyType lobbyType, uint32_t maxMembers) {
    // 250 passes and 251 throws. Zero is not refused here.
    if (maxMembers > kMaxLobbyMembers) {
        throw api::FacadeInvalidArgumentError(
            "CreateLobby: given users count (%lu) is greather than max users count (%lu)",
            static_cast<unsigned long>(maxMembers), static_cast<unsigned long>(kMaxLobbyMembers));
    }
    Post(*context_, std::make_shared<CreateLobbyInternalEvent>(lobbyType, maxMembers));
}

void MatchmakingFacade::RequestLobbyList() {
    // The event gets the filters added since the previous request. Clearing afterwards means the
    // next request starts with no filters.
    Post(*context_, std::make_shared<RequestLobbyListInternalEvent>(pendingFilters_));
    pendingFilters_.clear();
}

void MatchmakingFacade::AddRequestLobbyListStringFilter(const char* keyToMatch,
                                                        const char* valueToMatch,
                                                        api::LobbyComparisonType comparisonType) {
    const std::string key = TextOrEmpty(keyToMatch);
    const std::string value = TextOrEmpty(valueToMatch);
    logger_.Debug("AddRequestLobbyListStringFilter(key=%s, value=%s, comparisonType=%u)",
                  key.c_str(), value.c_str(), static_cast<unsigned>(comparisonType));
    // The filter only waits in pendingFilters_; nothing is sent until RequestLobbyList.
    pendingFilters_.insert(std::make_shared<common::StringLobbyFilter>(key, value, comparisonType));
}

void MatchmakingFacade::AddRequestLobbyListNumericalFilter(
    const char* keyToMatch, int32_t valueToMatch, api::LobbyComparisonType comparisonType) {
    const std::string key = TextOrEmpty(keyToMatch);
    logger_.Debug("AddRequestLobbyListNumericalFilter(key=%s, value=%d, comparisonType=%u)",
                  key.c_str(), valueToMatch, static_cast<unsigned>(comparisonType));
    pendingFilters_.insert(
        std::make_shared<common::NumericalLobbyFilter>(key, valueToMatch, comparisonType));
}

void MatchmakingFacade::AddRequestLobbyListNearValueFilter(const char* keyToMatch,
                                                           int32_t valueToBeCloseTo) {
    const std::string key = TextOrEmpty(keyToMatch);
    logger_.Debug("AddRequestLobbyListNearValueFilter(key=%s, value=%d)", key.c_str(),
                  valueToBeCloseTo);
    pendingFilters_.insert(std::make_shared<common::NearValueLobbyFilter>(key, valueToBeCloseTo));
}

api::ZentraID MatchmakingFacade::GetLobbyByIndex(uint32_t index) {
    const std::shared_ptr<LobbyList> list = context_->GetLobbyList();
    // With no list received yet, or an index at or past the count, the default ZentraID is
    // returned.
    if (!list || index >= list->GetCount()) return api::ZentraID();
    return ToPublic(list->GetByIndex(index)->GetLobbyID());
}

void MatchmakingFacade::JoinLobby(api::ZentraID lobbyID) {
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    // The cached lobby, which may be null, travels with the ID so the internal side gets what the
    // caller last saw.
    Post(*context_,
         std::make_shared<JoinLobbyInternalEvent>(id, context_->GetLobbyCache()->Find(id)));
}

void MatchmakingFacade::LeaveLobby(api::ZentraID lobbyID) {
    // No membership check is made here; the ID is only converted.
    Post(*context_, std::make_shared<LeaveLobbyInternalEvent>(CheckLobbyID(lobbyID)));
}

uint32_t MatchmakingFacade::GetMaxNumLobbyMembers(api::ZentraID lobbyID) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    // An uncached lobby yields 0, which cannot be told apart from a cached lobby whose limit is 0.
    return lobby ? lobby->GetMaxMembers() : 0;
}

uint32_t MatchmakingFacade::GetNumLobbyMembers(api::ZentraID lobbyID) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    return lobby ? static_cast<uint32_t>(lobby->GetMembers().size()) : 0;
}

api::ZentraID MatchmakingFacade::GetLobbyMemberByIndex(api::ZentraID lobbyID, uint32_t index) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    if (!lobby || index >= lobby->GetMembers().size()) return api::ZentraID();
    // The index was bounds-checked against the same member list just above.
    return ToPublic(lobby->GetMembers()[index].GetInfo().GetUserID());
}

// There are three paths. An entered and cached lobby is notified at once on the facade scheduler.
// A lobby in the last list is copied into the cache and notified. Anything else posts a fetch.
// Every path returns true.
bool MatchmakingFacade::RequestLobbyData(api::ZentraID lobbyID) {
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    // Capturing id by reference is fine because the lambda only runs inside this call.
    const auto notify = [this, &id] {
        context_->GetFacadeScheduler()->Schedule(
            std::make_shared<LobbyDataNotifyFacadeEvent>(id, vyx::UserID()));
    };
    if (context_->GetEnteredLobbies().count(id) != 0 && context_->GetLobbyCache()->Find(id)) {
        notify();
        return true;
    }
    const std::shared_ptr<LobbyList> list = context_->GetLobbyList();
    if (list) {
        if (const vyx::LobbyPtr listed = list->Find(id)) {
            // Putting the listed lobby into the cache lets the later GetLobbyData and count calls
            // answer from it.
            context_->GetLobbyCache()->Put(listed);
            notify();
            return true;
        }
    }
    Post(*context_, std::make_shared<RequestLobbyDataInternalEvent>(id));
    return true;
}

const char* MatchmakingFacade::GetLobbyData(api::ZentraID lobbyID, const char* key) {
    CheckKey("GetLobbyData", key);
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    // An uncached lobby answers with a literal empty text rather than null.
    if (!lobby) return "";
    return lobby->GetProperties().Get(TextOrEmpty(key)).c_str();
}

// Checks, in order: entered, cached, own member present, own member is owner. Each failure logs a
// warning and returns false. For example, ("SetLobbyData", "set", "lobby data") on lobby 42 logs
// "SetLobbyData(42): Trying to set lobby data which we are not in."
bool MatchmakingFacade::MayWriteLobbyData(const vyx::LobbyID& lobbyId, const char* operation,
                                          const char* verb, const char* dataNoun) {
    const ULL raw = lobbyId.ToUint64();
    if (context_->GetEnteredLobbies().count(lobbyId) == 0) {
        logger_.Warning("%s(%llu): Trying to %s %s which we are not in.", operation, raw, verb,
                        dataNoun);
        return false;
    }
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(lobbyId);
    if (!lobby) {
        logger_.Warning("%s(%llu): Trying to %s %s which is not in cache.", operation, raw, verb,
                        dataNoun);
        return false;
    }
    // The own member is looked up by the context's own ZentraID, but ownership is compared by
    // member ID, not user ID.
    const auto self = lobby->GetMembers().FindByUserID(context_->GetZentraID());
    if (self == lobby->GetMembers().end()) {
        logger_.Warning("%s(%llu): Trying to %s %s which we are not in.", operation, raw, verb,
                        dataNoun);
        return false;
    }
    if (self->GetInfo().GetMemberID() != lobby->GetOwner()) {
        logger_.Warning("%s(%llu): Trying to %s %s which we are not the owner.", operation, raw,
                        verb, dataNoun);
        return false;
    }
    return true;
}

bool MatchmakingFacade::SetLobbyData(api::ZentraID lobbyID, const char* key, const char* value) {
    CheckKey("SetLobbyData", key);
    CheckValue("SetLobbyData", value);
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    if (!MayWriteLobbyData(id, "SetLobbyData", "set", "lobby data")) return false;
    // A later write to the same key of the same lobby overwrites the queued one, so only the last
    // value is sent.
    pendingLobbyData_[id][TextOrEmpty(key)] = TextOrEmpty(value);
    return true;
}

uint32_t MatchmakingFacade::GetLobbyDataCount(api::ZentraID lobbyID) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    return lobby ? static_cast<uint32_t>(lobby->GetProperties().GetCount()) : 0;
}

bool MatchmakingFacade::GetLobbyDataByIndex(api::ZentraID lobbyID, uint32_t index, char* key,
                                            uint32_t keyLength, char* value, uint32_t valueLength) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    // False when the lobby is not cached or the index is at or past the property count. The
    // caller's buffers are not touched then.
    if (!lobby || index >= lobby->GetProperties().GetCount()) return false;
    const vyx::Property& entry = lobby->GetProperties().GetByIndex(index);
    BufferCopy(entry.GetName(), key, keyLength);
    BufferCopy(entry.GetValue(), value, valueLength);
    return true;
}

bool MatchmakingFacade::DeleteLobbyData(api::ZentraID lobbyID, const char* key) {
    CheckKey("DeleteLobbyData", key);
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    if (!MayWriteLobbyData(id, "DeleteLobbyData", "delete", "lobby data")) return false;
    // A deletion is queued as an empty value, so deleting a key and setting it to empty text queue
    // the same change.
    pendingLobbyData_[id][TextOrEmpty(key)] = "";
    return true;
}

// Returns null for a null lobby or a user not in its member list. The pointer refers into lobby,
// so callers keep their LobbyPtr alive while using it.
const vyx::LobbyMember* MatchmakingFacade::FindMember(const vyx::LobbyPtr& lobby,
                                                      api::ZentraID memberID) const {
    if (!lobby) return nullptr;
    // The member ID is converted only after a lobby is found, so with an uncached lobby an ID of
    // the wrong kind is not rejected.
    const vyx::UserID user = CheckUserID(memberID);
    const auto it = lobby->GetMembers().FindByUserID(user);
    return it == lobby->GetMembers().end() ? nullptr : &*it;
}

const char* MatchmakingFacade::GetLobbyMemberData(api::ZentraID lobbyID, api::ZentraID memberID,
                                                  const char* key) {
    CheckKey("GetLobbyMemberData", key);
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    const vyx::LobbyMember* member = FindMember(lobby, memberID);
    if (!member) return "";
    return member->GetProperties().Get(TextOrEmpty(key)).c_str();
}

void MatchmakingFacade::SetLobbyMemberData(api::ZentraID lobbyID, const char* key,
                                           const char* value) {
    CheckKey("SetLobbyMemberData", key);
    CheckValue("SetLobbyMemberData", value);
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    // Unlike SetLobbyData, only membership is required here: no cache entry and no ownership.
    if (context_->GetEnteredLobbies().count(id) == 0) {
        logger_.Warning("SetLobbyMemberData(%llu): Trying to set lobby data which we are not in.",
                        static_cast<ULL>(id.ToUint64()));
        return;
    }
    // Queued per lobby without a member key, so the change concerns the own member.
    pendingMemberData_[id][TextOrEmpty(key)] = TextOrEmpty(value);
}

uint32_t MatchmakingFacade::GetLobbyMemberDataCount(api::ZentraID lobbyID, api::ZentraID memberID) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    const vyx::LobbyMember* member = FindMember(lobby, memberID);
    return member ? static_cast<uint32_t>(member->GetProperties().GetCount()) : 0;
}

bool MatchmakingFacade::GetLobbyMemberDataByIndex(api::ZentraID lobbyID, api::ZentraID memberID,
                                                  uint32_t index, char* key, uint32_t keyLength,
                                                  char* value, uint32_t valueLength) {
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(CheckLobbyID(lobbyID));
    const vyx::LobbyMember* member = FindMember(lobby, memberID);
    if (!member || index >= member->GetProperties().GetCount()) return false;
    const vyx::Property& entry = member->GetProperties().GetByIndex(index);
    BufferCopy(entry.GetName(), key, keyLength);
    BufferCopy(entry.GetValue(), value, valueLength);
    return true;
}

void MatchmakingFacade::DeleteLobbyMemberData(api::ZentraID lobbyID, const char* key) {
    CheckKey("DeleteLobbyMemberData", key);
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    if (context_->GetEnteredLobbies().count(id) == 0) {
        logger_.Warning(
            "DeleteLobbyMemberData(%llu): Trying to set lobby data which we are not in.",
            static_cast<ULL>(id.ToUint64()));
        return;
    }
    // As in DeleteLobbyData, an empty value marks the key for deletion.
    pendingMemberData_[id][TextOrEmpty(key)] = "";
}

api::ZentraID MatchmakingFacade::GetLobbyOwner(api::ZentraID lobbyID) {
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    const vyx::LobbyPtr lobby = context_->GetLobbyCache()->Find(id);
    // An uncached lobby, or one without an owner, yields the default ID.
    if (!lobby || lobby->GetOwner().IsNone()) return api::ZentraID();
    const auto owner = lobby->GetMembers().FindByMemberID(lobby->GetOwner());
    // The owner is found by member ID and reported by user ID. A missing owner or an invalid user
    // ID falls through to the error log.
    if (owner != lobby->GetMembers().end() && owner->GetInfo().GetUserID().IsValid()) {
        return ToPublic(owner->GetInfo().GetUserID());
    }
    logger_.Error("GetLobbyOwner(%llu): Lobby owner is not in member list",
                  static_cast<ULL>(id.ToUint64()));
    return api::ZentraID();
}

bool MatchmakingFacade::SendLobbyMessage(api::ZentraID lobbyID, const void* data,
                                         uint32_t dataSize) {
    // Measured by the size the caller gives: the message may hold NUL bytes
    // and need not end with one.
    const unsigned long size = static_cast<unsigned long>(dataSize) + 1;
    // The plus one is compared with 4096: 4095 bytes pass and 4096 throw.
    if (size > kMaxMessageSize) {
        throw api::FacadeInvalidArgumentError(
            "SendLobbyMessage: given message has %lu characters, which is more than max message "
            "size (%lu)",
            size, kMaxMessageSize);
    }
    // Null data with size 0 is accepted and sends an empty message.
    if (data == nullptr && dataSize != 0) {
        throw api::FacadeInvalidArgumentError("SendLobbyMessage: no data given for %lu bytes",
                                              static_cast<unsigned long>(dataSize));
    }
    std::string message;
    // Assigning with an explicit length keeps any embedded NUL bytes.
    if (data != nullptr) message.assign(static_cast<const char*>(data), dataSize);
    // Membership is not tested here: the internal side drops a message to a
    // lobby it has no context for, and a test here could not close the
    // window between a leave and its processing anyway.
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    Post(*context_, std::make_shared<SendLobbyMessageInternalEvent>(id, message));
    return true;
}

uint32_t MatchmakingFacade::GetLobbyMessage(api::ZentraID lobbyID, uint32_t messageID,
                                            api::ZentraID& senderID, char* msg,
                                            uint32_t msgLength) {
    const vyx::LobbyID id = CheckLobbyID(lobbyID);
    const auto& all = context_->GetLobbyMessages();
    const auto it = all.find(id);
    if (it == all.end()) return 0;
    const LobbyMessage* message = it->second.Find(messageID);
    if (message == nullptr) return 0;
    // An invalid sender is reported as the default ID.
    senderID = ToPublic(message->GetSender().IsValid() ? message->GetSender() : vyx::ZentraID());
    // The copy is cut to msgLength and gets no terminating NUL. For example, a 10-byte message
    // into a 4-byte buffer copies 4 and returns 4. A null msg returns 0 even when the message
    // exists, though senderID is still set.
    const uint32_t copied = std::min(static_cast<uint32_t>(message->GetText().size()), msgLength);
    if (msg != nullptr && copied != 0) std::memcpy(msg, message->GetText().data(), copied);
    return msg != nullptr ? copied : 0;
}

// All lobby data events are posted before any member data event, one event per lobby holding all
// of its keys. Each map is cleared only after its loop.
void MatchmakingFacade::SendPendingLobbyData() {
    for (const auto& [lobby, changes] : pendingLobbyData_) {
        Post(*context_, std::make_shared<SetLobbyDataInternalEvent>(lobby, changes));
    }
    pendingLobbyData_.clear();
    for (const auto& [lobby, changes] : pendingMemberData_) {
        Post(*context_, std::make_shared<SetLobbyMemberDataInternalEvent>(lobby, changes));
    }
    pendingMemberData_.clear();
}

}  // namespace zentra::peer::facade

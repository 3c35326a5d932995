/*
 * Implements the lobby record helpers and the JSON readers. ParseLobby reads the id, the member
 * limit, the owner, the server address, the members and the matchmaking properties in that order.
 * It calls ParseLobbyMember and ParseProperties for nested items and writes each item into the
 * lobby as soon as it is read, so a failure leaves the earlier fields set. Member look-ups are
 * linear scans of the vector. The readiness checks combine the lobby's flags with each member's
 * state.
 */
#include "VyxUtils/Source/records/LobbyRecords.h"

#include <algorithm>
#include <cstdint>

#include "VyxUtils/Source/base/StringFormat.h"

namespace vyx {

std::string NetworkAddress::ToString() const {
    return host_ + ":" + std::to_string(port_);
}

bool ParseNetworkAddress(const std::string& text, NetworkAddress& out) {
    const std::size_t colon = text.find(':');
    // Both start as the whole text, so with no colon the same text is tried as the port. For
    // example, "7000" gives host "7000" and port 7000, while "localhost" fails.
    std::string host = text;
    std::string portText = text;
    if (colon != std::string::npos) {
        // A colon at index 0 means an empty host, and a trailing colon an empty port, so ":80" and
        // "host:" both fail.
        if (colon == 0 || colon + 1 >= text.size()) return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    // Digits only, within 16 bits: a negative number never wraps.
    std::uint64_t port = 0;
    if (!ParseUnsignedDecimal(portText, UINT16_MAX, port)) return false;
    out = NetworkAddress(std::move(host), static_cast<std::uint16_t>(port));
    return true;
}

// An invalid incoming id is ignored, so a known user id is never replaced by an unset one. The
// result tells whether anything was copied.
bool ZentraLobbyMemberInfo::UpdateUserID(const ZentraLobbyMemberInfo& other) {
    if (!other.userId_.IsValid()) return false;
    userId_ = other.userId_;
    return true;
}

// False when this member has no id, when the lobby's members vector (not the pending or connected
// lists) lacks it, or when the found member's user id is invalid.
bool ZentraLobbyMemberInfo::ResolveUserID(const Lobby& lobby) {
    if (memberId_.IsNone()) return false;
    const LobbyMemberList& members = lobby.GetMembers();
    auto it = members.FindByMemberID(memberId_);
    if (it == members.end()) return false;
    return UpdateUserID(it->GetInfo());
}

std::string ZentraLobbyMemberInfo::ToString() const {
    std::string text = "(userID=";
    text += userId_.IsValid() ? userId_.ToString() : "None";
    text += ", lobbyMemberID=";
    text += memberId_.IsNone() ? "None" : memberId_.ToString();
    text += ")";
    return text;
}

// The first match wins, so with duplicate ids the later entries are never found. end() means no
// match.
LobbyMemberList::iterator LobbyMemberList::FindByMemberID(const LobbyMemberID& id) {
    return std::find_if(begin(), end(),
                        [&](const LobbyMember& m) { return m.GetInfo().GetMemberID() == id; });
}

LobbyMemberList::const_iterator LobbyMemberList::FindByMemberID(const LobbyMemberID& id) const {
    return std::find_if(begin(), end(),
                        [&](const LobbyMember& m) { return m.GetInfo().GetMemberID() == id; });
}

LobbyMemberList::iterator LobbyMemberList::FindByUserID(const UserID& id) {
    return std::find_if(begin(), end(),
                        [&](const LobbyMember& m) { return m.GetInfo().GetUserID() == id; });
}

LobbyMemberList::const_iterator LobbyMemberList::FindByUserID(const UserID& id) const {
    return std::find_if(begin(), end(),
                        [&](const LobbyMember& m) { return m.GetInfo().GetUserID() == id; });
}

// A lobby with no members that is connected gives false. A lost server connection counts as
// failure even when no member failed.
bool Lobby::HasConnectionFailed() const {
    if (!connectedWithServer_) return true;
    return std::any_of(members_.begin(), members_.end(),
                       [](const LobbyMember& m) { return m.IsConnectionFailed(); });
}

// Only members_ is checked; the pending and connected lists do not affect the result.
bool Lobby::AllMembersReady() const {
    if (!connectedWithServer_ || !propertiesReceived_) return false;
    return std::all_of(members_.begin(), members_.end(),
                       [](const LobbyMember& m) { return m.IsReady(); });
}

namespace {

// Returns nullptr when the key is absent, so an absent member differs from one that is present
// with a null value.
const Json::Value* Member(const Json::Value& object, const char* key) {
    return object.find(key, key + std::char_traits<char>::length(key));
}

// The string member `key` of `object`; false when missing or not a string.
bool ReadString(const Json::Value& object, const char* key, std::string& out) {
    const Json::Value* value = Member(object, key);
    if (value == nullptr || !value->isString()) return false;
    out = value->asString();
    return true;
}

// The optional member `key`: absent (and null) is fine, a value of another
// type than `type` is not.
bool ReadOptional(const Json::Value& object, const char* key, Json::ValueType type,
                  const Json::Value*& out) {
    out = Member(object, key);
    if (out == nullptr) return true;
    if (out->type() != type) return false;
    return true;
}

}  // namespace

bool ParseProperties(const Json::Value& object, Properties& out) {
    if (!object.isObject()) return false;
    // A non-string value stops the loop, with the names read before it already set in out.
    for (const std::string& name : object.getMemberNames()) {
        const Json::Value& value = object[name];
        if (!value.isString()) return false;
        out.Set(Property(name, value.asString()));
    }
    return true;
}

bool ParseUserDataProperties(const Json::Value& object, Properties& out) {
    if (!object.isObject()) return false;
    for (const std::string& name : object.getMemberNames()) {
        const Json::Value& entry = object[name];
        // Each entry must be an object holding a string "value"; any other members of the entry
        // are ignored.
        if (!entry.isObject()) return false;
        std::string value;
        if (!ReadString(entry, "value", value)) return false;
        out.Set(Property(name, value));
    }
    return true;
}

bool ParseLobbyMember(const Json::Value& object, LobbyMember& out) {
    if (!object.isObject()) return false;
    std::string text;
    LobbyMemberID memberId;
    UserID userId;
    // The same text buffer is reused. The member id may be any 64-bit decimal, while user_id must
    // fit in 56 bits and gets type user.
    if (!ReadString(object, "id", text) || !ParseLobbyMemberID(text, memberId)) return false;
    if (!ReadString(object, "user_id", text) || !ParseUserID(text, userId)) return false;
    // The info is set before the properties are read, so out keeps it even when the properties
    // fail.
    out.SetInfo(ZentraLobbyMemberInfo(memberId, userId, 0));
    const Json::Value* properties = nullptr;
    if (!ReadOptional(object, "properties", Json::objectValue, properties)) return false;
    if (properties != nullptr && !ParseProperties(*properties, out.GetProperties())) return false;
    return true;
}

bool ParseLobbyMembers(const Json::Value& array, LobbyMemberList& out) {
    if (!array.isArray()) return false;
    // On failure, the members parsed before the bad item stay appended.
    out.reserve(out.size() + array.size());
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        LobbyMember member;
        if (!ParseLobbyMember(array[i], member)) return false;
        out.push_back(std::move(member));
    }
    return true;
}

bool ParseLobby(const Json::Value& object, Lobby& out, bool serverAddressRequired) {
    if (!object.isObject()) return false;
    std::string text;
    LobbyID lobbyId;
    if (!ReadString(object, "id", text) || !ParseLobbyID(text, lobbyId)) return false;
    out.SetLobbyID(lobbyId);

    const Json::Value* maxCount = Member(object, "member_max_count");
    // isUInt rejects negative numbers and numbers above 2^32-1, and isIntegral rejects fractional
    // ones. For example, 8 passes, while -1 and 3.5 fail.
    if (maxCount == nullptr || !maxCount->isIntegral() || !maxCount->isUInt()) return false;
    out.SetMaxMembers(maxCount->asUInt());

    const Json::Value* owner = Member(object, "owner_member");
    if (owner == nullptr || !owner->isObject()) return false;
    LobbyMember ownerMember;
    if (!ParseLobbyMember(*owner, ownerMember)) return false;
    // Only the owner's member id is kept; its user id and properties are discarded.
    out.SetOwner(ownerMember.GetInfo().GetMemberID());

    const Json::Value* address = Member(object, "server_address");
    if (address == nullptr) {
        if (serverAddressRequired) return false;
    } else {
        NetworkAddress parsed;
        if (!address->isString() || !ParseNetworkAddress(address->asString(), parsed)) return false;
        out.SetServerAddress(parsed);
    }

    const Json::Value* members = Member(object, "members");
    if (members == nullptr || !members->isArray()) return false;
    // Appends to the lobby's existing members instead of replacing them.
    if (!ParseLobbyMembers(*members, out.GetMembers())) return false;

    const Json::Value* matchmaking = nullptr;
    if (!ReadOptional(object, "matchmaking", Json::objectValue, matchmaking)) return false;
    // The matchmaking entries go into the lobby's own property set.
    if (matchmaking != nullptr && !ParseProperties(*matchmaking, out.GetProperties())) return false;
    return true;
}

}  // namespace vyx

/*
 * Converts between the JSON bodies of the lobby and user-data calls and the library's lobby
 * records. The text converters check the decimal or host:port form before numbers reach the shared
 * id parser. ParseLobby builds on ParseLobbyMember, ParseLobbyMembers and ParseProperties, and
 * each list reader calls its single-item reader in order and stops at the first item that fails.
 * Writers emit only the changed and deleted properties of a set, and filters as key, value and a
 * comparison text.
 */
#include "ZentraPeer/Source/Backend/Records/LobbyJson.h"

#include <optional>

#include "VyxUtils/Source/records/Identifiers.h"

namespace zentra::common {

namespace {

bool IsDecimal(const std::string& text) {
    // An empty text is refused, because an identifier needs at least one digit.
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool ConvertDecimal(const std::string& text, uint64_t& out) {
    // The digit check runs first, so the id parser never sees signs, blanks or prefixes such as
    // "+12".
    return IsDecimal(text) && vyx::ParseIdText(text, out);
}

const char* ComparisonText(uint32_t comparison) {
    switch (comparison) {
        case kLobbyComparisonEqual:
            return "eq";
        case kLobbyComparisonNotEqual:
            return "ne";
        case kLobbyComparisonGreater:
            return "gt";
        case kLobbyComparisonGreaterOrEqual:
            return "ge";
        case kLobbyComparisonLess:
            return "lt";
        case kLobbyComparisonLessOrEqual:
            return "le";
        default:
            // Any value outside 0..5 yields an empty type text.
            return "";
    }
}

}  // namespace

bool ConvertLobbyID(const std::string& text, vyx::LobbyID& out) {
    uint64_t value = 0;
    if (!ConvertDecimal(text, value)) return false;
    out = vyx::LobbyID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_LOBBY, value));
    return true;
}

bool ConvertUserID(const std::string& text, vyx::UserID& out) {
    uint64_t value = 0;
    if (!ConvertDecimal(text, value)) return false;
    out = vyx::UserID(vyx::ZentraID::FromRealId(vyx::ZentraID::TYPE_USER, value));
    return true;
}

bool ConvertLobbyMemberID(const std::string& text, vyx::LobbyMemberID& out) {
    uint64_t value = 0;
    if (!ConvertDecimal(text, value)) return false;
    // Member identifiers keep the whole 64-bit value, with no type attached.
    out = vyx::LobbyMemberID(value);
    return true;
}

bool ConvertNetworkAddress(const std::string& text, vyx::NetworkAddress& out) {
    // find takes the first colon. So "a:b:80" gives host "a" and port text "b:80", which fails the
    // digit check, and ":80" is refused because the host would be empty.
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string portText = text.substr(colon + 1);
    uint64_t port = 0;
    // "host:8080" gives port 8080, while "host:70000" is out of range and "host:" has an empty
    // port text; both of those fail.
    if (!ConvertDecimal(portText, port) || port > 65535) return false;
    out = vyx::NetworkAddress(text.substr(0, colon), static_cast<uint16_t>(port));
    return true;
}

bool ParseLobby(vyx::JsonObject lobby, vyx::Lobby& out, bool serverAddressRequired) {
    vyx::LobbyID id;
    uint32_t maxMembers = 0;
    if (!lobby.GetConvertedField("id", id, ConvertLobbyID) ||
        !lobby.GetField("member_max_count", maxMembers, true)) {
        return false;
    }
    out.SetLobbyID(id);
    out.SetMaxMembers(maxMembers);

    vyx::JsonObject ownerObject;
    if (!lobby.GetField("owner_member", ownerObject, true)) return false;
    vyx::LobbyMember owner;
    if (!ParseLobbyMember(ownerObject, owner)) return false;
    // Only the owner's member id is stored on the lobby, but the whole owner object must still
    // parse, or the lobby is refused.
    out.SetOwner(owner.GetInfo().GetMemberID());

    std::optional<vyx::NetworkAddress> address;
    // The caller decides whether the address must be present, and ParseLobbyList passes true. Only
    // an address that is present gets stored on the record.
    if (!lobby.GetConvertedField("server_address", address, ConvertNetworkAddress,
                                 serverAddressRequired)) {
        return false;
    }
    if (address) out.SetServerAddress(*address);

    vyx::JsonArray members;
    if (!lobby.GetField("members", members, true)) return false;
    // Members are appended after any that the record already holds.
    if (!ParseLobbyMembers(members, out.GetMembers())) return false;

    std::optional<vyx::JsonObject> matchmaking;
    if (!lobby.GetOptionalField("matchmaking", matchmaking, false)) return false;
    // Matchmaking data is optional; when it is present, its fields become the lobby's properties.
    if (matchmaking && !ParseProperties(*matchmaking, out.GetProperties())) return false;
    return true;
}

bool ParseLobbyList(vyx::JsonArray items, std::vector<std::shared_ptr<vyx::Lobby>>& out) {
    const unsigned size = items.GetSize();
    // Space is reserved for the appended items and earlier entries are kept. On failure, the
    // lobbies parsed so far stay in out.
    out.reserve(out.size() + size);
    for (unsigned i = 0; i < size; ++i) {
        vyx::JsonObject item;
        if (!items.GetItem(i, item)) return false;
        auto lobby = std::make_shared<vyx::Lobby>();
        if (!ParseLobby(item, *lobby, true)) return false;
        out.push_back(std::move(lobby));
    }
    return true;
}

bool ParseLobbyMember(vyx::JsonObject member, vyx::LobbyMember& out) {
    vyx::LobbyMemberID memberId;
    vyx::UserID userId;
    if (!member.GetConvertedField("id", memberId, ConvertLobbyMemberID) ||
        !member.GetConvertedField("user_id", userId, ConvertUserID)) {
        return false;
    }
    out.SetInfo(vyx::ZentraLobbyMemberInfo(memberId, userId, 0));
    std::optional<vyx::JsonObject> properties;
    if (!member.GetOptionalField("properties", properties, false)) return false;
    if (properties && !ParseProperties(*properties, out.GetProperties())) return false;
    return true;
}

bool ParseLobbyMembers(vyx::JsonArray members, std::vector<vyx::LobbyMember>& out) {
    const unsigned size = members.GetSize();
    out.reserve(out.size() + size);
    for (unsigned i = 0; i < size; ++i) {
        vyx::JsonObject item;
        if (!members.GetItem(i, item)) return false;
        vyx::LobbyMember member;
        if (!ParseLobbyMember(item, member)) return false;
        out.push_back(std::move(member));
    }
    return true;
}

bool ParseProperties(vyx::JsonObject object, vyx::Properties& out) {
    for (vyx::JsonObjectIterator it = object.GetIterator(); it.HasCurrent(); it.Next()) {
        std::string name;
        std::string value;
        // Each field is read as a name and a string value. A field that does not read that way
        // fails the set and leaves the properties set before it in out.
        if (!it.GetName(name) || !it.GetValue(value)) return false;
        out.Set(vyx::Property(name, value));
    }
    return true;
}

void WriteProperties(const vyx::Properties& properties, vyx::JsonObject object) {
    // Only changed entries are written, so an unchanged property is left out of the body. Deleted
    // names follow as null fields.
    for (auto it = properties.ChangedBegin(); it != properties.ChangedEnd(); ++it) {
        object.SetField(it->GetName(), it->GetValue());
    }
    for (const std::string& name : properties.GetDeletedNames()) object.SetNull(name);
}

bool ParseUserDataProperties(vyx::JsonObject object, vyx::Properties& out) {
    for (vyx::JsonObjectIterator it = object.GetIterator(); it.HasCurrent(); it.Next()) {
        std::string name;
        vyx::JsonObject entry;
        if (!it.GetName(name) || !it.GetValue(entry)) return false;
        std::string value;
        if (!entry.GetField("value", value, true)) return false;
        out.Set(vyx::Property(name, value));
    }
    return true;
}

void WriteUserDataProperties(const vyx::Properties& properties, vyx::JsonObject object) {
    for (auto it = properties.ChangedBegin(); it != properties.ChangedEnd(); ++it) {
        // Each changed property becomes a nested object. For example, name "rank" with value "5"
        // writes {"rank": {"value": "5"}}.
        object.AddObject(it->GetName()).SetField("value", it->GetValue());
    }
    for (const std::string& name : properties.GetDeletedNames()) object.SetNull(name);
}

bool ParseServerList(vyx::JsonArray items, std::list<vyx::NetworkAddress>& out) {
    const unsigned size = items.GetSize();
    // Addresses are appended to the list after its existing entries. An item without a valid
    // "address" stops the loop.
    for (unsigned i = 0; i < size; ++i) {
        vyx::JsonObject item;
        if (!items.GetItem(i, item)) return false;
        vyx::NetworkAddress address;
        if (!ParseServerAddress(item, address)) return false;
        out.push_back(std::move(address));
    }
    return true;
}

bool ParseServerAddress(vyx::JsonObject item, vyx::NetworkAddress& out) {
    return item.GetConvertedField("address", out, ConvertNetworkAddress);
}

void WriteLobbyFilters(const LobbyFilterSet& filters, vyx::JsonArray array) {
    for (const std::shared_ptr<ILobbyFilter>& filter : filters) {
        // Null pointers in the set are skipped. The write order follows pointer identity, not
        // Less.
        if (filter) WriteLobbyFilter(*filter, array.AppendObject());
    }
}

void WriteLobbyFilter(const ILobbyFilter& filter, vyx::JsonObject object) {
    object.SetField("key", filter.GetKey());
    const LobbyFilterType type = filter.GetType();
    if (type == kLobbyFilterString) {
        object.SetField("value", filter.GetStringValue());
    } else {
        // Numerical and near-value filters both write an integer value.
        object.SetField("value", static_cast<int32_t>(filter.GetIntValue()));
    }
    if (type == kLobbyFilterNearValue) {
        // Near-value filters get the fixed type "~c" instead of a call to GetComparisonType,
        // because the base default of that call throws for them.
        object.SetField("type", "~c");
    } else {
        object.SetField("type", ComparisonText(filter.GetComparisonType()));
    }
}

}  // namespace zentra::common

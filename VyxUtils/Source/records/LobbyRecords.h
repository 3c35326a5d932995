// What the peer library knows about a lobby and its members, the address of a
// multiplayer server, and the readers of their JSON form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/Properties.h"
#include "platform/raknet/RakNetTypes.h"

namespace vyx {

class Lobby;

// Host text (a numeric address or a name) and a port in host byte order.
class NetworkAddress {
public:
    NetworkAddress() = default;
    NetworkAddress(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    // The address's IP text without its port, and the port.
    explicit NetworkAddress(const RakNet::SystemAddress& address)
        : host_(address.ToString(false)), port_(address.GetPort()) {}

    const std::string& GetHost() const { return host_; }
    std::uint16_t GetPort() const { return port_; }
    // "host:port".
    std::string ToString() const;
    // The RakNet address of host and port; RakNet's unassigned address when
    // the host does not resolve.
    RakNet::SystemAddress ToSystemAddress() const {
        return RakNet::SystemAddress(host_.c_str(), port_);
    }

    friend bool operator==(const NetworkAddress& a, const NetworkAddress& b) {
        return a.host_ == b.host_ && a.port_ == b.port_;
    }
    friend bool operator!=(const NetworkAddress& a, const NetworkAddress& b) { return !(a == b); }

private:
    std::string host_;
    std::uint16_t port_ = 0;
};

// Splits at the first ":"; fails when it is the first character, when nothing
// follows it, or when the rest is not a 16-bit number. A text without ":" is
// both host and port, so it succeeds only when it is such a number. On
// failure the output is not changed.
bool ParseNetworkAddress(const std::string& text, NetworkAddress& out);

// Who a lobby member is: its member id, its user and its NAT type (RakNet's
// numbering; 5 = unknown).
class ZentraLobbyMemberInfo {
public:
    static constexpr std::int32_t NAT_TYPE_UNKNOWN = 5;

    ZentraLobbyMemberInfo() = default;
    ZentraLobbyMemberInfo(LobbyMemberID memberId, UserID userId, std::int32_t natType)
        : memberId_(memberId), userId_(userId), natType_(natType) {}

    const LobbyMemberID& GetMemberID() const { return memberId_; }
    const UserID& GetUserID() const { return userId_; }
    std::int32_t GetNatType() const { return natType_; }
    bool HasValidUser() const { return userId_.IsValid(); }

    // Takes the other's user id when that one is valid.
    bool UpdateUserID(const ZentraLobbyMemberInfo& other);
    // Completes the user id from the lobby's member of the same member id.
    bool ResolveUserID(const Lobby& lobby);

    // "(userID=<id or None>, lobbyMemberID=<id or None>)".
    std::string ToString() const;

    // Infos order and compare by member id only.
    friend bool operator==(const ZentraLobbyMemberInfo& a, const ZentraLobbyMemberInfo& b) {
        return a.memberId_ == b.memberId_;
    }
    friend bool operator!=(const ZentraLobbyMemberInfo& a, const ZentraLobbyMemberInfo& b) {
        return a.memberId_ != b.memberId_;
    }
    friend bool operator<(const ZentraLobbyMemberInfo& a, const ZentraLobbyMemberInfo& b) {
        return a.memberId_ < b.memberId_;
    }

private:
    LobbyMemberID memberId_;
    UserID userId_;
    std::int32_t natType_ = NAT_TYPE_UNKNOWN;
};

class LobbyMember {
public:
    static constexpr std::int32_t CONNECTION_NONE = 0;
    static constexpr std::int32_t CONNECTION_ESTABLISHED = 1;
    static constexpr std::int32_t CONNECTION_FAILED = 2;

    LobbyMember() = default;

    const ZentraLobbyMemberInfo& GetInfo() const { return info_; }
    void SetInfo(const ZentraLobbyMemberInfo& info) { info_ = info; }
    Properties& GetProperties() { return properties_; }
    const Properties& GetProperties() const { return properties_; }
    const Properties::PropertyVector& GetPropertyList() const {
        return properties_.GetPropertyList();
    }
    void SetProperties(const Properties& properties) { properties_ = properties; }
    std::int32_t GetConnectionState() const { return connectionState_; }
    void SetConnectionState(std::int32_t state) { connectionState_ = state; }
    bool ArePropertiesReceived() const { return propertiesReceived_; }
    void SetPropertiesReceived(bool received) { propertiesReceived_ = received; }
    bool IsConnectionFailed() const { return connectionState_ == CONNECTION_FAILED; }
    // Connected and its data has arrived.
    bool IsReady() const {
        return connectionState_ == CONNECTION_ESTABLISHED && propertiesReceived_;
    }

private:
    ZentraLobbyMemberInfo info_;
    Properties properties_;
    std::int32_t connectionState_ = CONNECTION_NONE;
    bool propertiesReceived_ = false;
};

// A vector of members with linear look-ups by member id and by user id.
class LobbyMemberList : public std::vector<LobbyMember> {
public:
    using std::vector<LobbyMember>::vector;

    iterator FindByMemberID(const LobbyMemberID& id);
    const_iterator FindByMemberID(const LobbyMemberID& id) const;
    iterator FindByUserID(const UserID& id);
    const_iterator FindByUserID(const UserID& id) const;
};

class Lobby {
public:
    Lobby() = default;

    const LobbyID& GetLobbyID() const { return lobbyId_; }
    void SetLobbyID(const LobbyID& id) { lobbyId_ = id; }
    const LobbyMemberID& GetOwner() const { return owner_; }
    void SetOwner(const LobbyMemberID& owner) { owner_ = owner; }
    void ClearOwner() { owner_ = LobbyMemberID(); }
    bool HasOwner() const { return !owner_.IsNone(); }
    const NetworkAddress& GetServerAddress() const { return serverAddress_; }
    void SetServerAddress(const NetworkAddress& address) { serverAddress_ = address; }
    std::uint32_t GetMaxMembers() const { return maxMembers_; }
    void SetMaxMembers(std::uint32_t count) { maxMembers_ = count; }
    LobbyMemberList& GetMembers() { return members_; }
    const LobbyMemberList& GetMembers() const { return members_; }
    LobbyMemberList& GetPendingMembers() { return pendingMembers_; }
    const LobbyMemberList& GetPendingMembers() const { return pendingMembers_; }
    LobbyMemberList& GetConnectedMembers() { return connectedMembers_; }
    const LobbyMemberList& GetConnectedMembers() const { return connectedMembers_; }
    Properties& GetProperties() { return properties_; }
    const Properties& GetProperties() const { return properties_; }
    void SetProperties(const Properties& properties) { properties_ = properties; }
    bool ArePropertiesReceived() const { return propertiesReceived_; }
    void SetPropertiesReceived(bool received) { propertiesReceived_ = received; }
    bool IsConnectedWithServer() const { return connectedWithServer_; }
    void SetConnectedWithServer(bool connected) { connectedWithServer_ = connected; }

    // Not connected with the server, or a member of the members vector failed.
    bool HasConnectionFailed() const;
    // Connected with the server, lobby data received and every member ready
    // (no members counts as ready).
    bool AllMembersReady() const;

private:
    LobbyID lobbyId_;
    LobbyMemberID owner_;
    NetworkAddress serverAddress_;
    std::uint32_t maxMembers_ = 0;
    LobbyMemberList members_;
    LobbyMemberList pendingMembers_;
    LobbyMemberList connectedMembers_;
    Properties properties_;
    bool propertiesReceived_ = false;
    bool connectedWithServer_ = false;
};

using LobbyPtr = std::shared_ptr<Lobby>;

// JSON form of the records (web-service bodies). Each reader returns false on
// the first missing or malformed item; the output may then be partly filled.

// Every member of the object must be a string; each becomes a changed
// property set with Properties::Set.
bool ParseProperties(const Json::Value& object, Properties& out);
// User data: every member is an object whose "value" member is a string.
bool ParseUserDataProperties(const Json::Value& object, Properties& out);
// "id" and "user_id" (decimal strings, required), "properties" (optional);
// NAT type 0.
bool ParseLobbyMember(const Json::Value& object, LobbyMember& out);
// Appends every item of the array.
bool ParseLobbyMembers(const Json::Value& array, LobbyMemberList& out);
// "id", "member_max_count", "owner_member" (only its "id" is kept),
// "server_address" (required when asked), "members", "matchmaking" (optional).
bool ParseLobby(const Json::Value& object, Lobby& out, bool serverAddressRequired);

}  // namespace vyx

// The internal listener interfaces through which the peer-to-peer plug-ins
// report what they receive, each with its fixed type id of the internal
// registry. Arguments passed by reference are valid only during the call.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "VyxUtils/Source/records/Properties.h"
#include "ZentraPeer/Source/P2P/LobbyMessage.h"
#include "ZentraPeer/Source/P2P/NetworkPacket.h"

namespace zentra::peer {

// The RakNet GUID value of a connected multiplayer server.
class MultiplayerServerID {
public:
    // A default-constructed id keeps the all-ones value of value_.
    MultiplayerServerID() = default;
    explicit MultiplayerServerID(std::uint64_t value) : value_(value) {}
    std::uint64_t ToUint64() const { return value_; }
    // Gives the decimal text of the raw 64-bit value, for example "42" for an id built from 42.
    std::string ToString() const { return std::to_string(value_); }
    friend bool operator==(const MultiplayerServerID& a, const MultiplayerServerID& b) {
        return a.value_ == b.value_;
    }

private:
    // All 64 bits are set by default, which gives 18446744073709551615. A default id therefore
    // compares unequal to any id built from a smaller value.
    std::uint64_t value_ = ~std::uint64_t{0};
};

}  // namespace zentra::peer

namespace zentra::common {

using MemberInfoSet = std::set<vyx::ZentraLobbyMemberInfo>;

// Type 3 carries lobby and member property changes. memberMaxCount travels with the lobby's
// properties, not with a member's.
class ILobbyMembersClientListener : public TypeAwareListener<3> {
public:
    virtual void OnLobbyPropertiesChanged(const vyx::LobbyID& lobbyID,
                                          const vyx::Properties& properties,
                                          std::uint32_t memberMaxCount) = 0;
    virtual void OnLobbyMemberPropertiesChanged(const vyx::LobbyID& lobbyID,
                                                const vyx::LobbyMemberID& memberID,
                                                const vyx::Properties& properties) = 0;
};

// Type 5 reports the outcome of the connection to the multiplayer server. A failure carries only
// the address, since the server's GUID is known only once the connection stands.
class IMultiplayerServerConnectionListener : public TypeAwareListener<5> {
public:
    virtual void OnConnected(const peer::MultiplayerServerID& serverID,
                             const vyx::NetworkAddress& address) = 0;
    virtual void OnConnectionFailed(const vyx::NetworkAddress& address) = 0;
    virtual void OnDisconnected(const peer::MultiplayerServerID& serverID,
                                const vyx::NetworkAddress& address) = 0;
};

// Type 15 answers a create request with one callback per answer, keyed by the lobby id.
class IMultiplayerServerClientLobbyCreateListener : public TypeAwareListener<15> {
public:
    virtual void OnLobbyCreated(const vyx::LobbyID& lobbyID) = 0;
    virtual void OnLobbyCreatingError(const vyx::LobbyID& lobbyID) = 0;
};

// Type 16: members and joiningMembers are the two member lists of a join answer. Both sets are
// valid only during the call.
class IMultiplayerServerClientLobbyJoinListener : public TypeAwareListener<16> {
public:
    virtual void OnLobbyJoined(const vyx::LobbyID& lobbyID, const MemberInfoSet& members,
                               const MemberInfoSet& joiningMembers) = 0;
    virtual void OnLobbyJoiningError(const vyx::LobbyID& lobbyID) = 0;
};

// Type 17 passes the lobby id with the owner's member id as the server sent it.
class IMultiplayerServerClientLobbyEnterListener : public TypeAwareListener<17> {
public:
    virtual void OnLobbyEntered(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& owner) = 0;
    virtual void OnLobbyEnteringError(const vyx::LobbyID& lobbyID) = 0;
};

// Type 18 covers membership changes of a joined lobby and also the result of the owner vote.
class IMultiplayerServerClientLobbyMembersListener : public TypeAwareListener<18> {
public:
    virtual void OnMemberJoined(const vyx::LobbyID& lobbyID,
                                const vyx::ZentraLobbyMemberInfo& member) = 0;
    virtual void OnMemberLeft(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& member) = 0;
    virtual void OnNewOwnerVotingResult(const vyx::LobbyID& lobbyID,
                                        const vyx::LobbyMemberID& newOwner) = 0;
};

// Type 19 hands each packet over by shared pointer, so unlike the reference arguments a listener
// may keep it past the call.
class INetworkingClientListener : public TypeAwareListener<19> {
public:
    virtual void OnP2PPacketReceived(const std::shared_ptr<peer::INetworkPacket>& packet) = 0;
};

// Type 23 hands each lobby message over by shared pointer, so a listener may keep it past the
// call.
class IMessagingClientListener : public TypeAwareListener<23> {
public:
    virtual void OnLobbyMessageReceived(const vyx::LobbyID& lobbyID,
                                        const std::shared_ptr<peer::LobbyMessage>& message) = 0;
};

}  // namespace zentra::common

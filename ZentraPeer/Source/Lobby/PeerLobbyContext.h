// One lobby that this peer is creating, joining or in: the lobby record, the
// own member id in it, the lobby's own RakNet peer and the client plug-ins
// that the peer attaches once it reaches a multiplayer server. Everything that
// works on one lobby reaches that lobby's objects through its context. The
// contexts live in the collection, keyed by lobby id. Internal thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "ZentraPeer/Source/Context/LobbyContextCollection.h"
#include "ZentraPeer/Source/Context/PeerContext.h"
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/RakPeerConfiguration.h"
#include "ZentraPeer/Source/Upnp/UpnpClient.h"

namespace zentra::peer {

class ZentraLobbyPeer;
class INetworkingClient;
class IMessagingClient;
class IMultiplayerServerLobbyClient;
class ILobbyMembersClient;
class IPeerConnectionsClient;

// "%llu:%llu": the lobby id's 56 id bits and the member id's 64 bits, the
// logging scope of everything that works on one lobby.
std::string LobbyScope(const vyx::LobbyID& lobbyID, const vyx::LobbyMemberID& memberID);

// The configuration of a lobby's RakNet peer: every interface, any free port,
// 255 connections, 5 s keep-alive, the own member id as GUID, high priority.
RakPeerConfiguration LobbyPeerConfiguration(const vyx::LobbyMemberID& memberID);

class PeerLobbyContext : public ILobbyClientContext {
public:
    // Starts the lobby peer, attaches its plug-ins and starts the first
    // connection attempt; the outcome reaches the internal listeners of type
    // 14 later. Throws RakPeerError when RakNet refuses to start. The context
    // keeps the provider for the peer's life.
    PeerLobbyContext(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot, PeerContext* peerContext,
                     const std::shared_ptr<vyx::Lobby>& lobby, const vyx::LobbyMemberID& memberID,
                     const std::shared_ptr<IMultiplayerServerAddressProvider>& addressProvider);
    // Detaches the peer's plug-ins, then destroys the peer (which stops RakNet).
    virtual ~PeerLobbyContext();

    PeerLobbyContext(const PeerLobbyContext&) = delete;
    PeerLobbyContext& operator=(const PeerLobbyContext&) = delete;

    std::shared_ptr<vyx::Lobby> GetLobby() const override { return lobby_; }
    vyx::LobbyMemberID GetLobbyMemberID() const override { return memberID_; }
    PeerContext* GetPeerContext() const { return peerContext_; }
    // The lobby's logging scope.
    std::shared_ptr<vyx::ILoggerRoot> GetLoggerRoot() const override {
        return logger_.GetLoggerRoot();
    }
    std::shared_ptr<common::InternalListenerRegistry> GetListenerRegistry() const override {
        return peerContext_->GetListenerRegistry();
    }
    std::shared_ptr<common::InternalListenerRegistrar> GetListenerRegistrar() const {
        return peerContext_->GetListenerRegistrar();
    }

    // The peer context's UPnP client; empty when there is none.
    std::shared_ptr<IUpnpClient> GetUpnpClient() const;

    bool IsEntered() const { return entered_; }
    void SetEntered(bool entered) { entered_ = entered; }

    ZentraLobbyPeer* GetLobbyPeer() const { return lobbyPeer_.get(); }

    INetworkingClient* GetNetworkingClient() const { return networkingClient_; }
    void SetNetworkingClient(INetworkingClient* client) { networkingClient_ = client; }
    IMessagingClient* GetMessagingClient() const { return messagingClient_; }
    void SetMessagingClient(IMessagingClient* client) { messagingClient_ = client; }
    IMultiplayerServerLobbyClient* GetMultiplayerServerLobbyClient() const { return lobbyClient_; }
    void SetMultiplayerServerLobbyClient(IMultiplayerServerLobbyClient* client) {
        lobbyClient_ = client;
    }
    ILobbyMembersClient* GetLobbyMembersClient() const { return lobbyMembersClient_; }
    void SetLobbyMembersClient(ILobbyMembersClient* client) { lobbyMembersClient_ = client; }
    IPeerConnectionsClient* GetPeerConnectionsClient() const { return peerConnectionsClient_; }
    void SetPeerConnectionsClient(IPeerConnectionsClient* client) {
        peerConnectionsClient_ = client;
    }

private:
    vyx::ContextLogger logger_;
    PeerContext* peerContext_;
    std::shared_ptr<vyx::Lobby> lobby_;
    vyx::LobbyMemberID memberID_;
    bool entered_ = false;
    std::shared_ptr<IMultiplayerServerAddressProvider> addressProvider_;
    std::unique_ptr<ZentraLobbyPeer> lobbyPeer_;
    INetworkingClient* networkingClient_ = nullptr;
    IMessagingClient* messagingClient_ = nullptr;
    IMultiplayerServerLobbyClient* lobbyClient_ = nullptr;
    ILobbyMembersClient* lobbyMembersClient_ = nullptr;
    IPeerConnectionsClient* peerConnectionsClient_ = nullptr;
};

// Every lobby context of the peer, keyed by lobby id (ordered by the id's
// 64-bit value). Internal thread only.
class PeerLobbyContextCollection : public vyx::ContextLogger, public ILobbyContextCollection {
public:
    using Map = std::map<vyx::LobbyID, std::unique_ptr<PeerLobbyContext>>;
    using const_iterator = Map::const_iterator;

    PeerLobbyContextCollection(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                               PeerContext* peerContext);
    // Destroys the remaining contexts in id order.
    ~PeerLobbyContextCollection() override;

    // Builds the lobby's context (starting its lobby peer) and stores it;
    // an older context of the same lobby is destroyed first. Throws what the
    // context's constructor throws, leaving the collection without the lobby.
    PeerLobbyContext* CreateLobbyContext(
        const std::shared_ptr<vyx::Lobby>& lobby, const vyx::LobbyMemberID& memberID,
        const std::shared_ptr<IMultiplayerServerAddressProvider>& addressProvider);
    // The lobby's context, or null.
    PeerLobbyContext* Find(const vyx::LobbyID& lobbyID) const;
    // Destroys the lobby's context; a lobby without one is only logged.
    void Delete(const vyx::LobbyID& lobbyID);

    const_iterator Begin() const { return contexts_.begin(); }
    const_iterator End() const { return contexts_.end(); }
    std::size_t Size() const { return contexts_.size(); }

    void ClearEnteredFlags() override;

private:
    void Destroy(Map::iterator it);

    PeerContext* peerContext_;
    Map contexts_;
};

// The peer context's lobby contexts as the lobby layer's collection; null when
// none was set.
PeerLobbyContextCollection* LobbyContextsOf(const PeerContext& peerContext);

}  // namespace zentra::peer

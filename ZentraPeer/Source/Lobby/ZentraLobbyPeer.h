// The RakNet peer of one lobby. It connects to one multiplayer server, trying
// the candidates of its address provider one after the other until one
// accepts; once connected it attaches the five client plug-ins through which
// the lobby's traffic flows, hands them to its lobby context and tells the
// internal listeners of type 14. When the server connection ends it drops the
// clients from the context and queues a lobby-leave operation: there is no
// reconnection.
//
// The listeners of type 5 are shared by every lobby peer and their events
// carry no lobby: each peer takes only the events of its own server
// connection (an attempt it started, a connection its own connections
// manager no longer holds) and ignores the rest.
//
// Internal thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "ZentraPeer/Source/Lobby/MultiplayerServerAddressProvider.h"
#include "ZentraPeer/Source/P2P/LobbyMembersRaknetClient.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerConnection.h"
#include "ZentraPeer/Source/P2P/MultiplayerServerLobbyRaknetClient.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/P2P/PeerConnectionsClient.h"
#include "ZentraPeer/Source/P2P/RaknetMessagingClient.h"
#include "ZentraPeer/Source/P2P/RaknetNetworkingClient.h"
#include "ZentraPeer/Source/P2P/ZentraRakPeer.h"

namespace zentra::peer {

class PeerLobbyContext;

class ZentraLobbyPeer
    : public ZentraRakPeer,
      public common::InternalSelfRegisteringListener<common::IMultiplayerServerConnectionListener> {
public:
    // Starts RakNet (throws RakPeerError when it refuses) under the logger
    // name "ZentraLobbyPeer" on the peer context's data processors and
    // scheduler, registers for type 5 and creates the server connection.
    // Both the context and the provider must outlive the peer.
    ZentraLobbyPeer(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                    const RakPeerConfiguration& configuration, PeerLobbyContext* lobbyContext,
                    IMultiplayerServerAddressProvider* addressProvider);
    ~ZentraLobbyPeer() override;

    void AttachPlugins() override;
    void DetachPlugins() override;
    // Starts the first connection attempt, or reports type 14 OnLobbyPeerError
    // at once when the provider has no address.
    void ConnectToMultiplayerServer();

    void OnConnected(const MultiplayerServerID& serverID,
                     const vyx::NetworkAddress& address) override;
    void OnConnectionFailed(const vyx::NetworkAddress& address) override;
    void OnDisconnected(const MultiplayerServerID& serverID,
                        const vyx::NetworkAddress& address) override;

private:
    enum class State { kIdle, kConnecting, kConnected, kFailed, kDisconnected };

    void Connect(const vyx::NetworkAddress& address);
    void ReportError();
    void Attach(RakNet::PluginInterface2* plugin);
    void AttachClients(const MultiplayerServerID& serverID);
    void AddUpnpPortMapping();
    void RemoveUpnpPortMapping();
    void QueueLobbyLeave();

    std::shared_ptr<vyx::ILoggerRoot> loggerRoot_;
    PeerLobbyContext* lobbyContext_;
    IMultiplayerServerAddressProvider* addressProvider_;
    std::unique_ptr<MultiplayerServerConnection> serverConnection_;
    std::unique_ptr<MultiplayerServerLobbyRaknetClient> lobbyClient_;
    std::unique_ptr<RaknetNetworkingClient> networkingClient_;
    std::unique_ptr<LobbyMembersRaknetClient> lobbyMembersClient_;
    std::unique_ptr<PeerConnectionsClient> peerConnectionsClient_;
    std::unique_ptr<RaknetMessagingClient> messagingClient_;
    std::string upnpExternalPort_;
    bool upnpPortMapped_ = false;

    State state_ = State::kIdle;
    // The address of the attempt in progress, as RakNet reports it back.
    RakNet::SystemAddress attemptAddress_;
    // Plug-ins attached to RakNet, in attach order (which is also the order
    // in which they are detached).
    std::vector<RakNet::PluginInterface2*> attached_;
};

}  // namespace zentra::peer

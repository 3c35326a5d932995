/*
 * Drives one lobby's RakNet peer through the states idle, connecting, connected, failed and
 * disconnected. From idle it connects to the addresses the provider hands out, moving on to the
 * next after each failed attempt. On success it attaches the client plug-ins, publishes them in
 * the lobby context, adds a UPnP port mapping and tells the lobby peer listeners it is
 * initialized. Losing the server clears the published clients and queues a leave of the lobby.
 * attached_ keeps plug-ins in attach order so that DetachPlugins can take them out of RakNet
 * before their objects are destroyed.
 */
#include "ZentraPeer/Source/Lobby/ZentraLobbyPeer.h"

#include <algorithm>

#include "ZentraPeer/Source/Lobby/LobbyLeaveOperation.h"
#include "ZentraPeer/Source/Lobby/LobbyPeerListener.h"
#include "ZentraPeer/Source/Lobby/PeerLobbyContext.h"

namespace zentra::peer {

// The server connection is built from the base's connection manager, which exists because bases
// are constructed before members; loggerRoot_ is kept for the clients made on connecting.
ZentraLobbyPeer::ZentraLobbyPeer(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                 const RakPeerConfiguration& configuration,
                                 PeerLobbyContext* lobbyContext,
                                 IMultiplayerServerAddressProvider* addressProvider)
    : ZentraRakPeer("ZentraLobbyPeer", loggerRoot,
                    lobbyContext->GetPeerContext()->GetDataProcessorManager(),
                    lobbyContext->GetPeerContext()->GetScheduler(), configuration),
      InternalSelfRegisteringListener(lobbyContext->GetListenerRegistrar()),
      loggerRoot_(loggerRoot),
      lobbyContext_(lobbyContext),
      addressProvider_(addressProvider),
      serverConnection_(std::make_unique<MultiplayerServerConnection>(
          loggerRoot, lobbyContext->GetListenerRegistry(), GetConnectionManager())) {}

ZentraLobbyPeer::~ZentraLobbyPeer() {
    // A plug-in still attached when it is destroyed would be called by
    // RakNet's shutdown: whatever the owner did not detach goes now.
    DetachPlugins();
    serverConnection_.reset();
    networkingClient_.reset();
    lobbyClient_.reset();
    lobbyMembersClient_.reset();
    peerConnectionsClient_.reset();
    messagingClient_.reset();
    // Last, as it still reaches the UPnP client through lobbyContext_, which calls this destructor
    // from its own destructor body.
    RemoveUpnpPortMapping();
}

void ZentraLobbyPeer::AttachPlugins() {
    GetLogger().Debug("Attaching MultiplayerServerConnection plugin");
    // Only the server connection; the clients come in AttachClients once a server is reached.
    Attach(serverConnection_.get());
}

void ZentraLobbyPeer::DetachPlugins() {
    // Server connection first, then the clients in the order they came.
    for (RakNet::PluginInterface2* plugin : attached_) GetRakPeer()->DetachPlugin(plugin);
    // Cleared so that a second call, such as the destructor's after the owner's, detaches nothing
    // twice.
    attached_.clear();
}

void ZentraLobbyPeer::Attach(RakNet::PluginInterface2* plugin) {
    // A plug-in already attached is skipped, so each one is in attached_ and detached once.
    if (std::find(attached_.begin(), attached_.end(), plugin) != attached_.end()) return;
    GetRakPeer()->AttachPlugin(plugin);
    attached_.push_back(plugin);
}

void ZentraLobbyPeer::ConnectToMultiplayerServer() {
    // Only from idle: after a failure or a lost server the state stays kFailed or kDisconnected,
    // so a later call only warns.
    if (state_ != State::kIdle) {
        GetLogger().Warning("Already connecting to or connected with a multiplayer server");
        return;
    }
    vyx::NetworkAddress address;
    if (!addressProvider_->GetNextAddress(address)) {
        GetLogger().Error("Failed to connect to multiplayer server: no addresses to try");
        ReportError();
        return;
    }
    Connect(address);
}

void ZentraLobbyPeer::Connect(const vyx::NetworkAddress& address) {
    state_ = State::kConnecting;
    // Recorded before the attempt starts, so OnConnectionFailed can tell this attempt from any
    // other.
    attemptAddress_ = address.ToSystemAddress();
    // A refused attempt produces no event; the waiting lobby operation ends by
    // its own step time-out.
    serverConnection_->Connect(address);
}

void ZentraLobbyPeer::ReportError() {
    // kFailed makes OnConnectionFailed and OnConnected ignore later reports, as both need
    // kConnecting.
    state_ = State::kFailed;
    const vyx::LobbyID lobbyID = lobbyContext_->GetLobby()->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::IZentraLobbyPeerListener>(
        [lobbyID](common::IZentraLobbyPeerListener* listener) {
            listener->OnLobbyPeerError(lobbyID);
        });
}

void ZentraLobbyPeer::OnConnectionFailed(const vyx::NetworkAddress& address) {
    // Another lobby peer's failed attempt, or one that is not pending.
    if (state_ != State::kConnecting || address.ToSystemAddress() != attemptAddress_) return;
    vyx::NetworkAddress next;
    // With addresses A and B, a failure at A leads to Connect(B); a failure at B finds none left
    // and reports the error.
    if (!addressProvider_->GetNextAddress(next)) {
        GetLogger().Error(
            "Failed to connect to multiplayer server: address=%s; no more addresses to try",
            address.ToString().c_str());
        ReportError();
        return;
    }
    GetLogger().Warning(
        "Failed to connect to multiplayer server: address=%s; trying another server",
        address.ToString().c_str());
    Connect(next);
}

void ZentraLobbyPeer::OnConnected(const MultiplayerServerID& serverID,
                                  const vyx::NetworkAddress& address) {
    // Only the connection this peer's own server connection has just made
    // carries its GUID while this peer is still connecting.
    if (state_ != State::kConnecting ||
        serverConnection_->GetServerGuid().g != serverID.ToUint64()) {
        return;
    }
    state_ = State::kConnected;
    GetLogger().Info("Connected to multiplayer server: serverID=%s, address=%s",
                     serverID.ToString().c_str(), address.ToString().c_str());
    const std::shared_ptr<vyx::Lobby> lobby = lobbyContext_->GetLobby();
    // The address is stored and the clients attached before the lobby is marked connected, so a
    // connected lobby already has its clients in the context; listeners hear last.
    lobby->SetServerAddress(address);
    AttachClients(serverID);
    // Needs peerConnectionsClient_, which AttachClients has just made.
    AddUpnpPortMapping();
    lobby->SetConnectedWithServer(true);
    const vyx::LobbyID lobbyID = lobby->GetLobbyID();
    lobbyContext_->GetListenerRegistry()->NotifyListeners<common::IZentraLobbyPeerListener>(
        [lobbyID](common::IZentraLobbyPeerListener* listener) {
            listener->OnLobbyPeerInitialized(lobbyID);
        });
}

void ZentraLobbyPeer::AttachClients(const MultiplayerServerID& serverID) {
    PeerContext* peerContext = lobbyContext_->GetPeerContext();
    // Read once per connection: the lobby and peer connections clients keep this value even when
    // NAT detection finishes later.
    const auto natType = static_cast<std::uint32_t>(peerContext->GetNatType());

    GetLogger().Debug("Attaching NetworkingClient plugin");
    // Each client is made, attached and then published in the lobby context; this order is also
    // the detach order after the server connection.
    networkingClient_ = std::make_unique<RaknetNetworkingClient>(loggerRoot_, lobbyContext_);
    Attach(networkingClient_.get());
    lobbyContext_->SetNetworkingClient(networkingClient_.get());

    GetLogger().Debug("Attaching MultiplayerServerLobbyRaknetClient plugin");
    lobbyClient_ = std::make_unique<MultiplayerServerLobbyRaknetClient>(loggerRoot_, serverID,
                                                                        lobbyContext_, natType);
    Attach(lobbyClient_.get());
    lobbyContext_->SetMultiplayerServerLobbyClient(lobbyClient_.get());

    GetLogger().Debug("Attaching LobbyMembersRaknetClient plugin");
    lobbyMembersClient_ = std::make_unique<LobbyMembersRaknetClient>(loggerRoot_, lobbyContext_);
    Attach(lobbyMembersClient_.get());
    lobbyContext_->SetLobbyMembersClient(lobbyMembersClient_.get());

    GetLogger().Debug("Attaching PeerConnectionsClient plugin");
    peerConnectionsClient_ = std::make_unique<PeerConnectionsClient>(
        loggerRoot_, lobbyContext_, natType, GetConnectionManager());
    Attach(peerConnectionsClient_.get());
    lobbyContext_->SetPeerConnectionsClient(peerConnectionsClient_.get());

    GetLogger().Debug("Attaching RaknetMessagingClient plugin");
    messagingClient_ = std::make_unique<RaknetMessagingClient>(loggerRoot_, lobbyContext_);
    Attach(messagingClient_.get());
    lobbyContext_->SetMessagingClient(messagingClient_.get());
}

void ZentraLobbyPeer::AddUpnpPortMapping() {
    const auto upnpClient = lobbyContext_->GetUpnpClient();
    // Without a UPnP client, or without mappings from the peer connections client, nothing is
    // mapped and the flag stays false.
    if (!upnpClient) return;
    std::string externalPort;
    std::string internalPort;
    if (!peerConnectionsClient_->GetUPNPPortMappings(externalPort, internalPort)) return;
    // The flag holds AddPortMapping's result, so only a mapping that was added is removed; the
    // external port is kept for that removal.
    upnpPortMapped_ =
        upnpClient->AddPortMapping(externalPort, internalPort, lobbyContext_->GetLobbyMemberID());
    upnpExternalPort_ = externalPort;
}

void ZentraLobbyPeer::RemoveUpnpPortMapping() {
    // The flag makes removal happen at most once per mapping.
    if (!upnpPortMapped_) return;
    if (const auto upnpClient = lobbyContext_->GetUpnpClient()) {
        upnpClient->RemovePortMapping(upnpExternalPort_);
    }
    upnpPortMapped_ = false;
}

void ZentraLobbyPeer::OnDisconnected(const MultiplayerServerID& serverID,
                                     const vyx::NetworkAddress& address) {
    // Only this peer's own server connection, which its connections manager
    // has dropped by the time the closure is reported.
    const RakNet::RakNetGUID& serverGuid = serverConnection_->GetServerGuid();
    if (state_ != State::kConnected || serverGuid.g != serverID.ToUint64() ||
        GetConnectionManager()->IsConnected(serverGuid)) {
        return;
    }
    // No reconnect follows: ConnectToMultiplayerServer only acts from idle.
    state_ = State::kDisconnected;
    GetLogger().Error("Disconnected from multiplayer server: address=%s",
                      address.ToString().c_str());
    // Cleared first, so SendPacketsOperation skips this lobby from now on.
    lobbyContext_->GetLobby()->SetConnectedWithServer(false);
    // The client objects stay attached to RakNet until DetachPlugins.
    lobbyContext_->SetNetworkingClient(nullptr);
    // With these null, SendLobbyMessageOperation fails its step for this lobby.
    lobbyContext_->SetMultiplayerServerLobbyClient(nullptr);
    lobbyContext_->SetLobbyMembersClient(nullptr);
    lobbyContext_->SetPeerConnectionsClient(nullptr);
    lobbyContext_->SetMessagingClient(nullptr);
    QueueLobbyLeave();
}

void ZentraLobbyPeer::QueueLobbyLeave() {
    PeerContext* peerContext = lobbyContext_->GetPeerContext();
    const vyx::LobbyID lobbyID = lobbyContext_->GetLobby()->GetLobbyID();
    const auto root = lobbyContext_->GetLoggerRoot()->CreateScopedRoot(
        LobbyScope(lobbyID, lobbyContext_->GetLobbyMemberID()));
    // Appended to the operation runner, so the leave waits behind the operations already queued
    // there.
    peerContext->GetOperationRunner()->AddOperation(
        std::make_shared<LobbyLeaveOperation>(root, peerContext, lobbyID));
}

}  // namespace zentra::peer

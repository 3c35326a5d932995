/*
 * Connects to one multiplayer server through the connection manager and reports connection,
 * failure and disconnection to the multiplayer server connection listeners. Connect asks for an
 * outgoing connection with OutgoingListener. On success the server GUID is stored, OnConnected is
 * reported and StateListener is registered for that GUID, which later reports the close or the
 * loss. The manager receives shared pointers to these two forwarding listeners rather than to the
 * connection itself, and the destructor detaches them so a callback that still reaches one does
 * nothing.
 */
#include "ZentraPeer/Source/P2P/MultiplayerServerConnection.h"

namespace zentra::peer {

// Forwards outgoing connection results to its owner while attached; the expected GUID is not
// passed on.
class MultiplayerServerConnection::OutgoingListener
    : public IRakNetConnectionManager::OutgoingConnectionListener {
public:
    explicit OutgoingListener(MultiplayerServerConnection* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }
    void OnConnectionEstablished(const RakNet::SystemAddress& address,
                                 const RakNet::RakNetGUID& guid) override {
        if (owner_ != nullptr) owner_->OnConnectionEstablished(address, guid);
    }
    void OnConnectionFailed(const RakNet::SystemAddress& address,
                            const RakNet::RakNetGUID& /*expectedGuid*/,
                            RakNet::PI2_FailedConnectionAttemptReason reason) override {
        if (owner_ != nullptr) owner_->OnConnectionFailed(address, reason);
    }

private:
    MultiplayerServerConnection* owner_;
};

// Forwards the close or loss of the established connection to its owner while attached.
class MultiplayerServerConnection::StateListener
    : public IRakNetConnectionManager::ConnectionStateListener {
public:
    explicit StateListener(MultiplayerServerConnection* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }
    void OnConnectionClosed(const RakNet::SystemAddress& address, const RakNet::RakNetGUID& guid,
                            bool lost) override {
        if (owner_ != nullptr) owner_->OnConnectionClosed(address, guid, lost);
    }

private:
    MultiplayerServerConnection* owner_;
};

// serverGuid_ starts unassigned, which the destructor reads as no connection having been
// established.
MultiplayerServerConnection::MultiplayerServerConnection(
    const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
    const std::shared_ptr<common::InternalListenerRegistry>& registry,
    IRakNetConnectionManager* connectionsManager)
    : logger_("MultiplayerServerConnection", loggerRoot),
      serverGuid_(RakNet::UNASSIGNED_RAKNET_GUID),
      listenerRegistry_(registry),
      connectionsManager_(connectionsManager),
      outgoingListener_(std::make_shared<OutgoingListener>(this)),
      stateListener_(std::make_shared<StateListener>(this)) {}

MultiplayerServerConnection::~MultiplayerServerConnection() {
    // Detaching comes first, so no callback reaches this object while or after it is destroyed.
    outgoingListener_->Detach();
    stateListener_->Detach();
    // The state listener is unregistered only when a server GUID was stored and the manager still
    // reports that connection.
    if (serverGuid_ != RakNet::UNASSIGNED_RAKNET_GUID &&
        connectionsManager_->IsConnected(serverGuid_)) {
        connectionsManager_->UnregisterConnectionStateListener(serverGuid_);
    }
}

bool MultiplayerServerConnection::Connect(const vyx::NetworkAddress& address) {
    serverAddress_ = address;
    serverSystemAddress_ = address.ToSystemAddress();
    logger_.Info("Connecting: address=%s", serverSystemAddress_.ToString(true, ':').c_str());
    // The result is what the manager's Connect returns; the outcome arrives later through
    // OutgoingListener.
    return connectionsManager_->Connect(serverSystemAddress_, outgoingListener_,
                                        RakNet::UNASSIGNED_RAKNET_GUID);
}

void MultiplayerServerConnection::Disconnect() {
    logger_.Info("Disconnecting: address=%s", serverSystemAddress_.ToString(true, ':').c_str());
    connectionsManager_->CloseConnection(serverGuid_);
}

void MultiplayerServerConnection::OnConnectionEstablished(const RakNet::SystemAddress& address,
                                                          const RakNet::RakNetGUID& guid) {
    logger_.Info("Established outgoing connection with multiplayer server: address=%s",
                 address.ToString(true, ':').c_str());
    // The GUID is stored before listeners hear of the connection, so Disconnect and the destructor
    // can use it from then on.
    serverGuid_ = guid;
    // The server id is built from the GUID's number, as in OnConnectionClosed, so listeners can
    // match the connect and disconnect reports.
    const MultiplayerServerID serverId(guid.g);
    const vyx::NetworkAddress networkAddress(address);
    listenerRegistry_->NotifyListeners<common::IMultiplayerServerConnectionListener>(
        [&](common::IMultiplayerServerConnectionListener* listener) {
            listener->OnConnected(serverId, networkAddress);
        });
    connectionsManager_->RegisterConnectionStateListener(guid, stateListener_);
}

void MultiplayerServerConnection::OnConnectionFailed(
    const RakNet::SystemAddress& address, RakNet::PI2_FailedConnectionAttemptReason reason) {
    logger_.Warning("Failed to connect to multiplayer server: addres=%s, reason=%u",
                    address.ToString(true, ':').c_str(), static_cast<unsigned>(reason));
    // Listeners get only the address; the reason is only logged.
    const vyx::NetworkAddress networkAddress(address);
    listenerRegistry_->NotifyListeners<common::IMultiplayerServerConnectionListener>(
        [&](common::IMultiplayerServerConnectionListener* listener) {
            listener->OnConnectionFailed(networkAddress);
        });
}

void MultiplayerServerConnection::OnConnectionClosed(const RakNet::SystemAddress& address,
                                                     const RakNet::RakNetGUID& guid, bool lost) {
    logger_.Info("%s connection with multiplayer server %s; address= %s", lost ? "Lost" : "Closed",
                 guid.ToString().c_str(), address.ToString(true, ':').c_str());
    const MultiplayerServerID serverId(guid.g);
    const vyx::NetworkAddress networkAddress(address);
    listenerRegistry_->NotifyListeners<common::IMultiplayerServerConnectionListener>(
        [&](common::IMultiplayerServerConnectionListener* listener) {
            listener->OnDisconnected(serverId, networkAddress);
        });
}

}  // namespace zentra::peer

// The plug-in through which a lobby peer reaches its multiplayer server: it
// starts the connection through the connections manager, remembers the
// server's GUID once the connection stands, watches it for its end, and
// reports each outcome to the internal listeners of type 5. It sends and takes
// no messages of its own. Internal thread only.
#pragma once

#include <memory>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "ZentraPeer/Source/P2P/P2PListeners.h"
#include "ZentraPeer/Source/P2P/RakNetConnectionsManager.h"
#include "platform/raknet/PluginInterface2.h"

namespace zentra::peer {

class IMultiplayerServerConnection {
public:
    virtual bool Connect(const vyx::NetworkAddress& address) = 0;
    virtual void Disconnect() = 0;

protected:
    ~IMultiplayerServerConnection() = default;
};

class MultiplayerServerConnection : public IMultiplayerServerConnection,
                                    public RakNet::PluginInterface2 {
public:
    MultiplayerServerConnection(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                                const std::shared_ptr<common::InternalListenerRegistry>& registry,
                                IRakNetConnectionManager* connectionsManager);
    ~MultiplayerServerConnection() override;

    bool Connect(const vyx::NetworkAddress& address) override;
    void Disconnect() override;

    // RakNet's unassigned GUID until the connection stands.
    const RakNet::RakNetGUID& GetServerGuid() const { return serverGuid_; }

private:
    class OutgoingListener;
    class StateListener;

    void OnConnectionEstablished(const RakNet::SystemAddress& address,
                                 const RakNet::RakNetGUID& guid);
    void OnConnectionFailed(const RakNet::SystemAddress& address,
                            RakNet::PI2_FailedConnectionAttemptReason reason);
    void OnConnectionClosed(const RakNet::SystemAddress& address, const RakNet::RakNetGUID& guid,
                            bool lost);

    vyx::ContextLogger logger_;
    vyx::NetworkAddress serverAddress_;
    RakNet::SystemAddress serverSystemAddress_;
    RakNet::RakNetGUID serverGuid_;
    std::shared_ptr<common::InternalListenerRegistry> listenerRegistry_;
    IRakNetConnectionManager* connectionsManager_;
    // The manager holds these by shared pointer and may outlive this object:
    // each refers back through a pointer that the destructor clears.
    std::shared_ptr<OutgoingListener> outgoingListener_;
    std::shared_ptr<StateListener> stateListener_;
};

}  // namespace zentra::peer

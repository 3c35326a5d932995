// Opens and closes the direct connections between the members of one lobby.
// The multiplayer server that hosts the lobby is also the NAT punch-through
// facilitator and the UDP-proxy coordinator. For each member, the two NAT
// types decide whether a punch-through can work; if so the client asks for
// one and connects to the address it opened, otherwise (or when the punch
// fails) it asks the coordinator for a proxy and connects through it. Every
// outcome reaches the internal listeners of type 4.
//
// Incoming connections are taken only as the server announced them (the
// punch-through or the proxy of that member, from its address): the lobby
// peer holds any other hello until it is announced or refused, so that a
// stranger claiming a member's id never becomes that member nor keeps the
// real one out.
//
// Internal thread only: plug-in callbacks run inside the lobby peer's Receive,
// connection events inside the connections manager's processing.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/processing/InternalListener.h"
#include "VyxUtils/Source/records/Identifiers.h"
#include "VyxUtils/Source/records/LobbyRecords.h"
#include "ZentraPeer/Source/P2P/LobbyClientContext.h"
#include "ZentraPeer/Source/P2P/RakNetConnectionsManager.h"
#include "platform/raknet/NatPunchthroughClient.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/UDPProxyClient.h"

namespace zentra::common {

// Outcomes of the connections between lobby members. The member id is the
// peer's RakNet GUID.
class IPeerConnectionsListener : public TypeAwareListener<4> {
public:
    virtual void OnConnectionWithPeerEstablished(const vyx::LobbyID& lobbyID,
                                                 const vyx::LobbyMemberID& memberID,
                                                 bool isIncoming) = 0;
    virtual void OnConnectionWithPeerClosed(const vyx::LobbyID& lobbyID,
                                            const vyx::LobbyMemberID& memberID,
                                            bool connectionLost) = 0;
    virtual void OnConnectionWithPeerFailed(const vyx::LobbyID& lobbyID,
                                            const vyx::LobbyMemberID& memberID,
                                            const std::string& reason) = 0;
};

// Writes the punch-through client's progress texts at TRACE.
class NatPunchthroughClientDebugInterface : public RakNet::NatPunchthroughDebugInterface {
public:
    explicit NatPunchthroughClientDebugInterface(
        const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot);
    void OnClientMessage(const char* msg) override;

private:
    vyx::ContextLogger logger_;
};

// The same for a facilitator's texts; this library runs no facilitator.
class NatPunchthroughServerDebugInterface : public RakNet::NatPunchthroughServerDebugInterface {
public:
    explicit NatPunchthroughServerDebugInterface(
        const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot);
    void OnServerMessage(const char* msg) override;

private:
    vyx::ContextLogger logger_;
};

}  // namespace zentra::common

namespace zentra::peer {

class IPeerConnectionsClient {
public:
    virtual ~IPeerConnectionsClient() = default;
    // Starts connecting to a member; the outcome reaches the listeners.
    virtual void OpenConnectionWithPeer(const vyx::ZentraLobbyMemberInfo& member) = 0;
    // Closes the connection; the closed event reaches the listeners later.
    virtual void CloseConnectionWithPeer(const vyx::LobbyMemberID& member) = 0;
};

// The no-data time-out of every forwarding this client asks for.
inline constexpr RakNet::TimeMS kForwardingNoDataTimeoutMs = 7000;

class PeerConnectionsClient;

// Receives the UDP-proxy outcomes and hands them to the client.
class UDPProxyResultHandler : public RakNet::UDPProxyClientResultHandler {
public:
    UDPProxyResultHandler(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          PeerConnectionsClient* client);

    void OnForwardingSuccess(const char* proxyIPAddress, unsigned short proxyPort,
                             RakNet::SystemAddress proxyCoordinator,
                             RakNet::SystemAddress sourceAddress,
                             RakNet::SystemAddress targetAddress, RakNet::RakNetGUID targetGuid,
                             RakNet::UDPProxyClient* proxyClientPlugin) override;
    void OnForwardingNotification(const char* proxyIPAddress, unsigned short proxyPort,
                                  RakNet::SystemAddress proxyCoordinator,
                                  RakNet::SystemAddress sourceAddress,
                                  RakNet::SystemAddress targetAddress,
                                  RakNet::RakNetGUID targetGuid,
                                  RakNet::UDPProxyClient* proxyClientPlugin) override;
    void OnNoServersOnline(RakNet::SystemAddress proxyCoordinator,
                           RakNet::SystemAddress sourceAddress, RakNet::SystemAddress targetAddress,
                           RakNet::RakNetGUID targetGuid,
                           RakNet::UDPProxyClient* proxyClientPlugin) override;
    void OnRecipientNotConnected(RakNet::SystemAddress proxyCoordinator,
                                 RakNet::SystemAddress sourceAddress,
                                 RakNet::SystemAddress targetAddress, RakNet::RakNetGUID targetGuid,
                                 RakNet::UDPProxyClient* proxyClientPlugin) override;
    void OnAllServersBusy(RakNet::SystemAddress proxyCoordinator,
                          RakNet::SystemAddress sourceAddress, RakNet::SystemAddress targetAddress,
                          RakNet::RakNetGUID targetGuid,
                          RakNet::UDPProxyClient* proxyClientPlugin) override;
    void OnForwardingInProgress(const char* proxyIPAddress, unsigned short proxyPort,
                                RakNet::SystemAddress proxyCoordinator,
                                RakNet::SystemAddress sourceAddress,
                                RakNet::SystemAddress targetAddress, RakNet::RakNetGUID targetGuid,
                                RakNet::UDPProxyClient* proxyClientPlugin) override;

private:
    // The proxy's address from host and port; unassigned (and logged) when
    // they do not make one.
    RakNet::SystemAddress ProxyAddress(const char* operation, const char* host,
                                       unsigned short port);

    vyx::ContextLogger logger_;
    PeerConnectionsClient* client_;
};

class PeerConnectionsClient : public IPeerConnectionsClient, public RakNet::PluginInterface2 {
public:
    PeerConnectionsClient(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                          ILobbyClientContext* lobbyContext, std::uint32_t natType,
                          IRakNetConnectionManager* connectionsManager);
    ~PeerConnectionsClient() override;
    PeerConnectionsClient(const PeerConnectionsClient&) = delete;
    PeerConnectionsClient& operator=(const PeerConnectionsClient&) = delete;

    void OpenConnectionWithPeer(const vyx::ZentraLobbyMemberInfo& member) override;
    void CloseConnectionWithPeer(const vyx::LobbyMemberID& member) override;
    // Every connected member id in ascending order, this peer's own included.
    virtual void GetConnectedPeers(std::list<vyx::LobbyMemberID>& peers) const;
    // The external and internal ports of the punch-through socket; false,
    // leaving both untouched, when not attached or not connected to the server.
    virtual bool GetUPNPPortMappings(std::string& externalPort, std::string& internalPort);

    void OnAttach() override;
    void OnDetach() override;
    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;

    const RakNet::SystemAddress& GetServerAddress() const { return serverAddress_; }

    // Called by the result handler.
    void OnOutgoingForwardingEstablished(const RakNet::RakNetGUID& target,
                                         const RakNet::SystemAddress& proxy);
    void OnIncomingForwardingEstablished(const RakNet::RakNetGUID& source,
                                         const RakNet::SystemAddress& proxy);
    void OnForwardingFailed(const RakNet::RakNetGUID& target, const char* reason);

private:
    class IncommingConnectionListener;
    class OutgoingConnectionListener;
    class ConnectionStateListener;

    bool RequestForwarding(const RakNet::RakNetGUID& target);
    void ReportFailure(const vyx::LobbyMemberID& member, const std::string& reason);
    void ConnectToPeer(const RakNet::RakNetGUID& guid, const RakNet::SystemAddress& address);
    void HandlePunchthroughOutcome(RakNet::Packet* packet);
    void HandlePunchthroughRefusal(RakNet::Packet* packet);
    void LogProxyPong(RakNet::Packet* packet);
    void LogProxiesToPing(RakNet::Packet* packet);

    void OnConnectionEstablished(const RakNet::SystemAddress& address,
                                 const RakNet::RakNetGUID& guid, bool isIncoming);
    void OnConnectionFailed(const RakNet::SystemAddress& address, const RakNet::RakNetGUID& guid,
                            RakNet::PI2_FailedConnectionAttemptReason reason);
    void OnConnectionClosed(const RakNet::SystemAddress& address, const RakNet::RakNetGUID& guid,
                            bool lost);

    vyx::ContextLogger logger_;
    ILobbyClientContext* lobbyContext_;
    RakNet::SystemAddress serverAddress_;
    std::uint32_t natType_;
    IRakNetConnectionManager* connectionsManager_;
    common::NatPunchthroughClientDebugInterface punchDebug_;
    std::unique_ptr<RakNet::NatPunchthroughClient> natPunchthroughClient_;
    std::unique_ptr<RakNet::UDPProxyClient> udpProxyClient_;
    std::unique_ptr<UDPProxyResultHandler> proxyResultHandler_;
    std::set<vyx::LobbyMemberID> connectedPeers_;
    // Members this peer asked a punch-through for and whose outcome has not
    // come yet: a refusal or failure counts only for them, and only once.
    std::set<std::uint64_t> punchRequests_;
    std::shared_ptr<IncommingConnectionListener> incomingListener_;
    std::shared_ptr<OutgoingConnectionListener> outgoingListener_;
    std::shared_ptr<ConnectionStateListener> stateListener_;
};

}  // namespace zentra::peer

// The first plug-in of every library RakNet peer: it tracks the peer's
// connections, turns RakNet's connection events into calls on the library's
// connection listeners, starts outgoing connections for the clients, and runs
// the keep-alive: every tracked connection is pinged over message 137 each
// timeout / 3, and declared lost when no pong came back within the time-out.
//
// Everything runs on the thread that calls Receive and runs the data
// processors (the internal thread); nothing is locked.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "VyxUtils/Source/Logging/ContextLogger.h"
#include "VyxUtils/Source/base/Time.h"
#include "VyxUtils/Source/processing/DataProcessor.h"
#include "ZentraPeer/Source/P2P/RateLimitedLog.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakNetTypes.h"

namespace zentra::peer {

class IRakNetConnectionManager {
public:
    class ConnectionStateListener {
    public:
        virtual ~ConnectionStateListener() = default;
        virtual void OnConnectionClosed(const RakNet::SystemAddress& address,
                                        const RakNet::RakNetGUID& guid, bool lost) = 0;
    };
    class OutgoingConnectionListener {
    public:
        virtual ~OutgoingConnectionListener() = default;
        virtual void OnConnectionEstablished(const RakNet::SystemAddress& address,
                                             const RakNet::RakNetGUID& guid) = 0;
        virtual void OnConnectionFailed(const RakNet::SystemAddress& address,
                                        const RakNet::RakNetGUID& expectedGuid,
                                        RakNet::PI2_FailedConnectionAttemptReason reason) = 0;
    };
    class IncommingConnectionListener {
    public:
        virtual ~IncommingConnectionListener() = default;
        virtual void OnIncomingConnection(const RakNet::SystemAddress& address,
                                          const RakNet::RakNetGUID& guid) = 0;
    };

    virtual ~IRakNetConnectionManager() = default;
    virtual void SetIncomingConnectionListener(
        const std::shared_ptr<IncommingConnectionListener>& listener) = 0;
    // Starts an outgoing attempt; false when RakNet refused to start it (the
    // listener then hears nothing).
    virtual bool Connect(const RakNet::SystemAddress& address,
                         const std::shared_ptr<OutgoingConnectionListener>& listener,
                         const RakNet::RakNetGUID& expectedGuid) = 0;
    virtual void RegisterConnectionStateListener(
        const RakNet::RakNetGUID& guid,
        const std::shared_ptr<ConnectionStateListener>& listener) = 0;
    virtual void UnregisterConnectionStateListener(const RakNet::RakNetGUID& guid) = 0;
    virtual void CloseConnection(const RakNet::RakNetGUID& guid) = 0;
    virtual bool IsConnected(const RakNet::RakNetGUID& guid) const = 0;
    virtual void SetPingEnabled(const RakNet::RakNetGUID& guid, bool enabled) = 0;
};

class RakNetConnectionsManager : public vyx::SelfRegisteringDataProcessor,
                                 public IRakNetConnectionManager,
                                 public RakNet::PluginInterface2 {
public:
    RakNetConnectionsManager(const std::shared_ptr<vyx::ILoggerRoot>& loggerRoot,
                             vyx::IDataProcessorManager* manager, const vyx::TimeInterval& timeout);
    ~RakNetConnectionsManager() override;

    // The keep-alive pass.
    void ProcessData() override;
    // Until the first ping or loss deadline of a connection.
    vyx::TimeInterval GetQuietTime(vyx::TimePoint now) const override;

    void SetIncomingConnectionListener(
        const std::shared_ptr<IncommingConnectionListener>& listener) override;
    bool Connect(const RakNet::SystemAddress& address,
                 const std::shared_ptr<OutgoingConnectionListener>& listener,
                 const RakNet::RakNetGUID& expectedGuid) override;
    void RegisterConnectionStateListener(
        const RakNet::RakNetGUID& guid,
        const std::shared_ptr<ConnectionStateListener>& listener) override;
    void UnregisterConnectionStateListener(const RakNet::RakNetGUID& guid) override;
    void CloseConnection(const RakNet::RakNetGUID& guid) override;
    bool IsConnected(const RakNet::RakNetGUID& guid) const override;
    void SetPingEnabled(const RakNet::RakNetGUID& guid, bool enabled) override;

    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;
    void OnClosedConnection(const RakNet::SystemAddress& systemAddress,
                            RakNet::RakNetGUID rakNetGUID,
                            RakNet::PI2_LostConnectionReason lostConnectionReason) override;
    void OnNewConnection(const RakNet::SystemAddress& systemAddress, RakNet::RakNetGUID rakNetGUID,
                         bool isIncoming) override;
    void OnFailedConnectionAttempt(
        RakNet::Packet* packet,
        RakNet::PI2_FailedConnectionAttemptReason failedConnectionAttemptReason) override;

    const vyx::TimeInterval& GetPingInterval() const { return pingInterval_; }
    // The last ping measured on a connection; zero when none or untracked.
    vyx::TimeInterval GetLastPing(const RakNet::RakNetGUID& guid) const;

private:
    struct PendingConnection {
        std::shared_ptr<OutgoingConnectionListener> listener;
        RakNet::RakNetGUID expectedGuid;
    };
    struct Connection {
        RakNet::RakNetGUID guid{0};
        RakNet::SystemAddress address;
        std::shared_ptr<ConnectionStateListener> listener;
        vyx::TimeInterval lastPing;
        vyx::TimePoint nextPingTime;
        vyx::TimePoint lossDeadline;
        bool pingEnabled = true;
    };

    Connection& Entry(const RakNet::RakNetGUID& guid);
    void HandlePing(RakNet::Packet* packet);
    void HandlePong(RakNet::Packet* packet);
    void SendPing(const RakNet::RakNetGUID& guid, const vyx::TimePoint& now);
    void Send(const std::string& bytes, const RakNet::RakNetGUID& guid);
    void SetDoNotFragment(const RakNet::SystemAddress& address);

    vyx::ContextLogger logger_;
    RateLimitedLog badInputLog_;
    std::shared_ptr<IncommingConnectionListener> incomingListener_;
    std::map<RakNet::SystemAddress, PendingConnection> pendingConnections_;
    vyx::TimeInterval timeout_;
    vyx::TimeInterval pingInterval_;
    std::map<RakNet::RakNetGUID, Connection> connections_;
    vyx::TimePoint startTime_;
};

}  // namespace zentra::peer

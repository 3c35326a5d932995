// UDP proxy, client side. When no punch-through is possible, a client asks
// the proxy coordinator (a peer it is connected to) for a forwarding towards
// a target client. The coordinator may first ask for the round-trip times to
// its proxy servers (the client pings them and answers), then picks a server,
// which opens a port that relays between the two clients. The outcome reaches
// the result handler, on the thread that calls Receive.
//
// Messages (all ID_UDP_PROXY_GENERAL, byte 1 one of UDPProxyMessages):
//   request   [92][6][source][target GUID][no-data time-out ms, 32-bit]
//   ping ask  [92][7][source][target][count 16-bit][server address...]
//   ping reply [92][8][source][target][count 16-bit]([server address][ping ms 16-bit])...
//   success, notification, in progress
//             [92][0|1|5][source][target][GUID][proxy host text][proxy port 16-bit]
//   failures  [92][2|3|4][source][target][target GUID]
// In a notification the GUID is the source's. An unanswered ping is 65535.
//
// The ping ask makes this client send datagrams to the addresses it names, and
// an outcome tells the application where to connect, so both count only as
// answers: from the coordinator of a pending RequestForwarding, for that
// request's target, one ping round per request. Others are dropped. At most
// kMaxRequests requests are pending; one unanswered for 30 s is forgotten. A
// notification (the other side asked) counts only from a coordinator named
// with AddCoordinator or asked by RequestForwarding; it announces the other
// side's GUID at the proxy to the peer (RakPeerInterface::AnnounceConnection),
// since the other side connects through it next.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakNetTypes.h"

namespace RakNet {

class BitStream;
class UDPProxyClient;

class UDPProxyClientResultHandler {
public:
    virtual ~UDPProxyClientResultHandler() = default;
    // A forwarding towards the target stands at proxyIPAddress:proxyPort.
    virtual void OnForwardingSuccess(const char* proxyIPAddress, unsigned short proxyPort,
                                     SystemAddress proxyCoordinator, SystemAddress sourceAddress,
                                     SystemAddress targetAddress, RakNetGUID targetGuid,
                                     UDPProxyClient* proxyClientPlugin) = 0;
    // Another client set up a forwarding towards us; targetGuid is its GUID.
    virtual void OnForwardingNotification(const char* proxyIPAddress, unsigned short proxyPort,
                                          SystemAddress proxyCoordinator,
                                          SystemAddress sourceAddress, SystemAddress targetAddress,
                                          RakNetGUID targetGuid,
                                          UDPProxyClient* proxyClientPlugin) = 0;
    virtual void OnNoServersOnline(SystemAddress proxyCoordinator, SystemAddress sourceAddress,
                                   SystemAddress targetAddress, RakNetGUID targetGuid,
                                   UDPProxyClient* proxyClientPlugin) = 0;
    virtual void OnRecipientNotConnected(SystemAddress proxyCoordinator,
                                         SystemAddress sourceAddress, SystemAddress targetAddress,
                                         RakNetGUID targetGuid,
                                         UDPProxyClient* proxyClientPlugin) = 0;
    virtual void OnAllServersBusy(SystemAddress proxyCoordinator, SystemAddress sourceAddress,
                                  SystemAddress targetAddress, RakNetGUID targetGuid,
                                  UDPProxyClient* proxyClientPlugin) = 0;
    // A forwarding between the two already exists, at proxyIPAddress:proxyPort.
    virtual void OnForwardingInProgress(const char* proxyIPAddress, unsigned short proxyPort,
                                        SystemAddress proxyCoordinator, SystemAddress sourceAddress,
                                        SystemAddress targetAddress, RakNetGUID targetGuid,
                                        UDPProxyClient* proxyClientPlugin) = 0;
};

class UDPProxyClient : public PluginInterface2 {
public:
    void SetResultHandler(UDPProxyClientResultHandler* handler) { resultHandler_ = handler; }
    // Asks the coordinator for a forwarding from sourceAddress (unassigned:
    // our own address as the coordinator sees it) to targetGuid. False when
    // not attached or not connected to the coordinator.
    bool RequestForwarding(SystemAddress proxyCoordinator, SystemAddress sourceAddress,
                           RakNetGUID targetGuid, TimeMS timeoutOnNoDataMS,
                           BitStream* serverSelectionBitstream = nullptr);
    // Trusts coordinator (a system this peer connects to, such as its
    // multiplayer server) to notify forwardings that other clients ask for
    // towards us. At most kMaxCoordinators are kept; the oldest makes room.
    void AddCoordinator(const SystemAddress& coordinator);
    static constexpr std::size_t kMaxCoordinators = 8;
    // How long the client waits for its pings to the proxy servers.
    void SetPingTimeout(TimeMS timeoutMs) { pingTimeoutMs_ = timeoutMs; }

    static constexpr std::size_t kMaxRequests = 32;
    static constexpr TimeMS kRequestTimeoutMs = 30000;
    static constexpr TimeMS kExpectConnectionMs = 15000;

    void Update() override;
    bool HasTimedWork() const override { return !pingRounds_.empty() || !requests_.empty(); }
    PluginReceiveResult OnReceive(Packet* packet) override;
    void OnDetach() override {
        pingRounds_.clear();
        requests_.clear();
    }

private:
    struct PingRound {
        SystemAddress coordinator;
        SystemAddress source;
        SystemAddress target;
        Time started = 0;
        std::vector<SystemAddress> servers;
        std::map<SystemAddress, unsigned short> pings;
    };

    // A RequestForwarding waiting for its outcome.
    struct Request {
        SystemAddress coordinator;
        RakNetGUID target;
        Time deadline = 0;
        bool pinged = false;  // its one ping round has started
    };

    // The pending request of coordinator for target, or nullptr.
    Request* findRequest(const SystemAddress& coordinator, const RakNetGUID& target);
    void startPingRound(Packet* packet);
    void replyPings(const PingRound& round);
    void handleOutcome(Packet* packet);

    UDPProxyClientResultHandler* resultHandler_ = nullptr;
    std::vector<PingRound> pingRounds_;
    std::vector<Request> requests_;
    std::vector<SystemAddress> coordinators_;
    TimeMS pingTimeoutMs_ = 1000;
};

}  // namespace RakNet

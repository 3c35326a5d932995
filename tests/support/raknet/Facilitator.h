// A loopback facilitator for tests: the peer that clients connect to and that
// coordinates their NAT punch-throughs and UDP-proxy forwardings, as a
// multiplayer server does. It runs its own thread, which calls Receive.
//
// Scripted outcomes let a test reach each failure: a punch that cannot get
// through (both sides are given an address that never answers), and the
// coordinator's refusals. Later tests attach further plug-ins (the lobby
// protocol) through AttachPlugin.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/raknet/UdpForwarder.h"

namespace raknet_test {

struct FacilitatorScript {
    enum class Proxy {
        kForward,
        kNoServersOnline,
        kRecipientNotConnected,
        kAllServersBusy,
        kInProgress
    };
    bool punchFails = false;
    Proxy proxy = Proxy::kForward;
    // When not 0, a punch request is answered with this refusal
    // ([id][target GUID], e.g. ID_NAT_TARGET_UNRESPONSIVE) instead of orders.
    unsigned char punchRefusal = 0;
};

// The two roles as a plug-in, so that any server peer can take them on (the
// scripted multiplayer server does): it answers punch requests with punch
// orders and forwarding requests as a proxy coordinator, and consumes those
// messages. Every callback runs on the thread that calls the peer's Receive;
// the script and the proxy servers may be changed from any thread.
class FacilitatorRoles : public RakNet::PluginInterface2 {
public:
    // Throws std::runtime_error when its silent socket cannot be opened.
    explicit FacilitatorRoles(FacilitatorScript script = {});
    ~FacilitatorRoles() override;
    FacilitatorRoles(const FacilitatorRoles&) = delete;
    FacilitatorRoles& operator=(const FacilitatorRoles&) = delete;

    void SetScript(FacilitatorScript script);
    // A proxy server the coordinator may hand out (not owned).
    void AddProxyServer(UdpForwarder* server);
    // The no-data time-out of the last forwarding request; 0 before any.
    RakNet::TimeMS GetLastForwardingTimeoutMs() const { return lastTimeoutMs_.load(); }

    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;

private:
    struct PendingForwarding {
        RakNet::SystemAddress source;
        RakNet::SystemAddress target;
        RakNet::RakNetGUID targetGuid;
        RakNet::TimeMS timeoutMs = 7000;
    };

    void handlePunchRequest(RakNet::Packet* packet);
    void handleForwardingRequest(RakNet::Packet* packet);
    void handlePingReply(RakNet::Packet* packet);
    void sendOutcome(unsigned char kind, const RakNet::AddressOrGUID& to,
                     const PendingForwarding& forwarding, RakNet::RakNetGUID guid,
                     const char* host = nullptr, unsigned short port = 0);

    RakNet::SystemAddress blackHole_;
    int blackHoleFd_ = -1;
    std::mutex mutex_;  // guards script_, servers_
    FacilitatorScript script_;
    std::vector<UdpForwarder*> servers_;
    std::map<std::uint64_t, PendingForwarding> pending_;  // by requesting GUID
    std::atomic<RakNet::TimeMS> lastTimeoutMs_{0};
};

class Facilitator {
public:
    // Starts on 127.0.0.1 and a free port with that GUID; throws
    // std::runtime_error when it cannot.
    explicit Facilitator(std::uint64_t guid = 900, FacilitatorScript script = {});
    ~Facilitator();
    Facilitator(const Facilitator&) = delete;
    Facilitator& operator=(const Facilitator&) = delete;

    RakNet::SystemAddress GetAddress() const { return address_; }
    RakNet::RakNetGUID GetGuid() const { return peer_->GetMyGUID(); }
    unsigned short NumberOfConnections() const { return peer_->NumberOfConnections(); }

    void SetScript(FacilitatorScript script) { roles_.SetScript(script); }
    // A proxy server the coordinator may hand out (not owned).
    void AddProxyServer(UdpForwarder* server) { roles_.AddProxyServer(server); }
    // Attaches a plug-in on the server thread (not owned; detached on destruction).
    void AttachPlugin(RakNet::PluginInterface2* plugin);

private:
    void run();

    FacilitatorRoles roles_;
    RakNet::RakPeerInterface* peer_ = nullptr;
    RakNet::SystemAddress address_;
    std::mutex mutex_;  // guards newPlugins_
    std::vector<RakNet::PluginInterface2*> newPlugins_;
    std::vector<RakNet::PluginInterface2*> plugins_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace raknet_test

// NAT punch-through, client side. The client asks its facilitator (a peer it
// is connected to) to open a path to another client named by GUID. The
// facilitator tells both sides each other's public address; both then send
// punch datagrams to that address and answer the other's. The first answer
// opens the path.
//
// Outcomes are pushed into the peer's own packet queue and pass through the
// plug-in chain like received packets, on both sides:
//   ID_NAT_PUNCHTHROUGH_SUCCEEDED [67][asked-by-me], systemAddress = the
//     other's opened address, guid = the other's GUID;
//   ID_NAT_PUNCHTHROUGH_FAILED [66][asked-by-me] after the punch time-out, or
//     at once on the asking side when the facilitator does not know the target.
// asked-by-me is 1 on the side that called OpenNAT, 0 on the other.
//
// A punch order (ID_NAT_CONNECT_AT_TIME) makes this client send datagrams to
// the address it names, so orders count only from a facilitator: an order
// for our own request only from the facilitator that OpenNAT asked, for that
// request's target; an order that the other side asked for only from a
// facilitator named with AddFacilitator (or used by OpenNAT before). Any
// other order is dropped. Pending requests and running punches are bounded;
// a request that gets no order within 10 s fails like a punch that times out.
// When the other side asked, its GUID and address (as ordered, and as the
// punch found it) are announced to the peer (RakPeerInterface::
// AnnounceConnection), since the other side connects next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakNetTypes.h"

namespace RakNet {

// Receives the client's progress texts.
class NatPunchthroughDebugInterface {
public:
    virtual ~NatPunchthroughDebugInterface() = default;
    virtual void OnClientMessage(const char* msg) = 0;
};

// Receives a facilitator's progress texts.
class NatPunchthroughServerDebugInterface {
public:
    virtual ~NatPunchthroughServerDebugInterface() = default;
    virtual void OnServerMessage(const char* msg) = 0;
};

struct PunchthroughConfiguration {
    // Time between two punch datagrams to the other side.
    TimeMS timeBetweenPunchAttemptsMs = 100;
    // A punch that gets no answer within this time fails.
    TimeMS punchTimeoutMs = 3000;
};

// Sub-ids of the punch datagrams, after ID_OUT_OF_BAND_INTERNAL:
// [35][sub][sender GUID 8][target GUID 8].
constexpr unsigned char NAT_PUNCH_DATAGRAM = 'P';
constexpr unsigned char NAT_PUNCH_ANSWER = 'A';

class NatPunchthroughClient : public PluginInterface2 {
public:
    // Asks the facilitator to open a path to destination. False when not
    // attached to a peer or not connected to the facilitator.
    // Also false when kMaxRequests requests to other targets are pending.
    bool OpenNAT(RakNetGUID destination, const SystemAddress& facilitator);
    // Trusts facilitator (a system this peer connects to, such as its
    // multiplayer server) to order the punches that other clients ask for.
    // At most kMaxFacilitators are kept; the oldest makes room.
    void AddFacilitator(const SystemAddress& facilitator);
    static constexpr std::size_t kMaxRequests = 32;
    static constexpr std::size_t kMaxSessions = 64;
    static constexpr std::size_t kMaxFacilitators = 8;
    static constexpr TimeMS kOrderTimeoutMs = 10000;
    // How long the peer keeps a slot for the other side after a punch it asked for.
    static constexpr TimeMS kExpectConnectionMs = 15000;
    void SetDebugInterface(NatPunchthroughDebugInterface* debugInterface) {
        debugInterface_ = debugInterface;
    }
    PunchthroughConfiguration* GetPunchthroughConfiguration() { return &configuration_; }
    // The ports to map on a UPnP gateway: our port as the facilitator sees it
    // (external) and the port we are bound to (internal), as decimal texts of
    // at most 15 characters. False, leaving both untouched, when not attached
    // or not connected to the facilitator.
    bool GetUPNPPortMappings(char* externalPort, char* internalPort,
                             const SystemAddress& natPunchthroughServerAddress);

    void Update() override;
    bool HasTimedWork() const override { return !sessions_.empty() || !requests_.empty(); }
    PluginReceiveResult OnReceive(Packet* packet) override;
    void OnClosedConnection(const SystemAddress& systemAddress, RakNetGUID rakNetGUID,
                            PI2_LostConnectionReason reason) override;
    void OnDetach() override {
        sessions_.clear();
        requests_.clear();
    }

private:
    struct Session {
        SystemAddress address;  // the other side's public address
        SystemAddress facilitator;
        bool askedByMe = false;
        Time deadline = 0;
        Time nextPunch = 0;
    };

    // A pending OpenNAT: the facilitator asked and when it must have answered.
    struct Request {
        SystemAddress facilitator;
        Time deadline = 0;
    };

    void handleOrder(Packet* packet);
    void startSession(std::uint64_t other, const SystemAddress& address,
                      const SystemAddress& facilitator, bool askedByMe);
    bool isFacilitator(const SystemAddress& address) const;
    // Pushes the outcome notice into the peer's queue.
    void report(std::uint64_t guid, bool succeeded, bool askedByMe, const SystemAddress& address);
    // Pushes ID_NAT_PUNCHTHROUGH_FAILED for a request that never became a punch.
    void failRequest(std::uint64_t guid);
    // address by value: it may name the session that finish erases.
    void finish(std::uint64_t guid, bool succeeded, SystemAddress address);
    void sendPunchDatagram(unsigned char kind, std::uint64_t to, const SystemAddress& address);
    void debug(const char* format, ...);

    std::map<std::uint64_t, Session> sessions_;
    std::map<std::uint64_t, Request> requests_;  // by target GUID
    std::vector<SystemAddress> facilitators_;
    PunchthroughConfiguration configuration_;
    NatPunchthroughDebugInterface* debugInterface_ = nullptr;
};

}  // namespace RakNet

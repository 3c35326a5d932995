// Helpers for tests of the reliable-UDP layer: peers started on loopback with
// a chosen GUID, a plug-in that records what it is told, and a pump that
// drives Receive on several peers until a condition holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/PluginInterface2.h"
#include "platform/raknet/RakPeerInterface.h"

namespace raknet_test {

struct PeerDeleter {
    void operator()(RakNet::RakPeerInterface* peer) const {
        RakNet::RakPeerInterface::DestroyInstance(peer);
    }
};
using PeerPtr = std::unique_ptr<RakNet::RakPeerInterface, PeerDeleter>;

// Starts a peer on 127.0.0.1 (a free port unless given) with that GUID;
// fails the current test and returns an empty pointer when it cannot start.
PeerPtr StartPeer(std::uint64_t guid, unsigned maxConnections = 8, unsigned short maxIncoming = 8,
                  unsigned short port = 0);

// The loopback address of a started peer ("127.0.0.1" and its bound port).
RakNet::SystemAddress LoopbackAddress(RakNet::RakPeerInterface& peer);

// Connects from to the loopback address of to.
RakNet::ConnectionAttemptResult ConnectTo(RakNet::RakPeerInterface& from,
                                          RakNet::RakPeerInterface& to, unsigned attempts = 12,
                                          unsigned intervalMs = 500);

// One packet as a test keeps it: the id, the bytes and where it came from.
struct Received {
    RakNet::RakPeerInterface* peer = nullptr;
    std::vector<unsigned char> data;
    RakNet::SystemAddress address;
    RakNet::RakNetGUID guid;
    unsigned char id() const { return data.empty() ? 0 : data[0]; }
};

// Calls Receive on every peer, keeping what reaches the caller, until done()
// holds or realTimeoutMs passes on the real clock. Returns done().
bool PumpUntil(const std::vector<RakNet::RakPeerInterface*>& peers, std::vector<Received>& received,
               const std::function<bool()>& done, int realTimeoutMs = 5000);

// Pumps for a while and keeps what arrives (to show that nothing does).
void PumpFor(const std::vector<RakNet::RakPeerInterface*>& peers, std::vector<Received>& received,
             int realMs);

// Counts packets of one peer with that id.
std::size_t CountOf(const std::vector<Received>& received, RakNet::RakPeerInterface* peer,
                    unsigned char id);

// Writes each callback it receives as a line, for example
// "new 2002 incoming", "closed 1001 lost", "failed 18 reason=1", "recv 134".
class RecordingPlugin : public RakNet::PluginInterface2 {
public:
    // What OnReceive answers for packets whose id is consumeId.
    RakNet::PluginReceiveResult consumeResult = RakNet::RR_STOP_PROCESSING_AND_DEALLOCATE;
    int consumeId = -1;
    int updates = 0;
    std::vector<std::string> lines;
    std::vector<RakNet::Packet*> kept;  // packets kept with RR_STOP_PROCESSING

    ~RecordingPlugin() override;
    bool Has(const std::string& line) const;

    void OnAttach() override { lines.push_back("attach"); }
    void OnDetach() override { lines.push_back("detach"); }
    void Update() override { ++updates; }
    RakNet::PluginReceiveResult OnReceive(RakNet::Packet* packet) override;
    void OnRakPeerShutdown() override { lines.push_back("shutdown"); }
    void OnClosedConnection(const RakNet::SystemAddress& address, RakNet::RakNetGUID guid,
                            RakNet::PI2_LostConnectionReason reason) override;
    void OnNewConnection(const RakNet::SystemAddress& address, RakNet::RakNetGUID guid,
                         bool isIncoming) override;
    void OnFailedConnectionAttempt(RakNet::Packet* packet,
                                   RakNet::PI2_FailedConnectionAttemptReason reason) override;
};

}  // namespace raknet_test

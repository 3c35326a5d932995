#include "tests/support/raknet/PeerTestKit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace raknet_test {

using namespace RakNet;

PeerPtr StartPeer(std::uint64_t guid, unsigned maxConnections, unsigned short maxIncoming,
                  unsigned short port) {
    PeerPtr peer(RakPeerInterface::GetInstance());
    SocketDescriptor descriptor(port, "127.0.0.1");
    // Passing the GUID makes the peer use that value rather than one it picks.
    StartupResult result = peer->Startup(maxConnections, &descriptor, 1, RakNetGUID(guid));
    if (result != RAKNET_STARTED) {
        // ADD_FAILURE marks the test failed but lets it continue, so callers must check for a null
        // pointer.
        ADD_FAILURE() << "Startup returned " << result;
        return nullptr;
    }
    // Sets how many of the maxConnections slots incoming connections may take.
    peer->SetMaximumIncomingConnections(maxIncoming);
    return peer;
}

SystemAddress LoopbackAddress(RakPeerInterface& peer) {
    // Only the port comes from the peer; the host is always the loopback address StartPeer binds.
    return SystemAddress("127.0.0.1", peer.GetMyBoundAddress().GetPort());
}

ConnectionAttemptResult ConnectTo(RakPeerInterface& from, RakPeerInterface& to, unsigned attempts,
                                  unsigned intervalMs) {
    // No password and no public key. With the defaults, the attempts are spread over about 12 ×
    // 500 ms = 6 s.
    return from.Connect("127.0.0.1", to.GetMyBoundAddress().GetPort(), nullptr, 0, nullptr, 0,
                        attempts, intervalMs);
}

namespace {

void drain(const std::vector<RakPeerInterface*>& peers, std::vector<Received>& received) {
    for (RakPeerInterface* peer : peers) {
        // Copying the bytes and freeing each packet right away keeps every Received independent of
        // the peer's lifetime.
        while (Packet* packet = peer->Receive()) {
            Received copy;
            copy.peer = peer;
            copy.data.assign(packet->data, packet->data + packet->length);
            copy.address = packet->systemAddress;
            copy.guid = packet->guid;
            received.push_back(std::move(copy));
            peer->DeallocatePacket(packet);
        }
    }
}

}  // namespace

bool PumpUntil(const std::vector<RakPeerInterface*>& peers, std::vector<Received>& received,
               const std::function<bool()>& done, int realTimeoutMs) {
    // The deadline is on the real clock, so a manual layer clock does not change how long the pump
    // runs.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    while (!done()) {
        // done() is checked once more at the deadline, so a condition met during the last wait
        // still counts.
        if (std::chrono::steady_clock::now() >= until) return done();
        drain(peers, received);
        // Checked right after draining, so a met condition returns without the half-millisecond
        // sleep.
        if (done()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

void PumpFor(const std::vector<RakPeerInterface*>& peers, std::vector<Received>& received,
             int realMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    // Drains until the real deadline even when nothing arrives, so the caller can assert on
    // everything gathered.
    while (std::chrono::steady_clock::now() < until) {
        drain(peers, received);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

std::size_t CountOf(const std::vector<Received>& received, RakPeerInterface* peer,
                    unsigned char id) {
    // Matches both the peer and the first byte; an empty packet counts as id 0 through
    // Received::id().
    return static_cast<std::size_t>(
        std::count_if(received.begin(), received.end(),
                      [&](const Received& r) { return r.peer == peer && r.id() == id; }));
}

RecordingPlugin::~RecordingPlugin() {
    // Kept packets are handed back to the peer the plug-in is attached to; with no peer attached,
    // they are not freed.
    for (Packet* packet : kept) {
        if (rakPeerInterface != nullptr) rakPeerInterface->DeallocatePacket(packet);
    }
}

bool RecordingPlugin::Has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

PluginReceiveResult RecordingPlugin::OnReceive(Packet* packet) {
    lines.push_back("recv " + std::to_string(packet->data[0]));
    // Other ids pass on untouched. The default consumeId of -1 equals no byte value from 0 to 255,
    // so by default nothing is consumed.
    if (packet->data[0] != consumeId) return RR_CONTINUE_PROCESSING;
    // RR_STOP_PROCESSING leaves the packet with the plug-in, so it is kept for the destructor to
    // free.
    if (consumeResult == RR_STOP_PROCESSING) kept.push_back(packet);
    return consumeResult;
}

void RecordingPlugin::OnClosedConnection(const SystemAddress&, RakNetGUID guid,
                                         PI2_LostConnectionReason reason) {
    static const char* names[] = {"by-user", "notified", "lost"};
    // reason indexes names directly, so the word written follows the enum's order.
    lines.push_back("closed " + guid.ToString() + " " + names[reason]);
}

void RecordingPlugin::OnNewConnection(const SystemAddress&, RakNetGUID guid, bool isIncoming) {
    lines.push_back("new " + guid.ToString() + (isIncoming ? " incoming" : " outgoing"));
}

void RecordingPlugin::OnFailedConnectionAttempt(Packet* packet,
                                                PI2_FailedConnectionAttemptReason reason) {
    // Writes the reason as a number rather than a name.
    lines.push_back("failed " + std::to_string(packet->data[0]) +
                    " reason=" + std::to_string(static_cast<int>(reason)));
}

}  // namespace raknet_test

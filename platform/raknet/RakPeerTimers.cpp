// Time-outs of handshakes and connections.
//
// ENet's own time-outs are switched off (configurePeerLocked): its clock is
// the real one, while the layer's run on the layer's clock (RakNetTime.h),
// which tests may replace. Once per update cycle the network thread calls
// checkTimersLocked, which
//   - drops incoming transports still in ENet's handshake past the hello
//     time-out (RakPeerHandshake.cpp),
//   - ends an attempt, an unanswered hello or a closing connection at its
//     deadline (an attempt that ends so is reported as failed), and refuses
//     a hello still waiting for its announcement,
//   - reports a connection silent for the time-out (SetTimeoutTime, one for
//     every connection) as lost; any datagram from the peer, ENet's pings and
//     acknowledgements included, counts as heard.

#include <algorithm>
#include <vector>

#include <enet/enet.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeer.h"

namespace RakNet::internal {

void RakPeer::checkTimersLocked(Time now) {
    expireHalfOpenLocked(now);
    std::vector<Connection*> expired;
    for (auto& entry : connections_) {
        Connection& connection = *entry;
        if (connection.peer != nullptr) {
            // Any datagram from the peer (ENet's pings and acknowledgements
            // included) shows that it is alive.
            if (connection.peer->lastReceiveTime != connection.enetLastReceive) {
                connection.enetLastReceive = connection.peer->lastReceiveTime;
                connection.lastHeard = now;
            }
            if (connection.state == State::kConnected) {
                connection.lastPing = static_cast<int>(connection.peer->roundTripTime);
            }
        }
        switch (connection.state) {
            case State::kTransport:
            case State::kAwaitHello:
            case State::kClosing:
                if (now >= connection.deadline) expired.push_back(&connection);
                break;
            case State::kConnected:
                if (now - connection.lastHeard >= timeout_) expired.push_back(&connection);
                break;
        }
    }
    for (Connection* connection : expired) {
        if (connection->held) {
            // Its GUID was never announced at its address.
            logLine("refusing %s: GUID %s was not announced",
                    connection->address.ToString().c_str(), connection->guid.ToString().c_str());
            connection->held = false;
            sendRefusalLocked(*connection, ID_CONNECTION_ATTEMPT_FAILED);
            continue;
        }
        if (connection->state == State::kConnected) {
            connectionEndedLocked(*connection, LCR_CONNECTION_LOST);
        } else if (!connection->incoming && connection->state != State::kClosing) {
            failAttemptLocked(*connection, ID_CONNECTION_ATTEMPT_FAILED,
                              FCAR_CONNECTION_ATTEMPT_FAILED);
        }
        removeLocked(*connection);
    }
}

void RakPeer::configurePeerLocked(ENetPeer* peer) {
    // The layer applies its own time-outs; ENet's would cut silent
    // connections on its own clock. The throttle would drop unreliable
    // packets under loss.
    enet_peer_timeout(peer, 0, 3600u * 1000u, 3600u * 1000u);
    if (peer->state != ENET_PEER_STATE_CONNECTED) return;
    // Set on our side only, once connected: the connect handshake checks
    // that these values come back unchanged, and enet_peer_throttle_configure
    // would also send a command.
    peer->packetThrottleAcceleration = 0;
    peer->packetThrottleDeceleration = 0;
    peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
    enet_peer_ping_interval(peer, std::clamp<enet_uint32>(timeout_ / 4, 20, 500));
}

void RakPeer::SetTimeoutTime(TimeMS timeMS, const SystemAddress target) {
    // One time-out serves every connection of this layer.
    (void)target;
    std::lock_guard lock(hostMutex_);
    timeout_ = timeMS == 0 ? kDefaultTimeoutMs : timeMS;
    for (auto& entry : connections_) {
        if (entry->peer != nullptr) configurePeerLocked(entry->peer);
    }
}

TimeMS RakPeer::GetTimeoutTime(const SystemAddress) {
    std::lock_guard lock(hostMutex_);
    return timeout_;
}

}  // namespace RakNet::internal

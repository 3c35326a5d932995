// ENet's events and the messages of a connection, and the connection table.
//
// A connection goes kTransport (ENet connecting) -> kAwaitHello (the hello
// exchange, RakPeerHandshake.cpp) -> kConnected -> kClosing. Only a connected
// peer's messages reach the application: kReliable ones on channel 0, and
// kSequenced ones on channel 1, each newer than the last delivered (older
// ones, and any before the handshake has finished, are dropped, as unreliable
// data may be). Anything else a peer sends out of turn (a reliable message
// before the handshake, an unknown kind or channel, a wrong length) is
// malformed: the connection is dropped at once, reported as closed, or as a
// failed attempt, and the log says why (rate-limited).
//
// Every end of a connection passes through removeLocked, which forgets it and
// frees its ENet slot; the application hears of it through the queue to
// Receive (failAttemptLocked, connectionEndedLocked).

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <enet/enet.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeer.h"

namespace RakNet::internal {

void RakPeer::handleEventLocked(const ENetEvent& event) {
    auto* connection = static_cast<Connection*>(event.peer->data);
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            Time now = GetTime();
            if (connection == nullptr) {
                // A new incoming transport: it must say hello in time, counted
                // from its connect command when that was seen.
                Time since = now;
                HalfOpenMark& mark = halfOpen_[static_cast<std::size_t>(event.peer - host_->peers)];
                if (mark.marked && mark.connectId == event.peer->connectID) {
                    since = std::min(since, mark.since);
                }
                mark = HalfOpenMark{};
                auto fresh = std::make_unique<Connection>();
                fresh->peer = event.peer;
                fresh->incoming = true;
                fresh->address = toSystemAddress(event.peer->address);
                fresh->state = State::kAwaitHello;
                fresh->deadline = since + helloTimeoutLocked();
                fresh->lastHeard = now;
                event.peer->data = fresh.get();
                configurePeerLocked(event.peer);
                connections_.push_back(std::move(fresh));
                return;
            }
            connection->state = State::kAwaitHello;
            connection->lastHeard = now;
            configurePeerLocked(event.peer);
            sendHelloLocked(*connection, kHello);
            return;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            if (connection == nullptr) {
                enet_packet_destroy(event.packet);
                return;
            }
            connection->lastHeard = GetTime();
            handleReceiveLocked(*connection, event.channelID, *event.packet);
            enet_packet_destroy(event.packet);
            return;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (connection == nullptr) return;
            event.peer->data = nullptr;
            connection->peer = nullptr;
            if (connection->state == State::kConnected) {
                connectionEndedLocked(*connection, event.data == kDisconnectNotice
                                                       ? LCR_DISCONNECTION_NOTIFICATION
                                                       : LCR_CONNECTION_LOST);
            } else if (!connection->incoming && connection->state != State::kClosing) {
                failAttemptLocked(*connection, ID_CONNECTION_ATTEMPT_FAILED,
                                  FCAR_CONNECTION_ATTEMPT_FAILED);
            }
            removeLocked(*connection);
            return;
        case ENET_EVENT_TYPE_NONE:
            return;
    }
}

void RakPeer::handleReceiveLocked(Connection& connection, enet_uint8 channel,
                                  const ENetPacket& packet) {
    const unsigned char* data = packet.data;
    std::size_t length = packet.dataLength;
    if (length == 0) return dropMalformedLocked(connection, "empty message");
    if (connection.state == State::kClosing) return;

    if (channel == kSequencedChannel) {
        if (data[0] != kSequenced || length < 6) {
            return dropMalformedLocked(connection, "bad unreliable message");
        }
        // Sequenced data before the handshake has finished is dropped, as
        // unreliable data may be.
        if (connection.state != State::kConnected) return;
        std::uint32_t sequence = getU32(data + 1);
        if (connection.anySequenced &&
            static_cast<std::int32_t>(sequence - connection.lastSequence) <= 0) {
            return;  // older than one already delivered
        }
        connection.anySequenced = true;
        connection.lastSequence = sequence;
        Packet* out = newPacket(length - 5);
        std::memcpy(out->data, data + 5, length - 5);
        out->systemAddress = connection.address;
        out->guid = connection.guid;
        queue_.push(Event{Event::Kind::kPacket, out, {}, {}, false, 0});
        return;
    }
    if (channel != kReliableChannel) return dropMalformedLocked(connection, "unknown channel");

    switch (data[0]) {
        case kHello:
            return handleHelloLocked(connection, data, length);
        case kAccept:
            return handleAcceptLocked(connection, data, length);
        case kRefuse: {
            if (connection.incoming || connection.state != State::kAwaitHello || length != 2) {
                return dropMalformedLocked(connection, "unexpected refusal");
            }
            unsigned char reason = data[1];
            PI2_FailedConnectionAttemptReason code = FCAR_CONNECTION_ATTEMPT_FAILED;
            if (reason == ID_ALREADY_CONNECTED) {
                code = FCAR_ALREADY_CONNECTED;
            } else if (reason == ID_NO_FREE_INCOMING_CONNECTIONS) {
                code = FCAR_NO_FREE_INCOMING_CONNECTIONS;
            } else if (reason == ID_INCOMPATIBLE_PROTOCOL_VERSION) {
                code = FCAR_INCOMPATIBLE_PROTOCOL;
            } else {
                reason = ID_CONNECTION_ATTEMPT_FAILED;
            }
            failAttemptLocked(connection, reason, code);
            enet_peer_reset(connection.peer);
            connection.peer->data = nullptr;
            connection.peer = nullptr;
            removeLocked(connection);
            return;
        }
        case kReliable: {
            if (connection.state != State::kConnected) {
                return dropMalformedLocked(connection, "message before the handshake");
            }
            if (length < 2) return dropMalformedLocked(connection, "empty reliable message");
            Packet* out = newPacket(length - 1);
            std::memcpy(out->data, data + 1, length - 1);
            out->systemAddress = connection.address;
            out->guid = connection.guid;
            queue_.push(Event{Event::Kind::kPacket, out, {}, {}, false, 0});
            return;
        }
        default:
            return dropMalformedLocked(connection, "unknown message kind");
    }
}

void RakPeer::dropMalformedLocked(Connection& connection, const char* what) {
    // Rate-limited: a flood of bad data must not flood the log.
    ++malformedCount_;
    if (malformedCount_ <= 20 || malformedCount_ % 1000 == 0) {
        logLine("disconnecting %s (GUID %s): %s", connection.address.ToString().c_str(),
                connection.guid.ToString().c_str(), what);
    }
    bool wasConnected = connection.state == State::kConnected;
    bool wasAttempt = !connection.incoming && connection.state != State::kConnected &&
                      connection.state != State::kClosing;
    connection.peer->data = nullptr;  // messages still in flight count as lost
    enet_peer_disconnect_now(connection.peer, kDisconnectRefused);
    connection.peer = nullptr;
    if (wasConnected) {
        connectionEndedLocked(connection, LCR_CLOSED_BY_USER);
    } else if (wasAttempt) {
        failAttemptLocked(connection, ID_CONNECTION_ATTEMPT_FAILED, FCAR_CONNECTION_ATTEMPT_FAILED);
    }
    removeLocked(connection);
}

void RakPeer::failAttemptLocked(Connection& connection, unsigned char messageId,
                                PI2_FailedConnectionAttemptReason reason) {
    Packet* notice = makeNotice(messageId, connection.address, UNASSIGNED_RAKNET_GUID);
    queue_.push(Event{Event::Kind::kFailed, notice, connection.address, UNASSIGNED_RAKNET_GUID,
                      false, reason});
}

void RakPeer::connectionEndedLocked(Connection& connection, PI2_LostConnectionReason reason) {
    connected_.erase(connection.guid.g);
    Packet* notice = nullptr;
    if (reason == LCR_DISCONNECTION_NOTIFICATION) {
        notice = makeNotice(ID_DISCONNECTION_NOTIFICATION, connection.address, connection.guid);
    } else if (reason == LCR_CONNECTION_LOST) {
        notice = makeNotice(ID_CONNECTION_LOST, connection.address, connection.guid);
    }
    queue_.push(
        Event{Event::Kind::kClosed, notice, connection.address, connection.guid, false, reason});
}

void RakPeer::removeLocked(Connection& connection) {
    if (connection.state == State::kConnected) {
        auto it = connected_.find(connection.guid.g);
        if (it != connected_.end() && it->second == &connection) connected_.erase(it);
    }
    if (connection.peer != nullptr) {
        connection.peer->data = nullptr;
        enet_peer_reset(connection.peer);
        connection.peer = nullptr;
    }
    std::erase_if(connections_, [&](const auto& entry) { return entry.get() == &connection; });
}

RakPeer::Connection* RakPeer::findLocked(const AddressOrGUID& target) const {
    if (target.rakNetGuid != UNASSIGNED_RAKNET_GUID) return findConnectedLocked(target.rakNetGuid);
    if (target.systemAddress == UNASSIGNED_SYSTEM_ADDRESS) return nullptr;
    Connection* found = nullptr;
    for (auto& entry : connections_) {
        if (entry->address != target.systemAddress) continue;
        // Prefer the live connection over one that is closing.
        if (found == nullptr || entry->state == State::kConnected) found = entry.get();
    }
    return found;
}

RakPeer::Connection* RakPeer::findConnectedLocked(const RakNetGUID& guid) const {
    auto it = connected_.find(guid.g);
    return it != connected_.end() ? it->second : nullptr;
}

std::size_t RakPeer::countConnectedLocked(bool incomingOnly) const {
    std::size_t count = 0;
    for (auto& [guid, connection] : connected_) {
        if (!incomingOnly || connection->incoming) ++count;
    }
    return count;
}

}  // namespace RakNet::internal

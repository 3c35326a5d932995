// The hello exchange of a new connection and the rationing of incoming
// handshakes.
//
// Once ENet has connected, the side that called Connect sends kHello; the
// other side checks the protocol version, the GUID (assigned, not ours, not
// connected already) and its free connections, then answers kAccept, or
// kRefuse with the reason and closes. Either side reports the connection to
// the application only when the exchange has finished.
//
// Incoming handshakes are rationed, so that silent or half-finished
// handshakes cannot lock real players out: an incoming transport must finish
// ENet's handshake and say hello within kHelloTimeoutMs of its first sight; a
// remote host has at most kMaxHalfOpenPerHost such transports at a time; and
// a few slots stay free for the connections the application expects (its own
// Connect targets and the addresses named with AddExpectedConnection). ENet
// takes a slot when it reads a connect command, before this layer hears of
// the peer, so the rationing reads each new connect command in the intercept
// hook (RakPeerOffline.cpp) and drops the ones over the limits unanswered.

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

#include <enet/enet.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeer.h"

namespace RakNet::internal {

void RakPeer::handleHelloLocked(Connection& connection, const unsigned char* data,
                                std::size_t length) {
    if (!connection.incoming || connection.state != State::kAwaitHello || connection.held) {
        return dropMalformedLocked(connection, "unexpected hello");
    }
    if (length != kHelloLength) return dropMalformedLocked(connection, "bad hello length");
    if (data[1] != kProtocolVersion) {
        logLine("refusing %s: protocol version %u", connection.address.ToString().c_str(),
                static_cast<unsigned>(data[1]));
        return sendRefusalLocked(connection, ID_INCOMPATIBLE_PROTOCOL_VERSION);
    }
    RakNetGUID guid(getU64(data + 2));
    if (guid == UNASSIGNED_RAKNET_GUID) return dropMalformedLocked(connection, "unassigned GUID");
    // Claimed, not yet taken: only connected_ makes a GUID held.
    connection.guid = guid;
    connection.externalAddress = getAddress(data + 10);
    Time now = GetTime();
    if (announcedOnly_ && !isAnnouncedLocked(connection.address, guid, now)) {
        connection.held = true;
        connection.deadline = now + kAnnouncementWaitMs;
        // Rate-limited: a flood of claims must not flood the log.
        ++heldHellos_;
        if (heldHellos_ <= 20 || heldHellos_ % 1000 == 0) {
            logLine("holding the hello of %s: GUID %s not announced at that address",
                    connection.address.ToString().c_str(), guid.ToString().c_str());
        }
        return;
    }
    admitHelloLocked(connection);
}

void RakPeer::admitHelloLocked(Connection& connection) {
    connection.held = false;
    const RakNetGUID guid = connection.guid;
    if (guid == myGuid_ || findConnectedLocked(guid) != nullptr) {
        logLine("refusing %s: GUID %s already connected", connection.address.ToString().c_str(),
                guid.ToString().c_str());
        return sendRefusalLocked(connection, ID_ALREADY_CONNECTED);
    }
    if (countConnectedLocked(true) >= maxIncoming_.load() ||
        countConnectedLocked(false) >= maxConnections_) {
        return sendRefusalLocked(connection, ID_NO_FREE_INCOMING_CONNECTIONS);
    }
    connection.state = State::kConnected;
    connection.established = true;
    connected_[guid.g] = &connection;
    expected_.erase(connection.address);
    sendHelloLocked(connection, kAccept);
    queue_.push(Event{Event::Kind::kNewConnection,
                      makeNotice(ID_NEW_INCOMING_CONNECTION, connection.address, guid),
                      connection.address, guid, true, 0});
}

bool RakPeer::isAnnouncedLocked(const SystemAddress& from, const RakNetGUID& guid, Time now) const {
    auto it = expected_.find(from);
    return it != expected_.end() && now < it->second.until && it->second.guid == guid &&
           guid != UNASSIGNED_RAKNET_GUID;
}

void RakPeer::handleAcceptLocked(Connection& connection, const unsigned char* data,
                                 std::size_t length) {
    if (connection.incoming || connection.state != State::kAwaitHello) {
        return dropMalformedLocked(connection, "unexpected accept");
    }
    if (length != kHelloLength || data[1] != kProtocolVersion) {
        return dropMalformedLocked(connection, "bad accept");
    }
    RakNetGUID guid(getU64(data + 2));
    if (guid == UNASSIGNED_RAKNET_GUID) return dropMalformedLocked(connection, "unassigned GUID");
    if (guid == myGuid_ || findConnectedLocked(guid) != nullptr) {
        // The same system reached by a second address: keep the first.
        failAttemptLocked(connection, ID_ALREADY_CONNECTED, FCAR_ALREADY_CONNECTED);
        enet_peer_disconnect(connection.peer, kDisconnectRefused);
        connection.state = State::kClosing;
        connection.deadline = GetTime() + kCloseGraceMs;
        return;
    }
    connection.guid = guid;
    connection.externalAddress = getAddress(data + 10);
    connection.state = State::kConnected;
    connection.established = true;
    connected_[guid.g] = &connection;
    queue_.push(Event{Event::Kind::kNewConnection,
                      makeNotice(ID_CONNECTION_REQUEST_ACCEPTED, connection.address, guid),
                      connection.address, guid, false, 0});
}

void RakPeer::sendHelloLocked(Connection& connection, Kind kind) {
    unsigned char hello[kHelloLength];
    hello[0] = kind;
    hello[1] = kProtocolVersion;
    putU64(hello + 2, myGuid_.g);
    putAddress(hello + 10, connection.address);
    ENetPacket* packet = enet_packet_create(hello, sizeof hello, ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(connection.peer, kReliableChannel, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

void RakPeer::sendRefusalLocked(Connection& connection, unsigned char messageId) {
    unsigned char refusal[2] = {kRefuse, messageId};
    ENetPacket* packet = enet_packet_create(refusal, sizeof refusal, ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(connection.peer, kReliableChannel, packet) != 0) {
        enet_packet_destroy(packet);
    }
    enet_peer_disconnect_later(connection.peer, kDisconnectRefused);
    connection.state = State::kClosing;
    connection.deadline = GetTime() + kCloseGraceMs;
}

bool RakPeer::isHalfOpen(const ENetPeer& peer) const {
    if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE) {
        return false;
    }
    // Outgoing attempts carry their connection from the start, so a slot
    // without one is an incoming transport still in ENet's handshake.
    const auto* connection = static_cast<const Connection*>(peer.data);
    if (connection == nullptr) return true;
    return connection->incoming && !connection->established;
}

bool RakPeer::isExpectedLocked(const SystemAddress& from, Time now) {
    auto it = expected_.find(from);
    if (it != expected_.end()) {
        if (now < it->second.until) return true;
        expected_.erase(it);
    }
    // A system we are connecting to may connect to us at the same time (both
    // sides of a punch-through do).
    for (auto& entry : connections_) {
        if (!entry->incoming && entry->address == from && entry->state != State::kClosing &&
            entry->state != State::kConnected) {
            return true;
        }
    }
    return false;
}

bool RakPeer::admitHandshakeLocked(const SystemAddress& from) {
    Time now = GetTime();
    std::size_t free = 0, fromHost = 0, fromAddress = 0;
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        const ENetPeer& peer = host_->peers[i];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED) {
            ++free;
        } else if (isHalfOpen(peer) && peer.address.host == from.ip) {
            ++fromHost;
            if (peer.address.port == from.port) ++fromAddress;
        }
    }
    // An expected address gets any free slot, for one handshake at a time.
    if (fromAddress == 0 && isExpectedLocked(from, now)) return free > 0;
    std::size_t reserve = std::min(kSpareSlots, kReservedSlots + expected_.size());
    if (fromHost < kMaxHalfOpenPerHost && free > reserve) return true;
    // Rate-limited: a flood of handshakes must not flood the log.
    ++refusedHandshakes_;
    if (refusedHandshakes_ <= 20 || refusedHandshakes_ % 1000 == 0) {
        logLine("ignoring a handshake from %s: %s (%zu ignored)", from.ToString().c_str(),
                fromHost >= kMaxHalfOpenPerHost ? "too many unfinished handshakes from its host"
                                                : "slots kept for expected connections",
                refusedHandshakes_);
    }
    return false;
}

void RakPeer::expireHalfOpenLocked(Time now) {
    TimeMS limit = helloTimeoutLocked();
    for (std::size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer& peer = host_->peers[i];
        HalfOpenMark& mark = halfOpen_[i];
        bool inHandshake = peer.data == nullptr && peer.state != ENET_PEER_STATE_DISCONNECTED &&
                           peer.state != ENET_PEER_STATE_ZOMBIE;
        if (!inHandshake) {
            if (peer.data == nullptr) mark = HalfOpenMark{};
            continue;
        }
        if (!mark.marked || mark.connectId != peer.connectID) {
            mark = HalfOpenMark{peer.connectID, now, true};
        } else if (now - mark.since >= limit) {
            enet_peer_reset(&peer);
            mark = HalfOpenMark{};
        }
    }
}

void RakPeer::AddExpectedConnection(const SystemAddress& address, TimeMS validForMs) {
    std::lock_guard lock(hostMutex_);
    expectLocked(address, validForMs, nullptr);
}

void RakPeer::AnnounceConnection(const RakNetGUID& guid, const SystemAddress& address,
                                 TimeMS validForMs) {
    if (guid == UNASSIGNED_RAKNET_GUID) return;
    std::lock_guard lock(hostMutex_);
    expectLocked(address, validForMs, &guid);
    if (host_ == nullptr || validForMs == 0) return;
    // A hello that came before its announcement is admitted now.
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = *connections_[i];
        if (connection.held && connection.address == address && connection.guid == guid) {
            admitHelloLocked(connection);
            break;
        }
    }
}

void RakPeer::expectLocked(const SystemAddress& address, TimeMS validForMs,
                           const RakNetGUID* guid) {
    if (address == UNASSIGNED_SYSTEM_ADDRESS || validForMs == 0) return;
    if (host_ == nullptr) return;
    Time now = GetTime();
    std::erase_if(expected_, [&](const auto& entry) { return entry.second.until <= now; });
    if (expected_.size() >= kMaxExpectedConnections && expected_.count(address) == 0) {
        // The table is full: the entry closest to its expiry makes room.
        auto oldest = std::min_element(
            expected_.begin(), expected_.end(),
            [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
        expected_.erase(oldest);
    }
    Expected& entry = expected_[address];
    entry.until = now + validForMs;
    // Naming the address again keeps what was announced for it.
    if (guid != nullptr) entry.guid = *guid;
}

void RakPeer::SetAnnouncedConnectionsOnly(bool announcedOnly) {
    std::lock_guard lock(hostMutex_);
    announcedOnly_ = announcedOnly;
    if (announcedOnly) return;
    std::vector<Connection*> held;
    for (auto& entry : connections_) {
        if (entry->held) held.push_back(entry.get());
    }
    for (Connection* connection : held) admitHelloLocked(*connection);
}

}  // namespace RakNet::internal

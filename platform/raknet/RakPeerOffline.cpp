// Datagrams outside any connection: unconnected pings and their pongs, and
// out-of-band messages.
//
// They start with kOfflineMagic and an id byte (RakPeerCodec.h):
//   ping  [magic 4][ID_UNCONNECTED_PING][send time 8]             13 bytes
//   pong  [magic 4][ID_UNCONNECTED_PONG][send time 8][GUID 8]     21 bytes
//   out-of-band [magic 4][ID_OUT_OF_BAND_INTERNAL][data 1..kMaxOutOfBandLength]
// ENet's intercept hook hands every datagram to intercept() before ENet reads
// it: a ping is answered at once, a pong or an out-of-band message is queued
// for Receive from byte 4 on, and anything else with the mark is dropped
// unread. Datagrams without the mark go on to ENet, a connect command only
// when the handshake rationing admits it (RakPeerHandshake.cpp).

#include <cstring>
#include <vector>

#include <enet/enet.h>
#include <enet/protocol.h>

#include "platform/raknet/MessageIdentifiers.h"
#include "platform/raknet/RakNetTime.h"
#include "platform/raknet/RakPeer.h"

namespace RakNet::internal {

bool RakPeer::Ping(const char* host, unsigned short remotePort, bool, unsigned socketIndex) {
    SystemAddress target;
    if (!active_.load() || socketIndex != 0 || !target.FromStringExplicitPort(host, remotePort)) {
        return false;
    }
    unsigned char ping[4 + 1 + 8];
    std::memcpy(ping, kOfflineMagic, 4);
    ping[4] = ID_UNCONNECTED_PING;
    putU64(ping + 5, GetTime());
    std::lock_guard lock(hostMutex_);
    return host_ != nullptr && sendOfflineLocked(target, ping, sizeof ping);
}

bool RakPeer::SendOutOfBand(const char* host, unsigned short remotePort, const char* data,
                            BitSize_t dataLength, unsigned socketIndex) {
    SystemAddress target;
    if (!active_.load() || socketIndex != 0 || data == nullptr || dataLength == 0 ||
        dataLength > kMaxOutOfBandLength || !target.FromStringExplicitPort(host, remotePort)) {
        return false;
    }
    std::vector<unsigned char> datagram(5 + dataLength);
    std::memcpy(datagram.data(), kOfflineMagic, 4);
    datagram[4] = ID_OUT_OF_BAND_INTERNAL;
    std::memcpy(datagram.data() + 5, data, dataLength);
    std::lock_guard lock(hostMutex_);
    return host_ != nullptr && sendOfflineLocked(target, datagram.data(), datagram.size());
}

bool RakPeer::sendOfflineLocked(const SystemAddress& to, const unsigned char* data,
                                std::size_t length) {
    ENetAddress address = toEnetAddress(to);
    ENetBuffer buffer;
    buffer.data = const_cast<unsigned char*>(data);
    buffer.dataLength = length;
    return enet_socket_send(host_->socket, &address, &buffer, 1) == static_cast<int>(length);
}

int RakPeer::intercept(ENetHost* host) {
    const unsigned char* data = host->receivedData;
    std::size_t length = host->receivedDataLength;
    SystemAddress from = toSystemAddress(host->receivedAddress);
    if (length < 5 || std::memcmp(data, kOfflineMagic, 4) != 0) {
        // A datagram to no peer can only be a connect command, which takes a
        // free slot: rationed here (see RakPeerHandshake.cpp).
        if (length >= 2) {
            unsigned peerId =
                (unsigned{data[0]} << 8 | data[1]) &
                ~unsigned{ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK};
            if (peerId == ENET_PROTOCOL_MAXIMUM_PEER_ID && !admitHandshakeLocked(from)) return 1;
        }
        return 0;
    }
    unsigned char id = data[4];
    if (id == ID_UNCONNECTED_PING && length == 13) {
        unsigned char pong[4 + 1 + 8 + 8];
        std::memcpy(pong, kOfflineMagic, 4);
        pong[4] = ID_UNCONNECTED_PONG;
        std::memcpy(pong + 5, data + 5, 8);
        putU64(pong + 13, myGuid_.g);
        sendOfflineLocked(from, pong, sizeof pong);
    } else if (id == ID_UNCONNECTED_PONG && length == 21) {
        Packet* packet = newPacket(17);
        std::memcpy(packet->data, data + 4, 17);
        packet->systemAddress = from;
        packet->guid = RakNetGUID(getU64(data + 13));
        queue_.push(Event{Event::Kind::kPacket, packet, {}, {}, false, 0});
    } else if (id == ID_OUT_OF_BAND_INTERNAL && length > 5 && length <= 5 + kMaxOutOfBandLength) {
        Packet* packet = newPacket(length - 4);
        std::memcpy(packet->data, data + 4, length - 4);
        packet->systemAddress = from;
        queue_.push(Event{Event::Kind::kPacket, packet, {}, {}, false, 0});
    }
    // Anything else that carries the mark is dropped unread.
    return 1;
}

}  // namespace RakNet::internal

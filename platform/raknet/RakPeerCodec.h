// The wire codec of the peer's own messages over ENet.
//
// ENet carries each connection on two channels: channel 0 is reliable and
// ordered (the handshake, then the application's reliable messages), channel 1
// is unreliable and sequenced, so unreliable traffic never waits behind a lost
// reliable datagram. Every ENet packet starts with one kind byte:
//
//   kHello    [kind][version][GUID 8][address of the receiver as seen, 6]
//   kAccept   the same layout, the answer to kHello
//   kRefuse   [kind][message id of the reason]
//   kReliable [kind][message...]
//   kSequenced [kind][sequence 4][message...]   (channel 1)
//
// Datagrams that start with kOfflineMagic are not ENet's: they carry
// unconnected pings and out-of-band messages (RakPeerOffline.cpp).
//
// Integers are big-endian; an address is its IPv4 address as stored in
// SystemAddress::ip (network order) followed by the port, big-endian. The
// readers take a buffer the caller has checked to be long enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <enet/enet.h>

#include "platform/raknet/RakNetTypes.h"

namespace RakNet::internal {

inline constexpr unsigned char kProtocolVersion = 1;
inline constexpr unsigned char kOfflineMagic[4] = {0x7F, 0xA5, 'R', 'N'};
inline constexpr std::size_t kMaxOutOfBandLength = 1024;

enum Kind : unsigned char {
    kHello = 1,
    kAccept = 2,
    kRefuse = 3,
    kReliable = 4,
    kSequenced = 5,
};

inline constexpr std::size_t kHelloLength = 1 + 1 + 8 + 6;
inline constexpr enet_uint8 kReliableChannel = 0;
inline constexpr enet_uint8 kSequencedChannel = 1;
inline constexpr std::size_t kChannelCount = 2;

// Data words of ENet's disconnect command.
inline constexpr enet_uint32 kDisconnectNotice = 0x52434C53;  // a closing peer
inline constexpr enet_uint32 kDisconnectRefused = 0x52524546;

inline SystemAddress toSystemAddress(const ENetAddress& address) {
    SystemAddress result;
    result.ip = address.host;
    result.port = address.port;
    return result;
}

inline ENetAddress toEnetAddress(const SystemAddress& address) {
    ENetAddress result{};
    result.host = address.ip;
    result.port = address.port;
    return result;
}

inline void putU64(unsigned char* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint64_t getU64(const unsigned char* in) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
    return value;
}

inline void putU32(unsigned char* out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) *out++ = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint32_t getU32(const unsigned char* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
           (std::uint32_t{in[2]} << 8) | in[3];
}

inline void putAddress(unsigned char* out, const SystemAddress& address) {
    std::memcpy(out, &address.ip, 4);
    out[4] = static_cast<unsigned char>(address.port >> 8);
    out[5] = static_cast<unsigned char>(address.port);
}

inline SystemAddress getAddress(const unsigned char* in) {
    SystemAddress address;
    std::memcpy(&address.ip, in, 4);
    address.port = static_cast<unsigned short>((in[4] << 8) | in[5]);
    return address;
}

}  // namespace RakNet::internal

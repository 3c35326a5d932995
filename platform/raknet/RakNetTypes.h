// Basic types of the reliable-UDP layer: addresses, GUIDs, received packets,
// socket descriptors and the result codes of start-up and connection attempts.
// IPv4 only. SystemAddress keeps the IP in network byte order and the port in
// host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace RakNet {

using SystemIndex = std::uint16_t;
using BitSize_t = std::uint32_t;

constexpr SystemIndex UNASSIGNED_PLAYER_INDEX = 65535;

enum StartupResult {
    RAKNET_STARTED = 0,
    RAKNET_ALREADY_STARTED,
    INVALID_SOCKET_DESCRIPTORS,
    INVALID_MAX_CONNECTIONS,
    SOCKET_FAMILY_NOT_SUPPORTED,
    SOCKET_PORT_ALREADY_IN_USE,
    SOCKET_FAILED_TO_BIND,
    SOCKET_FAILED_TEST_SEND,
    PORT_CANNOT_BE_ZERO,
    FAILED_TO_CREATE_NETWORK_THREAD,
    COULD_NOT_GENERATE_GUID,
    STARTUP_OTHER_FAILURE
};

enum ConnectionAttemptResult {
    CONNECTION_ATTEMPT_STARTED = 0,
    INVALID_PARAMETER,
    CANNOT_RESOLVE_DOMAIN_NAME,
    ALREADY_CONNECTED_TO_ENDPOINT,
    CONNECTION_ATTEMPT_ALREADY_IN_PROGRESS,
    SECURITY_INITIALIZATION_FAILED
};

enum ConnectionState {
    IS_PENDING,
    IS_CONNECTING,
    IS_CONNECTED,
    IS_DISCONNECTING,
    IS_SILENTLY_DISCONNECTING,
    IS_DISCONNECTED,
    IS_NOT_CONNECTED
};

struct SystemAddress {
    SystemAddress() = default;
    // Resolves host (an IPv4 text or a host name); an empty or unresolvable
    // host leaves the unassigned address.
    SystemAddress(const char* host, unsigned short port);

    // Parses "a.b.c.d" or "a.b.c.d|port" (also "a.b.c.d:port"); false on bad text.
    bool FromString(const char* text, char portDelineator = '|');
    bool FromStringExplicitPort(const char* host, unsigned short port);

    std::string ToString(bool writePort = true, char portDelineator = '|') const;
    // Writes into dest (at least 32 characters).
    void ToString(bool writePort, char* dest, char portDelineator = '|') const;

    unsigned short GetPort() const { return port; }
    void SetPortHostOrder(unsigned short p) { port = p; }
    std::uint32_t GetBinaryAddress() const { return ip; }
    void SetBinaryAddress(std::uint32_t networkOrderIp) { ip = networkOrderIp; }
    bool IsLoopback() const;
    bool EqualsExcludingPort(const SystemAddress& other) const { return ip == other.ip; }

    bool operator==(const SystemAddress& other) const {
        return ip == other.ip && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool operator<(const SystemAddress& other) const {
        return ip != other.ip ? ip < other.ip : port < other.port;
    }

    std::uint32_t ip = 0xFFFFFFFFu;  // network byte order
    unsigned short port = 0;         // host byte order
    SystemIndex systemIndex = UNASSIGNED_PLAYER_INDEX;
};

struct RakNetGUID {
    RakNetGUID() = default;
    explicit RakNetGUID(std::uint64_t value) : g(value) {}

    std::string ToString() const;
    void ToString(char* dest) const;  // at least 32 characters
    bool FromString(const char* text);
    static unsigned long ToUint32(const RakNetGUID& guid) {
        return static_cast<unsigned long>((guid.g >> 32) ^ (guid.g & 0xFFFFFFFFu));
    }

    bool operator==(const RakNetGUID& other) const { return g == other.g; }
    bool operator!=(const RakNetGUID& other) const { return g != other.g; }
    bool operator<(const RakNetGUID& other) const { return g < other.g; }

    std::uint64_t g = ~std::uint64_t{0};
    SystemIndex systemIndex = UNASSIGNED_PLAYER_INDEX;
};

extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;
extern const RakNetGUID UNASSIGNED_RAKNET_GUID;

// A target named by GUID or, when the GUID is unassigned, by address.
struct AddressOrGUID {
    AddressOrGUID() = default;
    AddressOrGUID(const RakNetGUID& guid) : rakNetGuid(guid) {}  // NOLINT: implicit by design
    AddressOrGUID(const SystemAddress& address) : systemAddress(address) {}  // NOLINT
    AddressOrGUID(const struct Packet* packet);                              // NOLINT

    bool IsUndefined() const {
        return rakNetGuid == UNASSIGNED_RAKNET_GUID && systemAddress == UNASSIGNED_SYSTEM_ADDRESS;
    }

    RakNetGUID rakNetGuid;
    SystemAddress systemAddress;
};

// One local socket to bind: port 0 lets the system choose; an empty host
// binds every interface.
struct SocketDescriptor {
    SocketDescriptor() = default;
    SocketDescriptor(unsigned short p, const char* host);

    unsigned short port = 0;
    char hostAddress[32] = {};
    short socketFamily = 2;  // AF_INET
};

// A received message. data[0] is the message id. Owned by the peer that
// returned it: give it back with RakPeerInterface::DeallocatePacket.
struct Packet {
    SystemAddress systemAddress;
    RakNetGUID guid;
    unsigned int length = 0;
    BitSize_t bitSize = 0;
    unsigned char* data = nullptr;
    bool deleteData = true;
    bool wasGeneratedLocally = false;
};

}  // namespace RakNet

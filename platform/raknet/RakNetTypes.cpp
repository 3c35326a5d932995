/*
 * Implements text conversion and resolution for the address and GUID types, and the unassigned
 * sentinels that the rest of the layer compares against. A default-constructed SystemAddress or
 * RakNetGUID equals its sentinel, so failed parses that reset to default read as unassigned.
 */
#include "platform/raknet/RakNetTypes.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace RakNet {

const SystemAddress UNASSIGNED_SYSTEM_ADDRESS{};
const RakNetGUID UNASSIGNED_RAKNET_GUID{};

namespace {

// IPv4 text or host name to a network-order address; false when it does not resolve.
bool resolveIpv4(const char* host, std::uint32_t& out) {
    // An empty or null host fails here, before any lookup.
    if (host == nullptr || host[0] == '\0') return false;
    in_addr parsed{};
    // A dotted IPv4 literal is taken directly; only other text goes to getaddrinfo, which may
    // block on a name lookup.
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        out = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    // Takes the first result only; hints restrict results to IPv4, so the sockaddr_in cast
    // matches.
    out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

}  // namespace

SystemAddress::SystemAddress(const char* host, unsigned short p) {
    FromStringExplicitPort(host, p);
}

bool SystemAddress::FromStringExplicitPort(const char* host, unsigned short p) {
    std::uint32_t resolved = 0;
    if (!resolveIpv4(host, resolved)) {
        *this = SystemAddress{};
        return false;
    }
    ip = resolved;
    port = p;
    return true;
}

bool SystemAddress::FromString(const char* text, char portDelineator) {
    if (text == nullptr) return false;
    std::string all(text);
    std::size_t split = all.find(portDelineator);
    if (split == std::string::npos && portDelineator != ':') split = all.find(':');
    std::string host = all.substr(0, split);
    unsigned short p = 0;
    if (split != std::string::npos) {
        const char* first = all.data() + split + 1;
        const char* last = all.data() + all.size();
        unsigned value = 0;
        auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc{} || end != last || first == last || value > 65535) return false;
        p = static_cast<unsigned short>(value);
    }
    in_addr parsed{};
    // No name resolution here: the host part must be an IPv4 literal.
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    ip = parsed.s_addr;
    port = p;
    return true;
}

std::string SystemAddress::ToString(bool writePort, char portDelineator) const {
    char buffer[32];
    ToString(writePort, buffer, portDelineator);
    return buffer;
}

void SystemAddress::ToString(bool writePort, char* dest, char portDelineator) const {
    // The sentinel is printed by name rather than as its address text.
    if (*this == UNASSIGNED_SYSTEM_ADDRESS) {
        std::strcpy(dest, "UNASSIGNED_SYSTEM_ADDRESS");
        return;
    }
    in_addr address{};
    address.s_addr = ip;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    if (writePort) {
        std::snprintf(dest, 32, "%s%c%u", text, portDelineator, static_cast<unsigned>(port));
    } else {
        std::snprintf(dest, 32, "%s", text);
    }
}

bool SystemAddress::IsLoopback() const {
    return (ntohl(ip) >> 24) == 127;
}

std::string RakNetGUID::ToString() const {
    if (*this == UNASSIGNED_RAKNET_GUID) return "UNASSIGNED_RAKNET_GUID";
    // Printed as a decimal number, the form FromString reads back.
    return std::to_string(g);
}

void RakNetGUID::ToString(char* dest) const {
    std::string text = ToString();
    std::memcpy(dest, text.c_str(), text.size() + 1);
}

bool RakNetGUID::FromString(const char* text) {
    if (text == nullptr) return false;
    const char* last = text + std::strlen(text);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text, last, value);
    // Accepts only a whole decimal string: an empty string, a sign or trailing characters fail and
    // leave g unchanged.
    if (ec != std::errc{} || end != last || text == last) return false;
    g = value;
    return true;
}

AddressOrGUID::AddressOrGUID(const Packet* packet) {
    // A null packet leaves both members unassigned, so IsUndefined is true.
    if (packet != nullptr) {
        rakNetGuid = packet->guid;
        systemAddress = packet->systemAddress;
    }
}

SocketDescriptor::SocketDescriptor(unsigned short p, const char* host) : port(p) {
    // snprintf truncates a host longer than 31 characters and keeps the buffer terminated.
    if (host != nullptr) std::snprintf(hostAddress, sizeof hostAddress, "%s", host);
}

}  // namespace RakNet

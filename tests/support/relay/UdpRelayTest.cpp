/*
 * Checks UdpRelay end to end over real loopback sockets. Each Endpoint binds a free port, and
 * receive drives the relay with pump until a datagram arrives or the rounds run out. The tests
 * check forwarding in both directions, dropping during a cut and the refusal of non-loopback
 * targets.
 */
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "UdpRelay.h"

namespace relay {
namespace {

// A bound loopback UDP socket.
struct Endpoint {
    int fd = -1;
    std::uint16_t port = 0;
    Endpoint() {
        // The socket is nonblocking, so recv returns at once when nothing has arrived.
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof(a);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Endpoint() { ::close(fd); }
    void sendTo(std::uint16_t to, const std::string& text) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // Pumps the relay until a datagram arrives here or the rounds run out.
    std::string receive(UdpRelay& relay, int rounds = 200) const {
        // Each round waits at most 5 ms in pump, so 200 rounds give up after about a second.
        for (int i = 0; i < rounds; ++i) {
            relay.pump(5);
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
            if (got >= 0) return std::string(buffer, static_cast<std::size_t>(got));
        }
        return {};
    }
};

TEST(UdpRelayTest, ForwardsBothWaysAndDropsWhileCut) {
    Endpoint target, client;
    // Default impairments add no delay, so a datagram is forwarded on the pump after it is read.
    UdpRelay relay(0, "127.0.0.1", target.port, Impairments{});
    ASSERT_NE(relay.port(), 0);

    client.sendTo(relay.port(), "ping");
    EXPECT_EQ(target.receive(relay), "ping");
    target.sendTo(relay.port(), "pong");
    EXPECT_EQ(client.receive(relay), "pong");

    // The datagram is read during the cut, so offer counts it as cut instead of queueing it.
    relay.cut(60000);
    client.sendTo(relay.port(), "lost");
    EXPECT_EQ(target.receive(relay, 20), "");
    EXPECT_EQ(relay.towardsTarget().counts().cut, 1u);

    // The window runs from now until now, and since no time is both before and at or after the
    // same instant, isCut is false from here on.
    relay.cut(0);  // the cut ends
    client.sendTo(relay.port(), "back");
    EXPECT_EQ(target.receive(relay), "back");
}

TEST(UdpRelayTest, RefusesTargetsOffLoopback) {
    for (const char* host : {"10.0.0.1", "0.0.0.0", "not-an-address", ""}) {
        EXPECT_THROW(UdpRelay(0, host, 4000, Impairments{}), std::runtime_error) << host;
    }
    EXPECT_THROW(UdpRelay(0, "127.0.0.1", 0, Impairments{}), std::runtime_error);
}

}  // namespace
}  // namespace relay

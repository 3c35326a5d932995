// A UDP impairment relay on loopback: a client sends to the relay's port, the
// relay forwards to a fixed target through the impairments, and the target's
// answers go back to the client (the last loopback address that sent to the
// relay) through impairments of their own. Datagrams from non-loopback
// addresses are dropped. Both directions are cut together.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <netinet/in.h>

#include "ImpairmentQueue.h"

namespace relay {

class UdpRelay {
public:
    // Binds 127.0.0.1:listenPort (0 picks a free port). Throws
    // std::runtime_error when the target is not a loopback address or the
    // socket cannot be opened.
    UdpRelay(std::uint16_t listenPort, const std::string& targetHost, std::uint16_t targetPort,
             const Impairments& impairments);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // Reads what is waiting and sends what is due; waits at most
    // maxWaitMs for the socket or the next due datagram.
    void pump(int maxWaitMs);
    // Cuts both directions for durationMs from now.
    void cut(std::uint64_t durationMs);

    // Milliseconds since the relay started.
    std::uint64_t nowMs() const;
    const ImpairmentQueue& towardsTarget() const { return toTarget_; }
    const ImpairmentQueue& towardsClient() const { return toClient_; }

private:
    void readAll();
    void sendDue();

    int fd_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in target_{};
    sockaddr_in client_{};
    bool haveClient_ = false;
    ImpairmentQueue toTarget_;
    ImpairmentQueue toClient_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace relay

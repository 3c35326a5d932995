// A UDP forwarder for tests: the proxy server that the UDP-proxy coordinator
// hands out, and an impaired link (latency, jitter, loss, duplication,
// reordering, cuts) between the two parties of each forwarding.
//
// Each forwarding owns one loopback port and pairs a source with a target:
// datagrams from the source go to the target and the target's answers go
// back to the source; datagrams from anyone else are dropped. Each direction
// runs through an impairment queue of its own on a steady-clock millisecond
// time base, so delays are real time even when the layer's clock is manual.
// A forwarding that carries no data for its time-out (7,000 ms by default, on
// the layer's clock) is closed; a datagram that arrives while the link is cut
// still counts as data (the link is cut, not idle). The forwarder answers
// unconnected pings on its server address through a peer of its own, as a
// proxy server does. Everything binds to loopback addresses only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/raknet/RakNetTypes.h"
#include "platform/raknet/RakPeerInterface.h"
#include "tests/support/relay/ImpairmentQueue.h"

namespace raknet_test {

struct ForwarderOptions {
    // The impairments of each direction of every forwarding. Their own seed
    // is not used: each direction's queue is seeded from `seed` below and the
    // forwarding's serial number, so that runs repeat and directions differ.
    relay::Impairments impairments;
    std::uint32_t seed = 1;
    unsigned maxForwardings = 16;
};

// What the forwarder did with the datagrams of its parties, over every
// forwarding it has had (closed ones included).
struct ForwarderCounts {
    std::uint64_t forwarded = 0;  // sent on to the other party
    std::uint64_t dropped = 0;    // lost by the loss rate, or beyond the queue's bounds
    std::uint64_t cut = 0;        // dropped because the link was cut
};

class UdpForwarder {
public:
    enum class Result { kOk, kAllBusy, kFailed };

    // Throws std::runtime_error when host is not a loopback address or a
    // socket cannot be opened.
    explicit UdpForwarder(ForwarderOptions options = {}, const char* host = "127.0.0.1");
    ~UdpForwarder();
    UdpForwarder(const UdpForwarder&) = delete;
    UdpForwarder& operator=(const UdpForwarder&) = delete;

    // The address that answers pings.
    RakNet::SystemAddress GetServerAddress() const { return serverAddress_; }

    Result StartForwarding(const RakNet::SystemAddress& source, const RakNet::SystemAddress& target,
                           RakNet::TimeMS timeoutOnNoDataMs, unsigned short* forwardingPort);
    std::size_t GetForwardingCount() const;

    // Cuts every current forwarding, and every one started meanwhile, in both
    // directions for durationMs from now; a later cut replaces an earlier one.
    void Cut(std::uint64_t durationMs);

    ForwarderCounts GetCounts() const;
    std::uint64_t GetDroppedCount() const { return GetCounts().dropped; }
    std::uint64_t GetForwardedCount() const { return GetCounts().forwarded; }
    std::uint64_t GetCutCount() const { return GetCounts().cut; }

private:
    struct Forwarding {
        Forwarding(const relay::Impairments& towardsTarget, const relay::Impairments& towardsSource)
            : toTarget(towardsTarget), toSource(towardsSource) {}
        int fd = -1;
        unsigned short port = 0;
        RakNet::SystemAddress source;
        RakNet::SystemAddress target;
        RakNet::TimeMS timeoutMs = 7000;
        RakNet::Time lastData = 0;
        relay::ImpairmentQueue toTarget;
        relay::ImpairmentQueue toSource;
    };

    void run();
    // All with mutex_ held.
    void receive(Forwarding& forwarding);
    void sendDue(Forwarding& forwarding, std::uint64_t nowMs);
    void fold(const Forwarding& forwarding);
    // Milliseconds since the forwarder started, on the steady clock, rounded
    // down or up.
    std::uint64_t nowMs(bool roundUp = false) const;

    ForwarderOptions options_;
    std::uint32_t hostIp_ = 0;
    RakNet::RakPeerInterface* pingPeer_ = nullptr;
    RakNet::SystemAddress serverAddress_;
    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;  // guards everything below
    std::vector<std::unique_ptr<Forwarding>> forwardings_;
    std::uint32_t serial_ = 0;
    std::uint64_t cutUntilMs_ = 0;
    ForwarderCounts closed_;  // of the forwardings already closed
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace raknet_test

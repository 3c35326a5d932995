// A UDP forwarder for tests: the proxy server that the UDP-proxy coordinator
// hands out, and a relay that can lose and reorder datagrams.
//
// Each forwarding owns one loopback port and pairs a source with a target:
// datagrams from the source go to the target and the target's answers go
// back to the source; datagrams from anyone else are dropped. A forwarding
// that carries no data for its time-out (7,000 ms by default, on the layer's
// clock) is closed. The forwarder answers unconnected pings on its server
// address through a peer of its own, as a proxy server does. Everything binds
// to loopback addresses only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/raknet/RakNetTypes.h"
#include "platform/raknet/RakPeerInterface.h"

namespace raknet_test {

struct ForwarderOptions {
    double lossRate = 0.0;     // share of datagrams dropped, each direction
    double reorderRate = 0.0;  // share of datagrams held back behind the next one
    std::uint32_t seed = 1;
    unsigned maxForwardings = 16;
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
    std::uint64_t GetDroppedCount() const { return dropped_.load(); }
    std::uint64_t GetForwardedCount() const { return forwarded_.load(); }

private:
    struct Held {
        std::vector<unsigned char> bytes;
        RakNet::SystemAddress to;
        std::chrono::steady_clock::time_point since;
        bool present = false;
    };
    struct Forwarding {
        int fd = -1;
        unsigned short port = 0;
        RakNet::SystemAddress source;
        RakNet::SystemAddress target;
        RakNet::TimeMS timeoutMs = 7000;
        RakNet::Time lastData = 0;
        Held held[2];  // per direction: 0 towards the target, 1 towards the source
    };

    void run();
    void relay(Forwarding& forwarding, RakNet::Time now);
    void sendTo(int fd, const RakNet::SystemAddress& to, const unsigned char* data,
                std::size_t length);

    ForwarderOptions options_;
    std::uint32_t hostIp_ = 0;
    RakNet::RakPeerInterface* pingPeer_ = nullptr;
    RakNet::SystemAddress serverAddress_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Forwarding>> forwardings_;
    std::mt19937 random_;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> forwarded_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace raknet_test

// A loopback NAT-type detection server for tests. It listens on 127.0.0.1
// (port 6001 unless told otherwise; tests pass 0 for a free port) and sends
// its test datagrams from two further sockets: one on another loopback
// address (127.0.0.2) and one on another port of 127.0.0.1. The first test
// that the client reports decides the type: from another address, "none"
// when the client's address as seen equals the port it reports, else "full
// cone"; from another port, "address restricted"; neither within the wait,
// "port restricted". A scripted type skips the tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>

#include "platform/raknet/NatTypeDetectionCommon.h"
#include "platform/raknet/RakPeerInterface.h"

namespace raknet_test {

struct DetectionServerOptions {
    unsigned short port = 6001;
    std::optional<RakNet::NATTypeDetectionResult> scriptedType;
    bool closeAfterResult = false;
    // Real time the server waits for the report of each test datagram.
    std::chrono::milliseconds testWait{300};
};

class NatTypeDetectionServer {
public:
    // Throws std::runtime_error when a socket cannot be bound.
    explicit NatTypeDetectionServer(DetectionServerOptions options = {});
    ~NatTypeDetectionServer();
    NatTypeDetectionServer(const NatTypeDetectionServer&) = delete;
    NatTypeDetectionServer& operator=(const NatTypeDetectionServer&) = delete;

    RakNet::SystemAddress GetAddress() const { return address_; }
    unsigned GetResultsSent() const { return resultsSent_.load(); }

private:
    struct Job {
        RakNet::SystemAddress client;
        std::uint16_t reportedPort = 0;
        int stage = 0;
        std::uint32_t nonce = 0;
        std::chrono::steady_clock::time_point stageStarted;
    };

    void run();
    void handle(RakNet::Packet* packet);
    void sendTest(Job& job, int stage);
    void finish(std::uint64_t guid, RakNet::NATTypeDetectionResult type);

    DetectionServerOptions options_;
    RakNet::RakPeerInterface* peer_ = nullptr;
    RakNet::RakPeerInterface* otherAddressPeer_ = nullptr;
    RakNet::RakPeerInterface* otherPortPeer_ = nullptr;
    RakNet::SystemAddress address_;
    std::map<std::uint64_t, Job> jobs_;
    std::uint32_t nextNonce_ = 0x5EED0001;
    std::atomic<unsigned> resultsSent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace raknet_test
